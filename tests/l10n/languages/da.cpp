// The Danish catalogue: argument order, plural and select outcomes, typography, the
// keys that read as in English and the keys that carry the product name.

#include "language_checks.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Pins the wording of the Danish texts and hands those expectations to the shared language checks
// while the program's statics are initialised. The registered lambda fills one LanguageChecks
// object: tables pair a message call with the exact text it must return, and rules test a
// condition that a single row can't express. Tables receive danish() as a pointer, while rules
// call it themselves and own the catalogue they get until they end. Where a table and a rule carry
// the same name they cover one subject, the table with fixed examples and the rule with the wider
// condition.
std::unique_ptr<AppLocalizations> danish()
{
    return catalogue(QStringLiteral("da"));
}

// The plural nouns this catalogue puts after counts; after a bare number they read wrong for 1, so a
// text names such a count after a label ("…: {count}") or in a plural message.
const QStringList kDaCountNouns = { QStringLiteral("steder"), QStringLiteral("dubletter"),
    QStringLiteral("grupper"), QStringLiteral("punkter"), QStringLiteral("strækninger"),
    QStringLiteral("etaper"), QStringLiteral("billeder"), QStringLiteral("fotos"), QStringLiteral("ruter"),
    QStringLiteral("ture") };

// The variable is never read; it exists so that its initialiser calls registerLanguageChecks,
// hence maybe_unused. It has to stay below kDaCountNouns: objects at namespace scope in one source
// file are initialised in the order of their definitions, so the noun list is ready even if the
// lambda runs at once. The unnamed namespace lets other language files define the same name
// without a clash at link time.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Must be the same code that danish() passes to catalogue(), or the checks would be filed
    // under one language and run against another.
    checks.code = "da";

    // Each row holds a label, a call and the full text expected from it. Messages with two numbers
    // get two different ones, so swapped placeholders show up: importPreviewCount(40, 12) must
    // give 40 for the file and 12 for the selection, and the reverse order fails.
    checks.addTexts("ArgumentsLandInTheirPlaces", &danish,
        {
            // Danish names the amount before the creditor.
            { "journeyOwes: debtor, amount, creditor",
                [](auto& l) {
                    // The call passes debtor, creditor, amount, but the Danish sentence puts the
                    // third argument in the middle. The placeholders therefore have to be bound by
                    // name or index, not by the order in which they occur in the text.
                    return l.journeyOwes(QVariant(QStringLiteral("Mette")),
                        QVariant(QString::fromUtf8("Søren")), QStringLiteral("120,00 DKK"));
                },
                "Mette skal betale 120,00 DKK til Søren" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor here is itself a catalogue text, the label from journeyFund(),
                    // and it is inserted as it stands. The amount keeps its decimal point although
                    // the row above uses a comma: the message receives a finished string, so
                    // number formatting is left to the caller.
                    return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Anna")),
                        QStringLiteral("12.50 EUR"));
                },
                "Fælleskasse skal betale 12.50 EUR til Anna" },
            { "journeyOwes empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " skal betale  til " },
            { "connectionHours", [](auto& l) { return l.connectionHours(2, 5); }, "2 t 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(45); }, "45 min" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Side 2 af 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Fra 1 til 12" },
            { "tourDay", [](auto& l) { return l.tourDay(1); }, "Dag 1" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Steder i filen: 40 · Valgte: 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Steder tilføjet: 0 · Dubletter sprunget over: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Opdateret: 4 · Gennemgå: 2" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Kontrollerede punkter: 1500 af 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
                "Grupper: 3. Dubletter til fletning: 7. Hver gruppe beholder ét sted." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Finder steder: 1 af 6" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Billeder analyseret med AI: 5 af 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Steder gemt: 2 af 9" },
            { "galleryRecognitionTotal 1 is the same template",
                [](auto& l) { return l.galleryRecognitionTotal(1); }, "Fotos i alt: 1" },
            { "galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); },
                "Fotos i alt: 0" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Analysér 12.345 billeder" },
            { "importMaximumPlaces counts places, not seats",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Op til 2.000 steder pr. fil" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Op til 20 MB pr. fil" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Føj til Steder (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Anna")); },
                "Anna sendte dig en delingsanmodning." },
            { "negative int keeps its sign", [](auto& l) { return l.tourDay(-2); }, "Dag -2" },
            // Saving needs the unplaced locations verified or deselected first.
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
                "Bekræft eller fravælg steder uden position for at gemme: 4." },
        });

    // These messages take a code and choose a text by it. Only the part after the last dot counts,
    // so "x.place" gives the same noun as "place" would. Two codes may share one text, as latitude
    // and longitude do, so a text can't be traced back to its code.
    checks.addTexts("SelectMessagesPickTheirCase", &danish,
        {
            { "verb updated", [](auto& l) { return l.activityVerb(QStringLiteral("updated")); },
                "Opdateret" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Kopi gemt" },
            { "kind tour_stop", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Stop" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); },
                "Sted" },
            // A stop's place in the sequence, not a purchase order.
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Rækkefølge" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Position" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Position" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Opkald anmodet" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Vejvisning anmodet" },
            { "summary tour",
                [](auto& l) {
                    // The first argument chooses the noun and the second is inserted unchanged
                    // after the middle dot.
                    return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("Anna"));
                },
                "Tur · Anna" },
            { "summary unknown kind",
                [](auto& l) {
                    // "photo" has no case of its own in this message, so the generic noun
                    // "Indhold" is used, and the sender still follows it.
                    return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Anna"));
                },
                "Indhold · Anna" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix "shared." is dropped before the case is chosen, which leaves
                    // "archive" and gives "Arkiv".
                    return l.receivedShareSummary(QStringLiteral("shared.archive"), QStringLiteral("Anna"));
                },
                "Arkiv · Anna" },
            { "summary capitalised kind",
                [](auto& l) {
                    // Codes are matched with regard to case. "Place" with a capital doesn't select
                    // the noun for "place" but falls through to the generic "Indhold".
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Indhold · Orvanta" },
        });

    // Characters that are easy to confuse are mostly written as escapes here, so a curly quote or
    // a one-character ellipsis can't be mistaken for its plain look-alike. Rows with an empty
    // argument show that the text around the placeholder stays as it is: an empty name leaves the
    // two quotation marks side by side, and an empty title leaves the blank after the middle dot.
    checks.addTexts("TypographyIsKept", &danish,
        {
            { "percent after a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensitet · 40 %" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Nyhavn")); },
                "Efter \u201cNyhavn\u201d" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Vil du slette \u201c\u201d?" },
            { "usernameRules range with a hyphen", [](auto& l) { return l.usernameRules(); },
                "3-30 små bogstaver, tal eller _" },
            { "ellipsis character", [](auto& l) { return l.findingPlaceInformation(); },
                "Finder stedinformation\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Land (kode: IT, FR, \u2026)" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Dit kort\nstarter her." },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Guide \u00b7 " },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Fuldfør login for at aktivere ." },
            { "stressed numeral", [](auto& l) { return l.mergePlacesConfirmation(); },
                "Ét sted forbliver. Billeder, noter, samlinger og henvisninger i ture bevares." },
            { "comma before a joined main clause", [](auto& l) { return l.noResults(); },
                "Ingen steder fundet. Prøv et mere specifikt navn, eller vælg på kortet." },
            { "informal address", [](auto& l) { return l.deleteAccountConfirm(); },
                "Vil du slette din konto og dit personlige arkiv permanent?" },
        });

    // The product name appears in exactly the plain texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &danish,
        {
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Gemt i Orvanta" },
            { "welcome", [](auto& l) { return l.welcome(); }, "Velkommen til Orvanta" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); }, "Bekræft adgang til Orvanta." },
            { "loadFailed", [](auto& l) { return l.loadFailed(); },
                "Orvanta-skyen kunne ikke indlæses. Kontroller din forbindelse, og prøv igen." },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Vil du gemme 4 valgte steder i Orvanta-skyen? Eksisterende steder springes over." },
        });

    // The message is given as a member pointer and is called with the count at the start of each
    // row. Only 1 takes the singular "strækning". 21 and 101 are there because some languages
    // choose the form by the last digit; under such a rule they would wrongly read like 1. Zero
    // takes the plural.
    checks.addCountList("LegCountFollowsDanishPlurals", &danish, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 strækninger" },
            { 1, "1 strækning" },
            { 2, "2 strækninger" },
            { 11, "11 strækninger" },
            { 21, "21 strækninger" },
            { 101, "101 strækninger" },
        });

    // The temporary catalogue returned by danish() lives until the end of the full expression, so
    // the reference stays valid for the whole call.
    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*danish(), kDaCountNouns); });

    // Adds the fallback to the table of the same name: the empty code, an unknown code and a known
    // word with a capital letter must all end in the generic label.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = danish();
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Aktivitet"));
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = danish();
        // Exactly one line break means the tagline is set on two lines; a missing break and a
        // second one both fail.
        EXPECT_EQ(l->tagline().count(QLatin1Char('\n')), 1);
    });

    // Exactly these plain texts read as in English; the two templates alongside do too.
    checks.addRule("OnlyTheListedTextsReadAsInEnglish", [] {
        auto da = danish();
        auto en = english();
        // These are message keys, not texts. When a translation changes so that it starts or stops
        // matching the English wording, its key has to be added to or removed from this set.
        const QSet<QString> sameAsEnglish = { QStringLiteral("administration"),
            QStringLiteral("administrator"), QStringLiteral("alphabeticalAscending"),
            QStringLiteral("alphabeticalDescending"), QStringLiteral("destination"),
            QStringLiteral("position"), QStringLiteral("sharingLinkShort"),
            QStringLiteral("stopGeographyRepair"), QStringLiteral("tourCostBudget"),
            QStringLiteral("tourCostOverBudget"), QStringLiteral("tourCostTransport"),
            QStringLiteral("transport"), QStringLiteral("venueDetailsTitle") };
        expectPlainTextsAsInEnglishOnly(*da, sameAsEnglish);
        // Messages with arguments aren't plain texts, so they are compared one by one, with the
        // same argument on both sides so that only the wording can make a difference.
        EXPECT_EQ(da->appleRouteStop(3), en->appleRouteStop(3));
        EXPECT_EQ(da->connectionMinutes(0), en->connectionMinutes(0));
        EXPECT_EQ(da->incomingGuide(QStringLiteral("Rom")), en->incomingGuide(QStringLiteral("Rom")));
        // The minutes unit reads the same in both languages but the hours unit doesn't: 1 and 5
        // give "1 t 5 min" in Danish. This keeps the match on connectionMinutes from being taken
        // to cover connectionHours as well.
        EXPECT_NE(da->connectionHours(1, 5), en->connectionHours(1, 5));
        EXPECT_NE(da->myTravels(), en->myTravels());
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = danish();
        // Looks at the plain texts alone. importConfirm takes a count and so isn't one of them,
        // which is why the table of the same name pins it separately.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        // Only the beginning is fixed, so whatever follows the name in the brand line may change.
        // The registered sign is outside ASCII, hence the explicit decoding from UTF-8.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
