/*
 * Finds a page asset by its exact path and picks a content type from a path's ending, each by a
 * linear scan whose first match wins.
 */
#include "brevix/desktop/ui_assets.h"

#include <algorithm>

namespace brevix::desktop {

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
  };
  for (const Type& t : kTypes) {
    if (path.ends_with(t.extension)) return t.content_type;
  }
  // Endings match case-sensitively, so "logo.PNG" ends up here too.
  return "application/octet-stream";
}

const UiAsset* find_ui_asset(std::string_view path) {
  for (const UiAsset& asset : ui_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace brevix::desktop
