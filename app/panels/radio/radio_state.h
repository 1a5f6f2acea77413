#pragma once

#include <memory>
#include <optional>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/panels/radio/blog_headline.h"
#include "app/panels/radio/radio_billboard.h"
#include "app/common/service_endpoints.h"
#include "app/stations/station_catalogue.h"
#include "plugins/api/url_launcher.h"

namespace app {

class ConfigSingleton;

// The radio panel's state and logic (the panel object of the radio panel): the billboard
// carousel of the playing station, the heading colours from the configuration and the blog
// headlines. The QML view RadioPanel creates one each time the panel is shown and destroys it
// when the panel is left; while it exists it follows the catalogue's current station.
//
// Thread rules: UI thread only. Fetches complete on this thread and are dropped when the
// object is gone by then; destroying it cancels the pending rotation step.
class RadioState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(app::StationCatalogue *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY imagePathChanged)
    Q_PROPERTY(QUrl billboardUrl READ billboardUrl NOTIFY imagePathChanged)
    Q_PROPERTY(QString placeholderImage READ placeholderImage CONSTANT)
    Q_PROPERTY(QColor headingColor READ headingColor NOTIFY headingColorsChanged)
    Q_PROPERTY(QColor headingTextColor READ headingTextColor NOTIFY headingColorsChanged)
    Q_PROPERTY(QString newsHeading READ newsHeading CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QVariantList headlines READ headlineList NOTIFY headlinesChanged)
    // Whether the panel's window is seen (WindowSight); while it is not, the carousel holds
    // its place and its time, and steps on once it is seen again.
    Q_PROPERTY(bool seen READ seen WRITE setSeen NOTIFY seenChanged)

public:
    // What the panel talks to; null members mean the running application's own (the wall
    // clock with a timer, the engine's URL launcher, the process-wide configuration holder).
    struct Links {
        RotationClock *clock = nullptr;
        QPointer<plugins::UrlLauncher> launcher;
        ConfigSingleton *config = nullptr;
    };

    explicit RadioState(QObject *parent = nullptr);
    RadioState(Links links, QObject *parent = nullptr);
    ~RadioState() override;

    // Panel start: runs fetchConfigAndInitialize. QML runs it when the object is complete.
    void start();

    // The billboard of station: its pictures rotate from the first one.
    void updateBillboardData(const Station &station);

    void fetchConfigAndInitialize();
    void fetchHeadlines();

    // Gestures of the billboard area and the cards.
    Q_INVOKABLE void tap();
    Q_INVOKABLE void dragUpdate(qreal dx);
    Q_INVOKABLE void openHeadline(int index);

    // "0xFF" followed by text without any "#", read as a hexadecimal number; the colour is its
    // low 32 bits as alpha, red, green, blue. nullopt when that is not a hexadecimal number.
    static std::optional<QRgb> colorFromText(const QString &text);

    const BillboardCarousel &carousel() const { return m_carousel; }
    StationCatalogue *catalogue() const { return m_catalogue; }
    // Each time the catalogue shows its current station, the billboard takes it.
    void setCatalogue(StationCatalogue *catalogue);
    QString imagePath() const { return m_carousel.imagePath(); }
    QUrl billboardUrl() const;
    QString placeholderImage() const;
    QColor headingColor() const { return QColor::fromRgba(m_headingColor); }
    QColor headingTextColor() const { return QColor::fromRgba(m_headingTextColor); }
    QRgb headingRgba() const { return m_headingColor; }
    QRgb headingTextRgba() const { return m_headingTextColor; }
    QString newsHeading() const { return m_newsHeading; }
    bool isLoading() const { return m_isLoading; }
    bool seen() const { return m_seen; }
    void setSeen(bool seen);
    const BlogHeadline::List &headlines() const { return m_headlines; }
    QVariantList headlineList() const;

    // QQmlParserStatus
    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void catalogueChanged();
    void imagePathChanged();
    void headingColorsChanged();
    void isLoadingChanged();
    void headlinesChanged();
    void seenChanged();

private:
    void _launchURL(const QString &url, plugins::UrlLauncher::Mode mode);
    void setIsLoading(bool loading);
    void report(const QString &error) const;

    Links m_links;
    std::unique_ptr<RotationClock> m_ownClock;
    ServiceEndpoints m_endpoints;
    HttpClient m_http;
    QPointer<StationCatalogue> m_catalogue;
    QString m_shownPath;
    BillboardCarousel m_carousel;
    QRgb m_headingColor = 0;
    QRgb m_headingTextColor = 0;
    QString m_newsHeading;
    bool m_isLoading = true;
    bool m_seen = true;
    BlogHeadline::List m_headlines;
};

} // namespace app
