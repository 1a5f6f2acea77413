// icy-test-server: serves one encoded file over ICY on 127.0.0.1 until SIGINT/SIGTERM.
//
//   icy-test-server --file FILE [--path /stream] [--port P] [--content-type T]
//                   [--metaint N] [--title TEXT] [--rate BYTES_PER_S] [--burst BYTES]
//                   [--lump-ms MS] [--pause-at BYTES --pause-ms MS]
//
// Prints "port N" on the first line of standard output once it listens.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "icy_server.h"
#include "process.h"

namespace {
// The handler may do no more than set this flag: a signal can interrupt any code, and volatile
// sig_atomic_t is a type a handler may write.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char **argv)
{
    testsupport::IcyRoute route;
    std::string file;
    std::string path = "/stream";
    std::string title;
    int port = 0;
    // Options are read as name and value pairs. The bound i + 1 < argc keeps argv[i + 1] valid:
    // with --file a.mp3 --port, argc is 4, i = 1 reads the file, and i = 3 ends the loop with
    // --port unread.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--file")
            file = value;
        else if (key == "--path")
            path = value;
        else if (key == "--port")
            port = std::atoi(value.c_str());
        else if (key == "--content-type")
            route.contentType = value;
        else if (key == "--metaint")
            route.metaInterval = std::uint32_t(std::atoi(value.c_str()));
        else if (key == "--title")
            title = value;
        else if (key == "--rate")
            route.bytesPerSecond = std::atoi(value.c_str());
        else if (key == "--burst")
            route.burstBytes = std::size_t(std::atoll(value.c_str()));
        else if (key == "--lump-ms")
            route.paceIntervalMs = std::atoi(value.c_str());
        else if (key == "--pause-at")
            route.pauseAtByte = std::uint64_t(std::atoll(value.c_str()));
        else if (key == "--pause-ms")
            route.pauseMs = std::atoi(value.c_str());
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    route.body = testsupport::readFile(file);
    // readFile returns an empty string for a file it cannot open as well as for an empty one, so
    // this one test also covers a missing --file.
    if (route.body.empty()) {
        std::fprintf(stderr, "usage: icy-test-server --file FILE [options]\n");
        return 2;
    }
    // With --title Foo the block is StreamTitle='Foo'; and it goes out at metadata boundaries, so
    // it needs a nonzero --metaint to be sent.
    if (!title.empty())
        route.metaEveryInterval = "StreamTitle='" + title + "';";
    testsupport::IcyServer server;
    server.setRoute(path, route);
    if (!server.start(port)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("port %d\n", server.port());
    // Standard output is fully buffered when it goes to a pipe or file; without the flush, a
    // parent waiting for the port line would wait until exit.
    std::fflush(stdout);
    // Polling notices a signal within about 50 ms and lets stop() join its threads here, outside
    // the handler.
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
    return 0;
}
