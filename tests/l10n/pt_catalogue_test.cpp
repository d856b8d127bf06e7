// The Portuguese catalogue: completeness, argument order, plural and select outcomes, typography,
// the keys that read as in English and the keys that carry the product name.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace orvanta {
namespace {

// Checks the Portuguese texts both by direct calls and by key. Tables of calls with literal
// expected texts go through expectAll and cover the messages that take arguments, while the sweeps
// walk l10n::messageIndex() themselves and skip every message with arguments. In a sweep, what the
// text shows is compared with what a key set predicts, so the sets have to be kept in step with
// the catalogue in both directions. No catalogue object is shared between tests, so they can run
// in any order. The pointer is returned unchecked; the lookup test asserts that it is set.
std::unique_ptr<AppLocalizations> portuguese()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("pt")});
}

// Needed where Portuguese is compared with English key by key; the other tests work from literals,
// key sets or the Portuguese catalogue alone.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// Holds a call to make later, not a finished text, so that the table itself needs no catalogue and
// a failure can be traced to the row by its name.
struct Case {
    const char* name;
    // Called with a const AppLocalizations, which is what auto& becomes in each row's lambda. The
    // parameter hides the test's own variable l, so a row needs no capture.
    Render render;
    // Decoded with fromUtf8 before comparing, so accented letters in these literals depend on the
    // compiler storing narrow strings as UTF-8.
    const char* expected; // UTF-8
};

// Takes the list by value, which copies no rows: they stay in the caller's temporary array, which
// lives until the call is over.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    // A mismatch does not stop the loop, so one run shows every wrong row of a table.
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

TEST(PortugueseCatalogue, LookupAnswersBrazilAndPortugalAlike)
{
    // The empty region stands for plain "pt". All four tags have to end at the same catalogue, so
    // a regional variant added later would fail here first.
    for (const QString& region : {QString(), QStringLiteral("BR"), QStringLiteral("PT"), QStringLiteral("AO")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("pt"), {}, region});
        // Ends the test on null, since the lines below dereference the pointer.
        ASSERT_TRUE(l) << region.toStdString();
        EXPECT_EQ(l->localeName(), QStringLiteral("pt")) << region.toStdString();
        EXPECT_EQ(l->close(), QStringLiteral("Fechar"));
        EXPECT_EQ(l->cancel(), QStringLiteral("Cancelar"));
        // The Brazilian word; European Portuguese would use "Partilhar". Expecting it for the
        // region PT too shows that Portugal gets the shared wording.
        EXPECT_EQ(l->share(), QStringLiteral("Compartilhar"));
        EXPECT_EQ(l->search(), QStringLiteral("Pesquisar"));
        EXPECT_EQ(l->journeyRefresh(), QStringLiteral("Atualizar"));
    }
}

TEST(PortugueseCatalogue, MessageFileIsComplete)
{
    // Missing keys are printed on one line and rejected entries on a line each, so a failure can
    // be worked through without running anything else.
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("pt"));
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

