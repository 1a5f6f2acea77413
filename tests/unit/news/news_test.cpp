// The news panel's object: the order of its set-up steps, the one diagnostic line when any of
// them fails (with the real web view controller's texts where it fails without a web engine),
// and the overlay ring's state from the loading events.

#include <functional>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "app/panels/news/news.h"
#include "plugins/fake/fake_plugins.h"
#include "plugins/qt/qt_web_view.h"
#include "output_capture.h"
#include "test_application.h"
#include "wait_for.h"

namespace {

using plugins::Status;
using plugins::WebViewController;
using plugins::fake::FakeWebView;
using plugins::fake::FakeWebViewController;

const QUrl kNews(QStringLiteral("http://127.0.0.1:18602/news"));

// Lets queued completions run.
void settle()
{
    // One pass may not be enough, as a completion can queue the next step; twenty leave ample room
    // for the chain of set-up steps.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

class NewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testApplication<QGuiApplication>("news_test");
    }

    // The cast is unchecked, so this is only for panels built on the fixture's fake web view, not
    // for those with a null or a real one.
    FakeWebViewController *controllerOf(app::news &panel) { return static_cast<FakeWebViewController *>(panel.webController()); }

    FakeWebView webView;
};

TEST_F(NewsTest, AFailingStepEndsTheSetUpWithOneLineAndNoRing)
{
    struct Case {
        const char *name;
        std::function<void(FakeWebViewController *)> arrange;
        QStringList calls;
        const char *error;
    };
    // The complete sequence in its required order. A case expects a prefix of it, ending with the
    // step that fails: mid(0, 2) means the background call was made and loadUrl was not.
    const QStringList all{QStringLiteral("initialize"), QStringLiteral("setBackgroundColor #00000000"),
                          QStringLiteral("loadUrl ") + kNews.toString()};
    // The name "first navigation" is also compared in the loop below to decide whether loading
    // events are sent. Renaming it in one place only would leave that case waiting until the
    // timeout.
    const Case cases[] = {
        {"initialise", [](auto *c) { c->initializeResult = Status::failure(QStringLiteral("no engine")); }, all.mid(0, 1), "no engine"},
        {"background", [](auto *c) { c->backgroundResult = Status::failure(QStringLiteral("no colour")); }, all.mid(0, 2), "no colour"},
        {"load", [](auto *c) { c->loadResult = Status::failure(QStringLiteral("not a web page")); }, all, "not a web page"},
        {"first navigation",
         [](auto *c) {
             // In this case every call succeeds and the failure comes from the navigation itself,
             // so the fake is made to report an ended navigation once its state reaches completed.
             // The controller is also the context object, so the connection goes away with it.
             QObject::connect(c, &WebViewController::loadingStateChanged, c, [c](WebViewController::LoadingState s) {
                 if (s == WebViewController::LoadingState::NavigationCompleted)
                     emit c->navigationEnded(Status::failure(QStringLiteral("net::ERR_CONNECTION_REFUSED")));
             });
         },
         all, "net::ERR_CONNECTION_REFUSED"},
    };
    for (const Case &c : cases) {
        OutputCapture out(1);
        app::news panel(&webView, kNews);
        FakeWebViewController *controller = controllerOf(panel);
        // Has to come before componentComplete, which starts the set-up that uses these results.
        c.arrange(controller);
        // The ring shows from construction on, before any set-up step has run.
        EXPECT_TRUE(panel.isPageLoading()) << c.name;
        panel.componentComplete();
        settle();
        if (QLatin1String(c.name) == QLatin1String("first navigation")) {
            controller->emitLoadingState(WebViewController::LoadingState::Loading);
            controller->emitLoadingState(WebViewController::LoadingState::NavigationCompleted);
        }
        ASSERT_TRUE(waitFor([&] { return !panel.isPageLoading(); })) << c.name;
        EXPECT_EQ(controller->calls, c.calls) << c.name;
        const QString expected = QStringLiteral("Failed to initialize WebView: %1\n").arg(QLatin1String(c.error));
        // The count rules out a second report, from this step or a later one, and the next check
        // ties the one line to its reason and its line end.
        EXPECT_EQ(out.text().count(QStringLiteral("Failed to initialize WebView: ")), 1) << c.name;
        EXPECT_TRUE(out.text().contains(expected)) << c.name << ": " << out.text().toStdString();
    }
}

