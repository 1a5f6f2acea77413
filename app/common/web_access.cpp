#include "app/common/web_access.h"

#include <algorithm>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace app {

namespace {

// The answer to a refused address: fails without any transfer. Its signals are queued, as a
// real reply's are, so whoever asked can still connect to them after the request returns.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(ProtocolUnknownError, WebAccessManager::refusedError(request.url()));
        setOpenMode(ReadOnly);
        setFinished(true);
        QMetaObject::invokeMethod(this, [this] {
            emit errorOccurred(ProtocolUnknownError);
            emit finished();
        }, Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// How much the network side may read ahead of a fence that gathers the body. Without a bound
// Qt keeps all a server sends in the reply until the transfer ends, whatever the limit says.
constexpr qint64 kReadAheadBytes = 256 * 1024;

} // namespace

bool isWebUrl(const QUrl &url)
{
    // QUrl keeps schemes in lower case.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

WebAccessManager::WebAccessManager(DataUrls dataUrls, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_dataUrls(dataUrls)
{
}

QString WebAccessManager::refusedError(const QUrl &url)
{
    return QStringLiteral("Only http and https addresses are fetched, not %1").arg(url.scheme().isEmpty() ? QStringLiteral("a relative address") : url.scheme() + QLatin1Char(':'));
}

QNetworkReply *WebAccessManager::createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QUrl &url = request.url();
    const bool data = m_dataUrls == DataUrls::Read && url.scheme() == QLatin1String("data");
    if (!isWebUrl(url) && !data)
        return new RefusedReply(operation, request, this);
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
}

std::shared_ptr<FencedReply> fenceReply(QNetworkReply *reply, qint64 maxBodyBytes, int deadlineMs, BodyReading reading)
{
    auto fenced = std::make_shared<FencedReply>();
    const bool gather = reading == BodyReading::Gather;
    // With a reader that only reads at the end, a buffer one byte over the limit holds every
    // body within it and shows the first one past it.
    reply->setReadBufferSize(gather ? kReadAheadBytes : std::max(kReadAheadBytes, maxBodyBytes + 1));
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, fenced] {
        fenced->pastDeadline = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(deadlineMs);
    // Watched on the reply itself: a reply nobody waits for any more still runs to its end,
    // and must stay within the limit meanwhile. abort() ends the transfer and emits finished
    // right away.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, fenced, maxBodyBytes] {
        if (reply->operation() == QNetworkAccessManager::HeadOperation)
            return;
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBodyBytes && !fenced->tooLarge) {
            fenced->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, fenced, maxBodyBytes, gather] {
        if (fenced->tooLarge)
            return;
        if (fenced->body.size() + reply->bytesAvailable() > maxBodyBytes) {
            fenced->tooLarge = true;
            fenced->body.clear();
            fenced->body.squeeze();
            reply->abort();
            return;
        }
        if (gather)
            fenced->body += reply->readAll();
    });
    return fenced;
}

} // namespace app
