#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

class ImagePicker;

// Answers the PNG a profile photo block stores, or none when the user cancelled.
using ProfilePhotoPicker = std::function<QCoro::Task<std::optional<QByteArray>>()>;

inline constexpr qint64 kMaxPickedPhotoBytes = 20'971'520; // 20 MiB
inline constexpr qint64 kMaxPhotoPixels = 40'000'000;
inline constexpr int kPhotoDecodeSide = 1024;
inline constexpr int kProfilePhotoSide = 512;
inline constexpr qsizetype kMaxProfilePhotoBytes = 2 * 1024 * 1024;

// Lets the user choose one image and turns it into a profile photo (prepareProfilePhoto). A file
// over 20 MiB fails with StateError "Image too large" before it is read.
QCoro::Task<std::optional<QByteArray>> pickProfilePhoto(ImagePicker& picker, QString title = {});

// A square PNG of at most 512 × 512 pixels and 2 MiB from the bytes of an image file of any format
// the decoder reads, made on a worker thread. StateError "Image too large" for more than 40,000,000
// pixels or a PNG over 2 MiB; FormatError "Invalid image" for what cannot be decoded.
QCoro::Task<QByteArray> prepareProfilePhoto(QByteArray bytes);
// The same work on the calling thread.
QByteArray prepareProfilePhotoNow(const QByteArray& bytes);

} // namespace orvanta
