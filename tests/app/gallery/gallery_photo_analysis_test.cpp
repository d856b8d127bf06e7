// One photo recognised through one AI request: the request, the reading of its answer, the nearby
// and searched places and what becomes a candidate or an unidentified photo.
#include "core/ids.h"
#include "gallery/gallery_analysis.h"
#include "models/tour.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "support/travel_support.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

const PlacePoint kCapture { 51.5055, -0.0754 };

SavedPlace placeAt(const QString& name, PlacePoint point)
{
    SavedPlace place;
    place.name = name;
    place.point = point;
    place.city = QStringLiteral("London");
    place.country = QStringLiteral("GB");
    return place;
}

// The point `metres` north of the capture point.
PlacePoint north(double metres)
{
    // Metres in a degree of latitude, measured with `tourPlaceSeparation` itself over 0.01 degrees
    // instead of taken from a constant, so offsets agree with that function. It comes to roughly
    // 111,000, so `north(5001)` lies about 0.045 degrees above the capture point.
    const double perDegree
        = tourPlaceSeparation(kCapture, PlacePoint { kCapture.latitude + 0.01, kCapture.longitude }) / 0.01;
    return PlacePoint { kCapture.latitude + metres / perDegree, kCapture.longitude };
}

// The key is built from the hash of the bytes, so equal bytes give the same path even though each
// call makes a new photo object. `reads`, when given, counts how often the picture is fetched and
// must stay alive as long as the reader may run.
GalleryPhotoRef photoOf(const QByteArray& bytes, std::optional<PlacePoint> point, int* reads = nullptr)
{
    GalleryPhoto::Reader read = [bytes, point, reads]() -> QCoro::Task<PhotoDraft> {
        if (reads)
            ++*reads;
        PhotoDraft draft;
        draft.bytes = bytes;
        draft.extension = QStringLiteral("jpg");
        draft.mimeType = QStringLiteral("image/jpeg");
        draft.point = point;
        co_return draft;
    };
    return std::make_shared<GalleryPhoto>(
        QStringLiteral("/p/") + sha256Hex(bytes).left(8) + QStringLiteral(".jpg"), read,
        GalleryPhoto::Reader(), std::nullopt, true, GalleryPhoto::MetadataReader());
}

// An answer entry that is untidy on purpose: a type twice, a type the candidate is expected to
// lose, and a region with spaces around it. The well-formedness test expects just `monument` and
// `England` to remain.
Json location(const QString& name, const QString& query, double confidence = 0.95)
{
    return Json { { "name", toJson(name) }, { "search_query", toJson(query) },
        { "types", { "monument", "spa", "monument" } }, { "region", " England " },
        { "confidence", confidence } };
}

// Drives a `GalleryAnalysis` whose three outside sources are scripted: the text search, the nearby
// search and the AI function behind the fake transport. `analysis` is declared last and so
// destroyed first, before the containers its callbacks use.
struct PhotoAnalysisTest : TravelFixture {
    MemoryPreferences preferences;
    std::vector<Json> requests;
    QStringList searches;
    QList<SavedPlace> nearby;
    QHash<QString, QList<SavedPlace>> searchAnswers;
    std::unique_ptr<GalleryAnalysis> analysis;

    void SetUp() override
    {
        TravelFixture::SetUp();
        store->setAiConsent(std::make_shared<AiDataConsent>(
            &preferences, []() -> QCoro::Task<bool> { co_return true; },
            [] { return std::optional<QString>(kUser); }));
        analysis = std::make_unique<GalleryAnalysis>(
            [this](QString query, QString) -> QCoro::Task<QList<SavedPlace>> {
                searches << query;
                co_return searchAnswers.value(query);
            });
        analysis->aiStore = store.get();
        analysis->nearbySearch = [this](PlacePoint) -> QCoro::Task<QList<SavedPlace>> { co_return nearby; };
    }

