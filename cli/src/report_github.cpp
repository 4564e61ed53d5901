// The github report: GitHub Actions workflow commands, one per finding.
#include "report.h"

#include <algorithm>

#include "brevix/core/text.h"

namespace brevix::cli {

namespace {

using core::Diagnostic;
using core::Severity;

// Escapes a GitHub workflow-command value; properties also escape ":" and ",".
// Other control characters are shown escaped, as in the text report.
std::string gh_escape(std::string_view raw, bool property) {
  // Line ends have their own escapes below; the rest is made printable.
  std::string s;
  for (std::size_t i = 0; i <= raw.size();) {
    const std::size_t end = std::min(raw.find_first_of("\r\n", i), raw.size());
    s += core::printable(raw.substr(i, end - i));
    if (end < raw.size()) s += raw[end];
    i = end + 1;
  }
  std::string out;
  for (char c : s) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      case ':': out += property ? "%3A" : ":"; break;
      case ',': out += property ? "%2C" : ","; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string github_report(const std::vector<FileReport>& files) {
  std::string out;
  for (const FileReport& f : files) {
    for (const Diagnostic& d : f.result.diagnostics) {
      std::string_view level = d.severity == Severity::Error     ? "error"
                               : d.severity == Severity::Warning ? "warning"
                                                                 : "notice";
      out += "::" + std::string(level) + " file=" + gh_escape(f.path, true) +
             ",line=" + std::to_string(d.line) + ",col=" + std::to_string(d.column) +
             ",endLine=" + std::to_string(d.end_line.value_or(d.line)) +
             ",endColumn=" + std::to_string(d.end_column.value_or(d.column)) +
             ",title=" + gh_escape(d.rule_id, true) + "::" +
             gh_escape(d.suggestion ? d.message + " " + *d.suggestion : d.message, false) + "\n";
    }
  }
  return out;
}

std::string github_error(const InputError& error) {
  return "::error file=" + gh_escape(error.path, true) + "::" + gh_escape(error.message, false) + "\n";
}

}  // namespace brevix::cli
