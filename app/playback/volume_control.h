#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "engine/method_channel.h"

namespace app {

// The listener's volume level: the slider beside the speaker button, the wheel over it, the
// Up/Down and +/- keys and the desktop's MPRIS Volume all set it here. The level is the
// slider's position (0..1); the player turns it into a gain on a perceptual curve and applies
// it to every stream, so it outlives a station change and is independent of the mute (the
// speaker button), which keeps its own meaning and restores the level when lifted.
//
// Kept in the preference store under `volume`; until the listener moves it, it is 1 (the
// library's own gain) and nothing is sent to the player. A stored value that is not a number
// from 0 to 1 counts as 1.
//
// Thread rules: UI thread only. Requests go out on the player channel; their answers are not
// waited for (the level shown is the one asked for).
class VolumeControl : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)

public:
    // One step of a key press or a wheel notch.
    static constexpr double kStep = 0.05;

    struct Links {
        QPointer<engine::Messenger> requests;
        static Links fromEngine();
    };

    explicit VolumeControl(QObject *parent = nullptr);
    VolumeControl(Links links, QObject *parent = nullptr);
    ~VolumeControl() override;

    double level() const { return m_level; }
    // Clamped to 0..1 (NaN is ignored); sent to the player and kept.
    void setLevel(double level);
    // steps whole steps up (positive) or down (negative).
    Q_INVOKABLE void step(int steps);
    // A wheel's angle delta (eighths of a degree; one notch is 120): fractions of a notch from
    // fine-grained wheels and touchpads add up until they make a step.
    Q_INVOKABLE void wheel(int angleDelta);

    // Reads the kept level and tells the player when it is not 1. Runs once; QML runs it when
    // the object is complete.
    void start();

    void classBegin() override {}
    void componentComplete() override { start(); }

    // The kept level, 1 when none or an unreadable one is stored.
    static double storedLevel();

signals:
    void levelChanged();

private:
    void send();
    void save();

    Links m_links;
    bool m_started = false;
    double m_level = 1.0;
    int m_wheelRemainder = 0;
    QTimer m_saveDelay; // a drag writes the preference file once, when it rests
};

} // namespace app
