#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/common/service_endpoints.h"

namespace app {

// The VIP account: the remembered login, the check with the VIP host, the login dialog and
// logout. The password lives only in these fields and in the credential store; it is never
// written to the preference store, a log line or a channel.
//
// Thread rules: UI thread only.
class VipAccount : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The VIP account belongs to MainScreen")

    Q_PROPERTY(QVariant vipUser READ vipUser NOTIFY vipUserChanged)
    Q_PROPERTY(QVariant loginUser READ loginUser NOTIFY loginUserChanged)
    Q_PROPERTY(bool isVip READ isVip NOTIFY isVipChanged)

public:
    explicit VipAccount(QObject *parent = nullptr);

    // The Login / Logout entry of the drawer: the login dialog when nobody is logged in,
    // else logout.
    Q_INVOKABLE void loginLogout();
    // Start-up: the remembered login is greeted at once and checked in the background.
    void loadUser();
    // Checks loginUser and loginPass with the VIP host.
    void vipAuth();
    // Reads the remembered login and asks the view for the login dialog.
    void vipOn();
    // Forgets the login and returns to the url1 streams.
    void vipOff();
    // "OK" of the login dialog with the two fields' texts (also when empty). "Cancel" changes
    // nothing and needs no call.
    Q_INVOKABLE void loginAccepted(const QString &user, const QString &password);

    QVariant vipUser() const { return nullable(m_vipUser); }
    QVariant loginUser() const { return nullable(m_loginUser); }
    const std::optional<QString> &loginPass() const { return m_loginPass; }
    bool isVip() const { return m_isVip; }

signals:
    void vipUserChanged();
    void loginUserChanged();
    void isVipChanged();
    // After login and logout: the station that plays is to switch between its url1 and vip1
    // streams.
    void reselectRequested();
    // Requests to the view.
    void alertRequested(const QString &title, const QString &text);
    void toastRequested(const QString &text, bool withAction);
    // The "Orvane VIP" login dialog, pre-filled; it answers with loginAccepted or not at all.
    void loginDialogRequested(const QString &user, const QString &password);

private:
    static QVariant nullable(const std::optional<QString> &text)
    {
        return text ? QVariant(*text) : QVariant::fromValue(nullptr);
    }

    using LoginRead = std::function<void(const std::optional<QString> &user, const std::optional<QString> &password)>;
    // The stored user name and its remembered password (a legacy plaintext one is moved into
    // the credential store on the way).
    void readRememberedLogin(LoginRead done);
    void rememberPassword(const QString &user, const QString &password);
    void forgetPassword(const QString &user);
    void reportCredentialStore(const char *operation, const QString &error);
    // Once per account (a start): a plaintext password stays in the preference file because
    // no credential store took it.
    void reportPlaintextPassword(const QString &fileName);
    void setVipUser(const std::optional<QString> &name);
    void setIsVip(bool isVip);
    void setLoginFields(const std::optional<QString> &user, const std::optional<QString> &password);

    ServiceEndpoints m_endpoints;
    HttpClient m_http;
    std::optional<QString> m_vipUser;
    std::optional<QString> m_loginUser;
    std::optional<QString> m_loginPass;
    bool m_isVip = false;
    quint64 m_vipCheckSerial = 0; // the check whose answer counts; bumped by each check and logout
    bool m_plaintextPasswordReported = false;
};

} // namespace app
