// Whole-file reads for the loader and the registry.
#pragma once

#include <expected>
#include <string>

namespace brevix::core::detail {

// The whole file at `path`, or the operating system's error text
// ("No such file or directory", "Is a directory", ...).
std::expected<std::string, std::string> read_whole_file(const std::string& path);

}  // namespace brevix::core::detail
