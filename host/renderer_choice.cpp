#include "renderer_choice.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QQuickWindow>

namespace host {

namespace {

QString envText(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name)).trimmed().toLower();
}

QString platformFromArguments(int argc, char **argv)
{
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *arg = argv[i];
        if ((std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0) && i + 1 < argc && argv[i + 1])
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

bool renderNodeExists()
{
    DIR *dir = ::opendir("/dev/dri");
    if (!dir)
        return false;
    bool found = false;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool xServerHasDirectRendering()
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    bool direct = false;
    // Both requests go out before either answer is awaited: one round trip.
    const xcb_query_extension_cookie_t dri3 = xcb_query_extension(connection, 4, "DRI3");
    const xcb_query_extension_cookie_t dri2 = xcb_query_extension(connection, 4, "DRI2");
    for (xcb_query_extension_cookie_t cookie : {dri3, dri2}) {
        if (xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
            direct = direct || reply->present;
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return direct;
}

} // namespace

RendererChoice chooseRenderer(const GraphicsFacts &facts)
{
    if (facts.requestedBackend == QLatin1String("software"))
        return {Renderer::Software, QStringLiteral("asked for by QT_QUICK_BACKEND")};
    if (!facts.requestedBackend.isEmpty())
        return {Renderer::OpenGL, QStringLiteral("asked for by the environment")};
    const QString platform = facts.platform.section(QLatin1Char(':'), 0, 0);
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") || platform == QLatin1String("vnc")
        || platform == QLatin1String("linuxfb"))
        return {Renderer::Software, QStringLiteral("the %1 platform has no OpenGL").arg(platform)};
    if (facts.softwareGlForced)
        return {Renderer::Software, QStringLiteral("LIBGL_ALWAYS_SOFTWARE is set")};
    if (!facts.renderNodeFound)
        return {Renderer::Software, QStringLiteral("no GPU (no render node in /dev/dri)")};
    if (platform == QLatin1String("xcb") && !facts.displayHasDirectRendering)
        return {Renderer::Software, QStringLiteral("the X server offers no direct rendering (no DRI3 or DRI2)")};
    return {Renderer::OpenGL, QStringLiteral("a GPU is available")};
}

GraphicsFacts probeGraphics(int argc, char **argv)
{
    GraphicsFacts facts;
    facts.requestedBackend = envText("QT_QUICK_BACKEND");
    if (facts.requestedBackend.isEmpty())
        facts.requestedBackend = envText("QSG_RHI_BACKEND");
    facts.platform = platformFromArguments(argc, argv).toLower();
    if (facts.platform.isEmpty())
        facts.platform = envText("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0);
    if (facts.platform.isEmpty()) {
        // Qt's own default on Linux: X11 when there is a display (also XWayland), else Wayland.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            facts.platform = QStringLiteral("xcb");
        else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            facts.platform = QStringLiteral("wayland");
    }
    const QString softwareGl = envText("LIBGL_ALWAYS_SOFTWARE");
    facts.softwareGlForced = !softwareGl.isEmpty() && softwareGl != QLatin1String("0") && softwareGl != QLatin1String("false");
    facts.renderNodeFound = renderNodeExists();
    if (facts.platform.startsWith(QLatin1String("xcb")) && facts.renderNodeFound && !facts.softwareGlForced)
        facts.displayHasDirectRendering = xServerHasDirectRendering();
    return facts;
}

void applyRenderer(const RendererChoice &choice, const GraphicsFacts &facts)
{
    if (choice.renderer == Renderer::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Nothing paces the software renderer to the display: a window's update request falls
        // back to a 5 ms timer, so while an animation runs (a cover fading in, the billboard's
        // cross-fade) it draws up to 200 frames a second that no screen shows. 16 ms is the
        // usual refresh; a value the user set wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
            qputenv("QT_QPA_UPDATE_IDLE_TIME", "16");
        return;
    }
    // The web engine's pages are composited through OpenGL contexts shared with the scene
    // graph's; Qt creates the shared one with the application object, so this cannot wait
    // until the news panel loads the web engine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (facts.requestedBackend.isEmpty())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

} // namespace host
