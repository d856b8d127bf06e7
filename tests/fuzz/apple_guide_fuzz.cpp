// Guide payloads of any shape: a guide within its limits, or a FormatError; never a crash, a hang or
// another kind of exception.
#include "core/errors.h"
#include "transfer/apple_maps_guide.h"

#include <QByteArray>
#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The first byte chooses: the bytes as the message itself (so the wire reader sees them), or as
    // the payload text (so the base64 reading does).
    const QString payload = data[0] & 1
        ? QString::fromUtf8(bytes)
        : QString::fromLatin1(
            bytes.toBase64(data[0] & 2 ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding));
    static const QRegularExpression identifier(QStringLiteral("^I[0-9A-F]{16}$"));
    try {
        const AppleGuide guide = decodeAppleGuide(payload);
        if (guide.name.isEmpty() || guide.name.size() > 500 || guide.places.isEmpty()
            || guide.places.size() > 200)
            std::abort();
        for (const AppleGuidePlace& place : guide.places) {
            if (place.point.has_value() == place.appleId.has_value())
                std::abort();
            if (place.point && (!place.point->isValid() || place.needsReview || place.name.isEmpty()))
                std::abort();
            if (place.appleId && !identifier.match(*place.appleId).hasMatch())
                std::abort();
        }
    } catch (const FormatError&) { }
    return 0;
}
