// libFuzzer target: a body of the station list document read as the main screen reads it, then
// every record taken as the drawer and the main screen's station selection take it: its label
// and id, the selection for a listener with and without VIP, its playStart request encoded for
// the player channel.
#include <cstdint>
#include <cstdlib>

#include "app/common/http_client.h"
#include "app/common/json_value.h"
#include "app/stations/station_list_model.h"
#include "app/stations/station_rules.h"
#include "engine/codec.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readStations(const std::uint8_t *data, std::size_t size)
{
    using namespace app;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text, error;
    Json document;
    if (!decodeBody(body, "application/json; charset=utf-8", text, &error) || !parseJson(text, document, &error)
        || !document.is_object())
        return;
    StationListModel stations;
    stations.setDocument(document);
    for (int row = 0; row < stations.count(); ++row) {
        const QModelIndex index = stations.index(row);
        (void)stations.data(index, StationListModel::NameRole);
        (void)stations.data(index, StationListModel::StationIdRole);
        for (const bool vip : {false, true}) {
            const auto selection = stationSelection(stations.station(row).record(), vip, QStringLiteral("wifi"), &error);
            if (!selection)
                continue;
            // What goes to the player must come back from the channel as it went.
            const engine::Bytes request = engine::StandardCodec::encode(engine::Value(selection->playStart));
            const auto back = engine::StandardCodec::decode(request);
            if (!back || engine::StandardCodec::encode(*back) != request)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readStations);
}
