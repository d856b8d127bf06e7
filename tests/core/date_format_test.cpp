/*
 * Compares formatted dates with fixed texts for several locales, and checks empty results for
 * invalid input and local time on a pool thread. Each call names its locale, so the machine's own
 * language does not matter.
 */
#include "core/date_format.h"

#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace orvanta;

// A skeleton names only the fields wanted; the locale decides order, separators and month names.
// The same yMd gives 3/12/2025 in English, 12.3.2025 in German and 2025/3/12 in Japanese.
TEST(DateFormat, SkeletonsFollowTheLocale)
{
    const QDate date(2025, 3, 12);
    struct Case {
        const char* locale;
        const char16_t* skeleton;
        QString expected;
    } cases[] = {
        { "en", u"yMMMd", QStringLiteral("Mar 12, 2025") },
        { "en", u"yMd", QStringLiteral("3/12/2025") },
        { "en", u"yMMMEd", QStringLiteral("Wed, Mar 12, 2025") },
        { "en", u"MMMd", QStringLiteral("Mar 12") },
        { "de", u"yMMMd", QStringLiteral("12. März 2025") },
        { "de", u"yMd", QStringLiteral("12.3.2025") },
        { "ja", u"yMd", QStringLiteral("2025/3/12") },
        { "zh_Hans", u"yMMMd", QStringLiteral("2025年3月12日") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale));
        EXPECT_EQ(formatDateSkeleton(date, QStringView(c.skeleton), QLocale(QString::fromLatin1(c.locale))),
            c.expected);
    }
    EXPECT_EQ(formatMediumDate(date, QLocale(QStringLiteral("en"))), QStringLiteral("Mar 12, 2025"));
}

TEST(DateFormat, InvalidInputGivesNoText)
{
    EXPECT_EQ(formatDateSkeleton(QDate(), u"yMd", QLocale::c()), QString());
    // The date is valid here; an empty skeleton alone is enough to give no text.
    EXPECT_EQ(formatDateSkeleton(QDate(2025, 1, 1), u"", QLocale::c()), QString());
    EXPECT_EQ(formatDateTimeSkeleton(QDateTime(), u"yMd", QLocale::c()), QString());
    EXPECT_EQ(formatMediumDate(QDate(), QLocale::c()), QString());
}

TEST(DateFormat, MomentsShowInLocalTimeOnAnyThread)
{
    // Late evening local time must not roll over into the next day, whatever the machine's zone.
    const QDateTime evening(QDate(2025, 3, 12), QTime(23, 30), Qt::LocalTime);
    // result() blocks until the pool thread is done, so capturing evening by reference is sound.
    const QString text = QtConcurrent::run([&] {
        return formatDateTimeSkeleton(evening, u"yMdHm", QLocale(QStringLiteral("de")));
    }).result();
    EXPECT_EQ(text, QStringLiteral("12.3.2025, 23:30"));
}
