#include "app/common/json_value.h"

namespace app {

namespace {

engine::Value channelValue(const Json &json, int depth)
{
    if (depth > kMaxJsonDepth)
        return nullptr;
    switch (json.type()) {
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        if (u <= std::uint64_t(INT64_MAX))
            return std::int64_t(u);
        return double(u);
    }
    case Json::value_t::number_float: return json.get<double>();
    case Json::value_t::string: return json.get_ref<const std::string &>();
    case Json::value_t::array: {
        engine::List list;
        list.reserve(json.size());
        for (const auto &item : json)
            list.push_back(channelValue(item, depth + 1));
        return list;
    }
    case Json::value_t::object: {
        engine::Map map;
        for (const auto &[key, item] : json.items())
            map.set(key, channelValue(item, depth + 1));
        return map;
    }
    default: return nullptr;
    }
}

} // namespace

engine::Value toChannelValue(const Json &json)
{
    return channelValue(json, 0);
}

bool parseJson(const QString &text, Json &out, QString *error)
{
    const QByteArray utf8 = text.toUtf8();
    // The parser itself keeps its own stack and never recurses; the depth it reports is the
    // number of containers already open around the one starting. A container past the limit
    // is skipped (not built) and fails the document once the text has been read.
    bool tooDeep = false;
    const auto depthGuard = [&tooDeep](int depth, Json::parse_event_t event, Json &) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= kMaxDocumentDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd(), depthGuard, /*allow_exceptions=*/false);
    if (tooDeep && !parsed.is_discarded()) {
        if (error)
            *error = QStringLiteral("The document nests deeper than %1 levels").arg(kMaxDocumentDepth);
        return false;
    }
    if (parsed.is_discarded()) {
        if (error)
            *error = QStringLiteral("The document is not valid JSON");
        return false;
    }
    out = std::move(parsed);
    return true;
}

} // namespace app
