// The Italian catalogue: argument order, plural and select outcomes, typography,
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

// Returns a new Italian catalogue that the caller owns. The tables receive this function itself
// and the rules call it, so no catalogue is shared between rules.
std::unique_ptr<AppLocalizations> italian()
{
    return catalogue(QStringLiteral("it"));
}

// The plural nouns this catalogue puts after counts; after a bare number they read wrong for 1, so a
// text names such a count after a label ("…: {count}") or in a plural message.
const QStringList kItCountNouns = { QStringLiteral("luoghi"), QStringLiteral("duplicati"),
    QStringLiteral("gruppi"), QStringLiteral("punti"), QStringLiteral("tratte"), QStringLiteral("percorsi") };

// The initializer does the registering and the flag itself is never read. Globals in one file are
// initialized from top to bottom, so kItCountNouns above is already built when this line runs;
// moving the list below it would lose that guarantee.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Has to agree with the code that italian() asks catalogue() for, as the two are written out
    // separately.
    checks.code = "it";

    // Many counts stand after a label, as in "Luoghi aggiunti: 1200", so the wording holds for 1
    // as well and needs no plural form. The paired numbers differ so that a swap is visible:
    // importPreviewCount(40, 12) must give 40 in the file and 12 selected. Numbers passed as
    // strings, such as "2.000", are inserted as they are, while integers get no separators.
    checks.addTexts("ArgumentsLandInTheirPlaces", &italian,
        {
            { "journeyOwes: debtor, creditor, amount",
                [](auto& l) {
                    // Italian keeps the order of the arguments: debtor, creditor, amount. With all
                    // three empty, the row after this one leaves " deve dare a  ", whose two
                    // closing blanks are the ones before the creditor and before the amount.
                    return l.journeyOwes(QVariant(QStringLiteral("Marco")),
                        QVariant(QStringLiteral("Giulia")), QStringLiteral("12.50 EUR"));
                },
                "Marco deve dare a Giulia 12.50 EUR" },
            { "journeyOwes with empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " deve dare a  " },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Pagina 2 di 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Da 1 a 12" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "Luoghi aggiunti: 1200 · Duplicati ignorati: 3" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Luoghi nel file: 40 · Selezionati: 12" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Aggiornati: 4 · Da verificare: 2" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Punti controllati: 1500 di 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "Gruppi: 3. Duplicati da unire: 5. Ogni gruppo manterrà un solo luogo." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Ricerca luoghi: 1 di 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Calcolo traccia: 7 di 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Analizzate 5 di 80 foto" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Analizzate con IA 5 di 80 foto" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Luoghi salvati: 2 di 9" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Giorno -1" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Analizza 12.345 foto" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Fino a 2.000 luoghi per file" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Aggiungi a Locations (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Marco")); },
                "Marco ti ha inviato una richiesta di condivisione." },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Completa l’accesso per attivare ." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Guida · " },
        });

    // Several codes may lead to one word: updated and changed both read "Modifica". The field
    // position means the sequence and reads "Ordine", whereas longitude is the one that reads
    // "Posizione". A prefix ending in a dot is ignored, so "Kind.tour" reads "Tour".
    checks.addTexts("SelectMessagesPickTheirCase", &italian,
        {
            { "verb updated", [](auto& l) { return l.activityVerb(QStringLiteral("updated")); }, "Modifica" },
            { "verb changed", [](auto& l) { return l.activityVerb(QStringLiteral("changed")); }, "Modifica" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Copia salvata" },
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Tappa" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Ricerca IA" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Tour" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Ordine" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Posizione" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Informazioni luogo" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Chiamata richiesta" },
            { "summary place",
                [](auto& l) {
                    // The kind is translated through the code and the name follows as given,
                    // joined by a middle dot.
                    return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Marco"));
                },
                "Luogo · Marco" },
            { "summary without a case",
                [](auto& l) {
                    // A kind without its own word reads "Contenuto", and the name is kept all the
                    // same.
                    return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Marco"));
                },
                "Contenuto · Marco" },
            { "summary after the last dot",
                [](auto& l) {
                    // Takes both steps at once: "Kind.tour" is cut down to "tour" to select the
                    // word, while the second argument is inserted without being interpreted.
                    return l.receivedShareSummary(QStringLiteral("Kind.tour"), QStringLiteral("Orvanta"));
                },
                "Tour · Orvanta" },
        });

    checks.addTexts("TypographyIsKept", &italian,
        {
            { "deleteCollectionTitle curly quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Roma")); },
                "Eliminare \u201cRoma\u201d?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Eliminare \u201c\u201d?" },
            { "moveAfter guillemets", [](auto& l) { return l.moveAfter(QStringLiteral("Duomo")); },
                "Dopo \u00abDuomo\u00bb" },
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensità · 40%" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 lettere minuscole, numeri o _" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Calcolo del percorso\u2026" },
            { "photoSearchRunning", [](auto& l) { return l.photoSearchRunning(); },
                "Ricerca del luogo in corso\u2026" },
            { "typographic apostrophe", [](auto& l) { return l.signInFailed(); },
                "L\u2019accesso Apple non è ancora disponibile. Riprova più tardi." },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "La tua mappa\ncomincia qui." },
            { "informal address", [](auto& l) { return l.saveFailed(); },
                "Il luogo non è stato salvato. Riprova." },
            { "confirmation as infinitive", [](auto& l) { return l.deleteTourConfirm(); },
                "Eliminare questo tour? I luoghi della mappa personale restano conservati." },
            { "confirmation with Vuoi", [](auto& l) { return l.profilePhotoRemoveConfirm(); },
                "Vuoi eliminare la foto del profilo dal tuo account?" },
            { "both nearby users addressed", [](auto& l) { return l.nearbyStartHint(); },
                "Attivate entrambi la visibilità per trovarvi." },
            { "AI is IA", [](auto& l) { return l.createTourWithAi(); }, "Crea tour con IA" },
        });

    // The texts in each row follow the order of the member pointers, leg count first and photo
    // total second. Only 1 takes the singular: 0, 21 and -1 all read as plural. The noun "foto"
    // never changes, so in the second column the adjective alone shows the form, "totale" against
    // "totali".
    checks.addCountTable("PluralsGiveOneOnlyToOne", &italian,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
        {
            { 0, { "0 tratte", "0 foto totali" } },
            { 1, { "1 tratta", "1 foto totale" } },
            { 2, { "2 tratte", "2 foto totali" } },
            { 21, { "21 tratte", "21 foto totali" } },
            // A whole million is "many" in Italian; with no such form it reads as "other".
            { 1000000, { "1000000 tratte", "1000000 foto totali" } },
            { -1, { "-1 tratte", "-1 foto totali" } },
        });

    // The temporary catalogue lives until the end of the full expression, so the reference stays
    // valid for the whole call but not beyond it. The noun list is a global, which is why the
    // lambda needs no capture. A new plural noun used after counts has to be added to that list to
    // be covered.
    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*italian(), kItCountNouns); });

    // Holds the fallback for the select messages whose known codes are listed in the table of the
    // same name.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        // "Updated" is close to the known code "updated", which reads "Modifica", and shows that
        // the match is exact. "x." leaves an empty code once everything up to the last dot is
        // dropped.
        auto l = italian();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        expectGenericActivityLabels(
            *l, { QString(), "google", "Updated", "x." }, QString::fromUtf8("Attività"));
        // Here the fallback changes only the first half of the text: whatever the code, "Marco"
        // must still follow "Contenuto".
        expectGenericShareSummary(*l, { QString(), "google", "Updated", "x." }, "Marco", "Contenuto · Marco");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = italian();
        // Across every message: the ellipsis character, the typographic apostrophe, no blank before
        // : ? ! or %, curly quotes only in the collection title, and line breaks only in the two texts
        // that are set on two lines.
        const QRegularExpression blankBefore(QStringLiteral(" [:?!%]"));
        // One collection serves all the checks below. The rows of the table pin single messages,
        // while this pass also reaches texts that no row names.
        const auto texts = everyText(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // Italian elides often, as in "L’accesso", so a plain apostrophe slips easily into a new
        // text; this check has no counterpart in the Indonesian rules.
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // A text such as "40 %" would match because of its blank, while "Intensità · 40%" does
        // not.
        expectNowhere(texts, blankBefore, "blank before : ? ! %");
        // A single key is enough because moveAfter uses guillemets in Italian. A new message with
        // curly quotes around a name has to be added here or written with guillemets.
        expectOnlyIn(texts, QChar(0x201C), { QStringLiteral("deleteCollectionTitle") }, "curly quotes");
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only these texts read exactly as in English; every other one is Italian.
    checks.addRule("EnglishWordingOnlyWhereItalian", [] {
        // The Italian texts are compared with the English catalogue itself, so a change to the
        // English wording can also make this rule fail.
        auto it = italian();
        auto en = english();
        // "Account" is the Italian name of the menu too, as the texts that send the user there write it.
        expectPlainTextsAsInEnglishOnly(*it,
            { QStringLiteral("account"), QStringLiteral("myTravels"), QStringLiteral("password"),
                QStringLiteral("username") });
        // The units are the abbreviations "h" and "min" in both languages, so these texts agree
        // here, while Indonesian writes out its own words. Texts with arguments are compared by
        // calling both catalogues with the same values.
        EXPECT_EQ(it->connectionHours(2, 30), en->connectionHours(2, 30));
        EXPECT_EQ(it->connectionMinutes(45), en->connectionMinutes(45));
        EXPECT_EQ(it->incomingFile(QStringLiteral("a.gpx")), en->incomingFile(QStringLiteral("a.gpx")));
        // The section keeps its English name in Italian, and galleryAddSelected repeats it in
        // "Aggiungi a Locations (3)". Renaming the section means changing both texts and the list
        // of English-looking keys above.
        EXPECT_EQ(it->myTravels(), QStringLiteral("Locations"));
    });

    // The product name appears in exactly the texts that carry it in English.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = italian();
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // Uses a count other than 1, so the sentence must appear with the plural "luoghi
        // selezionati" and the number before it.
        EXPECT_EQ(l->importConfirm(4),
            QStringLiteral(
                "Salvare 4 luoghi selezionati nel cloud Orvanta? I luoghi già presenti vengono ignorati."));
        // Fixes how the brand text begins, including the registered sign, and the next check looks
        // for the longer name anywhere in it. The rest of the text is left open.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    // Hands the completed set back by value, so every table and rule has to be added before this
    // point.
    return checks;
});

} // namespace
} // namespace orvanta
