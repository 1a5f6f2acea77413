#pragma once

// The four hosts the player talks to (player, site, billboard, VIP), each an HTTP server on
// its own loopback port. Every request is logged, answered by the built-in documents and
// pictures, and then shaped by a matching override (status, content type, body, headers,
// delay) when a test has set one.
//
// Threads: bind() and start() on the main thread; each server accepts on its own thread and
// answers on its pool's threads; stop() wakes delayed answers and returns without waiting
// for connections to drain (the process exits right after).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "artwork.h"
#include "documents.h"
#include "service_settings.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace radio {

class Broadcast;
class OverrideTable;
struct Override;
class RequestLog;
struct Catalogue;

struct Reply {
    int status = 200;
    std::optional<std::string> contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Binds server to 127.0.0.1:port without SO_REUSEPORT, so a second instance cannot share it.
bool bindLoopback(httplib::Server &server, int port);
// True when nothing listens on 127.0.0.1:port (checked by binding it briefly).
bool loopbackPortIsFree(int port);

class WebFront {
public:
    WebFront(const ServiceSettings &settings, const Hosts &hosts, const Catalogue &catalogue, Broadcast &broadcast,
             RequestLog &log, OverrideTable &overrides);
    ~WebFront();

    bool bind(std::string &error);
    // Starts answering; art must stay alive until the process ends.
    void start(ArtStore *art);
    void stop();

private:
    static constexpr int kHostCount = 4; // Role::Player .. Role::Vip

    void handle(Role role, const httplib::Request &req, httplib::Response &res);
    Reply route(Role role, const httplib::Request &req) const;
    Reply playerHost(const httplib::Request &req) const;
    Reply siteHost(const httplib::Request &req) const;
    Reply hlsFile(const std::string &name) const;
    Reply billboardHost(const httplib::Request &req) const;
    Reply vipHost(const httplib::Request &req) const;
    Reply picture(const std::string &key) const;
    void waitDelay(int delayMs);
    // Sends head, then the override's filler up to its size or without end, made as it goes.
    void servePadded(const Override &ov, std::string head, const std::optional<std::string> &contentType,
                     httplib::Response &res);

    const ServiceSettings &m_settings;
    const Hosts m_hosts;
    const Catalogue &m_catalogue;
    Broadcast &m_broadcast;
    RequestLog &m_log;
    OverrideTable &m_overrides;
    ArtStore *m_art = nullptr;

    std::unique_ptr<httplib::Server> m_servers[kHostCount];
    std::thread m_threads[kHostCount];

    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
};

} // namespace radio
