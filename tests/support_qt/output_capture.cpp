/*
 * Swaps a descriptor for a temporary file and keeps a duplicate of the original to restore later.
 * Reads first run the caller's hook and then flush stdio, in that order, because the hook may
 * write into stdio buffers. A negative m_saved means nothing is captured.
 */
#include "output_capture.h"

#include <unistd.h>

#include <gtest/gtest.h>

OutputCapture::OutputCapture(int fd, std::function<void()> beforeRead)
    : m_fd(fd)
    , m_beforeRead(std::move(beforeRead))
{
    // Text buffered before the capture must reach the old target, or it would appear in the file.
    std::fflush(nullptr);
    m_file = std::tmpfile();
    m_saved = ::dup(fd);
    if (!m_file || m_saved < 0 || ::dup2(::fileno(m_file), fd) < 0)
        ADD_FAILURE() << "cannot capture descriptor " << fd;
}

OutputCapture::~OutputCapture()
{
    release();
}

QString OutputCapture::text()
{
    if (m_saved < 0)
        return {};
    if (m_beforeRead)
        m_beforeRead();
    std::fflush(nullptr);
    return QString::fromStdString(written());
}

std::string OutputCapture::release()
{
    if (m_saved < 0)
        return {};
    if (m_beforeRead)
        m_beforeRead();
    std::fflush(nullptr);
    ::dup2(m_saved, m_fd);
    ::close(m_saved);
    // This makes a later release(), including the destructor's, do nothing.
    m_saved = -1;
    std::string text = written();
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    return text;
}

// The file shares its offset with the redirected descriptor, so it is read with pread, which
// leaves that offset where the writers expect it.
std::string OutputCapture::written()
{
    std::string text;
    if (!m_file)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::pread(::fileno(m_file), buffer, sizeof buffer, off_t(text.size()))) > 0)
        text.append(buffer, std::size_t(n));
    return text;
}
