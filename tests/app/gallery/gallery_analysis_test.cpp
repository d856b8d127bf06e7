// The results model of a gallery analysis: merging, name resolution, AI review results, targets and
// the checkpoint section.
#include "core/errors.h"
#include "gallery/gallery_analysis.h"
#include "gallery/gallery_place_name.h"
#include "support/task_wait.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Feeds hand-built recognition results into a GalleryAnalysis and checks the candidates, counters
// and sets of digests it keeps. A result enters through receive together with its photo and
// digest. Candidates without a place then go through resolvePending, which asks a fake place
// search, and AI reviews enter through receiveRefinement. Later tests store the state as a
// checkpoint and restore it into a fresh analysis, or turn a candidate into an import row. The
// photos have empty readers, so the tests rest on keys, digests and the readable flag and not on
// image data.
GalleryPhotoRef photoAt(const QString& key, bool readable = true)
{
    return std::make_shared<GalleryPhoto>(key, GalleryPhoto::Reader(), GalleryPhoto::Reader(), std::nullopt,
        readable, GalleryPhoto::MetadataReader());
}

Json placeJson(const char* name, double latitude, double longitude, const char* provider = "manual",
    const char* providerId = nullptr, const char* country = "")
{
    Json place
        = { { "name", name }, { "latitude", latitude }, { "longitude", longitude }, { "provider", provider },
              { "provider_id", providerId ? Json(providerId) : Json(nullptr) }, { "country", country } };
    return place;
}

// Built from the same JSON as the places inside results, so a search answer and a received place
// carry the same fields and can be compared by name, point or provider id.
SavedPlace savedPlace(const char* name, double latitude, double longitude, const char* provider = "manual",
    const char* providerId = nullptr, const char* country = "")
{
    Json row = placeJson(name, latitude, longitude, provider, providerId, country);
    row["id"] = "";
    return SavedPlace::fromJson(row).forPersonalMap();
}

// Without a place the key is left out instead of being stored as null. The extra fields are
// written last, so they would replace a field of the same name set before.
Json location(const char* name, const char* query, Json place = nullptr, Json extra = Json::object())
{
    Json element = { { "name", name }, { "search_query", query } };
    if (!place.is_null())
        element["place"] = place;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        element[it.key()] = it.value();
    return element;
}

// Starting from an explicit array keeps the locations a list, even when there is just one.
Json result(std::initializer_list<Json> locations)
{
    Json list = Json::array();
    for (const Json& element : locations)
        list.push_back(element);
    return Json { { "locations", list } };
}

QStringList names(const QList<GalleryCandidateRef>& candidates)
{
    QStringList list;
    for (const auto& candidate : candidates)
        list << candidate->name;
    return list;
}

// A place search answering from a table and counting what it was asked.
struct FakeSearch {
    std::map<QString, QList<SavedPlace>> answers;
    QStringList asked;
    QStringList failing;

    // The returned function holds a pointer to this object, so the search must outlive the
    // analysis that uses it. The tests declare the search first for that reason.
    GalleryPlaceSearch function()
    {
        return [this](QString query, QString) -> QCoro::Task<QList<SavedPlace>> {
            // The query is noted before a failure is thrown, so failed searches count as asked
            // too.
            asked << query;
            if (failing.contains(query))
                throw StateError(QStringLiteral("offline"));
            // A query without an entry in the table gives an empty list, which means a search that
            // worked and found nothing.
            co_return answers[query];
        };
    }
};

const QString kDigestA = QStringLiteral("da");
const QString kDigestB = QStringLiteral("db");

} // namespace

