// libFuzzer target: a station record (as the station list holds it) handed to the radio
// panel's billboard carousel, which then turns through its pictures on the timer, by drags
// and taps. The clock stands still at one instant, so the windows the record names are what
// decides; the pending timer action is run by hand.
#include <cstdint>
#include <cstdlib>

#include "app/common/json_value.h"
#include "app/panels/radio/radio_billboard.h"
#include "engine/fuzz/timed_input.h"

namespace {

class StillClock : public app::RotationClock {
public:
    QDateTime now() const override { return m_now; }
    void arm(int, std::function<void()> action) override { m_action = std::move(action); }
    void cancel() override { m_action = nullptr; }
    bool pending() const override { return bool(m_action); }

    bool fire()
    {
        if (!m_action)
            return false;
        auto action = std::move(m_action);
        m_action = nullptr;
        action();
        return true;
    }

private:
    QDateTime m_now {QDate(2026, 6, 15), QTime(12, 0)};
    std::function<void()> m_action;
};

void turnBillboard(const std::uint8_t *data, std::size_t size)
{
    app::Json station;
    if (!app::parseJson(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), station))
        return;
    StillClock clock;
    app::BillboardCarousel carousel(clock, [] {}, [](const QString &) {});
    (void)carousel.updateBillboardData(station);
    for (int i = 0; i < 8 && clock.fire(); ++i) {
    }
    for (const double dx : {1.0, 1.0, -1.0, 1.0, 0.0})
        (void)carousel.dragUpdate(dx);
    QString error;
    if (!carousel.tapLink(&error) && !carousel.billboardEntries().empty() && error.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, turnBillboard);
}
