#pragma once

#include <memory>

#include <QObject>
#include <QThread>

#include "engine/engine.h"
#include "engine/engine_project.h"
#include "connection_watch.h"
#include "player_hooks.h"
#include "top_level_window.h"

namespace host {

// The top-level window with the UI engine inside it.
//
// OnCreate: audio start, engine and view at the size of the content area, the six platform
// plug-ins in their order, the view into the window, the player thread and initChannels, then
// the window is shown after the engine's next frame. OnDestroy: the messengers are shut down
// (no channel message is delivered any more), a stream creation under way is cancelled, the
// player thread is stopped, then the engine is destroyed, then audio stop.
//
// Thread rules: main thread only. Player requests run on the player thread owned here.
class EngineWindow : public TopLevelWindow {
public:
    explicit EngineWindow(engine::EngineProject project, PlayerHooks player = PlayerHooks::real());
    ~EngineWindow() override;

    engine::Engine *engine() const { return m_engine.get(); }
    // The object the player engine's requests run on; null while there is no engine.
    QObject *playerContext() const { return m_playerContext.get(); }

    static void RegisterPlatformPlugins(engine::Engine *engine);

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    bool HandleMessage(QEvent *event) override;

private:
    void stopPlayerThread();

    engine::EngineProject m_project;
    PlayerHooks m_player;
    std::unique_ptr<engine::Engine> m_engine;
    QThread m_playerThread;
    std::unique_ptr<QObject> m_playerContext;
    std::unique_ptr<ConnectionWatch> m_connectionWatch;
    bool m_audioStarted = false;
};

} // namespace host
