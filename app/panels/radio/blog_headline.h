#pragma once

// The blog headlines of the radio panel: the site's RSS feed read into records.

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

namespace app {

class HttpClient;

// One feed item. The picture is the item's first enclosure of type "image/jpg".
struct BlogHeadline {
    QString imageUrl;
    QString title;
    QString creator;
    QString pubDate; // as written in the feed
    QString link;

    bool operator==(const BlogHeadline &) const = default;

    using List = std::vector<BlogHeadline>;
    // Empty error: success.
    using Done = std::function<void(const List &headlines, const QString &error)>;

    // GETs "/main/feed" from siteHost and reads it: only a 200 answer counts, its body is
    // decoded with the charset of its content type (Latin-1 without one). done runs once on
    // context's thread, and not at all when context is gone by then.
    static void getHeadlines(HttpClient &http, const QString &siteHost, const QString &billboardHost,
                             QObject *context, Done done);

    // Every element named "item" anywhere in the document, in document order, read from its
    // direct children: the first "enclosure" whose type is exactly "image/jpg" (its url, else
    // the billboard host's default picture), and exactly one "title", "link", "dc:creator"
    // and "pubDate" each, whose text is all character data inside them, untrimmed. Names are
    // compared as written, prefix included. Any unreadable item, or a document that is not
    // well-formed, fails the whole feed: nullopt with error set.
    static std::optional<List> parseFeed(const QString &xml, const QString &billboardHost, QString *error = nullptr);
};

} // namespace app
