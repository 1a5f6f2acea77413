// The play history: which plays are kept and in which order, how a time is written, and what
// fails the whole list.

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/common/json_value.h"
#include "app/panels/last/last_reader.h"

using app::Json;
using app::LastSong;

namespace {

// Encodes raw bytes in the standard alphabet with padding, so "A" becomes "QQ==". Nothing checks
// the bytes, which lets a test wrap broken UTF-8 in valid Base64.
std::string b64(const std::string &text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// Builds a play that reads without error, with all five members encoded. The defaults let a test
// name only what it varies; "song" is put together from artist and title.
Json play(const std::string &title, const std::string &artist = "Artist", const std::string &time = "2024-05-01T15:07:00",
          const std::string &image = "cache/x.jpg")
{
    return {{"time", b64(time)}, {"artist", b64(artist)}, {"title", b64(title)}, {"song", b64(artist + " - " + title)},
            {"image", b64(image)}};
}

// A history of plays under keys "1", "2", ... in the order given.
QString history(const std::vector<Json> &plays)
{
    // Starts as an object so that no plays give "{}" and not "null", which would fail as a
    // document that is not an object.
    Json doc = Json::object();
    int key = 0;
    for (const Json &p : plays)
        doc[std::to_string(++key)] = p;
    return QString::fromStdString(doc.dump());
}

// Joins title/artist pairs in list order, so one text checks which plays were kept, whose they are
// and how they are ordered.
QString shown(const QList<LastSong> &songs)
{
    QStringList out;
    for (const LastSong &s : songs)
        out << s.title + u'/' + s.artist;
    return out.join(u',');
}

} // namespace

TEST(LastReader, WritesPlayTimesAsHourMinuteAndHalfOfDay)
{
    // Shown in UTC whatever the listener's zone; a time without designator as written.
    setenv("TZ", "America/New_York", 1);
    // The C library takes up a changed TZ only when told to. With New York set, a slip into local
    // time shows: 15:07Z in May would read 11:07 AM.
    tzset();
    // An offset is taken off to reach UTC, across midnight if need be: 01:07+02:00 is 23:07 the
    // day before, and 22:30-0330 is 02:00 the day after. Hours 0 and 12 are both written as 12,
    // and seconds are dropped, not rounded.
    const std::pair<const char *, const char *> cases[] = {
        {"2024-05-01T15:07:00", "3:07 PM"},
        {"2024-05-01T00:05:00", "12:05 AM"},
        {"2024-05-01T12:00:00", "12:00 PM"},
        {"2024-05-01T09:30", "9:30 AM"},
        {"2024-05-01 23:59:59.999", "11:59 PM"},
        {"2024-05-01", "12:00 AM"},
        {"2024-05-01T15:07:00Z", "3:07 PM"},
        {"2024-05-01T15:07:00+02:00", "1:07 PM"},
        {"2024-05-01T01:07:00+02:00", "11:07 PM"},
        {"2024-05-01T22:30:00-0330", "2:00 AM"},
        // Inside the daylight-saving gap of New York: still as written.
        {"2024-03-10T02:30:00", "2:30 AM"},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto formatted = app::formatDateTime(QString::fromLatin1(text));
        ASSERT_TRUE(formatted);
        EXPECT_EQ(*formatted, QString::fromLatin1(expected));
    }
    // A time without a date, an hour out of range and text after a valid time all give no result,
    // not a partial one.
    for (const char *text : {"", "15:07", "2024-05-01T25:00:00", "yesterday", "2024-05-01T15:07:00 PM"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(app::formatDateTime(QString::fromLatin1(text)));
    }
    unsetenv("TZ");
    tzset();
}

// Repeats are dropped before the list is turned round. For A, B, A the later A goes, leaving A, B,
// which is shown as B, A with the first A's artist. Reversing first would keep the second one.
TEST(LastReader, KeepsTheFirstPlayOfEachTitleThenReverses)
{
    struct Case {
        const char *name;
        std::vector<Json> plays;
        const char *shown;
    };
    // Titles alone decide what is a repeat: the artist plays no part, case matters, and an empty
    // title is a title like any other.
    const Case cases[] = {
        {"A, B, C shows C, B, A", {play("A"), play("B"), play("C")}, "C/Artist,B/Artist,A/Artist"},
        {"A, B, A shows B, A", {play("A", "first"), play("B"), play("A", "second")}, "B/Artist,A/first"},
        {"same title, two artists", {play("Song", "One"), play("Song", "Two")}, "Song/One"},
        {"titles differ in case", {play("song"), play("Song")}, "Song/Artist,song/Artist"},
        {"empty titles are one title", {play(""), play("X"), play("")}, "X/Artist,/Artist"},
        {"non-ASCII", {play("Caf\xc3\xa9 No\xc3\xabl", "\xc3\x89milie Br\xc3\xbbl\xc3\xa9"), play("\xe5\xa4\x9c")},
         "\xe5\xa4\x9c/Artist,Caf\xc3\xa9 No\xc3\xabl/\xc3\x89milie Br\xc3\xbbl\xc3\xa9"},
        {"an empty object", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<LastSong> songs;
        QString error;
        ASSERT_TRUE(app::readHistoryDocument(history(c.plays), songs, error)) << error.toStdString();
        EXPECT_EQ(shown(songs), QString::fromUtf8(c.shown));
    }
}

TEST(LastReader, KeepsDocumentOrderNotKeyOrder)
{
    // The keys 9, 10, 1 are sorted neither as numbers nor as text, so sorting them either way
    // would give another result than reversing the document's order. This needs a Json type that
    // keeps insertion order, as history() does too.
    const QString doc = QString::fromStdString(
        Json::object({{"9", play("first")}, {"10", play("second")}, {"1", play("third")}}).dump());
    QList<LastSong> songs;
    QString error;
    ASSERT_TRUE(app::readHistoryDocument(doc, songs, error));
    EXPECT_EQ(shown(songs), QStringLiteral("third/Artist,second/Artist,first/Artist"));
}

TEST(LastReader, DecodesEveryField)
{
    QList<LastSong> songs;
    QString error;
    ASSERT_TRUE(app::readHistoryDocument(history({play("Nordlys", "S\xc3\xb8ren Kj\xc3\xa6r", "2024-05-01T00:05:00",
                                                        "cache/s-ren-kj-r-nordlys.jpg")}),
                                         songs, error));
    ASSERT_EQ(songs.size(), 1);
    // The members are time, artist, title and image, matched by place. The time is the formatted
    // one, while the other three are the decoded texts.
    EXPECT_EQ(songs[0], (LastSong {"12:05 AM", QString::fromUtf8("S\xc3\xb8ren Kj\xc3\xa6r"), "Nordlys",
                                   "cache/s-ren-kj-r-nordlys.jpg"}));
}

// A good play stands before the bad one in most rows, so the empty list shows that plays already
// read are not handed out. The bad play then has key "2", which the error texts name.
TEST(LastReader, ABadValueFailsTheWholeList)
{
    // Puts the value in as given, without encoding it, so a row can choose between bad Base64,
    // Base64 of bad content and a value that is not text.
    auto broken = [](const char *member, Json value, const std::string &title = "Broken") {
        Json p = play(title);
        p[member] = std::move(value);
        return p;
    };
    auto with = [&](const char *member, Json value) { return history({play("Fine"), broken(member, std::move(value))}); };
    auto without = [](const char *member) {
        Json p = play("Broken");
        p.erase(member);
        return history({play("Fine"), p});
    };
    struct Case {
        const char *name;
        QString document;
        const char *error; // a part of the error text
    };
    // Each row gets past the checks before the one it is about. "QQ" lacks only its "==", and
    // "-_-_" uses the URL-safe alphabet. The bytes c3 28 and the cut-off e2 82 are sound Base64
    // but broken UTF-8. "song" is checked although LastSong does not hold it, and the last row
    // shows that a repeat is checked before it is dropped.
    const Case cases[] = {
        {"not JSON", QStringLiteral("{\"1\": "), "not valid JSON"},
        {"empty body", QString(), "not valid JSON"},
        {"top level is a list", QStringLiteral("[]"), "not a JSON object"},
        {"top level is text", QStringLiteral("\"x\""), "not a JSON object"},
        {"a play that is not an object", history({play("Fine"), Json("x")}), "is not an object"},
        {"invalid Base64 character", with("artist", "QW*z"), "\"artist\" of the play \"2\" is not valid Base64"},
        {"Base64 without padding", with("title", "QQ"), "\"title\" of the play \"2\" is not valid Base64"},
        {"Base64 with a line break", with("title", "QUJD\nREVG"), "not valid Base64"},
        {"URL-safe Base64", with("title", "-_-_"), "not valid Base64"},
        {"invalid UTF-8", with("artist", b64("\xc3\x28")), "\"artist\" of the play \"2\" is not valid UTF-8"},
        {"truncated UTF-8", with("image", b64("abc\xe2\x82")), "\"image\" of the play \"2\" is not valid UTF-8"},
        {"song must be valid too", with("song", "%%%%"), "\"song\" of the play \"2\" is not valid Base64"},
        {"missing time", without("time"), "has no member \"time\""},
        {"missing song", without("song"), "has no member \"song\""},
        {"a number", with("image", 5), "\"image\" of the play \"2\" is not text"},
        {"null", with("artist", nullptr), "is not text"},
        {"a time that does not parse", with("time", b64("3 pm")), "not ISO 8601: 3 pm"},
        {"a repeat that is broken", history({play("Same"), broken("time", b64("never"), "Same")}), "not ISO 8601"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<LastSong> songs;
        QString error;
        EXPECT_FALSE(app::readHistoryDocument(c.document, songs, error));
        EXPECT_TRUE(songs.isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    }
}

// Any status but 200 fails in these rows, even 204 or a 404 with a good body, and a missing
// content type does no harm. With status 0 the transport's own error text is passed on unchanged.
TEST(LastReader, AnswersGiveTheirTexts)
{
    const QByteArray good = history({play("A")}).toUtf8();
    struct Case {
        const char *name;
        app::HttpResponse response;
        const char *error; // empty: success
    };
    const Case cases[] = {
        {"200", {200, good, "application/json", {}}, ""},
        {"200 without content type", {200, good, "", {}}, ""},
        {"404", {404, good, "application/json", {}}, "Exception: Failed to load last played data"},
        {"500", {500, "oops", "text/plain", {}}, "Exception: Failed to load last played data"},
        {"204", {204, "", "", {}}, "Exception: Failed to load last played data"},
        {"no answer", {0, "", "", "Host not found"}, "Host not found"},
        {"broken JSON", {200, "{\"1\": {", "application/json", {}}, "FormatException: The document is not valid JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const app::LastFetch fetch = app::readHistoryResponse(c.response);
        EXPECT_EQ(fetch.error, QString::fromUtf8(c.error));
        // The good body holds one play, so success means one song and failure none.
        EXPECT_EQ(fetch.songs.size(), *c.error ? 0 : 1);
    }
}
