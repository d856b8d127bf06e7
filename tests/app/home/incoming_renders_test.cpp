// Renders the incoming-content notice and the received-content page to PNG files in the build
// folder, so a person can look at them; the checks catch a screen that draws nothing.
#include "home/ui/incoming_content_notice.h"
#include "home/ui/received_content_page.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "places/ui/place_search_page.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Gives both tests the same style, texts and theme, and fixes the size of the host, on which the
// layout of the rendered page depends. The host fills its own background, so areas that no child
// paints still show the theme.
void themed(QWidget& host, AppLayout layout, QSize size)
{
    Theme::installStyle();
    installLocalizations(&host);
    Theme::apply(&host, orvantaTheme({ layout, AppTypeface::system }, false));
    host.setAutoFillBackground(true);
    host.resize(size);
}

} // namespace

TEST(IncomingRenders, NoticeOfAFileAndABusyPhoto)
{
    // Each layout gets a new host and a dump name of its own, so the dark picture does not replace
    // the classic one.
    for (const AppLayout layout : { AppLayout::classic, AppLayout::dark }) {
        QWidget host;
        themed(host, layout, QSize(760, 360));
        auto* column = new QVBoxLayout(&host);
        IncomingItem file;
        file.filePath = QStringLiteral("/home/ada/Downloads/Roma weekend.kml");
        IncomingItem photo;
        photo.photoPath = QStringLiteral("/tmp/orvanta-incoming/IMG_2041.png");
        // The first notice shows a file with a count of 3, the second a busy photo with a count of
        // 1. The callbacks are empty because nothing is clicked.
        column->addWidget(new IncomingContentNotice({ file, 3, false, [] {}, [] {} }, &host));
        column->addWidget(new IncomingContentNotice({ photo, 1, true, [] {}, [] {} }, &host));
        // The stretch takes up the spare height, so the notices stay together at the top.
        column->addStretch();
        host.show();
        const QString name
            = QStringLiteral("incoming-notice-%1").arg(layout == AppLayout::dark ? "dark" : "classic");
        EXPECT_TRUE(orvanta::test::matchesPageDump(host, name));
    }
}

TEST(IncomingRenders, ReceivedContentPageWithSuggestions)
{
    QWidget host;
    themed(host, AppLayout::classic, QSize(480, 760));
    NeighbourLinks links;
    links.placeSearch = [](QWidget*, const PlaceSearchArgs&) -> QCoro::Task<void> { co_return; };
    NeighbourLinks::install(&host, &links);
    auto* navigator = new Navigator(&host);
    // The navigator is in no layout here, so it has to be given the host's size by hand.
    navigator->resize(host.size());
    InMemoryPlacesStore store;
    // One reason is null, so the picture also shows a suggestion without an explanation.
    store.onAiRequest = [](const Json&) {
        return Json::parse(R"({"suggestions": [
            {"name": "Rome", "reason": "Named in the shared text", "search_query": "Rome, IT"},
            {"name": "Naples", "reason": null, "search_query": "Naples, IT"},
            {"name": "Bari", "reason": "Named in the shared text", "search_query": "Bari, IT"}]})");
    };
    ReceivedContentArgs args;
    args.text = QStringLiteral(
        "Trattoria da Enzo al 29 — Via dei Vascellari 29, Rome. Then the train to Naples and Bari.");
    args.store = &store;
    auto* page = new ReceivedContentPage(args, navigator);
    navigator->pushPage(page);
    host.show();
    page->findChild<QAbstractButton*>(QStringLiteral("received-content-identify"))->click();
    // Waiting for the three suggestions, not just for the end of the request, keeps a page without
    // them from being rendered.
    ASSERT_TRUE(spinUntil([&] { return page->suggestions().size() == 3; }, 5'000));
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("received-content-page")));
}
