#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

#include "process.h"

namespace testsupport {

// A real icecast2 on 127.0.0.1 at a free port, fed by ffmpeg CLI sources that encode a sine
// tone in real time (-re), with titles set through icecast's admin interface.
//
// icecast2 refuses to run as root, so as root the config drops to the icecast2 user
// (<changeowner>) and the log folder is handed to that user. Everything lives in a temporary
// folder that stop() removes.
class IcecastFixture {
public:
    IcecastFixture();
    ~IcecastFixture();

    // Starts icecast2 and waits until it answers (up to 10 s).
    bool start();
    void stop();

    // Starts an ffmpeg source on `mount` ("/tone.mp3"): codec "mp3", "aac", "vorbis" or
    // "opus", a sine of `frequency` Hz. Waits until the mount serves audio (up to 10 s).
    bool addMount(const std::string &mount, const std::string &codec, int frequency);

    // Sets the mount's title via /admin/metadata (MP3 and AAC mounts carry it as ICY metadata).
    bool setTitle(const std::string &mount, const std::string &title);

    int port() const { return m_port; }
    std::string url(const std::string &mount) const;

    static std::string sourcePassword() { return "kestrune-source"; }
    static std::string adminPassword() { return "kestrune-admin"; }

private:
    bool waitForHttp(const std::string &url, int timeoutMs);

    std::unique_ptr<TempDir> m_dir;
    int m_port = 0;
    pid_t m_icecast = -1;
    std::map<std::string, pid_t> m_sources;
};

// GET with optional basic auth; returns the status (0 if no answer) and the body (capped).
int httpGet(const std::string &url, std::string *body = nullptr, const std::string &user = {},
            const std::string &password = {}, int timeoutMs = 3000, std::size_t maxBytes = 65536);

} // namespace testsupport
