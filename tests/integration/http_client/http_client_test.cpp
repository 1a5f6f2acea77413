// The UI module's HTTP client with answers that end early or in odd but legal ways, served
// byte for byte by a raw TCP server on loopback.

#include <optional>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "app/http_client.h"

namespace {

bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Answers every connection with `answer` once the request's headers are in, then closes it.
class RawServer {
public:
    explicit RawServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/doc").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    QByteArray m_request;
};

struct Case {
    const char *name;
    QByteArray answer;
    int status;     // 0: the exchange failed
    QByteArray body; // when status is not 0
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class HttpClientAnswers : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "http_client_test";
        static char *argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};

} // namespace

TEST_P(HttpClientAnswers, OnlyAWholeAnswerCounts)
{
    const Case &c = GetParam();
    RawServer server(c.answer);
    app::HttpClient client;
    QObject context;
    std::optional<app::HttpResponse> response;
    client.get(server.url(), &context, [&](const app::HttpResponse &r) { response = r; });
    ASSERT_TRUE(waitFor([&] { return response.has_value(); }));
    EXPECT_EQ(response->status, c.status) << response->error.toStdString();
    if (c.status == 0) {
        EXPECT_FALSE(response->error.isEmpty());
    } else {
        EXPECT_EQ(response->body, c.body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, HttpClientAnswers,
    ::testing::Values(
        Case{"LengthCutShort", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: application/json\r\n\r\n{\"a\": 1", 0,
             {}},
        Case{"ChunksCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n{\"a\": 1\r\n", 0, {}},
        Case{"HeadersOnlyThenClosed", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 0, {}},
        Case{"WholeLength", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"a\": 1}", 200, "{\"a\": 1}"},
        Case{"WholeChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n{\"a\": 1}\r\n0\r\n\r\n", 200,
             "{\"a\": 1}"},
        Case{"BodyUntilClose", "HTTP/1.0 200 OK\r\n\r\n{\"a\": 1}", 200, "{\"a\": 1}"},
        Case{"NotFoundIsAnAnswer", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404, "gone"}),
    [](const auto &info) { return std::string(info.param.name); });

// A body is kept up to its limit, whole; one byte more ends the exchange with the limit's
// error, whether the length is announced or only counted as the bytes come.
TEST_F(HttpClientAnswers, ABodyIsKeptUpToItsLimit)
{
    const struct {
        const char *name;
        QByteArray answer;
        qint64 limit;
        bool kept;
    } cases[] = {
        {"announced, at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"a\": 1}", 8, true},
        {"announced, over it", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"a\": 1}", 7, false},
        {"until close, at the limit", "HTTP/1.0 200 OK\r\n\r\n{\"a\": 1}", 8, true},
        {"until close, over it", "HTTP/1.0 200 OK\r\n\r\n{\"a\": 1}", 7, false},
        {"chunked, over it", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n{\"a\": 1}\r\n0\r\n\r\n", 7, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer);
        app::HttpClient client;
        QObject context;
        std::optional<app::HttpResponse> response;
        client.get(server.url(), &context, [&](const app::HttpResponse &r) { response = r; }, c.limit);
        ASSERT_TRUE(waitFor([&] { return response.has_value(); }));
        if (c.kept) {
            EXPECT_EQ(response->status, 200) << response->error.toStdString();
            EXPECT_EQ(response->body, "{\"a\": 1}");
        } else {
            EXPECT_EQ(response->status, 0);
            EXPECT_TRUE(response->body.isEmpty());
            EXPECT_EQ(response->error, app::HttpClient::tooLargeError(c.limit));
        }
    }
}
