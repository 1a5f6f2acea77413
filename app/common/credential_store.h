#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

namespace app {

// The operating system's credential store (the Secret Service through QtKeychain here, the
// credential manager on Windows): one entry per user name under the service name "kestrune".
// There is deliberately no plaintext fallback: when no store answers, an operation fails and
// the caller goes on without remembering anything.
//
// Thread rules: UI thread only. Each operation runs asynchronously and calls `done` once, on
// context's thread, and not at all when context is gone by then. Secrets never reach a log
// line; failures are described without them.
class CredentialStore {
public:
    static constexpr const char *kServiceName = "kestrune";

    // found: the secret, or nullopt when there is none or the store failed (error says why;
    // empty when the entry simply does not exist).
    using ReadDone = std::function<void(const std::optional<QString> &secret, const QString &error)>;
    // error: empty on success.
    using Done = std::function<void(const QString &error)>;

    static void read(const QString &key, QObject *context, ReadDone done);
    static void write(const QString &key, const QString &secret, QObject *context, Done done = {});
    static void remove(const QString &key, QObject *context, Done done = {});
};

} // namespace app
