// The AI review dialog and panel offscreen: counts offered, the country list and its order, what
// enables the start, and the panel in its three states.
#include "gallery/gallery_countries.h"
#include "gallery/ui/gallery_ai_options.h"
#include "gallery/ui/gallery_ai_panel.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "toolkit/buttons.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Builds recognition plans out of plain photo counts per country, hands them to the AI review
// dialog, and reads the outcome back through the dialog's accessors and through child widgets
// found by object name. The dialogs get a preparer that does not finish, so a plan arrives only
// when a test calls setPlan. The panel test works without a plan: it edits one State and passes it
// to the panel again for each step. Page dumps compare the look at the end of the dialog test and
// at three points of the panel test.
GalleryUnidentifiedPhoto photoNumber(int index)
{
    auto photo = std::make_shared<GalleryPhoto>(QStringLiteral("/p/%1.jpg").arg(index),
        GalleryPhoto::Reader(), GalleryPhoto::Reader(), std::nullopt, true, GalleryPhoto::MetadataReader());
    // The digest is the index padded with zeros to 64 digits, so index 7 gives 63 zeros and a 7,
    // and two different indexes cannot share a digest.
    return GalleryUnidentifiedPhoto(photo, QStringLiteral("%1").arg(index, 64, 10, QLatin1Char('0')));
}

// `counts`: country code → photos; "" holds photos without any clue.
GalleryRecognitionPlan planOf(const QList<std::pair<QString, int>>& counts)
{
    QList<GalleryUnidentifiedPhoto> hinted;
    QList<GalleryUnidentifiedPhoto> unhinted;
    QList<GalleryCandidateRef> candidates;
    int index = 0;
    for (const auto& [code, count] : counts) {
        QList<GalleryUnidentifiedPhoto> photos;
        // The index runs on across the countries. With FR 250 and then three photos without a
        // clue, FR takes 0 to 249 and the others 250 to 252, so no digest appears in two groups.
        for (int i = 0; i < count; ++i)
            photos << photoNumber(index++);
        // Photos without a clue get no candidate, because a candidate here is what ties photos to
        // a country.
        if (code.isEmpty()) {
            unhinted << photos;
            continue;
        }
        SavedPlace place;
        place.name = QStringLiteral("Somewhere in ") + code;
        place.point = PlacePoint { 45, 9 };
        place.country = code;
        // The first photo's digest stands as the candidate's origin, so a country with a code
        // needs a count of at least one.
        auto candidate = std::make_shared<GalleryCandidate>(photos.constFirst().digest, place.name,
            place.name, QString(), QStringList { "other" }, false, false, place);
        // Photos and digests are appended in step, so the same position in both lists means the
        // same photo.
        for (const GalleryUnidentifiedPhoto& photo : photos) {
            candidate->photos << photo.photo;
            candidate->digests << photo.digest;
        }
        candidates << candidate;
        hinted << photos;
    }
    return GalleryRecognitionPlan(hinted, unhinted, galleryPhotoCountries(candidates, unhinted));
}

// The coroutine waits on a completion that nobody fulfils. This holds a dialog in its preparing
// state until setPlan is called, and no late result can replace the plan a test has set.
GalleryPlanPreparer never()
{
    return [](std::function<bool()>) -> QCoro::Task<GalleryRecognitionPlan> {
        Completion<GalleryRecognitionPlan> pending;
        co_return co_await pending;
    };
}

} // namespace

