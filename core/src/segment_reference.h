// The sentence splitter and tokenizer written a character at a time, with no
// fast paths: they define what split_sentences and tokenize return, and the
// tests and fuzz targets compare the two.
#pragma once

#include <string_view>
#include <vector>

#include "brevix/core/document.h"

namespace brevix::core::detail {

std::vector<Sentence> split_sentences_reference(std::string_view text, TextRange range);
std::vector<Token> tokenize_reference(std::string_view text, TextRange range);

}  // namespace brevix::core::detail
