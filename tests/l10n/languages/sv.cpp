// The Swedish catalogue: argument order, plural and select outcomes, typography,
// the keys that repeat another key's text, the keys that read as in English and the keys that
// carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Gives the caller a Swedish catalogue of its own. The tables receive the function and not a
// catalogue, and the rules call it afresh, so no check depends on an object left behind by
// another.
std::unique_ptr<AppLocalizations> swedish()
{
    // Has to name the same language as checks.code below, which is a separate literal.
    return catalogue(QStringLiteral("sv"));
}

// The nouns Swedish puts after a count; each has a form for 1 and another for every other count.
const QStringList kSvCountNouns = { QStringLiteral("plats"), QStringLiteral("platser"),
    QStringLiteral("punkt"), QStringLiteral("punkter"), QStringLiteral("dubblett"),
    QStringLiteral("dubbletter"), QStringLiteral("grupp"), QStringLiteral("grupper"),
    QStringLiteral("sträcka"), QStringLiteral("sträckor"), QStringLiteral("etapp"), QStringLiteral("etapper"),
    QStringLiteral("foto"), QStringLiteral("foton"), QStringLiteral("rutt"), QStringLiteral("rutter") };

// Runs during static initialisation, for its side effect of registering the builder. Objects in
// one file are initialised in the order they are written, so kSvCountNouns above is ready before
// this line; keep it above, since a rule here reads it.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "sv";

    checks.addTexts("ArgumentsLandInTheirPlaces", &swedish,
        {
            { "journeyOwes puts the amount before the creditor",
                [](auto& l) {
                    // The call passes debtor, creditor and amount, but the Swedish sentence needs
                    // the amount second, so A, B, C comes out as A, C, B. The placeholders must
                    // therefore be numbered and not merely filled from left to right.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A ska betala C till B" },
            { "journeyOwes with names and money",
                [](auto& l) {
                    // The same reordering with real values: the amount "120 SEK" is the third
                    // argument and the second thing read. It is inserted as one piece, digits and
                    // currency together.
                    return l.journeyOwes(QVariant(QStringLiteral("Astrid")), QVariant(QStringLiteral("Nils")),
                        QStringLiteral("120 SEK"));
                },
                "Astrid ska betala 120 SEK till Nils" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Sida 2 av 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Från 1 till 12" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "Tillagda platser: 1200 · överhoppade dubbletter: 3" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Platser i filen: 40 · valda: 12" },
            { "importSelected reads for one as for many", [](auto& l) { return l.importSelected(1); },
                "Importera 1 plats" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Uppdaterad: 4 · Att granska: 2" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Kontrollerade punkter: 1500 av 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "Grupper: 3 · dubbletter att slå ihop: 5. Varje grupp behåller en plats." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Hittar platser: 1 av 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Laddar rutt: 7 av 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Analyserade foton: 5 av 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Foton analyserade med AI: 5 av 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Sparade platser: 2 av 9" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 tim 5 min" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Dag -1" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(2000); }, "Stopp 2000" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
                "Analysera foton (12\u00a0345)" },
            { "importMaximumPlaces",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
                "Upp till 2\u00a0000 platser per fil" },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "Lägg till i Platser (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Astrid")); },
                "Astrid skickade en delningsförfrågan till dig." },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Slutför inloggningen för att aktivera ." },
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "Verifiera eller avmarkera platser utan position innan du sparar: 2." },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("resa.gpx")); },
                "Fil · resa.gpx" },
        });

    // The wording is chosen by a code, and the same Swedish word can be right for one code and
    // wrong for another. The field latitude reads "Position", while the field position means the
    // order of a stop and reads "Ordning", so the label must not be copied from the code's
    // spelling.
    checks.addTexts("SelectMessagesPickTheirCase", &swedish,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Stopp" },
            { "kind geography", [](auto& l) { return l.activityKind(QStringLiteral("geography")); },
                "Städer och länder" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Rundtur" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Utloggad" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopia sparad" },
            { "verb failed", [](auto& l) { return l.activityVerb(QStringLiteral("failed")); },
                "Misslyckades" },
            { "field position is the stop order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Ordning" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Position" },
            { "field visited_on", [](auto& l) { return l.activityField(QStringLiteral("visited_on")); },
                "Besöksdatum" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Platsinformation" },
            { "detail guide_preview",
                [](auto& l) { return l.activityDetail(QStringLiteral("guide_preview")); },
                "Förhandsgranskning av guide" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Logga in med åtkomstnyckel" },
            { "summary archive",
                [](auto& l) {
                    // A known kind in its plain form: "archive" selects "Arkiv", and the name is
                    // added after the middle dot as given.
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Nils"));
                },
                "Arkiv · Nils" },
            { "summary with a code of another message",
                [](auto& l) {
                    // "created" is a code for verbs and means nothing as a kind of share, so the
                    // summary falls back to "Innehåll" and still shows the name.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Innehåll · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // Everything up to the last dot is ignored, so "Kind.place" is read as "place"
                    // and gives "Plats". A capitalised "Place" would not match, as the rule
                    // further down shows.
                    return l.receivedShareSummary(QStringLiteral("Kind.place"), QStringLiteral("Orvanta"));
                },
                "Plats · Orvanta" },
        });

    // Swedish differs from the Russian conventions in several places: a blank stands before the
    // percent sign, and the sort label runs to Ö, the last letter of the Swedish alphabet. Two
    // quoting styles are kept, straight quotes in deleteCollectionTitle and curly ones in
    // moveAfter, and the rule of the same name below allows each only in that message. An empty
    // name leaves the quotes standing.
    checks.addTexts("TypographyIsKept", &swedish,
        {
            { "deleteCollectionTitle straight quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Gotland")); },
                "Ta bort \"Gotland\"?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Ta bort \"\"?" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Gamla stan")); },
                "Efter \u201cGamla stan\u201d" },
            { "percent after a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensitet · 40 %" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 gemener, siffror eller _" },
            { "sort labels run to the last Swedish letter", [](auto& l) { return l.alphabeticalAscending(); },
                "A\u2013Ö" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Beräknar rutt\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Din karta\nbörjar här." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "En plats att minnas.\nDin nästa resa." },
        });

    // Shared with the Turkish catalogue, and the toolkit's own Swedish labels.
    checks.addTexts("KeysThatShareTextAgree", &swedish,
        {
            { "category", [](auto& l) { return l.category(); }, "Kategori" },
            { "chooseLayout", [](auto& l) { return l.chooseLayout(); }, "Tema" },
            { "layoutCompact", [](auto& l) { return l.layoutCompact(); }, "Kompakt" },
            { "tourPace", [](auto& l) { return l.tourPace(); }, "Tempo" },
            { "cancel", [](auto& l) { return l.cancel(); }, "Avbryt" },
            { "share", [](auto& l) { return l.share(); }, "Dela" },
            { "journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "Uppdatera" },
            { "galleryAll", [](auto& l) { return l.galleryAll(); }, "Välj år" },
        });

    // The product name appears in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &swedish,
        {
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Spara 4 valda platser i Orvanta-molnet? Befintliga platser hoppas över." },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Ta bort den här platsen från ditt Orvanta-molnarkiv?" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Sparad i Orvanta" },
            { "profilePhotoVisibility", [](auto& l) { return l.profilePhotoVisibility(); },
                "Visa mitt foto för Orvanta-användare" },
        });

    // Swedish has two forms, and only exactly 1 takes "sträcka". 21 takes "sträckor", unlike
    // Russian, where 21 follows 1. Zero and -1 also take the plural, so the sign is not dropped
    // before the form is chosen.
    checks.addCountList("LegCountAndPhotoTotalForEveryCount", &swedish, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 sträckor" },
            { 1, "1 sträcka" },
            { 2, "2 sträckor" },
            { 5, "5 sträckor" },
            { 11, "11 sträckor" },
            { 21, "21 sträckor" },
            { 2000, "2000 sträckor" },
            { -1, "-1 sträckor" },
        });

    checks.addRule("LegCountAndPhotoTotalForEveryCount", [] {
        auto l = swedish();
        // The photo total is one template for every count, 1 included.
        expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "Totalt antal foton: %1",
            { 0, 1, 2, 5, 11, 21, 2000, -1 });
    });

    // The temporary catalogue lives until the end of the full expression, so the reference stays
    // valid for the whole call. The noun list is a constant at namespace scope and needs no
    // capture. It holds each noun in both forms, so a new counted noun needs its singular and its
    // plural there.
    checks.addRule("NoCountStandsBeforeANounThatAgreesWithIt",
        [] { expectNoBareCountNouns(*swedish(), kSvCountNouns); });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = swedish();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QStringLiteral("Aktivitet");
        // The codes miss in different ways: empty, a verb, an unknown word, a wrong capital, and
        // "x." with nothing after its last dot. They must all end at the one generic label.
        expectGenericNounLabels(*l, { QString(), "created", "google", "Place", "x." }, activity);
        // The share summary has its own generic word, "Innehåll", and also carries a name, so it
        // is checked apart from the labels. The name must survive even when the kind is unknown.
        expectGenericShareSummary(*l, { QString(), "created", "google", "Place", "x." }, "A", "Innehåll · A");
        // "place" is a valid kind of share, as the table above shows, but not a verb. It must not
        // bring its noun label into the verb message.
        expectGenericVerbLabel(*l, { "place" }, activity);
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = swedish();
        // Across every message: the ellipsis character, no apostrophes, no blank before : ? ! (the
        // percent sign alone follows a blank), quotes only around the two inserted names, and line
        // breaks only in the two texts that are set on two lines.
        const QRegularExpression blankBefore(QStringLiteral(" [:?!;]"));
        // One set of texts serves all the searches below. The search for " %" would also match an
        // unfilled " %1", so the arguments have to be in place by then.
        const auto texts = everyText(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        // deleteCollectionTitle is the one message that may hold straight quotes, around the
        // inserted name. Adding quotes to another message means choosing a style and listing its
        // key here or on the next line.
        expectOnlyIn(texts, QLatin1Char('"'), { QStringLiteral("deleteCollectionTitle") }, "straight quotes");
        // Searches for the opening mark, U+201C. The closing U+201D is fixed by the moveAfter row
        // in the table above.
        expectOnlyIn(texts, QChar(0x201C), { QStringLiteral("moveAfter") }, "curly quotes");
        expectNowhere(texts, blankBefore, "blank before punctuation");
        // The percent sign is missing from blankBefore because Swedish wants the blank in "40 %".
        // This line limits that blank to the one message that shows a percentage, so a stray one
        // elsewhere is still reported.
        expectOnlyIn(texts, QStringLiteral(" %"), { QStringLiteral("appearanceWallpaperIntensity") },
            "blank before %");
        // The breaks are kept in emptyMapTitle and tagline, and the key list comes from the same
        // helper as in the Russian checks.
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only these texts read exactly as in English; every other one is Swedish.
    checks.addRule("EnglishWordingOnlyWhereSwedish", [] {
        auto sv = swedish();
        auto en = english();
        // These keys are words spelled alike in both languages, such as "Transport" and "Budget".
        // Keys that share a text have to be listed together: transport and tourCostTransport are
        // equal by a rule below, so one cannot match English without the other. The sort labels
        // are absent here because Swedish ends at Ö.
        expectPlainTextsAsInEnglishOnly(*sv,
            { QStringLiteral("accountInfo"), QStringLiteral("administration"),
                QStringLiteral("chooseDensity"), QStringLiteral("destination"), QStringLiteral("position"),
                QStringLiteral("tourCostBudget"), QStringLiteral("tourCostTransport"),
                QStringLiteral("transport"), QStringLiteral("venueDetailsTitle") });
        // Messages with arguments are compared one at a time with the same values on both sides.
        // Minutes and guide titles read alike in both languages, so equality is expected and not a
        // sign of a forgotten translation.
        EXPECT_EQ(sv->connectionMinutes(45), en->connectionMinutes(45));
        EXPECT_EQ(
            sv->incomingGuide(QStringLiteral("Stockholm")), en->incomingGuide(QStringLiteral("Stockholm")));
        // These two must differ: hours are shortened to "tim" in Swedish, and the file label is
        // "Fil". The pair of equal results above and the pair of different ones here mark where
        // the shared wording ends.
        EXPECT_NE(sv->connectionHours(2, 30), en->connectionHours(2, 30));
        EXPECT_NE(sv->incomingFile(QStringLiteral("a.csv")), en->incomingFile(QStringLiteral("a.csv")));
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = swedish();
        // Compares the two keys of each pair with each other and not with a fixed text. A
        // rewording must therefore reach both keys; changing only preview, for example, fails
        // until printPreview follows.
        expectSameTexts(*l,
            {
                { "configuration", "tourPreferences" },
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "iconActivities", "tourCostActivity" },
                { "journeyViewer", "sharingViewShort" },
                { "preview", "printPreview" },
                { "transport", "tourCostTransport" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = swedish();
        // Covers the whole catalogue in both directions: the name may be neither lost in
        // translation nor added to a text that lacks it in English. The table above fixes four of
        // these sentences word for word, including the compound "Orvanta-molnet".
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // The name and its registered mark must come first in the brand line; the company name
        // checked next may stand anywhere in it.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
