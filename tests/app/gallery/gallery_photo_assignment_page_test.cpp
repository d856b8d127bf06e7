// The page that gives photos shared by several chosen places to one of them: the options offered,
// what confirming and leaving answer, and a photo that cannot be read; a PNG goes to the build folder.
#include "app_localizations.h"
#include "gallery/ui/gallery_photo_assignment_page.h"
#include "localization_scope.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/text_runs.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

QByteArray jpeg()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// `readable` affects just the reader: the photo itself is built as readable either way. So an
// unreadable photo still counts as shared in the plan, and the failure comes out when the page
// reads it.
GalleryPhotoRef photo(const QString& key, bool readable)
{
    const QByteArray bytes = jpeg();
    GalleryPhoto::Reader read = [bytes, readable]() -> QCoro::Task<PhotoDraft> {
        if (!readable)
            throw GalleryPhotoReadError();
        PhotoDraft draft;
        draft.bytes = bytes;
        draft.mimeType = QStringLiteral("image/jpeg");
        co_return draft;
    };
    return std::make_shared<GalleryPhoto>(
        key, read, GalleryPhoto::Reader {}, std::nullopt, true, GalleryPhoto::MetadataReader {});
}

// Photos and digests are appended together, so the same index names the same photo in both lists.
// Holders share a photo when they are given the same digest.
GalleryCandidateRef holder(
    const char* name, double latitude, QList<std::pair<QString, GalleryPhotoRef>> photos)
{
    SavedPlace place;
    place.name = QString::fromUtf8(name);
    place.point = PlacePoint { latitude, 9.0 };
    place.city = QStringLiteral("Milano");
    place.country = QStringLiteral("IT");
    auto candidate = std::make_shared<GalleryCandidate>(QString::fromUtf8(name), QString::fromUtf8(name),
        QString(), QString(), QStringList {}, false, true, place);
    for (const auto& [digest, image] : photos) {
        candidate->digests << digest;
        candidate->photos << image;
    }
    return candidate;
}

// Hosts a real navigator in a shown window of fixed size. `navigator` is a child of `host`, which
// deletes it, so the raw pointer needs no clean-up.
struct AssignmentPage : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;

    void SetUp() override
    {
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.setAutoFillBackground(true);
        host.resize(420, 760);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // Something to return to when the assignment page is left. Its content is a plain
        // `QWidget`, so `page()` gives null while this route is on top, which the tests use to
        // wait for the page to open.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        host.show();
    }

    // The page on top: one left before may linger until it is deleted.
    GalleryPhotoAssignmentPage* page() const
    {
        const auto& routes = navigator->routes();
        return routes.empty() ? nullptr : qobject_cast<GalleryPhotoAssignmentPage*>(routes.back()->content());
    }
    // Waits up to ten seconds for a visible widget of that name and gives null when the time runs
    // out. The page is looked up again in each round because it may not be on top yet, and hidden
    // widgets of the same name are passed over.
    template <typename T = QWidget> T* shown(const QString& key) const
    {
        T* found = nullptr;
        spinUntil(
            [&] {
                if (GalleryPhotoAssignmentPage* top = page())
                    for (T* widget : top->findChildren<T*>(key))
                        if (widget->isVisible())
                            found = widget;
                return found != nullptr;
            },
            10'000);
        return found;
    }
    // A control of one photo's entry, once the entry is worked with: only that entry has widgets.
    template <typename T = QWidget> T* inEntry(const QString& digest, const QString& key) const
    {
        // Needs the page to be open already. The row is found by its `id` data, whose role number
        // is looked up by name, and opening it has to come before the wait in `shown`, which would
        // otherwise find no control.
        auto* list = page()->findChild<LiveRowListView*>(QStringLiteral("gallery-photo-assignment-list"));
        if (!list)
            return nullptr;
        const QAbstractItemModel* model = list->model();
        const int idRole = model->roleNames().key(QByteArrayLiteral("id"));
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(idRole).toString() == digest)
                list->openRow(model->index(row, 0));
        return shown<T>(key);
    }
};