TEST(GalleryAiOptionsTest, CountsOfferedAndTheDefault)
{
    struct Case {
        int n;
        QList<int> counts;
        int current;
    };
    // The totals sit on both sides of a step. 100 is listed once, 101 offers 100 and the total,
    // and 1200 offers 100, 500 and the total. The default is the total up to 250 here, but 500 for
    // 1200.
    const Case cases[] = {
        { 0, {}, 0 },
        { 80, { 80 }, 80 },
        { 100, { 100 }, 100 },
        { 101, { 100, 101 }, 101 },
        { 250, { 100, 250 }, 250 },
        { 1200, { 100, 500, 1200 }, 500 },
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(GalleryAiOptions::countChoices(entry.n), entry.counts) << entry.n;
        EXPECT_EQ(GalleryAiOptions::currentCount(entry.n, std::nullopt), entry.current) << entry.n;
    }
    // An earlier choice of 100 survives for 250 photos because 100 is among the counts offered
    // there. For 80 photos the only choice is 80.
    EXPECT_EQ(GalleryAiOptions::currentCount(250, 100), 100);
    EXPECT_EQ(GalleryAiOptions::currentCount(80, 100), 80)
        << "a count no longer offered gives way to the default";
}

TEST(GalleryAiOptionsTest, CountriesAreNamedSortedAndChangingOneResetsTheCount)
{
    GalleryAiOptions dialog(std::nullopt, never());
    orvanta::test::applyProgramLook(dialog);
    dialog.resize(520, 640);
    dialog.setCountryLabels(
        CountryLabels { { "en", { { "FR", "France" }, { "DE", "Germany" }, { "AT", "Austria" } } } });
    dialog.setPlan(planOf({ { "FR", 250 }, { "", 3 }, { "DE", 2 }, { "ZZ", 1 } }));
    QStringList order;
    for (const auto& entry : dialog.countryEntries())
        order << entry.first;
    // The order is not by code, or DE would precede FR. The group without a country comes last
    // although its 3 photos outnumber those of DE.
    EXPECT_EQ(order, (QStringList { "*", "FR", "DE", "ZZ", "" }));
    EXPECT_EQ(dialog.countryEntries()[3].second, "ZZ · 1 photo")
        << "an unknown code shows the code; one photo is one";
    EXPECT_TRUE(dialog.countryEntries().last().second.startsWith("Country not identified"));

    // No country is chosen yet, so the count covers 250 + 3 + 2 + 1 = 256, the photos without a
    // clue included.
    EXPECT_EQ(dialog.count(), 256);
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("gallery-ai-limit-100"));
    EXPECT_TRUE(dialog.findChild<QScrollArea*>("gallery-ai-time-warning"));
    dialog.setCountry(QStringLiteral("FR"));
    dialog.setLimit(100);
    EXPECT_EQ(dialog.choice().photos.size(), 100);
    // The limit of 100 belonged to FR. Changing the country drops it, and the two DE photos leave
    // no button for 100.
    dialog.setCountry(QStringLiteral("DE"));
    EXPECT_FALSE(dialog.limit().has_value());
    EXPECT_EQ(dialog.count(), 2);
    EXPECT_FALSE(dialog.findChild<QRadioButton*>("gallery-ai-limit-100"));
    // FR is second in the entries, with others before and after it, so a wheel step that did act
    // on the field would have somewhere to go.
    dialog.setCountry(QStringLiteral("FR"));

    // The dialog takes its content's room instead of a sliver with scroll bars, and the wheel over
    // the country field scrolls rather than changing the country.
    dialog.show();
    auto* body = dialog.findChild<QScrollArea*>("gallery-ai-body");
    ASSERT_TRUE(body);
    EXPECT_GE(body->width(), 400);
    // Content that asks for more than 300 pixels may scroll, so the body must reach only the
    // smaller of the two heights.
    EXPECT_GE(body->height(), std::min(body->widget()->sizeHint().height(), 300));
    EXPECT_FALSE(body->horizontalScrollBar()->isVisible());
    auto* country = dialog.findChild<QComboBox*>("gallery-ai-country");
    ASSERT_TRUE(country);
    const int before = country->currentIndex();
    const QPointF inside(country->width() / 2.0, country->height() / 2.0);
    // A delta of -120 is one notch downwards. sendEvent delivers it at once, so the index can be
    // compared on the next line.
    QWheelEvent wheel(inside, country->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(country, &wheel);
    EXPECT_EQ(country->currentIndex(), before);
    EXPECT_TRUE(orvanta::test::matchesPageDump(dialog, QStringLiteral("gallery_ai_options")));
}

