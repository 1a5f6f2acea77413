// The main screen's pure rules: the configuration document, body decoding, the stream
// choice, the playStart map, the song key and the catalogue's order.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/common/http_client.h"
#include "app/stations/orvane_config.h"
#include "app/stations/station_list_model.h"
#include "app/stations/station_rules.h"
#include "app/account/vip_check.h"

using app::Json;

namespace {

// Holds the six members the configuration reader demands, so a test can spoil one of them and know
// that a refusal comes from that change and nothing else.
Json fullConfig()
{
    return Json::parse(R"({"accent_color":"#112233","accent_text_color":"ffffff","default_billboard":"b",
        "default_album":"http://h/album.jpg","blog_feed_path":"/main/feed","stations_path":"http://h/s.json"})");
}

} // namespace

// The fixture also carries default_billboard and blog_feed_path, which must be present although
// their values are not looked at here. Colours stay as the server wrote them: one has a leading
// '#', the other has none, and neither is normalised.
TEST(OrvaneConfig, KeepsTheFourUsedValues)
{
    const auto config = app::OrvaneConfig::fromJson(fullConfig());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->accentColor, "#112233");
    EXPECT_EQ(config->accentTextColor, "ffffff");
    EXPECT_EQ(config->defaultAlbum, "http://h/album.jpg");
    EXPECT_EQ(config->stationsPath, "http://h/s.json");
}

// Crosses six keys with five bad states, so thirty documents are tried. An explicit null counts as
// a wrong type, just as a number, a boolean or an array does, and there is no default to fall back
// on.
TEST(OrvaneConfig, EveryKeyIsRequiredAsAString)
{
    for (const char *key : {"accent_color", "accent_text_color", "default_billboard", "default_album",
                            "blog_feed_path", "stations_path"}) {
        // nullopt: the key is missing altogether.
        for (const std::optional<Json> &bad : {std::optional<Json>(), std::optional<Json>(7), std::optional<Json>(nullptr),
                                               std::optional<Json>(true), std::optional<Json>(Json::array({"x"}))}) {
            // A fresh copy for each pair keeps an earlier spoiled key from causing the next
            // refusal.
            Json document = fullConfig();
            if (bad)
                document[key] = *bad;
            else
                document.erase(key);
            QString error;
            EXPECT_FALSE(app::OrvaneConfig::fromJson(document, &error)) << key << " = " << (bad ? bad->dump() : "missing");
            // The message has to name the offending key; otherwise a refusal for some other reason
            // would pass unnoticed.
            EXPECT_TRUE(error.contains(QLatin1String(key))) << error.toStdString();
        }
    }
    // The top level must be an object. This call also passes no error pointer, so the reader has
    // to work without one.
    EXPECT_FALSE(app::OrvaneConfig::fromJson(Json::array()));
    // Unknown members are tolerated, so the server can add a setting without breaking clients that
    // do not know it.
    Json extra = fullConfig();
    extra["something_else"] = 1;
    EXPECT_TRUE(app::OrvaneConfig::fromJson(extra));
}

// The charset parameter is found in any letter case, with or without quotes, and after other
// parameters. Without one, or with a name that is not known, the body is read as Latin-1, even for
// JSON. Latin-1 maps each byte to one character, so that fallback cannot fail on odd bytes.
TEST(DecodeBody, CharsetOfTheContentTypeElseLatin1)
{
    // The last two bytes are one character in UTF-8 but two in Latin-1, so the decoded text shows
    // which charset was used: three characters against four.
    const QByteArray utf8Name = "Zo\xc3\xab";
    struct Case {
        const char *contentType;
        QByteArray body;
        QString text;
    } cases[] = {
        {"application/json", utf8Name, QString::fromLatin1("Zo\xc3\xab")},
        {"", utf8Name, QString::fromLatin1("Zo\xc3\xab")},
        {"application/json; charset=utf-8", utf8Name, QStringLiteral("Zoë")},
        {"application/json;charset=\"UTF-8\"", utf8Name, QStringLiteral("Zoë")},
        {"text/plain; format=flowed; Charset=windows-1252", "\x80", QStringLiteral("€")},
        {"application/json; charset=no-such-set", utf8Name, QString::fromLatin1("Zo\xc3\xab")},
        {"application/json; charset=iso-8859-1", "\xe9", QStringLiteral("é")},
    };
    for (const auto &c : cases) {
        QString text;
        ASSERT_TRUE(app::decodeBody(c.body, c.contentType, text)) << c.contentType;
        EXPECT_EQ(text, c.text) << c.contentType;
    }
}

