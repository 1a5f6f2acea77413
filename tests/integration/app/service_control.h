#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "wait_for.h"

// The local radio service's control interface (KESTRUNE_SERVICE_CONTROL): per-path answers
// and the request log. Calls block on a local event loop.
class ServiceControl {
public:
    using Json = nlohmann::ordered_json;

    ServiceControl();
    bool available() const { return !m_base.isEmpty(); }

    // POST /overrides: {path, host?, method?, status?, content_type?, body?, delay_ms?, ...}.
    void override(const Json &answer);
    // Removes overrides and empties the request log.
    void reset();
    // The logged requests for path (any host), optionally of one method, oldest first.
    Json requests(const QString &path, const QString &method = {});

    static Json call(const QString &base, const QByteArray &verb, const QString &path, const Json &body = nullptr);

private:
    QString m_base;
};

// Lets queued work run for a while (for checks that something does NOT happen).
void settle(int ms = 300);
