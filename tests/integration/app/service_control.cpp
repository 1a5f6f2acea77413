/*
 * Sends control commands over HTTP and makes each exchange look like a plain function call. Every
 * command goes through call(), which runs a local event loop until the reply has finished, then
 * returns the parsed JSON or throws std::runtime_error. The base address is read from the
 * environment once, at construction.
 */
#include "service_control.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

ServiceControl::ServiceControl()
    : m_base(qEnvironmentVariable("KESTRUNE_SERVICE_CONTROL"))
{
    if (!m_base.isEmpty() && !m_base.contains(QLatin1String("://")))
        m_base.prepend(QLatin1String("http://"));
    while (m_base.endsWith(QLatin1Char('/')))
        m_base.chop(1);
}

ServiceControl::Json ServiceControl::call(const QString &base, const QByteArray &verb, const QString &path, const Json &body)
{
    static QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QNetworkReply *reply = network.sendCustomRequest(request, verb, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    const QByteArray answer = reply->readAll();
    // Parsing without exceptions lets an answer that is not JSON, an empty one included, end in
    // the same error as a failed request.
    Json parsed = Json::parse(answer.constBegin(), answer.constEnd(), nullptr, false);
    if (reply->error() != QNetworkReply::NoError || parsed.is_discarded())
        throw std::runtime_error("control " + verb.toStdString() + " " + path.toStdString() + ": " +
                                 reply->errorString().toStdString() + " " + answer.toStdString());
    return parsed;
}

void ServiceControl::override(const Json &answer)
{
    call(m_base, "POST", QStringLiteral("/overrides"), answer);
}

void ServiceControl::reset()
{
    call(m_base, "POST", QStringLiteral("/reset"), Json::object());
}

ServiceControl::Json ServiceControl::requests(const QString &path, const QString &method)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), path);
    if (!method.isEmpty())
        query.addQueryItem(QStringLiteral("method"), method);
    return call(m_base, "GET", QStringLiteral("/requests?") + query.toString(QUrl::FullyEncoded))["requests"];
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}
