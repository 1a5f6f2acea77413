/*
 * Draws the radio's pictures and hands them out, encoded, by key. The constructor only fills a map
 * from key to a function that draws and encodes that picture; get looks the key up, runs the
 * function the first time and keeps the result for later calls. The drawing helpers layer a seeded
 * background, a record disc in many of the pictures, and shrinking text onto a QImage. The stored
 * functions hold references into the catalogue, so it must stay alive and unchanged as long as the
 * store is used.
 */
#include "artwork.h"

#include <cstdio>
#include <functional>
#include <random>

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include "catalogue.h"
#include "text_util.h"

namespace radio {

namespace {

QString q(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Only the exact text "JPG" selects JPEG; any other format name is labelled image/png, so callers
// pass "JPG" or "PNG". Quality 88 applies to JPEG, while -1 leaves Qt's default.
Picture encode(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    const bool jpeg = std::string(format) == "JPG";
    image.save(&buffer, format, jpeg ? 88 : -1);
    return Picture {std::string(data.constData(), static_cast<size_t>(data.size())), jpeg ? "image/jpeg" : "image/png"};
}

QFont font(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A diagonal two-colour gradient with soft circles scattered by a seed: the common ground
// of every picture, so each one differs but all belong together.
void paintBackground(QPainter &p, const QRect &r, int hue, unsigned seed)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    // QColor::fromHsv takes hues from 0 to 359, so sums are wrapped: hue 350 gives a second colour
    // at 400 % 360 = 40. The hue must not be negative, since % would keep the sign.
    g.setColorAt(0, QColor::fromHsv(hue % 360, 170, 215));
    g.setColorAt(1, QColor::fromHsv((hue + 50) % 360, 210, 70));
    p.fillRect(r, g);

    // The same seed gives the same circles. Each circle takes four numbers in the order x, y,
    // radius, hue, so adding or reordering draws changes every background.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        const double cx = r.left() + unit(rng) * r.width();
        const double cy = r.top() + unit(rng) * r.height();
        // Between 8 and 43 percent of the shorter side: 40 to 215 pixels on a 500 pixel cover.
        const double radius = (0.08 + unit(rng) * 0.35) * std::min(r.width(), r.height());
        QRadialGradient rg(QPointF(cx, cy), radius);
        QColor c = QColor::fromHsv((hue + static_cast<int>(unit(rng) * 120)) % 360, 120, 255);
        c.setAlpha(110);
        rg.setColorAt(0, c);
        c.setAlpha(0);
        rg.setColorAt(1, c);
        p.setBrush(rg);
        p.drawEllipse(QPointF(cx, cy), radius, radius);
    }
}

// Concentric grooves of a record, partly off the edge.
void paintDisc(QPainter &p, QPointF centre, double radius)
{
    p.setBrush(QColor(15, 15, 18, 220));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(Qt::NoBrush);
    for (double k = 0.35; k < 0.97; k += 0.07) {
        p.setPen(QPen(QColor(255, 255, 255, 28), 1.5));
        p.drawEllipse(centre, radius * k, radius * k);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(centre, radius * 0.28, radius * 0.28);
    p.setBrush(QColor(15, 15, 18));
    p.drawEllipse(centre, radius * 0.04, radius * 0.04);
}

// The text without the characters the font cannot draw (a CJK title with only DejaVu
// installed), so a picture shows no empty boxes.
QString drawable(const QString &text, const QFont &f)
{
    const QFontMetrics metrics(f);
    QString out;
    // Going by code points keeps characters outside the BMP whole instead of testing surrogate
    // halves. Spaces pass untested, and simplified() then closes the gaps left by dropped
    // characters: "夜の海 (Night Sea)" becomes "(Night Sea)" when the font lacks the first three.
    // Text with nothing drawable ends up empty.
    for (const char32_t cp : text.toUcs4())
        if (QChar::isSpace(cp) || metrics.inFontUcs4(cp))
            out += QString::fromUcs4(&cp, 1);
    return out.simplified();
}

// Draws wrapped text inside box, shrinking the font from pixelSize until the text fits.
void paintText(QPainter &p, const QRect &box, const QString &original, int pixelSize, bool bold, int flags,
               QColor colour = Qt::white)
{
    QFont f = font(pixelSize, bold);
    const QString text = drawable(original, f);
    // Shrinks in integer steps of nine tenths: 45 goes to 40, 36, 32 and so on down to 11, then 9,
    // where the loop ends. Text that still does not fit at that size is drawn anyway.
    while (f.pixelSize() > 10) {
        const QRect needed = QFontMetrics(f).boundingRect(box, flags | Qt::TextWordWrap, text);
        if (needed.height() <= box.height() && needed.width() <= box.width())
            break;
        f.setPixelSize(f.pixelSize() * 9 / 10);
    }
    p.setFont(f);
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(box.translated(2, 2), flags | Qt::TextWordWrap, text);
    p.setPen(colour);
    p.drawText(box, flags | Qt::TextWordWrap, text);
}

// std::hash gives equal results for equal strings within one run, but the standard does not fix
// its values, so another library may scatter the circles differently.
unsigned seedOf(const std::string &s)
{
    return static_cast<unsigned>(std::hash<std::string> {}(s) & 0xffffffffu);
}

int hueOf(const std::string &s)
{
    return static_cast<int>(seedOf(s) % 360);
}

QImage cover(const std::string &artist, const std::string &title, int hue, int size = 500)
{
    QImage img(size, size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(0, 0, size, size);
    paintBackground(p, r, hue, seedOf(artist + title));
    paintDisc(p, QPointF(size * 0.78, size * 0.3), size * 0.42);
    const int margin = size / 14;
    paintText(p, QRect(margin, size / 2, size - 2 * margin, size / 2 - margin), q(title), size / 11, true,
              Qt::AlignLeft | Qt::AlignBottom);
    paintText(p, QRect(margin, margin, size * 5 / 9, size / 3), q(artist), size / 16, false, Qt::AlignLeft | Qt::AlignTop,
              QColor(255, 255, 255, 230));
    return img;
}

QImage banner(const QString &headline, const QString &line, int hue, int w = 1200, int h = 520)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r(0, 0, w, h);
    paintBackground(p, r, hue, seedOf(headline.toStdString()));
    paintDisc(p, QPointF(w * 0.85, h * 0.55), h * 0.6);
    // The headline may wrap to two lines; its box reaches up far enough to hold both.
    paintText(p, QRect(w / 16, h / 12, w * 3 / 5, h * 9 / 20), headline, h / 7, true, Qt::AlignLeft | Qt::AlignBottom);
    // At height 520 the headline box ends at 43 + 234 = 277, just where this one begins (520 * 8 /
    // 15 = 277), so the two texts do not overlap while they fit their boxes.
    paintText(p, QRect(w / 16, h * 8 / 15, w * 2 / 3, h / 4), line, h / 14, false, Qt::AlignLeft | Qt::AlignTop,
              QColor(255, 255, 255, 220));
    return img;
}

QImage logo(const QString &name, int hue)
{
    const int size = 256;
    // The corners outside the clip stay transparent, which needs an alpha channel here and PNG
    // when encoded.
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(8, 8, size - 16, size - 16), 40, 40);
    p.setClipPath(clip);
    paintBackground(p, QRect(0, 0, size, size), hue, seedOf(name.toStdString()));
    QString initials;
    // Takes the first letters of at most two words: "Zuravevidez Hits" gives ZH, a one-word name a
    // single letter.
    for (const QString &word : name.split(' ', Qt::SkipEmptyParts))
        if (initials.size() < 2)
            initials += word.front().toUpper();
    paintText(p, QRect(0, 0, size, size), initials, 96, true, Qt::AlignCenter);
    return img;
}

QImage chartPicture(int position, const std::string &artist, const std::string &title)
{
    // The step of 37 keeps neighbouring places apart in colour: place 1 gets hue 37, place 2 gets
    // 74, and place 10 wraps to 10.
    QImage img = cover(artist, title, (position * 37) % 360, 240);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paintText(p, QRect(0, 0, 240, 240), QString::number(position), 110, true, Qt::AlignCenter, QColor(255, 255, 255, 235));
    return img;
}

} // namespace

ArtStore::ArtStore(const Catalogue &c)
{
    auto &art = m_recipes;

    // Default cover: a record on a dark ground; the player shows it when a song has none.
    art["meta/cache/default.jpg"] = [] {
        QImage img(500, 500, QImage::Format_RGB32);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 500);
        g.setColorAt(0, QColor(48, 48, 56));
        g.setColorAt(1, QColor(18, 18, 22));
        p.fillRect(img.rect(), g);
        paintDisc(p, QPointF(250, 220), 170);
        paintText(p, QRect(0, 410, 500, 60), QStringLiteral("Orvane Radio"), 34, true, Qt::AlignHCenter | Qt::AlignTop,
                  QColor(230, 230, 235));
        // The painter is still in scope here, so it has to let go of the image before the image is
        // encoded.
        p.end();
        return encode(img, "JPG");
    };

