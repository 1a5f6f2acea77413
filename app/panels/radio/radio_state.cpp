/*
 * Backs the radio panel's view with a rotating billboard, two heading colours and a list of blog
 * headlines. start() fetches the configuration, which yields the colours, and only after that the
 * headlines. Stations arrive through the catalogue's signal and go to the carousel, whose callback
 * announces a change of picture path. The carousel runs on a clock handed in or on the timer clock
 * defined here, and a panel out of sight asks that clock to hold the pending step. Errors are
 * logged as warnings.
 */
#include "app/panels/radio/radio_state.h"

#include <algorithm>

#include <QLoggingCategory>
#include <QTimer>

#include "app/common/placeholder_image.h"
#include "app/stations/orvane_config.h"
#include "engine/console_text.h"

Q_LOGGING_CATEGORY(lcRadio, "kestrune.app.radio")

namespace app {

namespace {

// The wall clock and a single-shot QTimer.
class TimerClock : public RotationClock {
public:
    TimerClock()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The action usually arms the next step, which replaces m_action.
            auto action = std::move(m_action);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly.
            // This must come before the call: afterwards it would wipe the step the action has
            // just armed.
            m_action = {};
            if (action)
                action();
        });
    }

    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void arm(int delayMs, std::function<void()> action) override
    {
        m_action = std::move(action);
        // While held the timer stays stopped; the full delay is kept and starts counting at the
        // release.
        if (m_held)
            m_leftMs = delayMs;
        else
            m_timer.start(delayMs);
    }
    void cancel() override
    {
        m_timer.stop();
        // Emptying the action covers a held clock too: its timer is already stopped, and the
        // release then finds nothing to start.
        m_action = {};
    }
    bool pending() const override { return m_timer.isActive() || (m_held && m_action); }
    void hold(bool held) override
    {
        // A repeated hold must not get through: it would find the timer stopped and overwrite the
        // remaining time with 0.
        if (held == m_held)
            return;
        m_held = held;
        if (held) {
            // A step armed for 3000 ms and held after 1200 ms keeps about 1800 ms, which the
            // release starts again. The remaining time has to be read before stop(), since an
            // inactive timer reports -1.
            m_leftMs = m_timer.isActive() ? std::max(0, m_timer.remainingTime()) : 0;
            m_timer.stop();
        } else if (m_action) {
            m_timer.start(m_leftMs);
        }
    }

private:
    QTimer m_timer;
    std::function<void()> m_action;
    bool m_held = false;
    int m_leftMs = 0; // while held: what is left of the pending action's delay
};

} // namespace

RadioState::RadioState(QObject *parent)
    : RadioState(Links{}, parent)
{
}

