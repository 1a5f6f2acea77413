#include "app/common/app_settings.h"

#include "app/common/preference_store.h"

namespace app {

namespace {

const QString kReconnect = QStringLiteral("reconnect");
const QString kSongNotifications = QStringLiteral("songNotifications");

// A value that is not a boolean (edited by hand, written by another program) counts as off.
bool readSwitch(const QString &key)
{
    const QVariant value = openPreferenceStore()->value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The native file format stores booleans as the texts true and false.
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("true");
}

bool writeSwitch(const QString &key, bool on)
{
    if (readSwitch(key) == on)
        return false;
    auto store = openPreferenceStore();
    store->setValue(key, on);
    store->sync();
    return true;
}

} // namespace

bool AppSettings::reconnectEnabled()
{
    return readSwitch(kReconnect);
}

bool AppSettings::songNotificationsEnabled()
{
    return readSwitch(kSongNotifications);
}

void AppSettings::setReconnect(bool on)
{
    if (writeSwitch(kReconnect, on))
        emit reconnectChanged();
}

void AppSettings::setSongNotifications(bool on)
{
    if (writeSwitch(kSongNotifications, on))
        emit songNotificationsChanged();
}

} // namespace app
