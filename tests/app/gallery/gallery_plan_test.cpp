// The recognition plan, photo countries, the remaining-time estimate and the photo assignment.
#include "gallery/gallery_countries.h"
#include "gallery/gallery_estimate.h"
#include "gallery/gallery_photo_assignment.h"
#include "gallery/gallery_recognition_plan.h"
#include "support/task_wait.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;
using namespace orvanta::test;
using std::chrono::seconds;

namespace {

// The readers are empty, so such a photo is just a key and a flag saying whether it can be read;
// the logic under test has to work without the picture.
GalleryPhotoRef photoAt(const QString& key, bool readable = true)
{
    return std::make_shared<GalleryPhoto>(key, GalleryPhoto::Reader(), GalleryPhoto::Reader(), std::nullopt,
        readable, GalleryPhoto::MetadataReader());
}

// The country goes in as raw text, so cases can pass forms such as ` uk ` or `EL` and check how
// they are normalised.
SavedPlace placeIn(const char* name, const char* country)
{
    return SavedPlace::fromJson(Json { { "id", "" }, { "name", name }, { "latitude", 45.0 },
                                    { "longitude", 9.0 }, { "country", country } })
        .forPersonalMap();
}

GalleryCandidateRef candidateWith(const QString& name, std::optional<SavedPlace> place,
    const QList<std::pair<GalleryPhotoRef, QString>>& photos, bool capturePosition = false)
{
    // The first photo's digest becomes the candidate's own; without photos it is empty, because
    // `constFirst` needs a non-empty list.
    auto candidate
        = std::make_shared<GalleryCandidate>(photos.isEmpty() ? QString() : photos.constFirst().second, name,
            QString(), QString(), QStringList(), capturePosition, false, std::move(place));
    for (const auto& [photo, digest] : photos) {
        candidate->photos << photo;
        candidate->digests << digest;
    }
    return candidate;
}

QStringList keysOf(const QList<GalleryUnidentifiedPhoto>& photos)
{
    QStringList keys;
    for (const auto& photo : photos)
        keys << photo.photo->key;
    return keys;
}

QStringList keysOf(const QList<GalleryPhotoRef>& photos)
{
    QStringList keys;
    for (const auto& photo : photos)
        keys << photo->key;
    return keys;
}

using Counts = QList<std::pair<QString, int>>;

} // namespace

// Each photo sets up one rule. `both` is held by an Italian sight and, later in the list, by a
// capture position in France, and the capture position wins. `noCountryCapture` has a capture
// position without a country, so the Italian sight decides. ` uk ` and `EL` become GB and GR.
TEST(GalleryCountries, CapturePositionFirstAndEmptyLast)
{
    const auto both = photoAt("/p/both.jpg");
    const auto noCountryCapture = photoAt("/p/capture-none.jpg");
    const auto uk = photoAt("/p/uk.jpg");
    const auto greek = photoAt("/p/gr.jpg");
    const auto lost = photoAt("/p/lost.jpg");
    const QList<GalleryCandidateRef> candidates = {
        candidateWith("Colosseo", placeIn("Colosseo", "IT"), { { both, "d1" }, { noCountryCapture, "d2" } }),
        candidateWith("Paris", placeIn("Rue", "fr"), { { both, "d1" } }, true),
        candidateWith("Nowhere", placeIn("Road", ""), { { noCountryCapture, "d2" } }, true),
        candidateWith("Big Ben", placeIn("Big Ben", " uk "), { { uk, "d3" } }),
        candidateWith("Akropolis", placeIn("Akropolis", "EL"), { { greek, "d4" } }),
    };
    // `both` is listed as unidentified too, yet keeps FR and is counted once.
    const QList<GalleryUnidentifiedPhoto> unidentified
        = { GalleryUnidentifiedPhoto(lost, "d5"), GalleryUnidentifiedPhoto(both, "d1") };
    const GalleryPhotoCountries countries = galleryPhotoCountries(candidates, unidentified);
    EXPECT_EQ(countries.value(gallerySourceToken("/p/both.jpg")), "FR");
    EXPECT_EQ(countries.value(gallerySourceToken("/p/capture-none.jpg")), "IT");
    EXPECT_EQ(countries.value(gallerySourceToken("/p/uk.jpg")), "GB");
    EXPECT_EQ(countries.value(gallerySourceToken("/p/gr.jpg")), "GR");
    // `value` gives an empty string for a missing key as well, so `contains` is what shows that
    // the photo has an entry.
    EXPECT_TRUE(countries.contains(gallerySourceToken("/p/lost.jpg")));
    EXPECT_EQ(galleryCountryPhotoCounts(candidates, unidentified),
        (Counts { { "FR", 1 }, { "IT", 1 }, { "GB", 1 }, { "GR", 1 }, { "", 1 } }));
}

