// What the desktop application is: names, window geometry and the content
// security policy under which the page runs. Compiled into the program and
// shared by the desktop window and the development server.
#pragma once

#include <string_view>

#include "brevix/version.h"

namespace brevix::desktop {

inline constexpr std::string_view kProductName = "brevix";
inline constexpr std::string_view kVersion = brevix::kVersion;
inline constexpr const char* kApplicationId = "app.brevix.Brevix";

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "brevix";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 860;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 640;

// The page may load its own scripts, styles, fonts and images (plus inline
// styles and data: fonts and images) and talk only to the application.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost";

// Port of the development server (`brevix serve`) unless another is given.
inline constexpr unsigned kDevServerPort = 1420;

}  // namespace brevix::desktop
