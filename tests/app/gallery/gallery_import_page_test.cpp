// The gallery page's decisions: which view shows, when the back action may leave, the progress
// figures, the estimate line and which controls can be used.
#include "app_localizations.h"
#include "gallery/ui/gallery_import_page.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

const AppLocalizations& english()
{
    // The texts are looked up on the first call and kept until the process ends, so the returned
    // reference stays valid in all the tests.
    static const auto texts = lookupAppLocalizations(LocaleTag::parse(u"en"));
    return *texts;
}

TEST(GalleryImportPageTest, viewAndPopGuard)
{
    struct Case {
        const char* name;
        bool saving, closing, years, hasCatalog, results, picked, history;
        GalleryView view;
        bool popAllowed;
        GalleryStepBack refused; // checked only when the pop is refused
    };
    using B = GalleryStepBack;
    // The flags stand in the order of the struct: saving, closing, years, hasCatalog, results,
    // picked, history. Saving outranks closing: with both set the pop is refused and the step back
    // is `nothing`. In rows where the pop is allowed, the last value is never compared.
    const Case cases[] = {
        { "fresh start", false, false, false, false, false, false, false, GalleryView::start, true,
            B::toYears },
        { "picked photos stay until cleared", false, false, false, false, false, true, false,
            GalleryView::start, false, B::clearPicked },
        { "years with a catalog", false, false, true, true, false, false, false, GalleryView::years, true,
            B::nothing },
        { "years without a catalog fall back", false, false, true, false, false, false, false,
            GalleryView::start, true, B::nothing },
        { "results step back first", false, false, false, true, true, false, false, GalleryView::results,
            false, B::toYears },
        { "an archived analysis closes instead", false, false, false, false, true, false, true,
            GalleryView::results, false, B::close },
        { "saving refuses even when closing", true, true, false, false, true, false, false,
            GalleryView::results, false, B::nothing },
        { "closing always leaves", false, true, false, true, true, true, false, GalleryView::results, true,
            B::toYears },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The years view needs a catalog as well as the flag; without one the page falls back to
        // the start view, and leaving is still allowed.
        EXPECT_EQ(galleryViewFor(c.years, c.hasCatalog, c.results), c.view);
        const bool allowed = galleryPopAllowed(c.saving, c.closing, c.years, c.results, c.picked);
        EXPECT_EQ(allowed, c.popAllowed);
        if (!allowed)
            EXPECT_EQ(
                galleryRefusedPop(c.saving, c.closing, c.years, c.results, c.picked, c.history), c.refused);
    }
}

