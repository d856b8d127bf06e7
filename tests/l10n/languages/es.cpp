// The Spanish catalogue: where arguments land (the amount before the creditor, counts
// before the verb), plural and select outcomes, typography (¿?, « », …, line breaks), the informal
// register, the keys that read as in English and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Pins the wording of the Spanish message catalogue by calling its methods with fixed arguments
// and comparing the results with complete expected texts. The entry point is the registration
// below: its lambda fills one LanguageChecks object with tables of texts, a list of counts and a
// set of rules, and returns it. The tables and the count list receive the address of spanish() as
// a factory, while the rules call it themselves, so no catalogue is kept in a global here. Tables
// fix single messages, and most rules sweep a whole group of messages for something that must hold
// across it. A rule that carries a table's name extends the same subject beyond the table's
// examples.
std::unique_ptr<AppLocalizations> spanish()
{
    return catalogue(QStringLiteral("es"));
}

// The plural nouns this catalogue puts after counts; after a bare number they read wrong for 1, so a
// text names such a count after a label ("…: {count}") or in a plural message.
const QStringList kEsCountNouns = { QStringLiteral("lugares"), QStringLiteral("ubicaciones"),
    QStringLiteral("duplicados"), QStringLiteral("grupos"), QStringLiteral("puntos"),
    QStringLiteral("tramos"), QStringLiteral("trayectos"), QStringLiteral("fotos"), QStringLiteral("rutas"),
    QStringLiteral("recorridos") };

