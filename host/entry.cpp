#include "entry.h"

#include <csignal>
#include <memory>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThreadPool>
#include <QQuickWindow>

#include "app_identity.h"
#include "engine_window.h"
#include "renderer_choice.h"
#include "startup_trace.h"
#include "plugins/qt/qt_connectivity.h"
#include "plugins/qt/qt_web_view.h"

namespace host {

namespace {

int g_signalPipe[2] = {-1, -1};

// glibc raises its threshold for mapped blocks each time a mapped block is freed (up to 32 MiB).
// A station switch frees a stream's large blocks, so from the first switch on, blocks of that
// size come from the arenas of whichever threads allocate them, and pages freed there stay
// resident: with a switch every few seconds the player kept growing for many minutes (about
// 15 MiB in the first five, bench/soak). Pinned, blocks of 128 KiB and more go back when freed.
void keepLargeBlocksMapped()
{
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM close the window the normal way, so the engine and the audio library
// are shut down in order and the process still ends with 0.
void closeOnTerminationSignals(EngineWindow &window, QObject *context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [&window] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        std::fprintf(stderr, "kestrune: stopping on a signal\n");
        // Not through the window's close event: a plug-in may veto that, a signal may not.
        window.Destroy();
        QCoreApplication::exit(kExitNormal);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// With the start-up trace on: the first frame (drawn while the window is still hidden) and
// the first frame drawn into the shown window.
void traceFirstFrames(EngineWindow &window)
{
    engine::Engine *engine = window.engine();
    QQuickWindow *quickWindow = window.window();
    if (!engine || !quickWindow)
        return;
    QObject::connect(engine, &engine::Engine::moduleStarted, engine, [] { StartupTrace::mark("UI module started"); });
    auto seen = std::make_shared<int>(0);
    QObject::connect(engine, &engine::Engine::frameDrawn, engine, [quickWindow, seen] {
        if (*seen == 0) {
            StartupTrace::mark("first frame drawn");
            *seen = 1;
        }
        if (*seen == 1 && quickWindow->isExposed()) {
            StartupTrace::mark("first frame on screen");
            *seen = 2;
        }
    });
}

} // namespace

QStringList EngineArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc && argv[i]; ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(argv[i], qsizetype(std::strlen(argv[i]))));
        arguments << (decoder.hasError() ? QString() : text);
    }
    return arguments;
}

engine::EngineProject BuildProject(const QString &dataDir, QStringList arguments)
{
    engine::EngineProject project;
    project.dataDir = dataDir;
    project.entryArguments = std::move(arguments);
    return project;
}

QStringList DataDirCandidates(const QString &appDir)
{
    return {QDir::cleanPath(appDir + QStringLiteral("/data")), QDir::cleanPath(appDir + QStringLiteral("/../lib/kestrune"))};
}

engine::EngineProject FindProject(const QString &appDir, QStringList arguments)
{
    const QStringList candidates = DataDirCandidates(appDir);
    for (const QString &dataDir : candidates) {
        engine::EngineProject project = BuildProject(dataDir, arguments);
        if (QFileInfo(project.moduleDir() + QStringLiteral("/qmldir")).isFile())
            return project;
    }
    // No module anywhere: the engine's error names the folder of the layout at hand (an install
    // whose lib/kestrune lost its module, not a bin/data it never had).
    for (const QString &dataDir : candidates) {
        if (QFileInfo(dataDir).isDir())
            return BuildProject(dataDir, std::move(arguments));
    }
    return BuildProject(candidates.first(), std::move(arguments));
}

RendererChoice PrepareGraphics(int argc, char **argv)
{
    // Chromium refuses to start as root inside its sandbox; a root session (containers, CI)
    // runs the web view without it. Set now: the web engine reads it when the news panel
    // first loads it, long after start-up.
    // Said once, so a listener who runs it as root knows what the news page runs without.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fprintf(stderr, "kestrune: running as root: the web engine of the news page runs without its sandbox\n");
    }
    // The web engine itself is not touched here: its libraries are mapped only when the news
    // panel first shows a page. What it needs before the application object, the shared
    // OpenGL contexts, comes with the renderer.
    const GraphicsFacts graphics = probeGraphics(argc, argv);
    const RendererChoice renderer = chooseRenderer(graphics);
    applyRenderer(renderer, graphics);
    plugins::QtWebView::setEngineAvailable(true);
    return renderer;
}

int Run(int argc, char **argv)
{
    StartupTrace::mark("main");
    keepLargeBlocksMapped(); // before any thread has an arena
    // The arguments are taken before Qt sees argv: QApplication removes the ones it knows
    // (-platform, -style, …), and every argument belongs to the UI module unchanged.
    QStringList arguments = EngineArguments(argc, argv);

    const RendererChoice renderer = PrepareGraphics(argc, argv);
    StartupTrace::mark("renderer chosen");
    plugins::QtConnectivity::prepareEnvironment();

    QApplication app(argc, argv);
    StartupTrace::mark("application object");
    // The software renderer's painter spreads a large picture's scaling and blending over Qt's
    // global thread pool while the UI thread waits for it: one helper does that work as well
    // on the few cores of a machine without a GPU, and it leaves soon after the window stops
    // painting (hidden, minimised, or a still screen) instead of half a minute later.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(5000);
    std::fprintf(stderr, "kestrune: drawing with %s: %s\n", renderer.renderer == Renderer::Software ? "the software renderer" : "OpenGL",
                 qPrintable(renderer.reason));
    QCoreApplication::setOrganizationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrune"));
    applyApplicationIdentity();
    // The installed launcher entry: the desktop takes the window's icon and name from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("radio.velmora.kestrune"));
    // The window's own closing ends the program (SetQuitWhenClosed); hiding it to the
    // notification area must not.
    QApplication::setQuitOnLastWindowClosed(false);

    EngineWindow window(FindProject(QCoreApplication::applicationDirPath(), std::move(arguments)));
    if (!window.Create(QString::fromLatin1(kWindowTitle), QPoint(kWindowX, kWindowY), QSize(kWindowWidth, kWindowHeight)))
        return kExitNoWindow;
    StartupTrace::mark("window and UI created");
    if (StartupTrace::enabled())
        traceFirstFrames(window);
    window.SetQuitWhenClosed(true);
    closeOnTerminationSignals(window, &app);
    return app.exec();
}

} // namespace host
