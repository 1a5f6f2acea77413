#pragma once

#include <QQmlAbstractUrlInterceptor>
#include <QQmlNetworkAccessManagerFactory>
#include <QtGlobal>

class QQmlEngine;

namespace app {

// The gate that the pictures of the module's views pass: covers, the billboard, headline,
// chart and history pictures. Qt Quick loads a network picture through the QML engine's
// network access manager, which by default reads a body of any size for any time, follows up
// to 50 redirects, and reads local files and any scheme Qt knows. Through the gate a picture
// passes the rules of the module's HTTP client (web_access.h): an http or https address only
// (besides the module's own resources, qrc:, and the data: addresses of its placeholder), a
// byte cap that ends the transfer once passed, a deadline for the whole transfer, and at most
// a few redirects, never from https to http. A picture stopped by the gate fails to load, as
// one the server does not deliver.
//
// Local files do not pass through a network access manager at all: Qt Quick reads them
// itself. The gate's URL interceptor therefore turns a file: address given to a view into one
// that the gate refuses.
//
// Thread rules: the engine calls create() on its picture reader's thread and intercept() on
// any of its threads; both only read the immutable limits. The managers create() makes live
// on the calling thread. The gate must outlive every engine it is installed on.
class PictureGate : public QQmlNetworkAccessManagerFactory, public QQmlAbstractUrlInterceptor {
public:
    struct Limits {
        // The service's pictures are a few ten kilobytes; a station's own cover or billboard
        // picture seldom passes one MiB.
        qint64 maxBytes = qint64(4) << 20;
        int deadlineMs = 60000;
        int maxRedirects = 5;
    };

    PictureGate();
    explicit PictureGate(const Limits &limits);

    // The program's gate, with the default limits; lives as long as the process.
    static PictureGate &standard();

    // Makes engine load its pictures through this gate. Call it before the engine loads
    // anything over the network.
    void install(QQmlEngine *engine);

    const Limits &limits() const { return m_limits; }

    QNetworkAccessManager *create(QObject *parent) override;
    QUrl intercept(const QUrl &url, DataType type) override;

private:
    const Limits m_limits;
};

} // namespace app
