// The heading colour rule and the blog feed reader.

#include <gtest/gtest.h>

#include "app/panels/radio/blog_headline.h"
#include "app/panels/radio/radio_state.h"

using app::BlogHeadline;

namespace {

// Has no trailing slash: the default picture expected further down is this host followed directly
// by "/billboard/default.png".
const QString kBillboardHost = QStringLiteral("https://bb.example");

// Wraps the items in a channel that has a title and link of its own. The "no items" case expects 0
// headlines from that, so channel-level children must not be taken for an item. The dc prefix is
// declared here; texts built without this helper leave it undeclared.
QString feed(const QString &items)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>"
                          "<title>Blog</title><link>https://site/</link>")
        + items + QStringLiteral("</channel></rss>");
}

// An item with the four text children; `extra` goes first, `picture` replaces the enclosure.
QString item(const QString &title, const QString &picture = QStringLiteral(
                                       "<enclosure url=\"https://site/p.jpg\" length=\"0\" type=\"image/jpg\"/>"),
             const QString &extra = {})
{
    // With `extra` placed before the regular children, a `<title>` or `<link>` passed in it
    // becomes the first of two, and an `<item>` passed in it ends up nested inside this one.
    return QStringLiteral("<item>") + extra + QStringLiteral("<title>") + title
        + QStringLiteral("</title><link>https://site/post</link><dc:creator>Ana</dc:creator>"
                         "<pubDate>Mon, 01 Jun 2026 10:00:00 +0000</pubDate>")
        + picture + QStringLiteral("</item>");
}

} // namespace

