#include "icecast_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "catalogue.h"
#include "service_settings.h"
#include "text_util.h"

namespace radio {

namespace {

std::string randomToken()
{
    static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device; // reads the kernel's random source
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string token;
    for (int i = 0; i < 24; ++i)
        token += kAlphabet[pick(device)];
    return token;
}

// The looped sources kept in the source tree; the service runs from the build tree it was
// built in, next to them.
std::filesystem::path fixtureDir()
{
    return KESTRUNE_RADIO_FIXTURE_DIR;
}

} // namespace

IcecastSecrets makeIcecastSecrets()
{
    return IcecastSecrets {randomToken(), randomToken()};
}

bool writeIcecastConfig(const std::filesystem::path &file, const ServiceSettings &settings, const IcecastSecrets &secrets,
                        std::string &error)
{
    const int port = settings.port(Role::Icecast);
    std::string x;
    x += "<icecast>\n";
    x += "  <location>kestrune local radio service</location>\n  <admin>nobody@localhost</admin>\n";
    x += "  <hostname>127.0.0.1</hostname>\n";
    x += "  <limits>\n    <clients>200</clients>\n    <sources>16</sources>\n    <queue-size>524288</queue-size>\n"
         "    <client-timeout>30</client-timeout>\n    <header-timeout>15</header-timeout>\n"
         "    <source-timeout>10</source-timeout>\n    <burst-on-connect>1</burst-on-connect>\n"
         "    <burst-size>65535</burst-size>\n  </limits>\n";
    x += "  <authentication>\n    <source-password>" + xmlEscape(secrets.sourcePassword) + "</source-password>\n"
         "    <admin-user>admin</admin-user>\n    <admin-password>" + xmlEscape(secrets.adminPassword)
        + "</admin-password>\n  </authentication>\n";
    x += "  <listen-socket>\n    <port>" + std::to_string(port) + "</port>\n    <bind-address>127.0.0.1</bind-address>\n"
         "  </listen-socket>\n";
    x += "  <fileserve>1</fileserve>\n";
    // Logs go to standard error ("-"), which the service sends to its state folder: a log
    // folder would have to be writable by the unprivileged user after the drop.
    x += "  <paths>\n    <basedir>/usr/share/icecast2</basedir>\n    <logdir>/tmp</logdir>\n"
         "    <webroot>/usr/share/icecast2/web</webroot>\n    <adminroot>/usr/share/icecast2/admin</adminroot>\n"
         "  </paths>\n";
    x += "  <logging>\n    <accesslog>-</accesslog>\n    <errorlog>-</errorlog>\n    <loglevel>2</loglevel>\n"
         "  </logging>\n";
    x += "  <security>\n    <chroot>0</chroot>\n";
    if (::geteuid() == 0)
        x += "    <changeowner>\n      <user>" + xmlEscape(settings.icecastUser) + "</user>\n      <group>"
            + xmlEscape(settings.icecastGroup) + "</group>\n    </changeowner>\n";
    x += "  </security>\n</icecast>\n";

    std::ofstream out(file, std::ios::trunc);
    ::chmod(file.c_str(), 0600);
    out << x;
    out.close();
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

std::vector<std::string> icecastCommand(const ServiceSettings &settings, const std::filesystem::path &configFile)
{
    return {settings.icecastProgram, "-c", configFile.string()};
}

std::vector<std::string> hlsCommand(const ServiceSettings &settings)
{
    // Two renditions of one tone (48k and 128k AAC in MPEG-TS segments of 2 s), a master that
    // names both, a live window of six segments, old segments deleted.
    const std::string dir = (settings.stateDir / "hls").string();
    return {settings.ffmpegProgram, "-hide_banner", "-nostdin", "-loglevel", "warning", "-re", "-f", "lavfi", "-i",
            "sine=frequency=880:sample_rate=44100", "-map", "0:a", "-map", "0:a", "-ac", "2", "-c:a", "aac", "-b:a:0",
            "48k", "-b:a:1", "128k", "-var_stream_map", "a:0 a:1", "-f", "hls", "-hls_time", "2", "-hls_list_size", "6",
            "-hls_flags", "delete_segments", "-hls_delete_threshold", "4", "-master_pl_name", "master.m3u8",
            "-hls_segment_filename", dir + "/v%v/seg-%05d.ts", dir + "/v%v/live.m3u8"};
}

std::vector<std::string> ffmpegCommand(const ServiceSettings &settings, const Station &station, const Mount &mount,
                                       const IcecastSecrets &secrets)
{
    const std::string url = "icecast://source:" + secrets.sourcePassword + "@127.0.0.1:"
        + std::to_string(settings.port(Role::Icecast)) + mount.path;
    std::vector<std::string> command {settings.ffmpegProgram, "-hide_banner", "-nostdin", "-loglevel", "warning", "-re"};
    if (mount.loopFile.empty()) {
        command.insert(command.end(), {"-f", "lavfi", "-i", mount.lavfiSource, "-ac", std::to_string(mount.channels), "-c:a",
                                       mount.codec, "-b:a", std::to_string(mount.bitrateKbps) + "k"});
    } else {
        // Sent as encoded; its ADTS frames go on from one pass of the file to the next.
        command.insert(command.end(), {"-stream_loop", "-1", "-i", (fixtureDir() / mount.loopFile).string(), "-c:a", "copy"});
    }
    command.insert(command.end(), {
            "-f",
            mount.muxer,
            "-content_type",
            mount.contentType,
            "-ice_name",
            station.name,
            "-ice_description",
            mount.soundDescription,
            "-ice_genre",
            station.genre,
            "-ice_public",
            "0",
            url});
    return command;
}

} // namespace radio