TEST(PortugueseCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = portuguese();
    // Counts given as integers appear without grouping, such as "1500 de 20000", while number
    // texts keep the caller's separators, such as "12.345". Empty arguments leave the blanks of
    // the template where they are, so journeyOwes with nothing filled in still starts and ends
    // with a blank.
    expectAll(*l, {
        // Portuguese names the amount before the member who receives it.
        {"journeyOwes A B C",
         [](auto& l) {
             // The arguments are debtor, creditor and amount in call order; the expected text
             // shows the third one ahead of the second.
             return l.journeyOwes(QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
         },
         "A deve pagar C a B"},
        {"journeyOwes out of the cash fund",
         [](auto& l) {
             // The fund's label is read from the same catalogue and passed in as the debtor, as if
             // it were a member's name. The expected text therefore also fixes journeyFund() as
             // "Caixa comum". The comma in the amount comes from the caller.
             return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Ana")),
                                  QStringLiteral("12,50 BRL"));
         },
         "Caixa comum deve pagar 12,50 BRL a Ana"},
        {"journeyOwes empty arguments",
         [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
         " deve pagar  a "},
        {"connectionHours", [](auto& l) { return l.connectionHours(2, 5); }, "2 h 5 min"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min"},
        {"printPage", [](auto& l) { return l.printPage(2, 5); }, "Página 2 de 5"},
        {"positionRange", [](auto& l) { return l.positionRange(1); }, "De 1 a 1"},
        {"tourDay negative keeps its sign", [](auto& l) { return l.tourDay(-2); }, "Dia -2"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 locais no arquivo · 12 selecionados"},
        {"importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
         "0 locais adicionados · 3 duplicatas ignoradas"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Atualizados: 4 · Para revisar: 2"},
        {"geographyRepairProgress, no grouping",
         [](auto& l) { return l.geographyRepairProgress(1500, 20000); }, "1500 de 20000 pontos verificados"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
         "3 grupos: 7 duplicados para unir. Cada grupo manterá um local."},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Encontrando locais: 1 de 6"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
         "5 de 80 fotos analisadas com IA"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "2 de 9 locais guardados"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(3, 8); }, "Carregando rota: 3 de 8"},
        {"galleryRecognitionTotal 1 is the same template", [](auto& l) { return l.galleryRecognitionTotal(1); },
         "Total de fotografias: 1"},
        {"galleryRecognitionTotal 2000", [](auto& l) { return l.galleryRecognitionTotal(2000); },
         "Total de fotografias: 2000"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); }, "Analisar 12.345 fotografias"},
        // The noun keeps the form of its template, whatever the count.
        {"importSelected 1", [](auto& l) { return l.importSelected(1); }, "Importar 1 locais"},
        {"importConfirm two lines", [](auto& l) { return l.importConfirm(3); },
         "Salvar 3 locais selecionados na nuvem Orvanta?\nLocais já existentes serão ignorados."},
        // A name takes no article: "O" before it would give every sender one gender.
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Maria")); },
         "Maria enviou uma solicitação de compartilhamento para você."},
        {"biometricFirstSignIn", [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
         "Para ativar Touch ID, inicie sessão primeiro com email ou Apple. Depois, confirme a ativação neste "
         "dispositivo."},
        // The count stands before the noun it counts.
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
         "Até 2.000 locais por arquivo"},
        {"importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); }, "Até 20 MB por arquivo"},
        {"tourTraceUnavailable counts legs", [](auto& l) { return l.tourTraceUnavailable(1); },
         "Rota indisponível para 1 trechos."},
    });
    // The gallery's button names the section by the title the section itself shows.
    EXPECT_EQ(l->galleryAddSelected(3), QStringLiteral("Adicionar a %1 (3)").arg(l->myTravels()));
    // Both button texts are built from myTravels() and not from a literal, so retitling the
    // section fails here until the buttons follow.
    EXPECT_EQ(l->galleryOpenLocations(), QStringLiteral("Abrir %1").arg(l->myTravels()));
}

// The category alone is not enough to choose the form. By the rules 0 is "one", yet it must read
// "0 trechos", because the singular text has its 1 written in and would state a wrong number. The
// same holds for -1, whose size is 1. At 1000000 Portuguese has the category "many", and the
// ordinary plural text serves it.
TEST(PortugueseCatalogue, LegCountNeverShowsOneLegForNone)
{
    auto l = portuguese();
    // Portuguese plural rules put 0 with 1; the fixed "1 trecho" is meant for a single leg only.
    const struct {
        // Signed on purpose, so that a negative count can be tried; the sign has to survive into
        // the text.
        int count;
        const char* expected;
    } cases[] = {{1, "1 trecho"},         {0, "0 trechos"},     {2, "2 trechos"},
                 {5, "5 trechos"},        {21, "21 trechos"},   {-1, "-1 trechos"},
                 {1000000, "1000000 trechos"}, {2000000, "2000000 trechos"}};
    // The count is added to the failure output because these rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.expected)) << c.count;
}

