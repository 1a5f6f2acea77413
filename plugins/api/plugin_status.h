#pragma once

#include <QString>

namespace plugins {

// The outcome of a plug-in operation: success, or a failure with a one-line reason that the
// caller writes to the diagnostic output.
class Status {
public:
    static Status ok() { return Status(); }
    static Status failure(QString reason)
    {
        Status s;
        s.m_ok = false;
        s.m_error = std::move(reason);
        return s;
    }

    bool isOk() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &error() const { return m_error; }

private:
    bool m_ok = true;
    QString m_error;
};

} // namespace plugins
