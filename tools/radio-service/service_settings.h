#pragma once

// Settings of one service instance, from command-line flags first, then environment
// variables, then defaults. Read once at start; immutable afterwards.

#include <filesystem>
#include <string>
#include <vector>

namespace radio {

// The six listening ports, in block order: port base + 0 .. + 5.
enum class Role { Icecast, Player, Site, Billboard, Vip, Control };
inline constexpr int kRoleCount = 6;
const char *roleName(Role role); // "icecast", "player", ...

struct ServiceSettings {
    std::filesystem::path stateDir;

    static constexpr int kDefaultPortBase = 18600;
    int portBase = kDefaultPortBase;
    // A role's port when set on its own (0 = portBase + its offset).
    int rolePorts[kRoleCount] = {};
    // True when any port was chosen by a flag or variable: then a busy port is an error;
    // otherwise start moves on to the next free block of ports.
    bool portsExplicit = false;

    double titleSeconds = 5.0; // period of the title rotation

    // The demo VIP account. Demo values, documented in the README; not a real service's secret.
    std::string vipUser = "demo";
    std::string vipPassword = "orvane-demo";
    std::string vipDisplayName = "Demo Listener";

    std::string ffmpegProgram = "ffmpeg";
    std::string icecastProgram = "icecast2";
    std::string icecastUser = "icecast2"; // the unprivileged user the Debian package provides
    std::string icecastGroup = "icecast";

    int port(Role role) const;
};

// Parses flags (argv after the program name) over the environment. On error returns false
// and sets error; on --help sets help.
bool parseSettings(const std::vector<std::string> &args, ServiceSettings &settings, std::string &error, bool &help);
std::string usageText();

} // namespace radio
