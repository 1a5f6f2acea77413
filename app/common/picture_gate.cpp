#include "app/common/picture_gate.h"

#include <algorithm>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>

#include "app/common/web_access.h"

namespace app {

namespace {

// One manager per thread that loads pictures (Qt Quick's picture reader has its own).
class PictureAccessManager : public WebAccessManager {
public:
    PictureAccessManager(const PictureGate::Limits &limits, QObject *parent)
        : WebAccessManager(DataUrls::Read, parent)
        , m_limits(limits)
    {
        // A request that sets no policy of its own (the picture reader's) follows redirects
        // on the same or a safer scheme only; Qt refuses any redirect to a scheme other than
        // http and https.
        setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        setTransferTimeout(kSilenceTimeoutMs);
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        QNetworkRequest bounded(request);
        bounded.setMaximumRedirectsAllowed(std::min(request.maximumRedirectsAllowed(), m_limits.maxRedirects));
        QNetworkReply *reply = WebAccessManager::createRequest(operation, bounded, outgoingData);
        if (!reply->isFinished())
            fenceReply(reply, m_limits.maxBytes, m_limits.deadlineMs, BodyReading::LeaveToReader);
        return reply;
    }

private:
    const PictureGate::Limits m_limits;
};

} // namespace

PictureGate::PictureGate()
    : PictureGate(Limits {})
{
}

PictureGate::PictureGate(const Limits &limits)
    : m_limits(limits)
{
}

PictureGate &PictureGate::standard()
{
    static PictureGate gate;
    return gate;
}

void PictureGate::install(QQmlEngine *engine)
{
    engine->setNetworkAccessManagerFactory(this);
    engine->addUrlInterceptor(this);
}

QNetworkAccessManager *PictureGate::create(QObject *parent)
{
    return new PictureAccessManager(m_limits, parent);
}

QUrl PictureGate::intercept(const QUrl &url, DataType type)
{
    // Only addresses given to items (an Image's source); the engine's own QML and qmldir
    // files are read from the file system as always.
    if (type != UrlString || !url.isLocalFile())
        return url;
    QUrl refused(url);
    refused.setScheme(QStringLiteral("refused-file"));
    return refused;
}

} // namespace app
