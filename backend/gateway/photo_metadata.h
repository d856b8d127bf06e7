#pragma once

#include <QByteArrayView>
#include <optional>

namespace orvanta::backend {

struct PhotoGpsPoint {
    double latitude = 0;
    double longitude = 0;
};

// The GPS point of a photo's EXIF data, by the rules the program's photo import follows: a
// reference letter N/S or E/W and three non-negative parts, minutes and seconds below 60, a point
// on the globe. None for anything else, a damaged block included. Never throws; safe to call from
// several threads at once.
std::optional<PhotoGpsPoint> photoGpsPoint(QByteArrayView image);

} // namespace orvanta::backend
