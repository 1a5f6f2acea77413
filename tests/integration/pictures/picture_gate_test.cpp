// The pictures of the module's views pass the module's network gate: real QML Image items,
// loaded by Qt Quick's picture reader in a QML engine with the gate installed, against a raw
// HTTP server on loopback that pads a picture, trickles it, redirects, and counts what it sent
// before the connection ended.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/common/picture_gate.h"
#include "service_control.h"
#include "test_application.h"

namespace {

QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture on the local disk, in dir; empty when it could not be written.
QString writeLocalPicture(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(pngBytes()) < 0)
        return {};
    return path;
}

// What the server answers on one path. The body is a real picture followed by zero bytes up to
// bodyBytes (a PNG reader stops at the picture's end, so a padded body still shows it), made as
// it is sent, never held whole.
struct Route {
    int status = 200;
    QByteArray location;        // with a 3xx status
    qint64 bodyBytes = 0;       // 0: the picture alone
    bool announceLength = true; // Content-Length, else the body runs until the connection ends
    int trickleBytes = 0;       // > 0: this many bytes every 50 ms
};

// What happened on the last connection for a path.
struct Served {
    int requests = 0;
    qint64 bodyBytes = 0; // of the last answer
    qint64 sent = 0;      // body bytes the server handed on before the connection ended
    bool ended = false;   // the last connection is closed
};

class PictureServer {
public:
    PictureServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    void route(const QByteArray &path, const Route &route) { m_routes[path] = route; }
    QUrl url(const QByteArray &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(path)));
    }
    Served served(const QByteArray &path) const
    {
        const auto it = m_served.find(path);
        return it == m_served.end() ? Served() : *it->second;
    }

private:
    struct Connection {
        QByteArray request;
        Route route;
        std::shared_ptr<Served> served;
        qint64 queued = 0; // body bytes written to the socket so far
        bool answering = false;
    };

    void accept(QTcpSocket *socket)
    {
        auto connection = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
            connection->request += socket->readAll();
            if (connection->answering || !connection->request.contains("\r\n\r\n"))
                return;
            connection->answering = true;
            answer(socket, connection);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, connection] {
            if (connection->served) {
                connection->served->sent = connection->queued - socket->bytesToWrite();
                connection->served->ended = true;
            }
            socket->deleteLater();
        });
    }

    void answer(QTcpSocket *socket, const std::shared_ptr<Connection> &connection)
    {
        const QByteArray path = connection->request.split(' ').value(1);
        connection->route = m_routes.count(path) ? m_routes[path] : Route{404, {}};
        auto &served = m_served[path];
        if (!served)
            served = std::make_shared<Served>();
        ++served->requests;
        served->ended = false;
        served->sent = 0;
        connection->served = served;
        const Route &route = connection->route;
        const QByteArray picture = pngBytes();
        served->bodyBytes = route.status == 200 ? std::max<qint64>(route.bodyBytes, picture.size()) : 0;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Answer\r\nConnection: close\r\n";
        if (route.status == 200)
            head += "Content-Type: image/png\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        if (route.announceLength)
            head += "Content-Length: " + QByteArray::number(served->bodyBytes) + "\r\n";
        socket->write(head + "\r\n");

        // The next piece of the body, or nothing once all of it is queued.
        auto next = [connection, picture](qint64 most) {
            const qint64 left = connection->served->bodyBytes - connection->queued;
            QByteArray piece;
            if (left <= 0)
                return piece;
            const qint64 length = std::min(left, most);
            if (connection->queued < picture.size())
                piece = picture.mid(connection->queued, length);
            else
                piece = QByteArray(length, '\0');
            connection->queued += piece.size();
            return piece;
        };
        if (route.trickleBytes > 0) {
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, next, trickle = route.trickleBytes] {
                const QByteArray piece = next(trickle);
                if (piece.isEmpty())
                    socket->disconnectFromHost();
                else
                    socket->write(piece);
            });
            timer->start(50);
            return;
        }
        // As fast as the peer takes it, with at most a few pieces waiting in the socket.
        auto fill = [socket, next] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
                const QByteArray piece = next(64 * 1024);
                if (piece.isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(piece);
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        fill();
    }

    QTcpServer m_server;
    std::map<QByteArray, Route> m_routes;
    std::map<QByteArray, std::shared_ptr<Served>> m_served;
};

// Limits small enough to see each rule act within a test.
app::PictureGate::Limits testLimits()
{
    app::PictureGate::Limits limits;
    limits.maxBytes = 256 * 1024;
    limits.deadlineMs = 1500;
    limits.maxRedirects = 5;
    return limits;
}

class PictureGateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testApplication<QGuiApplication>("picture_gate_test");
    }

    void SetUp() override { gate.install(&engine); }

    // Loads source into an Image as the module's views do (asynchronously, from a string
    // binding) and waits until it has loaded or failed. Returns Image.status.
    int load(const QString &source, qint64 *elapsedMs = nullptr)
    {
        QQmlComponent component(&engine);
        const QString qml = QStringLiteral("import QtQuick\nImage { asynchronous: true; cache: false; source: \"%1\" }\n")
                                .arg(source);
        component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/pictures/Picture.qml")));
        std::unique_ptr<QObject> image(component.create());
        EXPECT_NE(image, nullptr) << component.errorString().toStdString();
        if (!image)
            return -1;
        QElapsedTimer timer;
        timer.start();
        const int loading = 2; // Image.Loading
        waitFor([&] { return image->property("status").toInt() != loading; }, 30000);
        if (elapsedMs)
            *elapsedMs = timer.elapsed();
        return image->property("status").toInt();
    }

    app::PictureGate gate{testLimits()}; // outlives the engine
    QQmlEngine engine;
    PictureServer server;
};

constexpr int kReady = 1;
constexpr int kError = 3;

} // namespace

// The gate's rules on what a server sends: a picture within the cap loads, one past it is
// cut off (the server sees the connection end before it sent everything), a trickle ends at
// the deadline, and redirects are followed only a few times and only to the web.
TEST_F(PictureGateTest, APictureLoadsOnlyWithinTheGatesLimits)
{
    const qint64 cap = testLimits().maxBytes;
    const qint64 huge = qint64(64) << 20;
    QTemporaryDir dir;
    const QString localPicture = writeLocalPicture(dir);
    ASSERT_FALSE(localPicture.isEmpty());

    const struct {
        const char *name;
        QByteArray path;
        Route route;
        int status;
        bool cutOff; // the server saw the connection end before it sent the whole body
    } cases[] = {
        {"a picture", "/plain.png", Route{}, kReady, false},
        {"a picture of exactly the cap", "/at-cap.png", Route{200, {}, cap}, kReady, false},
        {"a picture of exactly the cap, no length", "/at-cap-unannounced.png", Route{200, {}, cap, false}, kReady, false},
        {"a huge picture, its length announced", "/huge.png", Route{200, {}, huge}, kError, true},
        {"a huge picture until the connection ends", "/huge-unannounced.png", Route{200, {}, huge, false}, kError, true},
        {"a trickle past the deadline", "/trickle.png", Route{200, {}, 4000, true, 20}, kError, true},
        {"a redirect to a picture", "/hop.png", Route{302, "/plain.png"}, kReady, false},
        {"a redirect loop", "/loop.png", Route{302, "/loop.png"}, kError, false},
        {"a redirect to a local file", "/to-file.png", Route{302, QUrl::fromLocalFile(localPicture).toEncoded()}, kError, false},
    };
    for (const auto &c : cases)
        server.route(c.path, c.route);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qint64 elapsedMs = 0;
        EXPECT_EQ(load(server.url(c.path).toString(), &elapsedMs), c.status);
        if (c.cutOff) {
            ASSERT_TRUE(waitFor([&] { return server.served(c.path).ended; }));
            EXPECT_LT(server.served(c.path).sent, server.served(c.path).bodyBytes);
        }
        if (c.route.trickleBytes > 0) {
            EXPECT_LT(elapsedMs, testLimits().deadlineMs + 1500) << "ended at the deadline, not by silence";
        }
    }
    // Once the request and its redirects; Qt now and then sends a request again when a server
    // closes the connection right after its answer, as this one does.
    EXPECT_GE(server.served("/loop.png").requests, 1 + testLimits().maxRedirects);
    EXPECT_LE(server.served("/loop.png").requests, 2 * (1 + testLimits().maxRedirects));
}

// Only web addresses are fetched: a local file or another scheme loads nothing, while the
// module's own pictures (its resources, the data: address of its placeholder) still show.
TEST_F(PictureGateTest, OnlyWebAddressesAndTheModulesOwnPicturesLoad)
{
    QTemporaryDir dir;
    const QString localPicture = writeLocalPicture(dir);
    ASSERT_FALSE(localPicture.isEmpty());
    server.route("/plain.png", Route{});
    const QString port = QString::number(server.url("/").port());

    const struct {
        const char *name;
        QString source;
        int status;
    } cases[] = {
        {"http", server.url("/plain.png").toString(), kReady},
        {"the module's own resource", QStringLiteral("qrc:/Kestrune/App/assets/orv.png"), kReady},
        {"a data: address", QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64()), kReady},
        {"a local file", QUrl::fromLocalFile(localPicture).toString(), kError},
        {"a local file, upper-case scheme", QStringLiteral("FILE://") + localPicture, kError},
        {"ftp", QStringLiteral("ftp://127.0.0.1:%1/plain.png").arg(port), kError},
        {"gopher", QStringLiteral("gopher://127.0.0.1:%1/plain.png").arg(port), kError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.source), c.status);
    }
}
