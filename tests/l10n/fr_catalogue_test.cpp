// The French catalogue: completeness, argument order, plural and select outcomes, French
// typography (blanks before : ? ;, guillemets, typographic apostrophe, ellipsis, " %"), the keys
// that read as in English and the keys that carry the product name.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace orvanta {
namespace {

// The caller owns the catalogue it gets. The tests use it unchecked, and
// LookupAnswersEveryFrenchLocale is where a null result is caught.
std::unique_ptr<AppLocalizations> french()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("fr")});
}

// The reference for OnlyTheListedTextsReadAsInEnglish. Like the other helpers it is local to this
// file, so it does not collide with the function of the same name in the Filipino test.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// Pairs a call with its exact text. The call is kept as a function, so expectAll can make it
// against the catalogue it is given and the lambdas need no captures.
struct Case {
    // Identifies the row in a failure message, which otherwise points at the shared line inside
    // expectAll.
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

// Goes on after a mismatch, so one run lists each wrong row. Texts are compared whole, blanks
// included.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Every plain text, each template with placeholder-looking arguments, and every case of every
// select message: what the typography checks go through.
QList<QPair<QString, QString>> allFrenchTexts(const AppLocalizations& l)
{
    // Pairs of key and text in index order; the key travels along so that a broken rule can name
    // its message.
    QList<QPair<QString, QString>> texts;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (m.arguments.isEmpty()) {
            texts.append({m.key, l10n::callMessage(l, m.key).value_or(QString())});
            continue;
        }
        // Short neutral values: X and 7 hold no blank, colon, quote or apostrophe, so a broken
        // rule points to the catalogue's own text. A real value such as 1:05:09 for
        // galleryRemaining would itself trip the colon rule.
        QVariantList args;
        for (const QString& a : m.arguments)
            args.append(a.endsWith(QStringLiteral(":int")) ? QVariant(7) : QVariant(QStringLiteral("X")));
        // Each message adds one text; a select message is called with X and adds the text which
        // that code picks.
        texts.append({m.key, l10n::callMessage(l, m.key, args).value_or(QString())});
    }
    return texts;
}

// One catalogue has to serve French without a region and the French of France, Canada, Belgium and
// Switzerland.
TEST(FrenchCatalogue, LookupAnswersEveryFrenchLocale)
{
    for (const QString& region :
         {QString(), QStringLiteral("FR"), QStringLiteral("CA"), QStringLiteral("BE"), QStringLiteral("CH")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("fr"), {}, region});
        // A null result must end the test here, before the pointer is used below.
        ASSERT_TRUE(l) << region.toStdString();
        // The region asked for does not show in the name: fr with CA still answers "fr". The text
        // of close() confirms that the messages are French.
        EXPECT_EQ(l->localeName(), QStringLiteral("fr")) << region.toStdString();
        EXPECT_EQ(l->close(), QStringLiteral("Fermer"));
    }
}

// Needs the file found and both lists empty. catalogueGaps does the comparing; the lists are
// printed so that a failure says what to add or correct.
TEST(FrenchCatalogue, MessageFileIsComplete)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("fr"));
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

