// The desktop window: a GTK window with a WebKit view showing the built-in
// page, whose script reaches the application through script message handlers
// (the four application commands, the file-open dialog and reading a chosen
// file as text). Built only with GTK 3 and WebKitGTK 4.1.
#pragma once

namespace brevix::desktop {

// Opens the window and runs until it is closed. Returns 0, or 1 after
// printing "error while running brevix desktop application: CAUSE" on
// standard error when the window cannot start.
//
// Debugging aids, read from the environment: BREVIX_DEBUG_CONSOLE (any
// value) copies the page's console messages, uncaught errors and content
// security policy refusals to standard error ("brevix console: LEVEL: TEXT");
// BREVIX_DEBUG_SCRIPT is the body of an async JavaScript function run in the
// page after its load event, whose return value (unless undefined) is
// printed to standard error (used by the desktop test).
int run();

}  // namespace brevix::desktop
