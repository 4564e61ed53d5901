#include "project_config.h"

namespace brevix::cli {

std::optional<std::string> find_project_config(const std::filesystem::path&) { return std::nullopt; }

std::expected<ProjectConfig, std::string> load_project_config(const std::string& path, bool) {
  return std::unexpected(path + ": configuration files are not read yet");
}

std::string starter_config() { return {}; }

}  // namespace brevix::cli
