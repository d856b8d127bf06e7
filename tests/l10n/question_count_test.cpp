// A question that counts something names the count with its noun ("Add 5 places to your map?"),
// in the form the language gives that count. A count hung in brackets before the question mark
// ("Add places to your map (5)?") was a stopgap for a single template that had to read for every
// count; the plural forms make it unnecessary, and it reads as a machine's text.

#include "catalogue_checks.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Latin, full-width (Chinese and Japanese) and Arabic question marks; a blank or a no-break space
// may stand between the bracket and the mark.
const QRegularExpression& bracketedCountBeforeQuestion()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\(\\s*\\d+\\s*\\)[\\s\\x{00A0}\\x{202F}]*[?\\x{FF1F}\\x{061F}]"));
    return pattern;
}

QStringList messageFileCodes()
{
    QStringList codes
        = QDir(QStringLiteral(ORVANTA_L10N_MESSAGE_DIR)).entryList({ QStringLiteral("*.json") }, QDir::Files);
    for (QString& code : codes)
        code.chop(5);
    return codes;
}

TEST(QuestionCounts, PatternFindsTheBracketedCountBeforeAnyQuestionMark)
{
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        { "Dodać miejsca do mapy (5)?", true },
        { "Сохранить выбранные места в облако Orvanta (21)? Существующие места будут пропущены.", true },
        { "هل تريد إضافة الأماكن إلى خريطتك (3)؟", true },
        { "場所を追加しますか (3)？", true },
        { "Ajouter des lieux (2) ?", true },
        { "Dodać 5 miejsc do mapy?", false },
        { "Importuj miejsca (5)", false },
        { "Usunąć (kopia)?", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.text).contains(bracketedCountBeforeQuestion()), c.found) << c.text;
}

TEST(QuestionCounts, NoCatalogueHangsACountInBracketsBeforeAQuestionMark)
{
    const QStringList codes = messageFileCodes();
    ASSERT_GE(codes.size(), 30);
    for (const QString& code : codes) {
        SCOPED_TRACE(code.toStdString());
        // The file names a script after an underscore (zh_Hans), as a locale tag does.
        const auto l = lookupAppLocalizations(LocaleTag::parse(code));
        ASSERT_TRUE(l);
        // Every count class of every language, so that each plural form is read.
        for (int count : agreementCounts()) {
            const QList<MessageText> texts
                = messageTexts(*l, Messages::WithArguments, sameArguments(count, QStringLiteral("X")));
            expectNowhere(
                texts, bracketedCountBeforeQuestion(), "a count in brackets before a question mark");
        }
    }
}

} // namespace
} // namespace orvanta
