// The reading of every JSON document a server sends (configuration, station list, play
// history, VIP answer): what nests too deeply is refused before anything copies it.

#include <gtest/gtest.h>

#include "app/common/json_value.h"
#include "app/panels/last/last_reader.h"
#include "app/stations/station_rules.h"

using app::Json;

namespace {

QString nested(int depth, const QString &inner = {})
{
    return QString(depth, QLatin1Char('[')) + inner + QString(depth, QLatin1Char(']'));
}

} // namespace

TEST(ParseJson, RefusesDocumentsNestedPastTheLimit)
{
    const int limit = app::kMaxDocumentDepth;
    struct Case {
        const char *name;
        QString text;
        bool parses;
        const char *error;
    };
    const Case cases[] = {
        {"a station record as the service nests it",
         QStringLiteral(R"({"a":{"billboard":[{"image":{"x":"p.jpg"}}]}})"), true, ""},
        {"arrays to the limit", nested(limit), true, ""},
        {"objects and arrays to the limit", QStringLiteral(R"({"a":)") + nested(limit - 1) + QStringLiteral("}"), true, ""},
        {"one level past the limit", nested(limit + 1), false, "The document nests deeper than 256 levels"},
        // Found by the station list's fuzz target: copying this name ran the stack out.
        {"a station name nested a hundred thousand levels",
         QStringLiteral(R"({"a":{"name":)") + nested(100000) + QStringLiteral(R"(,"id":1,"url1":"x"}})"), false,
         "The document nests deeper than 256 levels"},
        {"too deep and broken as well", nested(limit + 1) + QStringLiteral("]"), false, "The document is not valid JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json out = Json::object();
        QString error;
        EXPECT_EQ(app::parseJson(c.text, out, &error), c.parses);
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        if (!c.parses) {
            EXPECT_EQ(out, Json::object()); // left untouched
        }
    }
}

TEST(ParseJson, TheReadersOfDeepDocumentsFailWithTheirError)
{
    // The play history reports the refusal as its format error; nothing is shown.
    QList<app::LastSong> songs;
    QString error;
    EXPECT_FALSE(app::readHistoryDocument(QStringLiteral(R"({"1":)") + nested(100000) + QStringLiteral("}"), songs, error));
    EXPECT_EQ(error, QStringLiteral("FormatException: The document nests deeper than 256 levels"));
    EXPECT_TRUE(songs.isEmpty());

    // A record nested to the limit still goes through the station rules and the billboard.
    Json record;
    ASSERT_TRUE(app::parseJson(QStringLiteral(R"({"name":)") + nested(app::kMaxDocumentDepth - 1)
                                   + QStringLiteral(R"(,"id":1,"url1":"u","billboard":[{"image":"p.jpg","link":)")
                                   + nested(app::kMaxDocumentDepth - 3) + QStringLiteral("}]}"),
                               record));
    EXPECT_TRUE(app::playStartArguments(record, false, std::nullopt).has_value());
}
