// What the gallery results list shows: type filters, photo counts, the countries in view and their
// order, the navigation grid; and the filter block's chips.
#include "app_localizations.h"
#include "gallery/ui/gallery_result_filters.h"
#include "localization_scope.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The static keeps the looked-up texts alive for the whole run, so the returned reference stays
// valid and the lookup happens once.
const AppLocalizations& english()
{
    static const auto texts = lookupAppLocalizations(LocaleTag::parse(u"en"));
    return *texts;
}

// One digest serves as both of the candidate's leading strings, as its place's name and, by
// default, as its only photo digest. Without a country it has no place at all, which is how the
// tests make a candidate that cannot be added.
GalleryCandidateRef candidate(const char* digest, QStringList types, const char* country = nullptr,
    bool confirmed = false, bool capture = false, QStringList digests = {})
{
    std::optional<SavedPlace> place;
    if (country) {
        place.emplace();
        place->name = QString::fromUtf8(digest);
        place->point = PlacePoint { 45, 9 };
        place->country = QString::fromUtf8(country);
    }
    auto made = std::make_shared<GalleryCandidate>(QString::fromUtf8(digest), QString::fromUtf8(digest),
        QString(), QString(), types, capture, confirmed, place);
    // An empty list falls back to the candidate's own digest, so a candidate stands for one photo
    // unless a test names several.
    made->digests = digests.isEmpty() ? QStringList { QString::fromUtf8(digest) } : digests;
    return made;
}

TEST(GalleryResultFiltersTest, KindsMatchTheirTypes)
{
    const struct {
        const char* name;
        GalleryCandidateRef candidate;
        QStringList kinds;
    } cases[] = {
        { "restaurant", candidate("a", { "restaurant" }), { "restaurant", "poi" } },
        { "confirmed other", candidate("b", { "other" }, nullptr, true), { "poi", "unverified" } },
        { "capture position without types", candidate("c", {}, nullptr, true, true), { "unverified" } },
        { "castle", candidate("d", { "castle" }), { "monument", "poi" } },
    };
    for (const auto& c : cases) {
        QStringList matched;
        // The matches are gathered in the order of galleryFilterKinds(), so the expected lists
        // above must keep that order too: "restaurant" before "poi", "monument" before "poi".
        for (const QString& kind : galleryFilterKinds())
            if (matchesGalleryType(*c.candidate, kind))
                matched << kind;
        EXPECT_EQ(matched, c.kinds) << c.name;
    }
}

TEST(GalleryResultFiltersTest, PhotosCountOnceAndTitlesFollowTheOrderTurnedOn)
{
    // The two candidates share p2, so four digests make three photos.
    EXPECT_EQ(galleryPhotoCount({ candidate("a", { "bar" }, nullptr, false, false, { "p1", "p2" }),
                  candidate("b", { "bar" }, nullptr, false, false, { "p2", "p3" }) }),
        3);
    const AppLocalizations& t = english();
    EXPECT_EQ(GalleryResultFilters::title(t, {}), t.galleryAllTypes());
    EXPECT_EQ(GalleryResultFilters::title(t, { "bar", "museum" }),
        t.categoryBar() + QStringLiteral(" · ") + t.categoryMuseum());
    EXPECT_EQ(GalleryResultFilters::title(t, { "museum" }), t.categoryMuseum());
}

