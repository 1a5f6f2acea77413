// The charts and last-played panels as a listener meets them: the real views (ChartsPanel,
// LastPlayedPanel) in a window, their objects, and the main screen, against the local radio
// service and the answers its control interface shapes: what the rows and messages show
// (service text always as written), and how the rows meet the pointer.

#include <memory>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include "app/panels/chart/chart.h"
#include "app/panels/last/last.h"
#include "main_screen_fixture.h"
#include "service_text_checks.h"

// The module's types, linked in from app_core; the views are found in its resources.
void qml_register_types_Kestrune_App();

namespace {

const QString kChartPath = QStringLiteral("/load/charts/data.xml");
const QString kZuraHistory = QStringLiteral("/meta/history/zuravevidez/zuravevidez.json");
const QString kNordHistory = QStringLiteral("/meta/history/nordlicht/nordlicht.json");

// Two stations of the local service, with their real histories.
Json serviceStations()
{
    return Json::parse(R"({
        "zuravevidez": {"name": "Zuravevidez Hits", "url1": "http://127.0.0.1:9/z", "id": 3,
                        "meta": "/meta/history/zuravevidez/zuravevidez.json"},
        "nordlicht": {"name": "Café Nordlicht", "url1": "http://127.0.0.1:9/n", "id": 1,
                      "meta": "/meta/history/nordlicht/nordlicht.json"}
    })");
}

QString text(QObject *item, const char *name)
{
    QObject *child = item ? item->findChild<QObject *>(QLatin1String(name)) : nullptr;
    return child ? child->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

class PanelsTest : public MainScreenTest {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "chart_last_integration_test";
        static char *argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) {
            new QGuiApplication(argc, argv);
            qml_register_types_Kestrune_App();
        }
    }

    void SetUp() override
    {
        MainScreenTest::SetUp();
        if (IsSkipped())
            return;
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(900, 1400);
        window->show();
    }

    void TearDown() override
    {
        panel.reset();
        window.reset();
        engine.reset();
    }

    // Makes the named view as the main screen does: the last-played panel with the station
    // catalogue, both with the layout flag.
    QQuickItem *show(const char *view, bool wide = true)
    {
        panel.reset();
        QQmlComponent component(engine.get());
        component.setData(QByteArray("import Kestrune.App\n") + view + " {}\n", QUrl(QStringLiteral("qrc:/test.qml")));
        QVariantMap properties {{"wide", wide}};
        if (QByteArray(view) == "LastPlayedPanel")
            properties.insert("catalogue", QVariant::fromValue(screen->catalogue()));
        QObject *made = component.createWithInitialProperties(properties);
        EXPECT_TRUE(made) << component.errorString().toStdString();
        panel.reset(qobject_cast<QQuickItem *>(made));
        if (panel) {
            panel->setParentItem(window->contentItem());
            panel->setSize(window->size());
        }
        return panel.get();
    }

    template <typename State>
    State *stateOf(const char *property)
    {
        return panel ? qobject_cast<State *>(panel->property(property).value<QObject *>()) : nullptr;
    }

    template <typename State>
    bool waitUntilDone(State *state)
    {
        return state && waitFor([&] { return state->status() != State::Running; }, 60000);
    }

    QQuickItem *list() { return panel ? panel->findChild<QQuickItem *>(QStringLiteral("songList")) : nullptr; }

    // The row at position index, scrolled into view first (rows are made only there).
    QQuickItem *row(int index)
    {
        QQuickItem *view = list();
        if (!view)
            return nullptr;
        QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0 /* Beginning */));
        QQuickItem *found = nullptr;
        waitFor([&] {
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
            return found != nullptr;
        }, 30000);
        return found;
    }

    int pictureStatus(QQuickItem *row)
    {
        QObject *picture = row ? row->findChild<QObject *>(QStringLiteral("songPicture")) : nullptr;
        return picture ? picture->property("status").toInt() : -1;
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> panel;
};

enum ImageStatus { Null, Ready, Loading, Error };

// Pictures are drawn by the service on their first request; on a loaded machine that and the
// module's few connections per host take a while.
constexpr int kPictureTimeoutMs = 60000;

// ------------------------------------------------------------------ charts

