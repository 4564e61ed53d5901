// brevix-window: the desktop window as its own program. `brevix` (alone or
// as `brevix app`) starts it, so the command line itself never loads GTK and
// WebKit, whose loading alone costs more than linting a page.
#include "brevix/desktop/shell.h"

int main() { return brevix::desktop::run(); }
