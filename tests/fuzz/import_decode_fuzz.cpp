// Import files of any shape: a document within the limits, or a failure the import page can show;
// never a crash, a hang or another kind of exception.
#include "core/errors.h"
#include "transfer/places_import.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the file's extension.
    static const char* const extensions[] = { "zip", "geojson", "json", "csv", "gpx", "kml" };
    const QString name = QStringLiteral("input.") + QLatin1String(extensions[data[0] % 6]);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const ImportLimits limits;
    try {
        const ImportDocument document = PlacesImport::decode(bytes, name, limits);
        if (document.places.size() > limits.maxPlaces || document.ignored < 0)
            std::abort();
        for (const ImportedPlace& place : document.places) {
            if (place.groups.size() > limits.maxGroups)
                std::abort();
            if (place.point && !place.point->isValid())
                std::abort();
            (void)place.toJson();
            (void)place.fingerprint();
        }
    } catch (const Error&) {
        // An import code or a parser's failure: the page shows one text for all of them.
    }
    return 0;
}
