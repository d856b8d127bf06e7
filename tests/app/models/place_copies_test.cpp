/*
 * Checks that the copy-making methods of SavedPlace change only what they are asked to and leave
 * the source place as it was, and that the symbol photo look-ups accept only well-formed entries.
 * All tests but the last start from samplePlace(), which builds an equal record on each call, so a
 * fresh call is the reference for an untouched original. The tests share no changing state and can
 * run in any order.
 */
#include "core/errors.h"
#include "models/place.h"

#include <functional>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

SavedPlace samplePlace()
{
    SavedPlace place;
    place.id = QStringLiteral("p1");
    place.name = QStringLiteral("Harbour");
    place.point = { 54.3, 10.1 };
    place.collectionId = QStringLiteral("c1");
    // "c1" stands here twice and is the collectionId too, so leaving c1 must clear that field and
    // both entries.
    place.collectionIds = { "c1", "c2", "c1" };
    place.tagIds = { "t1", "t2", "t3" };
    place.photos = { Json { { "path", "u/a.jpg" } }, Json { { "path", "u/b.jpg" }, { "list_icon", true } } };
    place.pendingPhoto = PhotoDraft { "bytes", "png", "image/png", std::nullopt, std::nullopt };
    place.webInfo = Json { { "phone", "1" } };
    place.importMetadata = Json { { "photo_links", { "https://a", "https://b", "https://a" } },
        { "list_icon_photo_link", "https://a" } };
    return place;
}

} // namespace

TEST(PlaceCopies, EachCopyChangesOnlyItsFieldAndLeavesTheOriginal)
{
    const SavedPlace place = samplePlace();
    const SavedPlace noPhoto = place.withPendingPhoto(std::nullopt);
    EXPECT_FALSE(noPhoto.pendingPhoto);
    // Putting the draft back must give an equal place, which shows that dropping it altered no
    // other compared field.
    EXPECT_EQ(noPhoto.withPendingPhoto(place.pendingPhoto), place);

    const SavedPlace icon = place.withIcon(QStringLiteral("🏖"));
    EXPECT_EQ(icon.icon, QStringLiteral("🏖"));
    EXPECT_EQ(icon.withIcon(place.icon), place);
    EXPECT_TRUE(icon.pendingPhoto); // kept unless named

    // An empty object replaces the stored information instead of being merged into it, so "phone"
    // is gone.
    EXPECT_EQ(place.withWebInformation(Json::object()).webInfo, Json::object());
    EXPECT_EQ(place.withPhotos({}).photos.size(), 0);
    EXPECT_EQ(place, samplePlace());
}

// Copies share their JSON maps and photo draft until one of them is written: a write reaches that
// copy alone, and a new record's empty maps stay empty whatever another record wrote into its own.
TEST(PlaceCopies, AWriteIntoASharedMemberReachesThatCopyAlone)
{
    struct Case {
        const char* name;
        std::function<void(SavedPlace&)> write;
    };
    const QList<Case> cases {
        { "web information", [](SavedPlace& p) { p.webInfo["phone"] = "2"; } },
        { "import metadata", [](SavedPlace& p) { p.importMetadata["photo_links"].push_back("https://c"); } },
        { "the photo draft",
            [](SavedPlace& p) {
                p.pendingPhoto->point = PlacePoint { 1, 2 };
            } },
    };
    for (const Case& c : cases) {
        const SavedPlace original = samplePlace();
        SavedPlace copy = original;
        // Sharing is checked before the write; with a deep copy made up front, the checks below
        // would pass without testing the detach.
        EXPECT_TRUE(copy.webInfo.sharesWith(original.webInfo)) << c.name;
        c.write(copy);
        EXPECT_EQ(original, samplePlace()) << c.name;
        // Guards against a write that does nothing, which would also leave the original equal to
        // the sample.
        EXPECT_FALSE(copy == original) << c.name;
    }
    // The empty places compared below are made after these writes, so a default map shared between
    // records and written in place would show up.
    SavedPlace fresh;
    fresh.webInfo["phone"] = "3";
    fresh.importMetadata["source"] = "csv";
    EXPECT_EQ(SavedPlace().webInfo, Json::object());
    EXPECT_EQ(SavedPlace().importMetadata, Json::object());
    EXPECT_EQ(fresh.webInfo, (Json { { "phone", "3" } }));
}

TEST(PlaceCopies, GeographyKeepsTheUnavailableFlagOnlyForABlankCity)
{
    struct Case {
        bool before;
        const char* city;
        bool after;
    };
    // The flag is only ever kept or cleared: spaces count as blank and keep it, "Kiel" clears it,
    // and a blank city does not set it.
    for (const Case& c : { Case { true, "", true }, Case { true, "  ", true }, Case { true, "Kiel", false },
             Case { false, "", false } }) {
        SavedPlace place = samplePlace();
        place.cityUnavailable = c.before;
        const SavedPlace copy = place.withGeography(QString::fromUtf8(c.city), QStringLiteral(" de "));
        EXPECT_EQ(copy.cityUnavailable, c.after) << c.before << " '" << c.city << "'";
        EXPECT_EQ(copy.city, QString::fromUtf8(c.city));
        EXPECT_EQ(copy.country, " de "); // taken as given; the writer trims and upper-cases
    }
}

