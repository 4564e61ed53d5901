# Writes a C++ source that holds the page's files as string literals.
#   cmake -DUI_DIR=... -DOUTPUT=... -DFILES="index.html;main.js;styles.css" -P embed_ui.cmake
list(SORT FILES)
set(body "")
set(table "")
set(i 0)
foreach(name IN LISTS FILES)
  file(READ "${UI_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # Break the literal into lines of 64 bytes.
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND body "constexpr std::string_view kFile${i}{\n    \"${escaped}\",\n    ${size}};\n\n")
  string(APPEND table "    {\"${name}\", content_type_for(\"${name}\"), kFile${i}},\n")
  math(EXPR i "${i} + 1")
endforeach()

set(source "// Generated from desktop/ui by desktop/cmake/embed_ui.cmake. Do not edit.
#include \"brevix/desktop/ui_assets.h\"

namespace brevix::desktop {

namespace {

${body}}  // namespace

std::span<const UiAsset> ui_assets() {
  static const UiAsset kAssets[] = {
${table}  };
  return kAssets;
}

}  // namespace brevix::desktop
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