// Where a message takes two numbers the row gives it different ones, so a swap shows:
// importPreviewCount(40, 12) must say 40 places and 12 selected. positionRange(1) gives "De 1 à
// 1", so a range of one position has no wording of its own.
TEST(FrenchCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = french();
    // For journeyOwes debtor, creditor and amount go in, and debtor, amount and creditor come out.
    // One row passes journeyFund(), a text of the same catalogue, as the debtor. Empty arguments
    // leave the blanks around them in place, as in " doit payer  à ".
    expectAll(*l, {
        // French names the amount before the creditor.
        {"journeyOwes: debtor, amount, creditor",
         [](auto& l) {
             return l.journeyOwes(QVariant(QStringLiteral("Claire")), QVariant(QString::fromUtf8("Loïc")),
                                  QStringLiteral("25.00 EUR"));
         },
         "Claire doit payer 25.00 EUR à Loïc"},
        {"journeyOwes out of the cash fund",
         [](auto& l) {
             return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Anna")),
                                  QStringLiteral("12.50 EUR"));
         },
         "Caisse commune doit payer 12.50 EUR à Anna"},
        {"journeyOwes empty arguments",
         [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
         " doit payer  à "},
        {"printPage", [](auto& l) { return l.printPage(2, 5); }, "Page 2 sur 5"},
        {"positionRange", [](auto& l) { return l.positionRange(1); }, "De 1 à 1"},
        {"tourDay", [](auto& l) { return l.tourDay(12); }, "Jour 12"},
        {"negative int keeps its sign", [](auto& l) { return l.tourDay(-2); }, "Jour -2"},
        {"connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 lieux dans le fichier · 12 sélectionnés"},
        {"importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
         "0 lieux ajoutés · 3 doublons ignorés"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Mis à jour : 4 · À vérifier : 2"},
        {"geographyRepairProgress, no grouping",
         [](auto& l) { return l.geographyRepairProgress(1500, 20000); }, "1500 points vérifiés sur 20000"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
         "3 groupes : 7 doublons à fusionner. Chaque groupe conservera un seul lieu."},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
         "Recherche des lieux : 1 sur 6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(3, 8); }, "Calcul du tracé : 3 sur 8"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
         "5 photos sur 80 analysées par l’IA"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); }, "5 photos analysées sur 80"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "2 lieux enregistrés sur 9"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u202f345")); },
         "Analyser 12\u202f345 photos"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u202f000")); },
         "Jusqu’à 2\u202f000 lieux par fichier"},
        {"importMaximumFileSize in megaoctets", [](auto& l) { return l.importMaximumFileSize(20); },
         "20 Mo maximum par fichier"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Ajouter à Locations (3)"},
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Anna")); },
         "Anna vous a envoyé une demande de partage."},
        {"biometricFirstSignIn",
         [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
         "Pour activer Touch ID, connectez-vous d’abord par email ou avec Apple. Confirmez ensuite son "
         "activation sur cet appareil."},
        {"biometricSetupPending empty method", [](auto& l) { return l.biometricSetupPending(QString()); },
         "Terminez la connexion pour activer ."},
        {"tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
         "Pour enregistrer, vérifiez ou désélectionnez les lieux sans position : 4."},
        {"galleryRemaining", [](auto& l) { return l.galleryRemaining(QStringLiteral("~ 1:05:09")); },
         "Durée estimée / reprise : ~ 1:05:09"},
    });
}

// Runs two messages over the same counts. Zero is the telling case: with the category "one" alone
// to choose the text it would read "0 trajet", but the plural "0 trajets" is expected.
TEST(FrenchCatalogue, PluralsTakeTheOneFormForOneAlone)
{
    auto l = french();
    // French files 0 under "one" and the millions under "many"; the literal "1" form serves 1 only.
    const struct {
        // The counts take in 0, 1, 2, a number that merely ends in 1, and a million, which must
        // also print without grouping.
        int count;
        const char* legs;
        // galleryRecognitionTotal has a singular in French, unlike the Filipino text, so it is
        // checked beside the leg count.
        const char* photos;
    } cases[] = {
        {0, "0 trajets", "0 photos au total"},
        {1, "1 trajet", "1 photo au total"},
        {2, "2 trajets", "2 photos au total"},
        {21, "21 trajets", "21 photos au total"},
        {1000000, "1000000 trajets", "1000000 photos au total"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.legs)) << c.count;
        EXPECT_EQ(l->galleryRecognitionTotal(c.count), QString::fromUtf8(c.photos)) << c.count;
    }
    // No singular wording where the text has no plural forms.
    EXPECT_EQ(l->tourTraceUnavailable(1), QString::fromUtf8("Tracé indisponible pour 1 trajets."));
}

