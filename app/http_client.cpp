#include "http_client.h"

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

QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(HttpClient::kTransferTimeoutMs);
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

} // namespace

void HttpClient::get(const QUrl &url, QObject *context, Callback done)
{
    finish(m_network.get(plainRequest(url)), context, std::move(done));
}

void HttpClient::head(const QUrl &url, QObject *context, Callback done)
{
    finish(m_network.head(plainRequest(url)), context, std::move(done));
}

void HttpClient::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, QObject *context,
                      Callback done)
{
    QNetworkRequest request = plainRequest(url);
    request.setRawHeader("Content-Type", contentType);
    finish(m_network.post(request, body), context, std::move(done));
}

void HttpClient::finish(QNetworkReply *reply, QObject *context, Callback done)
{
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        reply->deleteLater();
        HttpResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !brokeOff(reply->error())) {
            response.status = status.toInt();
            response.body = reply->readAll();
            response.contentType = reply->rawHeader("Content-Type");
        } else {
            response.error = reply->errorString();
        }
        done(response);
    });
    // When context goes first, nobody waits for the answer; the manager still parents the
    // reply and frees it.
}

} // namespace app
