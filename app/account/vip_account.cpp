/*
 * Signs the listener in and out of the VIP service and publishes the state as properties and
 * signals. Start-up and the accepted dialog both fill the login fields and then call vipAuth,
 * which takes its credentials from those fields; a valid answer sets the VIP state. Logout clears
 * the fields, the stored keys and the remembered password. The user name is kept in the preference
 * store and the password in the credential store, which answers later, so a remembered login is
 * handed on through callbacks.
 */
#include "app/account/vip_account.h"

#include <utility>

#include <QLoggingCategory>

#include "app/common/credential_store.h"
#include "app/common/preference_store.h"
#include "app/account/vip_check.h"

Q_LOGGING_CATEGORY(lcVip, "kestrune.app.vip")

namespace app {

namespace {

const QString kUserKey = QStringLiteral("user");
// Read and removed here but never written: no new plaintext password gets into the preference
// store.
const QString kLegacyPasswordKey = QStringLiteral("pass");
const QString kIsVipKey = QStringLiteral("isvip");
const QString kVipOnBootKey = QStringLiteral("viponboot");

// Null and empty count alike; a text of blanks only is not blank here.
bool isBlank(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

// A missing key gives nullopt, while a stored empty text stays an empty text, which is what vipOff
// leaves under the user key.
std::optional<QString> storedText(const QSettings &store, const QString &key)
{
    const QVariant value = store.value(key);
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

} // namespace

VipAccount::VipAccount(QObject *parent)
    : QObject(parent)
    , m_endpoints(ServiceEndpoints::current())
{
}

void VipAccount::loadUser()
{
    readRememberedLogin([this](const std::optional<QString> &user, const std::optional<QString> &password) {
        setLoginFields(user, password);
        // Returning here keeps a start without a remembered login silent; vipAuth would raise its
        // "Must enter a login" alert.
        if (isBlank(m_loginUser) || isBlank(m_loginPass))
            return;
        // The name is set ahead of the answer, so loginLogout already offers logout while the
        // check runs; a valid answer may replace it with the host's spelling.
        setVipUser(m_loginUser);
        vipAuth();
    });
}

void VipAccount::vipAuth()
{
    if (isBlank(m_loginUser) || isBlank(m_loginPass)) {
        emit alertRequested(QStringLiteral("Sorry"), QStringLiteral("Must enter a login"));
        return;
    }
    QString error;
    const auto url = vipCheckUrl(m_endpoints.vipHost, &error);
    if (!url) {
        emit alertRequested(QStringLiteral("Error"), error);
        return;
    }
    // Only the newest check may answer: one started before a later login or a logout speaks
    // for credentials that are no longer the listener's.
    const quint64 check = ++m_vipCheckSerial;
    // With this as context the callback does not run once the account is gone, so the captured
    // pointer is valid whenever it does.
    m_http.post(*url, kVipCheckContentType, vipCheckBody(*m_loginUser, *m_loginPass), this,
                [this, check](const HttpResponse &response) {
                    // If a first check took serial 1 and a second login raised it to 2, the first
                    // answer compares 1 with 2 and is dropped. A logout raises the serial in the
                    // same way.
                    if (check != m_vipCheckSerial) {
                        qCInfo(lcVip) << "vipAuth: an answer to an earlier check is dropped";
                        return;
                    }
                    // Must come before the test for 200: status 0 is not 200 either, and the
                    // transfer's own error text would give way to the general one.
                    if (response.status == 0) {
                        emit alertRequested(QStringLiteral("Error"), response.error);
                        return;
                    }
                    if (response.status != 200) {
                        emit alertRequested(QStringLiteral("Error"), QStringLiteral("Invalid response from server"));
                        return;
                    }
                    QString error;
                    const auto answer = parseVipAnswer(response, &error);
                    if (!answer) {
                        emit alertRequested(QStringLiteral("Error"), error);
                        return;
                    }
                    openPreferenceStore()->setValue(kIsVipKey, answer->valid);
                    if (!answer->valid) {
                        emit alertRequested(QStringLiteral("Error"), answer->user);
                        return;
                    }
                    emit toastRequested(QStringLiteral("Welcome, ") + answer->user + QStringLiteral("!"), true);
                    // Both properties change before reselectRequested goes out, so a directly
                    // connected slot already reads the new state.
                    setIsVip(true);
                    setVipUser(answer->user);
                    emit reselectRequested();
                });
}

void VipAccount::loginLogout()
{
    // The name decides, not isVip: a remembered user whose check is pending or has failed can
    // still log out.
    if (!m_vipUser) {
        vipOn();
        return;
    }
    vipOff(); // leaves vipUser null
}

void VipAccount::vipOn()
{
    readRememberedLogin([this](const std::optional<QString> &user, const std::optional<QString> &password) {
        setLoginFields(user, password);
        emit loginDialogRequested(m_loginUser.value_or(QString()), m_loginPass.value_or(QString()));
    });
}

void VipAccount::loginAccepted(const QString &user, const QString &password)
{
    setLoginFields(user, password);
    {
        const auto store = openPreferenceStore();
        // Read before setValue replaces it, since the old name is the only key to its credential
        // entry. Going from "ann" to "bob" removes the entry of "ann"; entering "ann" again
        // removes nothing and just overwrites her password.
        const QString previous = storedText(*store, kUserKey).value_or(QString());
        store->setValue(kUserKey, user);
        store->sync();
        // One remembered password at a time: the one of a name no longer used goes.
        if (!previous.isEmpty() && previous != user)
            forgetPassword(previous);
    }
    // The write finishes later and vipAuth does not wait for it: the check uses the fields, so a
    // failing credential store does not hold up the login.
    rememberPassword(user, password);
    vipAuth();
}

void VipAccount::vipOff()
{
    const auto store = openPreferenceStore();
    // Both names are taken before the fields and the user key are cleared; afterwards nothing
    // would tell which credential entries to delete.
    const QString storedUser = storedText(*store, kUserKey).value_or(QString());
    const QString enteredUser = m_loginUser.value_or(QString());

    ++m_vipCheckSerial; // a check still under way no longer counts
    setIsVip(false);
    setLoginFields(QString(), QString());
    // The login fields become empty texts, but vipUser becomes null, which is what loginLogout
    // takes for logged out.
    setVipUser(std::nullopt);

    store->setValue(kIsVipKey, false);
    store->setValue(kVipOnBootKey, false);
    store->setValue(kUserKey, QString());
    store->remove(kLegacyPasswordKey);
    store->sync();
    // Equal names need one deletion only, and an empty name has no entry, as rememberPassword
    // files none under it.
    if (!storedUser.isEmpty())
        forgetPassword(storedUser);
    if (!enteredUser.isEmpty() && enteredUser != storedUser)
        forgetPassword(enteredUser);

    emit reselectRequested();
    emit toastRequested(QStringLiteral("Logged out"), false);
}

// ---------------------------------------------------------------- remembered login

void VipAccount::readRememberedLogin(LoginRead done)
{
    const auto store = openPreferenceStore();
    const std::optional<QString> user = storedText(*store, kUserKey);
    const std::optional<QString> legacy = storedText(*store, kLegacyPasswordKey);
    // Holds copies of its values because it may run from the credential store's callback, after
    // this method has returned.
    const auto withLegacy = [this, user, legacy, done](const QString &error) {
        // An entry that simply does not exist comes with an empty error and is not reported. After
        // a real failure the login still goes on with the plaintext password, if there is one.
        if (!error.isEmpty())
            reportCredentialStore("read", error);
        if (isBlank(legacy)) {
            done(user, std::nullopt);
            return;
        }
        // A plaintext password of an earlier installation: it moves into the credential store,
        // and leaves the preference store once the credential store holds it.
        if (!isBlank(user))
            rememberPassword(*user, *legacy);
        done(user, legacy);
    };
    // Without a user name done runs before this method returns, otherwise only after the
    // credential store has answered. Callers must therefore put all follow-up work inside done.
    if (isBlank(user)) {
        withLegacy({});
        return;
    }
    CredentialStore::read(*user, this,
                          [done, withLegacy, user, legacy](const std::optional<QString> &secret, const QString &error) {
                              if (!secret) {
                                  withLegacy(error);
                                  return;
                              }
                              // The credential store's password wins; a plaintext copy has no use left.
                              if (legacy)
                                  openPreferenceStore()->remove(kLegacyPasswordKey);
                              done(user, secret);
                          });
}

void VipAccount::rememberPassword(const QString &user, const QString &password)
{
    if (user.isEmpty())
        return; // the entry is named after the user; without one there is nothing to file it under
    CredentialStore::write(user, password, this, [this](const QString &error) {
        const auto store = openPreferenceStore();
        // On failure the plaintext key stays, so a later readRememberedLogin can still find the
        // password and try the move again.
        if (!error.isEmpty()) {
            reportCredentialStore("write", error);
            if (!isBlank(storedText(*store, kLegacyPasswordKey)))
                reportPlaintextPassword(store->fileName());
            return;
        }
        if (store->contains(kLegacyPasswordKey))
            store->remove(kLegacyPasswordKey);
    });
}

void VipAccount::forgetPassword(const QString &user)
{
    // CredentialStore::remove counts a missing entry as success, so only a failing store is
    // reported.
    CredentialStore::remove(user, this, [this](const QString &error) {
        if (!error.isEmpty())
            reportCredentialStore("delete", error);
    });
}

void VipAccount::reportCredentialStore(const char *operation, const QString &error)
{
    // Once per run: without a credential store every login would say it again.
    static bool reported = false;
    // The flag is shared by all operations and all accounts: after a failed read, a failed write
    // is no longer logged.
    if (reported)
        return;
    reported = true;
    qCWarning(lcVip).noquote() << QStringLiteral("The credential store is not available (%1: %2); the login works for "
                                                 "this session but is not remembered")
                                      .arg(QLatin1String(operation), error);
}

// std::exchange sets the flag and returns its old value in one step: the first call gets false and
// logs, later ones get true and return.
void VipAccount::reportPlaintextPassword(const QString &fileName)
{
    // The password itself is never named; where it lies is what the listener needs to know.
    if (std::exchange(m_plaintextPasswordReported, true))
        return;
    // noquote keeps the stream from wrapping the text in quotes and escaping those around the key.
    qCWarning(lcVip).noquote() << QStringLiteral("A password is kept in plain text (key \"pass\") in %1: without a "
                                                 "credential store it cannot be moved there; logging out removes it")
                                      .arg(fileName);
}

// ---------------------------------------------------------------- fields

void VipAccount::setVipUser(const std::optional<QString> &name)
{
    // Null and an empty text are different values here, so a change between them is signalled.
    if (m_vipUser == name)
        return;
    m_vipUser = name;
    emit vipUserChanged();
}

void VipAccount::setIsVip(bool isVip)
{
    if (m_isVip == isVip)
        return;
    m_isVip = isVip;
    emit isVipChanged();
}

void VipAccount::setLoginFields(const std::optional<QString> &user, const std::optional<QString> &password)
{
    // Set before the early return, because the password can change while the name stays the same,
    // and before the signal, so that a slot finds the matching pair.
    m_loginPass = password;
    if (m_loginUser == user)
        return;
    m_loginUser = user;
    emit loginUserChanged();
}

} // namespace app
