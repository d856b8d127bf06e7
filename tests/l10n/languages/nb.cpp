// The Norwegian Bokmål catalogue: argument order, plural and select outcomes,
// typography, the keys that repeat another key's text, the keys that read as in English and the
// keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Checks the wording of the Norwegian Bokmål catalogue and registers those checks during static
// initialisation. bokmal() supplies the catalogue, by address to the tables and the count list and
// by a direct call inside the rules that read texts. The tables compare single messages with exact
// strings, while the rules sweep the collected texts for forbidden characters, count nouns,
// leftover English and the product name. The noun list is the one piece of data kept outside the
// registration lambda.
std::unique_ptr<AppLocalizations> bokmal()
{
    return catalogue(QStringLiteral("nb"));
}

// The nouns Bokmål puts after a count; each has a form for 1 and another for every other count.
const QStringList kNbCountNouns = { QStringLiteral("sted"), QStringLiteral("steder"), QStringLiteral("punkt"),
    QStringLiteral("punkter"), QStringLiteral("duplikat"), QStringLiteral("duplikater"),
    QStringLiteral("gruppe"), QStringLiteral("grupper"), QStringLiteral("etappe"), QStringLiteral("etapper"),
    QStringLiteral("bilde"), QStringLiteral("bilder"), QStringLiteral("rute"), QStringLiteral("ruter") };