TEST(PortugueseCatalogue, SelectMessagesPickTheirCase)
{
    auto l = portuguese();
    // A code is matched as a whole first and then by the part after its last dot: "x.place" ends
    // at "place" and gives "Localização", "shared.archive" gives "Arquivo". Matching respects
    // letter case, so "Place" falls to the generic word. The summary keeps its second argument in
    // that case too. Note that the field "position" is an order in a list, while "longitude" is
    // the one that reads "Posição".
    expectAll(*l, {
        // A stop of a tour, not the verb "to stop".
        {"kind tour_stop is a noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Parada"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Busca por IA"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); },
         "Localização"},
        {"kind names no case", [](auto& l) { return l.activityKind(QStringLiteral("created")); }, "Atividade"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Cópia salva"},
        {"verb signed_in", [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); }, "Sessão iniciada"},
        {"field position is the sequence", [](auto& l) { return l.activityField(QStringLiteral("position")); },
         "Ordem"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "Posição"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); }, "Chamada solicitada"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "Instruções de como chegar solicitadas"},
        {"detail file_import", [](auto& l) { return l.activityDetail(QStringLiteral("file_import")); },
         "Importar ficheiro"},
        {"summary tour", [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A")); },
         "Passeio · A"},
        {"summary names no case",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A")); },
         "Conteúdo · A"},
        {"summary empty kind", [](auto& l) { return l.receivedShareSummary(QString(), QStringLiteral("A")); },
         "Conteúdo · A"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("shared.archive"), QStringLiteral("A")); },
         "Arquivo · A"},
        {"summary case-sensitive",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "Conteúdo · Orvanta"},
    });
    // The four activity messages share one generic label; the share summary has its own,
    // "Conteúdo", and is therefore checked in the table above and not in this loop.
    const QString activity = QStringLiteral("Atividade");
    // Three ways to miss every case: no code at all, a code none of the four messages knows, and
    // "Tour", which differs from a known code by its capital alone.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
    }
}

TEST(PortugueseCatalogue, TypographyIsKept)
{
    auto l = portuguese();
    // The rows with empty arguments show that punctuation belongs to the template: the quotes stay
    // as an empty pair, the guide's dot keeps its trailing blank, and biometricSetupPending ends
    // in a blank and a full stop. The ellipsis is the single character U+2026, so three typed dots
    // would fail.
    expectAll(*l, {
        {"percent without a space", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "Intensidade · 40%"},
        {"moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Sé")); },
         "Após \u201cSé\u201d"},
        {"deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "Excluir \u201c\u201d?"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); }, "3\u201330 letras minúsculas, números ou _"},
        {"ellipsis character", [](auto& l) { return l.countryCode(); }, "País (código: IT, FR, \u2026)"},
        {"incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Guia \u00b7 "},
        {"incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("viagem.gpx")); },
         "Arquivo \u00b7 viagem.gpx"},
        {"biometricSetupPending empty method", [](auto& l) { return l.biometricSetupPending(QString()); },
         "Conclua o início de sessão para ativar ."},
        {"emptyMapTitle splits the phrase", [](auto& l) { return l.emptyMapTitle(); }, "Seu mapa\ncomeça aqui."},
        {"tagline", [](auto& l) { return l.tagline(); }, "Um lugar para recordar.\nSua próxima jornada."},
        {"loadFailed", [](auto& l) { return l.loadFailed(); },
         "Não foi possível carregar a nuvem Orvanta.\nVerifique sua conexão e tente novamente."},
    });
}

