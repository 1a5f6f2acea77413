/*
 * Prepares the VIP check and reads its answer, while the sending is left to the caller. The
 * address and the form body go into the POST, and the response comes back through parseVipAnswer.
 * The functions that can fail return nullopt and write the reason through error, so callers must
 * pass a valid pointer.
 */
#include "app/account/vip_check.h"

#include <cstring>

#include <QHostAddress>

#include "app/common/json_value.h"

namespace app {

QByteArray encodeUriComponent(const QString &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    // Worst case: every byte becomes three characters.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // A plain char may be signed, and a negative value would give a wrong index into kHex. For
        // "é" the bytes are C3 A9: C3 splits into 12 and 3, giving %C3, and the result is %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || std::strchr("-_.!~*'()", byte) != nullptr;
        // strchr also finds the terminating zero of its list, so a zero byte needs its own test to
        // become %00.
        if (unreserved && byte != 0) {
            out.append(c);
        } else {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0x0f]);
        }
    }
    return out;
}

QByteArray vipCheckBody(const QString &user, const QString &password)
{
    // Encoding keeps a value from breaking the form: the password "a&b" is sent as a%26b and
    // starts no new field.
    return "user=" + encodeUriComponent(user) + "&pass=" + encodeUriComponent(password) + "&flag=2";
}

std::optional<QUrl> vipCheckUrl(const QString &vipHost, QString *error)
{
    // StrictMode makes a malformed address invalid instead of repairing it.
    QUrl url(vipHost + QLatin1String(kVipCheckPath), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        *error = QStringLiteral("The VIP host address is not valid: %1").arg(vipHost);
        return std::nullopt;
    }
    if (scheme == QLatin1String("http")) {
        // Null when the host is a name rather than a numeric address; nothing is looked up, so
        // localhost is compared by name.
        const QHostAddress address(url.host());
        const bool local = url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                           (!address.isNull() && address.isLoopback());
        if (!local) {
            *error = QStringLiteral("The VIP host must use HTTPS: %1").arg(vipHost);
            return std::nullopt;
        }
    }
    return url;
}

std::optional<VipAnswer> parseVipAnswer(const HttpResponse &response, QString *error)
{
    QString text;
    Json document;
    // parseJson runs only when decodeBody has filled text.
    if (!decodeBody(response.body, response.contentType, text, error) || !parseJson(text, document, error))
        return std::nullopt;
    if (!document.is_object()) {
        *error = QStringLiteral("The VIP check answer is not a JSON object");
        return std::nullopt;
    }
    const auto valid = document.find("valid");
    // Strict on type: 1 or "true" is refused.
    if (valid == document.end() || !valid->is_boolean()) {
        *error = QStringLiteral("The VIP check answer has no boolean \"valid\"");
        return std::nullopt;
    }
    const auto user = document.find("user");
    // Required for a refusal too, since vipAuth then shows it as the alert's text.
    if (user == document.end() || !user->is_string()) {
        *error = QStringLiteral("The VIP check answer has no text \"user\"");
        return std::nullopt;
    }
    return VipAnswer{valid->get<bool>(), QString::fromStdString(user->get_ref<const std::string &>())};
}

} // namespace app
