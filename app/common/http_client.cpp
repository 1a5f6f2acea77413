#include "app/common/http_client.h"

#include <algorithm>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace app {

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

bool decodeBody(const QByteArray &body, const QByteArray &contentType, QString &text, QString *error)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            QString decoded = decoder.decode(body);
            if (decoder.hasError()) {
                if (error)
                    *error = QStringLiteral("The body is not valid %1").arg(QString::fromLatin1(charset));
                return false;
            }
            text = std::move(decoded);
            return true;
        }
    }
    text = QString::fromLatin1(body);
    return true;
}

namespace {

int g_deadlineMs = HttpClient::kDefaultDeadlineMs;  // UI thread only
int g_silenceMs = HttpClient::kTransferTimeoutMs;   // UI thread only

QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(g_silenceMs);
    return request;
}

// True for errors of the transfer itself, as opposed to those Qt derives from an answer's
// status (404, 500, ...). Such an error after the headers means the body was cut short: what
// arrived is not the document, and must not pass for a complete answer.
bool brokeOff(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
}

// The calling thread's manager, made when its first client needs one and gone with its last.
std::shared_ptr<WebAccessManager> threadManager()
{
    thread_local std::weak_ptr<WebAccessManager> current;
    std::shared_ptr<WebAccessManager> manager = current.lock();
    if (!manager) {
        manager = std::make_shared<WebAccessManager>();
        current = manager;
    }
    return manager;
}

} // namespace

HttpClient::HttpClient()
    : m_network(threadManager())
{
}

HttpClient::~HttpClient()
{
    // A finished reply has had its finished signal (and may be inside it now); deleting one
    // still running ends its transfer and sends no signal.
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_replies)) {
        if (reply && reply->isRunning())
            delete reply.data();
    }
}

void HttpClient::setDeadlineMs(int ms)
{
    g_deadlineMs = ms > 0 ? ms : kDefaultDeadlineMs;
}

void HttpClient::setSilenceTimeoutMs(int ms)
{
    g_silenceMs = ms > 0 ? ms : kTransferTimeoutMs;
}

QString HttpClient::silenceError(int silenceMs)
{
    return QStringLiteral("Nothing came from the server for %1 s").arg(silenceMs / 1000.0);
}

QString HttpClient::deadlineError(int deadlineMs)
{
    return QStringLiteral("No complete answer within %1 s").arg(deadlineMs / 1000.0);
}

QString HttpClient::tooLargeError(qint64 maxBodyBytes)
{
    QString size = QStringLiteral("%1 bytes").arg(maxBodyBytes);
    if (maxBodyBytes > 0 && maxBodyBytes % (1 << 20) == 0)
        size = QStringLiteral("%1 MiB").arg(maxBodyBytes >> 20);
    else if (maxBodyBytes > 0 && maxBodyBytes % 1024 == 0)
        size = QStringLiteral("%1 KiB").arg(maxBodyBytes >> 10);
    return QStringLiteral("The answer is larger than %1 and was not read").arg(size);
}

void HttpClient::get(const QUrl &url, QObject *context, Callback done, qint64 maxBodyBytes, int deadlineMs)
{
    finish(m_network->get(plainRequest(url)), context, std::move(done), maxBodyBytes, deadlineMs);
}

void HttpClient::head(const QUrl &url, QObject *context, Callback done)
{
    finish(m_network->head(plainRequest(url)), context, std::move(done), kMaxSmallAnswerBytes);
}

void HttpClient::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, QObject *context,
                      Callback done, qint64 maxBodyBytes)
{
    QNetworkRequest request = plainRequest(url);
    request.setRawHeader("Content-Type", contentType);
    finish(m_network->post(request, body), context, std::move(done), maxBodyBytes);
}

void HttpClient::finish(QNetworkReply *reply, QObject *context, Callback done, qint64 maxBodyBytes, int ownDeadlineMs)
{
    const int deadlineMs = ownDeadlineMs > 0 ? std::min(ownDeadlineMs, g_deadlineMs) : g_deadlineMs;
    const int silenceMs = g_silenceMs; // the request was made with it, in this same turn
    auto fenced = fenceReply(reply, maxBodyBytes, deadlineMs, BodyReading::Gather);
    m_replies.removeIf([](const QPointer<QNetworkReply> &r) { return r.isNull(); });
    m_replies.append(reply);
    // Freed once finished even when context is gone by then: the shared manager that parents
    // it may live on for long.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [reply, fenced, maxBodyBytes, deadlineMs, silenceMs, done = std::move(done)] {
        reply->deleteLater();
        HttpResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (fenced->tooLarge) {
            response.error = tooLargeError(maxBodyBytes);
        } else if (fenced->pastDeadline) {
            response.error = deadlineError(deadlineMs);
        } else if (status.isValid() && !brokeOff(reply->error())) {
            response.status = status.toInt();
            response.body = std::move(fenced->body) + reply->readAll();
            response.contentType = reply->rawHeader("Content-Type");
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Nothing here aborts a reply without saying why (above); the transfer time-out does.
            response.error = silenceError(silenceMs);
        } else {
            response.error = reply->errorString();
        }
        done(response);
    });
}

} // namespace app
