#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

namespace orvanta::test {

// Draws `widget` into `folder`/`name`.png and answers how many distinct colours it holds (sampled
// every third pixel), so a render test notices a blank or one-colour picture.
inline int savePictureColours(QWidget& widget, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    QDir().mkpath(folder);
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace orvanta::test
