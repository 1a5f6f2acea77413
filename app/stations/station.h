#pragma once

#include <memory>
#include <optional>

#include <QString>
#include "engine/value.h"
#include "app/common/json_fwd.h"

namespace app {

// One station of the catalogue: its record as the station list holds it, and what the program
// reads from it. The record is kept whole (unread keys included) because the radio panel
// reads its billboard there. A cheap copy: the record is shared and never changes, so a
// Station stays valid after the catalogue it came from has been replaced.
class Station {
public:
    Station(); // none: the station of a row outside the catalogue
    explicit Station(Json record);

    bool isNull() const;
    // The station's id: an integer that fits in 64 bits, else none (such a station cannot be
    // selected).
    std::optional<qint64> id() const;
    // Its name when that is text, else empty: what the drawer shows and messages quote.
    QString name() const;
    // Its meta value, the path of its song history, when that is text.
    std::optional<QString> historyPath() const;
    // The playStart argument map (see playStartArguments); none, with error, without an id.
    std::optional<engine::Map> playArguments(bool isVip, const std::optional<QString> &preference,
                                             QString *error = nullptr) const;
    // The record itself; a null value for no station.
    const Json &record() const;

private:
    std::shared_ptr<const Json> m_record;
};

} // namespace app
