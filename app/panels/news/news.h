#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "plugins/api/web_view.h"

namespace app {

// The news panel's object: the service's news page in an embedded web view, and whether a
// navigation is under way (the view draws a progress ring over the page while it is).
//
// Created with its panel each time the panel is selected, with a controller of its own, so the
// page is loaded afresh from its start; the controller and the page's view go with it.
// `_initializeWebView` runs once the panel is on the screen (componentComplete).
//
// Every loading-state event and every failure goes to the diagnostic output only; the
// listener sees the page, or the rings.
//
// Thread rules: UI thread only.
class news : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(News)

    Q_PROPERTY(plugins::WebViewController *webController READ webController CONSTANT)
    Q_PROPERTY(bool isPageLoading READ isPageLoading NOTIFY isPageLoadingChanged)

public:
    // The web view plug-in of the running engine makes the controller; tests may hand in one.
    explicit news(QObject *parent = nullptr);
    news(plugins::WebView *webView, const QUrl &newsUrl, QObject *parent = nullptr);

    plugins::WebViewController *webController() const { return m_webController; }
    bool isPageLoading() const { return m_isPageLoading; }
    QUrl newsUrl() const { return m_newsUrl; }

    // The site host's news page.
    static QUrl defaultNewsUrl();

    // The bar's buttons: each starts its move and does not wait for it.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    Q_INVOKABLE void reload();
    // The view could not draw the page (the web engine's QML module did not load).
    Q_INVOKABLE void pageViewFailed(const QString &error);

    void classBegin() override {}
    void componentComplete() override;

    void _initializeWebView();

signals:
    void isPageLoadingChanged();

private:
    void setPageLoading(bool loading);
    void initializationFailed(const QString &error);
    void onLoadingState(plugins::WebViewController::LoadingState state);

    QPointer<plugins::WebViewController> m_webController;
    QUrl m_newsUrl;
    bool m_isPageLoading = true;
    bool m_initializing = false;
};

} // namespace app
