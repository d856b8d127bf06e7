// The display pieces of the gallery results: what a candidate tile shows for odd candidates, the
// preview of picked photos with an unreadable one, the summary's figures and layout, the empty state.
#include "app_localizations.h"
#include "gallery/ui/gallery_import_page.h"
#include "gallery/ui/gallery_review_panels.h"
#include "localization_scope.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Builds candidates, photos and widgets in memory and checks what the gallery's display classes
// report for them. Plain content is tested by calling galleryTileContent directly, while widget
// tests run on the Panels fixture, whose host brings theme and localizations and is the parent of
// the tiles and cards. Photo bytes come from coroutine readers, so a test that depends on a read
// waits with spinUntil before it looks at the result. Candidates are shared pointers, and some
// tests change one or build a second tile on it to see what the candidate itself keeps.
const AppLocalizations& english()
{
    // Looked up once, on the first call, and kept until the program ends, so the returned
    // reference stays valid in every test.
    static const auto texts = lookupAppLocalizations(LocaleTag::parse(u"en"));
    return *texts;
}

// All places share one point, so the candidates built on them differ only in their texts.
SavedPlace placeAt(const char* name, const char* city, const char* country, const char* address)
{
    SavedPlace place;
    place.name = QString::fromUtf8(name);
    place.point = PlacePoint { 45.46, 9.19 };
    place.city = QString::fromUtf8(city);
    place.country = QString::fromUtf8(country);
    place.address = QString::fromUtf8(address);
    return place;
}