TEST_F(PanelsTest, ChartsShowTheFirstTwentySongsWithTheirNamesReadAsHtml)
{
    show("ChartsPanel");
    auto *state = stateOf<app::chart>("chart");
    ASSERT_TRUE(waitUntilDone(state));
    ASSERT_EQ(state->status(), app::chart::Completed) << state->message().toStdString();
    EXPECT_EQ(state->message(), "");
    EXPECT_EQ(list()->property("count").toInt(), 20);

    struct Row {
        int index;
        const char *position, *title, *artist;
    };
    const Row rows[] = {
        {0, "1", "Glass Horizon", "Nova Reyes"},             // a bold element in the artist
        {2, "3", "Don't Look Back", "Orbit Kids"},           // an apostrophe reference
        {3, "4", "Seasoning", "Salt & Pepper Trio"},         // an ampersand escaped twice
        {7, "8", "\u591c\u306e\u6d77", "Hana Takeda"},       // inside a section
        {9, "10", "Fog & Tea", "Quiet Harbour"},             // one group deeper
        {12, "", "Kiln", "Copper & Clay"},                   // no num
        {13, "14", "Signal Lost", "Rosie O'Hara"},
        {15, "16", "Tidewater", "North Pier"},               // no img
        {19, "20", "Lantern Light", "The Lanterns"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.index);
        QQuickItem *item = row(r.index);
        ASSERT_TRUE(item);
        EXPECT_EQ(text(item, "songPosition"), QString::fromUtf8(r.position));
        EXPECT_EQ(text(item, "songTitle"), QString::fromUtf8(r.title));
        EXPECT_EQ(text(item, "songArtist"), QString::fromUtf8(r.artist));
    }

    // The song without img asks for the bare folder, fails, and keeps the rest of its row.
    QQuickItem *bare = row(15);
    ASSERT_TRUE(waitFor([&] { return pictureStatus(bare) == Error; }, kPictureTimeoutMs));
    EXPECT_EQ(text(bare, "songTitle"), "Tidewater");
    EXPECT_EQ(text(bare, "songPosition"), "16");
    EXPECT_FALSE(control.requests(QStringLiteral("/load/charts/images/"), "GET").empty());
    QQuickItem *first = row(0);
    EXPECT_TRUE(waitFor([&] { return pictureStatus(first) == Ready; }, kPictureTimeoutMs));
}