TEST(GalleryAiOptionsTest, StartNeedsPhotosOfTheChosenCountry)
{
    // No plan is set here, so the dialog stays in its preparing state and must not allow a start.
    GalleryAiOptions preparing(std::nullopt, never());
    EXPECT_TRUE(preparing.findChild<QWidget*>("gallery-recognition-preparing"));
    EXPECT_FALSE(preparing.findChild<AppButton*>("gallery-ai-confirm")->isEnabled());

    // The preset country has no photos in this plan, so there is nothing to start. Clearing the
    // country widens the choice to the three FR photos and enables the button.
    GalleryAiOptions elsewhere(QStringLiteral("IT"), never());
    elsewhere.setPlan(planOf({ { "FR", 3 } }));
    EXPECT_FALSE(elsewhere.findChild<AppButton*>("gallery-ai-confirm")->isEnabled());
    EXPECT_FALSE(elsewhere.findChild<QScrollArea*>("gallery-ai-time-warning"));
    elsewhere.setCountry(std::nullopt);
    EXPECT_TRUE(elsewhere.findChild<AppButton*>("gallery-ai-confirm")->isEnabled());

    // An empty plan differs from a missing one: preparation is over and no photos are left to
    // review.
    GalleryAiOptions empty(std::nullopt, never());
    empty.setPlan(GalleryRecognitionPlan());
    EXPECT_EQ(empty.findChild<QLabel*>("gallery-ai-complete")->text(), "AI analysis complete");
    EXPECT_FALSE(empty.findChild<AppButton*>("gallery-ai-confirm")->isEnabled());
}

TEST(GalleryAiPanelTest, TheButtonFollowsTheState)
{
    int starts = 0;
    int stops = 0;
    GalleryAiPanel::State state;
    state.total = 12;
    state.progressTotal = 0;
    state.onStart = [&starts] { ++starts; };
    state.onStop = [&stops] { ++stops; };
    GalleryAiPanel panel(state);
    orvanta::test::applyProgramLook(panel);
    panel.resize(420, 200);
    EXPECT_EQ(panel.button()->text(), "Review with AI");
    panel.button()->click();
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(orvanta::test::matchesPageDump(panel, QStringLiteral("gallery_ai_panel_new")));

    // The earlier fields stay as they were because the same State is edited. Running decides the
    // button's text even though resumable is set too.
    state.running = true;
    state.resumable = true;
    state.preparing = true;
    state.done = 3;
    state.progressTotal = 12;
    state.status = QStringLiteral("Estimated time: calculating…");
    panel.setState(state);
    EXPECT_EQ(panel.button()->text(), "Stop");
    EXPECT_EQ(panel.findChild<QLabel*>("gallery-ai-progress-text")->text(), "AI analysed 3 of 12 photos");
    panel.button()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(orvanta::test::matchesPageDump(panel, QStringLiteral("gallery_ai_panel_running")));

    // Only running is cleared. Resumable is still true from the step before, which is why the
    // button offers to resume instead of showing its first text.
    state.running = false;
    panel.setState(state);
    EXPECT_EQ(panel.button()->text(), "Resume analysis");
    state.onStart = nullptr;
    panel.setState(state);
    EXPECT_FALSE(panel.button()->isEnabled()) << "another device's analysis cannot start a review";

    // Complete wins over the resumable flag that is still set, so the title changes although the
    // other fields stay.
    state.complete = true;
    panel.setState(state);
    EXPECT_EQ(panel.findChild<QLabel*>("gallery-ai-title")->text(), "AI analysis complete");
    EXPECT_TRUE(orvanta::test::matchesPageDump(panel, QStringLiteral("gallery_ai_panel_complete")));
}