// The byte FF cannot occur in UTF-8. A named charset that does not fit the body is an error and
// does not fall back to Latin-1, and the caller's text must keep its old value.
TEST(DecodeBody, InvalidBytesInTheNamedCharsetFail)
{
    QString text = QStringLiteral("untouched"), error;
    EXPECT_FALSE(app::decodeBody("Zo\xff", "application/json; charset=utf-8", text, &error));
    EXPECT_EQ(text, "untouched");
    EXPECT_FALSE(error.isEmpty());
}

// The result is the JSON value as it stands, not a checked string: a missing url1 gives null and a
// numeric one gives the number 5. A listener without VIP gets null rather than vip1 when url1 is
// missing, while a VIP falls back to url1 when vip1 is missing, null or empty.
TEST(StreamAddress, VipStreamOnlyForAVipWithANonEmptyVip1)
{
    struct Case {
        const char *record;
        bool isVip;
        Json expected;
    } cases[] = {
        {R"({"url1":"u","vip1":"v"})", true, "v"},
        {R"({"url1":"u","vip1":""})", true, "u"},
        {R"({"url1":"u"})", true, "u"},
        {R"({"url1":"u","vip1":null})", true, "u"},
        {R"({"url1":"u","vip1":"v"})", false, "u"},
        {R"({"vip1":"v"})", false, nullptr},
        {R"({"url1":5})", false, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::streamAddress(Json::parse(c.record), c.isVip), c.expected) << c.record << " vip " << c.isVip;
}

// The record lists its members in another order and carries meta, which must not reach the map.
// The id is a number in the document but travels as text, so 42 becomes "42".
TEST(PlayStartArguments, KeysInOrderAndTheIdAsText)
{
    const Json record = Json::parse(R"({"img":"i.png","id":42,"url1":"http://s/a","name":"Alpha","meta":"/m"})");
    const auto map = app::playStartArguments(record, false, QStringLiteral("wifi"));
    ASSERT_TRUE(map);
    const engine::Value expected = engine::Map{
        {"station", "Alpha"}, {"url", "http://s/a"}, {"id", "42"}, {"img", "i.png"}, {"preference", "wifi"}};
    EXPECT_EQ(engine::Value(*map), expected) << engine::Value(*map).debugString();

    // A preference that could not be read still has its key, with a null value. The lookup is
    // dereferenced directly, so leaving the key out would break this test.
    const auto unread = app::playStartArguments(record, false, std::nullopt);
    ASSERT_TRUE(unread);
    EXPECT_TRUE(unread->find("preference")->isNull());

    // Missing url1 and img become null entries instead of stopping the request; the id alone
    // decides that. Asking as a VIP changes nothing here because the record has no vip1 either. A
    // negative id keeps its sign.
    const Json noUrl = Json::parse(R"({"id":-7,"name":"B"})");
    const auto nulls = app::playStartArguments(noUrl, true, QStringLiteral("both"));
    ASSERT_TRUE(nulls);
    EXPECT_TRUE(nulls->find("url")->isNull());
    EXPECT_TRUE(nulls->find("img")->isNull());
    EXPECT_EQ(nulls->find("id")->toString(), "-7");
}

// The ids are pasted in as raw JSON, so the first is a string holding digits, not a number. The
// last is 2^64 - 1, an integer in JSON but too large for a signed 64-bit id; it must be refused
// and not wrap round to -1.
TEST(PlayStartArguments, AnIdThatIsNotAnIntegerGivesNoRequest)
{
    for (const char *id : {R"("42")", "4.5", "null", "18446744073709551615"}) {
        const Json record = Json::parse(std::string(R"({"url1":"u","id":)") + id + "}");
        QString error;
        EXPECT_FALSE(app::playStartArguments(record, false, std::nullopt, &error)) << id;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(app::playStartArguments(Json::array(), false, std::nullopt));
}

// A usable id is the one thing a selection cannot do without. A name that is not text is quoted as
// empty in messages, yet its raw value still goes to playStart as the station. Meta that is
// missing or not text leaves the selection valid but without a history path.
TEST(StationSelection, RecordsMissingMembersOrWithWrongTypesAreHandled)
{
    struct Case {
        const char *record;
        bool selected;           // false: nothing happens (no id to select)
        const char *historyPath; // nullptr: meta is not text, the selection stops before playStart
        const char *name;        // what messages quote
        Json station;            // what playStart carries as station
    } cases[] = {
        {R"({"name":"Alpha","url1":"u","id":3,"meta":"/m"})", true, "/m", "Alpha", "Alpha"},
        {R"({"url1":"u","id":3,"meta":"/m"})", true, "/m", "", nullptr},
        {R"({"name":7,"url1":"u","id":3,"meta":"/m"})", true, "/m", "", 7},
        {R"({"name":null,"id":3,"meta":"/m"})", true, "/m", "", nullptr},
        {R"({"name":["A"],"id":3,"meta":"/m"})", true, "/m", "", Json::array({"A"})},
        {R"({"name":"Alpha","id":3})", true, nullptr, "Alpha", "Alpha"},
        {R"({"name":"Alpha","id":3,"meta":{"p":"/m"}})", true, nullptr, "Alpha", "Alpha"},
        {R"({"id":3})", true, nullptr, "", nullptr},
        {R"({"name":"Alpha","url1":"u","meta":"/m"})", false, nullptr, "", nullptr},
        {R"({})", false, nullptr, "", nullptr},
        {R"([{"id":3}])", false, nullptr, "", nullptr},
        {R"("station")", false, nullptr, "", nullptr},
        {R"(null)", false, nullptr, "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        // No record here has a vip1, so the VIP state must make no difference to the outcome.
        for (const bool vip : {false, true}) {
            QString error;
            const auto selection = app::stationSelection(Json::parse(c.record), vip, QStringLiteral("both"), &error);
            ASSERT_EQ(selection.has_value(), c.selected);
            if (!selection) {
                EXPECT_FALSE(error.isEmpty());
                continue;
            }
            EXPECT_EQ(selection->id, 3);
            // Presence is compared before the value, because the path may be dereferenced only
            // when there is one.
            EXPECT_EQ(selection->historyPath.has_value(), c.historyPath != nullptr);
            if (c.historyPath) {
                EXPECT_EQ(*selection->historyPath, QString::fromUtf8(c.historyPath));
            }
            EXPECT_EQ(selection->name, QString::fromUtf8(c.name));
            // The expected JSON goes through the same conversion as the record, so a number, a
            // null or an array is compared as the channel would carry it.
            EXPECT_EQ(*selection->playStart.find("station"), app::toChannelValue(c.station));
            EXPECT_EQ(selection->playStart.find("id")->toString(), "3");
        }
    }
}

// Accented letters are dropped, not replaced by their base letter, so "Beyoncé" gives "beyonc".
// Hyphens inside a name survive, so a key cannot be split back into artist and title at its first
// hyphen: "jay-z-99problems" has two. Two empty names still give "-".
TEST(SongKey, LowerCaseLettersDigitsAndHyphensOnly)
{
    struct Case {
        QString artist, title, key;
    } cases[] = {
        {"AC/DC", "Back In Black", "acdc-backinblack"},
        {QStringLiteral("Beyoncé"), "Halo", "beyonc-halo"},
        {"", "", "-"},
        {"Jay-Z", "99 Problems", "jay-z-99problems"},
        {QStringLiteral("Sigur Rós"), QStringLiteral("Hoppípolla"), "sigurrs-hopppolla"},
        {"A.B", "C_D (live)", "ab-cdlive"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::songKey(c.artist, c.title), c.key) << c.artist.toStdString() << " / " << c.title.toStdString();
}

// The separator stays even when both parts are empty, so an empty tooltip text cannot be used as
// the sign of a missing song.
TEST(SongTooltip, ArtistSeparatorTitle)
{
    EXPECT_EQ(app::songTooltip("Artist", "Title"), "Artist - Title");
    EXPECT_EQ(app::songTooltip("", ""), " - ");
}

// The keys come as b, a, c, so a container that sorts its keys would put Alpha first and fail
// here. The third record's name is a number; it keeps its row and shows an empty name.
TEST(StationListModel, ListsTheDocumentsMembersInTheirOrder)
{
    app::StationListModel model;
    model.setDocument(Json::parse(R"({"b":{"name":"Bravo","id":2},"a":{"name":"Alpha","id":1},"c":{"name":3}})"));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0), app::StationListModel::NameRole).toString(), "Bravo");
    EXPECT_EQ(model.data(model.index(1), app::StationListModel::NameRole).toString(), "Alpha");
    EXPECT_EQ(model.data(model.index(2), app::StationListModel::NameRole).toString(), "");
    EXPECT_EQ(model.data(model.index(1), app::StationListModel::StationIdRole).toLongLong(), 1);
    EXPECT_EQ(model.station(0).record()["id"], 2);
    // Index 3 is one past the last row and gives a null station.
    EXPECT_TRUE(model.station(3).isNull());
}

// Four readers must agree on what counts as an id: the station itself, the model's role, the
// selection and the row lookup. If one were more lenient, a row could be shown that cannot be
// selected or found again. A number written as 7.0 is refused although its value is whole.
TEST(Station, ItsIdReadsTheSameInTheDrawerTheSelectionAndTheLookup)
{
    const struct {
        const char *id;
        std::optional<qint64> expected;
    } cases[] = {
        {"7", 7},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt}, // an unsigned value past the signed range
        {"18446744073709551615", std::nullopt},
        {"7.0", std::nullopt},
        {"\"7\"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const std::string record = std::string(R"({"s":{"name":"S","url1":"u","meta":"/m","id":)") + c.id + "}}";
        app::StationListModel model;
        model.setDocument(Json::parse(record));
        const app::Station station = model.station(0);
        EXPECT_EQ(station.id(), c.expected);
        const QVariant role = model.data(model.index(0), app::StationListModel::StationIdRole);
        // An invalid variant would convert to 0, which could pass for a real id, so validity is
        // tested first.
        EXPECT_EQ(role.isValid() ? std::optional<qint64>(role.toLongLong()) : std::nullopt, c.expected);
        QString error;
        const auto selection = app::stationSelection(station.record(), false, QStringLiteral("both"), &error);
        EXPECT_EQ(selection ? std::optional<qint64>(selection->id) : std::nullopt, c.expected);
        // For a record without a usable id the lookup asks for -1, which no station here has, so
        // the answer must be "no row" and not row 0.
        EXPECT_EQ(model.rowOf(c.expected.value_or(-1)), c.expected ? 0 : -1);
    }
    const app::Station bravo(Json::parse(R"({"name":"Bravo","meta":"/meta/history/bravo.json","id":4})"));
    EXPECT_EQ(bravo.name(), "Bravo");
    EXPECT_EQ(bravo.historyPath(), "/meta/history/bravo.json");
    // Meta of the wrong type gives no path at all, while a name of the wrong type gives empty
    // text, so callers must test the path before using it.
    EXPECT_FALSE(app::Station(Json::parse(R"({"name":5,"meta":17})")).historyPath());
    EXPECT_EQ(app::Station(Json::parse(R"({"name":5})")).name(), "");
}

// Letters, digits and -_.!~*'() pass unchanged; other characters are written as the percent codes
// of their UTF-8 bytes. The musical note is two UTF-16 units in a QString but one character, so it
// must become one group of four bytes, not two groups of three.
TEST(VipCheck, EncodesEachValueAsAUriComponent)
{
    const struct {
        QString text;
        QByteArray encoded;
    } cases[] = {
        {"a b+c", "a%20b%2Bc"},
        {"it's", "it's"},
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"&=%/?#", "%26%3D%25%2F%3F%23"},
        {"Zoë", "Zo%C3%AB"},
        {QString::fromUtf8("\xF0\x9F\x8E\xB5"), "%F0%9F%8E%B5"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::encodeUriComponent(c.text), c.encoded) << c.text.toStdString();
    // A space becomes %20 and a plus sign %2B, since a form reader may take a bare '+' for a
    // space. The field order and the closing flag are fixed.
    EXPECT_EQ(app::vipCheckBody("a b+c", "it's"), "user=a%20b%2Bc&pass=it's&flag=2");
}

// Https is accepted for a named host with or without a port. Plain http is accepted for loopback
// hosts, including the bracketed IPv6 form, but not for a private network address such as
// 10.0.0.1. Another scheme is refused even on loopback, and so is a host with no scheme.
TEST(VipCheck, SendsThePasswordOnlyOverHttpsOrToThisMachine)
{
    const struct {
        const char *host;
        bool allowed;
    } cases[] = {
        {"https://vip.example.com", true},
        {"https://vip.example.com:8443", true},
        {"http://127.0.0.1:18604", true},
        {"http://localhost:18604", true},
        {"http://[::1]:18604", true},
        {"http://vip.example.com", false},
        {"http://10.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"vip.example.com", false},
        {"", false},
    };
    for (const auto &c : cases) {
        QString error;
        const auto url = app::vipCheckUrl(QString::fromLatin1(c.host), &error);
        EXPECT_EQ(url.has_value(), c.allowed) << c.host << ": " << error.toStdString();
        if (url) {
            // The check's path is added here, so the configured host has to come without it.
            EXPECT_EQ(url->path(), "/orvane/setup/check.php");
        }
    }
}
