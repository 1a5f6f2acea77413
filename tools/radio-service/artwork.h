#pragma once

// The service's pictures, drawn with QPainter from the catalogue: covers, station logos,
// billboard pictures, blog and chart pictures and the default pictures. All artwork is
// generated here; nothing is copied from elsewhere.
//
// Which pictures exist is known at construction; each one is drawn on first use (or by
// warmUp) and kept, so start-up does not wait for drawing. A QGuiApplication (fonts, image
// plug-ins) must exist for the store's whole life. Thread-safe: drawing is serialised by one
// mutex, lookups take another, and QPainter on a QImage may run on any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace radio {

struct Catalogue;

struct Picture {
    std::string bytes;
    std::string contentType; // "image/jpeg" or "image/png"
};

class ArtStore {
public:
    explicit ArtStore(const Catalogue &catalogue);

    // Keys are paths without the leading slash, e.g. "meta/cache/default.jpg",
    // "billboard/uploads/summer-stage.jpg", "load/charts/images/chart-01.jpg".
    // Null when there is no such picture.
    std::shared_ptr<const Picture> get(const std::string &key);
    // Draws every picture not drawn yet (meant for a background thread).
    void warmUp();

private:
    std::map<std::string, std::function<Picture()>> m_recipes; // immutable after construction
    std::mutex m_drawMutex; // held while drawing
    std::mutex m_mutex; // guards m_drawn
    std::map<std::string, std::shared_ptr<const Picture>> m_drawn;
};

} // namespace radio
