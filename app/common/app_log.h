#pragma once

#include <QLoggingCategory>

// The module's own log lines ("kestrune.app"): start-up, the catalogue, playback, the desktop.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
