// The Portuguese catalogue: argument order, plural and select outcomes, typography,
// the keys that read as in English and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Gives the caller a Portuguese catalogue to own. The tables receive this function itself, the
// rules call it. The code carries no region, although the wording is held to Brazilian usage by
// the rule on European words further down.
std::unique_ptr<AppLocalizations> portuguese()
{
    return catalogue(QStringLiteral("pt"));
}

// The nouns Portuguese puts after a count; each has a form for 1 and another for most other counts.
const QStringList kPtCountNouns = { QStringLiteral("local"), QStringLiteral("locais"),
    QStringLiteral("ponto"), QStringLiteral("pontos"), QStringLiteral("duplicado"),
    QStringLiteral("duplicados"), QStringLiteral("duplicata"), QStringLiteral("duplicatas"),
    QStringLiteral("grupo"), QStringLiteral("grupos"), QStringLiteral("trecho"), QStringLiteral("trechos"),
    QStringLiteral("foto"), QStringLiteral("fotos"), QStringLiteral("fotografia"),
    QStringLiteral("fotografias"), QStringLiteral("rota"), QStringLiteral("rotas") };

// Runs as part of setting up this variable, with no explicit call. The noun list above is set up
// first, since variables in one source file are initialised in the order they are written. Keep it
// above this line: the count rule reads it directly, without capturing it, and with the order
// reversed anything that ran during registration would find the list not yet built.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Must stay equal to the code given to catalogue() in portuguese(), as the two are written
    // separately.
    checks.code = "pt";

    // Rows pair a call with its full expected text, so a changed blank or full stop fails as
    // surely as a changed word. Several rows sit at a limit: positionRange(1) gives a range whose
    // ends are the same, tourDay(-2) keeps the minus sign, and importResult(0, 3) still shows the
    // zero instead of dropping that half. Digits grouped by the caller, such as 12.345, go in
    // untouched, while integers come out as plain digits.
    checks.addTexts("ArgumentsLandInTheirPlaces", &portuguese,
        {
            // Portuguese names the amount before the member who receives it.
            { "journeyOwes A B C",
                [](auto& l) {
                    // The third argument lands in the middle: A, B, C come out in the order A, C,
                    // B. A template that inserted them in the order of the call would read "A deve
                    // pagar B a C" and turn the creditor into the amount.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A deve pagar C a B" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor is taken from the catalogue itself, so this row depends on two
                    // messages. If the text of journeyFund() changes, "Caixa comum" in the
                    // expected text has to change with it. The decimal comma arrives with the
                    // amount and is not produced here.
                    return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Ana")),
                        QStringLiteral("12,50 BRL"));
                },
                "Caixa comum deve pagar 12,50 BRL a Ana" },
            { "journeyOwes empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " deve pagar  a " },
            { "connectionHours", [](auto& l) { return l.connectionHours(2, 5); }, "2 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Página 2 de 5" },
            { "positionRange", [](auto& l) { return l.positionRange(1); }, "De 1 a 1" },
            { "tourDay negative keeps its sign", [](auto& l) { return l.tourDay(-2); }, "Dia -2" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Locais no arquivo: 40 · selecionados: 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Locais adicionados: 0 · duplicados ignorados: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Atualizados: 4 · Para revisar: 2" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Pontos verificados: 1500 de 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
                "Grupos: 3 · duplicados para unir: 7. Cada grupo manterá um local." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Encontrando locais: 1 de 6" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Fotos analisadas com IA: 5 de 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Locais salvos: 2 de 9" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(3, 8); },
                "Carregando rota: 3 de 8" },
            { "galleryRecognitionTotal 1 is the same template",
                [](auto& l) { return l.galleryRecognitionTotal(1); }, "Total de fotos: 1" },
            { "galleryRecognitionTotal 2000", [](auto& l) { return l.galleryRecognitionTotal(2000); },
                "Total de fotos: 2000" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Analisar fotos (12.345)" },
            // One place takes the singular, every other count the plural.
            { "importSelected 1", [](auto& l) { return l.importSelected(1); }, "Importar 1 local" },
            { "importConfirm two lines", [](auto& l) { return l.importConfirm(3); },
                "Salvar 3 locais selecionados na nuvem Orvanta?\nLocais já existentes serão ignorados." },
            // Brazilian usage counts none in the plural, though the rules file 0 with 1.
            { "importConfirm none", [](auto& l) { return l.importConfirm(0); },
                "Salvar 0 locais selecionados na nuvem Orvanta?\nLocais já existentes serão ignorados." },
            { "addAllToMapConfirm one", [](auto& l) { return l.addAllToMapConfirm(1); },
                "Adicionar 1 local ao seu mapa? Locais já existentes não serão incluídos." },
            // A name takes no article: "O" before it would give every sender one gender.
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Maria")); },
                "Maria enviou uma solicitação de compartilhamento para você." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "Para ativar Touch ID, entre primeiro com e-mail ou Apple. Depois, confirme a ativação neste "
                "dispositivo." },
            // The count stands before the noun it counts.
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Até 2.000 locais por arquivo" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Até 20 MB por arquivo" },
            { "tourTraceUnavailable counts legs", [](auto& l) { return l.tourTraceUnavailable(1); },
                "Trechos sem rota disponível: 1." },
        });

    // What counts is the part after the last dot, compared with regard to letter case, and
    // anything without a case of its own falls back to a generic label. So "x.place" reads
    // "Local", while "created", which is no kind, reads "Atividade". The field "position" means an
    // order ("Ordem") and must not be merged with "longitude", which reads "Posição".
    checks.addTexts("SelectMessagesPickTheirCase", &portuguese,
        {
            // A stop of a tour, not the verb "to stop".
            { "kind tour_stop is a noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
                "Parada" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Busca por IA" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); },
                "Local" },
            { "kind names no case", [](auto& l) { return l.activityKind(QStringLiteral("created")); },
                "Atividade" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Cópia salva" },
            { "verb signed_in", [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); },
                "Sessão iniciada" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Ordem" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Posição" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Chamada solicitada" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Instruções de como chegar solicitadas" },
            { "detail file_import", [](auto& l) { return l.activityDetail(QStringLiteral("file_import")); },
                "Importar arquivo" },
            { "summary tour",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A")); },
                "Passeio · A" },
            { "summary names no case",
                [](auto& l) {
                    // The fallback word of a share is "Conteúdo", not the "Atividade" used for
                    // activity kinds, and the second argument is kept after it.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Conteúdo · A" },
            { "summary empty kind",
                [](auto& l) { return l.receivedShareSummary(QString(), QStringLiteral("A")); },
                "Conteúdo · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // Only "archive" is looked up, as the prefix ends at the last dot. Its label
                    // "Arquivo" is also the word that incomingFile puts before a file name, so the
                    // two texts start alike on purpose of neither check.
                    return l.receivedShareSummary(QStringLiteral("shared.archive"), QStringLiteral("A"));
                },
                "Arquivo · A" },
            { "summary case-sensitive",
                [](auto& l) {
                    // A capital P is enough to miss the case for "place", so the summary falls
                    // back to the generic word instead of reading "Local".
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Conteúdo · Orvanta" },
        });

    // Unlike Polish, this catalogue opens its quotations with U+201C and closes them with U+201D.
    // With empty arguments the fixed part of the template stays whole: the quotes enclose nothing,
    // "Guia · " keeps its last blank, and the full stop after "ativar" stands behind one. The
    // middle dot is written as an escape in some rows and directly in others, but it is the same
    // character.
    checks.addTexts("TypographyIsKept", &portuguese,
        {
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensidade · 40%" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Sé")); },
                "Após \u201cSé\u201d" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Excluir \u201c\u201d?" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 letras minúsculas, números ou _" },
            { "ellipsis character", [](auto& l) { return l.countryCode(); },
                "País (código: IT, FR, \u2026)" },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Guia \u00b7 " },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("viagem.gpx")); },
                "Arquivo \u00b7 viagem.gpx" },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); }, "Conclua o login para ativar ." },
            { "emptyMapTitle splits the phrase", [](auto& l) { return l.emptyMapTitle(); },
                "Seu mapa\ncomeça aqui." },
            { "tagline", [](auto& l) { return l.tagline(); },
                "Um lugar para recordar.\nSua próxima jornada." },
            { "loadFailed", [](auto& l) { return l.loadFailed(); },
                "Não foi possível carregar a nuvem Orvanta.\nVerifique sua conexão e tente novamente." },
        });

    // The product name appears in exactly the plain texts that carry it in English, each word for
    // word as given.
    checks.addTexts("ProductNameStandsWhereExpected", &portuguese,
        {
            { "appleDesktopSetupPending", [](auto& l) { return l.appleDesktopSetupPending(); },
                "O login da Apple para Windows está sendo ativado. Tente novamente após a confirmação do "
                "Orvanta." },
            { "appleRouteImportHint", [](auto& l) { return l.appleRouteImportHint(); },
                "Verifique as paradas. Defina o nome e os dias no editor; Orvanta recalcula a rota e as "
                "distâncias." },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Confirme o acesso ao Orvanta." },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Remover este local do seu arquivo na nuvem Orvanta?" },
            { "discoverable", [](auto& l) { return l.discoverable(); },
                "Permitir que usuários do Orvanta me encontrem" },
            { "locationDenied", [](auto& l) { return l.locationDenied(); },
                "Permita o acesso à localização para o Orvanta nas configurações do seu dispositivo para "
                "centralizar o "
                "mapa na sua posição." },
            { "previewNotice", [](auto& l) { return l.previewNotice(); },
                "Prévia: entre para salvar locais na nuvem Orvanta." },
            // The photo is shown on the sharing screens, not in a screen share.
            { "profilePhotoConsentText", [](auto& l) { return l.profilePhotoConsentText(); },
                "Autorizo mostrar esta foto a outros usuários registrados do Orvanta em pesquisas de conta e "
                "telas de "
                "compartilhamento. Posso revogar o consentimento em Conta." },
            { "profilePhotoVisibility", [](auto& l) { return l.profilePhotoVisibility(); },
                "Mostrar minha foto para usuários Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Salvo no Orvanta" },
            { "signInToSave", [](auto& l) { return l.signInToSave(); },
                "Entre com a Apple para salvar seus locais na nuvem Orvanta." },
            { "welcome", [](auto& l) { return l.welcome(); }, "Bem-vindo ao Orvanta" },
        });

    // Portuguese plural rules put 0 with 1; the fixed "1 trecho" is meant for a single leg only.
    checks.addCountList("LegCountNeverShowsOneLegForNone", &portuguese, &AppLocalizations::tourTraceLegCount,
        {
            { 1, "1 trecho" },
            { 0, "0 trechos" },
            { 2, "2 trechos" },
            { 5, "5 trechos" },
            { 21, "21 trechos" },
            { -1, "-1 trechos" },
            { 1000000, "1000000 trechos" },
            { 2000000, "2000000 trechos" },
        });

    // These are rules and not table rows because the expected text is put together at run time
    // from a second message, myTravels(). Renaming the section therefore calls for the same change
    // in both button texts, while this check can stay as it is.
    checks.addRule("ArgumentsLandInTheirPlaces", [] {
        auto l = portuguese();
        // The gallery's button names the section by the title the section itself shows.
        EXPECT_EQ(l->galleryAddSelected(3), QStringLiteral("Adicionar a %1 (3)").arg(l->myTravels()));
        // The same title again, this time without a count after it.
        EXPECT_EQ(l->galleryOpenLocations(), QStringLiteral("Abrir %1").arg(l->myTravels()));
    });

    // The temporary catalogue exists until the call returns. A noun that newly appears beside a
    // count needs both its singular and its plural in the list above.
    checks.addRule("NoCountStandsBeforeANounThatAgreesWithIt",
        [] { expectNoBareCountNouns(*portuguese(), kPtCountNouns); });

    // The catalogue is written in Brazilian Portuguese; these European words had slipped in beside their
    // Brazilian counterparts ("ficheiro" beside "arquivo", "guardados" beside "salvos").
    checks.addRule("KeepsToBrazilianWords", [] {
        // The word boundary before "partilha" is essential: it lets "compartilhamento", the
        // Brazilian word, pass, since there the letters follow an m. Boundaries also have to know
        // accented letters, which is what the Unicode option is for. Without it the last letter of
        // "ecrã" would not count as part of a word, no boundary would follow it, and the word
        // would be missed. "Sessão iniciada" stays allowed, because the pattern wants the verb
        // before the noun, and "registrados" does not match "registo".
        const QRegularExpression european(
            QStringLiteral("\\b(ficheiros?|utilizador(es)?|partilha\\w*|fotografias?|guardad[oa]s?|ecr\u00e3|"
                           "inici(ar|e) sess\u00e3o|telem\u00f3vel|registo)\\b"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        // Searches every message, not only the plain ones, so texts with arguments are held to the
        // same vocabulary.
        expectNowhere(everyText(*portuguese()), european, "European Portuguese");
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = portuguese();
        // "Tour" with a capital is the telling entry: "tour" in small letters has a label of its
        // own in the share summary, so a comparison that ignored letter case would be exposed
        // here.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Atividade"));
    });

    // Exactly these thirty plain texts hold line breaks, each after a sentence (or a semicolon), two of
    // them twice.
    checks.addRule("LineBreaksStandWhereExpected", [] {
        // The catalogue stays in a named variable because it is read throughout the loop below. A
        // temporary written inside the loop's own range expression would, before C++23, be
        // destroyed before the first pass.
        auto l = portuguese();
        const QSet<QString> twoLines = { QStringLiteral("adminLoadFailed"), QStringLiteral("aiUnavailable"),
            QStringLiteral("collectionFailed"), QStringLiteral("confirmationRequired"),
            QStringLiteral("deleteTagConfirm"), QStringLiteral("deleteTourConfirm"),
            QStringLiteral("emailAuthFailed"), QStringLiteral("emailRegistrationPending"),
            QStringLiteral("emptyMapTitle"), QStringLiteral("invitePrivacy"), QStringLiteral("loadFailed"),
            QStringLiteral("locationUnavailable"), QStringLiteral("nearbyFailed"),
            QStringLiteral("noNearbyTourPlace"), QStringLiteral("noResults"),
            QStringLiteral("operationFailed"), QStringLiteral("photoLoadFailed"),
            QStringLiteral("photoNoGPS"), QStringLiteral("saveFailed"), QStringLiteral("searchFailed"),
            QStringLiteral("sharePrivacy"), QStringLiteral("shareRequestSent"),
            QStringLiteral("shareRequestsHint"), QStringLiteral("signInFailed"),
            QStringLiteral("tagSaveFailed"), QStringLiteral("tagline"), QStringLiteral("tourValidation"),
            QStringLiteral("tryLater") };
        // These hold two breaks and so three lines. Keep a key in one set only: this set is asked
        // first, so a key found in both would be expected to have two breaks.
        const QSet<QString> threeLines
            = { QStringLiteral("importFailed"), QStringLiteral("photoImportFailed") };
        for (const MessageText& m : plainTexts(*l)) {
            const QString& text = m.text;
            // Keys in neither set get 0, so the test also catches a break that turns up in an
            // unlisted text. For example, importFailed expects 2, tagline 1 and welcome 0.
            const int expected = threeLines.contains(m.key) ? 2 : twoLines.contains(m.key) ? 1 : 0;
            // All texts pass through this one statement, so the key is added to the message to
            // tell which of them failed.
            EXPECT_EQ(text.count(u'\n'), expected) << m.key.toStdString();
            // emptyMapTitle is counted but goes no further, because it breaks in the middle of a
            // phrase: its first line is "Seu mapa", which ends in a letter and would fail the test
            // below.
            if (expected == 0 || m.key == u"emptyMapTitle")
                continue;
            // Splitting gives one piece more than there are breaks, and the last piece has no
            // break after it. Taking the first expected pieces leaves it out: with two breaks
            // there are three pieces, of which two are tested. If the count was already wrong, the
            // slice simply stops at the end of the list.
            for (const QString& line : text.split(u'\n').mid(0, expected)) {
                // Asking an empty string for its last character is not allowed, so an empty line
                // yields a null character instead. That matches none of the accepted marks, and
                // two breaks in a row are therefore reported.
                const QChar last = line.isEmpty() ? QChar() : line.back();
                // The semicolon is accepted for one key alone. An exclamation mark or a colon
                // before a break fails; a text that needs one must extend this condition.
                const bool endsClause
                    = last == u'.' || last == u'?' || (m.key == u"deleteTagConfirm" && last == u';');
                EXPECT_TRUE(endsClause) << m.key.toStdString();
            }
            // The loop above looks only at the end of a line, so a blank at the start of the next
            // one is found here.
            EXPECT_FALSE(text.contains(QStringLiteral(" \n")) || text.contains(QStringLiteral("\n ")))
                << m.key.toStdString();
        }
    });

    // Exactly these plain texts read as in English.
    checks.addRule("OnlyTheListedTextsReadAsInEnglish", [] {
        auto pt = portuguese();
        auto en = english();
        const QSet<QString> sameAsEnglish
            = { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") };
        expectPlainTextsAsInEnglishOnly(*pt, sameAsEnglish);
        // These two messages take arguments. Both languages get the same ones, so a difference can
        // only come from the wording around them.
        EXPECT_NE(pt->appleRouteStop(3), en->appleRouteStop(3));
        EXPECT_NE(
            pt->mapPhotoPanorama(QStringLiteral("Lisboa")), en->mapPhotoPanorama(QStringLiteral("Lisboa")));
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = portuguese();
        // The Polish catalogue demands these three pairs as well, along with others that are not
        // required here. Changing the text of one key means changing its partner too.
        expectSameTexts(*l,
            {
                { "iconActivities", "tourCostActivity" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = portuguese();
        // Only plain texts are compared with English in this call, and both arguments have to name
        // that same set. Messages with a count, such as importConfirm, have the product name
        // checked as part of their expected text in the rows above.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        // Fixes only how the text begins, the registered sign included; what follows is left open.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