TEST(GalleryImportPageTest, progressFigures)
{
    struct Case {
        const char* name;
        GalleryProgressInput input;
        int total, done;
        bool complete;
        double value;
        const char* percent;
    };
    // The last three flags default to false, so a row spells them out only when it is about them.
    const auto input = [](bool job, int total, int cloudDone, int next, int photos, bool finished,
                           bool analysing = false, bool review = false, bool checking = false) {
        return GalleryProgressInput { job, total, cloudDone, next, photos, finished, analysing, review,
            checking };
    };
    // With a job, done is the cloud count: 5 of 10 gives 0.5. Without one, the photos on hand
    // count instead: 3 of 4 gives 0.75, and both 99s are ignored. A finished run shows a full bar
    // even at 4 of 10. Over-counting, 5 of 2, caps the value at 1 but leaves done at 5. A full bar
    // is not the same as complete: with no photos, during analysis or while checking the archive,
    // `complete` stays false.
    const Case cases[] = {
        { "finished below total is complete", input(true, 10, 4, 10, 10, true), 10, 4, true, 1, "100%" },
        { "no photos never completes", input(false, 0, 0, 0, 0, true), 0, 0, false, 1, "100%" },
        { "half way", input(true, 10, 5, 10, 10, false), 10, 5, false, 0.5, "50%" },
        { "without a job counts prepared photos", input(false, 99, 99, 3, 4, false), 4, 3, false, 0.75,
            "75%" },
        { "all done completes", input(true, 3, 3, 3, 3, false), 3, 3, true, 1, "100%" },
        { "still analysing", input(true, 3, 3, 3, 3, true, true), 3, 3, false, 1, "100%" },
        { "an AI review does not hold it", input(true, 3, 3, 3, 3, true, true, true), 3, 3, true, 1, "100%" },
        { "checking the archive", input(true, 3, 3, 3, 3, true, false, false, true), 3, 3, false, 1, "100%" },
        { "over-counted stays full", input(true, 2, 5, 2, 2, false), 2, 5, true, 1, "100%" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GalleryProgressFigures figures = galleryProgressFigures(c.input);
        EXPECT_EQ(figures.total, c.total);
        EXPECT_EQ(figures.done, c.done);
        EXPECT_EQ(figures.complete, c.complete);
        EXPECT_DOUBLE_EQ(figures.value, c.value);
        EXPECT_EQ(figures.percent, QString::fromLatin1(c.percent));
    }
}

TEST(GalleryImportPageTest, controlsFollowTheFlags)
{
    struct Case {
        const char* name;
        GalleryControlInput input;
        GalleryControlEnablement enabled; // history, close, back, resume, AI start, open Locations
    };
    // The inputs are, in order, saving, analysing, a stop under way, and whether the photos belong
    // to this device. Analysing takes away history, AI start and open Locations; a stop under way
    // takes away resume too. Photos of another device block only resume and AI start, the two
    // controls that would need them.
    const Case cases[] = {
        { "idle", { false, false, false, true }, { true, true, true, true, true, true } },
        { "saving locks everything", { true, false, false, true },
            { false, false, false, false, false, false } },
        { "analysing can still be stopped and closed", { false, true, false, true },
            { false, true, true, true, false, false } },
        { "a stop on its way", { false, true, true, true }, { false, true, true, false, false, false } },
        { "photos of another device", { false, false, false, false },
            { true, true, true, false, false, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The six flags are compared as one value, so a single wrong control fails the row.
        EXPECT_EQ(galleryControlEnablement(c.input), c.enabled);
    }
}

TEST(GalleryImportPageTest, estimateLineShowsResumeTimeOnlyWhileAhead)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // The current time is passed in rather than read from the clock, so "ahead" and "past" hold
    // whenever the test runs. In UTC the ISO text ends in Z and is read back as the same instant.
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);
    const QString ahead = now.addSecs(60).toString(Qt::ISODate);
    const QString past = now.addSecs(-60).toString(Qt::ISODate);

    // The 65 seconds left are also known, but a resume time still ahead wins over them. Only the
    // prefix and the year are checked, since the rest of the date's wording comes from the locale
    // data.
    const QString resume = galleryTimeEstimateText(english(), locale, ahead, now, 65);
    EXPECT_TRUE(resume.startsWith(QStringLiteral("Expected to resume: "))) << resume.toStdString();
    EXPECT_TRUE(resume.contains(QStringLiteral("2026"))) << resume.toStdString();

    // A resume time already past gives way to the time left: 3903 = 1 × 3600 + 5 × 60 + 3, shown
    // as 1:05:03 with minutes and seconds padded to two digits.
    EXPECT_EQ(galleryTimeEstimateText(english(), locale, past, now, 3903),
        english().galleryRemaining(QStringLiteral("~ 1:05:03")));
    // Text that is no date, like the empty text below, counts as having no resume time. With no
    // seconds left known either, the line can only say that it is estimating.
    EXPECT_EQ(galleryTimeEstimateText(english(), locale, QStringLiteral("not a time"), now, std::nullopt),
        english().galleryEstimating());
    EXPECT_EQ(galleryTimeEstimateText(english(), locale, QString(), now, std::nullopt),
        english().galleryEstimating());
}

} // namespace

TEST(GalleryImportPageTest, RegionHeadingsNameCountriesInsteadOfTheirCodes)
{
    // Knows only IT and hands any other text back unchanged, so a region such as Toscana keeps its
    // own name.
    const auto country = [](const QString& code) { return code == u"IT" ? QStringLiteral("Italy") : code; };
    const struct {
        const char* region;
        const char* heading;
    } cases[]
        = { { "IT", "Italy" }, { "Toscana", "Toscana" }, { "", "?" }, { "It", "It" }, { "ITA", "ITA" } };
    // An empty region takes the fallback passed as the last argument, here "?", instead of an
    // empty heading.
    for (const auto& entry : cases)
        EXPECT_EQ(galleryRegionHeading(QString::fromLatin1(entry.region), country, QStringLiteral("?")),
            QString::fromLatin1(entry.heading))
            << entry.region;
}