TEST_F(PanelsTest, ChartsAnswersThatAreNotAChartShowTheirText)
{
    struct Case {
        const char *name;
        Json answer;
        const char *shown; // the whole text, or its start when it ends in "..."
    };
    const Case cases[] = {
        {"404", {{"status", 404}}, "Error: Exception: Failed to load chart data"},
        {"500", {{"status", 500}, {"body", "<charts/>"}}, "Error: Exception: Failed to load chart data"},
        {"broken XML", {{"body", "<charts><song num=\"1\"></charts>"}, {"content_type", "text/xml"}}, "Error: XmlException: ..."},
        {"no songs", {{"body", "<charts><chart/></charts>"}, {"content_type", "text/xml"}}, "No data available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        Json answer = c.answer;
        answer["path"] = kChartPath.toStdString();
        control.override(answer);
        show("ChartsPanel");
        auto *state = stateOf<app::chart>("chart");
        ASSERT_TRUE(waitUntilDone(state));
        QString shown = QString::fromUtf8(c.shown);
        if (shown.endsWith(QLatin1String("...")))
            EXPECT_TRUE(state->message().startsWith(shown.chopped(3))) << state->message().toStdString();
        else
            EXPECT_EQ(state->message(), shown);
        EXPECT_EQ(text(panel.get(), "panelMessage"), state->message());
        EXPECT_FALSE(list()->isVisible());
    }
}

// ------------------------------------------------------------------ last played

TEST_F(PanelsTest, LastPlayedFollowsTheStationOnlyWhenItIsMadeAgain)
{
    startWithStations(serviceStations());
    select(0);
    ASSERT_EQ(screen->catalogue()->historyPath(), kZuraHistory);

    show("LastPlayedPanel");
    auto *state = stateOf<app::last>("last");
    ASSERT_TRUE(waitUntilDone(state));
    ASSERT_EQ(state->status(), app::last::Completed) << state->message().toStdString();
    const int count = list()->property("count").toInt();
    ASSERT_GE(count, 2);
    // The history repeats a title; the list holds each title once.
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << text(row(i), "songTitle");
    EXPECT_EQ(titles.removeDuplicates(), 0) << titles.join(u',').toStdString();
    EXPECT_TRUE(titles.contains(QString::fromUtf8("Caf\u00e9 No\u00ebl"))) << titles.join(u',').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(1[0-2]|[1-9]):[0-5][0-9] (AM|PM)$")).match(text(row(0), "songTime")).hasMatch());

    // Another station while the panel is shown: nothing is fetched, nothing changes.
    select(1);
    ASSERT_EQ(screen->catalogue()->historyPath(), kNordHistory);
    settle(500);
    EXPECT_TRUE(control.requests(kNordHistory, "GET").empty());
    EXPECT_EQ(state->historyPath(), kZuraHistory);
    EXPECT_EQ(list()->property("count").toInt(), count);

    // Made again, the panel fetches the new station's history.
    show("LastPlayedPanel");
    state = stateOf<app::last>("last");
    ASSERT_TRUE(waitUntilDone(state));
    EXPECT_EQ(control.requests(kNordHistory, "GET").size(), 1u);
    EXPECT_EQ(state->status(), app::last::Completed);
    QStringList nordTitles;
    for (int i = 0; i < list()->property("count").toInt(); ++i)
        nordTitles << text(row(i), "songTitle");
    EXPECT_TRUE(nordTitles.contains(QStringLiteral("Nordlys"))) << nordTitles.join(u',').toStdString();
}

TEST_F(PanelsTest, LastPlayedAnswersThatAreNotAHistoryShowTheirText)
{
    // The history path before any station is selected.
    ASSERT_EQ(screen->catalogue()->historyPath(), kZuraHistory);
    const std::string b = QByteArray("x").toBase64().toStdString();
    struct Case {
        const char *name;
        Json answer;
        const char *shown;
    };
    const Case cases[] = {
        {"404", {{"status", 404}}, "Error: Exception: Failed to load last played data"},
        {"500", {{"status", 500}}, "Error: Exception: Failed to load last played data"},
        {"broken JSON", {{"body", "{\"1\": {"}}, "Error: FormatException: The document is not valid JSON"},
        {"a list", {{"body", "[]"}}, "Error: FormatException: the play history is not a JSON object"},
        {"bad Base64", {{"body", R"({"1": {"time": "@@@@", "artist": "", "title": "", "song": "", "image": ""}})"}},
         "Error: FormatException: member \"time\" of the play \"1\" is not valid Base64"},
        {"empty object", {{"body", "{}"}}, "No data available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        Json answer = c.answer;
        answer["path"] = kZuraHistory.toStdString();
        control.override(answer);
        show("LastPlayedPanel", false);
        auto *state = stateOf<app::last>("last");
        ASSERT_TRUE(waitUntilDone(state));
        EXPECT_EQ(state->message(), QString::fromUtf8(c.shown));
        EXPECT_EQ(text(panel.get(), "panelMessage"), state->message());
        QObject *scrim = panel->findChild<QObject *>(QStringLiteral("loadingScrim"));
        ASSERT_TRUE(scrim);
        EXPECT_FALSE(scrim->property("visible").toBool());
    }
}

// The message quotes the service's value, of any length: the listener still reads it from its
// start, inside the panel (a message taller than the panel began above it and ran over the
// player bar below).
TEST_F(PanelsTest, LastPlayedMessageOfAnyLengthStaysInThePanel)
{
    QString time;
    for (int i = 0; i < 4000; ++i)
        time += QStringLiteral("word ");
    const std::string b64 = [](const QString &t) { return t.toUtf8().toBase64().toStdString(); }(time);
    const Json play = {{"time", b64}, {"artist", ""}, {"title", ""}, {"song", ""}, {"image", ""}};
    control.override({{"path", kZuraHistory.toStdString()}, {"body", Json {{"1", play}}.dump()}, {"content_type", "application/json"}});
    show("LastPlayedPanel", false);
    auto *state = stateOf<app::last>("last");
    ASSERT_TRUE(waitUntilDone(state));
    ASSERT_TRUE(state->message().startsWith(QStringLiteral("Error: FormatException: the play \"1\" has a time that is not ISO 8601: word")))
        << state->message().left(200).toStdString();
    auto *message = panel->findChild<QQuickItem *>(QStringLiteral("panelMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->y(), 0) << "the message begins above the panel";
    EXPECT_LE(message->y() + message->height(), panel->height()) << "the message runs out of the panel";
}

TEST_F(PanelsTest, LastPlayedDimsWhileLoadingAndRingsASlowPictureUntilItArrives)
{
    const QString history = QStringLiteral("/meta/history/slow.json");
    const QString picture = QStringLiteral("/meta/cache/default.jpg");
    auto b64 = [](const char *text) { return QByteArray(text).toBase64().toStdString(); };
    const Json play = {{"time", b64("2024-05-01T15:07:00")}, {"artist", b64("Ann")}, {"title", b64("Slow")},
                       {"song", b64("Ann - Slow")}, {"image", b64("cache/default.jpg")}};
    const Json broken = {{"time", b64("2024-05-01T00:05:00Z")}, {"artist", b64("Bo")}, {"title", b64("Gone")},
                         {"song", b64("Bo - Gone")}, {"image", b64("cache/missing.jpg")}};
    control.override({{"path", history.toStdString()}, {"body", Json {{"1", broken}, {"2", play}}.dump()},
                      {"content_type", "application/json"}, {"delay_ms", 1500}});
    control.override({{"path", picture.toStdString()}, {"delay_ms", 2500}});

    // The main screen hands over a path of the service; here one the control interface serves.
    Json stations = serviceStations();
    stations["zuravevidez"]["meta"] = history.toStdString();
    startWithStations(stations);
    select(0);

    show("LastPlayedPanel");
    auto *state = stateOf<app::last>("last");
    ASSERT_TRUE(state);
    QObject *scrim = panel->findChild<QObject *>(QStringLiteral("loadingScrim"));
    ASSERT_TRUE(scrim);
    EXPECT_TRUE(scrim->property("visible").toBool());
    ASSERT_TRUE(waitUntilDone(state));
    EXPECT_FALSE(scrim->property("visible").toBool());
    ASSERT_EQ(list()->property("count").toInt(), 2);

    QQuickItem *slow = row(0);
    ASSERT_TRUE(slow);
    EXPECT_EQ(text(slow, "songTitle"), "Slow");
    EXPECT_EQ(text(slow, "songTime"), "3:07 PM");
    QObject *ring = slow->findChild<QObject *>(QStringLiteral("pictureProgress"));
    ASSERT_TRUE(ring);
    EXPECT_EQ(pictureStatus(slow), Loading);
    EXPECT_TRUE(ring->property("visible").toBool());
    EXPECT_FALSE(state->isImageLoaded(0));
    ASSERT_TRUE(waitFor([&] { return pictureStatus(slow) == Ready; }, kPictureTimeoutMs));
    EXPECT_FALSE(ring->property("visible").toBool());
    EXPECT_TRUE(state->isImageLoaded(0));

    // A picture that fails: the circle stays empty, the row complete, its position marked.
    QQuickItem *gone = row(1);
    ASSERT_TRUE(waitFor([&] { return pictureStatus(gone) == Error; }, kPictureTimeoutMs));
    EXPECT_EQ(text(gone, "songTitle"), "Gone");
    EXPECT_EQ(text(gone, "songArtist"), "Bo");
    EXPECT_EQ(text(gone, "songTime"), "12:05 AM");
    EXPECT_FALSE(gone->findChild<QObject *>(QStringLiteral("pictureProgress"))->property("visible").toBool());
    EXPECT_TRUE(state->isImageLoaded(1));
}

TEST_F(PanelsTest, LastPlayedRefusesAPathThatWouldLeaveThePlayerHost)
{
    // Joined directly to the host, these would name another port or host.
    for (const char *path : {"@127.0.0.1:9/meta/history/x.json", ":9/x.json", "meta/history/x.json", ""}) {
        SCOPED_TRACE(path);
        app::last state;
        state.setHistoryPath(QString::fromLatin1(path));
        state.start();
        ASSERT_TRUE(waitUntilDone(&state));
        EXPECT_EQ(state.status(), app::last::Failed);
        EXPECT_EQ(state.message(), QStringLiteral("Error: The history path does not begin with \"/\": %1").arg(QLatin1String(path)));
    }
}

// ------------------------------------------------------------------ both panels

// Text from the service shows as written in every row and message of both panels: a name
// holding markup is not drawn bold, and the address an <img> in it names is never fetched.
TEST_F(PanelsTest, ServiceTextWithMarkupShowsAsWrittenAndFetchesNothing)
{
    CountingServer leak;
    ASSERT_TRUE(leak.listening());
    const QString img = QStringLiteral("<img src=\"%1\">").arg(leak.url(QStringLiteral("/leak.png")));
    const QString bold = QStringLiteral("<b>bold</b>");
    // The chart's names are read as HTML: markup meant as text comes escaped, and escaped again
    // for the XML attribute.
    auto asName = [](const QString &text) { return text.toHtmlEscaped().toHtmlEscaped(); };
    const QString chart = QStringLiteral("<charts><chart name=\"Top\">"
                                         "<song num=\"%1\" artist=\"%2\" title=\"%3\" img=\"none.jpg\"/>"
                                         "<song num=\"2\" artist=\"%4\" title=\"Plain &amp;amp; %5\" img=\"none.jpg\"/>"
                                         "</chart></charts>")
                              .arg(bold.toHtmlEscaped(), asName(bold), asName(img), asName(img + bold), asName(bold));
    auto b64 = [](const QString &text) { return text.toUtf8().toBase64().toStdString(); };
    const Json play = {{"time", b64(QStringLiteral("2024-05-01T15:07:00"))}, {"artist", b64(bold)}, {"title", b64(img)},
                       {"song", b64(bold + QStringLiteral(" - ") + img)}, {"image", b64(QStringLiteral("cache/default.jpg"))}};
    const Json badPlay = {{"time", "@@@@"}, {"artist", ""}, {"title", ""}, {"song", ""}, {"image", ""}};

    struct Case {
        const char *name;
        const char *view;
        QString path;
        Json answer;
        QStringList shown; // each shown by some visible item, exactly
    };
    const Case cases[] = {
        {"chart rows", "ChartsPanel", kChartPath, {{"body", chart.toStdString()}, {"content_type", "text/xml"}},
         {bold, img, img + bold, QStringLiteral("Plain & ") + bold}},
        {"history rows", "LastPlayedPanel", kZuraHistory, {{"body", Json {{"1", play}}.dump()}}, {bold, img}},
        {"history message quoting a key", "LastPlayedPanel", kZuraHistory,
         {{"body", Json {{img.toStdString(), badPlay}}.dump()}},
         {QStringLiteral("Error: FormatException: member \"time\" of the play \"%1\" is not valid Base64").arg(img)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        Json answer = c.answer;
        answer["path"] = c.path.toStdString();
        control.override(answer);
        show(c.view);
        ASSERT_TRUE(waitFor([&] {
            QStringList texts;
            collectShownTexts(window->contentItem(), texts);
            for (const QString &expected : c.shown)
                if (!texts.contains(expected))
                    return false;
            return true;
        })) << [&] { QStringList texts; collectShownTexts(window->contentItem(), texts); return texts.join(u'|').toStdString(); }();
        QStringList asMarkup;
        collectMarkupShownAsMarkup(window->contentItem(), asMarkup);
        EXPECT_EQ(asMarkup, QStringList());
        settle(500); // a picture a text would fetch is asked for while the frame is drawn
    }
    EXPECT_EQ(leak.connections(), 0) << "a text fetched the picture its markup names";
}

// A click on a row does nothing, so nothing about the row changes under the pointer.
TEST_F(PanelsTest, RowsDoNotAnswerThePointer)
{
    startWithStations(serviceStations());
    select(0);
    for (const char *view : {"ChartsPanel", "LastPlayedPanel"}) {
        SCOPED_TRACE(view);
        show(view);
        QQuickItem *first = row(0);
        ASSERT_TRUE(first);
        QQuickItem *card = first->findChild<QQuickItem *>(QStringLiteral("songCard"));
        ASSERT_TRUE(card);
        const QVariant colour = card->property("color");
        const QPoint centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
        QTest::mouseMove(window.get(), centre - QPoint(0, 200));
        QTest::mouseMove(window.get(), centre);
        settle(400); // past any colour animation
        EXPECT_EQ(card->property("color"), colour) << "the row lit up under the pointer";
        EXPECT_EQ(card->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseMove(window.get(), QPoint(1, window->height() - 1));
    }
}
