#pragma once

#include <memory>

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "engine/engine_channel.h"

// The C++ side of the host's test UI module. It does what the real UI module does at start
// (reads the entry arguments, looks up the plug-ins, talks on the player channel) and writes
// one "testui: …" line per observation to standard output for tests that run the program.
//
// Arguments it obeys: --close-when-shown closes the window through the window-manager
// plug-in once it is shown; --prevent-close makes that plug-in keep the window open;
// --quit-when-shown leaves through Qt.quit() once the window is shown; --play=URL sends playStart with URL (a path is taken on $KESTRUNE_ICECAST_HOST).
class HostProbe : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList arguments READ arguments CONSTANT)
    Q_PROPERTY(QStringList plugins READ plugins CONSTANT)
    Q_PROPERTY(QStringList playerAnswers READ playerAnswers NOTIFY playerAnswersChanged)
    Q_PROPERTY(QStringList notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(QStringList serviceHosts READ serviceHosts CONSTANT)
    Q_PROPERTY(bool windowVisibleAtStart READ windowVisibleAtStart CONSTANT)
    Q_PROPERTY(QObject *webController MEMBER m_webController NOTIFY webControllerChanged)
public:
    explicit HostProbe(QObject *parent = nullptr);

    QStringList arguments() const;
    QStringList plugins() const;
    QStringList playerAnswers() const { return m_playerAnswers; }
    QStringList notifications() const { return m_notifications; }
    QStringList serviceHosts() const;
    bool windowVisibleAtStart() const { return m_windowVisibleAtStart; }

    Q_INVOKABLE void start();

signals:
    void playerAnswersChanged();
    void notificationsChanged();
    void webControllerChanged();
    void quitAsked();

private:
    void ask(const std::string &method, const engine::Value &argument);

    std::unique_ptr<engine::EngineChannel> m_player;
    QStringList m_playerAnswers;
    QStringList m_notifications;
    bool m_windowVisibleAtStart = false;
    QObject *m_webController = nullptr;
};
