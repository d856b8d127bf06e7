// Photo links of any shape: an image source or one of the four format errors, nothing else.
#include "core/errors.h"
#include "services/photo_source.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ImageSource source = photoSource(url);
        if (!source.isNetwork() && (source.bytes.isEmpty() || source.bytes.size() > 2'097'152))
            std::abort();
    } catch (const FormatError& error) {
        const QString message = error.message();
        if (message != u"Photo URL" && message != u"Photo too large" && message != u"Photo type"
            && message != u"Photo size")
            std::abort();
    }
    return 0;
}
