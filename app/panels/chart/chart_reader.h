#pragma once

// The charts document: which songs it lists and how their names are read.

#include <QList>
#include <QString>
#include <QStringView>

#include "app/common/http_client.h"

namespace app {

// One row of the chart. Every field is text; a missing attribute is an empty text.
struct ChartSong {
    QString position;    // attribute num
    QString artist;      // attribute artist, read as HTML
    QString title;       // attribute title, read as HTML
    QString pictureName; // attribute img, the name below /load/charts/images/

    bool operator==(const ChartSong &) const = default;
};

inline constexpr int kChartLength = 20;
inline constexpr const char *kChartPath = "/load/charts/data.xml";
inline constexpr const char *kChartPicturePath = "/load/charts/images/";

// The text a browser's document.body.textContent would give for fragment parsed as a whole
// page: markup dropped, character references resolved. The XML layer has already resolved its
// own entities, so "&amp;amp;" in the document arrives here as "&amp;" and ends as "&".
// Only the first kMaxHtmlFragmentChars characters are read: a chart row shows one line of a
// name, and the HTML reader's time grows with the square of the nesting and its stack with the
// nesting (it frees its tree by recursion), so one hostile attribute must not reach it whole.
inline constexpr qsizetype kMaxHtmlFragmentChars = 4096;
QString htmlBodyText(QStringView fragment);

// Reads a whole XML document and returns the first kChartLength elements named "song", at any
// depth, in document order. A document that is not well-formed gives false and error.
bool readChartDocument(const QString &xml, QList<ChartSong> &songs, QString &error);

// The outcome of the charts request: the songs, or the text of the error (without the
// "Error: " that the panel puts before it).
struct ChartFetch {
    QList<ChartSong> songs;
    QString error; // empty: success
};
ChartFetch readChartResponse(const HttpResponse &response);

} // namespace app