// A name is rejected only when the entire name is generic: "Museo" fails, but "Museo del Prado"
// passes although it contains the same word. Case, outer blanks and punctuation do not rescue a
// generic word, and a name of blanks or punctuation alone is no place either.
TEST(GalleryPlaceName, GenericWordsAreNoPlaces)
{
    struct Case {
        const char* name;
        bool specific;
    } cases[] = {
        { "Museo", false },
        { "Musée", false },
        { "  museum!", false },
        { "Points of Interest", false },
        { "Sehenswürdigkeiten", false },
        { "МУЗЕЙ", false },
        { "", false },
        { " - ", false },
        { "Museo del Prado", true },
        { "Colosseo", true },
        { "Piazza Navona", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(specificGalleryPlaceName(QString::fromUtf8(c.name)), c.specific) << c.name;
    // These sizes pin the tables, so adding or removing a word or a photo type means changing the
    // number here as well.
    EXPECT_EQ(genericGalleryPlaceNames().size(), 76);
    EXPECT_EQ(galleryPhotoTypes().size(), 10);
}

// The key is folded to lower case, punctuation is dropped and a word that follows itself is kept
// once. "Colosseo - Colosseo, Roma" becomes colosseo colosseo roma and then colosseo roma. In
// "Roma Colosseo Roma" the repeats are not neighbours, so both stay.
TEST(GalleryAnalysis, QueryKeyDropsRepeatedWords)
{
    struct Case {
        const char* query;
        const char* key;
    } cases[] = {
        { "Colosseo - Colosseo, Roma", "colosseo roma" },
        { "Trevi Trevi Fountain", "trevi fountain" },
        { "trevi fountain", "trevi fountain" },
        { "Roma Colosseo Roma", "roma colosseo roma" },
        { "  ", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GalleryAnalysis::queryKey(QString::fromUtf8(c.query)), QString::fromUtf8(c.key)) << c.query;
}

// When one name contains the other, ignoring case, the longer one is shown: "colosseum" gives way
// to "The Colosseum". "Colosseo" and "Colosseum" do not contain each other, so both are shown with
// a dash. An empty name leaves the place's name alone.
TEST(GalleryAnalysis, DisplayNameJoinsOnlyDifferentNames)
{
    struct Case {
        const char* name;
        const char* placeName; // nullptr: no place
        const char* shown;
    } cases[] = {
        { " Colosseo ", nullptr, "Colosseo" },
        { "", "Colosseum", "Colosseum" },
        { "colosseum", "The Colosseum", "The Colosseum" },
        { "Fontana di Trevi, Roma", "Fontana di Trevi", "Fontana di Trevi, Roma" },
        { "Colosseo", "Colosseum", "Colosseo \u2014 Colosseum" },
    };
    for (const Case& c : cases) {
        GalleryCandidate candidate(kDigestA, QString::fromUtf8(c.name), {}, {}, {});
        if (c.placeName)
            candidate.place = savedPlace(c.placeName, 41.89, 12.49);
        EXPECT_EQ(candidate.displayName(), QString::fromUtf8(c.shown)) << c.name;
    }
}

TEST(GalleryAnalysis, ReceiveMergesByPlaceAndByOriginAndQuery)
{
    GalleryAnalysis analysis;
    const auto photoA = photoAt(QStringLiteral("/p/a.jpg"));
    const auto photoB = photoAt(QStringLiteral("/p/b.jpg"));
    const Json colosseo = placeJson("Colosseo", 41.8902, 12.4922, "apple", "I1");
    // The two Bar locations share photo and query, so they become one candidate. The first has no
    // types and counts as "other"; the second then adds "bar", which gives the order checked
    // below.
    analysis.receive(
        result({ location("Colosseo", "Colosseo Roma", colosseo, { { "types", { "monument" } } }),
            location("Bar", "bar roma"), location("Bar", "bar roma", nullptr, { { "types", { "bar" } } }) }),
        photoA, kDigestA);
    // The same place from another photo, by provider id though named apart; a place-less location with
    // the same query from another photo stays apart.
    Json renamed = placeJson("Anfiteatro Flavio", 41.8903, 12.4923, "apple", "I1");
    analysis.receive(result({ location("Anfiteatro", "x", renamed,
                                  { { "types", { "monument", "other" } }, { "confirmed", true } }),
                         location("Bar", "bar roma") }),
        photoB, kDigestB);
    // A repeated digest counts once.
    analysis.receive(result({ location("Else", "else") }), photoB, kDigestB);

    // "Else" is missing because the digest of the second photo had been received already, so its
    // later result was ignored as a unit.
    ASSERT_EQ(names(analysis.candidates), (QStringList { "Colosseo", "Bar", "Bar" }));
    const auto& merged = analysis.candidates[0];
    // The merge takes the new digest, the new type and the confirmation from the second photo, but
    // the candidate keeps its first name and its first place.
    EXPECT_EQ(merged->digests, (QStringList { kDigestA, kDigestB }));
    EXPECT_EQ(merged->types, (QStringList { "monument", "other" }));
    EXPECT_TRUE(merged->confirmed);
    EXPECT_EQ(merged->place->name, QStringLiteral("Colosseo"));
    EXPECT_EQ(analysis.candidates[1]->types, (QStringList { "other", "bar" }));
    EXPECT_EQ(analysis.candidates[1]->digests, (QStringList { kDigestA }));
    EXPECT_EQ(analysis.candidates[2]->digests, (QStringList { kDigestB }));
    EXPECT_EQ(analysis.seen.size(), 2);
    EXPECT_EQ(analysis.locatedPhotos(), 2);
    EXPECT_EQ(analysis.unlocatedPhotos(), 0);

    // Same folded name within 50 m merges; 200 m away does not.
    analysis.receive(result({ location("c", "c", placeJson("COLOSSEO", 41.8903, 12.4922)),
                         location("d", "d", placeJson("Colosseo", 41.8920, 12.4922)) }),
        photoAt(QStringLiteral("/p/c.jpg")), QStringLiteral("dc"));
    EXPECT_EQ(analysis.candidates.size(), 4);
    EXPECT_EQ(analysis.candidates[0]->digests.size(), 3);
}

TEST(GalleryAnalysis, MalformedResultsChangeNothing)
{
    // In the cases after the first, a valid location stands before the broken one. Code that added
    // locations while still checking them would leave "Ok" behind, so this proves that checking
    // comes first.
    const Json bad[] = {
        Json { { "locations", "Rome" } },
        result({ location("Ok", "ok"), Json { { "name", 3 }, { "search_query", "q" } } }),
        result({ location("Ok", "ok"), Json { { "name", "n" } } }),
        result({ location("Ok", "ok"), location("n", "q", nullptr, { { "region", 5 } }) }),
        result({ location("Ok", "ok"), location("n", "q", nullptr, { { "types", "bar" } }) }),
        result({ location("Ok", "ok"), location("n", "q", Json { { "name", "no point" } }) }),
    };
    for (const Json& r : bad) {
        GalleryAnalysis analysis;
        EXPECT_THROW(analysis.receive(r, photoAt(QStringLiteral("/p/a.jpg")), kDigestA), TypeError)
            << r.dump();
        EXPECT_TRUE(analysis.candidates.isEmpty());
        // The digest must not be marked as seen either, or a later correct result for the same
        // photo would be skipped.
        EXPECT_TRUE(analysis.seen.isEmpty());
    }
}

TEST(GalleryAnalysis, EmptyResultsCountEachPhotoOnce)
{
    GalleryAnalysis analysis;
    const auto photo = photoAt(QStringLiteral("/p/a.jpg"));
    analysis.receive(Json::object(), photo, kDigestA);
    analysis.receive(Json { { "locations", nullptr } }, photoAt(QStringLiteral("/p/a.jpg")), kDigestB);
    // An entry that is not an object is passed over without an error, and the photo then counts as
    // having no location.
    analysis.receive(
        result({ Json("not a map") }), photoAt(QStringLiteral("/p/b.jpg")), QStringLiteral("dc"));
    // Photos are counted by key here: a.jpg came twice under two digests and counts once, which
    // with b.jpg makes 2. The unlocated count below goes by digest and gives 3.
    EXPECT_EQ(analysis.unidentifiedCount, 2);
    EXPECT_EQ(analysis.unidentifiedPhotos().size(), 2);
    EXPECT_EQ(analysis.unlocatedPhotos(), 3);
}

TEST(GalleryAnalysis, ResolutionTable)
{
    FakeSearch search;
    search.answers[QStringLiteral("Colosseo Roma")] = { savedPlace("Colosseo", 41.89, 12.49) };
    // Both "Two" and "two" equal the wanted name once case is ignored. Two exact matches at
    // different points are ambiguous, so no place is chosen.
    search.answers[QStringLiteral("Two exact")]
        = { savedPlace("Two", 41.0, 12.0), savedPlace("two", 42.0, 12.0), savedPlace("Other", 43, 12) };
    // The latitude of 1000 is invalid and drops out, and the two equal entries count as one. The
    // single place left is taken although its name is not exactly "Trevi".
    search.answers[QStringLiteral("Fontana")] = { savedPlace("Fontana di Trevi", 41.9, 12.48),
        savedPlace("Other", 1000, 12), savedPlace("Fontana di Trevi", 41.9, 12.48) };
    search.answers[QStringLiteral("Many")] = { savedPlace("A", 1, 1), savedPlace("B", 2, 2) };
    // Several places came back, but just one equals "exact" when case is ignored, and that is
    // enough to choose it.
    search.answers[QStringLiteral("Exact one")] = { savedPlace("Exact", 1, 1), savedPlace("Other", 2, 2) };
    search.failing << QStringLiteral("Offline");
    GalleryAnalysis analysis(search.function());
    analysis.archiveCheckDeferred = true;
    // Two photos of one place without a place of their own stay two candidates until resolved.
    analysis.receive(result({ location("Colosseo", "Colosseo Roma") }), photoAt("/p/1.jpg"), "d1");
    // This query has the same key as the one before, colosseo roma, so one search has to serve
    // both candidates.
    analysis.receive(
        result({ location("Colosseo", "Colosseo - Colosseo, Roma") }), photoAt("/p/2.jpg"), "d2");
    analysis.receive(result({ location("Two", "Two exact") }), photoAt("/p/3.jpg"), "d3");
    analysis.receive(result({ location("Trevi", "Fontana") }), photoAt("/p/4.jpg"), "d4");
    analysis.receive(result({ location("Nothing", "Many") }), photoAt("/p/5.jpg"), "d5");
    analysis.receive(result({ location("exact", "Exact one") }), photoAt("/p/6.jpg"), "d6");
    analysis.receive(result({ location("Down", "Offline") }), photoAt("/p/7.jpg"), "d7");
    ASSERT_EQ(analysis.candidates.size(), 7);
    // The second candidate is the one that disappears in the merge, so its selection has to pass
    // to the first.
    analysis.candidates[1]->selected = true;

    waitForTask(analysis.resolvePending(QStringLiteral("it"), [] { return true; }));

    // Seven candidates become six, since d1 and d2 now share a place. The order of first
    // appearance is kept.
    ASSERT_EQ(
        names(analysis.candidates), (QStringList { "Colosseo", "Two", "Trevi", "Nothing", "exact", "Down" }));
    const auto& colosseo = analysis.candidates[0];
    EXPECT_EQ(colosseo->digests, (QStringList { "d1", "d2" }));
    EXPECT_TRUE(colosseo->selected) << "the selection of a merged member is kept";
    EXPECT_FALSE(colosseo->place->id.has_value());
    EXPECT_FALSE(analysis.candidates[1]->place) << "two exact matches";
    EXPECT_EQ(analysis.candidates[2]->place->name, QStringLiteral("Fontana di Trevi"))
        << "one unique valid place";
    EXPECT_FALSE(analysis.candidates[3]->place) << "two places, none exact";
    EXPECT_EQ(analysis.candidates[4]->place->name, QStringLiteral("Exact"));
    // The search threw for this one, yet resolvePending finished and the other groups were still
    // resolved.
    EXPECT_FALSE(analysis.candidates[5]->place);
    // Both spellings are added up, as only one of them may have been sent for the group.
    EXPECT_EQ(
        search.asked.count(QStringLiteral("Colosseo Roma")) + search.asked.count("Colosseo - Colosseo, Roma"),
        1)
        << "one search per query key";
    EXPECT_TRUE(analysis.searchCache.contains(QStringLiteral("colosseo roma")));
    EXPECT_FALSE(analysis.searchCache.contains(QStringLiteral("offline"))) << "a failure is not cached";

    // The failed group is searched again by the next check; the cached ones are not.
    search.failing.clear();
    // Emptying the record lets the next check see the second pass alone. "Two" and "Nothing" still
    // have no place, but their answers are cached, so only the failed query goes out again.
    search.asked.clear();
    waitForTask(analysis.resolvePending(QStringLiteral("it"), [] { return true; }));
    EXPECT_EQ(search.asked, (QStringList { "Offline" }));
}

TEST(GalleryAnalysis, ResolutionStopsWhenInactive)
{
    FakeSearch search;
    search.answers[QStringLiteral("Colosseo")] = { savedPlace("Colosseo", 41.89, 12.49) };
    GalleryAnalysis analysis(search.function());
    analysis.receive(result({ location("Colosseo", "Colosseo") }), photoAt("/p/1.jpg"), "d1");
    // The check for being active answers false from the start, so the search must not be called
    // even once and the candidate stays without a place.
    waitForTask(analysis.resolvePending(QStringLiteral("it"), [] { return false; }));
    EXPECT_TRUE(search.asked.isEmpty());
    EXPECT_FALSE(analysis.candidates[0]->place);
}

TEST(GalleryAnalysis, ArchiveAndConfirm)
{
    GalleryAnalysis analysis;
    analysis.archiveCheckDeferred = true;
    analysis.receive(
        result({ location("Colosseo", "c", placeJson("Colosseo", 41.89, 12.49)),
            location("Pantheon", "p", placeJson("Pantheon", 41.8986, 12.4769)), location("Unknown", "u") }),
        photoAt("/p/1.jpg"), "d1");
    for (const auto& candidate : analysis.candidates)
        candidate->selected = candidate->canAdd();
    // The saved place differs by 0.0001 degrees each way, roughly 14 m, and in the case of its
    // name. That still counts as the same place, so the candidate becomes existing and loses its
    // selection.
    analysis.reconcileArchive({ savedPlace("colosseo", 41.8901, 12.4901) });
    EXPECT_TRUE(analysis.candidates[0]->existing);
    EXPECT_FALSE(analysis.candidates[0]->selected);
    EXPECT_TRUE(analysis.candidates[1]->selected);
    analysis.reconcileArchive({});
    EXPECT_FALSE(analysis.candidates[0]->existing) << "existing turns back";

    // Confirming the place another candidate has merges the two and keeps the selection.
    const auto unknown = analysis.candidates[2];
    // The candidate is held by its own shared pointer, not by a reference into the list, because
    // confirming removes an entry from that list.
    analysis.confirm(unknown, savedPlace("Pantheon", 41.8986, 12.4769));
    ASSERT_EQ(names(analysis.candidates), (QStringList { "Colosseo", "Pantheon" }));
    // The selection was on Pantheon and the confirmation came with the other candidate. The merged
    // one has to carry both.
    EXPECT_TRUE(analysis.candidates[1]->selected);
    EXPECT_TRUE(analysis.candidates[1]->confirmed);
}

TEST(GalleryAnalysis, RefinementTable)
{
    struct Case {
        const char* what;
        Json confidence; // null: missing
        bool typesAdded;
    } cases[] = {
        { "0.79", 0.79, false },
        { "0.8", 0.8, true },
        { "1.0", 1.0, true },
        { "1.01", 1.01, false },
        { "missing", nullptr, false },
    };
    for (const Case& c : cases) {
        GalleryAnalysis analysis;
        const auto photo = photoAt("/p/1.jpg");
        // An empty result files the photo as unidentified, which is where the target for the
        // review comes from.
        analysis.receive(Json::object(), photo, "d1");
        const GalleryUnidentifiedPhoto target = analysis.unidentifiedPhotos().constFirst();
        // Only "museum" may survive from this list: the repeat, the catch-all "other", the number
        // and the unknown type are all dropped without an error.
        Json review = { { "photo_types", { "museum", "other", "museum", 3, "spaceship" } } };
        if (!c.confidence.is_null())
            review["classification_confidence"] = c.confidence;
        EXPECT_EQ(analysis.receiveRefinement(review, target), c.typesAdded) << c.what;
        // The digest is marked even when the confidence was too low, so the same photo is not
        // reviewed over and over.
        EXPECT_TRUE(analysis.reviewedDigests.contains("d1")) << c.what;
        if (c.typesAdded) {
            ASSERT_EQ(analysis.candidates.size(), 1) << c.what;
            EXPECT_EQ(analysis.candidates[0]->types, (QStringList { "museum" })) << c.what;
            EXPECT_EQ(analysis.unidentifiedCount, 0) << c.what;
        } else {
            EXPECT_TRUE(analysis.candidates.isEmpty()) << c.what;
            EXPECT_EQ(analysis.unidentifiedCount, 1) << c.what;
        }
        // This tells something new for the accepted rows: their review would add types again if
        // the digest had not been marked.
        EXPECT_FALSE(analysis.receiveRefinement(review, target)) << "reviewed once per schema: " << c.what;
    }
}

TEST(GalleryAnalysis, RefinementMovesCapturePositionPhotos)
{
    GalleryAnalysis analysis;
    const auto photo = photoAt("/p/1.jpg");
    analysis.receive(
        result({ location("Roma", "", placeJson("Via Roma", 41.9, 12.5), { { "capture_position", true } }) }),
        photo, "d1");
    analysis.candidates[0]->selected = true;
    // The target is built by hand because the photo arrived with a location and so was not filed
    // as unidentified.
    const GalleryUnidentifiedPhoto target(photo, "d1");
    // Schema 2 makes this a guided review, which is recorded in guidedReviewedDigests.
    const Json review = { { "recognition_schema", 2 },
        { "locations", { location("Trevi", "Trevi", placeJson("Fontana di Trevi", 41.9009, 12.4833)) } } };

    // A malformed review changes nothing.
    EXPECT_THROW(
        analysis.receiveRefinement(Json { { "locations", { Json { { "name", 1 } } } } }, target), TypeError);
    EXPECT_EQ(names(analysis.candidates), (QStringList { "Roma" }));
    // The digest stays unmarked after the error. Otherwise the correct review that follows would
    // be refused as a repeat.
    EXPECT_TRUE(analysis.reviewedDigests.isEmpty());

    EXPECT_TRUE(analysis.receiveRefinement(review, target));
    // The photo leaves the candidate that came from its capture position. That candidate has no
    // photos left and disappears, and its selection moves to the recognised place.
    ASSERT_EQ(names(analysis.candidates), (QStringList { "Trevi" }));
    EXPECT_TRUE(analysis.candidates[0]->selected);
    EXPECT_TRUE(analysis.guidedReviewedDigests.contains("d1"));
    EXPECT_TRUE(analysis.seen.contains("d1"));
    EXPECT_FALSE(analysis.receiveRefinement(review, target));
    // Starting a new recognition takes the mark off its targets; with the mark still set, the
    // review would be refused as in the line above.
    analysis.beginRecognition({ target });
    EXPECT_FALSE(analysis.guidedReviewedDigests.contains("d1"));
}

TEST(GalleryAnalysis, TargetsSkipSettledAndUnreadablePhotos)
{
    GalleryAnalysis analysis;
    const auto settled = photoAt("/p/settled.jpg");
    const auto open = photoAt("/p/open.jpg");
    const auto unreadable = photoAt("/p/gone.jpg", false);
    analysis.receive(
        result({ location("Colosseo", "c", placeJson("Colosseo", 41.89, 12.49), { { "confirmed", true } }) }),
        settled, "d1");
    // The Colosseo here is not marked confirmed itself, but it merges with the confirmed one from
    // d1, and that settles d2 as well.
    analysis.receive(
        result({ location("Roma", "r", placeJson("Roma", 41.9, 12.5), { { "capture_position", true } }),
            location("Colosseo", "c", placeJson("Colosseo", 41.89, 12.49)) }),
        open, "d2");
    analysis.receive(Json::object(), unreadable, "d3");
    analysis.receive(Json::object(), photoAt("/p/none.jpg"), "d4");
    // The review targets count all four photos. Recognition leaves out d1 and d2 as settled and d3
    // as unreadable, so d4 remains.
    EXPECT_EQ(analysis.reviewTargets().size(), 4);
    QStringList digests;
    for (const auto& target : analysis.recognitionTargets())
        digests << target.digest;
    EXPECT_EQ(digests, (QStringList { "d4" })) << "d2 sits in the confirmed Colosseo too";
}

TEST(GalleryAnalysis, CheckpointRoundTrip)
{
    GalleryAnalysis analysis;
    const auto local = photoAt("/p/local.jpg");
    const auto gone = photoAt("/p/gone.jpg");
    analysis.receive(result({ location("Colosseo", "c", placeJson("Colosseo", 41.89, 12.49)),
                         location("Roma", "r", placeJson("Roma", 41.9, 12.5)), location("Bar", "b") }),
        local, "d1");
    analysis.receive(Json::object(), gone, "d2");
    analysis.candidates[0]->selected = true;
    analysis.candidates[0]->existing = true; // stored selected and existing: comes back unselected
    analysis.candidates[1]->selected = true;
    analysis.repeated = 2;
    analysis.reviewedDigests.insert("d2");
    const Json section = analysis.checkpoint();
    // The section is dumped to text so that one search covers each nested field, wherever a path
    // might have slipped in.
    const QString text = toQString(Json(section.dump()));
    EXPECT_FALSE(text.contains("/p/")) << "paths never leave the device";
    std::vector<std::string> keys;
    for (auto it = section.begin(); it != section.end(); ++it)
        keys.push_back(it.key());
    // The comparison includes the order of the keys, so a new field in the checkpoint has to be
    // added here in its place.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "reviewed_digests", "guided_reviewed_digests", "seen", "unidentified",
            "unidentified_photos", "repeated", "candidates" }));

    GalleryAnalysis restored;
    restored.restore(section, { local });
    ASSERT_EQ(names(restored.candidates), (QStringList { "Colosseo", "Roma", "Bar" }));
    EXPECT_FALSE(restored.candidates[0]->selected);
    EXPECT_TRUE(restored.candidates[0]->existing);
    EXPECT_TRUE(restored.candidates[1]->selected);
    EXPECT_EQ(restored.candidates[1]->photos[0], local);
    EXPECT_EQ(restored.repeated, 2);
    EXPECT_EQ(restored.seen.size(), 2);
    ASSERT_EQ(restored.unidentifiedPhotos().size(), 1);
    const auto remote = restored.unidentifiedPhotos()[0].photo;
    EXPECT_EQ(remote->key, QStringLiteral("remote:") + gallerySourceToken("/p/gone.jpg"));
    EXPECT_FALSE(remote->readable);
    restored.bindSources({ gone });
    EXPECT_EQ(restored.unidentifiedPhotos()[0].photo, gone);
    // The first candidate was stored as selected and existing, and restoring cleared the
    // selection. Apart from that one flag, the second checkpoint must equal the first.
    Json expected = section;
    expected["candidates"][0]["selected"] = false;
    EXPECT_EQ(restored.checkpoint(), expected);
}