    for (const Station &s : c.stations) {
        art["meta/stations/" + s.slug + ".png"] = [&s] { return encode(logo(q(s.name), static_cast<int>(s.hue)), "PNG"); };
        for (const Song &song : s.playlist) {
            if (!song.hasCover)
                continue;
            // The key has to match the image path that Broadcast builds from the same songKey. The
            // hue strays up to 59 degrees from the station's, so a station at 12 has covers from
            // 12 to 71.
            art["meta/cache/" + songKey(song.artist, song.title) + ".jpg"] = [&s, &song] {
                return encode(cover(song.artist, song.title, static_cast<int>(s.hue) + hueOf(song.title) % 60), "JPG");
            };
        }
    }

    // Billboard pictures: the names the station lists use, plus the two defaults.
    struct Promo {
        const char *name;
        const char *headline;
        const char *line;
        int hue;
    };
    // Static storage, because the functions below keep references to these entries after the
    // constructor returns.
    static const Promo kPromos[] = {
        {"summer-stage.jpg", "Summer Stage", "Live by the sea, every Friday night", 20},
        {"old-promo.jpg", "Spring Gala 2020", "This window closed long ago", 300},
        {"tour-1.jpg", "On Tour · Berlin", "Zuravevidez Hits & friends, stop 1 of 3", 350},
        {"tour-2.jpg", "On Tour · Kraków", "Zuravevidez Hits & friends, stop 2 of 3", 10},
        {"tour-3.jpg", "On Tour · Lyon", "Zuravevidez Hits & friends, stop 3 of 3", 40},
        {"coming-soon.jpg", "Coming Soon", "A new season is on its way", 260},
        {"vip-lounge.jpg", "VIP Lounge", "Higher bitrate, no breaks", 45},
        {"nordlicht-evenings.jpg", "Nordlicht Evenings", "Quiet music for long nights", 200},
        {"aurora-1.jpg", "Aurora Sessions I", "Live from the northern shore", 160},
        {"aurora-2.jpg", "Aurora Sessions II", "Second night, second set", 180},
    };
    for (const Promo &promo : kPromos)
        art["billboard/uploads/" + std::string(promo.name)] = [&promo] {
            return encode(banner(QString::fromUtf8(promo.headline), QString::fromUtf8(promo.line), promo.hue), "JPG");
        };
    art["billboard/default.png"] = [] {
        return encode(banner(QStringLiteral("Orvane Radio"), QStringLiteral("Pick a station to begin"), 220), "PNG");
    };
    art["billboard/default.jpg"] = [] {
        return encode(banner(QStringLiteral("Orvane Radio"), QStringLiteral("Music all day long"), 240), "JPG");
    };

