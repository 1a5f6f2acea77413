// A process that ends the way kestrune does, with the player's console lines still queued:
// it queues `count` lines of about `length` bytes, runs the player's last shut-down step and
// returns from main at once. The console exit test reads what reached its standard output.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fake_audio.h"
#include "host/player/console_lines.h"
#include "host/player/player.h"
#include "host/player/player_engine.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const int count = std::atoi(argv[1]);
    const auto length = std::size_t(std::atoi(argv[2]));
    FakeAudio audio;
    player::setAudioApi(&audio);
    for (int i = 0; i < count; ++i) {
        std::string line = "Metadata: line " + std::to_string(i) + " ";
        line.resize(std::max(line.size(), length), 'x');
        player::writeConsoleLine(player::Console::Output, line + "\n");
    }
    player::audioStop();
    player::setAudioApi(nullptr);
    return 0;
}
