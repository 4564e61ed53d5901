// Sentence segmentation and tokens, tuned for legal prose: case names
// ("Smith v. Jones"), short forms ("Id.", "Fed. R. Civ. P."), reporter
// citations ("550 U.S. 544"), initials, ordinals and list enumerators do not
// end a sentence.
//
// Pure functions; the fixed patterns they use are compiled once per process
// and shared read-only by all threads.
#pragma once

#include <string_view>
#include <vector>

#include "brevix/core/document.h"

namespace brevix::core {

// Sentences of the block `range` of `text`, in text order. Every range lies
// inside the block, is non-empty, starts with a non-white character, and no
// two overlap. Whitespace between sentences belongs to none.
std::vector<Sentence> split_sentences(std::string_view text, TextRange range);

// True when `sentence` reads as a legal citation rather than prose.
bool is_citation_sentence(std::string_view sentence);

}  // namespace brevix::core
