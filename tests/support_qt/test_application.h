#pragma once

#include <QByteArray>
#include <QCoreApplication>

// The test process's application object, made once and kept to the end: App is
// QCoreApplication, QGuiApplication or QApplication. Returns the one that exists.
template <typename App>
QCoreApplication *testApplication(const char *name)
{
    if (QCoreApplication *existing = QCoreApplication::instance())
        return existing;
    static int argc = 1;
    static QByteArray arg0;
    static char *argv[] = {nullptr, nullptr};
    arg0 = name;
    argv[0] = arg0.data();
    return new App(argc, argv);
}
