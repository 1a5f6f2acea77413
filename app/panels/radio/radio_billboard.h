#pragma once

// The billboard carousel of the radio panel: the selected station's promotional pictures,
// one at a time, each shown while its entry's display window is open.

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "app/common/json_value.h"

namespace app {

// What the carousel needs of time: the current local time and one pending one-shot action.
// The panel uses the wall clock and a QTimer; tests use a virtual clock.
class RotationClock {
public:
    virtual ~RotationClock() = default;
    virtual QDateTime now() const = 0;
    // Replaces any pending action.
    virtual void arm(int delayMs, std::function<void()> action) = 0;
    virtual void cancel() = 0;
    virtual bool pending() const = 0;
    // While held, time stands still for the pending action: released, it runs after what was
    // left of its delay. An action armed while held waits for the release the same way. A
    // clock that cannot hold runs on.
    virtual void hold(bool held) { (void)held; }
};

// One billboard entry: position 0 the link, 1 `from`, 2 `to`, 3 and on the picture names.
// Positions 0 to 2 are null when the element lacks the key (a null member reads the same);
// a present value is whatever the document held, checked to be text only when a step
// reaches it.
using BillboardEntry = std::vector<Json>;

// The carousel state and its steps. Errors (malformed billboard data) are returned as text
// to the caller of the step that met them; that step then ends with nothing new shown and
// no automatic step pending.
//
// Thread rules: UI thread only; the clock's action runs nextImg on that thread.
class BillboardCarousel {
public:
    static constexpr int kRotationMs = 3000;
    static constexpr int kFirstPicture = 3;

    // changed runs whenever imagePath is set by a step (also to the same value); failed gets
    // the errors of the automatic steps, which have no caller to return them to.
    BillboardCarousel(RotationClock &clock, std::function<void()> changed,
                      std::function<void(const QString &)> failed = {});
    ~BillboardCarousel();

    BillboardCarousel(const BillboardCarousel &) = delete;
    BillboardCarousel &operator=(const BillboardCarousel &) = delete;

    // Empty result: success.
    QString updateBillboardData(const Json &station);
    QString nextImg();
    QString prevImg();
    void loadImg(const QString &name);

    // The gestures of the billboard area. A drag update steps once per event: to the right
    // (dx > 0) back, to the left forward.
    QString dragUpdate(double dx);
    // The link of the current entry, for a tap; nullopt with error set when there is no entry
    // or its link is absent or not text.
    std::optional<QString> tapLink(QString *error) const;

    const std::vector<BillboardEntry> &billboardEntries() const { return m_entries; }
    int entryIndex() const { return m_entryIndex; }
    int imageIndex() const { return m_imageIndex; }
    const QString &imagePath() const { return m_imagePath; }

private:
    enum class Direction { Forward, Backward };
    enum class Window { Inside, Outside, Stop };

    QString initializeBillboardData(const Json &station);
    QString step(Direction direction);
    void armRotation();
    void advance();
    void goBack();
    Window windowTest(QString *error) const;
    // How many positions one pass over the list has: each entry's pictures, or one for an
    // entry without any.
    int positionCount() const;

    RotationClock &m_clock;
    std::function<void()> m_changed;
    std::function<void(const QString &)> m_failed;
    std::vector<BillboardEntry> m_entries;
    int m_entryIndex = 0;
    int m_imageIndex = kFirstPicture;
    QString m_imagePath = QStringLiteral("default.png");
};

} // namespace app
