// Each recorded song's cover against the local radio service and a stand-in for the player
// engine: while recording, the picture the service has for the song heard goes to the player
// with that song, as the service serves it; a song with only the default picture, and songs
// heard while not recording, send nothing.

#include <QByteArray>

#include "app/common/http_client.h"
#include "app/playback/now_playing.h"
#include "app/playback/recording_control.h"
#include "app/playback/recording_cover.h"
#include "main_screen_fixture.h"

namespace {

class RecordingCoverTest : public MainScreenTest {
protected:
    void SetUp() override
    {
        MainScreenTest::SetUp();
        if (IsSkipped())
            return;
        host.answer = [](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            if (call.method == player_channel::request::kPlayerRecord)
                result.success(call.argument.toMap().find(player_channel::key::kRecord)->toBool());
            else if (call.method == player_channel::request::kRecordCover)
                result.success(true);
            else
                return false;
            return true;
        };
        auto store = app::openPreferenceStore();
        store->remove(QStringLiteral("recordFolder"));
        store->remove(QStringLiteral("recordDropPartial"));
    }

    // Announces a song and waits until its picture (the song's own or the default) shows.
    void announce(const std::string &artist, const std::string &title)
    {
        const int key = screen->playback()->albumArtKey();
        ASSERT_EQ(host.callUi(player_channel::kPlayer, player_channel::notification::kUpdateMeta,
                              engine::Map{{"artist", artist}, {"title", title}})
                      .kind,
                  engine::MethodReply::Kind::Success);
        ASSERT_TRUE(waitFor([&] { return screen->playback()->albumArtKey() > key; }));
    }

    std::vector<engine::MethodCall> covers() const { return host.requestsNamed(player_channel::request::kRecordCover); }

    // The bytes the service serves at url.
    static QByteArray served(const QString &url)
    {
        app::HttpClient http;
        QObject context;
        QByteArray body;
        bool done = false;
        http.get(QUrl(url), &context, [&](const app::HttpResponse &r) {
            body = r.status == 200 ? r.body : QByteArray();
            done = true;
        });
        waitFor([&] { return done; });
        return body;
    }

    // The cover request sent at index: artist, title and the picture's bytes.
    void expectCover(std::size_t index, const std::string &artist, const std::string &title, const QByteArray &picture)
    {
        const auto sent = covers();
        ASSERT_LT(index, sent.size());
        const engine::Map &map = sent[index].argument.toMap();
        EXPECT_EQ(map.find("artist")->toString(), artist);
        EXPECT_EQ(map.find("title")->toString(), title);
        const std::string &base64 = map.find("picture")->toString();
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(picture.isEmpty());
        EXPECT_TRUE(decoded.decoded == picture) << decoded.decoded.size() << " bytes sent, " << picture.size() << " served";
    }
};

} // namespace

TEST_F(RecordingCoverTest, TheSongsOwnPictureGoesToThePlayerOnlyWhileRecording)
{
    app::RecordingControl recording(app::RecordingControl::Links{&host.requests, &tray});
    recording.setPlayback(screen->playback());
    recording.componentComplete();
    app::RecordingCover cover(app::RecordingCover::Links{&host.requests});
    cover.setPlayback(screen->playback());
    cover.setRecording(&recording);
    startWithStations();
    const app::NowPlaying *now = screen->playback()->nowPlaying();

    // Not recording: the picture is found and shown, and not even fetched.
    announce("Nova Reyes", "Glass Horizon");
    const QString novaPicture = now->songPictureUrl();
    ASSERT_TRUE(novaPicture.endsWith(QLatin1String("/meta/cache/novareyes-glasshorizon.jpg"))) << novaPicture.toStdString();
    settle();
    EXPECT_TRUE(covers().empty());
    EXPECT_TRUE(control.requests(QStringLiteral("/meta/cache/novareyes-glasshorizon.jpg"), "GET").empty());

    // Recording starts during the song: its picture, found already, goes at once (the
    // recording's first file may be this song's).
    recording.toggle();
    ASSERT_TRUE(waitFor([&] { return recording.recording(); }));
    ASSERT_TRUE(waitFor([&] { return covers().size() == 1; }));
    expectCover(0, "Nova Reyes", "Glass Horizon", served(novaPicture));

    // A song the service has no picture for: the default one shows, and is no song's cover.
    announce("The Lanterns", "Paper Moons");
    EXPECT_TRUE(now->songPictureUrl().isEmpty());
    EXPECT_TRUE(screen->playback()->albumArtUrl().endsWith(QLatin1String("/meta/cache/default.jpg")));
    settle();
    EXPECT_EQ(covers().size(), 1u);

    // The next song's picture, found while recording, with the texts as announced.
    announce("Émilie Brûlé", "Café Noël");
    ASSERT_FALSE(now->songPictureUrl().isEmpty());
    ASSERT_TRUE(waitFor([&] { return covers().size() == 2; }));
    expectCover(1, "Émilie Brûlé", "Café Noël", served(now->songPictureUrl()));

    // Off again: nothing more.
    recording.toggle();
    ASSERT_TRUE(waitFor([&] { return !recording.recording(); }));
    announce("Nova Reyes", "Glass Horizon");
    settle();
    EXPECT_EQ(covers().size(), 2u);
}