// Exactly these thirty plain texts hold line breaks, each after a sentence (or a semicolon), two of
// them twice.
TEST(PortugueseCatalogue, LineBreaksStandWhereExpected)
{
    auto l = portuguese();
    // Despite the two lines meant by the name, each key here stands for exactly one break.
    // importConfirm also has a break but takes an argument, so the loop skips it and its text is
    // fixed in the argument test.
    const QSet<QString> twoLines = {
        QStringLiteral("adminLoadFailed"),       QStringLiteral("aiUnavailable"),
        QStringLiteral("collectionFailed"),      QStringLiteral("confirmationRequired"),
        QStringLiteral("deleteTagConfirm"),      QStringLiteral("deleteTourConfirm"),
        QStringLiteral("emailAuthFailed"),       QStringLiteral("emailRegistrationPending"),
        QStringLiteral("emptyMapTitle"),         QStringLiteral("invitePrivacy"),
        QStringLiteral("loadFailed"),            QStringLiteral("locationUnavailable"),
        QStringLiteral("nearbyFailed"),          QStringLiteral("noNearbyTourPlace"),
        QStringLiteral("noResults"),             QStringLiteral("operationFailed"),
        QStringLiteral("photoLoadFailed"),       QStringLiteral("photoNoGPS"),
        QStringLiteral("saveFailed"),            QStringLiteral("searchFailed"),
        QStringLiteral("sharePrivacy"),          QStringLiteral("shareRequestSent"),
        QStringLiteral("shareRequestsHint"),     QStringLiteral("signInFailed"),
        QStringLiteral("tagSaveFailed"),         QStringLiteral("tagline"),
        QStringLiteral("tourValidation"),        QStringLiteral("tryLater")};
    // These have two breaks each. Keep a key in one set only: this set is asked first below, so a
    // key in both would be expected to have two.
    const QSet<QString> threeLines = {QStringLiteral("importFailed"), QStringLiteral("photoImportFailed")};
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // A message with arguments cannot be rendered here without sample values, so it is passed
        // over.
        if (!m.arguments.isEmpty())
            continue;
        // A key without a text becomes an empty string with no breaks, which fails if the key is
        // in one of the sets.
        const QString text = l10n::callMessage(*l, m.key).value_or(QString());
        const int expected = threeLines.contains(m.key) ? 2 : twoLines.contains(m.key) ? 1 : 0;
        EXPECT_EQ(text.count(u'\n'), expected) << m.key.toStdString();
        // Texts without breaks have nothing further to check. emptyMapTitle is left out because
        // its break falls inside a phrase, after "Seu mapa", where no punctuation belongs.
        if (expected == 0 || m.key == u"emptyMapTitle")
            continue;
        // Splitting gives one more part than there are breaks, and mid drops that last part, so
        // only the lines that end at a break are examined. For loadFailed that is the one line
        // ending in "nuvem Orvanta.". If the count above was already wrong, mid simply takes what
        // is there.
        for (const QString& line : text.split(u'\n').mid(0, expected)) {
            // back() may not be called on an empty string. A blank line gets a null character
            // instead, which matches no mark below and so counts as a failure.
            const QChar last = line.isEmpty() ? QChar() : line.back();
            // The semicolon is allowed for this one key alone. A line ending in any other mark, a
            // colon or an exclamation mark for instance, fails until it is added here.
            const bool endsClause = last == u'.' || last == u'?' || (m.key == u"deleteTagConfirm" && last == u';');
            EXPECT_TRUE(endsClause) << m.key.toStdString();
        }
        // A blank beside a break is invisible on screen and in most failure output, so it is
        // searched for on both sides.
        EXPECT_FALSE(text.contains(QStringLiteral(" \n")) || text.contains(QStringLiteral("\n "))) << m.key.toStdString();
    }
}

// Exactly these plain texts read as in English.
TEST(PortugueseCatalogue, OnlyTheListedTextsReadAsInEnglish)
{
    auto pt = portuguese();
    auto en = english();
    // Much shorter than the Malay list: even myTravels is absent, so the section's title must
    // differ from English in Portuguese.
    const QSet<QString> sameAsEnglish = {QStringLiteral("alphabeticalAscending"),
                                         QStringLiteral("alphabeticalDescending")};
    // Counts the messages that reach the comparison, after the skip, and not the whole index.
    int plain = 0;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (!m.arguments.isEmpty())
            continue;
        ++plain;
        // Both sides are optionals, and two empty ones compare equal. A key that neither language
        // answered would thus count as reading like English and fail unless listed.
        EXPECT_EQ(l10n::callMessage(*pt, m.key) == l10n::callMessage(*en, m.key), sameAsEnglish.contains(m.key))
            << m.key.toStdString();
    }
    // Makes sure the loop really saw the expected messages, as an empty index would pass every
    // comparison. It changes whenever a message without arguments is added or removed, together
    // with the same number in the Malay test.
    EXPECT_EQ(plain, 660);
    // The loop skips messages with arguments, so two of them are checked by hand with the same
    // value in both languages; the inserted value cannot cause the difference.
    EXPECT_NE(pt->appleRouteStop(3), en->appleRouteStop(3));
    EXPECT_NE(pt->mapPhotoPanorama(QStringLiteral("Lisboa")), en->mapPhotoPanorama(QStringLiteral("Lisboa")));
}

