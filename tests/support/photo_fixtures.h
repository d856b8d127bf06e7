#pragma once

// Small photos built in memory, with EXIF tags written by the metadata library itself.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <exiv2/exiv2.hpp>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::test {

inline QByteArray encoded(const QImage& image, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

inline QImage filled(int width, int height, QColor colour = QColor(40, 120, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A smooth gradient with fine grain, as a camera photo has: its lossless form is several times
// larger than its JPEG.
inline QImage cameraLike(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(13)) - 6;
            line[x] = qRgb(qBound(0, x * 255 / width + grain, 255), qBound(0, y * 255 / height + grain, 255),
                qBound(0, 128 + grain, 255));
        }
    }
    return image;
}

// (key, value text) pairs such as {"Exif.GPSInfo.GPSLatitude", "51/1 30/1 0/1"}; a value text that
// starts with "short:" is written as an unsigned short.
inline QByteArray withExif(
    const QByteArray& image, const std::vector<std::pair<std::string, std::string>>& tags)
{
    auto file
        = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(image.data()), long(image.size()));
    file->readMetadata();
    Exiv2::ExifData data;
    for (const auto& [key, value] : tags) {
        if (value.rfind("short:", 0) == 0)
            data[key] = uint16_t(std::stoi(value.substr(6)));
        else
            data[key] = value;
    }
    file->setExifData(data);
    file->writeMetadata();
    Exiv2::BasicIo& io = file->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
}

inline QByteArray withGps(const QByteArray& image)
{
    return withExif(image,
        { { "Exif.GPSInfo.GPSLatitudeRef", "N" }, { "Exif.GPSInfo.GPSLatitude", "51/1 30/1 36/1" },
            { "Exif.GPSInfo.GPSLongitudeRef", "W" }, { "Exif.GPSInfo.GPSLongitude", "0/1 7/1 30/1" },
            { "Exif.Photo.DateTimeOriginal", "2024:05:01 10:20:30" } });
}

} // namespace orvanta::test
