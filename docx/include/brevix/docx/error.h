// The error type of everything in brevix_docx: a small closed kind with five
// members, each rendered to one line by render(). Only the command layer
// renders; the library returns these as values.
#pragma once

#include <string>
#include <string_view>

namespace brevix::docx {

struct DocxError {
  enum class Kind {
    Zip,          // the ZIP reader or writer refused the archive
    Io,           // reading or writing an entry's bytes failed
    Xml,          // an XML part could not be written or extended
    MissingPart,  // a part (or relationship) that must exist is absent; `detail` names it
    Malformed,    // a part could not be read as XML or as UTF-8; `detail` names any
                  // part but the main document ("word/styles.xml: …")
  };

  Kind kind;
  std::string detail;

  static DocxError zip(std::string message) { return {Kind::Zip, std::move(message)}; }
  static DocxError io(std::string message) { return {Kind::Io, std::move(message)}; }
  static DocxError xml(std::string message) { return {Kind::Xml, std::move(message)}; }
  static DocxError missing_part(std::string name) { return {Kind::MissingPart, std::move(name)}; }
  static DocxError malformed(std::string message) { return {Kind::Malformed, std::move(message)}; }

  // One line for the user:
  //   Zip          "not a valid .docx (zip) file: " + detail
  //   Io           "i/o error: " + detail
  //   Xml          "xml error: " + detail
  //   MissingPart  "not a Word document: missing " + detail
  //   Malformed    "malformed document.xml: " + detail
  std::string render() const;

  friend bool operator==(const DocxError&, const DocxError&) = default;
};

}  // namespace brevix::docx
