#pragma once

#include <QString>
#include <QStringList>

namespace engine {

// Where the UI module lies and what it is given. Built once by the host's entry function from
// the folder `data` beside the executable and copied into the engine view host.
struct EngineProject {
    // Absolute path of the data folder: the UI module's import folder and its assets.
    QString dataDir;
    // QML module that holds the UI, found under importPath() as <uri with dots as slashes>.
    QString moduleUri = QStringLiteral("Kestrune.App");
    // Type in that module that is instantiated as the root of the view; empty means "Main".
    QString entryPoint;
    // The command-line arguments after the program name, in order, as UTF-8 text.
    QStringList entryArguments;

    QString importPath() const { return dataDir + QStringLiteral("/qml"); }
    QString moduleDir() const { return importPath() + QLatin1Char('/') + QString(moduleUri).replace(QLatin1Char('.'), QLatin1Char('/')); }
    QString entryType() const { return entryPoint.isEmpty() ? QStringLiteral("Main") : entryPoint; }
};

} // namespace engine
