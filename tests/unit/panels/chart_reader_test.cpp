// The charts document: which songs are listed, how their names are read, and what fails.

#include <gtest/gtest.h>

#include "app/panels/chart/chart_reader.h"

using app::ChartSong;

namespace {

// Gives bare song elements without a root, so a caller has to wrap them to get a well-formed
// document. One arg() call puts the same number into all four markers: songs(2, 5) gives num 5
// with A5, T5 and c5.jpg, then num 6 with its own set.
QString songs(int count, int first = 1)
{
    QString xml;
    for (int n = first; n < first + count; ++n)
        xml += QStringLiteral("<song num=\"%1\" artist=\"A%1\" title=\"T%1\" img=\"c%1.jpg\"/>").arg(n);
    return xml;
}

// Reduces a list to its num texts in list order, so one comparison checks the count, the choice
// and the order of the songs. An empty list gives an empty text.
QString positions(const QList<ChartSong> &list)
{
    QStringList out;
    for (const ChartSong &s : list)
        out << s.position;
    return out.join(u',');
}

} // namespace

// A name is read twice: the XML parser resolves the attribute's entities, then the result is read
// as HTML and its body text is kept. So Don&amp;#39;t becomes Don&#39;t after the first step and
// Don't after the second.
TEST(ChartReader, ReadsHtmlNamesAsTheirBodyText)
{
    struct Case {
        const char *attribute; // as written inside the XML attribute
        const char *shown;
    };
    // Each extra amp; costs one reading: "&amp;amp;amp;" is "&amp;amp;" after XML and "&amp;"
    // after HTML, with no third pass. A comment leaves no text behind, while a script that follows
    // text is in the body and its source counts as text.
    const Case cases[] = {
        {"Nova Reyes", "Nova Reyes"},
        {"&lt;b&gt;Nova&lt;/b&gt; Reyes", "Nova Reyes"},
        {"Don&amp;#39;t Look Back", "Don't Look Back"},
        {"Don&amp;apos;t", "Don't"},
        {"Salt &amp;amp; Pepper", "Salt & Pepper"}, // escaped twice: one ampersand is left
        {"Salt &amp;amp;amp; Pepper", "Salt &amp; Pepper"},
        {"Caf&amp;eacute; &amp;#x2615;", "Caf\u00e9 \u2615"},
        {"&lt;i&gt;Paper &lt;em&gt;Moons&lt;/em&gt;&lt;/i&gt; (Edit)", "Paper Moons (Edit)"},
        {"Kai &amp;lt;3 Lumi", "Kai <3 Lumi"},
        {"a &lt;!-- note --&gt;b", "a b"},
        {"&lt;script&gt;x()&lt;/script&gt;Tune", "Tune"}, // a leading script belongs to the head
        {"Tune&lt;script&gt;x()&lt;/script&gt;", "Tunex()"},
        {"Lone &lt;b&gt;unclosed", "Lone unclosed"},
        {"", ""},
        {"\xe5\xa4\x9c\xe3\x81\xae\xe6\xb5\xb7", "\u591c\u306e\u6d77"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        // Both attributes get the same text from one arg() call, so a row fails if artist and
        // title are not read in the same way.
        const QString xml = QStringLiteral("<c><song num=\"1\" artist=\"%1\" title=\"%1\" img=\"x\"/></c>")
                                .arg(QString::fromUtf8(c.attribute));
        QList<ChartSong> list;
        QString error;
        ASSERT_TRUE(app::readChartDocument(xml, list, error)) << error.toStdString();
        // Has to stop the test on a mismatch, because list[0] is read next.
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].artist, QString::fromUtf8(c.shown));
        EXPECT_EQ(list[0].title, QString::fromUtf8(c.shown));
    }
}

