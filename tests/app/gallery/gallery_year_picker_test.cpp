// The years view offscreen: order, preselection, the three-state "All years" row, the notice and
// grouped counts.
#include "gallery/ui/gallery_year_picker.h"
#include "support/page_dump.h"
#include "toolkit/buttons.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// `count` undated-or-dated photos per entry of `years`.
std::shared_ptr<GalleryCatalog> catalogOf(const QList<std::pair<std::optional<int>, int>>& years)
{
    QList<GalleryPhotoRef> photos;
    // Counts on across the years, so that no two photos share a key.
    int index = 0;
    for (const auto& entry : years) {
        for (int i = 0; i < entry.second; ++i) {
            std::optional<QDateTime> date;
            // Noon on the first of June is far from either end of the year, so no time zone can
            // move a photo into a neighbouring year. An entry without a year leaves the date
            // empty.
            if (entry.first)
                date = QDateTime(QDate(*entry.first, 6, 1), QTime(12, 0));
            photos << std::make_shared<GalleryPhoto>(QStringLiteral("/p/%1.jpg").arg(index++),
                GalleryPhoto::Reader(), GalleryPhoto::Reader(), date, true, GalleryPhoto::MetadataReader());
        }
    }
    return std::make_shared<GalleryCatalog>(photos);
}

QStringList rowKeys(const GalleryYearPicker& picker)
{
    QStringList keys;
    // The boxes come in the order of the widget tree, so the list shows how the rows were added,
    // with "All years" among them.
    for (QCheckBox* box : picker.findChildren<QCheckBox*>())
        keys << box->objectName();
    return keys;
}

} // namespace

TEST(GalleryYearPickerTest, YearsRunNewestFirstWithTheNewestChosenAndAllYearsFollowsTheRows)
{
    std::optional<GalleryYearPicker::Years> analysed;
    GalleryYearPicker::Actions actions;
    actions.onAnalyse = [&analysed](GalleryYearPicker::Years years) { analysed = years; };
    GalleryYearPicker picker(
        catalogOf({ { 2021, 2 }, { std::nullopt, 3 }, { 2023, 5 } }), std::nullopt, actions);
    picker.resize(420, 720);
    // Needed for the notice checks: isVisible is true only once the window itself is shown.
    picker.show();
    EXPECT_EQ(rowKeys(picker),
        (QStringList { "gallery-all-years", "gallery-year-2023", "gallery-year-2021", "gallery-year-null" }));
    EXPECT_EQ(picker.selected(), (GalleryYearPicker::Years { 2023 }));
    auto* analyse = picker.findChild<AppButton*>(QStringLiteral("gallery-analyse-years"));
    ASSERT_TRUE(analyse);
    EXPECT_EQ(analyse->text(), "Analyse 5 photos");
    auto* all = picker.findChild<QCheckBox*>(QStringLiteral("gallery-all-years"));
    auto* notice = picker.findChild<QLabel*>(QStringLiteral("gallery-all-years-notice"));
    // One of three rows is chosen, which is neither none nor all, hence the middle state.
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("gallery-year-null-count"))->text(), "3 photos");
    // No action for previous results was given, so the button is not there at all, not merely
    // disabled.
    EXPECT_FALSE(picker.findChild<AppButton*>(QStringLiteral("gallery-previous-results")));

    // Choosing the other rows by hand checks "All years" and shows the notice.
    picker.findChild<QCheckBox*>(QStringLiteral("gallery-year-2021"))->click();
    picker.findChild<QCheckBox*>(QStringLiteral("gallery-year-null"))->click();
    EXPECT_EQ(all->checkState(), Qt::Checked);
    EXPECT_TRUE(notice->isVisible());
    // The count follows the selection: 5 from 2023, 2 from 2021 and 3 undated photos.
    EXPECT_EQ(analyse->text(), "Analyse 10 photos");
    EXPECT_TRUE(orvanta::test::matchesPageDump(picker, QStringLiteral("gallery_year_picker")));
    analyse->click();
    EXPECT_EQ(analysed, (GalleryYearPicker::Years { std::nullopt, 2021, 2023 }));

    // "All years" then clears every year and the analyse button goes off.
    all->click();
    EXPECT_TRUE(picker.selected().empty());
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
    EXPECT_FALSE(analyse->isEnabled());
    // One click goes from unchecked straight to all three rows. A plain three-state QCheckBox
    // would stop at partially checked first, so the picker must not rely on that cycle.
    all->click();
    EXPECT_EQ(picker.selected().size(), 3u);
}

