// The Hungarian catalogue: argument order, plural and select outcomes, typography,
// the keys that repeat another key's text and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Holds the "hu" catalogue to exact Hungarian texts and to rules on wording that no single text
// could show. The tables take this loader by address and pair a call with its full expected text,
// and the count list does the same for one plural message. The rule lambdas load a catalogue
// themselves and either compare single texts or pass the plain texts, those without arguments, to
// the shared search helpers. Messages with arguments are therefore covered by the tables and by
// explicit comparisons, not by the sweeps. All checks are collected in one LanguageChecks value
// and registered during static initialisation.
std::unique_ptr<AppLocalizations> hungarian()
{
    return catalogue(QStringLiteral("hu"));
}

// Initialising this otherwise unread variable is what registers the checks; no function in the
// file has to be called for it.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // The same code the loader above passes to catalogue(), so the checks are filed under the
    // language they read.
    checks.code = "hu";

    // Most calls use two different numbers, so swapped arguments would show: printPage(2, 5) has
    // to put the 5 first, while geographyRepairProgress(3, 10) keeps 3 before 10. printPage(1, 1)
    // cannot show the order and is there for the article. Hungarian says "a" before a consonant
    // and "az" before a vowel, and the spoken number decides (a kettő, az egy), so a fixed
    // template has to write a(z).
    checks.addTexts("ArgumentsLandInTheirPlaces", &hungarian,
        {
            // Hungarian names the whole before the part: the second argument comes first.
            { "printPage reordered", [](auto& l) { return l.printPage(2, 5); }, "5 oldalból a(z) 2." },
            { "printPage: the article before a number reads a(z)", [](auto& l) { return l.printPage(1, 1); },
                "1 oldalból a(z) 1." },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(3, 10); },
                "Ellenőrzött pontok: 3 / 10" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Ellenőrzött pontok: 1500 / 20000" },
            { "journeyOwes: debtor, creditor, amount",
                [](auto& l) {
                    // The ending that would mark the creditor is carried by the separate word
                    // "részére", so the name stays as it was given. The amount comes last, already
                    // formatted by the caller. With empty arguments the blanks around them remain,
                    // which is why the last entry of this table expects a leading blank, a double
                    // one and a trailing one.
                    return l.journeyOwes(QVariant(QStringLiteral("Anna")), QVariant(QStringLiteral("Péter")),
                        QStringLiteral("12.50 EUR"));
                },
                "Anna ennyit fizet Péter részére: 12.50 EUR" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "40 hely a fájlban · 12 kijelölve." },
            { "importResult", [](auto& l) { return l.importResult(1200, 3); },
                "1200 hely hozzáadva · 3 ismétlődés kihagyva" },
            { "importResult keeps a zero", [](auto& l) { return l.importResult(0, 3); },
                "0 hely hozzáadva · 3 ismétlődés kihagyva" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Frissítve: 4 · Áttekintéshez: 2" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(1, 1); },
                "Csoportok: 1. Egyesítendő ismétlődések: 1. Minden csoportban egy hely marad." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Helyek keresése: 1 / 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Útvonal betöltése: 7 / 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); }, "5 / 80 fotó elemezve" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "MI-vel elemzett fotók: 5/80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "2/9 hely mentve" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 óra 5 perc" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 perc" },
            { "negative count", [](auto& l) { return l.importSelected(-2); }, "-2 hely importálása" },
            { "galleryRecognitionTotal is one template", [](auto& l) { return l.galleryRecognitionTotal(1); },
                "Fotók összesen: 1" },
            { "galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); },
                "Fotók összesen: 0" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
                "12\u00a0345 fénykép elemzése" },
            { "importMaximumPlaces",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
                "Fájlonként legfeljebb 2\u00a0000 hely" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Fájlonként legfeljebb 20 MB" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Hozzáadás a Helyek részhez (3)" },
            { "journeyOwes with empty arguments keeps the fixed words",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " ennyit fizet  részére: " },
        });

    // Case endings after an inserted value are fixed text: the value itself is never inflected, and a
    // name or date no fixed ending could agree with ("Anna-nak", "máj. 4.-n") stands after a colon.
    checks.addTexts("EndingsFollowTheInsertedValue", &hungarian,
        {
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "1-től 12-ig" },
            { "tourDay ordinal", [](auto& l) { return l.tourDay(3); }, "3. nap" },
            { "sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Anna")); },
                "Küldés a következőnek: Anna" },
            { "connectionInfoChecked",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("máj. 4.")); },
                "Kutatás dátuma: máj. 4." },
            { "deleteCollectionTitle",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Róma")); },
                "Törli a(z) \u201eRóma\u201d-t?" },
            { "biometricSetupPending",
                [](auto& l) { return l.biometricSetupPending(QStringLiteral("Windows Hello")); },
                "Fejezze be a bejelentkezést a(z) Windows Hello engedélyezéséhez." },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Fejezze be a bejelentkezést a(z)  engedélyezéséhez." },
            { "mapPhotoPanorama", [](auto& l) { return l.mapPhotoPanorama(QStringLiteral("Eger")); },
                "Eger panorámája" },
        });

    // The choice is made by the part after the last dot: "Kind.tour" is read as "tour" and gives
    // "Túra", whatever stands before the dot. A value without a case takes the general text.
    checks.addTexts("SelectMessagesPickTheirCase", &hungarian,
        {
            // A tour stop is a place on the route, not the act of stopping.
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Megálló" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "MI keresés" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Túra" },
            // The position field of a stop is its place in the sequence, not a purchase order.
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Sorrend" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Pozíció" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Pozíció" },
            { "detail language is a plain label",
                [](auto& l) { return l.activityDetail(QStringLiteral("language")); }, "Nyelv" },
            { "detail apple_guide keeps its name",
                [](auto& l) { return l.activityDetail(QStringLiteral("apple_guide")); }, "Apple-útmutató" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Hívás kérése" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Másolat mentve" },
            { "summary archive",
                [](auto& l) {
                    // The sender is inserted as it is, with no isolate marks around it, since both
                    // the name and the sentence run left to right.
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Anna"));
                },
                "Archívum · Anna" },
            { "summary photo has no case",
                [](auto& l) {
                    // The share summary has its own set of cases, and "photo" is not among them.
                    // It therefore reads as general content, and the sender still follows the dot.
                    return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Anna"));
                },
                "Tartalom · Anna" },
            { "summary after the last dot",
                [](auto& l) {
                    // "shared.place" is cut down to "place" before the choice, so the result is
                    // the same as for the bare kind.
                    return l.receivedShareSummary(QStringLiteral("shared.place"), QStringLiteral("Anna"));
                },
                "Hely · Anna" },
            { "summary without a sender name",
                [](auto& l) {
                    // The product name is an ordinary argument here. It comes from the caller, and
                    // the template contributes only the kind, the blanks and the dot.
                    return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("Orvanta"));
                },
                "Túra · Orvanta" },
        });

    // These texts fix characters that are easily mistaken for others. Hungarian quotes open low
    // with U+201E and close high with U+201D, and the object ending "-t" follows the closing
    // quote, so an empty name still leaves both quotes and the ending. The ellipsis is the single
    // character U+2026 and the range takes the en dash U+2013. The percent sign follows its number
    // without a blank, as in "40%".
    checks.addTexts("TypographyIsKept", &hungarian,
        {
            { "percent joined to its number",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intenzitás · 40%" },
            { "moveAfter Hungarian quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Szeged")); },
                "\u201eSzeged\u201d után" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Törli a(z) \u201e\u201d-t?" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 kisbetű, szám vagy _" },
            { "calculatingDistance ellipsis character", [](auto& l) { return l.calculatingDistance(); },
                "Útvonal kiszámítása\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Ország (kód: IT, FR, \u2026)" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Az Ön térképe\nitt kezdődik." },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Útmutató \u00b7 " },
            { "formal address", [](auto& l) { return l.saveFailed(); },
                "A hely nem lett mentve. Próbálja újra." },
            { "formal address in a confirmation too", [](auto& l) { return l.deleteTourConfirm(); },
                "Túra törlése? Személyes térképének helyei megőrződnek." },
            { "journeyDebt", [](auto& l) { return l.journeyDebt(); }, "Ennyivel tartozik" },
            { "myTravels", [](auto& l) { return l.myTravels(); }, "Helyek" },
        });

    // Hungarian leaves a noun in the singular after a number, so 1 and 5 must give the same word.
    // 21 and 101 would expose a form chosen by the last digit, 0 a special text for nothing, and
    // -1 the loss of the minus sign.
    checks.addCountList("LegCountKeepsTheNounSingular", &hungarian, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 szakasz" },
            { 1, "1 szakasz" },
            { 2, "2 szakasz" },
            { 5, "5 szakasz" },
            { 21, "21 szakasz" },
            { 101, "101 szakasz" },
            { -1, "-1 szakasz" },
        });

    // Complements the count list with a message where the plural is right: "szakaszok" is a label
    // in front of the colon and no number precedes it, so it can stay plural even when the count
    // after it is 1.
    checks.addRule("LegCountKeepsTheNounSingular", [] {
        auto l = hungarian();
        EXPECT_EQ(l->tourTraceUnavailable(1), QString::fromUtf8("Útvonal nélküli szakaszok: 1."));
    });

    // Covers the values that match no case, where the table above covers mostly those that do.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = hungarian();
        // "tour." is the edge of the dot rule: nothing is left after the last dot, so it behaves
        // like the empty value and not like "tour". "Tour" fails on its capital letter.
        expectGenericActivityLabels(
            *l, { QString(), "google", "Tour", "tour." }, QString::fromUtf8("Tevékenység"));
        // The same values go through the share summary, where only the kind falls back: the text
        // becomes "Tartalom · Anna" and keeps the sender.
        expectGenericShareSummary(*l, { QString(), "google", "Tour", "tour." }, "Anna", "Tartalom · Anna");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = hungarian();
        // Exactly one line break is expected, so both a lost break and an added one fail. The
        // braced list keeps its copies of the two strings alive for the whole loop, which makes
        // the reference valid.
        for (const QString& text : { l->tagline(), l->emptyMapTitle() })
            EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
        // No running action ends with three full stops, no blank stands before these marks, and no text
        // falls back from the formal address to the familiar one.
        const auto texts = plainTexts(*l);
        // Looks for three separate dots. The ellipsis character U+2026 is a different character
        // and does not match, so texts such as the one for calculatingDistance pass.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // The pattern holds an ordinary blank, so a no-break space before one of these marks would
        // not be found. Only plain texts are searched, which leaves the percent sign after an
        // inserted number to the table.
        expectNowhere(texts, QRegularExpression(QStringLiteral(" [:?!%]")), "blank before : ? ! %");
        // Lists familiar verb forms and possessives. The word boundaries keep the formal forms
        // out: "válassz" is found, but not within "válasszon". The stems with \w* stay open for
        // case endings, so "fiókod" also finds "fiókodat". The Unicode option makes accented
        // letters count as word characters; without it a boundary would fall inside words and \w*
        // would stop at the first accent. Ignoring case catches the forms at the start of a
        // sentence.
        const QRegularExpression familiar(
            QStringLiteral("\\b(próbáld|jelentkezz|válassz|válaszd|adj meg|szeretnéd|szeretnél|térképed\\w*|"
                           "fiókod\\w*|törlöd|kaptál|tartozol|engedélyezd|erősítsd|fejezd)\\b"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        expectNowhere(texts, familiar, "familiar address");
    });

    // Every plain text is Hungarian; only the alphabetical sort labels read as in English.
    checks.addRule("NoPlainTextIsLeftInEnglish", [] {
        // The temporary catalogue lasts until the call returns, so it can be passed straight in.
        // The two listed labels are letter ranges, which need no translation.
        expectPlainTextsAsInEnglishOnly(*hungarian(),
            { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
    });

    // The product name appears, uninflected, in exactly the plain texts that carry it in English.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = hungarian();
        // Messages::Plain has to match the list beside it. Asking for every message would also
        // bring in English texts with arguments, for which this list has no Hungarian counterpart.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        // Includes the registered sign, which must follow the name with no blank between them.
        EXPECT_TRUE(l->brand().contains(QString::fromUtf8("Orvanta®")));
        // importConfirm takes a count and is thus not among the plain texts searched above. The
        // case ending sits on "felhőbe", the word after the name, and so the name itself stays
        // uninflected.
        EXPECT_TRUE(l->importConfirm(4).contains(QString::fromUtf8("Orvanta felhőbe")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
