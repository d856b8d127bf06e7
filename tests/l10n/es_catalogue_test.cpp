// The Spanish catalogue: completeness, where arguments land (the amount before the creditor, counts
// before the verb), plural and select outcomes, typography (¿?, « », …, line breaks), the informal
// register, the keys that read as in English and the keys that carry the product name.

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

// Checks the Spanish catalogue in two ways: tables of exact texts for chosen calls, and loops over
// the message index for rules that hold across many keys. For messages with arguments the loops
// make up distinct sample values, so they can verify that the values arrive without knowing the
// wording. The tables then fix what a loop cannot judge, such as the order of the arguments,
// plural forms and select labels. Tests look up the catalogues they need themselves and do not
// depend on each other.
std::unique_ptr<AppLocalizations> spanish()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("es")});
}

std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// A labelled call with its expected result. Keeping the call as a function lets a row use the
// catalogue more than once, as the cash fund row does when it passes the catalogue's own fund
// label as the debtor.
struct Case {
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

// A row that fails does not stop the loop, so one run shows every wrong text in the table together
// with its label.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Distinct argument values, so a placeholder that was dropped or swapped shows in the result.
QVariantList sampleArguments(const l10n::MessageInfo& m)
{
    QVariantList args;
    int n = 0;
    for (const QString& declared : m.arguments) {
        // Counted for both kinds of argument, so the number in a sample is its position: a text in
        // first place and an integer in second give "<arg1>" and 7302.
        ++n;
        if (declared.endsWith(QStringLiteral(":int")))
            args << QVariant(7300 + n);
        else
            args << QVariant(QStringLiteral("<arg%1>").arg(n));
    }
    return args;
}

bool isSelect(const QString& key)
{
    // Kept by hand, because the argument declarations only tell integers from other types here. A
    // new select message has to be added, or the test of all arguments will look for its code in
    // the text, where only the label chosen by that code appears.
    static const QSet<QString> selects = {QStringLiteral("activityKind"), QStringLiteral("activityVerb"),
                                          QStringLiteral("activityField"), QStringLiteral("activityDetail"),
                                          QStringLiteral("receivedShareSummary")};
    return selects.contains(key);
}

QString plainText(const AppLocalizations& l, const QString& key)
{
    // A key that yields no value reads as an empty text, so the loops below can go on without a
    // separate check.
    return l10n::callMessage(l, key).value_or(QString());
}

TEST(SpanishCatalogue, LookupAnswersEverySpanishLocale)
{
    // 419 is the numeric region code for Latin America. It is included so that a region that is
    // not a two-letter country code also leads to the Spanish catalogue.
    for (const QString& region : {QString(), QStringLiteral("ES"), QStringLiteral("MX"), QStringLiteral("419")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("es"), {}, region});
        // Ends the test when nothing was found, since the pointer is dereferenced right after.
        ASSERT_TRUE(l) << region.toStdString();
        EXPECT_EQ(l->localeName(), QStringLiteral("es")) << region.toStdString();
        EXPECT_EQ(l->close(), QStringLiteral("Cerrar"));
    }
}

TEST(SpanishCatalogue, MessageFileIsComplete)
{
    // Asks for the gaps directly, because a key that falls back to English still gives a text and
    // could pass the looser checks further down.
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("es"));
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

// Every argument of every message reaches its text, and no placeholder is left unfilled.
TEST(SpanishCatalogue, EveryArgumentReachesItsText)
{
    auto l = spanish();
    int withArguments = 0;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (m.arguments.isEmpty())
            continue;
        ++withArguments;
        // Integer samples are looked for as plain digits, so this also requires that numbers are
        // inserted without grouping: 7301 shown as "7.301" would count as lacking.
        const QVariantList args = sampleArguments(m);
        const QString text = l10n::callMessage(*l, m.key, args).value_or(QString());
        // Also catches a key that gave no value at all, which was turned into an empty text above.
        EXPECT_FALSE(text.isEmpty()) << m.key.toStdString();
        // The samples are written with angle brackets and contain no braces, so a brace in the
        // result can only come from the message itself.
        EXPECT_FALSE(text.contains(u'{') || text.contains(u'}')) << m.key.toStdString() << ": " << text.toStdString();
        // A select argument picks a case instead of appearing.
        for (int i = isSelect(m.key) ? 1 : 0; i < args.size(); ++i)
            EXPECT_TRUE(text.contains(args[i].toString())) << m.key.toStdString() << " lacks argument " << i;
    }
    EXPECT_EQ(withArguments, 59);
}

