#pragma once

#include <QCoreApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include "plugins/qt/qt_web_view.h"

// As the program prepares itself when the web engine is in the process from the start: shared
// OpenGL contexts and the web engine before the application object. Only for suites that link
// the web engine (a suite that checks when it is loaded must not).
inline void prepareWebEngine(int &, char **)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();
    plugins::QtWebView::setEngineAvailable(true);
}