// Songs count in the order of their start tags: in the nested row, song 3 lies inside song 2 and
// still comes after it and before song 4. The limit of twenty cuts the end of the list, never its
// start.
TEST(ChartReader, TakesTheFirstTwentySongsAtAnyDepthInDocumentOrder)
{
    struct Case {
        const char *name;
        QString xml;
        const char *positions;
    };
    // Only an unprefixed, lower-case "song" matches, whether or not the prefix is declared. An
    // undeclared prefix must not fail the document either, and a prefixed attribute does not stand
    // in for the plain one: y:num="9" leaves the position at 2.
    const Case cases[] = {
        {"25 songs show 20", QStringLiteral("<charts>") + songs(25) + QStringLiteral("</charts>"),
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
        {"exactly 20", QStringLiteral("<c>") + songs(20) + QStringLiteral("</c>"),
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
        {"none", QStringLiteral("<charts><chart name=\"x\"><track num=\"1\"/></chart></charts>"), ""},
        {"nested at mixed depths",
         QStringLiteral("<a><song num=\"1\"/><b><c><song num=\"2\"><song num=\"3\"/></song></c></b><song num=\"4\"/></a>"),
         "1,2,3,4"},
        {"the root itself", QStringLiteral("<song num=\"7\"/>"), "7"},
        {"other names do not count",
         QStringLiteral("<c><Song num=\"1\"/><x:song xmlns:x=\"urn:x\" num=\"2\"/><songs num=\"3\"/><song num=\"4\"/></c>"), "4"},
        {"prefixes nobody declared",
         QStringLiteral("<rss><x:charts><x:song num=\"1\"/><song num=\"2\" y:num=\"9\" media:img=\"m.jpg\"/>"
                        "<song num=\"3\"/></x:charts></rss>"),
         "2,3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ChartSong> list;
        QString error;
        ASSERT_TRUE(app::readChartDocument(c.xml, list, error)) << error.toStdString();
        EXPECT_EQ(positions(list), QString::fromLatin1(c.positions));
    }
}

// A song is kept whatever it lacks, even with no attributes at all, and an attribute the reader
// does not know changes nothing.
TEST(ChartReader, MissingAttributesAreEmptyTexts)
{
    const QString xml = QStringLiteral(
        "<c><song artist=\"No Number\" title=\"T\" img=\"a.jpg\"/><song num=\"2\" artist=\"No Picture\" title=\"U\"/>"
        "<song/><song num=\"4\" artist=\"A\" title=\"V\" img=\"d.jpg\" extra=\"ignored\"/></c>");
    QList<ChartSong> list;
    QString error;
    ASSERT_TRUE(app::readChartDocument(xml, list, error));
    // The texts stand for num, artist, title and img in that order. They are matched by place, so
    // reordering ChartSong's members changes what these rows mean.
    const QList<ChartSong> expected = {
        {"", "No Number", "T", "a.jpg"},
        {"2", "No Picture", "U", ""},
        {"", "", "", ""},
        {"4", "A", "V", "d.jpg"},
    };
    EXPECT_EQ(list, expected);
}

TEST(ChartReader, AnswersAndBodiesGiveTheirTexts)
{
    // The byte e9 is "é" in Latin-1, but before a quotation mark it is broken UTF-8. The rows that
    // use this body therefore succeed only if it is decoded as a single-byte charset.
    const QByteArray good = "<?xml version=\"1.0\"?><c><song num=\"1\" artist=\"Caf\xe9\" title=\"T\"/></c>";
    struct Case {
        const char *name;
        app::HttpResponse response;
        const char *error; // empty: success; else the start of the error text
        const char *artist;
    };
    // A response holds status, body, content type and transport error. The 404 row carries a good
    // body to show that the status decides first. Byte 80 is the euro sign in windows-1252 but a
    // control character in Latin-1, so that row proves the named charset is used. The row with 21
    // songs shows that the document must be well-formed to its end, although the list is full
    // after twenty.
    const Case cases[] = {
        {"no charset: Latin-1", {200, good, "text/xml", {}}, "", "Caf\u00e9"},
        {"unknown charset: Latin-1", {200, good, "text/xml; charset=bogus-xyz", {}}, "", "Caf\u00e9"},
        {"UTF-8 named", {200, "<c><song num=\"1\" artist=\"Caf\xc3\xa9\"/></c>", "text/xml; charset=utf-8", {}}, "",
         "Caf\u00e9"},
        {"windows-1252", {200, "<c><song artist=\"\x80 5\"/></c>", "text/xml; charset=\"windows-1252\"", {}}, "",
         "\u20ac 5"},
        {"404", {404, good, "text/xml", {}}, "Exception: Failed to load chart data", ""},
        {"500", {500, "", "text/html", {}}, "Exception: Failed to load chart data", ""},
        {"redirect", {302, "", "", {}}, "Exception: Failed to load chart data", ""},
        {"no answer", {0, "", "", "Connection refused"}, "Connection refused", ""},
        {"broken XML", {200, "<c><song num=\"1\"></c>", "text/xml", {}}, "XmlException: ", ""},
        {"empty body", {200, "", "text/xml", {}}, "XmlException: ", ""},
        {"two roots", {200, "<a/><b/>", "text/xml", {}}, "XmlException: ", ""},
        {"broken after the twentieth song", {200, ("<c>" + songs(21) + "<oops").toUtf8(), "text/xml", {}}, "XmlException: ",
         ""},
        {"invalid UTF-8", {200, "<c><song artist=\"\xff\"/></c>", "text/xml; charset=utf-8", {}}, "The body is not valid", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const app::ChartFetch fetch = app::readChartResponse(c.response);
        if (*c.error == '\0') {
            ASSERT_TRUE(fetch.error.isEmpty()) << fetch.error.toStdString();
            ASSERT_EQ(fetch.songs.size(), 1);
            EXPECT_EQ(fetch.songs[0].artist, QString::fromUtf8(c.artist));
        } else {
            // Only the start is compared, since the parser's own wording may follow the prefix.
            // The list must be empty even when songs came before the error.
            EXPECT_TRUE(fetch.error.startsWith(QString::fromUtf8(c.error))) << fetch.error.toStdString();
            EXPECT_TRUE(fetch.songs.isEmpty());
        }
    }
}

// The limit counts UTF-16 units of the name after XML has resolved its entities, so "&lt;" takes
// one unit of it, not four.
TEST(ChartReader, HostileNamesAreReadFromTheirFirstCharactersOnly)
{
    const qsizetype limit = app::kMaxHtmlFragmentChars;
    struct Case {
        const char *name;
        QString attribute; // as written inside the XML attribute
        QString shown;
    };
    const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e"); // one character, two UTF-16 units
    // The first two rows depend on the limit's value: "<div>" has 5 units and "<b>" has 3, so a
    // lone "<" is left only if the limit leaves remainder 1 when divided by either. A limit of 16
    // would keep three "<div>" and one "<". In the clef row a plain cut would keep half of a
    // surrogate pair, so the name ends one unit early. In the last row "<b>" just fits and its
    // content does not.
    const Case cases[] = {
        // Markup that never closes: the HTML reader's error records took gigabytes for this
        // one-megabyte name, and its tree was freed by a recursion as deep as the nesting.
        // Both are cut just after a "<", which HTML reads as text at the end.
        {"a hundred thousand open elements", QStringLiteral("&lt;div&gt;").repeated(100000) + u'x', QStringLiteral("<")},
        {"twenty thousand open formatting elements", QStringLiteral("&lt;b&gt;").repeated(20000) + u'x', QStringLiteral("<")},
        {"a name as long as the limit", QString(limit, u'a'), QString(limit, u'a')},
        {"a longer name is cut", QString(limit + 50, u'a'), QString(limit, u'a')},
        {"a cut never splits a character", QString(limit - 1, u'a') + clef, QString(limit - 1, u'a')},
        {"markup past the limit is not read", QString(limit - 3, u'a') + QStringLiteral("&lt;b&gt;b&lt;/b&gt;"),
         QString(limit - 3, u'a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString xml = QStringLiteral("<c><song num=\"1\" artist=\"%1\" title=\"t\" img=\"x\"/></c>").arg(c.attribute);
        QList<ChartSong> list;
        QString error;
        ASSERT_TRUE(app::readChartDocument(xml, list, error)) << error.toStdString();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].artist, c.shown);
        // The song's other attribute must come through unharmed beside the oversized one.
        EXPECT_EQ(list[0].title, QStringLiteral("t"));
    }
}
