/*
 * Reads settings from the environment and the command line into a ServiceSettings. parseSettings()
 * applies the variables first and the flags second, so a flag overwrites the variable for the same
 * setting, and it checks the required values last. port() then works out each role's port from its
 * own setting or from the base.
 */
#include "service_settings.h"

#include <cctype>
#include <cstdlib>

namespace radio {

namespace {

// Indexed by Role, so the order must follow the enum. The same names form the --ROLE-port flags
// and, in upper case, the variables.
const char *const kRoleNames[kRoleCount] = {"icecast", "player", "site", "billboard", "vip", "control"};

// Five digits at most keep std::stoi() in range. 0 is refused, since in rolePorts it means not
// set. port may be changed even when the result is false, as with 70000.
bool parsePort(const std::string &text, int &port)
{
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    port = std::stoi(text);
    return port > 0 && port < 65536;
}

bool parseSeconds(const std::string &text, double &seconds)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // An end before the terminator means trailing text, as in "5s". Written as a negated range so
    // that "nan", which strtod() accepts, fails too.
    if (text.empty() || *end != '\0' || !(v >= 0.5 && v <= 3600))
        return false;
    seconds = v;
    return true;
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A variable set to an empty string counts as not set.
const char *env(const std::string &name)
{
    const char *v = std::getenv(name.c_str());
    return (v && *v) ? v : nullptr;
}

} // namespace

const char *roleName(Role role)
{
    return kRoleNames[static_cast<int>(role)];
}

int ServiceSettings::port(Role role) const
{
    const int i = static_cast<int>(role);
    // With base 18600, Site (2) gets 18602. A role's own port wins over the base wherever either
    // came from, so a role variable also beats --port-base.
    return rolePorts[i] ? rolePorts[i] : portBase + i;
}

std::string usageText()
{
    // Role names and the default port are written out here, so keep them in step with kRoleNames
    // and kDefaultPortBase.
    return "usage: kestrune-radio-service --state DIR [options]\n"
           "  --port-base N        first of six consecutive ports (default 18600):\n"
           "                       icecast, player, site, billboard, vip, control\n"
           "  --ROLE-port N        one role's port (ROLE: icecast player site billboard vip control)\n"
           "  --title-seconds S    title rotation period (default 5)\n"
           "  --vip-user NAME      demo VIP user (default demo)\n"
           "  --vip-name NAME      name the VIP check greets (default Demo Listener)\n"
           "environment: KESTRUNE_SERVICE_PORT_BASE, KESTRUNE_SERVICE_<ROLE>_PORT,\n"
           "  KESTRUNE_SERVICE_TITLE_SECONDS, KESTRUNE_VIP_DEMO_USER, KESTRUNE_VIP_DEMO_PASSWORD,\n"
           "  KESTRUNE_VIP_DEMO_NAME\n";
}

bool parseSettings(const std::vector<std::string> &args, ServiceSettings &s, std::string &error, bool &help)
{
    help = false;
    if (const char *v = env("KESTRUNE_SERVICE_PORT_BASE")) {
        // The block takes base + 0 to base + 5, so 65530 is the highest base that ends within
        // 65535.
        if (!parsePort(v, s.portBase) || s.portBase > 65530) {
            error = "KESTRUNE_SERVICE_PORT_BASE is not a port: " + std::string(v);
            return false;
        }
        s.portsExplicit = true;
    }
    for (int i = 0; i < kRoleCount; ++i) {
        const std::string name = "KESTRUNE_SERVICE_" + upper(kRoleNames[i]) + "_PORT";
        if (const char *v = env(name)) {
            if (!parsePort(v, s.rolePorts[i])) {
                error = name + " is not a port: " + v;
                return false;
            }
            s.portsExplicit = true;
        }
    }
    if (const char *v = env("KESTRUNE_SERVICE_TITLE_SECONDS")) {
        if (!parseSeconds(v, s.titleSeconds)) {
            error = "KESTRUNE_SERVICE_TITLE_SECONDS must be between 0.5 and 3600: " + std::string(v);
            return false;
        }
    }
    if (const char *v = env("KESTRUNE_VIP_DEMO_USER"))
        s.vipUser = v;
    if (const char *v = env("KESTRUNE_VIP_DEMO_PASSWORD"))
        s.vipPassword = v;
    if (const char *v = env("KESTRUNE_VIP_DEMO_NAME"))
        s.vipDisplayName = v;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-h" || a == "--help") {
            help = true;
            // Returns true before the required values are checked, so the caller must look at help
            // before using s. A bad variable has already failed above, even with --help.
            return true;
        }
        // Every option but help takes a value, so a last argument standing alone is an error.
        if (i + 1 >= args.size()) {
            error = "unknown option or missing value: " + a;
            return false;
        }
        // Taken as it is, even if it looks like a flag: "--vip-user --help" sets the user to
        // "--help".
        const std::string &value = args[++i];
        if (a == "--state") {
            s.stateDir = value;
        } else if (a == "--port-base") {
            if (!parsePort(value, s.portBase) || s.portBase > 65530) {
                error = "--port-base is not a port: " + value;
                return false;
            }
            s.portsExplicit = true;
        } else if (a == "--title-seconds") {
            if (!parseSeconds(value, s.titleSeconds)) {
                error = "--title-seconds must be between 0.5 and 3600: " + value;
                return false;
            }
        } else if (a == "--vip-user") {
            s.vipUser = value;
        } else if (a == "--vip-name") {
            s.vipDisplayName = value;
        } else {
            bool matched = false;
            for (int r = 0; r < kRoleCount; ++r) {
                if (a == "--" + std::string(kRoleNames[r]) + "-port") {
                    if (!parsePort(value, s.rolePorts[r])) {
                        error = a + " is not a port: " + value;
                        return false;
                    }
                    s.portsExplicit = true;
                    matched = true;
                }
            }
            if (!matched) {
                error = "unknown option: " + a;
                return false;
            }
        }
    }
    // Checked after the loop because flags come in any order. The state directory has no variable
    // or default, and --vip-user can set an empty name.
    if (s.stateDir.empty()) {
        error = "--state DIR is required";
        return false;
    }
    if (s.vipUser.empty() || s.vipPassword.empty()) {
        error = "the demo VIP user and password must not be empty";
        return false;
    }
    return true;
}

} // namespace radio
