#include "entry.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include "app_identity.h"
#include "engine_window.h"
#include "plugins/qt/qt_web_view.h"

namespace host {

namespace {

int g_signalPipe[2] = {-1, -1};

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

int Run(int argc, char **argv)
{
    // The arguments are taken before Qt sees argv: QApplication removes the ones it knows
    // (-platform, -style, …), and every argument belongs to the UI module unchanged.
    QStringList arguments = EngineArguments(argc, argv);

    // Chromium refuses to start as root inside its sandbox; a root session (containers, CI)
    // runs the web view without it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrune"));
    applyApplicationIdentity();
    // The window's own closing ends the program (SetQuitWhenClosed); hiding it to the
    // notification area must not.
    QApplication::setQuitOnLastWindowClosed(false);
    plugins::QtWebView::setEngineAvailable(true);

    const QString dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    EngineWindow window(BuildProject(dataDir, std::move(arguments)));
    if (!window.Create(QString::fromLatin1(kWindowTitle), QPoint(kWindowX, kWindowY), QSize(kWindowWidth, kWindowHeight)))
        return kExitNoWindow;
    window.SetQuitWhenClosed(true);
    closeOnTerminationSignals(window, &app);
    return app.exec();
}

} // namespace host
