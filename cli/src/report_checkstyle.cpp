// The checkstyle report: Checkstyle XML, one <file> per input.
#include "report.h"

#include "brevix/docx/xml_escape.h"

namespace brevix::cli {

using core::Diagnostic;
using core::Severity;
using docx::xml_escape;
using docx::XmlPlace;

// Joins the XML by hand, so each path, message and rule id has to go through xml_escape with the
// attribute setting, as they all stand between double quotes.
std::string checkstyle_report(const std::vector<FileReport>& files) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<checkstyle version=\"4.3\">\n";
  // The file element is written even when there are no findings, and an empty list of files leaves
  // just the root element.
  for (const FileReport& f : files) {
    out += "<file name=\"" + xml_escape(f.path, XmlPlace::Attribute) + "\">\n";
    for (const Diagnostic& d : f.result.diagnostics) {
      std::string_view sev = d.severity == Severity::Error     ? "error"
                             : d.severity == Severity::Warning ? "warning"
                                                               : "info";
      out += "<error line=\"" + std::to_string(d.line) + "\" column=\"" + std::to_string(d.column) +
             "\" severity=\"" + std::string(sev) + "\" message=\"" +
             xml_escape(d.suggestion ? d.message + " " + *d.suggestion : d.message, XmlPlace::Attribute) +
             "\" source=\"brevix." + xml_escape(d.rule_id, XmlPlace::Attribute) + "\"/>\n";
    }
    out += "</file>\n";
  }
  out += "</checkstyle>\n";
  return out;
}

}  // namespace brevix::cli
