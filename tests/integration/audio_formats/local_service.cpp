/*
 * Gives a test suite a running radio service and a small HTTP client for it. start() takes the
 * control address from the environment or launches the service through a script in a fresh state
 * folder, then asks the control interface for the two host addresses. Overrides and request logs
 * go through call() to the control address, while playerGet() talks to the player host directly,
 * so both need a successful start() first. stop() acts only on a service this object launched.
 */
#include "local_service.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <httplib.h>

namespace {

// Each single quote closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns what the command writes to stdout. status is -1 if no pipe opens, else the raw wait
// status from pclose, so compare it only with 0.
std::string run(const std::string &command, int &status)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    status = ::pclose(pipe);
    return out;
}

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

} // namespace

bool LocalService::start()
{
    m_control = env("KESTRUNE_SERVICE_CONTROL");
    if (m_control.empty()) {
        const std::string source = env("KESTRUNE_SOURCE_DIR").empty() ? KESTRUNE_DEFAULT_SOURCE_DIR : env("KESTRUNE_SOURCE_DIR");
        // An empty value counts as unset here, hence the overwrite flag. The script inherits the
        // variable through popen.
        if (env("KESTRUNE_RADIO_SERVICE_BIN").empty())
            ::setenv("KESTRUNE_RADIO_SERVICE_BIN", KESTRUNE_DEFAULT_SERVICE_BIN, 1);
        char tmpl[] = "/tmp/kestrune-formats-service.XXXXXX";
        if (!::mkdtemp(tmpl)) {
            m_why = "no state folder";
            return false;
        }
        // Set before the script runs, so stop() also removes the folder after a failed start.
        m_state = tmpl;
        m_script = source + "/scripts/radio-service";
        int status = 0;
        const std::string out = run(shellQuoted(m_script) + " start --state " + shellQuoted(m_state), status);
        if (status != 0) {
            m_why = "scripts/radio-service start failed: " + out;
            return false;
        }
        std::map<std::string, std::string> vars;
        std::size_t pos = 0;
        while (pos < out.size()) {
            const std::size_t end = out.find('\n', pos);
            const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            // Splits at the first '=' only, so A=b=c stores b=c under A; lines without one are
            // skipped.
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos)
                vars[line.substr(0, eq)] = line.substr(eq + 1);
            pos = end == std::string::npos ? out.size() : end + 1;
        }
        m_control = vars["KESTRUNE_SERVICE_CONTROL"];
    }
    const Json status = call("GET", "/status");
    // A failed request gives null and an unparsable body a discarded value; neither is an object.
    if (!status.is_object() || !status.contains("hosts")) {
        m_why = "the control interface at " + m_control + " did not answer";
        return false;
    }
    m_icecast = status["hosts"].value("icecast", "");
    m_player = status["hosts"].value("player", "");
    return !m_icecast.empty() && !m_player.empty();
}

void LocalService::stop()
{
    if (m_state.empty())
        return;
    int status = 0;
    run(shellQuoted(m_script) + " stop --state " + shellQuoted(m_state) + " 2>&1", status);
    std::error_code ec;
    std::filesystem::remove_all(m_state, ec);
    // Makes a second stop() do nothing.
    m_state.clear();
}

bool LocalService::override(const Json &answer)
{
    const Json r = call("POST", "/overrides", answer);
    return r.is_object() && !r.contains("error");
}

void LocalService::clearOverrides()
{
    call("DELETE", "/overrides");
}

LocalService::Json LocalService::requests(const std::string &path)
{
    return call("GET", "/requests?host=player&path=" + path);
}

std::string LocalService::playerGet(const std::string &path)
{
    httplib::Client client(m_player);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto r = client.Get(path);
    return r && r->status == 200 ? r->body : std::string();
}

// Any method other than GET and DELETE is sent as a POST. The HTTP status is not looked at, so
// error replies are parsed too.
LocalService::Json LocalService::call(const std::string &method, const std::string &path, const Json &body)
{
    httplib::Client client(m_control);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Result r = method == "GET"      ? client.Get(path)
                        : method == "DELETE" ? client.Delete(path)
                                             : client.Post(path, body.dump(), "application/json");
    if (!r)
        return nullptr;
    return Json::parse(r->body, nullptr, false);
}
