/*
 * Declares a display source without state of its own: each query converts the application's
 * current screens through displayOf, which maps null to a default Display.
 */
#pragma once

#include "plugins/api/screen.h"

class QScreen;

namespace plugins {

// Displays from QGuiApplication's screens.
class QtScreen : public Screen {
    Q_OBJECT
public:
    explicit QtScreen(QObject *parent = nullptr);

    QList<Display> displays() const override;
    Display primaryDisplay() const override;
    Display displayNearest(const QPoint &point) const override;

    static Display displayOf(const QScreen *screen);
};

} // namespace plugins
