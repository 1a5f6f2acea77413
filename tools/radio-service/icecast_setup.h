#pragma once

// Configuration of icecast2 and the ffmpeg sources that feed its mounts.

#include <filesystem>
#include <string>
#include <vector>

namespace radio {

struct Mount;
struct Station;
struct ServiceSettings;

struct IcecastSecrets {
    std::string sourcePassword;
    std::string adminPassword;
};

// Fresh random passwords for one run; never written anywhere but the state folder.
IcecastSecrets makeIcecastSecrets();

// Writes icecast.xml (mode 0600): loopback only, logs on standard error, and, when started
// as root, the package's unprivileged user to drop to (icecast2 refuses to run as root).
bool writeIcecastConfig(const std::filesystem::path &file, const ServiceSettings &settings, const IcecastSecrets &secrets,
                        std::string &error);

std::vector<std::string> icecastCommand(const ServiceSettings &settings, const std::filesystem::path &configFile);

// The HLS station's ffmpeg: a live playlist pair written into <state>/hls, which the player
// host serves under /hls/.
std::vector<std::string> hlsCommand(const ServiceSettings &settings);
// ffmpeg encoding the mount's generated sound (or sending its looped file) in real time to icecast.
std::vector<std::string> ffmpegCommand(const ServiceSettings &settings, const Station &station, const Mount &mount,
                                       const IcecastSecrets &secrets);

} // namespace radio
