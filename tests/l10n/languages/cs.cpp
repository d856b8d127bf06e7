// The Czech catalogue: argument order, plural and select outcomes, typography, the
// keys that repeat another key's text and the keys that carry the product name.

#include "language_checks.h"

#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Builds the table for the Czech catalogue and registers its maker during static initialisation.
// Rows compare a whole rendered text with the expected one, character by character; the rules
// cover what a row cannot say, such as what holds for all plain texts or how the catalogue
// compares with the English one. Some rules carry the name of a group of rows and add to it.
// Characters that are easily mistaken in an editor, such as the non-breaking space and the Czech
// quotes, are written as escapes.
std::unique_ptr<AppLocalizations> czech()
{
    return catalogue(QStringLiteral("cs"));
}

// The initialiser does the registering, before main() runs; the lambda itself runs later, when the
// tables are collected. The unnamed namespace keeps this constant apart from the one of the same
// name in another language's file.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Decides the table's place among the languages and ends its test names, as in
    // Languages/LanguageCatalogue.GivesItsTexts/cs, which is the name to filter by.
    checks.code = "cs";

    checks.addTexts("ArgumentsLandInTheirPlaces", &czech,
        {
            { "journeyOwes: debtor, creditor, amount",
                [](auto& l) {
                    // Names go in as given, without a Czech case ending, so "Petr" stays "Petr"
                    // after the verb. The amount is finished text as well: its decimal point is
                    // not turned into a comma.
                    return l.journeyOwes(QVariant(QStringLiteral("Jana")), QVariant(QStringLiteral("Petr")),
                        QStringLiteral("12.50 EUR"));
                },
                "Jana má zaplatit Petr částku 12.50 EUR" },
            { "printPage", [](auto& l) { return l.printPage(2, 7); }, "Strana 2 z 7" },
            { "printPage single page", [](auto& l) { return l.printPage(1, 1); }, "Strana 1 z 1" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Místa v souboru: 40 · Vybráno: 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Přidaná místa: 0 · Přeskočené duplicity: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Aktualizováno: 4 · K prohlédnutí: 2" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Zkontrolované body: 1500 z 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(1, 1); },
                "Počet skupin: 1. Duplicit ke sloučení: 1. V každé skupině zůstane jedno místo." },
            { "mergeAllPlacesDone", [](auto& l) { return l.mergeAllPlacesDone(6); },
                "Sloučení dokončeno. Sloučeno duplicit: 6." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Hledání míst: 1 z 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Načítání trasy: 7 z 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Analyzované fotografie: 5 z 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Uložená místa: 2 z 9" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "positionRange", [](auto& l) { return l.positionRange(1); }, "Od 1 do 1" },
            { "tourDay", [](auto& l) { return l.tourDay(12); }, "Den 12" },
            { "galleryRecognitionTotal is one template", [](auto& l) { return l.galleryRecognitionTotal(1); },
                "Celkem fotografií: 1" },
            { "galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); },
                "Celkem fotografií: 0" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
                "Analyzovat fotografie (12\u00a0345)" },
            { "importMaximumPlaces",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
                "Až 2\u00a0000 míst na soubor" },
            { "galleryAddSelected names the section by its title",
                [](auto& l) { return l.galleryAddSelected(3); }, "Přidat do sekce Místa (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Eva")); },
                "Eva vám zaslal(a) žádost o sdílení." },
            { "sharedBy", [](auto& l) { return l.sharedBy(QStringLiteral("Eva")); },
                "Sdíleno uživatelem Eva" },
            // A count of legs, not the number of one leg.
            { "tourTraceUnavailable", [](auto& l) { return l.tourTraceUnavailable(3); },
                "Trasa není k dispozici pro úseky: 3." },
            // Lines and areas are the geometries that are not points.
            { "importIgnoredGeometry", [](auto& l) { return l.importIgnoredGeometry(2); },
                "Neimportované trasy a jiné geometrie než body: 2." },
            // Saving needs the unplaced locations verified or deselected first.
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
                "Před uložením ověřte nebo zrušte výběr míst bez polohy: 4." },
        });

    // A fixed noun form after a number is right for one group of counts only ("Přidáno 1 míst"), so
    // every template names what it counts first and puts the count after it.
    checks.addTexts("CountsFollowTheNounsTheyCount", &czech,
        {
            { "galleryPhotoCount", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("3")); },
                "Fotografie: 3" },
            { "galleryPhotosCount", [](auto& l) { return l.galleryPhotosCount(1); }, "Fotografie: 1" },
            { "importSelected", [](auto& l) { return l.importSelected(4); }, "Importovat 4 místa" },
        });

    // Only the part after the last dot is looked up, so "x.photo" gives the text for "photo". Both
    // coordinates read "Pozice", while the field "position" is an order and reads "Pořadí". The
    // person's gender is not known to the message, so "Přihlášen(a)" carries both endings.
    checks.addTexts("SelectMessagesPickTheirCase", &czech,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Zastávka" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "Fotografie" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopie uložena" },
            { "verb signed_in carries both endings",
                [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); }, "Přihlášen(a)" },
            { "field position is the order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Pořadí" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Pozice" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Pozice" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Požadován hovor" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Požadován návod k jízdě" },
            { "summary place",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Eva"));
                },
                "Místo · Eva" },
            { "summary after the last dot",
                [](auto& l) {
                    // "shared.tour" is cut to "tour" and gives "Prohlídka"; the prefix does not
                    // appear in the text.
                    return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Eva"));
                },
                "Prohlídka · Eva" },
            { "summary capitalised kind",
                [](auto& l) {
                    // Matching is case-sensitive, so "Place" misses "place" and takes the fallback
                    // "Obsah". The sender is still shown, and with no isolates around it, unlike
                    // in the Arabic catalogue.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Obsah · Orvanta" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QString()); },
                "Archiv · " },
        });

    // A straight quote, a hyphen for the en dash or three full stops for the ellipsis would each
    // fail its row. With an empty argument the rest of the template stays as it is: the quotes
    // close around nothing, "Průvodce · " keeps its last space, and "aktivujte ." keeps the space
    // before the full stop.
    checks.addTexts("TypographyIsKept", &czech,
        {
            { "percent after a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intenzita · 40 %" },
            { "moveAfter Czech quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Brno")); },
                "Po \u201eBrno\u201c" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Smazat \u201e\u201c?" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 malých písmen, číslic nebo _" },
            { "loading ellipsis character", [](auto& l) { return l.loading(); }, "Načítání\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "Země (kód: IT, FR, \u2026)" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Vaše mapa\nzačíná zde." },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Průvodce \u00b7 " },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Dokončete přihlášení a aktivujte ." },
            { "e-mail with a hyphen", [](auto& l) { return l.signInEmail(); }, "Přihlásit se e-mailem" },
            { "formal address", [](auto& l) { return l.searchFailed(); },
                "Vyhledávání není k dispozici. Zkuste to prosím znovu." },
        });

    // Czech has one form for 1, one for 2 to 4 and one for 0 and from 5 up. The whole number
    // decides, not its last digit: 21, 22, 101 and 102 take "úseků" like 5. A rule borrowed from
    // Russian, which goes by the last digits, would pass the rows up to 12 and fail at 21.
    checks.addCountList("LegCountFollowsCzechPlurals", &czech, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 úseků" },
            { 1, "1 úsek" },
            { 2, "2 úseky" },
            { 3, "3 úseky" },
            { 4, "4 úseky" },
            { 5, "5 úseků" },
            { 12, "12 úseků" },
            { 21, "21 úseků" },
            { 22, "22 úseků" },
            { 24, "24 úseků" },
            { 101, "101 úseků" },
            { 102, "102 úseků" },
        });

    checks.addRule("CountsFollowTheNounsTheyCount", [] {
        auto l = czech();
        // The list holds each noun in the forms it takes after 1, 2 to 4 and 5 or more, and
        // synonyms such as "fotka" beside "fotografie", so that rewording a message with the other
        // word is still noticed. A noun that is not listed is not looked for.
        expectNoBareCountNouns(*l,
            { "místo", "místa", "míst", "vybraná", "vybraných", "vybráno", "duplicita", "duplicity",
                "duplicit", "duplikát", "duplikáty", "duplikátů", "bod", "body", "bodů", "fotografie",
                "fotografií", "fotka", "fotky", "fotek", "trasa", "trasy", "tras", "úsek", "úseky", "úseků",
                "skupina", "skupiny", "skupin" });
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = czech();
        // An empty key, an unknown one and a capitalised one must all end in the fallback. "Tour"
        // is there because "tour" is a real case, so it would show a lookup that ignores case.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Aktivita"));
        // Only the kind falls back; the sender must still follow it, giving "Obsah · Eva" for each
        // of the three kinds.
        expectGenericShareSummary(*l, { QString(), "google", "Tour" }, "Eva", "Obsah · Eva");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = czech();
        // Fixes only that the tagline has a line break, not its wording or where the break falls.
        EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));
    });

    // Every plain text is Czech; only the two duration templates read as in English.
    checks.addRule("NoPlainTextIsLeftInEnglish", [] {
        auto cs = czech();
        auto en = english();
        // The empty list means that no plain text may match the English one. A word that is
        // rightly the same in both languages would need its key added here.
        expectPlainTextsAsInEnglishOnly(*cs, {});
        // The duration templates take arguments, so the check of plain texts does not cover them,
        // and they are compared rendered. Both catalogues get the same numbers, which leaves the
        // wording as the only possible difference. A change to the English units alone would fail
        // here too.
        EXPECT_EQ(cs->connectionHours(2, 0), en->connectionHours(2, 0));
        EXPECT_EQ(cs->connectionMinutes(45), en->connectionMinutes(45));
        // The same file name goes to both, so the texts can differ only through their wording.
        // Equal texts would mean that the Czech one was left in English.
        EXPECT_NE(cs->incomingFile(QStringLiteral("a.gpx")), en->incomingFile(QStringLiteral("a.gpx")));
    });

    // The product name appears, undeclined, in exactly the plain texts that carry it in English.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = czech();
        // Covers plain texts only; a message with arguments, such as importConfirm, is outside it
        // and is checked on its own below.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        EXPECT_EQ(l->welcome(), QString::fromUtf8("Vítejte v Orvanta"));
        // The noun "cloudu" takes the case ending, so the name after it can stay unchanged. Only
        // this fragment is compared, which leaves the form that the count of 4 takes to other
        // checks.
        EXPECT_TRUE(l->importConfirm(4).contains(QString::fromUtf8("do cloudu Orvanta")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
