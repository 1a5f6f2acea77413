// The rule that picks Qt Quick's renderer from what the process knows before the application
// object exists.

#include <gtest/gtest.h>

#include "host/renderer_choice.h"

namespace {

using host::GraphicsFacts;
using host::Renderer;

struct Case {
    const char *name;
    GraphicsFacts facts;
    Renderer expected;
};

// The defaults describe a user who asked for no backend and a Mesa not forced into software, so
// most rows need only the platform and the two probe results.
GraphicsFacts facts(const char *platform, bool renderNode, bool direct, const char *backend = "", bool softwareGl = false)
{
    GraphicsFacts f;
    f.platform = QString::fromLatin1(platform);
    f.renderNodeFound = renderNode;
    f.displayHasDirectRendering = direct;
    f.requestedBackend = QString::fromLatin1(backend);
    f.softwareGlForced = softwareGl;
    return f;
}

TEST(RendererChoice, FollowsTheMachine)
{
    // On xcb, OpenGL needs both a render node and direct rendering: Xvfb has the node of the
    // machine but not the second. Wayland needs the node alone. A backend the user names overrides
    // the probes both ways, so "opengl" wins even with neither present.
    const Case cases[] = {
        {"X11 desktop with a GPU", facts("xcb", true, true), Renderer::OpenGL},
        {"Wayland desktop with a GPU", facts("wayland", true, false), Renderer::OpenGL},
        {"Xvfb on a machine with a GPU", facts("xcb", true, false), Renderer::Software},
        {"virtual machine without a GPU", facts("xcb", false, false), Renderer::Software},
        {"Wayland without a GPU", facts("wayland", false, false), Renderer::Software},
        {"Mesa told to rasterize in software", facts("xcb", true, true, "", true), Renderer::Software},
        {"offscreen platform", facts("offscreen", true, true), Renderer::Software},
        {"platform with options", facts("xcb:nograb", false, false), Renderer::Software},
        {"user asks for software", facts("xcb", true, true, "software"), Renderer::Software},
        {"user asks for OpenGL on Xvfb", facts("xcb", false, false, "opengl"), Renderer::OpenGL},
    };
    for (const Case &c : cases) {
        const host::RendererChoice choice = host::chooseRenderer(c.facts);
        EXPECT_EQ(choice.renderer, c.expected) << c.name;
        EXPECT_FALSE(choice.reason.isEmpty()) << c.name;
    }
}

// An animation under the software renderer draws at the display's pace, not at the 5 ms of
// Qt's fallback timer; a pace the user set is kept.
TEST(RendererChoice, SoftwareFramesFollowTheDisplayPace)
{
    const host::RendererChoice software{Renderer::Software, QStringLiteral("test")};
    // The variable may be set in the environment the tests run in, and applyRenderer() leaves an
    // existing value alone, so the default shows only after clearing it.
    qunsetenv("QT_QPA_UPDATE_IDLE_TIME");
    host::applyRenderer(software, facts("xcb", false, false));
    // 16 ms between frames is about 62 a second, close to a 60 Hz display.
    EXPECT_EQ(qgetenv("QT_QPA_UPDATE_IDLE_TIME"), "16");

    qputenv("QT_QPA_UPDATE_IDLE_TIME", "8");
    host::applyRenderer(software, facts("xcb", false, false));
    EXPECT_EQ(qgetenv("QT_QPA_UPDATE_IDLE_TIME"), "8");
    // The environment belongs to the whole process; a value left here would reach later tests.
    qunsetenv("QT_QPA_UPDATE_IDLE_TIME");
}

} // namespace
