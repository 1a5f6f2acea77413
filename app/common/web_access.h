#pragma once

#include <memory>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

namespace app {

// The one gate for what the UI module fetches over the network: the documents its HTTP client
// reads (HttpClient) and the pictures its views show (PictureGate) pass the same rules.
// * Only http and https addresses are fetched. Qt's managers also read file:, qrc: and data:
//   addresses, and a server's document or a setting must not reach the listener's files
//   through them.
// * A body is kept only up to a limit: an answer that announces a larger one ends before its
//   body is read, one that sends more ends once the limit is passed.
// * The whole exchange, redirects included, ends after a deadline: a server that trickles (a
//   byte a second) never trips a transfer time-out, which only counts silence.

// True for the addresses the module fetches: http and https.
bool isWebUrl(const QUrl &url);

// A network access manager that answers a request for any other address with a reply that
// fails (ProtocolUnknownError) on the next event-loop turn, having sent nothing. Requests are
// refused before Qt picks a backend, so no file is opened and no resource read.
// Thread rules: those of QNetworkAccessManager (one thread, the one it lives in).
class WebAccessManager : public QNetworkAccessManager {
public:
    // A manager that also reads data: addresses, which carry their bytes in the address
    // itself and fetch nothing; the module's views build such addresses for their placeholder.
    enum class DataUrls { Refused, Read };

    explicit WebAccessManager(DataUrls dataUrls = DataUrls::Refused, QObject *parent = nullptr);

    // The error text of a refused address.
    static QString refusedError(const QUrl &url);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    DataUrls m_dataUrls;
};

// What a fence saw of one reply. Touched only on the reply's thread.
struct FencedReply {
    QByteArray body; // what was read, with BodyReading::Gather
    bool tooLarge = false;
    bool pastDeadline = false;
};

// Who reads the body of a fenced reply: the fence, as it comes in (the HTTP client keeps it in
// FencedReply::body), or whoever holds the reply, once it has finished (Qt Quick's picture
// reader). With the latter the reply holds at most maxBodyBytes + 1 bytes: Qt stops reading
// from the server once its buffer is full, and the fence then ends the reply.
enum class BodyReading { Gather, LeaveToReader };

// Fences reply until it ends: aborts it once its announced length or its body passes
// maxBodyBytes (a HEAD answer announces the length of a body it does not carry; that length
// is not judged), or once deadlineMs have passed since this call. Call it right after the
// request is made, on the reply's thread, before the event loop runs again.
std::shared_ptr<FencedReply> fenceReply(QNetworkReply *reply, qint64 maxBodyBytes, int deadlineMs, BodyReading reading);

// Silence that ends any transfer of the module (QNetworkRequest::setTransferTimeout).
constexpr int kSilenceTimeoutMs = 30000;

} // namespace app