// The loop above proves that each value arrives but not where; these rows fix the place. In
// journeyOwes the arguments are debtor, creditor and amount, while the Spanish sentence puts the
// amount second, so filling them in by position instead of by name would give a wrong sentence.
TEST(SpanishCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = spanish();
    // Messages without a singular form keep the plural noun for 1, as in "1 grupos". Empty
    // arguments leave the fixed words and their spaces as they are, so the expected text of the
    // empty journeyOwes row starts and ends with a space. Numbers that the caller passes as
    // strings keep the caller's own separators.
    expectAll(*l, {
        {"journeyOwes: the amount comes before the creditor",
         [](auto& l) {
             return l.journeyOwes(QVariant(QStringLiteral("Lucía")), QVariant(QStringLiteral("Pablo")),
                                  QStringLiteral("12.50 EUR"));
         },
         "Lucía debe pagar 12.50 EUR a Pablo"},
        {"journeyOwes out of the cash fund",
         [](auto& l) {
             return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Pablo")),
                                  QStringLiteral("8.00 EUR"));
         },
         "Fondo común debe pagar 8.00 EUR a Pablo"},
        {"journeyOwes empty arguments keep the fixed words",
         [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
         " debe pagar  a "},
        {"galleryProgress: counts first, verb last", [](auto& l) { return l.galleryProgress(5, 80); },
         "5 de 80 fotos analizadas"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(3, 40); }, "3 de 40 fotos analizadas con IA"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "2 de 9 lugares guardados"},
        {"geographyRepairProgress, no grouping", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "Se han verificado 1500 de 20000 puntos"},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Buscando lugares: 1 de 6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Cargando ruta: 7 de 8"},
        {"printPage", [](auto& l) { return l.printPage(1, 1); }, "Página 1 de 1"},
        {"positionRange single entry", [](auto& l) { return l.positionRange(1); }, "De 1 a 1"},
        {"importPreviewCount: total, then selected", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 ubicaciones en el archivo · 12 seleccionadas"},
        {"importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
         "0 ubicaciones añadidas · 3 duplicados omitidos"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Actualizados: 4 · Por revisar: 2"},
        {"mergeAllPlacesSummary: groups, then duplicates", [](auto& l) { return l.mergeAllPlacesSummary(1, 3); },
         "1 grupos: 3 duplicados para combinar. Cada grupo conservará un lugar."},
        {"mergeAllPlacesDone", [](auto& l) { return l.mergeAllPlacesDone(1); },
         "Combinación completada: 1 duplicados combinados."},
        {"geographyCountsIncomplete keeps the plural noun", [](auto& l) { return l.geographyCountsIncomplete(1); },
         "Aún faltan datos de ciudad y país para 1 lugares."},
        {"connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min"},
        // Spanish gives this message no singular form: 1 is inserted like any other count.
        {"galleryRecognitionTotal 1", [](auto& l) { return l.galleryRecognitionTotal(1); }, "Total de fotos: 1"},
        {"galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); }, "Total de fotos: 0"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); }, "Analizar 12.345 fotos"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
         "Hasta 2.000 lugares por archivo"},
        {"importMaximumFileSize in megabytes", [](auto& l) { return l.importMaximumFileSize(20); },
         "Hasta 20 MB por archivo"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Añadir a Locations (3)"},
        // The count is a number of legs, not the label of a leg.
        {"tourTraceUnavailable counts the legs", [](auto& l) { return l.tourTraceUnavailable(1); },
         "Ruta no disponible para 1 trayectos."},
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Elena")); },
         "Elena te ha enviado una solicitud para compartir."},
        {"sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Ana")); }, "Enviar a Ana"},
        {"tourDay", [](auto& l) { return l.tourDay(12); }, "Día 12"},
        {"appleRouteStop", [](auto& l) { return l.appleRouteStop(4); }, "Parada 4"},
        {"tourAiElapsed", [](auto& l) { return l.tourAiElapsed(QStringLiteral("03:07")); },
         "Tiempo transcurrido: 03:07"},
    });
}

// The singular belongs to 1 alone, and 21 guards against a rule based on the last digit. The two
// large counts must give the ordinary plural and not an empty text or an English one, even though
// the message has no form of its own for them.
TEST(SpanishCatalogue, LegCountUsesOneFormForOneOnly)
{
    auto l = spanish();
    // Each row is reported with its count, so a failure shows which number chose the wrong form.
    const struct {
        int count;
        const char* expected;
    } cases[] = {{0, "0 tramos"}, {1, "1 tramo"}, {2, "2 tramos"}, {21, "21 tramos"},
                 // A multiple of a million is "many" in Spanish; the message has no such form.
                 {1000000, "1000000 tramos"}, {2000000, "2000000 tramos"}};
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.expected)) << c.count;
}

