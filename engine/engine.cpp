#include "engine.h"

#include <cstdio>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "messenger.h"

namespace engine {

namespace {

Engine *g_instance = nullptr;

// Asks for the off-screen frame once everything already queued has run (see forceRedraw).
const QEvent::Type kOffscreenFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kOffscreenFrameLateEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Holds the module's root item and keeps it at the view's size, as a focus scope so that
// giving the view focus returns it to whatever item inside had it last.
class EngineView : public QQuickItem {
public:
    EngineView()
    {
        setFlag(ItemIsFocusScope);
        setObjectName(QStringLiteral("kestrune.engineView"));
    }

    void setRoot(QQuickItem *root)
    {
        m_root = root;
        fit();
    }

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override
    {
        QQuickItem::geometryChange(newGeometry, oldGeometry);
        fit();
    }

private:
    void fit()
    {
        if (m_root)
            m_root->setSize(size());
    }

    QPointer<QQuickItem> m_root;
};

void registerQmlSingleton()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterSingletonType<Engine>("Kestrune.Engine", 1, 0, "Engine", [](QQmlEngine *, QJSEngine *) -> QObject * {
            QObject *engine = Engine::instance();
            if (engine)
                QQmlEngine::setObjectOwnership(engine, QQmlEngine::CppOwnership);
            return engine;
        });
    });
}

QString errorLines(const QList<QQmlError> &errors)
{
    QStringList lines;
    for (const QQmlError &e : errors)
        lines << e.toString();
    return lines.join(QStringLiteral("; "));
}

} // namespace

Engine::Engine(const EngineProject &project)
    : m_project(project)
    , m_platformMessenger(std::make_unique<Messenger>())
    , m_uiMessenger(std::make_unique<Messenger>())
{
    g_instance = this;
}

Engine *Engine::instance()
{
    return g_instance;
}