QByteArray pngBytes()
{
    QImage image(300, 200, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; the fill makes the encoded picture the same on every
    // call.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Without bytes the photo is one whose read fails. The bytes are captured by value because the
// reader runs after this function has returned.
GalleryPhotoRef photoReading(std::optional<QByteArray> bytes, int index)
{
    GalleryPhoto::Reader read = [bytes]() -> QCoro::Task<PhotoDraft> {
        // In a coroutine the exception is kept in the task and reaches the code that awaits it,
        // not the code that merely starts the read.
        if (!bytes)
            throw GalleryPhotoReadError();
        PhotoDraft draft;
        draft.bytes = *bytes;
        co_return draft;
    };
    return std::make_shared<GalleryPhoto>(QStringLiteral("/photos/%1.jpg").arg(index), read,
        GalleryPhoto::Reader {}, std::nullopt, true, GalleryPhoto::MetadataReader {});
}

struct Panels : ::testing::Test {
    // As a fixture member the host outlives the widgets a test body puts on the stack. They are
    // destroyed first and leave their parent, so the host never deletes a stack object.
    QWidget host;
    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.resize(420, 600);
    }
};

TEST(GalleryTileContentTest, LinesOfOddCandidates)
{
    const AppLocalizations& t = english();
    using S = GalleryTileContent::Status;
    using R = GalleryTileContent::Trailing;
    // The place comes before the capture flag here, unlike in the constructor, so that only the
    // group below has to pass both.
    const auto candidate = [](const char* name, const char* query, const char* region, QStringList types,
                               std::optional<SavedPlace> place = std::nullopt, bool capture = false) {
        return std::make_shared<GalleryCandidate>(QStringLiteral("d1"), QString::fromUtf8(name),
            QString::fromUtf8(query), QString::fromUtf8(region), types, capture, false, place);
    };
    struct Case {
        const char* name;
        GalleryCandidateRef candidate;
        // The place's name wins over the candidate's: "Brera" becomes "Pinacoteca di Brera".
        // Without a place the trimmed name is expected, so "Arena " gives "Arena", and without
        // either the connectionUnavailable text.
        QString title;
        // Expected only where the place has a city and a country. The city " " counts as blank, so
        // that case falls back to the query and region.
        bool placeLocation;
        // The query is compared with the candidate's own name, not with the title: "Rifugio
        // Bianco" stays a line under the same title because the name is "Rifugio". Case is
        // ignored, so "arena" is dropped beside "Arena ", and the region "Verona" is dropped
        // because "arena verona" already holds it.
        QStringList lines;
        // A lone "other" says nothing and is left out, but beside "museum" it is kept.
        QStringList types;
        R trailing;
        // True in exactly the cases without a place, which also have nothing trailing to select.
        bool chooseOnMap;
    };
    auto existing = candidate("Duomo", "Duomo di Milano", "", { QStringLiteral("monument") },
        placeAt("Duomo di Milano", "Milano", "IT", ""));
    existing->existing = true;
    // Both flags are set to show that existing wins: the tile must get the check, not a checkbox.
    existing->selected = true;
    const Case cases[] = {
        { "no name and no place", candidate("", "Piazza vecchia", "Bergamo", { QStringLiteral("other") }),
            t.connectionUnavailable(), false, { QStringLiteral("Piazza vecchia"), QStringLiteral("Bergamo") },
            {}, R::none, true },
        { "a place without city, country or address",
            candidate(
                "Rifugio", "Rifugio Bianco", "Valle d'Aosta", {}, placeAt("Rifugio Bianco", " ", "", "")),
            QStringLiteral("Rifugio Bianco"), false,
            { QStringLiteral("Rifugio Bianco"), QStringLiteral("Valle d'Aosta") }, {}, R::checkbox, false },
        { "a region already in the query", candidate("Arena", "arena verona", "Verona", {}),
            QStringLiteral("Arena"), false, { QStringLiteral("arena verona") }, {}, R::none, true },
        { "the query equal to the name", candidate("Arena ", "arena", "", {}), QStringLiteral("Arena"), false,
            {}, {}, R::none, true },
        { "another type beside other",
            candidate("Brera", "", "", { QStringLiteral("museum"), QStringLiteral("other") },
                placeAt("Pinacoteca di Brera", "Milano", "IT", "")),
            QStringLiteral("Pinacoteca di Brera"), true, {},
            { QStringLiteral("museum"), QStringLiteral("other") }, R::checkbox, false },
        { "existing while selected", existing, QStringLiteral("Duomo di Milano"), true, {},
            { QStringLiteral("monument") }, R::check, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GalleryTileContent content = galleryTileContent(*c.candidate, t);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.placeLocation, c.placeLocation);
        EXPECT_EQ(content.lines, c.lines);
        EXPECT_EQ(content.types, c.types);
        EXPECT_EQ(content.trailing, c.trailing);
        EXPECT_EQ(content.chooseOnMap, c.chooseOnMap);
    }
    const GalleryTileContent stored = galleryTileContent(*existing, t);
    EXPECT_EQ(stored.status, S::existing);

    // A capture group of two photos with no place; it is given a type so that the empty type line
    // below comes from being a group.
    auto group = candidate("", "", "", { QStringLiteral("museum") }, std::nullopt, true);
    group->photos = { photoReading(pngBytes(), 0), photoReading(pngBytes(), 1) };
    const GalleryTileContent grouped = galleryTileContent(*group, t);
    EXPECT_EQ(grouped.groupCount, std::optional<int>(2));
    EXPECT_FALSE(grouped.photoCount) << "a group counts its photos once";
    EXPECT_TRUE(grouped.types.isEmpty()) << "groups have no type line";
}

TEST_F(Panels, TileOfAStoredCandidateHasNoCheckboxAndNamesItsTypes)
{
    auto chosen = std::make_shared<GalleryCandidate>(QStringLiteral("abc"), QStringLiteral("Brera"),
        QString(), QString(), QStringList { QStringLiteral("museum"), QStringLiteral("other") }, false, false,
        placeAt("Pinacoteca di Brera", "Milano", "IT", ""));
    GalleryCandidateTile::Actions actions;
    actions.typeLabel = [](const QString& type) { return galleryTypeLabel(english(), type); };
    // Declared before the tiles because the callback holds a reference to it.
    bool selected = false;
    actions.onSelect = [&](bool value) { selected = value; };
    GalleryCandidateTile addable(chosen, false, actions, &host);
    QCheckBox* box = addable.findChild<QCheckBox*>(QStringLiteral("gallery-select-abc"));
    ASSERT_TRUE(box);
    box->click();
    EXPECT_TRUE(selected);
    EXPECT_EQ(addable.findChild<QLabel*>(QStringLiteral("gallery-types-abc"))->text(),
        english().categoryMuseum() + QStringLiteral(" · ") + english().categoryOther());
    EXPECT_TRUE(addable.findChild<QWidget*>(QStringLiteral("gallery-location-abc")));

    // The second argument marks the tile busy: the checkbox is still there but cannot be used.
    GalleryCandidateTile busy(chosen, true, actions, &host);
    EXPECT_FALSE(busy.findChild<QCheckBox*>(QStringLiteral("gallery-select-abc"))->isEnabled());

    chosen->existing = true;
    chosen->selected = true;
    GalleryCandidateTile stored(chosen, false, actions, &host);
    // Searched without a name, so no checkbox of any kind may remain, even though the candidate is
    // selected.
    EXPECT_FALSE(stored.findChild<QCheckBox*>());
    EXPECT_TRUE(stored.findChild<QWidget*>(QStringLiteral("gallery-stored-abc")));
    EXPECT_EQ(
        stored.findChild<QLabel*>(QStringLiteral("gallery-status-abc"))->text(), english().alreadyOnMap());
}

TEST_F(Panels, ATileWithoutAThumbnailMakesOneFromItsFirstPhotoOnce)
{
    const auto candidateReading = [](const char* digest, std::optional<QByteArray> bytes, int* reads) {
        auto candidate
            = std::make_shared<GalleryCandidate>(QString::fromLatin1(digest), QStringLiteral("Arezzo"),
                QString(), QString(), QStringList(), true, false, placeAt("Arezzo", "Arezzo", "IT", ""));
        GalleryPhoto::Reader read = [bytes, reads]() -> QCoro::Task<PhotoDraft> {
            // Counted before the bytes are checked, so a failed attempt counts too.
            ++*reads;
            if (!bytes)
                throw GalleryPhotoReadError();
            PhotoDraft draft;
            draft.bytes = *bytes;
            co_return draft;
        };
        candidate->photos = { std::make_shared<GalleryPhoto>(
            QStringLiteral("/photos/%1.jpg").arg(QString::fromLatin1(digest)), read, GalleryPhoto::Reader {},
            std::nullopt, true, GalleryPhoto::MetadataReader {}) };
        candidate->digests = { QString::fromLatin1(digest) };
        return candidate;
    };
    // A photo that cannot be read keeps the icon and is not read again by every new tile; its icon is
    // the placeholder the readable photo must replace (captured here, not from the readable tile,
    // whose photo may already be in place when its constructor returns).
    int failedReads = 0;
    auto unreadable = candidateReading("ghi", std::nullopt, &failedReads);
    GalleryCandidateTile lost(unreadable, false, {}, &host);
    // The first failure must have happened before the second tile is built, or the test would not
    // show that it is remembered.
    ASSERT_TRUE(spinUntil([&] { return failedReads == 1; }));
    GalleryCandidateTile lostAgain(unreadable, false, {}, &host);
    // Gives a read wrongly started by the second tile the chance to run and raise the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(failedReads, 1);
    auto* lostThumbnail = lostAgain.findChild<QToolButton*>(QStringLiteral("gallery-thumbnail-ghi"));
    ASSERT_TRUE(lostThumbnail);
    // Rendered at the same size as in the comparison below, since images of different sizes would
    // always differ.
    const QImage placeholder = lostThumbnail->icon().pixmap(QSize(52, 60)).toImage();

    int reads = 0;
    auto found = candidateReading("def", pngBytes(), &reads);
    GalleryCandidateTile tile(found, false, {}, &host);
    auto* thumbnail = tile.findChild<QToolButton*>(QStringLiteral("gallery-thumbnail-def"));
    ASSERT_TRUE(thumbnail);
    ASSERT_TRUE(spinUntil([&] { return thumbnail->icon().pixmap(QSize(52, 60)).toImage() != placeholder; }))
        << "the photo replaces the icon";
    EXPECT_TRUE(found->thumbnail.has_value());
    GalleryCandidateTile again(found, false, {}, &host);
    EXPECT_EQ(reads, 1) << "a second tile of the same candidate uses it";
    // A failure leaves the thumbnail unset, so an unset thumbnail alone does not mean that a read
    // is still due.
    EXPECT_FALSE(unreadable->thumbnail);
}

TEST_F(Panels, PreviewShowsFourAndMarksAFailedRead)
{
    QList<GalleryPhotoRef> photos;
    // Nine photos for four squares: index 2 throws when read, index 3 reads well but holds bytes
    // that are no image, and the rest are valid.
    for (int i = 0; i < 9; ++i)
        photos << photoReading(i == 2
                ? std::nullopt
                : std::optional<QByteArray>(i == 3 ? QByteArray("not an image") : pngBytes()),
            i);
    GallerySelectedPreview preview(photos, &host);
    using S = GallerySelectedPreview::SquareState;
    // Squares start out as reading and settle later, so the states are compared only once none is
    // pending.
    ASSERT_TRUE(spinUntil([&] { return !preview.states().contains(S::reading); }));
    EXPECT_EQ(preview.states(), (QList<S> { S::shown, S::shown, S::failed, S::undecodable }));
    QWidget* failed = preview.findChild<QWidget*>(QStringLiteral("gallery-preview-2"));
    ASSERT_TRUE(failed);
    bool tooltip = false;
    for (QLabel* label : failed->findChildren<QLabel*>())
        tooltip = tooltip || label->toolTip() == english().photoImportFailed();
    EXPECT_TRUE(tooltip);
    // Squares are numbered from zero, so this would be a fifth one.
    EXPECT_FALSE(preview.findChild<QWidget*>(QStringLiteral("gallery-preview-4")));
}

TEST_F(Panels, SummaryFiguresAndLayout)
{
    // Shown, so that a resize reaches the card at once.
    host.show();
    const auto analysed = [](GalleryReviewSummary& summary) {
        return summary.findChild<QLabel*>(QStringLiteral("gallery-metric-analysed-value"))->text();
    };
    GalleryReviewSummary running(40, 12, 5, 3, false, &host);
    EXPECT_EQ(analysed(running), QStringLiteral("12"));
    EXPECT_EQ(running.accessibleName(), english().galleryProgress(12, 40));
    // The same figures with the complete flag set: the card now shows the total, 40, instead of
    // the 12 passed as analysed.
    GalleryReviewSummary complete(40, 12, 5, 3, true, &host);
    EXPECT_EQ(analysed(complete), QStringLiteral("40"));
    EXPECT_EQ(complete.findChild<QLabel*>(QStringLiteral("gallery-summary-heading"))->text(),
        english().galleryAnalysisComplete());

    // Width 300 is the first wide one at scale 1.0. At 1.5 a width of 600 is narrow although 600 /
    // 1.5 = 400, so dividing by the scale and comparing with 300 would not give these results.
    const struct {
        int width;
        double scale;
        bool narrow;
    } layouts[] = { { 299, 1.0, true }, { 300, 1.0, false }, { 600, 1.4, false }, { 600, 1.5, true } };
    for (const auto& c : layouts)
        EXPECT_EQ(gallerySummaryNarrow(c.width, c.scale), c.narrow) << c.width << " at " << c.scale;
    // A child created after its parent was shown stays hidden until shown itself, and Qt holds
    // back resize events for hidden widgets.
    complete.show();
    complete.resize(260, 200);
    EXPECT_TRUE(complete.narrow());
    complete.resize(400, 200);
    EXPECT_FALSE(complete.narrow());

    // Radii start at 42 and grow by 25. At the same height the width decides how many there are:
    // seven up to 192 for 400, three up to 92 for 100.
    EXPECT_EQ(
        GallerySummaryContours::radii(QSize(400, 120)), (QList<int> { 42, 67, 92, 117, 142, 167, 192 }));
    EXPECT_EQ(GallerySummaryContours::radii(QSize(100, 120)), (QList<int> { 42, 67, 92 }));
    GallerySummaryContours contours;
    contours.setColor(Qt::red);
    EXPECT_FALSE(contours.shouldRepaint(Qt::red));
    EXPECT_TRUE(contours.shouldRepaint(Qt::blue));
}

TEST_F(Panels, EmptyStateOffersOnlyTheActionsGiven)
{
    int other = 0;
    // The second callback does nothing but is not empty, which is enough for its button to appear.
    GalleryReviewEmpty both([&] { ++other; }, [] {}, &host);
    ASSERT_TRUE(both.findChild<QAbstractButton*>(QStringLiteral("gallery-other-photos")));
    EXPECT_TRUE(both.findChild<QAbstractButton*>(QStringLiteral("gallery-other-year")));
    both.findChild<QAbstractButton*>(QStringLiteral("gallery-other-photos"))->click();
    EXPECT_EQ(other, 1);
    both.resize(420, 360);
    EXPECT_TRUE(orvanta::test::matchesPageDump(both, QStringLiteral("gallery_empty_state")));
    // Two empty callbacks must leave the state with no button at all.
    GalleryReviewEmpty archived({}, {}, &host);
    EXPECT_FALSE(archived.findChild<QAbstractButton*>());
}

} // namespace
