// The Romanian catalogue: argument order, plural and select outcomes, typography,
// the keys that repeat another key's text, the keys that read as in English and the keys that
// carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Builds a fresh Romanian catalogue on each call and hands its ownership to the caller. The tables
// below receive the address of this function, not a catalogue, while the rules call it themselves
// and keep the result in a local, so it lives until that rule returns.
std::unique_ptr<AppLocalizations> romanian()
{
    // The same code stands again in checks.code below; the two are separate literals and must be
    // changed together.
    return catalogue(QStringLiteral("ro"));
}

// Registration happens as a side effect of initialising this constant, so no call from elsewhere
// has to name this file. Nothing reads the value, hence maybe_unused. If the file is put in a
// static library, a linker may drop it because no symbol in it is referenced, and the Romanian
// checks would then vanish without an error.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "ro";

    // Each row gives a label, a call and the exact text expected. Numbers passed as integers come
    // out as bare digits, 1200 and not 1.200, while numbers passed as strings keep the caller's
    // grouping, as in "12.345". Empty arguments leave the surrounding blanks in place: journeyOwes
    // with three empty values starts with one blank and ends with two, so the blanks in that
    // literal must not be trimmed.
    checks.addTexts("ArgumentsLandInTheirPlaces", &romanian,
        {
            { "journeyOwes keeps debtor, creditor, amount",
                [](auto& l) {
                    // Three different letters make a swapped placeholder visible: with debtor and
                    // creditor exchanged the sentence would start with B and end in "lui A C".
                    // Equal or empty values would hide such a mistake.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A trebuie să îi plătească lui B C" },
            { "journeyOwes with names and money",
                [](auto& l) {
                    // The amount goes in as finished text. "12.50 RON" comes out with its dot and
                    // currency code untouched, so the message does no money formatting for the
                    // locale; that is left to whoever calls it.
                    return l.journeyOwes(QVariant(QStringLiteral("Ioana")), QVariant(QStringLiteral("Mihai")),
                        QStringLiteral("12.50 RON"));
                },
                "Ioana trebuie să îi plătească lui Mihai 12.50 RON" },
            { "journeyOwes with empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " trebuie să îi plătească lui  " },
            { "connectionHours", [](auto& l) { return l.connectionHours(2, 5); }, "2 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Pagina 2 din 5" },
            { "positionRange", [](auto& l) { return l.positionRange(1); }, "De la 1 la 1" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "Locuri adăugate: 1200 · Duplicate omise: 3" },
            { "importResult with nothing added", [](auto& l) { return l.importResult(0, 3); },
                "Locuri adăugate: 0 · Duplicate omise: 3" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Locuri în fișier: 40 · Selectate: 12" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Puncte verificate: 1500 din 20000" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Actualizat: 4 · De revizuit: 2" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "Grupuri: 3. Duplicate de unit: 5. Fiecare grup va păstra un singur loc." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Căutarea locurilor: 1 din 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Se încarcă ruta: 7 din 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Fotografii analizate: 5 din 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Fotografii analizate cu AI: 5 din 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Locuri salvate: 2 din 9" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Ziua -1" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(2000); }, "Oprirea 2000" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Analizați fotografiile (12.345)" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Până la 2.000 de locuri per fișier" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Până la 20 MB per fișier" },
            { "galleryAddSelected names the section by its title",
                [](auto& l) { return l.galleryAddSelected(3); }, "Adăugați în Locuri (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ioana")); },
                "Ioana v-a trimis o solicitare de partajare." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Windows Hello")); },
                "Pentru a activa Windows Hello, autentificați-vă mai întâi cu e-mail sau Apple. Apoi "
                "confirmați activarea pe "
                "acest dispozitiv." },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Finalizați autentificarea pentru a activa ." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Ghid · " },
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "Pentru a salva, verificați sau deselectați locurile fără poziție: 2." },
            // The count of legs without a route is a number of legs, never the label of one leg.
            { "tourTraceUnavailable counts legs", [](auto& l) { return l.tourTraceUnavailable(3); },
                "Segmente fără rută disponibilă: 3." },
        });

    // A count of 1 is the telling case here. importSelected has to switch to the singular "loc",
    // while the other rows put a plural noun and a colon before the number, so "Fotografii: 1"
    // needs no agreement. The group name is used again below for the leg counts and for a rule,
    // which extend the same topic.
    checks.addTexts("CountsAndTheirNouns", &romanian,
        {
            { "importSelected", [](auto& l) { return l.importSelected(1); }, "Importați 1 loc" },
            { "galleryPhotosCount", [](auto& l) { return l.galleryPhotosCount(1); }, "Fotografii: 1" },
            { "galleryPhotoCount", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("20")); },
                "Fotografii: 20" },
            { "geographyCountsIncomplete", [](auto& l) { return l.geographyCountsIncomplete(1); },
                "Locuri pentru care sunt încă necesare date despre orașe și țări: 1." },
            { "mergeAllPlacesDone", [](auto& l) { return l.mergeAllPlacesDone(1); },
                "Unire finalizată. Duplicate unite: 1." },
        });

    // These messages choose their wording from a code string, and a dotted code is read by what
    // follows its last dot: "Kind.tour" gives the same "Tur" as "tour" would. Take care with the
    // field codes: "position" reads "Ordine", while "Poziție" belongs to "latitude".
    checks.addTexts("SelectMessagesPickTheirCase", &romanian,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Oprire" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Căutare AI" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Tur" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Copie salvată" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Deconectat" },
            // The stop's place in the sequence, not a purchase order.
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Ordine" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Poziție" },
            { "field visit_status", [](auto& l) { return l.activityField(QStringLiteral("visit_status")); },
                "Starea vizitei" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Apel solicitat" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Indicații de orientare solicitate" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Informații despre loc" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Autentificare cu cheie de acces" },
            { "summary place",
                [](auto& l) {
                    // The code selects only the first word; the second argument follows the middle
                    // dot exactly as passed.
                    return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Ioana"));
                },
                "Loc · Ioana" },
            { "summary archive",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Ioana"));
                },
                "Arhivă · Ioana" },
            { "summary with a code of another message",
                [](auto& l) {
                    // A code this message does not know still gives a usable line. The fallback
                    // word here is "Conținut", not the "Activitate" that the activity labels fall
                    // back to, and the name is kept.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Conținut · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // The part up to the last dot is dropped before the case is chosen, so
                    // "Kind.tour" selects "tour". Without that step it would match no case and
                    // read "Conținut · Orvanta".
                    return l.receivedShareSummary(QStringLiteral("Kind.tour"), QStringLiteral("Orvanta"));
                },
                "Tur · Orvanta" },
        });

    checks.addTexts("TypographyIsKept", &romanian,
        {
            { "deleteCollectionTitle low-high quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Iași")); },
                "Ștergeți \u201eIași\u201d?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Ștergeți \u201e\u201d?" },
            { "moveAfter low-high quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Sibiu")); },
                "După \u201eSibiu\u201d" },
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensitate · 40%" },
            // 30 takes "de" before its noun.
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 de litere mici, cifre sau _" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Se calculează ruta\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Harta ta\nîncepe aici." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Un loc de neuitat.\nUrmătoarea ta călătorie." },
        });

    // The product name appears in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &romanian,
        {
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Salvați 4 locuri selectate în cloud-ul Orvanta? Locurile existente vor fi omise." },
            { "welcome", [](auto& l) { return l.welcome(); }, "Bun venit la Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Salvat în Orvanta" },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Eliminați acest loc din arhiva cloud Orvanta?" },
        });

    // The leg count takes "de" from 20 on, except where the last two digits run from 01 to 19; every other
    // count follows the noun it counts, so that no fixed noun form stands after a number.
    checks.addCountList("CountsAndTheirNouns", &romanian, &AppLocalizations::tourTraceLegCount,
        {
            { 1, "1 segment" },
            { 0, "0 segmente" },
            { 2, "2 segmente" },
            { 19, "19 segmente" },
            { 20, "20 de segmente" },
            { 21, "21 de segmente" },
            { 100, "100 de segmente" },
            { 101, "101 segmente" },
            { 102, "102 segmente" },
            { 119, "119 segmente" },
            { 120, "120 de segmente" },
            { 1000000, "1000000 de segmente" },
        });

    // This covers the wording around numbers in general, whereas the tables above pin single
    // messages. The lambda captures nothing, so it stays valid after the function that builds the
    // checks has returned; a reference to one of that function's locals would not.
    checks.addRule("CountsAndTheirNouns", [] {
        auto l = romanian();
        // The nouns are listed in singular and plural because either form can follow a number.
        // "de" is listed too, since from 20 on it is the word directly after the number, as in "20
        // de segmente".
        expectNoBareCountNouns(*l,
            { "loc", "locuri", "locație", "locații", "segment", "segmente", "fotografie", "fotografii",
                "punct", "puncte", "rută", "rute", "duplicat", "duplicate", "grup", "grupuri", "de" });
        // The photo total is one template for every count, 1 included.
        expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "Total fotografii: %1",
            { 1, 0, 2, 19, 20, 21, 101, 119, -1, 1000000 });
    });

    // The table under this name covers codes with a case of their own; this rule covers the
    // fallback, where a wrong match would show a misleading label instead of a neutral one.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = romanian();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QStringLiteral("Activitate");
        // The codes fail in different ways: one is empty, "Place" differs from a known code only
        // by its capital, and "x." has nothing left after its last dot. Matching is therefore
        // exact and case-sensitive.
        expectGenericNounLabels(*l, { QString(), "created", "google", "Place", "x." }, activity);
        // The same codes go through the share summary, which has its own fallback word and must
        // still show the name, here "A".
        expectGenericShareSummary(*l, { QString(), "created", "google", "Place", "x." }, "A", "Conținut · A");
        // "place" is a valid code for the share summary, where it reads "Loc", but it is not a
        // verb. This shows that each message knows only its own codes.
        expectGenericVerbLabel(*l, { "place" }, activity);
    });

    // The table above fixes the typography of chosen messages; this rule applies the same
    // conventions to the whole catalogue, so a newly translated text is held to them without a row
    // of its own.
    checks.addRule("TypographyIsKept", [] {
        auto l = romanian();
        // Across every message: the ellipsis character, no straight quotes, s and t with a comma below
        // (never the cedilla forms), Romanian quotes only around the two inserted names, and line
        // breaks only in the two texts that are set on two lines.
        const QRegularExpression cedilla(QStringLiteral("[\u015e\u015f\u0162\u0163]"));
        // Inside the brackets the question mark and full stop are plain characters. The pattern
        // finds "40 %" but not "40%", and it looks for the ordinary blank only, not a no-break
        // space. biometricSetupPending with an empty method yields "activa .", which would match,
        // so the rule relies on everyText giving that message a non-empty method.
        const QRegularExpression blankBefore(QStringLiteral(" [:?!%.,;]"));
        const auto texts = everyText(*l);
        // The ellipsis U+2026 is a single character, so "Se calculează ruta…" passes while the
        // same text typed with three full stops fails.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // The cedilla letters look almost the same as the comma-below ones in many fonts but are
        // different code points, so a search for the correct spelling would miss them. Comparing
        // characters finds what reading the text may not.
        expectNowhere(texts, cedilla, "s or t with a cedilla");
        expectNowhere(texts, blankBefore, "blank before punctuation");
        // Only the opening mark is searched for. The closing U+201D is pinned by the table rows
        // for deleteCollectionTitle and moveAfter.
        expectOnlyIn(texts, QChar(0x201E), quotedNameKeys(), "low-high quotes");
        // This limits which texts may contain a break; where the break falls is fixed by the rows
        // for emptyMapTitle and tagline.
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only these texts read exactly as in English; every other one is Romanian.
    checks.addRule("EnglishWordingOnlyWhereRomanian", [] {
        auto ro = romanian();
        auto en = english();
        // Both transport keys have to be listed, because another rule below requires them to share
        // one text: if one reads as in English, so does the other. A new translation that happens
        // to equal the English wording needs its key added here.
        expectPlainTextsAsInEnglishOnly(*ro,
            { QStringLiteral("administrator"), QStringLiteral("alphabeticalAscending"),
                QStringLiteral("alphabeticalDescending"), QStringLiteral("exportTourPdf"),
                QStringLiteral("layoutCompact"), QStringLiteral("sharingLinkShort"),
                QStringLiteral("tourCostTransport"), QStringLiteral("transport") });
        // The two duration messages take arguments, so they are compared by calling both
        // catalogues with the same values. Their unit signs, as in "2 h 30 min", are the same in
        // both languages. This is the only use of the English catalogue in this rule.
        EXPECT_EQ(ro->connectionHours(2, 30), en->connectionHours(2, 30));
        EXPECT_EQ(ro->connectionMinutes(45), en->connectionMinutes(45));
    });

    // Each pair must read alike, so rewording one key means rewording its partner in the same
    // change. "name" goes with "lastName" because Romanian "nume" serves for both. The keys are
    // given as strings, so the compiler does not notice a renamed message here as it does for the
    // member calls in the tables.
    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = romanian();
        expectSameTexts(*l,
            {
                { "acceptShare", "shareAccepted" },
                { "declineShare", "shareDeclined" },
                { "appearance", "chooseDensity" },
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "iconActivities", "tourCostActivity" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "journeyViewer", "sharingViewShort" },
                { "name", "lastName" },
                { "sharingProfileRequiredTitle", "completeSharingProfile" },
                { "transport", "tourCostTransport" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = romanian();
        // The English catalogue decides where the product name belongs, so adding the name to a
        // Romanian text or dropping it from one counts as a difference even when the sentence
        // reads well.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // fromUtf8 is needed because the registered sign takes two bytes in UTF-8 and would turn
        // into two characters if read as Latin-1. Only the start of the text and one later name
        // are checked, so the wording between and after them may change freely.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