TEST(GalleryAnalysis, RestoreEdgeCases)
{
    // A count without the list stays incomplete until hydrated, and is never stored as complete.
    GalleryAnalysis counted;
    // The section has a number but no photos, so the count is known while the list stays empty and
    // is marked incomplete.
    counted.restore(Json { { "unidentified", 3 } });
    EXPECT_EQ(counted.unidentifiedCount, 3);
    EXPECT_FALSE(counted.unidentifiedComplete);
    EXPECT_TRUE(counted.unidentifiedPhotos().isEmpty());
    EXPECT_FALSE(counted.checkpoint().contains("unidentified_photos"));
    // Hydration goes through the stored results again. The first has no locations and is listed,
    // the second has one and is not, so finishing replaces the old count of 3 with 1.
    counted.hydrateUnidentified(Json::object(), photoAt("/p/a.jpg"), "da", gallerySourceToken("/p/a.jpg"));
    counted.hydrateUnidentified(result({ location("x", "x") }), photoAt("/p/b.jpg"), "db", "tb");
    counted.finishUnidentifiedHydration();
    EXPECT_EQ(counted.unidentifiedCount, 1);
    EXPECT_TRUE(counted.checkpoint().contains("unidentified_photos"));

    // Entries whose two lists differ are skipped; an old key is used only for a photo of this device.
    const auto local = photoAt("/p/local.jpg");
    GalleryAnalysis mixed;
    const Json candidate = { { "name", "n" }, { "query", "q" }, { "region", "" }, { "types", Json::array() },
        { "place", nullptr }, { "photos", { "/p/local.jpg", "/elsewhere/x.jpg" } },
        { "digests", { "d1", "d2" } } };
    // Two photos against one digest cannot be paired, so this entry is dropped without an error
    // while its intact neighbour is restored.
    Json uneven = candidate;
    uneven["digests"] = { "d1" };
    mixed.restore(Json { { "candidates", { candidate, uneven } } }, { local });
    ASSERT_EQ(mixed.candidates.size(), 1);
    EXPECT_EQ(mixed.candidates[0]->photos[0], local);
    EXPECT_EQ(mixed.candidates[0]->photos[1]->key,
        QStringLiteral("remote:") + gallerySourceToken("/elsewhere/x.jpg"));

    // A malformed section changes nothing.
    GalleryAnalysis rejected;
    // The seen digest and a valid candidate come along with the broken one. Neither may be applied
    // when the restore throws.
    Json bad = candidate;
    bad["name"] = 3;
    EXPECT_THROW(
        rejected.restore(Json { { "seen", { "d1" } }, { "candidates", { candidate, bad } } }), TypeError);
    EXPECT_TRUE(rejected.seen.isEmpty());
    EXPECT_TRUE(rejected.candidates.isEmpty());
}