// Fixes that activityKind and receivedShareSummary keep separate words for the same code: "tour"
// is Circuit in the first and Tour in the second. Merging their cases would break one of them.
TEST(FrenchCatalogue, SelectMessagesPickTheirCase)
{
    auto l = french();
    // What follows the last dot decides, so "x.place" gives Lieu and "shared.archive" gives
    // Archive. Two codes may end in one text: updated and changed both read Modification. The
    // sender is not matched against anything here; Orvanta comes through just as Anna does.
    expectAll(*l, {
        {"kind tour_stop is the stage, not a verb",
         [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Étape"},
        {"kind tour", [](auto& l) { return l.activityKind(QStringLiteral("tour")); }, "Circuit"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); }, "Lieu"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Recherche IA"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Copie enregistrée"},
        {"verb updated", [](auto& l) { return l.activityVerb(QStringLiteral("updated")); }, "Modification"},
        {"verb changed", [](auto& l) { return l.activityVerb(QStringLiteral("changed")); }, "Modification"},
        // A stop's place in the sequence.
        {"field position", [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Ordre"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "Position"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "Position"},
        {"field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); }, "Jours"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); }, "Appel demandé"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "Itinéraire demandé"},
        {"detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
         "Se connecter avec une clé d’accès"},
        {"summary tour differs from the activity kind",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("Anna")); },
         "Tour · Anna"},
        {"summary unknown kind",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Anna")); },
         "Contenu · Anna"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("shared.archive"), QStringLiteral("Anna")); },
         "Archive · Anna"},
        {"summary capitalised kind, product name as sender",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "Contenu · Orvanta"},
    });
    // The fallback shared by the four activity messages.
    const QString activity = QString::fromUtf8("Activité");
    // Empty, unknown and capitalised codes; "Tour" must not be taken for "tour".
    // receivedShareSummary is not in this loop, because the rows for photo and Place above already
    // cover its own fallback, Contenu.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
    }
}

