#include "app/panels/chart/chart_reader.h"

#include <vector>

#include <QXmlStreamReader>
#include <gumbo.h>

namespace app {

namespace {

// The page body of a parsed document: html > body. Gumbo always builds both, also for an
// empty fragment.
const GumboNode *bodyOf(const GumboOutput *output)
{
    const GumboNode *html = output->root;
    if (!html || html->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector &children = html->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

// Gumbo keeps a record of every parse error, each with a copy of the elements open at that
// point: for markup that never closes its elements that is memory in the square of the
// nesting (gigabytes for a one-megabyte name). The text needs none of them.
const GumboOptions kHtmlOptions = [] {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    return options;
}();

QString attribute(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    return attributes.hasAttribute(name) ? attributes.value(name).toString() : QString();
}

} // namespace

QString htmlBodyText(QStringView fragment)
{
    if (fragment.size() > kMaxHtmlFragmentChars) {
        fragment = fragment.first(kMaxHtmlFragmentChars);
        if (fragment.back().isHighSurrogate())
            fragment.chop(1);
    }
    const QByteArray utf8 = fragment.toUtf8();
    GumboOutput *output = gumbo_parse_with_options(&kHtmlOptions, utf8.constData(), static_cast<size_t>(utf8.size()));
    QByteArray text;
    // Depth-first in document order with a stack of our own: the names come from a server, and
    // deeply nested markup must not run the call stack out.
    std::vector<const GumboNode *> pending;
    if (const GumboNode *body = bodyOf(output))
        pending.push_back(body);
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            text += node->v.text.text;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboVector &children = node->v.element.children;
            for (unsigned i = children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
            break;
        }
        default: // comments have no text content
            break;
        }
    }
    gumbo_destroy_output(&kHtmlOptions, output);
    return QString::fromUtf8(text);
}

bool readChartDocument(const QString &xml, QList<ChartSong> &songs, QString &error)
{
    QList<ChartSong> found;
    QXmlStreamReader reader(xml);
    // Names are compared as written, prefix and all; a prefix nobody declared is no reason to
    // lose the chart.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.qualifiedName() != u"song")
            continue;
        // Later songs are not used, but the rest of the document is still read: a document
        // that breaks after the twentieth song is as broken as any other.
        if (found.size() == kChartLength)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        found.append({attribute(attributes, QLatin1StringView("num")),
                      htmlBodyText(attribute(attributes, QLatin1StringView("artist"))),
                      htmlBodyText(attribute(attributes, QLatin1StringView("title"))),
                      attribute(attributes, QLatin1StringView("img"))});
    }
    if (reader.hasError()) {
        error = QStringLiteral("XmlException: %1 (line %2, column %3)")
                    .arg(reader.errorString())
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber());
        return false;
    }
    songs = std::move(found);
    return true;
}

ChartFetch readChartResponse(const HttpResponse &response)
{
    ChartFetch fetch;
    if (response.status == 0) {
        fetch.error = response.error.isEmpty() ? QStringLiteral("No answer from the site host") : response.error;
        return fetch;
    }
    if (response.status != 200) {
        fetch.error = QStringLiteral("Exception: Failed to load chart data");
        return fetch;
    }
    QString text;
    if (!decodeBody(response.body, response.contentType, text, &fetch.error))
        return fetch;
    readChartDocument(text, fetch.songs, fetch.error);
    return fetch;
}

} // namespace app
