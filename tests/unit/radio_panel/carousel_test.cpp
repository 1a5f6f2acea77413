// The billboard carousel in virtual time: rotation orders, display windows, gestures, and
// what rebuilding, empty records and malformed data do.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/panels/radio/radio_billboard.h"

using app::BillboardCarousel;
using app::Json;

namespace {

// Local time that only moves when the test says so; the pending action fires when its time
// has come.
class VirtualClock : public app::RotationClock {
public:
    // Noon on a fixed day. The opening and closing times in the tests are written against this
    // moment.
    QDateTime current{QDate(2026, 6, 15), QTime(12, 0)};

    QDateTime now() const override { return current; }
    // Holds a single action: arming again replaces the earlier one, and the delay counts from the
    // current virtual time.
    void arm(int delayMs, std::function<void()> action) override
    {
        m_due = current.addMSecs(delayMs);
        m_action = std::move(action);
    }
    void cancel() override
    {
        // pending() looks at the due time alone, so both members have to be cleared together.
        m_due.reset();
        m_action = {};
    }
    bool pending() const override { return m_due.has_value(); }

    // Runs every step due up to and including the target time. With a step that re-arms itself for
    // 3000 ms, advance(6000) runs it twice, at 3000 and at 6000.
    void advance(int ms)
    {
        const QDateTime until = current.addMSecs(ms);
        while (m_due && *m_due <= until) {
            // The clock stands at the due time while the action runs, so display windows are
            // judged at that moment and a new delay counts from there, not from the target.
            current = *m_due;
            m_due.reset();
            // The action may call arm(), which overwrites m_action, so it is moved out before it
            // runs. The due time is cleared first for the same reason; an action that does not
            // re-arm ends the loop.
            auto action = std::move(m_action);
            m_action = {};
            action();
        }
        current = until;
    }

private:
    std::optional<QDateTime> m_due;
    std::function<void()> m_action;
};

// Builders for billboard elements: open since 2020 unless told otherwise.
Json openEntry(const char *link, Json image)
{
    return {{"link", link}, {"from", "2020-01-01T00:00:00"}, {"image", std::move(image)}};
}

// Takes the element by value, so the caller's copy stays as it was. A nullptr value stores a null
// under the key, which is not the same input as a missing key.
Json with(Json element, const char *key, Json value)
{
    element[key] = std::move(value);
    return element;
}

Json without(Json element, const char *key)
{
    element.erase(key);
    return element;
}

Json station(const std::vector<Json> &billboard)
{
    Json record = {{"name", "Test"}, {"id", 1}};
    // Set even when there are no elements, so station({}) has an empty list rather than no list.
    record["billboard"] = Json::array();
    for (const Json &element : billboard)
        record["billboard"].push_back(element);
    return record;
}

Json pictures(std::initializer_list<const char *> names)
{
    // Keys become p1, p2 and so on. They also sort in the order given as long as there are fewer
    // than ten; p10 would sort before p2.
    Json map = Json::object();
    int n = 0;
    for (const char *name : names)
        map["p" + std::to_string(++n)] = name;
    return map;
}

QString shown(const char *name)
{
    return QStringLiteral("/uploads/") + QLatin1String(name);
}

struct Fixture {
    VirtualClock clock;
    QStringList errors;
    int changes = 0;
    // Declared last so that it is destroyed first: it refers to the clock, and its callbacks write
    // to the members above.
    BillboardCarousel carousel{clock, [this] { ++changes; }, [this](const QString &e) { errors << e; }};

    // The picture after the update and after each further rotation period.
    QStringList rotation(int periods)
    {
        // The first path is read before time moves, so the list has one more element than there
        // are periods.
        QStringList paths{carousel.imagePath()};
        for (int i = 0; i < periods; ++i) {
            clock.advance(BillboardCarousel::kRotationMs);
            paths << carousel.imagePath();
        }
        return paths;
    }
};

const QDateTime kNow{QDate(2026, 6, 15), QTime(12, 0)};

} // namespace