TEST(GalleryResultFiltersTest, ListComposition)
{
    // A code without a name comes back unchanged, so DE is sorted as "DE", ahead of "France" and
    // "Italia".
    const auto names = [](const QString& code) {
        return code == QLatin1String("FR") ? QStringLiteral("France")
            : code == QLatin1String("IT")  ? QStringLiteral("Italia")
                                           : code;
    };
    const QList<GalleryCandidateRef> results = { candidate("rome", { "museum" }, "IT"),
        candidate("nowhere", { "other" }), candidate("paris", { "bar" }, "FR") };
    // DE has a count but no candidate in the results, so its presence in the list shows that the
    // countries come from these counts.
    const QList<std::pair<QString, int>> counts = { { "IT", 3 }, { "", 2 }, { "FR", 1 }, { "DE", 4 } };

    // Filters stay hidden without reviewed photos: saved filters have no effect then.
    GalleryListComposition hidden
        = galleryListComposition(results, false, { "bar" }, std::nullopt, counts, names);
    EXPECT_FALSE(hidden.filtersShown);
    EXPECT_EQ(hidden.inView.size(), 3);
    EXPECT_EQ(hidden.countries, (QStringList { "DE", "FR", "IT", "" })) << "empty code last, by folded name";
    // Rome and Paris have places; "nowhere" has none and is in view without being addable.
    EXPECT_EQ(hidden.addableInView.size(), 2);

    GalleryListComposition barred
        = galleryListComposition(results, true, { "bar" }, std::nullopt, counts, names);
    EXPECT_TRUE(barred.filtersShown);
    // Stops the test here if the list is empty, because first() below needs an element.
    ASSERT_EQ(barred.inView.size(), 1);
    EXPECT_EQ(barred.inView.first()->originDigest, "paris");

    GalleryListComposition italy
        = galleryListComposition(results, true, {}, QStringLiteral("IT"), counts, names);
    EXPECT_EQ(italy.countries, QStringList { "IT" }) << "a country filter lists only that country";
    EXPECT_EQ(italy.inView.size(), 1);
}

TEST(GalleryResultFiltersTest, NavigationGrid)
{
    // The expected widths fit a gap of 12 between columns and 0.01 taken off each tile: (300 - 12)
    // / 2 - 0.01 = 143.99, and (1000 - 36) / 4 - 0.01 = 240.99.
    const struct {
        double width;
        int columns;
        double tile;
    } cases[] = { { 300, 2, 143.99 }, { 1000, 4, 240.99 }, { 510, 3, 162.0 - 0.01 } };
    for (const auto& c : cases) {
        const GalleryNavigationGrid grid = galleryNavigationGrid(c.width);
        EXPECT_EQ(grid.columns, c.columns) << c.width;
        EXPECT_NEAR(grid.tileWidth, c.tile, 1e-9) << c.width;
    }
    EXPECT_EQ(galleryNavigationTileHeight(20, 16), 88);
    EXPECT_EQ(galleryNavigationTileHeight(60, 16), 106);
}

TEST(GalleryResultFiltersTest, ChipsAnswerTheNextSetAndLockWhileSaving)
{
    QWidget host;
    installLocalizations(&host);
    Theme::apply(&host, orvantaTheme(Appearance {}));
    const QList<GalleryCandidateRef> results = { candidate("a", { "bar" }), candidate("b", { "museum" }) };
    // Being optional, it tells an answer of no filters apart from no answer at all.
    std::optional<QStringList> answered;
    GalleryResultFilters filters(
        results, { "bar" }, [&](QStringList next) { answered = next; }, true, {}, &host);
    filters.findChild<QAbstractButton*>(QStringLiteral("gallery-filter-museum"))->click();
    EXPECT_EQ(answered, (QStringList { "bar", "museum" }));
    // The widget keeps the set it was built with and only reports the next one. With "bar" still
    // on, this click answers an empty set, not "museum" alone, although museum was clicked before.
    filters.findChild<QAbstractButton*>(QStringLiteral("gallery-filter-bar"))->click();
    EXPECT_EQ(answered, QStringList {});
    filters.findChild<QAbstractButton*>(QStringLiteral("gallery-filter-all"))->click();
    EXPECT_EQ(answered, QStringList {});

    // The empty callback is what locks the chips: there is nobody to take an answer, so they must
    // be disabled.
    GalleryResultFilters locked(results, {}, {}, true, {}, &host);
    for (QAbstractButton* chip : locked.findChildren<QAbstractButton*>())
        if (chip->objectName().startsWith(QLatin1String("gallery-filter-")))
            EXPECT_FALSE(chip->isEnabled()) << chip->objectName().toStdString();
}

} // namespace