// Works in two steps: exact texts for chosen messages, then patterns over what allFrenchTexts
// returns. A new message is therefore held to the house rules without needing a row of its own.
TEST(FrenchCatalogue, TypographyIsKept)
{
    auto l = french();
    // Blanks are part of the expected texts: "40 %" has one before the sign, and an empty name
    // between guillemets leaves two in a row, because each guillemet keeps its own.
    expectAll(*l, {
        {"blank before the percent sign",
         [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "Intensité · 40 %"},
        {"guillemets with blanks", [](auto& l) { return l.moveAfter(QStringLiteral("Montmartre")); },
         "Après « Montmartre »"},
        {"deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "Supprimer «  » ?"},
        {"tourDepartureFrom", [](auto& l) { return l.tourDepartureFrom(QStringLiteral("Lyon")); },
         "Départ : Lyon"},
        {"incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Guide · "},
        {"incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("a.gpx")); }, "Fichier · a.gpx"},
        {"ellipsis character", [](auto& l) { return l.loading(); }, "Chargement…"},
        {"countryCode blank before colon and ellipsis", [](auto& l) { return l.countryCode(); },
         "Pays (code : IT, FR, …)"},
        {"blank before semicolon", [](auto& l) { return l.appleRouteImportHint(); },
         "Vérifiez les étapes. Définissez le nom et les jours dans l’éditeur ; Orvanta recalcule "
         "l’itinéraire et les distances."},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "Votre carte\ncommence ici."},
        {"tagline line break", [](auto& l) { return l.tagline(); }, "Un lieu à retenir.\nVotre prochain voyage."},
        {"Apple's map service", [](auto& l) { return l.importAppleRoute(); }, "Importer depuis Plans Apple"},
        {"formal address", [](auto& l) { return l.signInFailed(); },
         "La connexion Apple n’est pas encore disponible. Réessayez plus tard."},
        {"infinitive on buttons", [](auto& l) { return l.retry(); }, "Réessayer"},
        {"remove", [](auto& l) { return l.remove(); }, "Retirer"},
        {"usernameRules keeps the en dash", [](auto& l) { return l.usernameRules(); },
         "3–30 lettres minuscules, chiffres ou _"},
    });

    // House rules every French text follows, whatever its wording.
    const QRegularExpression noBlankBefore(QStringLiteral("\\S[:?;]"));
    // Commas, full stops and closing brackets must follow directly. The ellipsis character is not
    // in the class, so "FR, …)" passes. An empty argument would leave "activer ." in
    // biometricSetupPending and match, which is another reason for the X in allFrenchTexts.
    const QRegularExpression blankBefore(QStringLiteral(" [,.)]"));
    // The lookahead and lookbehind test the neighbour without consuming it, so a mark at the edge
    // of a text is caught too: « must have a blank after it and » one before it.
    const QRegularExpression bareGuillemet(QStringLiteral("«(?! )|(?<! )»"));
    // Each text goes through all six checks, and a failure in one does not stop the others.
    for (const auto& [key, text] : allFrenchTexts(*l)) {
        // std::string can be streamed into a test message as it is, while QString needs
        // converting.
        const std::string k = key.toStdString();
        // Elision is written with the typographic mark, as in "l’itinéraire", so a straight one is
        // refused wherever it stands.
        EXPECT_FALSE(text.contains(QLatin1Char('\''))) << k << ": straight apostrophe";
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << k << ": three full stops";
        // Refuses the curly English pair as well as the straight mark, since French texts quote
        // with « and ».
        EXPECT_FALSE(text.contains(QChar(0x201C)) || text.contains(QChar(0x201D)) || text.contains(QLatin1Char('"')))
            << k << ": English quotation marks";
        // The pattern matches when a visible character touches the mark: "code:" fails and "code
        // :" passes.
        EXPECT_FALSE(noBlankBefore.match(text).hasMatch()) << k << ": no blank before : ? ;";
        EXPECT_FALSE(blankBefore.match(text).hasMatch()) << k << ": blank before , . )";
        EXPECT_FALSE(bareGuillemet.match(text).hasMatch()) << k << ": guillemet without its blank";
    }
}

// Exactly these plain texts read as in English; the five templates alongside do too.
TEST(FrenchCatalogue, OnlyTheListedTextsReadAsInEnglish)
{
    // The English catalogue is asked for the same keys, so the comparison follows changes in
    // either language.
    auto fr = french();
    auto en = english();
    // Words that both languages spell alike, such as destination and transport. A new plain
    // message whose French equals its English has to be listed here.
    const QSet<QString> sameAsEnglish = {
        QStringLiteral("administration"),      QStringLiteral("alphabeticalAscending"),
        QStringLiteral("alphabeticalDescending"), QStringLiteral("categoryBar"),
        QStringLiteral("categoryRestaurant"),  QStringLiteral("collection"),
        QStringLiteral("collections"),         QStringLiteral("configurationMenu"),
        QStringLiteral("description"),         QStringLiteral("destination"),
        QStringLiteral("galleryMonument"),     QStringLiteral("iconNature"),
        QStringLiteral("incomingPhoto"),       QStringLiteral("journeyDate"),
        QStringLiteral("journeyParticipants"), QStringLiteral("placePhotosTitle"),
        QStringLiteral("position"),            QStringLiteral("searchSuggestions"),
        QStringLiteral("tourCostBudget"),      QStringLiteral("tourCostTransport"),
        QStringLiteral("transport")};
    // Counts what the loop really compares, for the total checked after it.
    int plain = 0;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // Messages with arguments are left to the single calls below the loop.
        if (!m.arguments.isEmpty())
            continue;
        ++plain;
        // Being equal and being listed must agree, so the check fails both for a text left in
        // English and for a listed one that no longer matches.
        EXPECT_EQ(l10n::callMessage(*fr, m.key) == l10n::callMessage(*en, m.key), sameAsEnglish.contains(m.key))
            << m.key.toStdString();
    }
    // Fixes the size of the loop, so a shortened index cannot pass unnoticed. Together with the 59
    // messages with arguments counted in the Filipino test, this makes 719 in the index. A new
    // plain message raises the number here.
    EXPECT_EQ(plain, 660);
    // Both sides get the same arguments, so equality here is about the fixed parts, such as the
    // unit signs h and min.
    EXPECT_EQ(fr->connectionHours(2, 15), en->connectionHours(2, 15));
    EXPECT_EQ(fr->connectionMinutes(45), en->connectionMinutes(45));
    // Two names that are easy to mix up: galleryPhotoCount takes its number as a string,
    // galleryPhotosCount takes an int.
    EXPECT_EQ(fr->galleryPhotoCount(QStringLiteral("12")), en->galleryPhotoCount(QStringLiteral("12")));
    EXPECT_EQ(fr->galleryPhotosCount(12), en->galleryPhotosCount(12));
    EXPECT_EQ(fr->incomingGuide(QStringLiteral("Rome")), en->incomingGuide(QStringLiteral("Rome")));
    // The counterpart to the five above: these two must differ. If the intensity text lost its
    // French word and its blank before the percent sign, it could slip back to the English form.
    EXPECT_NE(fr->appleRouteStop(3), en->appleRouteStop(3));
    EXPECT_NE(fr->appearanceWallpaperIntensity(QStringLiteral("40")),
              en->appearanceWallpaperIntensity(QStringLiteral("40")));
}

// Looks for agreement inside the French catalogue and fixes no wording, so both keys of a pair
// have to be edited together.
TEST(FrenchCatalogue, KeysThatShareTextAgree)
{
    auto l = french();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    // These three pairs tie the tour AI to the gallery analysis: the same situation must read the
    // same in either place.
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

// The product name appears in exactly these plain texts, never with an article of its own.
TEST(FrenchCatalogue, ProductNameStandsWhereExpected)
{
    auto l = french();
    // The same fourteen keys as in the Filipino test, held separately, so each language can be
    // corrected without touching the other.
    const QSet<QString> withProduct = {
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("loadFailed"),               QStringLiteral("locationDenied"),
        QStringLiteral("previewNotice"),            QStringLiteral("profilePhotoConsentText"),
        QStringLiteral("profilePhotoVisibility"),   QStringLiteral("savedInOrvanta"),
        QStringLiteral("signInToSave"),             QStringLiteral("welcome")};
    const QString product = QStringLiteral("Orvanta");
    // The word boundary keeps out longer words that end in these letters, such as "seule". "le
    // cloud Orvanta" is allowed, because the article there belongs to cloud and does not stand
    // directly before the name.
    const QRegularExpression withArticle(QStringLiteral("\\b(le|la|l’) Orvanta"));
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (!m.arguments.isEmpty())
            continue;
        const QString text = l10n::callMessage(*l, m.key).value_or(QString());
        // Two yes-or-no answers are compared, so a name that is missing from a listed text and a
        // name that turns up in an unlisted one both fail.
        EXPECT_EQ(text.contains(product), withProduct.contains(m.key)) << m.key.toStdString();
        EXPECT_FALSE(withArticle.match(text).hasMatch()) << m.key.toStdString();
    }
    // Exact wording around the name, including the blank before the question mark. importConfirm
    // has an argument and is skipped by the loop, so its use of the name is checked here.
    expectAll(*l, {
        {"welcome", [](auto& l) { return l.welcome(); }, "Bienvenue sur Orvanta"},
        {"biometricReason", [](auto& l) { return l.biometricReason(); }, "Confirmez l’accès à Orvanta."},
        {"deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
         "Supprimer ce lieu de votre archive dans le cloud Orvanta ?"},
        {"previewNotice", [](auto& l) { return l.previewNotice(); },
         "Aperçu : connectez-vous pour enregistrer vos lieux dans le cloud Orvanta."},
        {"importConfirm", [](auto& l) { return l.importConfirm(4); },
         "Enregistrer 4 lieux sélectionnés dans le cloud Orvanta ? Les lieux existants sont ignorés."},
    });
    // The text must open with the name and its registered sign; what follows is left free.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
}

} // namespace
} // namespace orvanta
