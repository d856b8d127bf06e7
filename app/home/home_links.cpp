/*
 * Fills the home feature's empty slots in the link table with factories for the home shell, the
 * appearance page and the image credits page, each page created under the parent its arguments
 * name.
 */
#include "home/home_links.h"

#include "home/ui/appearance_page.h"
#include "home/ui/home_shell.h"
#include "home/ui/image_credits_page.h"
#include "links/home.h"

namespace orvanta {

void registerHomeLinks(NeighbourLinks& links, const FeatureContext&)
{
    // Testing first makes a repeated call harmless.
    if (!links.homeShell)
        links.homeShell
            = [](const HomeShellArgs& args) -> QWidget* { return new HomeShell(args, args.parent); };
    if (!links.appearancePage) {
        links.appearancePage = [](const AppearancePageArgs& args) -> QWidget* {
            return new AppearancePage(args.state, args.parent);
        };
    }
    if (!links.imageCreditsPage) {
        links.imageCreditsPage = [](const ImageCreditsPageArgs& args) -> QWidget* {
            return new ImageCreditsPage(nullptr, nullptr, args.parent);
        };
    }
}

} // namespace orvanta
