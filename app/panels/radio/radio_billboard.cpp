/*
 * Treats a station's billboard as one ring of pictures and shows those whose time window is open.
 * Loading a station turns its list into entries laid out as link, from, to and then the pictures;
 * m_entryIndex and m_imageIndex together are the current position. The first picture after a load,
 * the automatic rotation and drags all go through step, which cancels the timer, moves, tests the
 * window, publishes the path and arms the timer again. Errors are returned as text, empty for
 * none, and the timer's own step passes them to m_failed.
 */
#include "app/panels/radio/radio_billboard.h"

#include <algorithm>

#include "app/common/iso8601.h"

namespace app {

namespace {

// An entry without `to` stays open for a hundred years of 24-hour days.
constexpr qint64 kOpenEndedMs = 36500LL * 24 * 60 * 60 * 1000;

// Callers check is_string() first, since get throws on another type.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A missing key and an explicit null both give null, so later checks treat them alike.
Json member(const Json &element, const char *key)
{
    const auto it = element.find(key);
    return it == element.end() ? Json() : *it;
}

} // namespace

BillboardCarousel::BillboardCarousel(RotationClock &clock, std::function<void()> changed,
                                     std::function<void(const QString &)> failed)
    : m_clock(clock)
    , m_changed(std::move(changed))
    , m_failed(std::move(failed))
{
}

// Not reached when step ends on a stop or an error; rotation then rests until a drag or new
// station data.
void BillboardCarousel::armRotation()
{
    m_clock.arm(kRotationMs, [this] {
        // Nobody waits for an automatic step, so its error can only be reported.
        if (const QString error = nextImg(); !error.isEmpty() && m_failed)
            m_failed(error);
    });
}

BillboardCarousel::~BillboardCarousel()
{
    // The armed callback captures this, so it must not outlive the object.
    m_clock.cancel();
}

QString BillboardCarousel::updateBillboardData(const Json &station)
{
    if (!station.is_object())
        return QStringLiteral("the station record is not a map");
    // An empty record leaves the current list and its timer running.
    if (station.empty())
        return {};
    // A station without a billboard never reaches step, so the old timer has to be cancelled here.
    m_clock.cancel();
    m_entries.clear();
    m_entryIndex = 0;
    m_imageIndex = kFirstPicture;
    return initializeBillboardData(station);
}

QString BillboardCarousel::initializeBillboardData(const Json &station)
{
    m_entries.clear();
    const auto list = station.find("billboard");
    if (list == station.end() || !list->is_array() || list->empty())
        return {};

    // Built aside, so malformed data leaves an empty carousel rather than half a list.
    std::vector<BillboardEntry> entries;
    for (const Json &element : *list) {
        if (!element.is_object())
            return QStringLiteral("a billboard element is not a map");
        const auto image = element.find("image");
        if (image == element.end())
            continue;
        // The three slots are filled even when a value is missing, which keeps the pictures
        // starting at index 3.
        BillboardEntry entry{member(element, "link"), member(element, "from"), member(element, "to")};
        if (image->is_string()) {
            entry.push_back(*image);
        } else if (image->is_object()) {
            // An empty map leaves an entry of three slots, which windowTest answers with Stop.
            for (const Json &name : *image) {
                if (!name.is_string())
                    return QStringLiteral("a billboard picture map holds a value that is not text");
                entry.push_back(name);
            }
        } else {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    m_entries = std::move(entries);
    // The step moves before it tests: with entries of 2 and 1 pictures, the second picture of the
    // first entry is tried first and the very first picture last.
    if (!m_entries.empty())
        return nextImg();
    return {};
}

// Needs a non-empty list, as goBack does; step checks that. With entry sizes 5 and 4, position (0,
// 4) leads to (1, 3) and that wraps to (0, 3).
void BillboardCarousel::advance()
{
    ++m_imageIndex;
    if (m_imageIndex >= int(m_entries[std::size_t(m_entryIndex)].size())) {
        m_imageIndex = kFirstPicture;
        ++m_entryIndex;
    }
    if (m_entryIndex >= int(m_entries.size()))
        m_entryIndex = 0;
}

void BillboardCarousel::goBack()
{
    --m_imageIndex;
    if (m_imageIndex < kFirstPicture) {
        m_entryIndex = m_entryIndex == 0 ? int(m_entries.size()) - 1 : m_entryIndex - 1;
        m_imageIndex = int(m_entries[std::size_t(m_entryIndex)].size()) - 1;
    }
}

// Outside lets the search go on, Stop ends it. Stop leaves error empty when pictures, link or from
// are missing, and sets it when a date has the wrong type.
BillboardCarousel::Window BillboardCarousel::windowTest(QString *error) const
{
    // Read once, because an unreadable date falls back to this same instant and the strict
    // comparison below then makes the window closed.
    const QDateTime now = m_clock.now();
    const BillboardEntry &entry = m_entries[std::size_t(m_entryIndex)];
    const int length = int(entry.size());
    if (length <= kFirstPicture || length <= m_imageIndex)
        return Window::Stop;
    const Json &link = entry[0];
    const Json &from = entry[1];
    const Json &to = entry[2];
    if (link.is_null() || from.is_null())
        return Window::Stop;

    if (!from.is_string()) {
        *error = QStringLiteral("a billboard entry's from is not text");
        return Window::Stop;
    }
    const QDateTime start = parseIso8601(text(from)).value_or(now);

    QDateTime end;
    if (to.is_null()) {
        // Counted from the current time at each test, so such an entry does not run out.
        end = now.addMSecs(kOpenEndedMs);
    } else if (to.is_string()) {
        end = parseIso8601(text(to)).value_or(now);
    } else {
        *error = QStringLiteral("a billboard entry's to is not text");
        return Window::Stop;
    }
    return start < now && now < end ? Window::Inside : Window::Outside;
}

// An entry without pictures still counts as one position, since moving through the ring lands on
// it once. Entries of 2 and 1 pictures give 3.
int BillboardCarousel::positionCount() const
{
    int count = 0;
    for (const BillboardEntry &entry : m_entries)
        count += std::max(1, int(entry.size()) - kFirstPicture);
    return count;
}

QString BillboardCarousel::step(Direction direction)
{
    // A drag thus restarts the full interval instead of being followed by the earlier timer.
    m_clock.cancel();
    if (m_entries.empty())
        return {};
    // One pass visits every position once; when none is open, the picture on screen stays
    // and the search runs again later, so an entry whose window opens meanwhile appears.
    for (int visited = 0, positions = positionCount(); visited < positions; ++visited) {
        direction == Direction::Forward ? advance() : goBack();
        QString error;
        const Window window = windowTest(&error);
        if (window == Window::Stop)
            return error;
        if (window == Window::Outside)
            continue;
        const BillboardEntry &entry = m_entries[std::size_t(m_entryIndex)];
        // Checked before loadImg, so an error leaves the picture on screen as it was.
        if (!entry[0].is_string())
            return QStringLiteral("a billboard entry's link is not text");
        const Json &picture = entry[std::size_t(m_imageIndex)];
        if (!picture.is_string())
            return QStringLiteral("a billboard picture name is not text");
        loadImg(text(picture));
        armRotation();
        return {};
    }
    // A full pass ends on the position it started from, so tapLink still matches the picture
    // shown.
    armRotation();
    return {};
}

QString BillboardCarousel::nextImg()
{
    return step(Direction::Forward);
}

QString BillboardCarousel::prevImg()
{
    return step(Direction::Backward);
}

void BillboardCarousel::loadImg(const QString &name)
{
    m_imagePath = name.isEmpty() ? QStringLiteral("/default.jpg") : QStringLiteral("/uploads/") + name;
    if (m_changed)
        m_changed();
}

QString BillboardCarousel::dragUpdate(double dx)
{
    if (m_entries.empty())
        return {};
    // Just the sign of dx matters: each call with a non-zero value is a whole step.
    if (dx > 0)
        return prevImg();
    if (dx < 0)
        return nextImg();
    return {};
}

std::optional<QString> BillboardCarousel::tapLink(QString *error) const
{
    // An empty carousel is no error: nullopt comes back with error untouched.
    if (m_entries.empty())
        return std::nullopt;
    const Json &link = m_entries[std::size_t(m_entryIndex)][0];
    if (!link.is_string()) {
        if (error)
            *error = link.is_null() ? QStringLiteral("the current billboard entry has no link")
                                    : QStringLiteral("the current billboard entry's link is not text");
        return std::nullopt;
    }
    return text(link);
}

} // namespace app
