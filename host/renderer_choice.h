#pragma once

#include <QString>

namespace host {

// How Qt Quick draws the window. On a machine whose only OpenGL is a software rasterizer
// (Mesa's llvmpipe on virtual machines, remote desktops, Xvfb) the OpenGL scene graph costs a
// core for a turning progress ring and maps libLLVM (tens of MiB resident); Qt Quick's own
// software renderer draws the same screens for a tenth of that. On a real GPU OpenGL stays.
enum class Renderer { OpenGL, Software };

// What the process can tell about its graphics before the application object exists, without
// loading any OpenGL driver (loading llvmpipe alone maps 44 MiB and takes a noticeable time).
struct GraphicsFacts {
    // QT_QUICK_BACKEND (or QSG_RHI_BACKEND) as the user set it; empty when not set.
    QString requestedBackend;
    // The Qt platform plug-in that will run ("xcb", "wayland", "offscreen", ...), lower case.
    QString platform;
    // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software rasterizer.
    bool softwareGlForced = false;
    // A DRM render node (/dev/dri/renderD*) exists: some GPU driver is there.
    bool renderNodeFound = false;
    // The X server offers direct rendering (DRI3 or DRI2). Without it GLX falls back to the
    // software rasterizer even when the machine has a GPU (Xvfb, most VNC and RDP servers).
    bool displayHasDirectRendering = false;
};

struct RendererChoice {
    Renderer renderer = Renderer::OpenGL;
    // One short phrase for the diagnostic output: why this renderer.
    QString reason;
};

// The rule, on the facts alone.
RendererChoice chooseRenderer(const GraphicsFacts &facts);

// Gathers the facts: the environment, the command line's -platform, /dev/dri and, for X11,
// one extension query on a connection of its own (a millisecond or two).
GraphicsFacts probeGraphics(int argc, char **argv);

// Must run before the application object. OpenGL also sets up the shared OpenGL contexts the
// web engine needs when it is loaded later; Software creates no OpenGL context at all.
void applyRenderer(const RendererChoice &choice, const GraphicsFacts &facts);

} // namespace host
