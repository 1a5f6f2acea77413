#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "app/common/web_access.h"

namespace app {

// One finished HTTP exchange. status is 0 when no complete response arrived (refused,
// time-out, bad address, a transfer that broke off after the headers, or a body over the
// request's limit); error then says why.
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

// Plain GET and HEAD requests without extra headers, and POSTs, on the calling (UI) thread,
// through the module's network gate (web_access.h): an address that is not http or https
// ends with an error and nothing is read. Redirects are not followed: only a 200 answer
// counts as success anywhere in the module, a redirect is a different answer, and a posted
// form never travels on to another host. TLS certificates are verified (Qt's default). A
// request that stays silent ends with an error after kTransferTimeoutMs instead of hanging.
//
// Every body is kept only up to a limit: a server that sends without end, or a document far
// larger than any the service publishes, ends the request with an error once the limit is
// passed, so what is held in memory never grows past it. The limits below are many times the
// size of the service's real documents (a few kilobytes up to a few hundred). A HEAD answer
// carries no body: the length it announces is that of the document a GET would fetch (a
// cover picture may well be larger than any limit here), and is not judged.
//
// A whole exchange, headers and body, also ends with an error after a deadline: a server
// that trickles (a byte a second) never trips the transfer time-out, which counts silence.
//
// The callback runs on context's thread, once, and not at all when context is gone by then.
//
// The clients of one thread share one network access manager: Qt gives every manager a thread
// of its own for HTTP, which lives as long as the manager. A client that goes ends the
// transfers it started that are still under way, without calling back, as if each client had
// its own manager.
//
// Thread rules: a client is used and destroyed on the thread that created it.
class HttpClient {
public:
    using Callback = std::function<void(const HttpResponse &)>;
    static constexpr int kTransferTimeoutMs = kSilenceTimeoutMs;

    // Limits per kind of document, in bytes.
    static constexpr qint64 kMaxSmallAnswerBytes = qint64(1) << 20; // configuration, VIP check
    static constexpr qint64 kMaxDocumentBytes = qint64(8) << 20;    // station list, feed, charts, history
    static constexpr qint64 kDefaultMaxBodyBytes = kMaxDocumentBytes;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // deadlineMs: a deadline of this request's own, when it is shorter than the client's (0: none).
    void get(const QUrl &url, QObject *context, Callback done, qint64 maxBodyBytes = kDefaultMaxBodyBytes,
             int deadlineMs = 0);
    void head(const QUrl &url, QObject *context, Callback done);
    // A POST of body with exactly this Content-Type value.
    void post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, QObject *context, Callback done,
              qint64 maxBodyBytes = kMaxSmallAnswerBytes);

    // The error text of an answer whose body passed maxBodyBytes.
    static QString tooLargeError(qint64 maxBodyBytes);

    // The silence that ends requests started afterwards, for every client of the process
    // (default kTransferTimeoutMs), and the error text it gives (Qt's own, "Operation canceled",
    // would tell the listener of a cancel nobody made). Tests shorten it.
    static void setSilenceTimeoutMs(int ms);
    static QString silenceError(int silenceMs);

    // The deadline of requests started afterwards, for every client of the process (default
    // kDefaultDeadlineMs). Tests shorten it to see a trickling server end in good time.
    static constexpr int kDefaultDeadlineMs = 120000;
    static void setDeadlineMs(int ms);
    static QString deadlineError(int deadlineMs);

private:
    void finish(QNetworkReply *reply, QObject *context, Callback done, qint64 maxBodyBytes, int deadlineMs = 0);

    std::shared_ptr<WebAccessManager> m_network; // shared with the thread's other clients
    QList<QPointer<QNetworkReply>> m_replies;     // started here; those still running end with the client
};

} // namespace app
