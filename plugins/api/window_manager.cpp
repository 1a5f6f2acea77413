/*
 * Keeps the list of window listeners and passes each event to them in the order they were added,
 * then emits windowEvent.
 */
#include "window_manager.h"

#include <algorithm>

namespace plugins {

void WindowManager::addListener(WindowListener *listener)
{
    // Null and repeated pointers are ignored, so a listener hears each event once and a single
    // removeListener call is enough.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void WindowManager::removeListener(WindowListener *listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void WindowManager::notify(WindowEvent event)
{
    // Walks a copy, because a listener that adds or removes one would invalidate iterators into
    // m_listeners. With A, B and C, if A removes B, the copy still holds B but the live list does
    // not.
    const auto listeners = m_listeners;
    for (WindowListener *listener : listeners) {
        // Skip one that an earlier listener removed during this dispatch.
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->onWindowEvent(event);
    }
    emit windowEvent(int(event));
}

const char *windowEventName(WindowEvent event)
{
    switch (event) {
    case WindowEvent::Focus: return "focus";
    case WindowEvent::Blur: return "blur";
    case WindowEvent::Minimize: return "minimize";
    case WindowEvent::Restore: return "restore";
    case WindowEvent::Maximize: return "maximize";
    case WindowEvent::Unmaximize: return "unmaximize";
    case WindowEvent::EnterFullScreen: return "enter-full-screen";
    case WindowEvent::LeaveFullScreen: return "leave-full-screen";
    case WindowEvent::Resize: return "resize";
    case WindowEvent::Move: return "move";
    case WindowEvent::Show: return "show";
    case WindowEvent::Hide: return "hide";
    case WindowEvent::Close: return "close";
    }
    return "unknown";
}

} // namespace plugins
