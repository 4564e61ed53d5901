// Arbitrary bytes on the language server's standard input: the message
// reader, fed in pieces of varying size, then every frame through the
// server's dispatch. Checks that framing never yields a body over the limit,
// that every message the server writes is JSON, and that positions in each
// body convert to offsets and back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brevix/core/text.h"
#include "brevix/lsp/jsonrpc.h"
#include "brevix/lsp/message_reader.h"
#include "brevix/lsp/positions.h"
#include "brevix/lsp/server.h"
#include "fuzz_util.h"

using namespace brevix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  lsp::MessageReader reader;
  std::vector<lsp::Frame> frames;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    reader.feed(bytes.substr(i, piece));
    while (auto f = reader.next()) {
      fuzz::check(f->kind != lsp::Frame::Kind::Message || f->text.size() <= lsp::kMaxMessageBytes,
                  "message body over the limit");
      frames.push_back(std::move(*f));
    }
  }

  for (const lsp::Frame& f : frames) {
    if (f.kind != lsp::Frame::Kind::Message || !core::is_valid_utf8(f.text)) continue;
    lsp::LineIndex index(f.text);
    for (std::size_t o = 0; o <= f.text.size() && o < 4096; ++o) {
      if (!core::is_char_boundary(f.text, o)) continue;
      for (auto enc : {lsp::PositionEncoding::Utf8, lsp::PositionEncoding::Utf16}) {
        const std::uint64_t back = index.offset(index.position(o, enc), enc);
        // An offset between CR and LF maps to the end of the line's content.
        fuzz::check(back == o || (o > 0 && f.text[o - 1] == '\r' && back == o - 1), "position round trip");
      }
    }
  }

  lsp::ServerOptions options;
  options.debounce = std::chrono::milliseconds(0);
  lsp::Server server(
      [](const std::string& body) {
        fuzz::check(!nlohmann::json::parse(body, nullptr, false).is_discarded(), "server wrote a body that is not JSON");
      },
      options);
  server.receive(frames);
  return 0;
}
