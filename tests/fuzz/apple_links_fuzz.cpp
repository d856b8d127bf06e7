// Shared texts of any shape: the links found are accepted ones, and parsing each ends in a draft
// within its limits or an AppleRouteException; never a crash, a hang or another kind of exception.
#include "transfer/apple_maps_route_import.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace orvanta {

struct AppleMapsLinksProbe {
    static QList<QUrl> links(const QString& text) { return AppleMapsRouteImport::links(text); }
    static bool allowed(const QUrl& link) { return AppleMapsRouteImport::allowed(link); }
};

} // namespace orvanta

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QUrl> links = AppleMapsLinksProbe::links(text);
    if (AppleMapsRouteImport::canReceive(text) && links.isEmpty())
        std::abort();
    if (AppleMapsRouteImport::linkInText(text)
        != (links.isEmpty() ? std::nullopt : std::optional<QUrl>(links.first())))
        std::abort();
    for (const QUrl& link : links) {
        if (!AppleMapsLinksProbe::allowed(link))
            std::abort();
        try {
            const AppleRouteDraft draft = AppleMapsRouteImport::parse(link);
            if (draft.points.isEmpty()
                || (!draft.isGuide && draft.points.size() > AppleMapsRouteImport::kMaxPoints))
                std::abort();
            for (const AppleRoutePoint& point : draft.points)
                if (point.point && !point.point->isValid())
                    std::abort();
        } catch (const AppleRouteException&) { }
    }
    return 0;
}
