#pragma once

#include <functional>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

namespace app {

// One finished HTTP exchange. status is 0 when no complete response arrived (refused,
// time-out, bad address, or a transfer that broke off after the headers); error then says why.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QString error;
};

// The charset parameter of a Content-Type value, as written (empty when there is none).
QByteArray charsetOf(const QByteArray &contentType);

// Turns a body into text with the charset its content type names; without one, or with a
// name no decoder knows, the body is read as Latin-1. Bytes that are invalid in the named
// charset make it fail (text untouched, error set) rather than turn into replacement marks.
bool decodeBody(const QByteArray &body, const QByteArray &contentType, QString &text, QString *error = nullptr);

// Plain GET and HEAD requests without extra headers, and POSTs, on the calling (UI) thread.
// Redirects are not followed: only a 200 answer counts as success anywhere in the module, a
// redirect is a different answer, and a posted form never travels on to another host. TLS
// certificates are verified (Qt's default). A request that stays silent ends with an error
// after kTransferTimeoutMs instead of hanging.
//
// The callback runs on context's thread, once, and not at all when context is gone by then.
class HttpClient {
public:
    using Callback = std::function<void(const HttpResponse &)>;
    static constexpr int kTransferTimeoutMs = 30000;

    HttpClient() = default;

    void get(const QUrl &url, QObject *context, Callback done);
    void head(const QUrl &url, QObject *context, Callback done);
    // A POST of body with exactly this Content-Type value.
    void post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, QObject *context, Callback done);

private:
    void finish(class QNetworkReply *reply, QObject *context, Callback done);

    QNetworkAccessManager m_network;
};

} // namespace app
