#pragma once

#include "engine/engine.h"

namespace plugins {

// The plug-in of interface T registered with the running engine, or null.
template <typename T>
T *lookup()
{
    auto *engine = engine::Engine::instance();
    return engine ? engine->plugin<T>() : nullptr;
}

} // namespace plugins
