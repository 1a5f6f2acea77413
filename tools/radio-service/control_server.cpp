/*
 * Turns JSON requests into calls on the broadcast, the request log and the override table, which
 * it holds by reference and which must outlive it. The constructor registers the handlers; after
 * that bind() takes the port, start() runs the accept loop on a thread of its own, and stop() ends
 * it. Handlers check the whole shape of a value before they read it, and answer errors through
 * fail(), so a client finds the reason under "error" in each of them.
 */
#include "control_server.h"

#include <httplib.h>

#include "broadcast.h"
#include "catalogue.h"
#include "overrides.h"
#include "request_log.h"
#include "service_settings.h"
#include "web_front.h"

namespace radio {

namespace {

using Json = nlohmann::ordered_json;

void reply(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(2) + "\n", "application/json; charset=utf-8");
}

void fail(httplib::Response &res, int status, const std::string &message)
{
    reply(res, status, Json {{"error", message}});
}

// Parses the request body as a JSON object; answers 400 itself when it is not one.
bool jsonBody(const httplib::Request &req, httplib::Response &res, nlohmann::json &out)
{
    // The false turns parse exceptions off; bad text gives a discarded value instead. Arrays and
    // plain values are refused as well, because the handlers look members up by name, which throws
    // on anything but an object.
    out = nlohmann::json::parse(req.body, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        fail(res, 400, "the body must be a JSON object");
        return false;
    }
    return true;
}

} // namespace

// The period in force at this moment is what POST /reset goes back to, so the broadcast must have
// its starting period before this object is made. routes() runs last because it needs m_server.
ControlServer::ControlServer(const ServiceSettings &settings, const Hosts &hosts, Broadcast &broadcast, RequestLog &log,
                             OverrideTable &overrides, ProcessList processes)
    : m_settings(settings), m_hosts(hosts), m_broadcast(broadcast), m_log(log), m_overrides(overrides),
      m_processes(std::move(processes)), m_initialPeriod(broadcast.period()), m_server(std::make_unique<httplib::Server>())
{
    routes();
}

// The loop has to be stopped before the join, which would otherwise wait for ever. The join also
// ensures that the loop no longer runs when the members its handlers use are destroyed.
ControlServer::~ControlServer()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Kept apart from start() so that a port in use is reported to the caller before a thread exists.
// error is written only on failure.
bool ControlServer::bind(std::string &error)
{
    const int port = m_settings.port(Role::Control);
    if (!bindLoopback(*m_server, port)) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (control interface)";
        return false;
    }
    return true;
}

