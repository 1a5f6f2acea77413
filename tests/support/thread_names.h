#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// How many threads of this process carry the name (as set with pthread_setname_np or
// QThread::setObjectName; at most 15 characters).
inline std::size_t threadsNamed(const std::string &name)
{
    std::size_t count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

} // namespace testsupport
