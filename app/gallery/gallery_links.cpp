/*
 * Installs the action that opens the gallery import and reports its outcome, leaving one set
 * earlier in place.
 */
#include "gallery/gallery_links.h"

#include "gallery/ui/gallery_import_page.h"
#include "links/gallery.h"

namespace orvanta {

void registerGalleryLinks(NeighbourLinks& links, const FeatureContext&)
{
    if (!links.galleryImportPage)
        links.galleryImportPage = [](QWidget* context, const GalleryImportArgs& args) -> QCoro::Task<void> {
            // The reference may not outlive the wait, while onFinished is needed after it.
            const GalleryImportArgs copy = args;
            const bool changed = co_await openGalleryImport(context, copy);
            if (copy.onFinished)
                copy.onFinished(changed);
        };
}

} // namespace orvanta
