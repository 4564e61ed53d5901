// Which files the page may open.
//
// The page names files by path when it calls `extract_docx`,
// `apply_docx_fixes` or asks to read a file as text. It may only name files
// the user chose (in the file dialog, or by uploading them to the development
// server); any other path is refused before the command runs, so a page that
// misbehaves cannot read or write elsewhere on the machine.
//
// Safe to use from several threads at once (the development server answers
// requests on several).
#pragma once

#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "brevix/app/commands.h"

namespace brevix::desktop {

class PathGuard {
 public:
  // Lets the page open `path` from now on (the exact text of the path).
  void allow(std::string path);

  // True when `path` was allowed before, compared byte for byte.
  bool allows(std::string_view path) const;

  // "refused to open PATH: only files chosen with Open file can be opened".
  static std::string refusal(std::string_view path);

 private:
  mutable std::shared_mutex mutex_;
  std::set<std::string, std::less<>> allowed_;
};

// Runs command `name` with the JSON argument text `args_json` as the page
// asks for it: like `handle_text_streamed` with the findings capped
// (app::CommandPolicy::cap_findings), except that `extract_docx` and
// `apply_docx_fixes` answer with the guard's refusal when their "path" is a
// string the guard does not allow.
std::optional<app::AnswerResult> handle_guarded(std::string_view name, std::string_view args_json,
                                                const PathGuard& guard);

}  // namespace brevix::desktop