// The carousel keeps a reference to the clock, so m_ownClock is declared before it: built earlier
// and destroyed later.
RadioState::RadioState(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
    , m_ownClock(m_links.clock ? nullptr : std::make_unique<TimerClock>())
    , m_endpoints(ServiceEndpoints::current())
    , m_carousel(
          m_links.clock ? *m_links.clock : *m_ownClock,
          [this] {
              // The carousel calls this even when a step sets the same path again; comparing with
              // the last announced path spares the view a needless reload.
              if (m_shownPath == m_carousel.imagePath())
                  return;
              m_shownPath = m_carousel.imagePath();
              emit imagePathChanged();
          },
          [this](const QString &error) { report(error); })
    , m_newsHeading(newsHeadingText())
{
    if (!m_links.config)
        m_links.config = ConfigSingleton::instance();
    // Seeded with the carousel's initial picture, so a first step to that same path emits nothing.
    m_shownPath = m_carousel.imagePath();
}

RadioState::~RadioState() = default;

void RadioState::start()
{
    fetchConfigAndInitialize();
}

void RadioState::setSeen(bool seen)
{
    if (m_seen == seen)
        return;
    m_seen = seen;
    (m_links.clock ? *m_links.clock : *m_ownClock).hold(!seen);
    emit seenChanged();
}

void RadioState::setCatalogue(StationCatalogue *catalogue)
{
    if (m_catalogue == catalogue)
        return;
    if (m_catalogue)
        disconnect(m_catalogue, nullptr, this, nullptr);
    m_catalogue = catalogue;
    if (catalogue) {
        // Attaching loads no billboard by itself; the next currentStationShown does. The former
        // catalogue is disconnected above, so m_catalogue is the sender here.
        connect(catalogue, &StationCatalogue::currentStationShown, this,
                [this] { updateBillboardData(m_catalogue->currentStation()); });
    }
    emit catalogueChanged();
}

void RadioState::updateBillboardData(const Station &station)
{
    if (const QString error = m_carousel.updateBillboardData(station.record()); !error.isEmpty())
        report(QStringLiteral("updateBillboardData: ") + error);
}

void RadioState::fetchConfigAndInitialize()
{
    m_links.config->fetchConfig(this, [this](const QString &error) {
        if (!error.isEmpty()) {
            report(QStringLiteral("fetchConfigAndInitialize: ") + error);
            return;
        }
        const auto &config = m_links.config->config();
        const QString accent = config ? config->accentColor : QStringLiteral("000000");
        const QString accentText = config ? config->accentTextColor : QStringLiteral("ffffff");
        const auto color = colorFromText(accent);
        const auto textColor = colorFromText(accentText);
        if (!color || !textColor) {
            // Both texts are parsed before either colour is stored, so one bad text leaves the
            // previous pair in place. The message quotes the accent if that is bad, otherwise the
            // text colour.
            report(QStringLiteral("fetchConfigAndInitialize: the accent colour \"%1\" is not hexadecimal")
                       .arg(color ? accentText : accent));
            return;
        }
        m_headingColor = *color;
        m_headingTextColor = *textColor;
        emit headingColorsChanged();
        // Loading ends here and starts again at once for the headlines, in the same turn:
        // the view never sees the gap.
        fetchHeadlines();
    });
}

void RadioState::fetchHeadlines()
{
    setIsLoading(true);
    BlogHeadline::getHeadlines(m_http, m_endpoints.siteHost, m_endpoints.billboardHost, this,
                               [this](const BlogHeadline::List &headlines, const QString &error) {
                                   if (!error.isEmpty()) {
                                       setIsLoading(false);
                                       report(QStringLiteral("fetchHeadlines: ") + error);
                                       report(QStringLiteral("Failed to load XML data"));
                                       return;
                                   }
                                   // The rows are in place before loading ends, so a view reacting
                                   // to isLoading already finds them. A failed fetch leaves the
                                   // earlier rows alone.
                                   m_headlines = headlines;
                                   emit headlinesChanged();
                                   setIsLoading(false);
                               });
}

void RadioState::tap()
{
    QString error;
    if (const auto link = m_carousel.tapLink(&error))
        _launchURL(*link, plugins::UrlLauncher::Mode::PlatformDefault);
    else if (!error.isEmpty())
        report(QStringLiteral("billboard tap: ") + error);
}

void RadioState::dragUpdate(qreal dx)
{
    if (const QString error = m_carousel.dragUpdate(dx); !error.isEmpty())
        report(QStringLiteral("billboard drag: ") + error);
}

void RadioState::openHeadline(int index)
{
    if (index < 0 || std::size_t(index) >= m_headlines.size())
        return;
    _launchURL(m_headlines[std::size_t(index)].link, plugins::UrlLauncher::Mode::ExternalApplication);
}

void RadioState::_launchURL(const QString &url, plugins::UrlLauncher::Mode mode)
{
    // A launcher from the links wins over the engine's. With neither, the made-up failure status
    // takes the same reporting path as a refused launch.
    plugins::UrlLauncher *launcher = m_links.launcher ? m_links.launcher.data() : plugins::UrlLauncher::get();
    const plugins::Status status = launcher ? launcher->launchUrl(QUrl(url), mode)
                                            : plugins::Status::failure(QStringLiteral("no URL launcher"));
    if (!status)
        report(QStringLiteral("Could not launch ") + url);
}

// "#1e90ff" becomes "FF1e90ff" and gives 0xFF1E90FF, fully opaque. Eight digits bring their own
// alpha: "801e90ff" becomes "FF801e90ff", whose low 32 bits are 0x801E90FF. Fewer than six digits
// pull the prefix out of the alpha byte: "fff" gives 0x000FFFFF, fully transparent.
std::optional<QRgb> RadioState::colorFromText(const QString &text)
{
    QString digits = QStringLiteral("FF") + text;
    digits.remove(QLatin1Char('#'));
    // The number must fit in 64 bits; "FF" leaves no leading zeros to discount.
    if (digits.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        // isDigit() also accepts digits of other scripts, whose distance from '0' is no digit
        // value; the limit of 128 keeps them out.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - u'0'
            : (c >= u'a' && c <= u'f')                     ? c.unicode() - u'a' + 10
            : (c >= u'A' && c <= u'F')                     ? c.unicode() - u'A' + 10
                                                           : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | quint64(digit);
    }
    return QRgb(value & 0xFFFFFFFFu);
}

QUrl RadioState::billboardUrl() const
{
    // The path is joined as it stands: a picture's path begins with a slash of its own.
    return QUrl(m_endpoints.billboardHost + QStringLiteral("/billboard/") + m_carousel.imagePath());
}

QString RadioState::placeholderImage() const
{
    return placeholderImageUrl();
}

QVariantList RadioState::headlineList() const
{
    QVariantList list;
    for (const BlogHeadline &h : m_headlines)
        list.append(QVariantMap{{QStringLiteral("imageUrl"), h.imageUrl},
                                {QStringLiteral("title"), h.title},
                                {QStringLiteral("creator"), h.creator},
                                {QStringLiteral("pubDate"), h.pubDate},
                                {QStringLiteral("link"), h.link}});
    return list;
}

void RadioState::setIsLoading(bool loading)
{
    // The flag starts out true, so the first fetchHeadlines() emits nothing when it sets it.
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void RadioState::report(const QString &error) const
{
    // The errors quote the service's values (a colour, a billboard entry): escaped for the
    // terminal and the journal.
    qCWarning(lcRadio).noquote() << engine::consoleText(error);
}

} // namespace app