// Objects at namespace scope in one file are initialised in the order of their definitions.
// kNbCountNouns must therefore stay above this variable, so that the list is complete before the
// registration runs.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "nb";

    // Many progress and result texts put the number after a colon, as in "Steder lagret: 2 av 9",
    // so the noun need not change when the count is 1. The grouped numbers contain a no-break
    // space written as an escape. That escape takes exactly four hexadecimal digits, so in the
    // galleryAnalyseSelected row it ends after 00a0 and 345 is text. The message must keep that
    // space as the caller passed it.
    checks.addTexts("ArgumentsLandInTheirPlaces", &bokmal,
        {
            { "journeyOwes puts the amount before the creditor",
                [](auto& l) {
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A skal betale C til B" },
            { "journeyOwes with names and money",
                [](auto& l) {
                    // The amount is finished text by the time it gets here. It must appear as
                    // given, 125.50 with a full stop, although Norwegian writes decimals with a
                    // comma: the message inserts the string and does not format it.
                    return l.journeyOwes(QVariant(QStringLiteral("Ingrid")), QVariant(QStringLiteral("Ola")),
                        QStringLiteral("125.50 NOK"));
                },
                "Ingrid skal betale 125.50 NOK til Ola" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Side 2 av 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Fra 1 til 12" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "Steder lagt til: 1200 · duplikater hoppet over: 3" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Steder i filen: 40 · valgt: 12" },
            { "geographyRepairProgress counts map points",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Punkter sjekket: 1500 av 20000" },
            { "geographyRepairResult names what is left to review",
                [](auto& l) { return l.geographyRepairResult(4, 2); }, "Oppdatert: 4 · Til gjennomgang: 2" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "Grupper: 3 · duplikater som skal slås sammen: 5. Hver gruppe beholder ett sted." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Finner steder: 1 av 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Laster rute: 7 av 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Bilder analysert: 5 av 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Bilder analysert med KI: 5 av 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Steder lagret: 2 av 9" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 t 5 min" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Dag -1" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(2000); }, "Stopp 2000" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
                "Analyser bilder (12\u00a0345)" },
            { "importMaximumPlaces counts places",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
                "Opptil 2\u00a0000 steder per fil" },
            { "tourAiVerifyBeforeSave asks in the imperative",
                [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "For å lagre, bekreft eller fjern valget av steder uten posisjon: 2." },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "Legg til i Steder (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ola")); },
                "Ola sendte deg en delingsforespørsel." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "Logg først inn med e-post eller Apple, og bekreft deretter aktivering av Touch ID på denne "
                "enheten." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Guide · " },
        });

    // Each row fixes the label for one code. The fields need care, because the Norwegian word
    // Posisjon belongs to latitude, while the code position means the order of entries and reads
    // Rekkefølge. Translating that code by its spelling would give two different fields the same
    // label.
    checks.addTexts("SelectMessagesPickTheirCase", &bokmal,
        {
            { "kind tour_stop", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
                "Stopp" },
            { "kind app", [](auto& l) { return l.activityKind(QStringLiteral("app")); }, "Programvare" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "KI-søk" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Tur" },
            { "verb signed_in", [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); },
                "Logget på" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopi lagret" },
            { "verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); },
                "Tilbaketrukket" },
            { "field position is the sequence, not a purchase order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Rekkefølge" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Posisjon" },
            { "field visit_status", [](auto& l) { return l.activityField(QStringLiteral("visit_status")); },
                "Besøksstatus" },
            { "detail email", [](auto& l) { return l.activityDetail(QStringLiteral("email")); },
                "E-postinnlogging" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Stedsinformasjon" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Logg inn med tilgangsnøkkel" },
            { "summary collection",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("collection"), QStringLiteral("Ola"));
                },
                "Samling · Ola" },
            { "summary with a code of another message",
                [](auto& l) {
                    // No shared content has the code created, so the general label Innhold is used
                    // and the name A still follows it. Neither an empty label nor the raw code may
                    // show.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Innhold · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix up to the last dot is dropped before the lookup, so share.archive
                    // is read as archive and gives Arkiv. Looked up whole, the code would match
                    // nothing and the text would begin with Innhold.
                    return l.receivedShareSummary(QStringLiteral("share.archive"), QStringLiteral("Kari"));
                },
                "Arkiv · Kari" },
        });

    // Norwegian typography differs from English in several places here: guillemets around names, a
    // space before the percent sign, and a no-break space before the ellipsis. The sort labels are
    // two messages joined with a blank so that one row covers both; they must run to Å, the last
    // letter of the Norwegian alphabet, and not to Z.
    checks.addTexts("TypographyIsKept", &bokmal,
        {
            { "deleteCollectionTitle guillemets",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Lofoten")); },
                "Vil du slette «Lofoten»?" },
            { "moveAfter guillemets", [](auto& l) { return l.moveAfter(QStringLiteral("Bryggen")); },
                "Etter «Bryggen»" },
            { "percent after a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensitet · 40 %" },
            { "sort labels run to the last letter",
                [](auto& l) { return l.alphabeticalAscending() + u' ' + l.alphabeticalDescending(); },
                "A–Å Å–A" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3–30 små bokstaver, tall eller _" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Beregner rute\u00a0…" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Kartet ditt\nstarter her." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Et sted å huske.\nDin neste reise." },
        });

    // The product name appears in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &bokmal,
        {
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Vil du lagre 4 valgte steder i Orvanta-skyen? Steder som allerede finnes, hoppes over." },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Vil du fjerne dette stedet fra Orvanta-skyarkivet ditt?" },
            { "discoverable", [](auto& l) { return l.discoverable(); },
                "Tillat Orvanta-brukere å finne meg" },
            { "welcome", [](auto& l) { return l.welcome(); }, "Velkommen til Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Lagret i Orvanta" },
        });

    // Only the count 1 takes the singular etappe. 21 ends in 1 but is plural, as are 0 and -1, so
    // a form chosen by the last digit or by the absolute value would fail here.
    checks.addCountList("LegCountAndPhotoTotalForEveryCount", &bokmal, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 etapper" },
            { 1, "1 etappe" },
            { 2, "2 etapper" },
            { 5, "5 etapper" },
            { 21, "21 etapper" },
            { 1000000, "1000000 etapper" },
            { -1, "-1 etapper" },
        });

    // The macrolanguage code is not an alias of Bokmål here.
    checks.addRule(
        "MacrolanguageCodeIsNoAlias", [] { EXPECT_FALSE(isSupported(LocaleTag { QStringLiteral("no") })); });

    checks.addRule("LegCountAndPhotoTotalForEveryCount", [] {
        auto l = bokmal();
        // The photo total is one template for every count, 1 included.
        expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "Bilder totalt: %1",
            { 0, 1, 2, 5, 21, 1000000, -1 });
    });

    // The list must name the singular and the plural of a noun, since either may follow a number:
    // "1 sted" but "2 steder". The rule can name the list without capturing it because the list
    // lives at namespace scope. A noun newly used with counts has to be added there in both forms.
    checks.addRule(
        "NoCountStandsBeforeANounThatAgreesWithIt", [] { expectNoBareCountNouns(*bokmal(), kNbCountNouns); });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = bokmal();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QStringLiteral("Aktivitet");
        // Place tests that case matters, and "x." leaves nothing after its last dot, so it must
        // act like the empty code. All of these have to give Aktivitet.
        expectGenericNounLabels(*l, { QString(), "created", "Place", "x." }, activity);
        // The same codes go through the share summary, whose fallback is Innhold and not
        // Aktivitet. The name A is passed along to show that it survives the fallback.
        expectGenericShareSummary(*l, { QString(), "created", "Place", "x." }, "A", "Innhold · A");
        expectGenericVerbLabel(*l, { "place" }, activity);
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = bokmal();
        // Across every message: the ellipsis character, held to its word by a no-break space; no
        // straight quotes; no blank before : ? or !; guillemets only where a name is quoted; line
        // breaks only in the two texts set on two lines.
        const QSet<QString> quoted = { QStringLiteral("deleteCollectionTitle"), QStringLiteral("moveAfter"),
            QStringLiteral("appleRouteCurrentOrigin") };
        // The percent sign is missing from this set on purpose of the language: "40 %" is the
        // correct form here. Without the Unicode option, the class for blanks covers ASCII
        // whitespace, so a tab or a line break before the punctuation is found as well as a space.
        const QRegularExpression blankBefore(QStringLiteral("\\s[:?!]"));
        // Matches an ellipsis whose preceding character is anything but a no-break space. Both
        // "rute…" and "rute …" with an ordinary space are reported, while the form in the
        // calculatingDistance row passes. The code points are spelled out because a no-break space
        // cannot be told from a plain one in the source.
        const QRegularExpression looseEllipsis(QStringLiteral("[^\\x{00A0}]\\x{2026}"));
        const auto texts = everyText(*l);
        // The ellipsis pattern looks for the single character U+2026, so three typed full stops
        // would slip past it and need this search of their own.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, looseEllipsis, "ellipsis without a no-break space");
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        expectNowhere(texts, blankBefore, "blank before punctuation");
        // The opening guillemet alone is searched for, since it is enough to spot a quoted name.
        // The allowed keys are listed in this rule and include appleRouteCurrentOrigin; a further
        // message that quotes a name must be added to that set.
        expectOnlyIn(texts, QChar(0x00AB), quoted, "guillemets");
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only these texts read exactly as in English; every other one is Norwegian.
    checks.addRule("EnglishWordingOnlyWhereNorwegian", [] {
        // The temporary catalogue lives until the call returns, which is long enough for the
        // comparison. The keys listed are those whose Norwegian text is spelled exactly like the
        // English, such as transport; any other match is reported.
        expectPlainTextsAsInEnglishOnly(*bokmal(),
            { QStringLiteral("accountInfo"), QStringLiteral("administrator"),
                QStringLiteral("tourCostTransport"), QStringLiteral("transport") });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = bokmal();
        // The flag must fit the texts handed over: Messages::Every goes with everyText, so
        // messages that take arguments, such as importConfirm, are covered along with the plain
        // ones.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
