#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <QString>

// Redirects a file descriptor (1 or 2) into a temporary file while it lives, so a test can
// read the exact lines that reached it, whichever thread or library wrote them.
//
// beforeRead runs before each read and before the descriptor is given back: a writer that
// queues its lines (the player's console) empties its queue there.
class OutputCapture {
public:
    explicit OutputCapture(int fd, std::function<void()> beforeRead = {});
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // What was written so far, as UTF-8; the capture goes on.
    QString text();
    // Gives the descriptor back and returns all that was written (empty after the first call).
    std::string release();

private:
    std::string written();

    int m_fd;
    int m_saved = -1;
    std::FILE *m_file = nullptr;
    std::function<void()> m_beforeRead;
};
