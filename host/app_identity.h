#pragma once

// What the desktop shows of the program besides its window's content: the icon of every
// window (task bar, window switcher, title bar) and the version (the project's, set in the
// top CMakeLists.txt).

#include <QIcon>

namespace host {

// The drawer's logo at the sizes desktops ask for, from 16 to 256 pixels.
QIcon applicationIcon();

// Sets the version and the icon of every window. After the application object exists.
void applyApplicationIdentity();

} // namespace host