TEST(PortugueseCatalogue, KeysThatShareTextAgree)
{
    auto l = portuguese();
    // The pairs are compared with each other and not with a literal, so a new wording passes once
    // both keys carry it. Changing one alone fails, even if the new text is correct by itself.
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
    EXPECT_EQ(l->iconActivities(), l->tourCostActivity());
    EXPECT_EQ(l->venueDetailsTitle(), l->accountInfo());
    EXPECT_EQ(l->visitedPlacesLabel(), l->alreadyVisited());
}

// The product name appears in exactly these plain texts, each word for word as given.
TEST(PortugueseCatalogue, ProductNameStandsWhereExpected)
{
    auto l = portuguese();
    // Names only messages without arguments. importConfirm mentions the product too, but the loop
    // skips it and the argument test fixes its full text; adding it here would have no effect.
    const QSet<QString> withProduct = {
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("loadFailed"),               QStringLiteral("locationDenied"),
        QStringLiteral("previewNotice"),            QStringLiteral("profilePhotoConsentText"),
        QStringLiteral("profilePhotoVisibility"),   QStringLiteral("savedInOrvanta"),
        QStringLiteral("signInToSave"),             QStringLiteral("welcome")};
    const QString product = QStringLiteral("Orvanta");
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (!m.arguments.isEmpty())
            continue;
        const QString text = l10n::callMessage(*l, m.key).value_or(QString());
        // The search respects letter case and finds the name inside longer text. A text that newly
        // mentions the product fails until its key is listed, and a listed text that drops it
        // fails as well.
        EXPECT_EQ(text.contains(product), withProduct.contains(m.key)) << m.key.toStdString();
    }
    // The sweep sees only that the name is present; these rows also fix the words around it, such
    // as "ao Orvanta" in welcome and "em Orvanta" in savedInOrvanta. Of the listed keys,
    // loadFailed has its row in the typography test and brand is checked below, so a change to any
    // listed text means editing an expected value as well.
    expectAll(*l, {
        {"appleDesktopSetupPending", [](auto& l) { return l.appleDesktopSetupPending(); },
         "O login da Apple para Windows está sendo ativado. Tente novamente após a confirmação de Orvanta."},
        {"appleRouteImportHint", [](auto& l) { return l.appleRouteImportHint(); },
         "Verifique as paradas. Defina o nome e os dias no editor; Orvanta recalcula a rota e as distâncias."},
        {"biometricReason", [](auto& l) { return l.biometricReason(); }, "Confirme o acesso ao Orvanta."},
        {"deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
         "Remover este local do seu arquivo na nuvem Orvanta?"},
        {"discoverable", [](auto& l) { return l.discoverable(); }, "Permitir que usuários do Orvanta me encontrem"},
        {"locationDenied", [](auto& l) { return l.locationDenied(); },
         "Permita o acesso à localização para o Orvanta nas configurações do seu dispositivo para centralizar o "
         "mapa na sua posição."},
        {"previewNotice", [](auto& l) { return l.previewNotice(); },
         "Prévia: faça login para salvar lugares na nuvem Orvanta."},
        // The photo is shown on the sharing screens, not in a screen share.
        {"profilePhotoConsentText", [](auto& l) { return l.profilePhotoConsentText(); },
         "Autorizo mostrar esta foto a outros usuários registrados do Orvanta em pesquisas de conta e telas de "
         "compartilhamento. Posso revogar o consentimento da conta."},
        {"profilePhotoVisibility", [](auto& l) { return l.profilePhotoVisibility(); },
         "Mostrar minha foto para usuários Orvanta"},
        {"savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Salvo em Orvanta"},
        {"signInToSave", [](auto& l) { return l.signInToSave(); },
         "Conecte-se com a Apple para salvar seus locais na nuvem Orvanta."},
        {"welcome", [](auto& l) { return l.welcome(); }, "Bem-vindo ao Orvanta"},
    });
    // Only the beginning is fixed, registered sign included, so what follows it in the brand line
    // can change without touching this test.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
}

} // namespace
} // namespace orvanta