// A photo counts as hinted when a candidate gives it a country. `typed` has a candidate without a
// place and `plain` an answer without locations, so both count as unhinted and come before the
// London photo in the review order.
TEST(GalleryRecognitionPlan, SplitsByClueAndCountry)
{
    GalleryAnalysis analysis;
    const auto london = photoAt("/p/london.jpg");
    const auto typed = photoAt("/p/typed.jpg");
    const auto plain = photoAt("/p/plain.jpg");
    analysis.candidates << candidateWith("Big Ben", placeIn("Big Ben", "UK"), { { london, "d1" } });
    analysis.candidates << candidateWith("", std::nullopt, { { typed, "d2" } });
    analysis.receive(Json::object(), plain, "d3");

    const GalleryRecognitionPlan plan
        = waitForTask(GalleryRecognitionPlan::prepare(analysis, [] { return true; }));
    EXPECT_EQ(keysOf(plan.hintedPhotos()), (QStringList { "/p/london.jpg" }));
    EXPECT_EQ(keysOf(plan.unhintedPhotos()), (QStringList { "/p/typed.jpg", "/p/plain.jpg" }));
    EXPECT_EQ(
        keysOf(plan.reviewTargets()), (QStringList { "/p/typed.jpg", "/p/plain.jpg", "/p/london.jpg" }));
    EXPECT_EQ(keysOf(plan.reviewTargets(QStringLiteral("gb"))), (QStringList { "/p/london.jpg" }));
    // An empty country asks for the photos without one, while leaving the argument out gives the
    // whole list.
    EXPECT_EQ(keysOf(plan.reviewTargets(QString())), (QStringList { "/p/typed.jpg", "/p/plain.jpg" }));
    // With two photos against one, the empty country comes first here; with equal counts in the
    // test above it came last.
    EXPECT_EQ(plan.countryCounts(), (Counts { { "", 2 }, { "GB", 1 } }));
}

TEST(GalleryRecognitionPlan, EmptyWhenInactiveBeforeOrMidway)
{
    GalleryAnalysis analysis;
    for (int i = 0; i < 300; ++i)
        analysis.receive(
            Json::object(), photoAt(QStringLiteral("/p/%1.jpg").arg(i)), QStringLiteral("d%1").arg(i));
    // The check answers yes this many times and then no. For 150 the result can be empty only if
    // `prepare` asks at least 151 times over the 300 photos, so it has to keep asking while it
    // works and drop what it has gathered.
    for (const int activeChecks : { 0, 1, 150 }) {
        int asked = 0;
        const GalleryRecognitionPlan plan
            = waitForTask(GalleryRecognitionPlan::prepare(analysis, [&] { return asked++ < activeChecks; }));
        EXPECT_TRUE(plan.unhintedPhotos().isEmpty()) << activeChecks;
        EXPECT_TRUE(plan.countryCounts().isEmpty()) << activeChecks;
    }
    const GalleryRecognitionPlan full
        = waitForTask(GalleryRecognitionPlan::prepare(analysis, [] { return true; }));
    // The same analysis gives the full 300 when left active, so the empty plans came from
    // stopping, and stopping did not use up its photos.
    EXPECT_EQ(full.unhintedPhotos().size(), 300);
}

// Rates are seconds per photo. With 40 of 100 done, an observed 2.0 gives 60 × 2 = 120. Without
// one, a quarter of the mean 8 gives 120 again plus a minute, 180; a quarter of 0.1 is raised to
// 0.05, so 100 photos take 5 + 60 = 65. When 50 photos still need preparing at 3.0, their 150
// seconds outweigh the 10 for the ten unfinished ones.
TEST(GalleryEstimate, RemainingTable)
{
    // Rates that are zero, negative, infinite or NaN must count as no rate; NaN needs its own case
    // because ordering comparisons with it are false.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        bool cloud;
        int completed;
        std::optional<double> observed;
        std::optional<double> preparation;
        int prepared;
        std::optional<double> mean;
        int total;
        std::optional<seconds> expected;
    } cases[] = {
        { "observed rate", true, 40, 2.0, std::nullopt, 100, std::nullopt, 100, seconds(120) },
        { "mean rate plus a minute", true, 40, std::nullopt, std::nullopt, 100, 8.0, 100, seconds(180) },
        { "rate at least 0.05", true, 0, std::nullopt, std::nullopt, 100, 0.1, 100, seconds(65) },
        { "preparation dominates", true, 90, 1.0, 3.0, 50, std::nullopt, 100, seconds(150) },
        { "unprepared without rate", true, 0, 1.0, std::nullopt, 50, std::nullopt, 100, std::nullopt },
        { "no rate at all", true, 40, std::nullopt, std::nullopt, 100, std::nullopt, 100, std::nullopt },
        { "zero rate is absent", true, 40, 0.0, std::nullopt, 100, std::nullopt, 100, std::nullopt },
        { "negative rate is absent", true, 40, -1.0, std::nullopt, 100, std::nullopt, 100, std::nullopt },
        { "infinite rate is absent", true, 40, inf, std::nullopt, 100, std::nullopt, 100, std::nullopt },
        { "NaN rate is absent", true, 40, nan, std::nullopt, 100, std::nullopt, 100, std::nullopt },
        { "job done", true, 100, std::nullopt, std::nullopt, 100, std::nullopt, 100, seconds(0) },
        { "per photo", false, 40, 1.5, 1.5, 0, std::nullopt, 100, seconds(90) },
        { "per photo done", false, 100, std::nullopt, std::nullopt, 0, std::nullopt, 100, seconds(0) },
        { "per photo without rate", false, 40, std::nullopt, std::nullopt, 0, std::nullopt, 100,
            std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GalleryEstimate::remaining(
                      c.cloud, c.completed, c.observed, c.preparation, c.prepared, c.mean, c.total),
            c.expected)
            << c.what;
    EXPECT_EQ(GalleryEstimate::durationText(seconds(0)), "~ 0:00:00");
    EXPECT_EQ(GalleryEstimate::durationText(seconds(185)), "~ 0:03:05");
    // Hours are neither padded nor wrapped into days: 97,261 seconds are 27 hours, 1 minute and 1
    // second.
    EXPECT_EQ(GalleryEstimate::durationText(seconds(3600 * 27 + 61)), "~ 27:01:01");
}

