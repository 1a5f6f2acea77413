#pragma once

#include <QString>
#include <QStringList>

#include "engine/engine_project.h"
#include "renderer_choice.h"

namespace host {

inline constexpr const char *kWindowTitle = "kestrune";
inline constexpr int kWindowX = 10;
inline constexpr int kWindowY = 10;
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;
inline constexpr int kExitNormal = 0;
inline constexpr int kExitNoWindow = 1;

// The arguments after the program name, in order. Each is decoded as UTF-8; one that is not
// valid UTF-8 becomes an empty string in its place, the others are unaffected.
QStringList EngineArguments(int argc, char **argv);

// The project for the data folder dataDir.
engine::EngineProject BuildProject(const QString &dataDir, QStringList arguments);

// Where the data folder (the UI module's import folder qml/) may be, relative to the
// executable's folder, in the order they are tried:
// * `data` beside the executable: the build tree (build/bin/data) and a Windows install
//   (kestrune.exe with data\ beside it);
// * `../lib/kestrune`: an install by the file-system hierarchy (bin/kestrune,
//   lib/kestrune/qml/Kestrune/App, the private shared libraries in lib/kestrune).
QStringList DataDirCandidates(const QString &appDir);

// The project for the first candidate folder under appDir that holds the UI module (its
// qmldir). When none does, the first candidate that exists (else the first), so that the
// engine's error names the place where the module was expected.
engine::EngineProject FindProject(const QString &appDir, QStringList arguments);

// What must happen before the application object: the renderer for this machine (with the
// shared OpenGL contexts when it is OpenGL) and the web engine's sandbox setting for root.
// The web engine itself is loaded later, by the news panel's page. Returns the choice made.
RendererChoice PrepareGraphics(int argc, char **argv);

// The program: prepares the process, creates the window, runs the event loop. Returns the
// exit code: 0 after the window was closed, 1 when the window or the UI could not be created.
int Run(int argc, char **argv);

} // namespace host