TEST(GalleryYearPickerTest, AClickAnywhereOnAYearsRowTogglesIt)
{
    GalleryYearPicker picker(catalogOf({ { 2021, 2 }, { 2023, 5 } }), std::nullopt, {});
    picker.resize(420, 720);
    picker.show();
    auto* label = picker.findChild<QLabel*>(QStringLiteral("gallery-year-2021-count"));
    ASSERT_TRUE(label);
    // The count label sits directly in the row widget, which gives the test a way to the row
    // without a name for it.
    QWidget* row = label->parentWidget();
    // Beside the box and its texts, at the row's far end.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
    // 2023 was chosen from the start, so the click on the row adds 2021 and leaves the other year
    // alone.
    EXPECT_EQ(picker.selected(), (GalleryYearPicker::Years { 2021, 2023 }));
    // This click is delivered to the label itself and must still toggle the row exactly once,
    // which takes 2021 out again.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(picker.selected(), (GalleryYearPicker::Years { 2023 }));
}

TEST(GalleryYearPickerTest, PreselectionAndCountsTable)
{
    using Years = GalleryYearPicker::Years;
    const QList<GalleryYearPicker::Year> years { 2024, 2020, std::nullopt };
    struct Case {
        std::optional<Years> initial;
        Years selected;
    };
    // With no earlier choice the first year of the list, the newest, is chosen. An earlier choice
    // is reduced to years that still exist, so 1999 drops out. If nothing remains, or the choice
    // was empty, the selection stays empty and does not fall back to the newest.
    const Case cases[] = {
        { std::nullopt, { 2024 } },
        { Years { 2020, 1999 }, { 2020 } },
        { Years { 1999 }, {} },
        { Years {}, {} },
    };
    for (const Case& entry : cases)
        EXPECT_EQ(GalleryYearPicker::initialSelection(years, entry.initial), entry.selected);
    // When all photos are undated, their row is the first one and is chosen like a year.
    EXPECT_EQ(GalleryYearPicker::initialSelection({ std::nullopt }, std::nullopt), (Years { std::nullopt }));
    EXPECT_TRUE(GalleryYearPicker::initialSelection({}, std::nullopt).empty());

    EXPECT_EQ(GalleryYearPicker::formatCount(12345, QLocale(QStringLiteral("en"))), "12,345");
    EXPECT_EQ(GalleryYearPicker::formatCount(12345, QLocale(QStringLiteral("de"))), "12.345");
    // Below a thousand there is nothing to group.
    EXPECT_EQ(GalleryYearPicker::formatCount(999, QLocale(QStringLiteral("en"))), "999");

    GalleryYearPicker::Actions actions;
    // Even an action that does nothing brings up the button for previous results, since its
    // presence is what counts.
    actions.onPreviousResults = [] {};
    GalleryYearPicker picker(catalogOf({ { 2022, 12345 } }), Years { 2022 }, actions);
    EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("gallery-years-total"))->text(), "12,345 photos");
    EXPECT_EQ(picker.findChild<AppButton*>(QStringLiteral("gallery-analyse-years"))->text(),
        "Analyse 12,345 photos");
    EXPECT_TRUE(picker.findChild<AppButton*>(QStringLiteral("gallery-previous-results")));
}
