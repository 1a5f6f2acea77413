/*
 * Fetches the site's feed and turns it into headline records in two passes. The first streams
 * through the XML once, using a stack of open elements to decide where each piece of text belongs,
 * and gathers raw values and counts per item. The second runs after the whole document has proved
 * well-formed; it checks the items and builds the records, so a caller gets a full list or an
 * error, not a partial result. The request callback joins download, charset decoding and parsing,
 * and hands the first failure to done.
 */
#include "app/panels/radio/blog_headline.h"

#include <array>

#include <QUrl>
#include <QXmlStreamReader>

#include "app/common/http_client.h"

namespace app {

namespace {

// The text children an item must have exactly once, in the order of ItemData::texts.
constexpr std::array<QStringView, 4> kTextChildren{u"title", u"link", u"dc:creator", u"pubDate"};

// What the first pass gathers for one item. Both arrays run parallel to kTextChildren, so index 2
// is the creator in each.
struct ItemData {
    // Set by the first matching enclosure even when it has no url; pictureUrl then stays unset and
    // later enclosures are ignored.
    bool hasPicture = false;
    std::optional<QString> pictureUrl;
    std::array<QString, kTextChildren.size()> texts;
    // A repeated child appends to the same text, so the count is what reveals it.
    std::array<int, kTextChildren.size()> counts{};
};

// One open element. Items are kept by index, since the list grows while elements are open.
struct Frame {
    int item = -1;        // this element is the item with this index
    int sinkItem = -1;    // character data inside goes to this item's text...
    int sinkField = -1;   // ...of this child
};

} // namespace

std::optional<BlogHeadline::List> BlogHeadline::parseFeed(const QString &xml, const QString &billboardHost,
                                                          QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<List> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    QXmlStreamReader reader(xml);
    // Prefixes are part of the names as written; an undeclared one is no reason to fail.
    reader.setNamespaceProcessing(false);
    std::vector<ItemData> items;
    std::vector<Frame> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Frame frame;
            // The sink is inherited so that text in nested markup still counts: a title holding
            // "A" and then a b element with "B" yields "AB".
            if (!open.empty()) {
                frame.sinkItem = open.back().sinkItem;
                frame.sinkField = open.back().sinkField;
            }
            const QStringView name = reader.qualifiedName();
            // The immediate parent decides, so the channel's own title is not mistaken for an
            // item's.
            if (!open.empty() && open.back().item >= 0) {
                const int owner = open.back().item;
                ItemData &item = items[std::size_t(owner)];
                if (name == u"enclosure") {
                    const auto attributes = reader.attributes();
                    if (!item.hasPicture && attributes.value(QLatin1String("type")) == u"image/jpg") {
                        item.hasPicture = true;
                        if (attributes.hasAttribute(QLatin1String("url")))
                            item.pictureUrl = attributes.value(QLatin1String("url")).toString();
                    }
                }
                for (std::size_t field = 0; field < kTextChildren.size(); ++field) {
                    if (name == kTextChildren[field]) {
                        ++item.counts[field];
                        frame.sinkItem = owner;
                        frame.sinkField = int(field);
                    }
                }
            }
            // This comes after the block above because growing the list may move the element its
            // reference points to.
            if (name == u"item") {
                frame.item = int(items.size());
                items.emplace_back();
            }
            // Pushed for unrelated elements too, so that each EndElement pops exactly its own
            // frame.
            open.push_back(frame);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // One text may arrive in several pieces, CDATA sections among them, hence the
            // appending.
            if (!open.empty() && open.back().sinkItem >= 0)
                items[std::size_t(open.back().sinkItem)].texts[std::size_t(open.back().sinkField)] += reader.text();
            break;
        default:
            break;
        }
    }
    // A parse error also ends the loop, and so does a document that is cut off; both are caught
    // here.
    if (reader.hasError())
        return fail(QStringLiteral("the feed is not well-formed XML: %1 (line %2)")
                        .arg(reader.errorString())
                        .arg(reader.lineNumber()));

    List headlines;
    headlines.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ItemData &item = items[i];
        if (!item.hasPicture)
            return fail(QStringLiteral("feed item %1 has no enclosure of type image/jpg").arg(i + 1));
        for (std::size_t field = 0; field < kTextChildren.size(); ++field) {
            if (item.counts[field] != 1)
                return fail(QStringLiteral("feed item %1 has %2 %3 elements, not one")
                                .arg(i + 1)
                                .arg(item.counts[field])
                                .arg(kTextChildren[field]));
        }
        // The record wants the link last while texts has it second, hence the order 0, 2, 3, 1. An
        // enclosure with an empty url keeps that empty text; the default stands in for a missing
        // attribute.
        headlines.push_back({item.pictureUrl.value_or(billboardHost + QStringLiteral("/billboard/default.png")),
                             item.texts[0], item.texts[2], item.texts[3], item.texts[1]});
    }
    return headlines;
}

void BlogHeadline::getHeadlines(HttpClient &http, const QString &siteHost, const QString &billboardHost,
                                QObject *context, Done done)
{
    // The callback runs after this method has returned, so it owns its copies of the host and of
    // done.
    http.get(QUrl(siteHost + QStringLiteral("/main/feed")), context,
             [billboardHost, done = std::move(done)](const HttpResponse &response) {
                 if (response.status != 200) {
                     done({}, response.status == 0 ? response.error : QStringLiteral("Failed to load XML data"));
                     return;
                 }
                 QString text, error;
                 if (!decodeBody(response.body, response.contentType, text, &error)) {
                     done({}, error);
                     return;
                 }
                 auto headlines = parseFeed(text, billboardHost, &error);
                 if (!headlines) {
                     done({}, error);
                     return;
                 }
                 done(*headlines, {});
             });
}

} // namespace app