TEST(PlaceCopies, RemovingACollectionFilterTouchesOnlyItsKind)
{
    const SavedPlace place = samplePlace();

    // The second argument picks the kind: true removes a tag, false a collection.
    const SavedPlace untagged = place.withoutCollectionFilter("t2", true);
    EXPECT_EQ(untagged.tagIds, (QStringList { "t1", "t3" }));
    const SavedPlace tagNamedLikeCollection = place.withoutCollectionFilter("c1", true);
    EXPECT_EQ(tagNamedLikeCollection.collectionId, "c1");
    EXPECT_EQ(tagNamedLikeCollection.collectionIds, place.collectionIds);

    const SavedPlace outOfC1 = place.withoutCollectionFilter("c1", false);
    // The field is left unset; the remaining c2 does not move up into it.
    EXPECT_FALSE(outOfC1.collectionId);
    EXPECT_EQ(outOfC1.collectionIds, (QStringList { "c2" }));
    EXPECT_EQ(outOfC1.tagIds, place.tagIds);
    EXPECT_FALSE(outOfC1.isInCollection("c1"));

    const SavedPlace outOfC2 = place.withoutCollectionFilter("c2", false);
    EXPECT_EQ(outOfC2.collectionId, "c1");
    EXPECT_TRUE(outOfC2.isInCollection("c1"));
    EXPECT_FALSE(outOfC2.isInCollection("c2"));
}

TEST(PlaceCopies, PersonalMapCopyDropsIdAndCollectionsOnly)
{
    const SavedPlace copy = samplePlace().forPersonalMap();
    // The id is unset, not replaced by a new one.
    EXPECT_FALSE(copy.id);
    EXPECT_FALSE(copy.collectionId);
    EXPECT_TRUE(copy.collectionIds.isEmpty());
    EXPECT_EQ(copy.tagIds, (QStringList { "t1", "t2", "t3" }));
    EXPECT_EQ(copy.photos, samplePlace().photos);
    EXPECT_TRUE(copy.pendingPhoto);
    EXPECT_EQ(copy.importMetadata, samplePlace().importMetadata);
}

TEST(PlaceCopies, RemovingAnImportedPhotoLinkAlsoEndsItsUseAsSymbol)
{
    const SavedPlace place = samplePlace();
    EXPECT_EQ(place.iconPhotoLink(), "https://a");

    const SavedPlace copy = place.withoutImportedPhoto("https://a");
    EXPECT_EQ(copy.importMetadata["photo_links"], Json({ "https://b" }));
    // The stored choice stays; iconPhotoLink() gives nothing because the link is no longer in
    // photo_links.
    EXPECT_EQ(copy.importMetadata["list_icon_photo_link"], "https://a");
    EXPECT_FALSE(copy.iconPhotoLink());
    EXPECT_EQ(place.importMetadata["photo_links"].size(), 3u);

    SavedPlace bare = place;
    bare.importMetadata = Json { { "source", "csv" } };
    // With no list there is nothing to remove, yet the copy gains an empty one.
    EXPECT_EQ(bare.withoutImportedPhoto("x").importMetadata,
        (Json { { "source", "csv" }, { "photo_links", Json::array() } }));

    // A plain string in place of the list is refused, even when it equals the link to remove.
    bare.importMetadata = Json { { "photo_links", "https://a" } };
    EXPECT_THROW(bare.withoutImportedPhoto("https://a"), TypeError);
}

TEST(PlaceCopies, IconPhotoNeedsExactTrueAndAPath)
{
    SavedPlace place = samplePlace();
    // The first three fail on an empty path, a text "true" and a missing path; the last two both
    // qualify, and the earlier one wins.
    place.photos = { Json { { "path", "" }, { "list_icon", true } },
        Json { { "path", "u/x.jpg" }, { "list_icon", "true" } }, Json { { "list_icon", true } },
        Json { { "path", "u/y.jpg" }, { "list_icon", true } },
        Json { { "path", "u/z.jpg" }, { "list_icon", true } } };
    EXPECT_EQ(place.iconPhoto(), (Json { { "path", "u/y.jpg" }, { "list_icon", true } }));
    place.photos.removeAt(3);
    // The photo from index 4 has moved down to 3, so the same index removes the second valid one.
    place.photos.removeAt(3);
    EXPECT_FALSE(place.iconPhoto());

    place.importMetadata = Json { { "photo_links", { "https://a" } }, { "list_icon_photo_link", 3 } };
    EXPECT_FALSE(place.iconPhotoLink());
    // A link without any photo_links to be found in does not count.
    place.importMetadata = Json { { "list_icon_photo_link", "https://a" } };
    EXPECT_FALSE(place.iconPhotoLink());
}

TEST(PlaceCopies, SelectingTheIconPhotoMarksTheFirstMatchOnly)
{
    const PlacePhotoRecords photos { Json {
                                         { "path", "u/a.jpg" }, { "list_icon", true }, { "latitude", 1.5 } },
        Json { { "path", "u/b.jpg" } }, Json { { "path", "u/b.jpg" }, { "list_icon", false } } };
    const PlacePhotoRecords marked = selectPlaceIconPhoto(photos, QStringLiteral("u/b.jpg"));
    // Unmarked photos lose the key altogether, even where it was false; of the two with path
    // u/b.jpg only the first is marked.
    EXPECT_EQ(marked,
        (PlacePhotoRecords { Json { { "path", "u/a.jpg" }, { "latitude", 1.5 } },
            Json { { "path", "u/b.jpg" }, { "list_icon", true } }, Json { { "path", "u/b.jpg" } } }));
    EXPECT_EQ(photos[0]["list_icon"], true); // input untouched

    const PlacePhotoRecords cleared = selectPlaceIconPhoto(photos, std::nullopt);
    for (const Json& photo : cleared)
        EXPECT_FALSE(photo.contains("list_icon"));

    // An unknown path is an error, unlike nullopt, which clears the marks; the catch is there to
    // check the message as well as the type.
    try {
        selectPlaceIconPhoto(photos, QStringLiteral("u/c.jpg"));
        FAIL() << "an unknown path must fail";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "Choose a photo from this location");
    }
}
