#pragma once

#include <QtPlugin>

#include "app/common/json_value.h"

namespace app {

// What the main screen needs of the radio panel while that panel is shown: hand it the
// record of the station that now plays, so its billboard follows the station. The radio
// panel's controller implements it and attaches itself to MainScreen::radioPanelKey while it
// exists.
class RadioPanelLink {
public:
    virtual ~RadioPanelLink() = default;
    virtual void updateBillboardData(const Json &station) = 0;
};

} // namespace app

Q_DECLARE_INTERFACE(app::RadioPanelLink, "org.velmora.kestrune.RadioPanelLink/1.0")
