// Whole files for tests: read and written in binary, without checks (a test
// compares what it reads).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brevix::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spill(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

}  // namespace brevix::testing
