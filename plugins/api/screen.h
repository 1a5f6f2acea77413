#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include "plugin_lookup.h"

namespace plugins {

// One display, in logical pixels.
struct Display {
    QString name;
    QRect frame;        // the whole display
    QRect visibleFrame; // without panels and docks: where windows go
    qreal scaleFactor = 1.0;
};

// Screen information, used by the window manager to place windows. Main thread only.
class Screen : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "screen";
    static Screen *get() { return lookup<Screen>(); }

    using QObject::QObject;

    virtual QList<Display> displays() const = 0;
    // The primary display; a display with an empty frame when there is none.
    virtual Display primaryDisplay() const = 0;
    // The display that holds point, else the nearest one.
    virtual Display displayNearest(const QPoint &point) const = 0;

signals:
    void displaysChanged();
};

} // namespace plugins
