// How many terminal columns a character takes, so that a caret line can
// sit under the right characters of a source line.
#pragma once

namespace brevix::cli {

// 0 for combining marks, zero-width format characters and Hangul medial and
// final jamo; 2 for East Asian wide and fullwidth characters (CJK, Hangul
// syllables, most emoji); 1 for everything else. Control characters are the
// caller's business.
int display_width(char32_t cp);

}  // namespace brevix::cli