    void answer(Json locations)
    {
        http->setHandler([this, locations](
                             const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
            if (request.url.path().endsWith(QLatin1String("/rpc/record_app_activity")))
                return FakeHttpTransport::json(200, nullptr);
            if (request.url.path() == QLatin1String("/functions/v1/orvanta-ai")) {
                requests.push_back(requestJson(request));
                return FakeHttpTransport::json(200, Json { { "result", { { "locations", locations } } } });
            }
            return std::nullopt;
        });
    }

    // Runs the analysis to its end and lets its exceptions through, which the well-formedness test
    // relies on to catch `FormatError`.
    void analyse(const GalleryPhotoRef& photo)
    {
        await(analysis->analyse(photo, QStringLiteral("en"), [] { return true; }));
    }
};

} // namespace

TEST_F(PhotoAnalysisTest, TheRequestCarriesTheImageThePointAndTwelveNearbyPlaces)
{
    // Fourteen places, 10 metres apart, are two more than the twelve the request may carry.
    for (int i = 0; i < 14; ++i)
        nearby << placeAt(QStringLiteral("Shop %1").arg(i), north(10 * i));
    answer(Json::array());
    const QByteArray bytes = QByteArrayLiteral("\xff\xd8 tower");
    analyse(photoOf(bytes, kCapture));
    ASSERT_EQ(requests.size(), 1u);
    const Json& request = requests[0];
    QStringList keys;
    for (auto it = request.begin(); it != request.end(); ++it)
        keys << QString::fromStdString(it.key());
    // Comparing lists checks the order too: the expected keys are not alphabetical, so `Json` has
    // to keep them in the order they were added.
    EXPECT_EQ(keys, (QStringList { "action", "language", "image", "point", "nearby" }));
    EXPECT_EQ(request["action"], "gallery_photo");
    EXPECT_EQ(request["image"],
        toJson(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64())));
    EXPECT_EQ(request["nearby"].size(), 12u);
    EXPECT_EQ(request["nearby"][0], J(R"({"name":"Shop 0","city":"London","country":"GB"})"));
    EXPECT_EQ(analysis->unidentifiedCount, 1);

    // Without a capture point: no point, no nearby places.
    answer(Json::array());
    // The space after `\xd8` is needed: without it the `f` of `field` would be read as another
    // digit of the hex escape.
    analyse(photoOf(QByteArrayLiteral("\xff\xd8 field"), std::nullopt));
    EXPECT_FALSE(requests.back().contains("point"));
    // `nearby` still holds the fourteen places here, so the empty list comes from the missing
    // capture point.
    EXPECT_EQ(requests.back()["nearby"], Json::array());

    // The same picture again costs no request.
    int reads = 0;
    analyse(photoOf(bytes, kCapture, &reads));
    // The picture has to be read once before its content can be known as a repeat; the request
    // count stays at the two from before.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(analysis->repeated, 1);
}

// Two kinds of bad answer are kept apart. A bad entry is dropped and the photo ends up
// unidentified but seen; a list of the wrong shape or length throws `FormatError` and leaves the
// photo out of `seen`.
TEST_F(PhotoAnalysisTest, AnswersBecomeCandidatesOnlyWhenTheyAreWellFormed)
{
    struct Case {
        const char* name;
        Json locations;
        int candidates;
        bool unidentified;
        QString failure;
    };
    // Four locations pass and five do not; a name of 201 characters is too long; ` TL ` has four
    // characters but just two once trimmed.
    const Case cases[] = {
        { "five locations", Json(std::vector<Json>(5, location("Tower", "Tower of London"))), 0, false,
            "Invalid photo results" },
        { "four locations",
            Json::array({ location("Tower", "Tower of London"), location("Bridge", "Tower Bridge"),
                location("Wharf", "Butler's Wharf"), location("Museum", "Design Museum") }),
            4, false, {} },
        { "name of 201 characters",
            Json::array({ location(QString(201, QLatin1Char('n')), "Tower of London") }), 0, true, {} },
        { "query of 2 characters", Json::array({ location("Tower", " TL ") }), 0, true, {} },
        { "entries that are no maps", Json::array({ "Tower", 4 }), 0, true, {} },
        { "locations not a list", Json { { "name", "Tower" } }, 0, false, "Invalid photo results" },
    };
    int photo = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        analysis->reset();
        answer(entry.locations);
        QString failure;
        try {
            analyse(photoOf(QByteArray("\xff\xd8 ") + QByteArray::number(++photo), kCapture));
        } catch (const FormatError& error) {
            failure = error.message();
        }
        EXPECT_EQ(failure, entry.failure);
        EXPECT_EQ(analysis->candidates.size(), entry.candidates);
        EXPECT_EQ(analysis->unidentifiedCount, entry.unidentified ? 1 : 0);
        EXPECT_EQ(analysis->seen.size(), entry.failure.isEmpty() ? 1 : 0);
        if (entry.candidates > 0) {
            const GalleryCandidateRef first = analysis->candidates.constFirst();
            EXPECT_EQ(first->types, QStringList { "monument" });
            EXPECT_EQ(first->region, "England");
        }
    }
}