TEST_F(NewsTest, TheRingFollowsTheNavigationsOnceThePageIsShown)
{
    OutputCapture out(1);
    app::news panel(&webView, kNews);
    FakeWebViewController *controller = controllerOf(panel);
    panel.componentComplete();
    settle();
    // The first navigation: the ring stays until it has ended.
    controller->emitLoadingState(WebViewController::LoadingState::Loading);
    EXPECT_TRUE(panel.isPageLoading());
    // A successful end of the first navigation hides the ring without any NavigationCompleted
    // state having been sent.
    emit controller->navigationEnded(Status::ok());
    EXPECT_FALSE(panel.isPageLoading());

    // Following a link, and reload: each shows the ring until its navigation completes.
    for (int i = 0; i < 2; ++i) {
        controller->emitLoadingState(WebViewController::LoadingState::Loading);
        EXPECT_TRUE(panel.isPageLoading());
        controller->emitLoadingState(WebViewController::LoadingState::NavigationCompleted);
        EXPECT_FALSE(panel.isPageLoading());
    }
    // A state that starts no navigation must leave the ring hidden.
    controller->emitLoadingState(WebViewController::LoadingState::None);
    EXPECT_FALSE(panel.isPageLoading());
    EXPECT_FALSE(out.text().contains(QStringLiteral("Failed")));
    // One line for each state sent: Loading at first, two for each of the two rounds, and None at
    // the end make 1 + 4 + 1 = 6. The navigationEnded signal adds none.
    EXPECT_EQ(out.text().count(QStringLiteral("news: loading state: ")), 6) << out.text().toStdString();
}

TEST_F(NewsTest, ButtonsOnlyStartTheirMoveAndReportAFailure)
{
    OutputCapture out(1);
    app::news panel(&webView, kNews);
    FakeWebViewController *controller = controllerOf(panel);
    // All three moves share this result, so each of them fails with the same text.
    controller->historyResult = Status::failure(QStringLiteral("the web view is not shown yet"));
    panel.goBack();
    panel.goForward();
    panel.reload();
    // Compared before the event loop runs, so each button must reach the controller within its own
    // call. As componentComplete was not called, no set-up steps appear in the list.
    EXPECT_EQ(controller->calls, (QStringList{"goBack", "goForward", "reload"}));
    // The reports may come later than the calls, hence the wait; three occurrences mean that no
    // button's failure was lost.
    ASSERT_TRUE(waitFor([&] { return out.text().count(QStringLiteral("the web view is not shown yet")) == 3; })) << out.text().toStdString();
}

TEST_F(NewsTest, WithoutAWebViewPlugInTheSetUpFails)
{
    OutputCapture out(1);
    app::news panel(nullptr, kNews);
    EXPECT_EQ(panel.webController(), nullptr);
    panel.componentComplete();
    // There is no waiting here: without a controller the set-up has to fail, hide the ring and
    // write its line before componentComplete returns.
    EXPECT_FALSE(panel.isPageLoading());
    EXPECT_TRUE(out.text().contains(QStringLiteral("Failed to initialize WebView: no web view plug-in is registered")));
}

// The failures the real controller gives without a web engine reach the diagnostic output
// with its own texts.
TEST_F(NewsTest, TheRealControllersFailuresReachTheDiagnosticOutput)
{
    struct Case {
        const char *name;
        bool engineAvailable;
        QUrl url;
        const char *line;
    };
    // The second case turns the engine on so that the set-up gets past the first check and fails
    // on the URL's scheme instead.
    const Case cases[] = {
        {"no web engine", false, kNews, "Failed to initialize WebView: the web engine was not started by the host\n"},
        {"not a web page", true, QUrl(QStringLiteral("file:///etc/passwd")),
         "Failed to initialize WebView: only http and https pages are loaded, not file:///etc/passwd\n"},
    };
    for (const Case &c : cases) {
        // The setting is static and outlives the QtWebView objects, so each case sets it before
        // creating its own.
        plugins::QtWebView::setEngineAvailable(c.engineAvailable);
        plugins::QtWebView webView;
        OutputCapture out(1);
        app::news panel(&webView, c.url);
        // Confirms that the panel got the real controller; a null one would also fail here, before
        // the texts are compared.
        ASSERT_NE(dynamic_cast<plugins::QtWebViewController *>(panel.webController()), nullptr);
        panel.componentComplete();
        ASSERT_TRUE(waitFor([&] { return !panel.isPageLoading(); })) << c.name;
        EXPECT_EQ(out.text().count(QStringLiteral("Failed to initialize WebView: ")), 1) << c.name;
        EXPECT_TRUE(out.text().contains(QLatin1String(c.line))) << c.name << ": " << out.text().toStdString();
    }

    // History moves before the page's view exists.
    plugins::QtWebView::setEngineAvailable(true);
    plugins::QtWebView webView;
    OutputCapture out(1);
    // componentComplete is left out on purpose, so no view is ever created and each move has to be
    // refused.
    app::news panel(&webView, kNews);
    panel.goBack();
    panel.goForward();
    panel.reload();
    const QStringList lines{QStringLiteral("news: go back: the web view is not shown yet\n"), QStringLiteral("news: go forward: the web view is not shown yet\n"),
                            QStringLiteral("news: reload: the web view is not shown yet\n")};
    // Waits for all three reports first; the lines are then looked up one by one, so their order
    // does not matter.
    ASSERT_TRUE(waitFor([&] { return out.text().count(QStringLiteral("the web view is not shown yet")) == 3; })) << out.text().toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(out.text().contains(line)) << out.text().toStdString();
    // Puts the static setting back to off, so that tests running later in this process do not
    // inherit it.
    plugins::QtWebView::setEngineAvailable(false);
}

} // namespace