// Needs a successful bind() first. It returns only when the loop is running, so a client can
// connect, and stop() takes effect, straight afterwards.
void ControlServer::start()
{
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ControlServer::stop()
{
    m_server->stop();
}

// The handlers capture this and run on pool threads, possibly several at once, so whatever they
// change is shared between requests.
void ControlServer::routes()
{
    httplib::Server &s = *m_server;

    s.Get("/", [](const httplib::Request &, httplib::Response &res) {
        reply(res, 200,
              Json {{"endpoints",
                     {"GET /status", "GET /overrides", "POST /overrides", "DELETE /overrides", "DELETE /overrides/<id>",
                      "GET /requests?since=&host=&method=&path=", "DELETE /requests", "POST /reset", "POST /title",
                      "POST /rotation", "POST /source"}}});
    });

    s.Get("/status", [this](const httplib::Request &, httplib::Response &res) {
        Json j;
        j["hosts"] = {{"icecast", m_hosts.icecast}, {"player", m_hosts.player}, {"site", m_hosts.site},
                      {"billboard", m_hosts.billboard}, {"vip", m_hosts.vip}, {"control", m_hosts.control}};
        // One status() call supplies both parts, so the stations and the rotation in an answer
        // come from the same snapshot.
        const Json onAir = m_broadcast.status(m_hosts.icecast);
        j["stations"] = onAir["stations"];
        j["rotation"] = onAir["rotation"];
        j["vip_demo_user"] = m_settings.vipUser;
        j["processes"] = m_processes();
        reply(res, 200, j);
    });

    s.Get("/overrides", [this](const httplib::Request &, httplib::Response &res) {
        reply(res, 200, Json {{"overrides", m_overrides.list()}});
    });
    s.Post("/overrides", [this](const httplib::Request &req, httplib::Response &res) {
        nlohmann::json body;
        if (!jsonBody(req, res, body))
            return;
        Override o;
        std::string error;
        if (!overrideFromJson(body, o, error))
            return fail(res, 400, error);
        // The id given back here is the one that DELETE /overrides/<id> expects.
        const unsigned long long id = m_overrides.add(std::move(o));
        reply(res, 200, Json {{"id", id}});
    });
    s.Delete("/overrides", [this](const httplib::Request &, httplib::Response &res) {
        m_overrides.clear();
        reply(res, 200, Json {{"ok", true}});
    });
    // Eighteen digits at most stay below the limit of unsigned long long (about 1.8e19), so
    // stoull() cannot throw. A longer or non-numeric id does not match this route.
    s.Delete(R"(/overrides/(\d{1,18}))", [this](const httplib::Request &req, httplib::Response &res) {
        if (!m_overrides.remove(std::stoull(req.matches[1].str())))
            return fail(res, 404, "no override with that id");
        reply(res, 200, Json {{"ok", true}});
    });

    s.Get("/requests", [this](const httplib::Request &req, httplib::Response &res) {
        RequestFilter filter;
        if (req.has_param("since")) {
            const std::string since = req.get_param_value("since");
            // Only digits pass: stoull() would accept "-1" and wrap it to a huge number. The empty
            // string needs its own test, since the search finds no wrong character in it.
            if (since.empty() || since.size() > 18 || since.find_first_not_of("0123456789") != std::string::npos)
                return fail(res, 400, "since must be a sequence number");
            filter.since = std::stoull(since);
        }
        filter.role = req.get_param_value("host");
        filter.method = req.get_param_value("method");
        filter.path = req.get_param_value("path");
        Json list = m_log.list(filter);
        // The number to poll with next: entries 41 and 42 give 42, and an empty list gives the
        // caller's own since back. It must be read before the list is moved into the answer.
        const unsigned long long last = list.empty() ? filter.since : list.back()["seq"].get<unsigned long long>();
        reply(res, 200, Json {{"requests", std::move(list)}, {"last", last}});
    });
    s.Delete("/requests", [this](const httplib::Request &, httplib::Response &res) {
        m_log.clear();
        reply(res, 200, Json {{"ok", true}});
    });

    // Puts back what the other endpoints change in the overrides, the log and the rotation. A song
    // set by POST /title and a source being held are not touched.
    s.Post("/reset", [this](const httplib::Request &, httplib::Response &res) {
        m_overrides.clear();
        m_log.clear();
        m_broadcast.setPaused(false);
        if (m_broadcast.period() != m_initialPeriod)
            m_broadcast.setPeriod(m_initialPeriod);
        reply(res, 200, Json {{"ok", true}});
    });

    s.Post("/title", [this](const httplib::Request &req, httplib::Response &res) {
        nlohmann::json body;
        if (!jsonBody(req, res, body))
            return;
        // contains() comes before each lookup, since operator[] on a missing key would add a null
        // member. An artist may be left out, which gives an empty one, but a null or a number is
        // refused.
        const bool ok = body.contains("station") && body["station"].is_string() && body.contains("title")
            && body["title"].is_string() && (!body.contains("artist") || body["artist"].is_string());
        if (!ok)
            return fail(res, 400, "expected {\"station\": slug, \"artist\"?: text, \"title\": text}");
        const std::string artist = body.contains("artist") ? body["artist"].get<std::string>() : std::string();
        if (!m_broadcast.setSong(body["station"].get<std::string>(), artist, body["title"].get<std::string>()))
            return fail(res, 404, "no station with that slug");
        reply(res, 200, Json {{"ok", true}});
    });

    s.Post("/source", [this](const httplib::Request &req, httplib::Response &res) {
        nlohmann::json body;
        if (!jsonBody(req, res, body))
            return;
        // The hold is optional and set before start(). This test follows the body check, so
        // malformed JSON gets 400 even when the hold is absent.
        if (!m_sourceHold)
            return fail(res, 501, "this service cannot stop its sources");
        const bool ok = body.contains("station") && body["station"].is_string() && body.contains("seconds") &&
                        body["seconds"].is_number() && body["seconds"].get<double>() >= 0.1 &&
                        body["seconds"].get<double>() <= 600;
        if (!ok)
            return fail(res, 400, "expected {\"station\": slug, \"seconds\": 0.1 to 600}");
        const std::string slug = body["station"].get<std::string>();
        for (const Station &station : catalogue().stations) {
            if (station.slug != slug)
                continue;
            // The process is addressed by "ffmpeg " and the mount's path, as in "ffmpeg
            // /zuravevidez.mp3"; VIP and other mounts are not held. The cast drops fractions of a
            // millisecond: 0.2505 s becomes 250 ms. The limit of 600 s checked above keeps the
            // product far inside the integer's range.
            m_sourceHold("ffmpeg " + station.mount.path,
                         std::chrono::milliseconds(static_cast<long long>(body["seconds"].get<double>() * 1000)));
            return reply(res, 200, Json {{"ok", true}, {"mount", station.mount.path}});
        }
        fail(res, 404, "no station with that slug");
    });

    // Both members are optional. An empty object changes nothing and simply returns the current
    // rotation.
    s.Post("/rotation", [this](const httplib::Request &req, httplib::Response &res) {
        nlohmann::json body;
        if (!jsonBody(req, res, body))
            return;
        if (body.contains("seconds")) {
            if (!body["seconds"].is_number() || body["seconds"].get<double>() < 0.5 || body["seconds"].get<double>() > 3600)
                return fail(res, 400, "seconds must be a number from 0.5 to 3600");
            m_broadcast.setPeriod(body["seconds"].get<double>());
        }
        if (body.contains("paused")) {
            if (!body["paused"].is_boolean())
                return fail(res, 400, "paused must be true or false");
            m_broadcast.setPaused(body["paused"].get<bool>());
        }
        // Read after the changes, so the answer shows the rotation as it now stands.
        reply(res, 200, m_broadcast.status(m_hosts.icecast)["rotation"]);
    });
}

} // namespace radio