// The variable exists for its initialiser: registerLanguageChecks is called while the
// namespace-scope objects of the program are initialised, before any code here is called by name.
// Nothing reads the value afterwards, hence [[maybe_unused]]. The noun list stands above it
// because objects in one source file are initialised in the order of their definition, so the list
// is already filled when the registration runs. The unnamed namespace lets each language use the
// same variable name without a clash at link time.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // This code labels the set of checks, while the literal in spanish() selects the catalogue.
    // They are two separate strings, so a copy of this code for another language has to change
    // both.
    checks.code = "es";

    // An entry is a label, a call and the complete expected text, so a moved blank or full stop
    // counts as a difference. The lambdas take auto& and therefore don't spell out the catalogue's
    // type. Counts passed as numbers appear without grouping, as 1500 and 20000 show, while counts
    // passed as strings keep the caller's separator: "12.345" comes back as 12.345. Two-argument
    // messages use unequal numbers where a swap should show; importPreviewCount(40, 12) must give
    // 40 as the total and 12 as the selection. The single-page call printPage(1, 1) can't reveal a
    // swap.
    checks.addTexts("ArgumentsLandInTheirPlaces", &spanish,
        {
            { "journeyOwes: the amount comes before the creditor",
                [](auto& l) {
                    // The arguments go in as debtor, creditor and amount, but the sentence uses
                    // them in the order first, third, second: Lucía, 12.50 EUR, Pablo. The amount
                    // is a finished string, so its decimal point stays as given and isn't turned
                    // into a Spanish comma.
                    return l.journeyOwes(QVariant(QStringLiteral("Lucía")), QVariant(QStringLiteral("Pablo")),
                        QStringLiteral("12.50 EUR"));
                },
                "Lucía debe pagar 12.50 EUR a Pablo" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor is the catalogue's own journeyFund() text instead of a person's
                    // name. The expected sentence therefore fixes two messages at once: a new
                    // wording for the fund changes this result too, even if journeyOwes stays as
                    // it is.
                    return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Pablo")),
                        QStringLiteral("8.00 EUR"));
                },
                "Fondo común debe pagar 8.00 EUR a Pablo" },
            { "journeyOwes empty arguments keep the fixed words",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " debe pagar  a " },
            { "galleryProgress: counts first, verb last", [](auto& l) { return l.galleryProgress(5, 80); },
                "Fotos analizadas: 5 de 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(3, 40); },
                "Fotos analizadas con IA: 3 de 40" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Lugares guardados: 2 de 9" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Puntos verificados: 1500 de 20000" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Buscando lugares: 1 de 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Cargando ruta: 7 de 8" },
            { "printPage", [](auto& l) { return l.printPage(1, 1); }, "Página 1 de 1" },
            { "positionRange single entry", [](auto& l) { return l.positionRange(1); }, "De 1 a 1" },
            { "importPreviewCount: total, then selected",
                [](auto& l) { return l.importPreviewCount(40, 12); },
                "Lugares en el archivo: 40 · Seleccionados: 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Lugares añadidos: 0 · Duplicados omitidos: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Actualizados: 4 · Por revisar: 2" },
            { "mergeAllPlacesSummary: groups, then duplicates",
                [](auto& l) { return l.mergeAllPlacesSummary(1, 3); },
                "Grupos: 1. Duplicados para combinar: 3. Cada grupo conservará un lugar." },
            { "mergeAllPlacesDone", [](auto& l) { return l.mergeAllPlacesDone(1); },
                "Combinación completada. Duplicados combinados: 1." },
            { "geographyCountsIncomplete keeps the plural noun",
                [](auto& l) { return l.geographyCountsIncomplete(1); },
                "Lugares a los que aún les faltan datos de ciudad y país: 1." },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            // Spanish gives this message no singular form: 1 is inserted like any other count.
            { "galleryRecognitionTotal 1", [](auto& l) { return l.galleryRecognitionTotal(1); },
                "Total de fotos: 1" },
            { "galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); },
                "Total de fotos: 0" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Analizar 12.345 fotos" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Hasta 2.000 lugares por archivo" },
            { "importMaximumFileSize in megabytes", [](auto& l) { return l.importMaximumFileSize(20); },
                "Hasta 20 MB por archivo" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Añadir a Ubicaciones (3)" },
            // The count is a number of legs, not the label of a leg.
            { "tourTraceUnavailable counts the legs", [](auto& l) { return l.tourTraceUnavailable(1); },
                "Tramos sin ruta disponible: 1." },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Elena")); },
                "Elena te ha enviado una solicitud para compartir." },
            { "sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Ana")); },
                "Enviar a Ana" },
            { "tourDay", [](auto& l) { return l.tourDay(12); }, "Día 12" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(4); }, "Parada 4" },
            { "tourAiElapsed", [](auto& l) { return l.tourAiElapsed(QStringLiteral("03:07")); },
                "Tiempo transcurrido: 03:07" },
        });

    // The argument of these messages is a key that selects a word and isn't shown itself.
    // Different keys may share a word: latitude and longitude both give "Ubicación". A key with
    // dots is judged by its last part, so "x.photo" reads as photo and gives "Foto". Keys that
    // select no word of their own are covered by the rule of the same name further down, which
    // expects the generic label.
    checks.addTexts("SelectMessagesPickTheirCase", &spanish,
        {
            // A tour stop is the noun, not the command to halt.
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Parada" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "Foto" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Búsqueda con IA" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Copia guardada" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Sesión cerrada" },
            { "field position is the order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Orden" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Ubicación" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Ubicación" },
            { "field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
                "Días" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Llamada solicitada" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Indicaciones solicitadas" },
            { "detail email", [](auto& l) { return l.activityDetail(QStringLiteral("email")); },
                "Iniciar sesión con correo electrónico" },
            { "summary archive",
                [](auto& l) {
                    // The first argument selects the word before the dot and the second is the
                    // sender, inserted as it stands. A swap would show at once, since "Elena" is
                    // no known kind and would not give "Archivo".
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Elena"));
                },
                "Archivo · Elena" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix "shared." must not reach the lookup: what counts is "tour", which
                    // gives "Recorrido". Were the whole string compared, the summary would fall
                    // back to the generic "Contenido".
                    return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Elena"));
                },
                "Recorrido · Elena" },
            { "summary capitalised kind",
                [](auto& l) {
                    // Matching is case-sensitive. The lower-case "place" gives "Lugar" in the last
                    // entry of this table, but "Place" matches nothing and gives "Contenido". The
                    // sender here is the product name, which passes through like any other sender.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Contenido · Orvanta" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
                "Lugar · " },
        });

    // Empty arguments are given on purpose in several entries: the marks around the gap belong to
    // the message, so an empty collection name still yields «» and an empty method leaves the
    // blank before the full stop. Line breaks are part of the texts as well, which makes "\n" and
    // a blank different results. Where an expected text is split over two source lines, the
    // compiler joins the adjacent literals and no break is added.
    checks.addTexts("TypographyIsKept", &spanish,
        {
            { "blank before the percent sign",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensidad · 40 %" },
            { "deleteCollectionTitle angle quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Roma")); },
                "¿Eliminar «Roma»?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "¿Eliminar «»?" },
            { "moveAfter angle quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Sevilla")); },
                "Después de «Sevilla»" },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("ruta.gpx")); },
                "Archivo · ruta.gpx" },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Guía · " },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Completa el inicio de sesión para activar ." },
            { "addAllToMapConfirm on two lines", [](auto& l) { return l.addAllToMapConfirm(3); },
                "¿Añadir 3 lugares a tu mapa?\nLos lugares ya existentes quedan excluidos." },
            { "loading ellipsis character", [](auto& l) { return l.loading(); }, "Cargando…" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "País (código: IT, FR, …)" },
            { "tourAiSavedRequired quotes option names", [](auto& l) { return l.tourAiSavedRequired(); },
                "Selecciona al menos un lugar guardado, o elige «Nuevo» o «Mixto»." },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Tu mapa\ncomienza aquí." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Un lugar para recordar.\nTu próximo viaje." },
            { "signInFailed line break after the sentence", [](auto& l) { return l.signInFailed(); },
                "El inicio de sesión con Apple aún no está disponible.\nPor favor, inténtalo de nuevo más "
                "tarde." },
            { "saveFailed", [](auto& l) { return l.saveFailed(); },
                "No se pudo guardar el lugar.\nPor favor, inténtalo de nuevo." },
            { "operationFailed", [](auto& l) { return l.operationFailed(); },
                "La operación ha fallado.\nInténtalo de nuevo." },
            { "retry", [](auto& l) { return l.retry(); }, "Reintentar" },
            { "remove", [](auto& l) { return l.remove(); }, "Eliminar" },
            { "journeyAmount", [](auto& l) { return l.journeyAmount(); }, "Importe" },
            { "connectionResearchScope addresses the user as every text does",
                [](auto& l) { return l.connectionResearchScope(); },
                "Información orientativa: confirma horarios y disponibilidad con el operador." },
        });

    // The product name appears in exactly the plain texts that carry it in English, unchanged and
    // without an article of its own.
    checks.addTexts("ProductNameStandsWhereExpected", &spanish,
        {
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "¿Eliminar este lugar de tu archivo en la nube de Orvanta?" },
            { "loadFailed", [](auto& l) { return l.loadFailed(); },
                "No se pudo cargar la nube de Orvanta.\nComprueba tu conexión y vuelve a intentarlo." },
            { "importConfirm on two lines", [](auto& l) { return l.importConfirm(4); },
                "¿Guardar los 4 lugares seleccionados en la nube de Orvanta?\nLos lugares que ya existen se "
                "omitirán." },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Guardado en Orvanta" },
            { "welcome", [](auto& l) { return l.welcome(); }, "Bienvenido a Orvanta" },
        });

    // The method is passed as a member pointer, so the list holds just the count and its expected
    // text. The singular belongs to the number 1 itself and not to numbers that end in 1, which is
    // why 21 stands beside it: "1 tramo" but "21 tramos". Zero takes the plural. The large values
    // also show that the digits stay ungrouped, as 1000000.
    checks.addCountList("LegCountUsesOneFormForOneOnly", &spanish, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 tramos" },
            { 1, "1 tramo" },
            { 2, "2 tramos" },
            { 21, "21 tramos" },
            // A multiple of a million is "many" in Spanish; the message has no such form.
            { 1000000, "1000000 tramos" },
            { 2000000, "2000000 tramos" },
        });

    // The lambda captures nothing, because kEsCountNouns lives at namespace scope. The catalogue
    // made by spanish() is a temporary that lives until the end of the full expression, so it is
    // still there during the call. When a new text puts another plural noun after a count, that
    // noun has to join the list for the rule to know it.
    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*spanish(), kEsCountNouns); });

    // Every argument of every message reaches its text, and no placeholder is left unfilled.
    checks.addRule("EveryArgumentReachesItsText", [] {
        auto l = spanish();
        // Messages::WithArguments narrows the sweep to messages that take arguments, since the
        // others have nothing to fill in. The marked arguments are values that can be recognised
        // again in the finished text.
        const auto texts = messageTexts(*l, Messages::WithArguments, markedArguments(7300));
        // The number guards the sweep itself: a loop over too few messages would pass without
        // having looked at the rest. It has to be changed whenever a message with arguments is
        // added or removed, here and in the Finnish checks, which expect the same 65. EXPECT_EQ
        // doesn't end the test, so the loop below still runs after a mismatch.
        EXPECT_EQ(texts.size(), 65);
        for (const MessageText& m : texts)
            expectArgumentsFilledIn(m);
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = spanish();
        // Three kinds of input must end at the generic label: an empty key, a word without a case
        // of its own, and a capitalised spelling. An unknown key thus gives the reader "Actividad"
        // and not the raw key.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Actividad"));
        // The same three inputs go through the share summary, where the sender must survive the
        // fallback: the word becomes "Contenido" and "Elena" still follows the dot.
        expectGenericShareSummary(*l, { QString(), "google", "Tour" }, "Elena", "Contenido · Elena");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = spanish();
        // Every plain text: a question opens with ¿, no exclamations, no three full stops, no straight or
        // curly double quotes (names stand in « »), and the user is never addressed as "usted".
        const auto texts = plainTexts(*l);
        // The check concerns the pair of marks, so a text without any question is no failure.
        // "¿Eliminar este lugar de tu archivo en la nube de Orvanta?" has both marks and passes;
        // without the first one it would be reported.
        expectPaired(texts, u'¿', u'?', "question without its opening mark");
        expectNowhere(texts, u'!', "exclamation mark");
        // The search is for three separate full stops. "Cargando…" passes because its ellipsis is
        // a single character.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // The character class holds the straight mark and both curly ones. Angle quotes are not in
        // it, so the option names «Nuevo» and «Mixto» in tourAiSavedRequired remain allowed.
        expectNowhere(texts, QRegularExpression(QStringLiteral("[\"\u201c\u201d]")), "double quotes");
        // The pattern ignores case and has no word boundaries, so it finds "Usted" at the start of
        // a sentence and the plural "ustedes" as well.
        expectNowhere(texts,
            QRegularExpression(QStringLiteral("usted"), QRegularExpression::CaseInsensitiveOption),
            "formal address");
    });

    // Only the sort ranges, the colour, the two duration templates and the join of the AI review's
    // two findings read as in English.
    checks.addRule("OnlyTheListedKeysMatchEnglish", [] {
        const auto texts = messageTexts(*spanish(), Messages::Every, markedArguments(7300));
        // Messages::Every brings in texts with and without arguments, so templates such as "1 h 5
        // min" are compared too. A new text that happens to equal the English one shows up here as
        // an extra key: either it still needs translating or it belongs in this list.
        expectKeys(keysAsInEnglish(texts),
            { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending"),
                QStringLiteral("color"), QStringLiteral("connectionHours"),
                QStringLiteral("connectionMinutes"), QStringLiteral("galleryAiOutcome") },
            "as in English");
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = spanish();
        const auto texts = plainTexts(*l);
        expectProductNameWhereEnglishHasIt(texts, Messages::Plain);
        // The article must stand directly before the name to match. "la nube de Orvanta" passes,
        // because its article belongs to "nube", while "la Orvanta" is found. "del Orvanta" is
        // found too, since the pattern has no word boundary and "del" ends in "el".
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("(el|la) Orvanta")), "product name with an article");
        // Just the beginning is compared, so whatever follows the registered sign may be
        // translated freely. The sign is outside ASCII, which is why the literal is decoded as
        // UTF-8.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
