// The Dutch catalogue: argument order, plural and select outcomes, typography, the
// keys that read as in English and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Checks the wording of the Dutch catalogue and registers those checks during static
// initialisation. dutch() builds the catalogue, which the tables and the count list obtain through
// its address and the rules by calling it. Exact rows cover argument order, label lookup,
// typography and the product name, and the rules then test what holds across many texts, such as
// formal address. Some rules compare two messages, or the Dutch text with the English one, so they
// need no expected string of their own.
std::unique_ptr<AppLocalizations> dutch()
{
    return catalogue(QStringLiteral("nl"));
}

// The nouns Dutch puts after a count; each has a form for 1 and another for every other count.
const QStringList kNlCountNouns = { QStringLiteral("plaats"), QStringLiteral("plaatsen"),
    QStringLiteral("locatie"), QStringLiteral("locaties"), QStringLiteral("punt"), QStringLiteral("punten"),
    QStringLiteral("duplicaat"), QStringLiteral("duplicaten"), QStringLiteral("groep"),
    QStringLiteral("groepen"), QStringLiteral("traject"), QStringLiteral("trajecten"), QStringLiteral("foto"),
    QStringLiteral("foto\u2019s"), QStringLiteral("route"), QStringLiteral("routes") };

// Runs the registration as a side effect of initialising a constant. The noun list is defined
// above it and, within one file, is therefore built first.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // This must be the same code that dutch() passes to catalogue(). The two strings are written
    // separately, and a mismatch would file checks of one language under another.
    checks.code = "nl";

    // The rows record how Dutch words a message as well as where its arguments go. A number given
    // as int is printed without grouping, 20000, whereas importMaximumPlaces gets a string and
    // must keep the caller's full stop in 2.000. Counts often follow a colon, as in "Opgeslagen
    // locaties: 2 van 9", which spares the noun a separate form for 1. A zero is still shown:
    // importResult(0, 3) reports both numbers.
    checks.addTexts("ArgumentsLandInTheirPlaces", &dutch,
        {
            // Dutch names the amount between debtor and creditor.
            { "journeyOwes A B C",
                [](auto& l) {
                    // The arguments are debtor, creditor and amount, yet the amount comes second
                    // in the sentence and the verb closes it. Distinct letters expose a swap:
                    // inserting them in the order of the call would give "A moet B aan C betalen".
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A moet C aan B betalen" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor can be the shared fund and not a person, so the name of the fund
                    // is taken from the catalogue itself. This shows that Groepskas fits the
                    // sentence unaltered. The amount keeps its decimal comma because it is passed
                    // as finished text.
                    return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Sanne")),
                        QStringLiteral("12,50 EUR"));
                },
                "Groepskas moet 12,50 EUR aan Sanne betalen" },
            { "journeyOwes empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " moet  aan  betalen" },
            { "connectionHours", [](auto& l) { return l.connectionHours(2, 5); }, "2 u 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(45); }, "45 min" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Pagina 2 van 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Van 1 tot 12" },
            { "tourDay", [](auto& l) { return l.tourDay(1); }, "Dag 1" },
            { "negative int keeps its sign", [](auto& l) { return l.tourDay(-2); }, "Dag -2" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Locaties in bestand: 40 · geselecteerd: 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Locaties toegevoegd: 0 · duplicaten overgeslagen: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Bijgewerkt: 4 · Te controleren: 2" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Punten gecontroleerd: 1500 van 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
                "Groepen: 3 · samen te voegen duplicaten: 7. Elke groep behoudt één locatie." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Locaties zoeken: 1 van 6" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Met AI geanalyseerde foto’s: 5 van 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Opgeslagen locaties: 2 van 9" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(3, 8); },
                "Route laden: 3 van 8" },
            { "galleryRecognitionTotal 1 is the same template",
                [](auto& l) { return l.galleryRecognitionTotal(1); }, "Totaal aantal foto’s: 1" },
            { "galleryRecognitionTotal 2000", [](auto& l) { return l.galleryRecognitionTotal(2000); },
                "Totaal aantal foto’s: 2000" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Foto’s analyseren (12.345)" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "4 geselecteerde locaties opslaan in de Orvanta-cloud? Bestaande locaties worden "
                "overgeslagen." },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Sanne")); },
                "Sanne heeft u een verzoek om te delen gestuurd." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "Meld u eerst aan met e-mail of Apple. Bevestig daarna dat u Touch ID op dit apparaat wilt "
                "inschakelen." },
            // The count stands in parentheses after the noun, so that one place reads as well as twelve.
            { "addAllToMapConfirm keeps the count apart from the noun",
                [](auto& l) { return l.addAllToMapConfirm(12); },
                "12 locaties toevoegen aan uw kaart? Bestaande locaties worden overgeslagen." },
            // The argument counts legs without a route; it is not a leg number.
            { "tourTraceUnavailable counts legs", [](auto& l) { return l.tourTraceUnavailable(3); },
                "Trajecten zonder beschikbare route: 3." },
            { "importMaximumPlaces, no hyphen after the number",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Tot 2.000 locaties per bestand" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Tot 20 MB per bestand" },
            // The section is called by its Dutch name everywhere else.
            { "galleryAddSelected names the Dutch section", [](auto& l) { return l.galleryAddSelected(3); },
                "Toevoegen aan Locaties (3)" },
            // Saving needs the unplaced locations verified or deselected first.
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
                "Controleer of deselecteer locaties zonder positie om op te slaan: 4." },
        });

    // A code is cut after its last dot and then compared exactly, so x.place gives Locatie. When
    // nothing matches, the message decides the fallback: activityKind answers Activiteit and
    // receivedShareSummary answers Inhoud. The code created appears in both tables of cases
    // because it names an action, not a thing. The code position reads Volgorde, while Positie is
    // the label for latitude.
    checks.addTexts("SelectMessagesPickTheirCase", &dutch,
        {
            { "verb updated", [](auto& l) { return l.activityVerb(QStringLiteral("updated")); },
                "Bijgewerkt" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopie opgeslagen" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Afgemeld" },
            // A stop of a tour, not the verb "to stop".
            { "kind tour_stop is a noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
                "Halte" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "AI-zoekopdracht" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); },
                "Locatie" },
            { "kind names no case", [](auto& l) { return l.activityKind(QStringLiteral("created")); },
                "Activiteit" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Volgorde" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Positie" },
            { "field city_unavailable",
                [](auto& l) { return l.activityField(QStringLiteral("city_unavailable")); }, "Stad" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Oproep aangevraagd" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Inloggen met een passkey" },
            { "detail apple_guide", [](auto& l) { return l.activityDetail(QStringLiteral("apple_guide")); },
                "Apple-gids" },
            { "summary tour",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A")); },
                "Tour · A" },
            { "summary names no case",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Inhoud · A" },
            { "summary empty kind",
                [](auto& l) { return l.receivedShareSummary(QString(), QStringLiteral("A")); },
                "Inhoud · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // Only archive is left once everything up to the last dot is removed, so the
                    // label is Archief. The word shared in front has no influence on the result.
                    return l.receivedShareSummary(QStringLiteral("shared.archive"), QStringLiteral("A"));
                },
                "Archief · A" },
            { "summary case-sensitive",
                [](auto& l) {
                    // The capital letter makes Place a different code from place, so the summary
                    // uses Inhoud and not Locatie. The name is inserted as given, even when it
                    // happens to be the product name.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Inhoud · Orvanta" },
        });

    // Escapes show which quote, dash or accent is meant. Each takes exactly four hexadecimal
    // digits: in the usernameRules row the escape stops after 2013, and the 30 that follows is
    // text. Dutch writes the plural of foto with a curly apostrophe and puts no space before the
    // percent sign. Empty arguments leave their surroundings untouched, so biometricSetupPending
    // shows two blanks in a row and incomingGuide ends in one.
    checks.addTexts("TypographyIsKept", &dutch,
        {
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensiteit · 40%" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Dam")); },
                "Na \u201cDam\u201d" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "\u201c\u201d verwijderen?" },
            { "plural apostrophe", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("7")); },
                "Foto\u2019s: 7" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 kleine letters, cijfers of _" },
            { "ellipsis character", [](auto& l) { return l.findingPlaceInformation(); },
                "Locatie-informatie zoeken\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Uw kaart\nbegint hier." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Een plek om te onthouden.\nUw volgende reis." },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Gids \u00b7 " },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("reis.gpx")); },
                "Bestand \u00b7 reis.gpx" },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Rond de aanmelding af om  in te schakelen." },
            { "diaeresis", [](auto& l) { return l.importIgnoredGeometry(2); },
                "Niet ge\u00efmporteerde routes of niet-puntgeometrie\u00ebn: 2." },
        });

    // The product name appears in exactly the plain texts that carry it in English, each word for
    // word as given.
    checks.addTexts("ProductNameStandsWhereExpected", &dutch,
        {
            { "appleDesktopSetupPending", [](auto& l) { return l.appleDesktopSetupPending(); },
                "Apple-aanmelding voor Windows wordt ingeschakeld. Probeer het opnieuw na bevestiging van "
                "Orvanta." },
            { "appleRouteImportHint", [](auto& l) { return l.appleRouteImportHint(); },
                "Controleer de haltes. Stel de naam en dagen in de editor in; Orvanta herberekent de route "
                "en "
                "afstanden." },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Bevestig toegang tot Orvanta." },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Deze locatie verwijderen uit uw Orvanta-cloudarchief?" },
            { "discoverable", [](auto& l) { return l.discoverable(); },
                "Orvanta-gebruikers toestaan mij te vinden" },
            { "loadFailed", [](auto& l) { return l.loadFailed(); },
                "De Orvanta-cloud kon niet worden geladen. Controleer uw verbinding en probeer het "
                "opnieuw." },
            { "locationDenied", [](auto& l) { return l.locationDenied(); },
                "Sta locatietoegang voor Orvanta toe in de instellingen van uw apparaat om de kaart op uw "
                "locatie te "
                "centreren." },
            { "previewNotice", [](auto& l) { return l.previewNotice(); },
                "Voorbeeld: meld u aan om locaties op te slaan in de Orvanta-cloud." },
            { "profilePhotoConsentText", [](auto& l) { return l.profilePhotoConsentText(); },
                "Ik geef toestemming om deze foto te tonen aan andere geregistreerde Orvanta-gebruikers in "
                "accountzoekopdrachten en deelschermen. Ik kan mijn toestemming intrekken via Account." },
            { "profilePhotoVisibility", [](auto& l) { return l.profilePhotoVisibility(); },
                "Mijn foto tonen aan Orvanta-gebruikers" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Opgeslagen in Orvanta" },
            { "signInToSave", [](auto& l) { return l.signInToSave(); },
                "Meld u aan met Apple om uw locaties in de Orvanta-cloud op te slaan." },
            { "welcome", [](auto& l) { return l.welcome(); }, "Welkom bij Orvanta" },
        });

    // The singular traject belongs to 1 alone. 21 and 101 end in 1 but still take trajecten, and
    // so does 0, so the choice must not rest on the last digit. 1000 has to appear without a
    // separator.
    checks.addCountList("LegCountFollowsDutchPlurals", &dutch, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 trajecten" },
            { 1, "1 traject" },
            { 2, "2 trajecten" },
            { 5, "5 trajecten" },
            { 21, "21 trajecten" },
            { 101, "101 trajecten" },
            { 1000, "1000 trajecten" },
        });

    checks.addRule("ArgumentsLandInTheirPlaces", [] {
        auto l = dutch();
        // Ties the button text to the name of the section, so that renaming one without the other
        // fails. section() splits at blanks and counts from 0: "Toevoegen aan Locaties (1)" gives
        // Toevoegen, aan, Locaties, (1), and part 2 is Locaties. This relies on the section name
        // being one word in third place; a longer name or a reordered sentence needs different
        // indexes.
        EXPECT_EQ(l->galleryAddSelected(1).section(u' ', 2, 2), l->myTravels());
    });

    // Both forms of a noun are in the list because a number may precede either. The plural of foto
    // is stored there with the curly apostrophe used in the catalogue; with a straight one, the
    // entry would not match the texts.
    checks.addRule(
        "NoCountStandsBeforeANounThatAgreesWithIt", [] { expectNoBareCountNouns(*dutch(), kNlCountNouns); });

    // The catalogue addresses the user as "u" throughout, taglines included.
    checks.addRule("AddressesTheUserFormally", [] {
        // The word boundaries matter because je occurs inside ordinary words: trajecten contains
        // it and must not be reported. For the same reason jezelf needs an entry of its own, as je
        // does not match inside it. Ignoring case finds Je and Jouw at the start of a sentence.
        const QRegularExpression informal(
            QStringLiteral("\\b(je|jij|jou|jouw|jezelf)\\b"), QRegularExpression::CaseInsensitiveOption);
        // The catalogue returned by dutch() is a temporary that lives until this whole statement
        // is done, so the texts are gathered and searched while it still exists.
        expectNowhere(everyText(*dutch()), informal, "informal address");
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = dutch();
        // Tour is a telling case, since the lower-case code tour has the label Tour. With the
        // capital it is unknown and must give Activiteit, so code that echoed its input or ignored
        // case would be caught.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Activiteit"));
    });

    // Exactly these plain texts read as in English.
    checks.addRule("OnlyTheListedTextsReadAsInEnglish", [] {
        auto nl = dutch();
        auto en = english();
        // Holds the keys whose Dutch text is the same as the English, many of them words that
        // Dutch has borrowed. A key belongs here only if the shared wording is intended, because
        // listing it stops the check from reporting that text as untranslated.
        const QSet<QString> sameAsEnglish = { QStringLiteral("account"), QStringLiteral("accountInfo"),
            QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending"),
            QStringLiteral("categoryBar"), QStringLiteral("categoryHotel"),
            QStringLiteral("categoryRestaurant"), QStringLiteral("journeyPercent"),
            QStringLiteral("layoutCompact"), QStringLiteral("openReceivedContent"),
            QStringLiteral("sharingLinkShort"), QStringLiteral("stopDetails"),
            QStringLiteral("tourCostBudget"), QStringLiteral("tours"), QStringLiteral("venueWebsite") };
        expectPlainTextsAsInEnglishOnly(*nl, sameAsEnglish);
        // Messages with arguments are outside the list of plain texts and are compared by hand.
        // The minutes agree, as both languages write min; the hours are not claimed to agree,
        // since Dutch uses u, as in "2 u 5 min".
        EXPECT_EQ(nl->connectionMinutes(0), en->connectionMinutes(0));
        // Both sides get the same number, so a difference can come only from the words around it.
        // Equal results would mean that the English text had been left in the Dutch catalogue.
        EXPECT_NE(nl->appleRouteStop(3), en->appleRouteStop(3));
        // Delft goes into both languages unchanged, which leaves the wording as the thing
        // compared.
        EXPECT_NE(
            nl->mapPhotoPanorama(QStringLiteral("Delft")), en->mapPhotoPanorama(QStringLiteral("Delft")));
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = dutch();
        // This rule reads the plain texts, and the flag has to say so too, or the helper would be
        // told of a different set than it receives. A message with an argument, such as
        // importConfirm, lies outside this sweep; its mention of the product is pinned by its row
        // among the argument checks.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        // Decoding the literal as UTF-8 keeps the registered sign intact. Testing the start alone
        // leaves the remainder of the brand text free to change.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
