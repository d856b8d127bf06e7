#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <cstdlib>

// Whether the chevron drawn in `box` of `image` points left: its tip, the middle of its strokes, lies
// further left than their ends at the top. Ink is what differs from the box's top-left pixel, so the
// chevron may stand on a painted row or on a transparent icon.
inline bool chevronPointsLeft(const QImage& image, const QRect& box)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb ground = argb.pixel(box.topLeft());
    const auto inked = [&](int x, int y) {
        const QRgb p = argb.pixel(x, y);
        return std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground))
            + std::abs(qBlue(p) - qBlue(ground)) + std::abs(qAlpha(p) - qAlpha(ground))
            > 96;
    };
    QList<double> centres; // the mean x of the ink on each inked line, top to bottom
    for (int y = box.top(); y <= box.bottom(); ++y) {
        int sum = 0, count = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            if (inked(x, y)) {
                sum += x;
                ++count;
            }
        if (count)
            centres.append(double(sum) / count);
    }
    if (centres.size() < 3)
        return false;
    return centres[centres.size() / 2] < centres.first();
}
