// The files of the built-in rule package, compiled into the program from the
// package directory by a source generated at build time.
//
// Paths are relative to the package root with "/" separators ("style.yaml",
// "rules/no-hedging.md"); bytes are each file's contents, unchanged. The data
// is static and read-only, so it may be read from any thread.
#pragma once

#include <span>
#include <string_view>

namespace brevix::core::detail {

struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

// Every file of the core package, in byte order of their paths.
std::span<const EmbeddedFile> builtin_files();

// The same for the optional "legal" package (drafting checks).
std::span<const EmbeddedFile> legal_files();

// The files of the contract profile: its profile.yaml, and its own rules as
// a package ("style.yaml", "rules/…").
std::span<const EmbeddedFile> contract_files();

}  // namespace brevix::core::detail