    int n = 0;
    for (const BlogPost &post : c.posts) {
        ++n;
        // n and draw end with this pass of the loop, so both are captured by value; only the post
        // itself is held by reference. The PNG is the same 960 by 540 picture scaled to half size.
        auto draw = [&post, n] { return banner(q(post.title), q(post.creator), (n * 71) % 360, 960, 540); };
        art["main/images/post-" + std::to_string(n) + ".jpg"] = [draw] { return encode(draw(), "JPG"); };
        if (post.pngEnclosureFirst)
            art["main/images/post-" + std::to_string(n) + ".png"] = [draw] { return encode(draw().scaled(480, 270), "PNG"); };
    }

    for (const ChartSong &song : c.chart)
        if (song.hasImg)
            art["load/charts/images/" + song.img] = [&song] {
                return encode(chartPicture(song.place, song.plainArtist, song.plainTitle), "JPG");
            };
}

std::shared_ptr<const Picture> ArtStore::get(const std::string &key)
{
    const auto recipe = m_recipes.find(key);
    if (recipe == m_recipes.end())
        return nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_drawn.find(key); it != m_drawn.end())
            return it->second;
    }
    // One picture is drawn at a time; pictures already drawn are served meanwhile.
    std::lock_guard drawing(m_drawMutex);
    {
        // Another thread may have drawn this picture while this one waited for m_drawMutex;
        // without the second look it would be drawn twice.
        std::lock_guard lock(m_mutex);
        if (const auto it = m_drawn.find(key); it != m_drawn.end())
            return it->second;
    }
    // The recipe runs with m_mutex free, so finished pictures can still be looked up. If it
    // throws, nothing is stored and a later call tries again.
    auto picture = std::make_shared<const Picture>(recipe->second());
    std::lock_guard lock(m_mutex);
    m_drawn[key] = picture;
    return picture;
}

void ArtStore::warmUp()
{
    // get takes its locks afresh for each picture, so a request can be served between two
    // drawings.
    for (const auto &[key, recipe] : m_recipes)
        get(key);
}

} // namespace radio
