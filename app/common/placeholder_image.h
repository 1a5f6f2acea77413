#pragma once

#include <QByteArray>
#include <QString>

namespace app {

// The 67-byte PNG of one fully transparent pixel: what a picture shows while its own loads.
QByteArray placeholderPng();
// The same as a data: address, for an Image's source.
QString placeholderImageUrl();

} // namespace app
