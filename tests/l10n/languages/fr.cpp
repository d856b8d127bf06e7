// The French catalogue: argument order, plural and select outcomes, French
// typography (blanks before : ? ;, guillemets, typographic apostrophe, ellipsis, " %"), the keys
// that read as in English and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Holds the "fr" catalogue to exact wordings and to general rules of French typography. A constant
// initialised at start-up passes a builder to registerLanguageChecks; the builder fills one
// LanguageChecks value with tables of expected texts, a table of counts and a set of rules. Tables
// are given the address of the factory below and rules call it for themselves, so no catalogue is
// shared between checks and their order does not matter. Tables pin single messages, often with
// empty or odd arguments, while rules sweep many texts at once and so also reach messages that
// have no row. The comparison with English additionally loads the English catalogue.
std::unique_ptr<AppLocalizations> french()
{
    // Ownership passes to the caller, so each rule keeps its catalogue alive through its own local
    // pointer.
    return catalogue(QStringLiteral("fr"));
}

// The plural nouns this catalogue puts after counts; after a bare number they read wrong for 1, so a
// text names such a count after a label ("…: {count}") or in a plural message.
const QStringList kFrCountNouns = { QStringLiteral("lieux"), QStringLiteral("doublons"),
    QStringLiteral("groupes"), QStringLiteral("points"), QStringLiteral("trajets"), QStringLiteral("photos"),
    QStringLiteral("circuits") };

