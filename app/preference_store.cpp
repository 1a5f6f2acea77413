/*
 * Builds a new settings object on each call, owned by the caller through the returned pointer.
 */
#include "preference_store.h"

namespace app {

std::unique_ptr<QSettings> openPreferenceStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmora"),
                                       QStringLiteral("kestrune"));
}

} // namespace app
