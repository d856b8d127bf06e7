// The German catalogue: argument order, plural and select outcomes, typography and
// register, the keys that repeat another key's text, the keys that read as in English and the keys
// that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Holds the German catalogue to its expected wording and to rules on style that apply across its
// texts. One lambda, registered during static initialisation, collects the tables and rules in a
// LanguageChecks object and returns it. The tables are given german() as a factory, and each rule
// calls it for a catalogue of its own, so no rule depends on another having run first. Exact rows
// show how single messages treat their arguments, while the scans over plainTexts() also reach
// texts that no row mentions.
std::unique_ptr<AppLocalizations> german()
{
    return catalogue(QStringLiteral("de"));
}

// The plural nouns this catalogue puts after counts; after a bare number they read wrong for 1, so a
// text names such a count after a label ("…: {count}") or in a plural message.
const QStringList kDeCountNouns = { QStringLiteral("Orte"), QStringLiteral("Orten"),
    QStringLiteral("Duplikate"), QStringLiteral("Gruppen"), QStringLiteral("Punkte"),
    QStringLiteral("Punkten"), QStringLiteral("Strecken"), QStringLiteral("Abschnitte"),
    QStringLiteral("Fotos"), QStringLiteral("Routen"), QStringLiteral("Touren") };

// Neither this lambda nor the ones nested in it capture anything. The rules reach kDeCountNouns
// and german() at namespace scope, so they can be kept and run after the local checks object has
// gone. A rule that captured a local by reference would break that.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Has to agree with the code in german(), since the tables and rules take their catalogue from
    // there and not from this field.
    checks.code = "de";

    // Rows compare the whole text, including blanks and full stops. That matters for the
    // abbreviated units: connectionHours(2, 0) must still print the minutes as "0 Min." and not
    // drop them. An empty argument isn't replaced either, so biometricSetupPending with an empty
    // method leaves two blanks in a row.
    checks.addTexts("ArgumentsLandInTheirPlaces", &german,
        {
            { "journeyOwes: debtor, creditor, amount",
                [](auto& l) {
                    // German keeps the order of the arguments: debtor, creditor, then amount, with
                    // the verb at the end. The euro sign isn't ASCII, so the amount is decoded
                    // from UTF-8.
                    return l.journeyOwes(QVariant(QStringLiteral("Lena")), QVariant(QStringLiteral("Jonas")),
                        QString::fromUtf8("25,00 €"));
                },
                "Lena muss Jonas 25,00 € zahlen" },
            { "journeyOwes as the caller formats the amount",
                [](auto& l) {
                    // The two names change places compared with the row above, and so must they in
                    // the result. The amount comes with a decimal point and leaves with it,
                    // because the message gets a string and doesn't reformat it for German.
                    return l.journeyOwes(QVariant(QStringLiteral("Jonas")), QVariant(QStringLiteral("Lena")),
                        QStringLiteral("12.50 EUR"));
                },
                "Jonas muss Lena 12.50 EUR zahlen" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 Std. 5 Min." },
            { "connectionHours zero minutes", [](auto& l) { return l.connectionHours(2, 0); },
                "2 Std. 0 Min." },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(45); }, "45 Min." },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Seite 2 von 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Von 1 bis 12" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Orte in der Datei: 40 · Ausgewählt: 12" },
            { "importResult", [](auto& l) { return l.importResult(7, 3); },
                "Hinzugefügte Orte: 7 · Übersprungene Duplikate: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Aktualisiert: 4 · Zu prüfen: 2" },
            { "geographyRepairProgress without grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Geprüfte Punkte: 1500 von 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "Gruppen: 3. Duplikate zum Zusammenführen: 5. Pro Gruppe bleibt ein Ort erhalten." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Orte suchen: 1 von 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Route wird geladen: 7 von 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Analysierte Fotos: 5 von 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Mit KI analysierte Fotos: 5 von 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Gespeicherte Orte: 2 von 9" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Tag -1" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "12.345 Fotos analysieren" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Bis zu 2.000 Orte pro Datei" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Zu „Meine Locations“ hinzufügen (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Anna")); },
                "Anna hat dir eine Freigabeanfrage gesendet." },
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
                "Prüfe vor dem Speichern die Orte ohne Position oder wähle sie ab: 4." },
            { "tourDepartureFrom", [](auto& l) { return l.tourDepartureFrom(QStringLiteral("Köln")); },
                "Start: Köln" },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Schließe die Anmeldung ab, um  zu aktivieren." },
        });

    // Two codes may lead to one text, as "updated" and "changed" both do. The same code can also
    // mean different things in different messages, so each message has its own set of cases:
    // "position" as a field is the order of entries, while latitude is the one that reads
    // "Position".
    checks.addTexts("SelectMessagesPickTheirCase", &german,
        {
            { "verb updated", [](auto& l) { return l.activityVerb(QStringLiteral("updated")); }, "Geändert" },
            { "verb changed", [](auto& l) { return l.activityVerb(QStringLiteral("changed")); }, "Geändert" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopie gespeichert" },
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Station" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "KI-Suche" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "Foto" },
            { "field position is the order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Reihenfolge" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Position" },
            { "field mode", [](auto& l) { return l.activityField(QStringLiteral("mode")); },
                "Verkehrsmittel" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Ortsinformationen" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Route angefordert" },
            { "summary collection",
                [](auto& l) {
                    // A kind with its own case: "collection" selects "Sammlung", and the sender
                    // follows the middle dot.
                    return l.receivedShareSummary(QStringLiteral("collection"), QStringLiteral("Anna"));
                },
                "Sammlung · Anna" },
            { "summary without a case",
                [](auto& l) {
                    // "photo" is a known kind for activityKind, which gives "Foto", but not for
                    // this message, which falls back to "Inhalt". Adding a case to one of the two
                    // messages doesn't add it to the other.
                    return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Anna"));
                },
                "Inhalt · Anna" },
            { "summary after the last dot",
                [](auto& l) {
                    // Only what follows the last dot selects the case, so "shared.place" reads as
                    // "place" and gives "Ort".
                    return l.receivedShareSummary(QStringLiteral("shared.place"), QStringLiteral("Anna"));
                },
                "Ort · Anna" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QString()); },
                "Archiv · " },
        });

    // German opens a quotation with U+201E and closes it with U+201C, the character that opens one
    // in English. Inserted names aren't altered or parsed again: a name that has its own quotes
    // and the characters {x} comes out with both intact, inside the quotes of the message. The
    // remaining rows fix the en dash in ranges, the blank before the percent sign and the familiar
    // form of address.
    checks.addTexts("TypographyIsKept", &german,
        {
            { "deleteCollectionTitle German quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Rom")); },
                "\u201eRom\u201c löschen?" },
            { "moveAfter German quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Dom")); },
                "Nach \u201eDom\u201c" },
            { "name inserted unchanged",
                [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("\u201eAlt\u201c {x}")); },
                "\u201e\u201eAlt\u201c {x}\u201c löschen?" },
            { "percent after a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensität · 40 %" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 Kleinbuchstaben, Ziffern oder _" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Route wird berechnet\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Deine Karte\nbeginnt hier." },
            { "informal address", [](auto& l) { return l.saveFailed(); },
                "Der Ort wurde nicht gespeichert. Versuche es erneut." },
            { "infinitive instruction", [](auto& l) { return l.invalidInput(); },
                "Felder und Datumsangaben prüfen." },
            { "picker hint addresses the user as every text does",
                [](auto& l) { return l.pickerWithSavedHint(); },
                "Tippe auf einen Punkt auf der Karte oder wähle einen vorhandenen Ort." },
        });

    // The product name appears in exactly the plain texts that carry it in English and in the import
    // confirmation.
    checks.addTexts("ProductNameStandsWhereExpected", &german,
        {
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "In Orvanta gespeichert" },
            { "welcome", [](auto& l) { return l.welcome(); }, "Willkommen bei Orvanta" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Bestätige den Zugriff auf Orvanta." },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Diesen Ort aus deinem Archiv in der Orvanta-Cloud löschen?" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "4 ausgewählte Orte in der Orvanta-Cloud speichern? Vorhandene Orte werden übersprungen." },
        });

    // Each row gives a count and then one text for each message, in the order in which the member
    // pointers are listed, so a new message needs a new text in the same place of every row. Only
    // exactly 1 takes the singular. 21 and 101 end in 1 but stay plural, and so does -1, which
    // shows that the sign isn't dropped before the form is chosen.
    checks.addCountTable("PluralsGiveOneOnlyToOne", &german,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
        {
            { 0, { "0 Strecken", "Insgesamt 0 Fotos" } },
            { 1, { "1 Strecke", "Insgesamt 1 Foto" } },
            { 2, { "2 Strecken", "Insgesamt 2 Fotos" } },
            { 5, { "5 Strecken", "Insgesamt 5 Fotos" } },
            { 21, { "21 Strecken", "Insgesamt 21 Fotos" } },
            { 101, { "101 Strecken", "Insgesamt 101 Fotos" } },
            { -1, { "-1 Strecken", "Insgesamt -1 Fotos" } },
        });

    // The list also holds the dative forms "Orten" and "Punkten", because a German noun changes
    // its ending after words such as "von", and the nominative alone wouldn't name those forms.
    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*german(), kDeCountNouns); });

    // Covers the codes that have no case, which the table of the same name leaves mostly aside.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = german();
        // Unknown codes, the empty code and codes in another case all read as the generic label.
        expectGenericActivityLabels(
            *l, { QString(), "google", "Updated", "x." }, QString::fromUtf8("Aktivität"));
        // The same codes go through the share summary. Here the fallback replaces the noun alone
        // and the sender must still appear. "x." is the edge case of the dot rule: nothing is left
        // after the last dot, so it counts as an empty code. "Updated" differs from a known verb
        // only by its capital.
        expectGenericShareSummary(*l, { QString(), "google", "Updated", "x." }, "Anna", "Inhalt · Anna");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = german();
        EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));
        // Across all plain texts: the ellipsis character, German quotes only, line breaks only in the
        // two texts that are set on two lines, and never the formal "Sie".
        const QRegularExpression sie(QStringLiteral("\\b(Sie|Ihr|Ihre|Ihnen)\\b"));
        // Collected once and used by all the scans below. These are the plain texts, so messages
        // with arguments are covered by the tables and not here.
        const auto texts = plainTexts(*l);
        // Looks for three separate full stops; the single character U+2026 that the catalogue uses
        // doesn't match.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // Opening and closing marks are checked as a pair, since either one alone would leave a
        // quotation open.
        expectPaired(texts, QChar(0x201E), QChar(0x201C), "unpaired German quotes");
        // U+201C can't be banned because it closes a German quotation. U+201D has no place in
        // German, so it is the character that gives away an English pair.
        expectNowhere(texts, QChar(0x201D), "English closing quote");
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
        // The pattern matches whole words and respects case. The ordinary pronoun "sie" in lower
        // case, as in "wähle sie ab", passes, and so does a longer word that merely begins with
        // "Sie". A sentence that starts with "Sie" in the sense of "they" would be reported too,
        // so such a text needs another wording.
        expectNowhere(texts, sie, "formal address");
    });

    // Only these plain texts read exactly as in English; every other one is German.
    checks.addRule("EnglishWordingOnlyWhereGerman", [] {
        // The set names keys whose German text has the same spelling as the English one, mostly
        // words that both languages share. A key that is translated differently later has to leave
        // the set, and a new text that happens to match has to join it.
        expectPlainTextsAsInEnglishOnly(*german(),
            { QStringLiteral("administrator"), QStringLiteral("alphabeticalAscending"),
                QStringLiteral("alphabeticalDescending"), QStringLiteral("categoryBar"),
                QStringLiteral("categoryHotel"), QStringLiteral("categoryPark"),
                QStringLiteral("categoryRestaurant"), QStringLiteral("name"), QStringLiteral("optional"),
                QStringLiteral("position"), QStringLiteral("sharingLinkShort"), QStringLiteral("stopDetails"),
                QStringLiteral("tourCostBudget"), QStringLiteral("venueWebsite") });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = german();
        // Compares by key where the name occurs in the plain texts, so a translation that drops
        // the name or adds it elsewhere is noticed. The import confirmation takes a count and is
        // therefore pinned only in the table.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        // Together with the line above, this fixes the start of the brand line and one part that
        // may stand anywhere in it. The text between and after them is left open.
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
