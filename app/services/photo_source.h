#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace orvanta {

// Where a photo view takes its image from: decoded bytes already in memory, or an https address the
// image loader fetches (without extra headers).
struct ImageSource {
    enum class Kind { memory, network };
    Kind kind = Kind::memory;
    QByteArray bytes;
    QUrl url;

    static ImageSource inMemory(QByteArray bytes) { return { Kind::memory, std::move(bytes), {} }; }
    static ImageSource fromNetwork(QUrl url) { return { Kind::network, {}, std::move(url) }; }
    bool isNetwork() const { return kind == Kind::network; }
    bool operator==(const ImageSource&) const = default;
};

// The one rule by which every photo view turns a photo link into an image source: an https address
// without user information, or a PNG or JPEG data URI of at most 2,800,000 characters holding 1 to
// 2,097,152 bytes. Anything else fails with a FormatError "Photo URL", "Photo too large",
// "Photo type" or "Photo size"; views treat every failure as a photo that cannot be shown.
ImageSource photoSource(const QString& url);

} // namespace orvanta