TEST(GalleryPhotoAssignment, Table)
{
    QList<std::pair<GalleryPhotoRef, QString>> many;
    for (int i = 1; i <= 25; ++i)
        many.append({ photoAt(QStringLiteral("/p/m%1.jpg").arg(i)), QStringLiteral("m%1").arg(i) });
    const auto busy = candidateWith("Busy", std::nullopt, many);

    // The first three are unreadable. They do not use up the limit of ten, so the photos run from
    // 4 to 13 and the fourteenth is left over.
    QList<std::pair<GalleryPhotoRef, QString>> blurred;
    for (int i = 1; i <= 14; ++i)
        blurred.append({ photoAt(QStringLiteral("/p/b%1.jpg").arg(i), i > 3), QStringLiteral("b%1").arg(i) });
    const auto partly = candidateWith("Partly", std::nullopt, blurred);

    const auto sharedPhoto = photoAt("/p/shared.jpg");
    const auto sharedUnreadable = photoAt("/p/shared-gone.jpg", false);
    const auto once = photoAt("/p/once.jpg");
    const auto repeated = candidateWith("Repeated", std::nullopt,
        { { once, "o" }, { once, "o" }, { sharedPhoto, "s" }, { sharedUnreadable, "u" } });
    const auto other
        = candidateWith("Other", std::nullopt, { { sharedPhoto, "s" }, { sharedUnreadable, "u" } });
    const auto unchosen = candidateWith("Unchosen", std::nullopt, { { sharedPhoto, "s" } });

    GalleryPhotoAssignment assignment(
        { busy, partly, repeated, other, unchosen }, { busy, partly, repeated, other });
    ASSERT_EQ(assignment.shared().size(), 1) << "an unreadable shared photo makes no choice";
    EXPECT_EQ(assignment.shared()[0].digest, "s");
    EXPECT_EQ(assignment.shared()[0].candidates, (QList<GalleryCandidateRef> { repeated, other }));

    QStringList firstTen;
    for (int i = 1; i <= 10; ++i)
        firstTen << QStringLiteral("/p/m%1.jpg").arg(i);
    EXPECT_EQ(keysOf(assignment.photosFor(busy)), firstTen);
    QStringList fourToThirteen;
    for (int i = 4; i <= 13; ++i)
        fourToThirteen << QStringLiteral("/p/b%1.jpg").arg(i);
    EXPECT_EQ(keysOf(assignment.photosFor(partly)), fourToThirteen);

    // Never assigned, assigned to none, assigned elsewhere, assigned here.
    EXPECT_EQ(keysOf(assignment.photosFor(repeated)), (QStringList { "/p/once.jpg" }));
    // A null holder records the decision for no place; for `repeated` that has the same effect as
    // no decision, since a shared photo shows up at a place only after being given to it.
    assignment.assignments.insert("s", nullptr);
    EXPECT_EQ(keysOf(assignment.photosFor(repeated)), (QStringList { "/p/once.jpg" }));
    assignment.assignments.insert("s", other);
    EXPECT_EQ(keysOf(assignment.photosFor(repeated)), (QStringList { "/p/once.jpg" }));
    EXPECT_EQ(keysOf(assignment.photosFor(other)), (QStringList { "/p/shared.jpg" }));
    assignment.assignments.insert("s", repeated);
    // `u` is given to this place as well but stays out of the list, since it cannot be read.
    assignment.assignments.insert("u", repeated);
    EXPECT_EQ(keysOf(assignment.photosFor(repeated)), (QStringList { "/p/once.jpg", "/p/shared.jpg" }));
    EXPECT_TRUE(assignment.photosFor(other).isEmpty());
}