TEST_F(PhotoAnalysisTest, APlaceIsFoundByNameNearbyOrWithinFiveKilometresAndConfirmedFromNinetyPercent)
{
    struct Case {
        const char* name;
        QList<SavedPlace> nearbyPlaces;
        QList<SavedPlace> searched;
        std::optional<PlacePoint> capture;
        double confidence;
        bool searches;
        bool place;
        bool confirmed;
    };
    // The near case stops half a metre short of the limit, leaving room for rounding in `north`.
    // Confidence 0.9 confirms and 0.89 does not, though the place is found in both. Two matches of
    // one name leave the place empty instead of taking the nearer one.
    const Case cases[] = {
        { "nearby place of that name", { placeAt("Tower of London", north(200)) }, {}, kCapture, 0.95, false,
            true, true },
        { "searched at 5,000 m", {}, { placeAt("Tower of London", north(4999.5)) }, kCapture, 0.9, true, true,
            true },
        { "searched at 5,001 m", {}, { placeAt("Tower of London", north(5001)) }, kCapture, 0.95, true, false,
            false },
        { "any distance without a point", {}, { placeAt("TOWER OF LONDON", north(90'000)) }, std::nullopt,
            0.95, true, true, true },
        { "two places of that name", {},
            { placeAt("Tower of London", north(10)), placeAt("Tower of London", north(20)) }, kCapture, 0.95,
            true, false, false },
        { "confidence 0.89", {}, { placeAt("Tower of London", north(10)) }, kCapture, 0.89, true, true,
            false },
    };
    int photo = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Also has to forget earlier searches: the cases share one query, and a result kept from
        // the 4,999.5 metre case would answer the 5,001 metre one.
        analysis->reset();
        searches.clear();
        nearby = entry.nearbyPlaces;
        // Keyed by the trimmed query while the answer below pads it, so the place turns up only if
        // the analysis trims before searching.
        searchAnswers = { { QStringLiteral("Tower of London"), entry.searched } };
        answer(Json::array({ location("Tower of London", " Tower of London ", entry.confidence) }));
        analyse(photoOf(QByteArray("\xff\xd8 place ") + QByteArray::number(++photo), entry.capture));
        ASSERT_EQ(analysis->candidates.size(), 1);
        const GalleryCandidateRef candidate = analysis->candidates.constFirst();
        EXPECT_EQ(!searches.isEmpty(), entry.searches);
        EXPECT_EQ(candidate->place.has_value(), entry.place);
        EXPECT_EQ(candidate->confirmed, entry.confirmed);
        EXPECT_EQ(candidate->query, "Tower of London");
    }
    // A query asked once is answered from the cache afterwards.
    searches.clear();
    nearby.clear();
    // No `reset` comes before this photo, so the query from the last case is still remembered.
    answer(Json::array({ location("Tower of London", "Tower of London") }));
    analyse(photoOf(QByteArrayLiteral("\xff\xd8 cached"), kCapture));
    EXPECT_TRUE(searches.isEmpty());
}
