#pragma once

#include <functional>

// Runs the main thread's event loop until done() or the time is up; returns done().
//
// The tests pump events outside any running event loop, where Qt never runs a deleteLater()
// (one posted from another thread included: Qt Quick's picture reader cancels a download that
// way when a window closes). They are sent here as QTest::qWait does, so that objects die when
// they would in the running program.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);