TEST(BillboardCarousel, RotationOrders)
{
    const Json a = openEntry("https://a", "a.jpg");
    const Json b = openEntry("https://b", "b.jpg");
    const Json c = openEntry("https://c", "c.jpg");
    const Json closed = with(openEntry("https://b", "b.jpg"), "to", "2021-01-01");
    // Opens five seconds after the clock's start: still closed at 0 and 3 s, open at the step at 6
    // s.
    const Json notYet = with(openEntry("https://n", "n.jpg"), "from", "2026-06-15T12:00:05");
    struct Case {
        const char *name;
        std::vector<Json> billboard;
        QStringList expected; // after the update, then every 3 s
        // Whether a step is still pending once the expected pictures have been seen.
        bool rotating = true;
    };
    // The update itself takes one step forward from the first picture of the first entry. That is
    // why {a, b} begins with b and the map of three begins with m2, m1 coming only after the wrap.
    // An entry outside its window is passed over, but one without from, link or pictures stops the
    // rotation when it is reached. The opening time is exclusive: from equal to now is closed at 0
    // s and open at 3 s.
    const Case cases[] = {
        {"one picture is shown again and again", {a}, {shown("a.jpg"), shown("a.jpg"), shown("a.jpg")}},
        {"B first, then A", {a, b}, {shown("b.jpg"), shown("a.jpg"), shown("b.jpg"), shown("a.jpg")}},
        {"B outside its window is never shown", {a, closed, c},
         {shown("c.jpg"), shown("a.jpg"), shown("c.jpg"), shown("a.jpg")}},
        {"a map of three, picture by picture, starting at its second",
         {openEntry("https://m", pictures({"m1.jpg", "m2.jpg", "m3.jpg"})), b},
         {shown("m2.jpg"), shown("m3.jpg"), shown("b.jpg"), shown("m1.jpg"), shown("m2.jpg")}},
        {"an empty picture name asks for the default picture", {openEntry("https://e", "")},
         {QStringLiteral("/default.jpg"), QStringLiteral("/default.jpg")}},
        {"without to the window never ends", {with(openEntry("https://a", "a.jpg"), "from", "2026-06-15T11:59:59")},
         {shown("a.jpg"), shown("a.jpg")}},
        {"to or from that does not parse is never shown",
         {a, with(openEntry("https://x", "x.jpg"), "to", "next week"), with(openEntry("https://y", "y.jpg"), "from", "2024-13-01")},
         {shown("a.jpg"), shown("a.jpg"), shown("a.jpg")}},
        {"to in the past with an offset", {a, with(openEntry("https://z", "z.jpg"), "to", "2026-06-14T12:00:00+00:00")},
         {shown("a.jpg"), shown("a.jpg")}},
        {"from equal to now is not yet open, then it is",
         {a, with(openEntry("https://f", "f.jpg"), "from", "2026-06-15T12:00:00.000")},
         {shown("a.jpg"), shown("f.jpg"), shown("a.jpg")}},
        {"no open entry keeps the default and looks again later", {notYet},
         {QStringLiteral("default.png"), QStringLiteral("default.png"), shown("n.jpg")}},
        {"an entry without from stops the rotation", {a, without(b, "from")}, {QStringLiteral("default.png")}, false},
        {"an entry without link stops the rotation", {a, without(b, "link")}, {QStringLiteral("default.png")}, false},
        {"a null link reads as no link", {a, with(b, "link", nullptr)}, {QStringLiteral("default.png")}, false},
        {"an empty picture map stops the rotation", {a, openEntry("https://e", Json::object())},
         {QStringLiteral("default.png")}, false},
        {"elements without a usable image are skipped", {a, without(b, "image"), with(c, "image", 5)},
         {shown("a.jpg"), shown("a.jpg")}},
        {"an empty list leaves the default picture", {}, {QStringLiteral("default.png")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // An empty string means no error. Stopping at an incomplete entry is a normal result,
        // unlike the malformed data tested further down.
        EXPECT_EQ(f.carousel.updateBillboardData(station(c.billboard)), QString());
        EXPECT_EQ(f.rotation(int(c.expected.size()) - 1), c.expected);
        EXPECT_EQ(f.clock.pending(), c.rotating);
        EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join('\n').toStdString();
    }
}

TEST(BillboardCarousel, DragsStepOncePerUpdateAndRestartTheRotation)
{
    const Json a = openEntry("https://a", "a.jpg");
    const Json m = openEntry("https://m", pictures({"m1.jpg", "m2.jpg"}));
    const Json closed = with(openEntry("https://c", "c.jpg"), "to", "2021-01-01");

    // From the first picture of the first entry, to the right: the last picture of the last
    // open entry.
    Fixture f;
    f.carousel.updateBillboardData(station({a, m, closed}));
    EXPECT_EQ(f.rotation(2), (QStringList{shown("m1.jpg"), shown("m2.jpg"), shown("a.jpg")}));
    // The drags below are counted from this position, so the test ends here if it is wrong.
    ASSERT_EQ(f.carousel.entryIndex(), 0);
    ASSERT_EQ(f.carousel.imageIndex(), BillboardCarousel::kFirstPicture);
    struct Step {
        double dx;
        QString expected;
    };
    // Only the sign of dx matters: positive steps back, negative steps forward, zero does nothing.
    // From a, 12 goes back past the closed entry to m2 and 3 to m1; 0 stays; then -4 gives m2, -1
    // wraps to a, and -7 gives m1.
    for (const Step &step : {Step{12, shown("m2.jpg")}, Step{3, shown("m1.jpg")}, Step{0, shown("m1.jpg")},
                             Step{-4, shown("m2.jpg")}, Step{-1, shown("a.jpg")}, Step{-7, shown("m1.jpg")}}) {
        SCOPED_TRACE(step.dx);
        EXPECT_EQ(f.carousel.dragUpdate(step.dx), QString());
        EXPECT_EQ(f.carousel.imagePath(), step.expected);
    }
    // A drag re-arms the 3 seconds, and the automatic rotation always runs forwards.
    f.carousel.dragUpdate(5); // back to a
    f.clock.advance(2000);
    f.carousel.dragUpdate(5); // back to m2
    // The second drag came 2000 ms after the first, so its step is due at 5000 ms. Here the time
    // is 4999, well past the 3000 at which the first drag's step would have run.
    f.clock.advance(2999);
    EXPECT_EQ(f.carousel.imagePath(), shown("m2.jpg"));
    f.clock.advance(1);
    EXPECT_EQ(f.carousel.imagePath(), shown("a.jpg"));

    // A drag over an entry that stopped the rotation starts it again; one without pictures
    // stops it from either side.
    Fixture g;
    const Json b = openEntry("https://b", "b.jpg");
    g.carousel.updateBillboardData(station({a, openEntry("https://e", Json::object()), b}));
    // The update's first step landed on the entry with the empty map, so the position is now entry
    // 1.
    EXPECT_FALSE(g.clock.pending());
    g.carousel.dragUpdate(-1);
    EXPECT_EQ(g.carousel.imagePath(), shown("b.jpg"));
    EXPECT_TRUE(g.clock.pending());
    g.carousel.dragUpdate(1);
    // The drag back reaches the empty entry again: the index moves to 1 and the rotation stops,
    // but the picture stays as it was.
    EXPECT_EQ(g.carousel.imagePath(), shown("b.jpg"));
    EXPECT_FALSE(g.clock.pending());
    EXPECT_EQ(g.carousel.entryIndex(), 1);

    // Without entries, gestures do nothing.
    Fixture empty;
    EXPECT_EQ(empty.carousel.dragUpdate(-3), QString());
    EXPECT_EQ(empty.carousel.imagePath(), QStringLiteral("default.png"));
    QString error;
    // No link and no error: a tap on an empty carousel is not a failure, unlike a tap on an entry
    // that lacks its link.
    EXPECT_EQ(empty.carousel.tapLink(&error), std::nullopt);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(empty.changes, 0);
}

TEST(BillboardCarousel, UpdatesWhileRotating)
{
    const Json a = openEntry("https://a", "a.jpg");
    const Json b = openEntry("https://b", "b.jpg");
    const Json c = openEntry("https://c", "c.jpg");
    const Json d = openEntry("https://d", "d.jpg");
    Fixture f;
    f.carousel.updateBillboardData(station({a, b}));
    EXPECT_EQ(f.carousel.imagePath(), shown("b.jpg"));

    // An empty record changes nothing: the pending step stays and runs.
    f.clock.advance(1000);
    EXPECT_EQ(f.carousel.updateBillboardData(Json::object()), QString());
    EXPECT_EQ(f.carousel.billboardEntries().size(), 2u);
    // Together with the 1000 ms before the empty record this makes 3000, so the step armed by the
    // first update runs on time.
    f.clock.advance(2000);
    EXPECT_EQ(f.carousel.imagePath(), shown("a.jpg"));

    // A rebuild cancels the pending step before it starts over: the old step would have come
    // 1.5 s later.
    f.clock.advance(1500);
    f.carousel.updateBillboardData(station({c, d}));
    EXPECT_EQ(f.carousel.imagePath(), shown("d.jpg"));
    // The rebuild came at 4500 ms, so the new step is due at 7500. This advance ends at 7499 and
    // passes 6000, where the old step would have changed the picture too early.
    f.clock.advance(2999);
    EXPECT_EQ(f.carousel.imagePath(), shown("d.jpg"));
    f.clock.advance(1);
    EXPECT_EQ(f.carousel.imagePath(), shown("c.jpg"));

    // A station without a usable list empties the carousel and keeps the picture.
    for (const Json &record : {station({}), Json{{"name", "No list"}}, Json{{"billboard", "text"}}}) {
        SCOPED_TRACE(record.dump());
        // Refills the carousel on each pass, so that the record has entries to remove, a step to
        // cancel and a picture, d.jpg, to leave in place.
        f.carousel.updateBillboardData(station({c, d}));
        // An empty list, a missing list and a list that is text all clear the entries, whereas a
        // wholly empty record leaves everything alone.
        f.carousel.updateBillboardData(record);
        EXPECT_TRUE(f.carousel.billboardEntries().empty());
        EXPECT_EQ(f.carousel.imagePath(), shown("d.jpg"));
        EXPECT_FALSE(f.clock.pending());
    }
    EXPECT_TRUE(f.errors.isEmpty());
}

TEST(BillboardCarousel, MalformedDataIsAnErrorOfTheStepThatMeetsIt)
{
    const Json a = openEntry("https://a", "a.jpg");
    struct Case {
        const char *name;
        std::vector<Json> billboard;
        bool entriesKept; // the list was built; the error came from a step
    };
    // Wrong element or picture types already fail while the list is built, and no entries remain.
    // A wrong from, to or link is noticed only when a step reaches that entry; the bad one stands
    // second because the update's first step goes there.
    const Case cases[] = {
        {"an element that is not a map", {a, "b.jpg"}, false},
        {"a picture map with a number", {a, openEntry("https://m", {{"one", "m1.jpg"}, {"two", 2}})}, false},
        {"from that is not text", {a, with(openEntry("https://b", "b.jpg"), "from", 20200101)}, true},
        {"to that is not text", {a, with(openEntry("https://b", "b.jpg"), "to", Json::array())}, true},
        {"a link that is not text", {a, with(openEntry("https://b", "b.jpg"), "link", Json{{"href", "x"}})}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The caller of the update gets the error as the returned text, both from building the
        // list and from the first step.
        EXPECT_FALSE(f.carousel.updateBillboardData(station(c.billboard)).isEmpty());
        EXPECT_EQ(f.carousel.billboardEntries().size(), c.entriesKept ? 2u : 0u);
        EXPECT_EQ(f.carousel.imagePath(), QStringLiteral("default.png"));
        EXPECT_FALSE(f.clock.pending());
    }

    // A step reached by the timer reports its error and stops the rotation.
    Fixture f;
    // The bad entry stands first because the update steps straight to the second. So a shows at
    // once, c at 3 s, and the wrap at 6 s meets the bad one.
    f.carousel.updateBillboardData(
        station({with(openEntry("https://b", "b.jpg"), "to", 7), a, openEntry("https://c", "c.jpg")}));
    EXPECT_EQ(f.carousel.imagePath(), shown("a.jpg"));
    f.clock.advance(3000);
    EXPECT_EQ(f.carousel.imagePath(), shown("c.jpg"));
    f.clock.advance(3000);
    // A step run by the timer has no caller to return its error to, so it goes to the error
    // callback. It arrives once, since nothing is armed afterwards.
    EXPECT_EQ(f.errors.size(), 1);
    EXPECT_FALSE(f.clock.pending());
}

TEST(BillboardCarousel, TapsOpenTheCurrentEntrysLink)
{
    Fixture f;
    f.carousel.updateBillboardData(
        station({openEntry("https://a", "a.jpg"), openEntry("https://b", "b.jpg"), without(openEntry("https://n", "n.jpg"), "link")}));
    QString error;
    // The first step has already moved on to the second entry, so the tap gives b's link and not
    // a's.
    EXPECT_EQ(f.carousel.tapLink(&error), QStringLiteral("https://b"));
    f.clock.advance(3000); // the step stops at the entry without a link
    // The index moves to the entry that stopped the rotation, and a tap there finds no link and
    // says so in the error text.
    EXPECT_EQ(f.carousel.entryIndex(), 2);
    EXPECT_EQ(f.carousel.tapLink(&error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
}

TEST(BillboardCarousel, PicturePathsAndTheEndOfThePanel)
{
    // Outlives the carousel in the inner block, so its pending state can still be read after the
    // carousel is gone.
    VirtualClock clock;
    {
        // The change callback is empty and no error callback is given, so the carousel has to work
        // without either.
        BillboardCarousel carousel(clock, {});
        EXPECT_EQ(carousel.imagePath(), QStringLiteral("default.png"));
        carousel.loadImg(QStringLiteral("x y.jpg"));
        // The name goes into the path as it is; the space is not percent-encoded.
        EXPECT_EQ(carousel.imagePath(), QStringLiteral("/uploads/x y.jpg"));
        carousel.loadImg(QString());
        // An empty name gives "/default.jpg", which differs from the "default.png" shown before
        // any picture is loaded.
        EXPECT_EQ(carousel.imagePath(), QStringLiteral("/default.jpg"));
        carousel.updateBillboardData(station({openEntry("https://a", "a.jpg")}));
        // Makes sure a step is armed, as otherwise the check after the block would prove nothing.
        EXPECT_TRUE(clock.pending());
    }
    EXPECT_FALSE(clock.pending()) << "the end of the panel cancels the pending step";
}