// The label depends on the message as well as on the code: "position" as a field reads "Orden",
// while the two coordinates share "Ubicación". Codes with a dot are matched by the part after the
// last one, so "shared.tour" is treated as "tour".
TEST(SpanishCatalogue, SelectMessagesPickTheirCase)
{
    auto l = spanish();
    // "Place" with a capital matches no case and gives the generic "Contenido", whereas "place"
    // gives "Ubicación". The sender is inserted as it is, even when it is the product name or
    // empty.
    expectAll(*l, {
        // A tour stop is the noun, not the command to halt.
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Parada"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); }, "Foto"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Búsqueda con IA"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Copia guardada"},
        {"verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); }, "Sesión cerrada"},
        {"field position is the order", [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Orden"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "Ubicación"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "Ubicación"},
        {"field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); }, "Días"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); }, "Llamada solicitada"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "Indicaciones solicitadas"},
        {"detail email", [](auto& l) { return l.activityDetail(QStringLiteral("email")); },
         "Iniciar sesión con correo electrónico"},
        {"summary archive",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Elena")); },
         "Archivo · Elena"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Elena")); },
         "Recorrido · Elena"},
        {"summary capitalised kind",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "Contenido · Orvanta"},
        {"summary empty sender", [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
         "Ubicación · "},
    });
    // The four activity messages share this one label for codes they do not know, so one constant
    // serves for all of them.
    const QString activity = QStringLiteral("Actividad");
    // Covers no code at all, a code without a case and a known code written with a capital. The
    // summary has its own generic word and must keep the sender behind it.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
        EXPECT_EQ(l->receivedShareSummary(code, QStringLiteral("Elena")), QString::fromUtf8("Contenido · Elena"))
            << code.toStdString();
    }
}

// The table fixes punctuation in complete texts, including messages with arguments. The loop after
// it looks only at messages without arguments, so the quotes around an inserted name are checked
// in the table alone.
TEST(SpanishCatalogue, TypographyIsKept)
{
    auto l = spanish();
    // Empty values are tried on purpose: the marks and separators belong to the message, so
    // "¿Eliminar «»?" and "Guía · " remain when the value is missing. Texts on two lines are
    // compared with their break, so replacing it with a space fails.
    expectAll(*l, {
        {"blank before the percent sign", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "Intensidad · 40 %"},
        {"deleteCollectionTitle angle quotes", [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Roma")); },
         "¿Eliminar «Roma»?"},
        {"deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "¿Eliminar «»?"},
        {"moveAfter angle quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Sevilla")); },
         "Después de «Sevilla»"},
        {"incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("ruta.gpx")); }, "Archivo · ruta.gpx"},
        {"incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Guía · "},
        {"biometricSetupPending empty method", [](auto& l) { return l.biometricSetupPending(QString()); },
         "Completa el inicio de sesión para activar ."},
        {"addAllToMapConfirm on two lines", [](auto& l) { return l.addAllToMapConfirm(3); },
         "¿Añadir 3 lugares a tu mapa?\nLos lugares ya existentes quedan excluidos."},
        {"loading ellipsis character", [](auto& l) { return l.loading(); }, "Cargando…"},
        {"countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "País (código: IT, FR, …)"},
        {"tourAiSavedRequired quotes option names", [](auto& l) { return l.tourAiSavedRequired(); },
         "Selecciona al menos un lugar guardado, o elige «Nuevo» o «Mixto»."},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "Tu mapa\ncomienza aquí."},
        {"tagline line break", [](auto& l) { return l.tagline(); }, "Un lugar para recordar.\nTu próximo viaje."},
        {"signInFailed line break after the sentence", [](auto& l) { return l.signInFailed(); },
         "El inicio de sesión con Apple aún no está disponible.\nPor favor, inténtalo de nuevo más tarde."},
        {"saveFailed", [](auto& l) { return l.saveFailed(); },
         "No se pudo guardar el lugar.\nPor favor, inténtalo de nuevo."},
        {"operationFailed", [](auto& l) { return l.operationFailed(); }, "La operación ha fallado.\nInténtalo de nuevo."},
        {"retry", [](auto& l) { return l.retry(); }, "Reintentar"},
        {"remove", [](auto& l) { return l.remove(); }, "Eliminar"},
        {"journeyAmount", [](auto& l) { return l.journeyAmount(); }, "Importe"},
        // The one formal text: the reader confirms with the operator.
        {"connectionResearchScope", [](auto& l) { return l.connectionResearchScope(); },
         "Información orientativa: confirme horarios y disponibilidad con el operador."},
    });
    // Every plain text: a question opens with ¿, no exclamations, no three full stops, no straight or
    // curly double quotes (names stand in « »), and the user is never addressed as "usted".
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (!m.arguments.isEmpty())
            continue;
        const QString text = plainText(*l, m.key);
        const std::string key = m.key.toStdString();
        // Equal counts catch a question that lacks its opening mark. They do not look at the
        // position, so a mark in the wrong place would still pass.
        EXPECT_EQ(text.count(u'?'), text.count(u'¿')) << key;
        EXPECT_FALSE(text.contains(u'!')) << key;
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << key;
        // Curly quotes are ruled out along with the straight one, so a quotation copied over from
        // the English text does not go unnoticed.
        EXPECT_FALSE(text.contains(u'"') || text.contains(u'\u201c') || text.contains(u'\u201d')) << key;
        // Looks for the word itself anywhere in the text, which also finds "ustedes". Formal verb
        // forms are not recognised, and so the text with "confirme" in the table above passes.
        EXPECT_FALSE(text.contains(QStringLiteral("usted"), Qt::CaseInsensitive)) << key;
    }
}

// Only the sort ranges, the colour and the two duration templates read as in English.
TEST(SpanishCatalogue, OnlyTheListedKeysMatchEnglish)
{
    // Unlike the checks on plain texts, this one includes messages with arguments. Both languages
    // get the same sample values, so connectionHours gives "7301 h 7302 min" on both sides and
    // counts as equal.
    auto es = spanish();
    auto en = english();
    QStringList same;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        const QVariantList args = sampleArguments(m);
        // Compares the results as returned, without a substitute for a missing one, so a key that
        // neither language answered would also be listed as the same.
        if (l10n::callMessage(*es, m.key, args) == l10n::callMessage(*en, m.key, args))
            same << m.key;
    }
    // Keys are collected in the order of the index. Sorting makes the comparison independent of
    // that order, which means the expected list has to be kept in sorted order when a key is
    // added.
    same.sort();
    EXPECT_EQ(same, (QStringList{QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending"),
                                 QStringLiteral("color"), QStringLiteral("connectionHours"),
                                 QStringLiteral("connectionMinutes")}));
}

// Each pair is reached through different keys but must read the same. Changing the translation of
// one key without the other fails here, whatever the new wording is.
TEST(SpanishCatalogue, KeysThatShareTextAgree)
{
    auto l = spanish();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

// The product name appears in exactly these plain texts, unchanged and without an article of its own.
TEST(SpanishCatalogue, ProductNameStandsWhereExpected)
{
    auto l = spanish();
    // The set has to match exactly. A key is added when its translation starts to mention the name
    // and removed when it no longer does.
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
        const QString text = plainText(*l, m.key);
        // The comparison respects case, so the name written in lower case or in capitals counts as
        // absent and fails for a listed key.
        EXPECT_EQ(text.contains(product), withProduct.contains(m.key)) << m.key.toStdString();
        // Searches for a sequence of characters and not for whole words, so "del Orvanta" is
        // caught too, because it ends in "el Orvanta".
        EXPECT_FALSE(text.contains(QStringLiteral("el Orvanta")) || text.contains(QStringLiteral("la Orvanta")))
            << m.key.toStdString();
    }
    // importConfirm has an argument and is passed over by the loop, so its row is the only check
    // of the name in that message. The rows also fix where the line breaks stand.
    expectAll(*l, {
        {"deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
         "¿Eliminar este lugar de tu archivo en la nube de Orvanta?"},
        {"loadFailed", [](auto& l) { return l.loadFailed(); },
         "No se pudo cargar la nube de Orvanta.\nComprueba tu conexión y vuelve a intentarlo."},
        {"importConfirm on two lines", [](auto& l) { return l.importConfirm(4); },
         "¿Guardar las 4 ubicaciones seleccionadas en la nube Orvanta?\nLas ubicaciones que ya existen se omitirán."},
        {"savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Guardado en Orvanta"},
        {"welcome", [](auto& l) { return l.welcome(); }, "Bienvenido a Orvanta"},
    });
    // Decoded from UTF-8 because the registered sign lies outside ASCII. Only the beginning is
    // fixed; what follows the sign may change.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
}

} // namespace
} // namespace orvanta
