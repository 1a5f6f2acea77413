#pragma once

#include <memory>

#include <QSettings>

namespace app {

// The persistent key-value preference store: the user-scope settings of organisation
// "velmora", application "kestrune" (~/.config/velmora/kestrune.conf here, the roaming
// application-data folder on Windows). Opened anew for every use, so a value written by
// another part of the module (or another process) is always seen. The file is readable and
// writable by its owner only (0600), also one that an earlier version left wider.
std::unique_ptr<QSettings> openPreferenceStore();

} // namespace app
