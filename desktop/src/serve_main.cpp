// brevix-serve: the development server as its own program. `brevix serve`
// starts it with its arguments.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "brevix/desktop/serve_command.h"

int main(int argc, char** argv) {
  try {
    return brevix::desktop::serve_command(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("brevix serve: out of memory\n", stderr);
    return 2;
  }
}
