#include "brevix/core/document.h"

namespace brevix::core {

// Until the CommonMark reader lands, Markdown is read as plain paragraphs.
std::vector<BlockSpan> markdown_blocks(std::string_view text) { return plain_blocks(text); }

}  // namespace brevix::core