TEST_F(AssignmentPage, OffersTheChosenHoldersAndAnswersOnlyWhenConfirmed)
{
    const GalleryPhotoRef shared = photo(QStringLiteral("/p/shared.jpg"), true);
    const GalleryPhotoRef broken = photo(QStringLiteral("/p/broken.jpg"), false);
    const GalleryCandidateRef duomo = holder("Duomo", 45.46, { { "s1", shared }, { "b1", broken } });
    const GalleryCandidateRef brera = holder("Brera", 45.47, { { "s1", shared }, { "b1", broken } });
    const GalleryCandidateRef castello = holder("Castello", 45.47, { { "s1", shared } });
    // Castello holds the photo too, but is not chosen: it is not offered.
    GalleryPhotoAssignment plan({ duomo, brera, castello }, { duomo, brera });
    // Both `s1` and `b1`, because the broken photo is marked readable until it is read.
    ASSERT_EQ(plan.shared().size(), 2);
    // An earlier decision to start from. Brera is second among the chosen holders, hence the mark
    // 1 expected below, counting from 0.
    plan.assignments.insert(QStringLiteral("s1"), brera);

    // Leaving with the back action after a change answers nothing.
    auto left = capture(openGalleryPhotoAssignment(navigator, plan));
    ASSERT_TRUE(spinUntil([&] { return page() != nullptr; }));
    EXPECT_EQ(page()->marked(QStringLiteral("s1")), std::optional<int>(1));
    QRadioButton* none = inEntry<QRadioButton>(QStringLiteral("s1"), QStringLiteral("gallery-photo-none-s1"));
    EXPECT_TRUE(shown(QStringLiteral("gallery-photo-s1-1")));
    EXPECT_FALSE(page()->findChild<QWidget*>(QStringLiteral("gallery-photo-s1-2")))
        << "only the chosen holders";
    ASSERT_TRUE(none);
    none->click();
    EXPECT_EQ(page()->marked(QStringLiteral("s1")), std::nullopt);
    QTest::keyClick(navigator, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return left->done; }));
    // Two optionals are nested: the outer one says that the task returned, the inner one whether
    // decisions were confirmed. Leaving gives a result without decisions.
    EXPECT_FALSE(left->value->has_value());

    // Confirming without changes answers the earlier decisions only; an unreadable photo collapses
    // and can still be given.
    auto confirmed = capture(openGalleryPhotoAssignment(navigator, plan));
    ASSERT_TRUE(spinUntil([&] { return page() != nullptr; }));
    using S = GalleryPhotoAssignmentPage::PhotoState;
    // Both photos must have left the reading state first, or the states below and the page picture
    // would depend on how far loading had got.
    ASSERT_TRUE(spinUntil([&] {
        return page()->photoState(QStringLiteral("b1")) != S::reading
            && page()->photoState(QStringLiteral("s1")) != S::reading;
    }));
    EXPECT_EQ(page()->photoState(QStringLiteral("b1")), S::collapsed);
    EXPECT_EQ(page()->photoState(QStringLiteral("s1")), S::shown);
    EXPECT_TRUE(orvanta::test::matchesPageDump(host, QStringLiteral("gallery_photo_assignment")));
    // Each entry paints its heading, its options and the places' location lines, as its widgets did.
    auto* list = page()->findChild<LiveRowListView*>(QStringLiteral("gallery-photo-assignment-list"));
    const int painted = list->model()->roleNames().key(QByteArrayLiteral("paintedTexts"));
    const QString milano = QStringLiteral("Milano · Italy");
    // The heading, the option for none, then each chosen holder followed by its location line; the
    // country code IT is shown as Italy.
    EXPECT_EQ(list->model()->index(0, 0).data(painted).toStringList(),
        (QStringList { QStringLiteral("Photos 1"), QStringLiteral("Unassigned"), QStringLiteral("Duomo"),
            milano, QStringLiteral("Brera"), milano }));
    QAbstractButton* done = shown<QAbstractButton>(QStringLiteral("gallery-photo-assignment-done"));
    ASSERT_TRUE(done);
    done->click();
    ASSERT_TRUE(spinUntil([&] { return confirmed->done; }));
    ASSERT_TRUE(confirmed->value && confirmed->value->has_value());
    const GalleryPhotoAssignmentPage::Decisions& decisions = **confirmed->value;
    EXPECT_EQ(decisions.size(), 1) << "the untouched photo is not in the answer";
    // Brera again: the choice of none made before leaving did not reach `plan`.
    EXPECT_EQ(decisions.value(QStringLiteral("s1")), brera);

    auto given = capture(openGalleryPhotoAssignment(navigator, plan));
    ASSERT_TRUE(spinUntil([&] { return page() != nullptr; }));
    // The photo that could not be read is given to the first holder, index 0, which is Duomo.
    QRadioButton* first = inEntry<QRadioButton>(QStringLiteral("b1"), QStringLiteral("gallery-photo-b1-0"));
    ASSERT_TRUE(first);
    first->click();
    shown<QAbstractButton>(QStringLiteral("gallery-photo-assignment-done"))->click();
    ASSERT_TRUE(spinUntil([&] { return given->done; }));
    ASSERT_TRUE(given->value->has_value());
    EXPECT_EQ((*given->value)->value(QStringLiteral("b1")), duomo);
}

} // namespace

// An entry's painted texts start on its leading side, where its live widgets put them: on the right
// when the page reads right to left.
TEST_F(AssignmentPage, PaintedTextsStartOnTheLeadingSide)
{
    const GalleryPhotoRef shared = photo(QStringLiteral("/p/shared.jpg"), true);
    const GalleryCandidateRef duomo = holder("Duomo", 45.46, { { "s1", shared } });
    const GalleryCandidateRef brera = holder("Brera", 45.47, { { "s1", shared } });
    GalleryPhotoAssignment plan({ duomo, brera }, { duomo, brera });
    auto left = capture(openGalleryPhotoAssignment(navigator, plan));
    ASSERT_TRUE(spinUntil([&] { return page() != nullptr; }));
    auto* list = page()->findChild<LiveRowListView*>(QStringLiteral("gallery-photo-assignment-list"));
    ASSERT_TRUE(list);
    // Direction is passed through the style option alone, so both cases paint the same row of the
    // same page without changing the application's layout direction.
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 400, 200);
        option.direction = direction;
        orvanta::test::TextRunDevice device;
        {
            // The painter must end before the runs are read, so it has a scope of its own.
            QPainter painter(&device);
            list->itemDelegate()->paint(&painter, option, list->model()->index(0, 0));
        }
        // Stays empty when the heading is not painted, which a start at 0 could not tell apart.
        std::optional<qreal> heading;
        for (const auto& [text, x] : device.engine.runs)
            if (text == QStringLiteral("Photos 1"))
                heading = x;
        ASSERT_TRUE(heading) << "the heading is drawn";
        // The row is 400 wide, so 200 is its middle: a heading on the leading side starts left of
        // it when reading left to right and right of it when reading right to left.
        if (direction == Qt::RightToLeft)
            EXPECT_GT(*heading, 200);
        else
            EXPECT_LT(*heading, 200);
    }
    // Leaving the page lets the captured task finish before the fixture and its navigator go away.
    QTest::keyClick(navigator, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return left->done; }));
}
