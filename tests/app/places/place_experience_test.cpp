// The visit fields: what each control shows for the values it is given, and what it reports.
#include "core/async.h"
#include "core/clock.h"
#include "localization_scope.h"
#include "places/ui/place_experience.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Builds one live set of visit fields per case and records what it reports and what it offers the
// date picker. The callbacks capture this and the widget gets a pointer to clock, so the object
// has to stay where it was built.
struct Fields {
    explicit Fields(std::optional<QString> status, std::optional<QDate> date, std::optional<int> rating,
        bool enabled = true, const QString& language = QStringLiteral("en"))
        : clock(QDateTime(QDate(2026, 5, 20), QTime(12, 0), Qt::UTC))
    {
        // Installed on the host before the fields are created beneath it, so they are constructed
        // with the language already in place.
        installLocalizations(&host, LocaleTag { language });
        PlaceExperienceArgs args;
        args.visitStatus = std::move(status);
        args.visitedOn = date;
        args.rating = rating;
        args.enabled = enabled;
        args.clock = &clock;
        args.onChanged = [this](const PlaceExperience& values) { reports.push_back(values); };
        // Stands in for the real picker dialog: it notes the options and finishes at once with
        // picked. The options come by value, so the coroutine holds its own copy.
        args.datePicker = [this](QWidget*, DatePickerOptions options) -> QCoro::Task<std::optional<QDate>> {
            offered = options;
            co_return picked;
        };
        // The host is the Qt parent and deletes the fields, so the raw pointer needs no delete.
        fields = new PlaceExperienceFields(args, &host);
    }
    // Searches all descendants by object name and gives null when there is no match, which the
    // tests use to check that a control is absent.
    template <typename T = QAbstractButton> T* find(const QString& key) const
    {
        return fields->findChild<T*>(key);
    }
    void click(const QString& key)
    {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        auto* button = find(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        // Qt ignores click() on a disabled button. The event pass afterwards delivers anything the
        // click left queued.
        button->click();
        QApplication::processEvents();
    }

    // Declared before host so that it is destroyed after it: the fields die with host and never
    // outlive the clock they point to.
    FakeClock clock;
    QWidget host;
    PlaceExperienceFields* fields = nullptr;
    std::vector<PlaceExperience> reports;
    // Stays empty until the picker is opened, so it also shows whether it was opened at all.
    std::optional<DatePickerOptions> offered;
    // What the picker will answer; empty means the user cancelled.
    std::optional<QDate> picked;
};

const QDate kMay3 { 2026, 5, 3 };

TEST(PlaceExperienceFields, ShowsStatusDateAndStarsForTheGivenValues)
{
    // Anything other than visited, here planned or no status, is shown as wish, and its rating
    // still fills stars. Date controls appear only for visited, and the clear button only when
    // there is a date to clear.
    const struct {
        std::optional<QString> status;
        std::optional<QDate> date;
        std::optional<int> rating;
        const char* statusKey;
        bool dateButton, clearDate;
        int filledStars;
    } cases[] = {
        { QStringLiteral("wish"), kMay3, std::nullopt, "visit-status:wish", false, false,
            0 }, // leftover date hidden
        { QStringLiteral("planned"), std::nullopt, 2, "visit-status:wish", false, false, 2 },
        { std::nullopt, std::nullopt, std::nullopt, "visit-status:wish", false, false, 0 },
        { QStringLiteral("visited"), std::nullopt, 3, "visit-status:visited", true, false, 3 },
        { QStringLiteral("visited"), kMay3, 5, "visit-status:visited", true, true, 5 },
    };
    for (const auto& c : cases) {
        Fields f(c.status, c.date, c.rating);
        SCOPED_TRACE(c.statusKey);
        auto* status = f.find<QWidget>(QString::fromLatin1(c.statusKey));
        ASSERT_NE(status, nullptr);
        auto* box = status->findChild<QComboBox*>();
        // Comparing with a QString compares the text, not the pointers.
        EXPECT_EQ(
            box->currentText(), c.statusKey == QStringLiteral("visit-status:wish") ? "To visit" : "Visited");
        EXPECT_EQ(f.find(QStringLiteral("visit-date")) != nullptr, c.dateButton);
        EXPECT_EQ(f.find(QStringLiteral("clear-visit-date")) != nullptr, c.clearDate);
        if (c.dateButton)
            EXPECT_EQ(
                f.find(QStringLiteral("visit-date"))->text(), c.date ? "5/3/2026" : "Visit date (optional)");
        // Counts filled stars in order. For rating 3, stars 1 to 3 raise the count to 1, 2, 3,
        // matching each value; if star 1 were empty, star 2 would raise it to 1 and fail.
        int filled = 0;
        for (int value = 1; value <= 5; ++value) {
            auto* star = f.find(QStringLiteral("rating-%1").arg(value));
            ASSERT_NE(star, nullptr);
            EXPECT_EQ(star->accessibleName(), QStringLiteral("%1/5").arg(value));
            // Filled stars form a prefix.
            if (star->property("filled").toBool())
                EXPECT_EQ(++filled, value);
        }
        EXPECT_EQ(filled, c.filledStars);
        EXPECT_EQ(f.find(QStringLiteral("clear-rating")) != nullptr, c.rating.has_value());
    }
}

TEST(PlaceExperienceFields, ReportsAllThreeValuesTogether)
{
    const std::optional<QDate> none;
    const std::optional<int> noRating;
    // Each action must yield one report carrying status, date and rating together, including the
    // values it did not touch. A result of wish carries no date, while moving from an unknown
    // status to visited keeps the stored one.
    const struct {
        const char* name;
        std::optional<QString> status;
        std::optional<QDate> date;
        std::optional<int> rating;
        std::function<void(Fields&)> act;
        PlaceExperience expected;
    } cases[] = {
        { "star on wish drops the leftover date", QStringLiteral("wish"), kMay3, std::nullopt,
            [](Fields& f) { f.click(QStringLiteral("rating-4")); }, { "wish", none, 4 } },
        { "star on visited keeps the date", QStringLiteral("visited"), kMay3, 2,
            [](Fields& f) { f.click(QStringLiteral("rating-4")); }, { "visited", kMay3, 4 } },
        { "the current star reports the same rating", QStringLiteral("visited"), none, 3,
            [](Fields& f) { f.click(QStringLiteral("rating-3")); }, { "visited", none, 3 } },
        { "clear rating", QStringLiteral("visited"), kMay3, 3,
            [](Fields& f) { f.click(QStringLiteral("clear-rating")); }, { "visited", kMay3, noRating } },
        { "clear date", QStringLiteral("visited"), kMay3, 3,
            [](Fields& f) { f.click(QStringLiteral("clear-visit-date")); }, { "visited", none, 3 } },
        { "switch to wish drops the date", QStringLiteral("visited"), kMay3, 1,
            [](Fields& f) { f.fields->chooseStatus(QStringLiteral("wish")); }, { "wish", none, 1 } },
        { "switch to visited from an unknown status", QStringLiteral("maybe"), kMay3, noRating,
            [](Fields& f) { f.fields->chooseStatus(QStringLiteral("visited")); },
            { "visited", kMay3, noRating } },
        { "an empty choice keeps the effective status", QStringLiteral("maybe"), none, 2,
            [](Fields& f) { f.fields->chooseStatus(QString()); }, { "wish", none, 2 } },
        { "a picked date", QStringLiteral("visited"), none, 2,
            [](Fields& f) {
                // Set before the click, because the picker reads it while it runs. The date is a
                // real leap day.
                f.picked = QDate(2024, 2, 29);
                f.click(QStringLiteral("visit-date"));
            },
            { "visited", QDate(2024, 2, 29), 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fields f(c.status, c.date, c.rating);
        c.act(f);
        // Exactly one report: a switch that changes both status and date must not arrive as two.
        // It also guards the index below.
        ASSERT_EQ(f.reports.size(), 1u);
        EXPECT_EQ(f.reports[0], c.expected);
    }
}

TEST(PlaceExperienceFields, PickerStaysWithin1900AndTodayAndCancelReportsNothing)
{
    // Must match the day of the clock set in Fields.
    const QDate today(2026, 5, 20);
    // The opening date is the stored one clamped to the allowed range: 2030 falls back to today,
    // 1850 rises to 1 January 1900, and no date opens on today.
    const struct {
        std::optional<QDate> stored;
        QDate initial;
    } cases[] = {
        { std::nullopt, today },
        { kMay3, kMay3 },
        { QDate(2030, 1, 1), today }, // a stored date after today opens on today
        { QDate(1850, 1, 1), QDate(1900, 1, 1) },
    };
    for (const auto& c : cases) {
        Fields f(QStringLiteral("visited"), c.stored, std::nullopt);
        f.click(QStringLiteral("visit-date"));
        ASSERT_TRUE(f.offered);
        EXPECT_EQ(f.offered->first, QDate(1900, 1, 1));
        EXPECT_EQ(f.offered->last, today);
        EXPECT_EQ(f.offered->initial, c.initial);
        EXPECT_TRUE(f.reports.empty()); // cancelled
    }
    // The stored future date stays shown until another is picked.
    Fields future(QStringLiteral("visited"), QDate(2030, 1, 1), std::nullopt);
    // Clamping affects only where the picker opens, not the text on the button.
    EXPECT_EQ(future.find(QStringLiteral("visit-date"))->text(), "1/1/2030");
}

TEST(PlaceExperienceFields, PickerSpeaksThePagesLanguageWithItsDigits)
{
    const struct {
        const char* language;
        QLocale::Language expected;
    } cases[] = { { "de", QLocale::German }, { "ar", QLocale::Arabic } };
    for (const auto& c : cases) {
        Fields f(QStringLiteral("visited"), kMay3, std::nullopt, true, QString::fromLatin1(c.language));
        f.click(QStringLiteral("visit-date"));
        ASSERT_TRUE(f.offered && f.offered->locale) << c.language;
        EXPECT_EQ(f.offered->locale->language(), c.expected);
        // Arabic locales may write 7 with Arabic-Indic digits; the picker's locale has to give the
        // Western digit.
        EXPECT_EQ(f.offered->locale->toString(7), QStringLiteral("7")) << c.language;
    }
}

TEST(PlaceExperienceFields, DisabledReportsNothing)
{
    // Visited with a date and a rating, so that every button checked below exists.
    Fields f(QStringLiteral("visited"), kMay3, 3, false);
    // With an answer ready, a picker that opened by mistake could produce a report instead of
    // looking like a cancel.
    f.picked = QDate(2026, 1, 1);
    for (const char* key : { "rating-1", "clear-rating", "clear-visit-date", "visit-date" })
        EXPECT_FALSE(f.find(QString::fromLatin1(key))->isEnabled()) << key;
    // Direct calls bypass the disabled buttons, so the methods themselves must refuse to report.
    f.fields->rate(2);
    f.fields->clearRating();
    f.fields->clearDate();
    f.fields->chooseStatus(QStringLiteral("wish"));
    f.fields->pickDate(QDate(2026, 1, 1));
    runDetached(f.fields->chooseDate());
    QApplication::processEvents();
    EXPECT_FALSE(f.offered);
    EXPECT_TRUE(f.reports.empty());
}

TEST(PlaceExperienceFields, OwnerRebuildFromAReportKeepsTheGroupWorking)
{
    Fields f(QStringLiteral("visited"), kMay3, std::nullopt);
    // Starting from the current arguments keeps the clock, picker and other settings.
    PlaceExperienceArgs args = f.fields->arguments();
    // Acts as an owner that writes each report straight back, so setArguments runs while the
    // control is still reporting. The arguments passed back also carry this same handler.
    args.onChanged = [&](const PlaceExperience& values) {
        f.reports.push_back(values);
        PlaceExperienceArgs next = f.fields->arguments();
        next.visitStatus = values.visitStatus;
        next.visitedOn = values.visitedOn;
        next.rating = values.rating;
        f.fields->setArguments(next);
    };
    f.fields->setArguments(args);
    // Each click looks its button up afresh, so it works even if the previous report rebuilt the
    // controls. The rating goes from none to 2, to 5, and back to none.
    f.click(QStringLiteral("rating-2"));
    f.click(QStringLiteral("rating-5"));
    f.click(QStringLiteral("clear-rating"));
    ASSERT_EQ(f.reports.size(), 3u);
    EXPECT_EQ(f.reports[1].rating, 5);
    EXPECT_EQ(f.reports[2].rating, std::nullopt);
    // The cleared rating was written back, so its clear button is gone.
    EXPECT_EQ(f.find(QStringLiteral("clear-rating")), nullptr);
}

TEST(PlaceExperienceFields, RendersVisitedWithDateAndRating)
{
    Theme::installStyle();
    Fields f(QStringLiteral("visited"), kMay3, 4);
    Theme::apply(&f.host, orvantaTheme(Appearance {}));
    f.host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&f.host);
    layout->addWidget(f.fields);
    f.host.resize(420, 220);
    f.host.show();
    QApplication::processEvents();
    // The macro has to expand to a string literal for QStringLiteral to accept it.
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    // Saving an image does not create missing folders.
    QDir().mkpath(folder);
    // Checks only that the picture was written, not how it looks.
    EXPECT_TRUE(f.host.grab().save(folder + QStringLiteral("/visit-fields.png")));
}

} // namespace
