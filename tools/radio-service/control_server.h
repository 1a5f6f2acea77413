#pragma once

// The control interface for tests, on its own loopback port (KESTRUNE_SERVICE_CONTROL), so
// that control traffic never shows up in the request log. JSON in, JSON out:
//
//   GET    /                 this list of endpoints
//   GET    /status           hosts, stations, what is on air, rotation, processes
//   GET    /overrides        the overrides in force
//   POST   /overrides        add one: {"path", "host"?, "method"?, "status"?, "content_type"?,
//                            "body"? | "body_base64"?, "headers"?, "delay_ms"?, "times"?} -> {"id"}
//   DELETE /overrides        remove all;  DELETE /overrides/<id> remove one
//   GET    /requests         the request log: ?since=<seq>&host=&method=&path= -> {"requests", "last"}
//   DELETE /requests         empty the log
//   POST   /reset            remove all overrides, empty the log, resume the rotation
//   POST   /title            {"station", "artist"?, "title"} puts a song on air now
//   POST   /rotation         {"paused"?, "seconds"?} pauses, resumes or re-times the rotation
//   POST   /source           {"station", "seconds"} stops the station's source (its main mount)
//                            for that long, then starts it again
//
// Threads: start() and stop() on the main thread; requests are answered on pool threads.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "documents.h"

namespace httplib {
class Server;
}

namespace radio {

class Broadcast;
class OverrideTable;
class RequestLog;
struct ServiceSettings;

class ControlServer {
public:
    using ProcessList = std::function<nlohmann::ordered_json()>;
    // Stops the named source process for a while (ProcessSupervisor::requestHold).
    using SourceHold = std::function<void(const std::string &process, std::chrono::milliseconds duration)>;

    ControlServer(const ServiceSettings &settings, const Hosts &hosts, Broadcast &broadcast, RequestLog &log,
                  OverrideTable &overrides, ProcessList processes);
    ~ControlServer();

    // Before start(): enables POST /source.
    void setSourceHold(SourceHold hold) { m_sourceHold = std::move(hold); }

    bool bind(std::string &error);
    void start();
    void stop();

private:
    void routes();

    const ServiceSettings &m_settings;
    const Hosts m_hosts;
    Broadcast &m_broadcast;
    RequestLog &m_log;
    OverrideTable &m_overrides;
    ProcessList m_processes;
    SourceHold m_sourceHold;
    const double m_initialPeriod;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

} // namespace radio