TEST(GalleryAnalysis, ImportRowIsAPersonalCopyWithoutPhotos)
{
    GalleryCandidate candidate(kDigestA, "Colosseo", "q", "Lazio", { "monument" });
    Json place = placeJson("Colosseo", 41.89, 12.49);
    // Both ids are set on purpose, so the null checks below show that the row drops them and does
    // not just find them missing.
    place["id"] = "abc";
    place["collection_id"] = "col";
    candidate.place = SavedPlace::fromJson(place);
    // Twelve photos and digests go past the limit of ten hashes that the row stores, while the
    // row's photo list has to stay empty.
    for (int i = 0; i < 12; ++i) {
        candidate.digests << QStringLiteral("d%1").arg(i);
        candidate.photos << photoAt(QStringLiteral("/p/%1.jpg").arg(i));
    }
    // The flag picks the visit status: true gives "visited", false gives "wish".
    const Json row = GalleryAnalysis::row(candidate, true);
    EXPECT_TRUE(row["id"].is_null());
    EXPECT_TRUE(row["collection_id"].is_null());
    EXPECT_EQ(row["photos"], Json::array());
    EXPECT_EQ(row["visit_status"], "visited");
    EXPECT_EQ(row["name"], "Colosseo");
    EXPECT_EQ(row["import_metadata"]["source"], "orvanta-gallery");
    EXPECT_EQ(row["import_metadata"]["region"], "Lazio");
    EXPECT_EQ(row["import_metadata"]["gallery_photo_hashes"].size(), 10u);
    EXPECT_EQ(GalleryAnalysis::row(candidate, false)["visit_status"], "wish");
}