std::unique_ptr<Engine> Engine::create(const EngineProject &project, int width, int height, QString *error)
{
    if (g_instance) {
        if (error)
            *error = QStringLiteral("another UI engine is already running in this process");
        return nullptr;
    }
    std::unique_ptr<Engine> engine(new Engine(project));
    QString reason;
    if (!engine->load(width, height, &reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return engine;
}

bool Engine::load(int width, int height, QString *error)
{
    const QString moduleDir = m_project.moduleDir();
    if (!QFileInfo(moduleDir + QStringLiteral("/qmldir")).isFile()) {
        *error = QStringLiteral("the UI module %1 is missing: no %2/qmldir (looked for it in the import path %3)")
                     .arg(m_project.moduleUri, QDir::toNativeSeparators(moduleDir), QDir::toNativeSeparators(m_project.importPath()));
        return false;
    }

    registerQmlSingleton();
    m_qmlEngine = std::make_unique<QQmlEngine>();
    connect(m_qmlEngine.get(), &QQmlEngine::quit, this, [this] { emit quitRequested(0); }, Qt::QueuedConnection);
    connect(m_qmlEngine.get(), &QQmlEngine::exit, this, [this](int code) { emit quitRequested(code); }, Qt::QueuedConnection);
    // Our data folder goes first, so a module of the same name elsewhere on the system (or in
    // QML_IMPORT_PATH) never stands in for the one shipped beside the executable.
    QStringList paths = m_qmlEngine->importPathList();
    paths.prepend(m_project.importPath());
    m_qmlEngine->setImportPathList(paths);

    // Qt 6.4 has no loadFromModule; an inline document that imports the module and names the
    // entry type does the same and reports a missing type or plug-in as a component error.
    m_component = new QQmlComponent(m_qmlEngine.get(), m_qmlEngine.get());
    const QString source = QStringLiteral("import %1\n%2 {}\n").arg(m_project.moduleUri, m_project.entryType());
    m_component->setData(source.toUtf8(), QUrl::fromLocalFile(m_project.dataDir + QStringLiteral("/kestrune-entry.qml")));
    if (m_component->isError()) {
        *error = QStringLiteral("the UI module %1 in %2 could not be loaded: %3")
                     .arg(m_project.moduleUri, QDir::toNativeSeparators(moduleDir), errorLines(m_component->errors()));
        return false;
    }
    if (!m_component->isReady()) {
        *error = QStringLiteral("the UI module %1 in %2 did not load synchronously").arg(m_project.moduleUri, QDir::toNativeSeparators(moduleDir));
        return false;
    }

    auto *view = new EngineView;
    view->setSize(QSizeF(width, height));
    m_view = view;
    connect(m_view, &QQuickItem::windowChanged, this, [this] { watchWindow(); });

    // The module runs on the next turn of the event loop, after the host has registered the
    // plug-ins, placed the view and installed the channels (see the contract in engine.h).
    QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
    return true;
}

void Engine::run()
{
    QObject *object = m_component->beginCreate(m_qmlEngine->rootContext());
    if (!object) {
        emit runFailed(QStringLiteral("the entry %1 of the UI module %2 could not be created: %3")
                           .arg(m_project.entryType(), m_project.moduleUri, errorLines(m_component->errors())));
        return;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        m_component->completeCreate();
        delete object;
        emit runFailed(QStringLiteral("the entry %1 of the UI module %2 is not an Item").arg(m_project.entryType(), m_project.moduleUri));
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // In the window before its bindings complete, so Component.onCompleted already finds
    // the window (popups opened there need it).
    item->setParentItem(m_view);
    static_cast<EngineView *>(m_view.data())->setRoot(item);
    m_root = item;
    m_component->completeCreate();
    if (m_component->isError())
        std::fprintf(stderr, "kestrune: %s\n", qPrintable(errorLines(m_component->errors())));
    emit moduleStarted();
}

Engine::~Engine()
{
    m_platformMessenger->shutdown();
    m_uiMessenger->shutdown();
    m_nextFrame = nullptr;
    disconnect(m_frameConnection);
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);

    // The module's objects first (they may hold plug-ins), then the QML engine with its
    // singletons, then the plug-ins, which may still refer to the window but never to QML.
    delete m_root.data();
    delete m_view.data();
    m_qmlEngine.reset();
    m_windowEventFilters.clear();
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it)
        delete it->second;
    m_plugins.clear();
    m_registrars.clear();
    m_uiMessenger.reset();
    m_platformMessenger.reset();
    if (g_instance == this)
        g_instance = nullptr;
}

PluginRegistrar *Engine::registrarForPlugin(const QString &name)
{
    auto &slot = m_registrars[name];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(this, name);
    return slot.get();
}

QObject *Engine::plugin(const QString &name) const
{
    for (const auto &[pluginName, object] : m_plugins) {
        if (pluginName == name)
            return object;
    }
    return nullptr;
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame = std::move(callback);
}

void Engine::forceRedraw()
{
    if (!m_window)
        return;
    if (m_window->isExposed()) {
        m_window->update();
        return;
    }
    if (m_offscreenFrameQueued)
        return;
    m_offscreenFrameQueued = true;
    // At the lowest priority: the UI module's start, queued before, usually shows the window
    // itself, and then the render loop draws the first frame on screen. Drawing it off screen
    // first as well would draw the whole window twice before anything is seen.
    QCoreApplication::postEvent(this, new QEvent(kOffscreenFrameEvent), Qt::LowEventPriority);
}

bool Engine::event(QEvent *event)
{
    if (event->type() == kOffscreenFrameEvent) {
        // Events posted while the queue is being worked off go behind the ones already in it,
        // whatever their priority: once more to the back, behind what the module's start
        // queued in the same pass (its request to show the window).
        QCoreApplication::postEvent(this, new QEvent(kOffscreenFrameLateEvent), Qt::LowEventPriority);
        return true;
    }
    if (event->type() == kOffscreenFrameLateEvent) {
        drawOffscreenFrame();
        return true;
    }
    return QObject::event(event);
}

void Engine::watchWindow()
{
    disconnect(m_frameConnection);
    m_window = m_view ? m_view->window() : nullptr;
    if (m_window) {
        // frameSwapped comes from the render thread when there is one.
        m_frameConnection = connect(m_window, &QQuickWindow::frameSwapped, this, &Engine::onFrameDrawn, Qt::QueuedConnection);
    }
    for (const auto &[name, registrar] : m_registrars)
        emit registrar->windowChanged(m_window);
}

void Engine::drawOffscreenFrame()
{
    m_offscreenFrameQueued = false;
    if (!m_window)
        return;
    if (m_window->isVisible()) {
        // Shown in the meantime: the render loop draws the frame once the window is exposed
        // and reports it.
        m_window->update();
        return;
    }
    // A hidden window is never rendered by the render loop; grabbing it renders the scene
    // once into an off-screen target, which is the frame the callback waits for.
    const QImage frame = m_window->grabWindow();
    if (frame.isNull())
        std::fprintf(stderr, "kestrune: the first frame could not be drawn off screen\n");
    onFrameDrawn();
}

void Engine::onFrameDrawn()
{
    emit frameDrawn();
    if (auto callback = std::exchange(m_nextFrame, nullptr))
        callback();
}

bool Engine::handleTopLevelWindowEvent(QEvent *event)
{
    // A filter may add another while it runs; iterate over a copy.
    const auto filters = m_windowEventFilters;
    for (const auto &filter : filters) {
        if (filter(event))
            return true;
    }
    return false;
}

void Engine::reloadSystemFonts()
{
    // Qt asks fontconfig again when text is laid out; a new frame is all it takes.
    if (m_window)
        m_window->update();
}

} // namespace engine
