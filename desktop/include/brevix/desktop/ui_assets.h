// The page's files (index.html, its script and its stylesheet), compiled into
// the program from desktop/ui at build time. Nothing is read from disk at run
// time. The views point into static storage and live for the whole process.
#pragma once

#include <span>
#include <string_view>

namespace brevix::desktop {

struct UiAsset {
  std::string_view path;          // relative to the page's root, e.g. "index.html"
  std::string_view content_type;  // e.g. "text/html; charset=utf-8"
  std::string_view bytes;
};

// Every file of the page, in name order.
std::span<const UiAsset> ui_assets();

// The file at `path` (no leading slash), or nullptr when there is none.
const UiAsset* find_ui_asset(std::string_view path);

// The content type for a file name, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace brevix::desktop
