#include "brevix/desktop/path_guard.h"

#include <mutex>

#include <nlohmann/json.hpp>

namespace brevix::desktop {

using app::AnswerResult;
using app::handle_streamed;
using app::handle_text_streamed;

void PathGuard::allow(std::string path) {
  std::unique_lock lock(mutex_);
  allowed_.insert(std::move(path));
}

bool PathGuard::allows(std::string_view path) const {
  std::shared_lock lock(mutex_);
  return allowed_.contains(path);
}

std::string PathGuard::refusal(std::string_view path) {
  return "refused to open " + std::string(path) +
         ": only files chosen with Open file can be opened";
}

std::optional<AnswerResult> handle_guarded(std::string_view name, std::string_view args_json,
                                           const PathGuard& guard) {
  // The page shows every finding it is sent: a flood is cut as in `brevix lint`.
  const app::CommandPolicy page{.cap_findings = true};
  if (name != "extract_docx" && name != "apply_docx_fixes") return handle_text_streamed(name, args_json, page);
  nlohmann::json args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return handle_text_streamed(name, args_json, page);  // its "not valid JSON" error
  if (args.is_object()) {
    auto it = args.find("path");
    if (it != args.end() && it->is_string()) {
      const auto& path = it->get_ref<const std::string&>();
      if (!guard.allows(path)) return AnswerResult(std::unexpected(PathGuard::refusal(path)));
    }
  }
  // Missing or mistyped arguments get the command's own argument error.
  return handle_streamed(name, args, page);
}

}  // namespace brevix::desktop
