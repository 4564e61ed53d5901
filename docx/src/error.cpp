/*
 * Turns an error into one message by putting a prefix chosen by its kind before the detail; a kind
 * matching no case gives the detail alone.
 */
#include "brevix/docx/error.h"

namespace brevix::docx {

std::string DocxError::render() const {
  switch (kind) {
    case Kind::Zip:
      return "not a valid .docx (zip) file: " + detail;
    case Kind::Io:
      return "i/o error: " + detail;
    case Kind::Xml:
      return "xml error: " + detail;
    case Kind::MissingPart:
      return "not a Word document: missing " + detail;
    case Kind::Malformed:
      return "malformed document.xml: " + detail;
  }
  return detail;
}

}  // namespace brevix::docx
