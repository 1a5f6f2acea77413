#pragma once

#include <memory>

#include <QSettings>

namespace app {

// The persistent key-value preference store: the user-scope settings of organisation
// "velmora", application "kestrune" (~/.config/velmora/kestrune.conf here, the roaming
// application-data folder on Windows). Opened anew for every use, so a value written by
// another part of the module (or another process) is always seen.
std::unique_ptr<QSettings> openPreferenceStore();

} // namespace app
