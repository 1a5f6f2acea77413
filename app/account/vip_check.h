#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "app/common/http_client.h"

namespace app {

// The VIP check: a form POST of user name and password to the VIP host, answered by
// {"valid": bool, "user": text}.

inline constexpr const char *kVipCheckPath = "/orvane/setup/check.php";
inline constexpr const char *kVipCheckContentType = "application/x-www-form-urlencoded; charset=utf-8";

// Percent-encodes text as a URI component after RFC 2396: letters, digits and - _ . ! ~ * ' ( )
// stay; every other character becomes the upper-case %XX of each of its UTF-8 bytes.
QByteArray encodeUriComponent(const QString &text);

// "user=…&pass=…&flag=2" with both values encoded.
QByteArray vipCheckBody(const QString &user, const QString &password);

// The address of the check on vipHost. A password only travels encrypted, or to this machine
// itself: an http host other than a loopback address is refused (nullopt, error says why), as
// is anything that is not an http or https address.
std::optional<QUrl> vipCheckUrl(const QString &vipHost, QString *error);

struct VipAnswer {
    bool valid = false;
    QString user; // the name to greet when valid, else the message for the listener
};

// The answer of a 200 response, its body decoded with the charset of its content type. A body
// that is not such an object gives nullopt and error describes it.
std::optional<VipAnswer> parseVipAnswer(const HttpResponse &response, QString *error);

} // namespace app
