// The UI module's HTTP client with answers that end early or in odd but legal ways, served
// byte for byte by a raw TCP server on loopback.

#include <dirent.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "app/common/http_client.h"
#include "wait_for.h"

namespace {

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

// Takes connections and never answers; counts those the client closed.
class SilentServer {
public:
    SilentServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_accepted;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++m_closed;
                    socket->deleteLater();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/doc").arg(m_server.serverPort())); }
    int accepted() const { return m_accepted; }
    int closed() const { return m_closed; }

private:
    QTcpServer m_server;
    int m_accepted = 0;
    int m_closed = 0;
};

// The threads of this process with this name (as /proc shows it: at most 15 characters).
int threadsNamed(const std::string &name)
{
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (const dirent *entry = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        if (entry->d_name[0] != '.' && std::getline(comm, text) && text == name)
            ++count;
    }
    closedir(dir);
    return count;
}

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

// Only http and https addresses are fetched: any other scheme Qt can read (a file, a resource
// of the program, the bytes of a data: address) ends with an error and nothing is read,
// whatever the request. A HEAD answer is judged by its status alone: the length it announces
// is that of a body it does not carry.
TEST_F(HttpClientAnswers, OnlyWebAddressesAreFetchedAndAHeadCarriesNoBody)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("doc.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"a\": 1}");
    file.close();
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"a\": 1}");
    RawServer bigCover("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 3000000\r\n\r\n");

    enum Method { Get, Head, Post };
    const struct {
        const char *name;
        Method method;
        QUrl url;
        int status; // 0: refused or failed
    } cases[] = {
        {"GET http", Get, server.url(), 200},
        {"GET file", Get, QUrl::fromLocalFile(file.fileName()), 0},
        {"GET a device without end", Get, QUrl::fromLocalFile(QStringLiteral("/dev/zero")), 0},
        {"HEAD file", Head, QUrl::fromLocalFile(file.fileName()), 0},
        {"POST file", Post, QUrl::fromLocalFile(file.fileName()), 0},
        {"GET data", Get, QUrl(QStringLiteral("data:application/json,%7B%22a%22%3A%201%7D")), 0},
        {"GET qrc", Get, QUrl(QStringLiteral("qrc:/qtquickcontrols2.conf")), 0},
        {"GET ftp", Get, QUrl(QStringLiteral("ftp://127.0.0.1:%1/doc").arg(server.url().port())), 0},
        {"GET relative", Get, QUrl(QStringLiteral("doc.json")), 0},
        {"HEAD http, a 3 MB cover", Head, bigCover.url(), 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::HttpClient client;
        QObject context;
        std::optional<app::HttpResponse> response;
        auto done = [&](const app::HttpResponse &r) { response = r; };
        switch (c.method) {
        case Get: client.get(c.url, &context, done); break;
        case Head: client.head(c.url, &context, done); break;
        case Post: client.post(c.url, "application/json", "{}", &context, done); break;
        }
        EXPECT_FALSE(response.has_value()) << "the answer comes on a later turn of the event loop";
        ASSERT_TRUE(waitFor([&] { return response.has_value(); }));
        EXPECT_EQ(response->status, c.status) << response->error.toStdString();
        if (c.status == 0) {
            EXPECT_TRUE(response->body.isEmpty());
            EXPECT_EQ(response->error, app::WebAccessManager::refusedError(c.url));
        } else if (c.method == Get) {
            EXPECT_EQ(response->body, "{\"a\": 1}");
        }
    }
}

// Every manager Qt makes has a thread of its own for HTTP, for as long as it lives: the clients
// of one thread share one. Sharing keeps what a client's own manager gave: a client that goes
// ends the transfers it left under way, and its callbacks never run.
TEST_F(HttpClientAnswers, ClientsShareOneNetworkThreadAndEachEndsItsOwnTransfers)
{
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"a\": 1}");
    SilentServer silent;
    QObject context;
    int answers = 0;
    std::optional<app::HttpResponse> late;
    {
        app::HttpClient first, second, third;
        auto counted = [&](const app::HttpResponse &r) { answers += r.status == 200 ? 1 : 0; };
        first.get(server.url(), &context, counted);
        second.get(server.url(), &context, counted);
        third.get(server.url(), &context, counted);
        ASSERT_TRUE(waitFor([&] { return answers == 3; }));
        EXPECT_EQ(threadsNamed("QNetworkAccessM"), 1);

        auto going = std::make_unique<app::HttpClient>();
        going->get(silent.url(), &context, [&](const app::HttpResponse &r) { late = r; });
        ASSERT_TRUE(waitFor([&] { return silent.accepted() == 1; }));
        going.reset();
        EXPECT_TRUE(waitFor([&] { return silent.closed() == 1; }, 10000)) << "the transfer of a client that went goes on";

        // The others still fetch through the manager they share.
        first.get(server.url(), &context, counted);
        ASSERT_TRUE(waitFor([&] { return answers == 4; }));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(late.has_value()) << late->error.toStdString();
}