// Stands after kFrCountNouns on purpose: variables at namespace scope in one source file are
// initialised from top to bottom, so the noun list exists before anything can be registered that
// reads it. The value itself is not used, only the call that produces it.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Must name the same language as the code in french(), since the two are written separately
    // and nothing here ties them together.
    checks.code = "fr";

    // Each row is a label, a call and the whole expected text. Unequal numbers expose swapped
    // arguments: importPreviewCount(40, 12) must put 40 after "Lieux dans le fichier" and 12 after
    // "Sélectionnés". Integers are inserted without grouping and keep their sign (1500, -2).
    // Strings are inserted untouched, so the narrow no-break space in "12 345" comes from the
    // caller and not from the catalogue. Rows with empty arguments lay bare the fixed words and
    // the blanks around them.
    checks.addTexts("ArgumentsLandInTheirPlaces", &french,
        {
            // French names the amount before the creditor.
            { "journeyOwes: debtor, amount, creditor",
                [](auto& l) {
                    // The call order is debtor, creditor, amount; the sentence needs debtor,
                    // amount, creditor. Claire, Loïc and 25.00 EUR become "Claire doit payer 25.00
                    // EUR à Loïc". The accented name also shows that text outside ASCII arrives
                    // unchanged.
                    return l.journeyOwes(QVariant(QStringLiteral("Claire")),
                        QVariant(QString::fromUtf8("Loïc")), QStringLiteral("25.00 EUR"));
                },
                "Claire doit payer 25.00 EUR à Loïc" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor can be the shared fund instead of a person. Its label is taken
                    // from the same catalogue, so this row fails if either journeyFund or the
                    // sentence around it is reworded.
                    return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Anna")),
                        QStringLiteral("12.50 EUR"));
                },
                "Caisse commune doit payer 12.50 EUR à Anna" },
            { "journeyOwes empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " doit payer  à " },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Page 2 sur 5" },
            { "positionRange", [](auto& l) { return l.positionRange(1); }, "De 1 à 1" },
            { "tourDay", [](auto& l) { return l.tourDay(12); }, "Jour 12" },
            { "negative int keeps its sign", [](auto& l) { return l.tourDay(-2); }, "Jour -2" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Lieux dans le fichier : 40 · Sélectionnés : 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Lieux ajoutés : 0 · Doublons ignorés : 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Mis à jour : 4 · À vérifier : 2" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Points vérifiés : 1500 sur 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
                "Groupes : 3. Doublons à fusionner : 7. Chaque groupe conservera un seul lieu." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Recherche des lieux : 1 sur 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(3, 8); },
                "Calcul du tracé : 3 sur 8" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Photos analysées par l’IA : 5 sur 80" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Photos analysées : 5 sur 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Lieux enregistrés : 2 sur 9" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u202f345")); },
                "Analyser 12\u202f345 photos" },
            { "importMaximumPlaces",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u202f000")); },
                "Jusqu’à 2\u202f000 lieux par fichier" },
            { "importMaximumFileSize in megaoctets", [](auto& l) { return l.importMaximumFileSize(20); },
                "20 Mo maximum par fichier" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Ajouter aux Lieux (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Anna")); },
                "Anna vous a envoyé une demande de partage." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "Pour activer Touch ID, connectez-vous d’abord par email ou avec Apple. Confirmez ensuite "
                "son "
                "activation sur cet appareil." },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Terminez la connexion pour activer ." },
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
                "Pour enregistrer, vérifiez ou désélectionnez les lieux sans position : 4." },
            { "galleryRemaining", [](auto& l) { return l.galleryRemaining(QStringLiteral("~ 1:05:09")); },
                "Durée estimée / reprise : ~ 1:05:09" },
        });

    // The key is compared exactly, after dropping everything up to its last dot: "x.place" gives
    // "Lieu". Several keys may lead to one label, as updated and changed do with "Modification",
    // and latitude and longitude with "Position". Where an English word has two senses, the row
    // fixes the one intended, for example "Étape" for a stop and "Ordre" for its place in the
    // sequence.
    checks.addTexts("SelectMessagesPickTheirCase", &french,
        {
            { "kind tour_stop is the stage, not a verb",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Étape" },
            { "kind tour", [](auto& l) { return l.activityKind(QStringLiteral("tour")); }, "Circuit" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); },
                "Lieu" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Recherche IA" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Copie enregistrée" },
            { "verb updated", [](auto& l) { return l.activityVerb(QStringLiteral("updated")); },
                "Modification" },
            { "verb changed", [](auto& l) { return l.activityVerb(QStringLiteral("changed")); },
                "Modification" },
            // A stop's place in the sequence.
            { "field position", [](auto& l) { return l.activityField(QStringLiteral("position")); },
                "Ordre" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Position" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Position" },
            { "field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
                "Jours" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Appel demandé" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Itinéraire demandé" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Se connecter avec une clé d’accès" },
            { "summary tour names it as the activity kind does",
                [](auto& l) {
                    // activityKind and receivedShareSummary choose their labels separately, so
                    // both are pinned to "Circuit". Renaming the tour in one of them alone makes a
                    // row fail.
                    return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("Anna"));
                },
                "Circuit · Anna" },
            { "summary unknown kind",
                [](auto& l) {
                    // "photo" is not a kind the summary has a name for, so it takes the generic
                    // "Contenu", and the sender still follows.
                    return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Anna"));
                },
                "Contenu · Anna" },
            { "summary after the last dot",
                [](auto& l) {
                    // Only the part after the last dot counts, so "shared.archive" is read as
                    // archive.
                    return l.receivedShareSummary(QStringLiteral("shared.archive"), QStringLiteral("Anna"));
                },
                "Archive · Anna" },
            { "summary capitalised kind, product name as sender",
                [](auto& l) {
                    // A capital letter is enough to miss the case, so "Place" ends at "Contenu".
                    // The product name gets no special treatment as a sender.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Contenu · Orvanta" },
        });

    // These rows show the typography in finished sentences; the rule of the same name applies it
    // to every text. With an empty name, deleteCollectionTitle gives guillemets with two blanks
    // between them, because each mark brings its own, and another blank stands before the question
    // mark. The percent sign takes a blank too, unlike in the Filipino catalogue.
    checks.addTexts("TypographyIsKept", &french,
        {
            { "blank before the percent sign",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensité · 40 %" },
            { "guillemets with blanks", [](auto& l) { return l.moveAfter(QStringLiteral("Montmartre")); },
                "Après « Montmartre »" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Supprimer «  » ?" },
            { "tourDepartureFrom", [](auto& l) { return l.tourDepartureFrom(QStringLiteral("Lyon")); },
                "Départ : Lyon" },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Guide · " },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("a.gpx")); },
                "Fichier · a.gpx" },
            { "ellipsis character", [](auto& l) { return l.loading(); }, "Chargement…" },
            { "countryCode blank before colon and ellipsis", [](auto& l) { return l.countryCode(); },
                "Pays (code : IT, FR, …)" },
            { "blank before semicolon", [](auto& l) { return l.appleRouteImportHint(); },
                "Vérifiez les étapes. Définissez le nom et les jours dans l’éditeur ; Orvanta recalcule "
                "l’itinéraire et les distances." },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Votre carte\ncommence ici." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Un lieu à retenir.\nVotre prochain voyage." },
            { "Apple's map service", [](auto& l) { return l.importAppleRoute(); },
                "Importer depuis Plans Apple" },
            { "formal address", [](auto& l) { return l.signInFailed(); },
                "La connexion Apple n’est pas encore disponible. Réessayez plus tard." },
            { "infinitive on buttons", [](auto& l) { return l.retry(); }, "Réessayer" },
            { "remove", [](auto& l) { return l.remove(); }, "Retirer" },
            { "usernameRules keeps the en dash", [](auto& l) { return l.usernameRules(); },
                "3–30 lettres minuscules, chiffres ou _" },
        });

    // The product name appears in exactly the plain texts that carry it in English, never with an
    // article of its own.
    checks.addTexts("ProductNameStandsWhereExpected", &french,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "Bienvenue sur Orvanta" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Confirmez l’accès à Orvanta." },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Supprimer ce lieu de votre archive dans le cloud Orvanta ?" },
            { "previewNotice", [](auto& l) { return l.previewNotice(); },
                "Aperçu : connectez-vous pour enregistrer vos lieux dans le cloud Orvanta." },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Enregistrer 4 lieux sélectionnés dans le cloud Orvanta ? Les lieux existants sont "
                "ignorés." },
        });

    // French files 0 under "one" and the millions under "many"; the literal "1" form serves 1 only.
    checks.addCountTable("PluralsTakeTheOneFormForOneAlone", &french,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
        {
            { 0, { "0 trajets", "0 photos au total" } },
            { 1, { "1 trajet", "1 photo au total" } },
            { 2, { "2 trajets", "2 photos au total" } },
            { 21, { "21 trajets", "21 photos au total" } },
            { 1000000, { "1000000 trajets", "1000000 photos au total" } },
        });

    // The temporary pointer returned by french() lives until the end of the full expression, so
    // the reference stays valid for the whole call. The helper is told only the nouns in
    // kFrCountNouns; a count noun new to the catalogue has to be added there to be looked for.
    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*french(), kFrCountNouns); });

    // Completes the count table of the same name, which covers the messages that do change their
    // form with the count.
    checks.addRule("PluralsTakeTheOneFormForOneAlone", [] {
        auto l = french();
        // A text without plural forms names its count after a label, so that 1 reads as well as 5.
        EXPECT_EQ(l->tourTraceUnavailable(1), QString::fromUtf8("Trajets sans tracé : 1."));
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = french();
        // An empty key, an unknown word and a known word with a capital must all give the generic
        // label. "Tour" is the telling one, since "tour" in lower case has its own label,
        // "Circuit".
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QString::fromUtf8("Activité"));
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = french();
        // House rules every French text follows, whatever its wording.
        const auto texts = everyText(*l);
        // Elisions need the typographic apostrophe, as in "l’IA". One straight apostrophe anywhere
        // in the catalogue fails the rule.
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // Rejects curly and straight double quotes alike, since quoted names stand in guillemets
        // here.
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("[\u201C\u201D\"]")), "English quotation marks");
        // Matches a mark that directly follows a non-blank character: "Départ: Lyon" is caught at
        // "t:", "Départ : Lyon" passes. Without the Unicode properties option, \S also matches a
        // no-break space, so the blank in front has to be an ordinary one.
        expectNowhere(texts, QRegularExpression(QStringLiteral("\\S[:?;]")), "no blank before : ? ;");
        // The opposite rule for marks that close up to the word before them. The ellipsis
        // character is not in the class, so "FR, …)" in countryCode passes although a blank
        // precedes the ellipsis.
        expectNowhere(texts, QRegularExpression(QStringLiteral(" [,.)]")), "blank before , . )");
        // Two lookarounds joined by "or": an opening mark with no blank after it, or a closing
        // mark with no blank before it. "«Montmartre»" would match on both counts, "« Montmartre
        // »" on neither. The lookarounds consume nothing, so a mark at the very start or end of a
        // text is judged as well.
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("«(?! )|(?<! )»")), "guillemet without its blank");
    });

    // Exactly these plain texts read as in English; the five templates alongside do too.
    checks.addRule("OnlyTheListedTextsReadAsInEnglish", [] {
        auto fr = french();
        // Loaded because the templates below are compared by direct calls on both catalogues with
        // the same arguments.
        auto en = english();
        // Lists plain texts only. A key whose French wording moves away from English has to leave
        // the set, and a new text that happens to be spelled the same has to be added.
        const QSet<QString> sameAsEnglish = { QStringLiteral("administration"),
            QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending"),
            QStringLiteral("categoryBar"), QStringLiteral("categoryRestaurant"), QStringLiteral("collection"),
            QStringLiteral("collections"), QStringLiteral("configurationMenu"), QStringLiteral("description"),
            QStringLiteral("destination"), QStringLiteral("galleryMonument"), QStringLiteral("iconNature"),
            QStringLiteral("incomingPhoto"), QStringLiteral("journeyDate"),
            QStringLiteral("journeyParticipants"), QStringLiteral("placePhotosTitle"),
            QStringLiteral("position"), QStringLiteral("searchSuggestions"), QStringLiteral("tourCostBudget"),
            QStringLiteral("tourCostTransport"), QStringLiteral("transport") };
        expectPlainTextsAsInEnglishOnly(*fr, sameAsEnglish);
        // The templates need arguments, so they cannot go into the set above and are compared call
        // by call. Both sides must receive identical values, otherwise the texts would differ for
        // a reason unrelated to the wording.
        EXPECT_EQ(fr->connectionHours(2, 15), en->connectionHours(2, 15));
        EXPECT_EQ(fr->connectionMinutes(45), en->connectionMinutes(45));
        // Two separate messages with similar names: this one takes ready-made digits as a string,
        // the next one takes an integer. Each needs its own comparison.
        EXPECT_EQ(fr->galleryPhotoCount(QStringLiteral("12")), en->galleryPhotoCount(QStringLiteral("12")));
        EXPECT_EQ(fr->galleryPhotosCount(12), en->galleryPhotosCount(12));
        EXPECT_EQ(fr->incomingGuide(QStringLiteral("Rome")), en->incomingGuide(QStringLiteral("Rome")));
        // The counterpart to the equalities: these two templates must differ from English. For the
        // wallpaper intensity, French expects "Intensité · 40 %", with a blank before the sign.
        EXPECT_NE(fr->appleRouteStop(3), en->appleRouteStop(3));
        EXPECT_NE(fr->appearanceWallpaperIntensity(QStringLiteral("40")),
            en->appearanceWallpaperIntensity(QStringLiteral("40")));
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = french();
        const auto texts = plainTexts(*l);
        // Checks plain texts only. importConfirm takes a count and is covered by its row in the
        // table instead.
        expectProductNameWhereEnglishHasIt(texts, Messages::Plain);
        // Looks for an article directly before the name. In "le cloud Orvanta" the article belongs
        // to "cloud", so the text passes. The word boundary keeps the last letters of a longer
        // word, such as "salle", from being read as "le".
        expectNowhere(texts, QRegularExpression(QStringLiteral("\\b(le|la|l’) Orvanta")),
            "product name with an article");
        // Stricter than the Filipino check, which accepts the name anywhere: here the brand text
        // has to open with the name and its registered sign. Whatever follows them is left free.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    });
    // Nothing in the returned value points at locals of this function: the rules capture nothing,
    // and kFrCountNouns has static lifetime.
    return checks;
});

} // namespace
} // namespace orvanta
