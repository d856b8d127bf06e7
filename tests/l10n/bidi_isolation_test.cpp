// Values inserted into a message (names, amounts with their currency, titles) keep their own
// direction and their place: one written against the language's direction is isolated, and the line
// reads in the direction of its language whichever character comes first.

#include "catalogue_checks.h"

#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using namespace catalogue_checks;

QString isolated(const char* value)
{
    return QChar(0x2068) + QString::fromUtf8(value) + QChar(0x2069);
}

TEST(BidiIsolation, ValuesWrittenAgainstTheLanguageAreIsolated)
{
    const auto en = catalogue(QStringLiteral("en"));
    const auto he = catalogue(QStringLiteral("he"));
    const auto ar = catalogue(QStringLiteral("ar"));
    const struct {
        const char* what;
        QString shown;
        QString expected;
        bool rightToLeft;
    } cases[] = {
        { "a Hebrew debtor in an English line",
            en->journeyOwes(QVariant(QString::fromUtf8("דנה לוי")), QVariant(QStringLiteral("Anna Berger")),
                QStringLiteral("68.48 EUR")),
            isolated("דנה לוי") + QStringLiteral(" must pay Anna Berger 68.48 EUR"), false },
        { "Latin names and amounts in English stay as they are",
            en->journeyOwes(
                QVariant(QStringLiteral("Ada")), QVariant(QStringLiteral("Ben")), QStringLiteral("5.00 EUR")),
            QStringLiteral("Ada must pay Ben 5.00 EUR"), false },
        { "a Latin sender before the Hebrew sentence and its full stop",
            he->shareRequestFrom(QStringLiteral("Anna Berger")),
            isolated("Anna Berger") + QString::fromUtf8(" שלח/ה לך בקשת שיתוף."), true },
        { "a Hebrew sender in a Hebrew line stays as it is",
            he->shareRequestFrom(QString::fromUtf8("דנה לוי")),
            QString::fromUtf8("דנה לוי שלח/ה לך בקשת שיתוף."), true },
        { "an amount keeps its currency in a Hebrew line",
            he->journeyOwes(QVariant(QString::fromUtf8("דנה")), QVariant(QStringLiteral("Avi")),
                QStringLiteral("12.50 EUR")),
            QString::fromUtf8("על דנה לשלם ל") + isolated("Avi") + QString::fromUtf8(" סכום של ")
                + isolated("12.50 EUR"),
            true },
        { "plain figures need no isolation", he->printPage(2, 7), QString::fromUtf8("עמוד 2 מתוך 7"), true },
        { "an Arabic line with a Latin amount",
            ar->journeyOwes(QVariant(QString::fromUtf8("سارة")), QVariant(QString::fromUtf8("كريم")),
                QStringLiteral("12.50 EUR")),
            QString::fromUtf8("يجب على سارة دفع ") + isolated("12.50 EUR") + QString::fromUtf8(" إلى كريم"),
            true },
        { "an Arabic name in an English line", en->shareRequestFrom(QString::fromUtf8("ليلى")),
            isolated("ليلى") + QStringLiteral(" sent you a sharing request."), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown, c.expected) << c.what;
        // The line's own direction, as a renderer working it out from the text finds it.
        EXPECT_EQ(c.shown.isRightToLeft(), c.rightToLeft) << c.what;
    }
}

} // namespace
} // namespace orvanta