// The expected values follow from dropping each '#', putting "0xFF" in front, reading the result
// as a hexadecimal number of up to 64 bits and keeping its low 32 bits. So "#80ff0000" is read as
// 0xFF80FF0000 and keeps 0x80FF0000, while "#abc" is read as 0xFFABC and gets an alpha of 0.
TEST(HeadingColor, HexadecimalAfterFFWithTheHashesRemoved)
{
    struct Case {
        const char *text;
        // An empty optional means the text is no colour. It differs from the 0x000000FF that an
        // empty text gives.
        std::optional<QRgb> expected;
    };
    const Case cases[] = {
        {"#ff0000", 0xFFFF0000},
        {"ff0000", 0xFFFF0000},
        {"#FFFFFF", 0xFFFFFFFF},
        {"#e0533d", 0xFFE0533D},
        {"#80ff0000", 0x80FF0000}, // eight digits bring their own alpha
        {"##12#34#56", 0xFF123456},
        {"", 0x000000FF},                  // "0xFF" alone
        {"#abc", 0x000FFABC},              // three digits are no shorthand
        {"12345678901234", 0x78901234},    // 16 digits in all still fit
        {"123456789012345", std::nullopt}, // more than 64 bits
        {"#gg0000", std::nullopt},
        {"ff 000", std::nullopt},
        {" ff0000", std::nullopt},
        {"-1", std::nullopt},
        {"0xff0000", std::nullopt},
        {"\xd9\xa1\xd9\xa2", std::nullopt}, // Arabic-Indic digits are not hexadecimal
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The bytes must be decoded as UTF-8 for the Arabic-Indic case to reach the parser as two
        // digit characters instead of four Latin-1 ones.
        EXPECT_EQ(app::RadioState::colorFromText(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(BlogFeed, ReadsEveryItemInDocumentOrder)
{
    // Mixes plain text, a CDATA section and an entity in one title. The pieces must be joined with
    // nothing trimmed: the first "&" comes from the CDATA section, the second from `&amp;`, and
    // the leading newline and trailing space stay.
    const QString cdataTitle = QStringLiteral("\n  Café <![CDATA[<Noël> & ]]>&amp; more ");
    // The second item sits two elements deeper than the others, yet it must be found and keep its
    // place between "One" and "Three".
    const QString text = QStringLiteral("<?xml version=\"1.0\"?><rss><channel>") + item(QStringLiteral("One"))
        + QStringLiteral("<group><deeper>") + item(cdataTitle) + QStringLiteral("</deeper></group>")
        + item(QStringLiteral("<![CDATA[Three]]>"),
               QStringLiteral("<enclosure url=\"https://site/3.png\" type=\"image/png\"/>"
                              "<enclosure url=\"https://site/3.jpg\" type=\"image/jpg\"/>"
                              "<enclosure url=\"https://site/3b.jpg\" type=\"image/jpg\"/>"))
        + item(QStringLiteral("Four"), QStringLiteral("<enclosure type=\"image/jpg\"/>"),
               QStringLiteral("<meta><title>not a direct child</title></meta><creator>x</creator>"))
        + QStringLiteral("</channel></rss>");
    QString error;
    const auto headlines = BlogHeadline::parseFeed(text, kBillboardHost, &error);
    ASSERT_TRUE(headlines) << error.toStdString();
    // Fatal, because the at() calls below would throw on a shorter list.
    ASSERT_EQ(headlines->size(), 4u);
    EXPECT_EQ(headlines->at(0),
              (BlogHeadline{QStringLiteral("https://site/p.jpg"), QStringLiteral("One"), QStringLiteral("Ana"),
                            QStringLiteral("Mon, 01 Jun 2026 10:00:00 +0000"), QStringLiteral("https://site/post")}));
    EXPECT_EQ(headlines->at(1).title, QStringLiteral("\n  Café <Noël> & & more "));
    EXPECT_EQ(headlines->at(2).title, QStringLiteral("Three"));
    // The first enclosure of type image/jpg wins: the PNG before it is skipped and 3b.jpg after it
    // is ignored.
    EXPECT_EQ(headlines->at(2).imageUrl, QStringLiteral("https://site/3.jpg"));
    // Only direct children count, so the title inside `<meta>` neither replaces "Four" nor makes a
    // second title. The unprefixed `<creator>` is passed over as well.
    EXPECT_EQ(headlines->at(3).title, QStringLiteral("Four"));
    // An enclosure of the right type without a url still satisfies the item, and the default
    // picture on the billboard host stands in. An item with no such enclosure fails the feed, as
    // the next test shows.
    EXPECT_EQ(headlines->at(3).imageUrl, QStringLiteral("https://bb.example/billboard/default.png"));
}

TEST(BlogFeed, WhatItAcceptsAndWhatFailsTheWholeFeed)
{
    struct Case {
        const char *name;
        QString text;
        int items; // -1: the feed fails
    };
    // A well-formed item but for the type. In its case it follows a good item, so the expected -1
    // shows that one bad item discards the good one too.
    const QString enclosureJpeg = QStringLiteral("<enclosure url=\"https://site/p.jpeg\" type=\"image/jpeg\"/>");
    // The creator is matched by its written name, dc:creator, not by its namespace: it is accepted
    // with the prefix undeclared and refused under another prefix bound to the same URI. For the
    // text that is not well-formed, chopped(7) removes "</rss>" and the ">" before it, so the
    // document breaks off inside the channel's end tag after a complete item.
    const Case cases[] = {
        {"no items", feed({}), 0},
        {"an empty document element", QStringLiteral("<rss/>"), 0},
        {"the prefix without a declaration", QStringLiteral("<rss>") + item(QStringLiteral("A")) + QStringLiteral("</rss>"), 1},
        {"an item nested in an item", feed(item(QStringLiteral("A"), QStringLiteral(
            "<enclosure url=\"u\" type=\"image/jpg\"/>"), item(QStringLiteral("B")))), 2},
        {"image/jpeg is not a picture enclosure", feed(item(QStringLiteral("A")) + item(QStringLiteral("B"), enclosureJpeg)), -1},
        {"no enclosure", feed(item(QStringLiteral("A"), {})), -1},
        {"the type compared exactly", feed(item(QStringLiteral("A"), QStringLiteral(
            "<enclosure url=\"u\" type=\"IMAGE/JPG\"/>"))), -1},
        {"two titles", feed(item(QStringLiteral("A"), QStringLiteral(
            "<enclosure url=\"u\" type=\"image/jpg\"/>"), QStringLiteral("<title>again</title>"))), -1},
        {"two links", feed(item(QStringLiteral("A"), QStringLiteral(
            "<enclosure url=\"u\" type=\"image/jpg\"/>"), QStringLiteral("<link>again</link>"))), -1},
        {"creator without its prefix", feed(QStringLiteral(
            "<item><title>A</title><link>l</link><creator>c</creator><pubDate>d</pubDate>"
            "<enclosure url=\"u\" type=\"image/jpg\"/></item>")), -1},
        {"another prefix for the same namespace", feed(QStringLiteral(
            "<item xmlns:x=\"http://purl.org/dc/elements/1.1/\"><title>A</title><link>l</link><x:creator>c</x:creator>"
            "<pubDate>d</pubDate><enclosure url=\"u\" type=\"image/jpg\"/></item>")), -1},
        {"no pubDate", feed(QStringLiteral(
            "<item><title>A</title><link>l</link><dc:creator>c</dc:creator>"
            "<enclosure url=\"u\" type=\"image/jpg\"/></item>")), -1},
        {"not well-formed", feed(item(QStringLiteral("A"))).chopped(7), -1},
        {"an undefined entity", feed(item(QStringLiteral("A &nbsp; B"))), -1},
        {"not XML at all", QStringLiteral("<html><body>Maintenance</body>"), -1},
        {"an empty body", QString(), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared anew for each case, so a message left by an earlier failure can't satisfy the
        // check below.
        QString error;
        const auto headlines = BlogHeadline::parseFeed(c.text, kBillboardHost, &error);
        if (c.items < 0) {
            EXPECT_FALSE(headlines);
            EXPECT_FALSE(error.isEmpty());
        } else {
            // Must stop here on failure, since the next line dereferences the result. The cases
            // after it then don't run.
            ASSERT_TRUE(headlines) << error.toStdString();
            EXPECT_EQ(int(headlines->size()), c.items);
        }
    }
}
