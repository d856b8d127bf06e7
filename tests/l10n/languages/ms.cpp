// The Malay catalogue: argument order, plural and select outcomes, typography,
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

// Registers checks on the wording of the Malay message catalogue while static objects are being
// initialised. malay() builds the catalogue by its code, and one lambda fills a LanguageChecks
// object with tables of exact texts, a count list, and rules that run code of their own. The
// tables and the count list are given malay by address, whereas each rule calls it and owns the
// result, so no catalogue is shared between rules. Where a table and a rule have the same name,
// the table pins sample outputs and the rule adds checks that do not fit into rows.
std::unique_ptr<AppLocalizations> malay()
{
    return catalogue(QStringLiteral("ms"));
}

// The variable exists for its initialiser, which makes the registration call; nothing reads the
// value, hence maybe_unused. The unnamed namespace gives it internal linkage, so the Norwegian and
// Dutch files can use the same name without a clash at link time.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "ms";

    // Each row holds a label, a lambda that calls one message, and the exact text expected.
    // Integers must come out as bare digits, as in 1200 and 20000, while digits the caller has
    // already grouped, as in 12,345, must pass through unchanged. Empty arguments are not tidied
    // away: journeyOwes keeps its leading, doubled and trailing blanks, and incomingGuide still
    // ends in a blank after the dot.
    checks.addTexts("ArgumentsLandInTheirPlaces", &malay,
        {
            { "journeyOwes puts the amount before the creditor",
                [](auto& l) {
                    // Three different letters make a swap visible. The call passes debtor,
                    // creditor and amount, but the Malay sentence wants the third argument in the
                    // middle. A template that kept the order of the call would read "A perlu
                    // membayar B kepada C".
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A perlu membayar C kepada B" },
            { "journeyOwes with names and money",
                [](auto& l) {
                    return l.journeyOwes(QVariant(QStringLiteral("Aminah")),
                        QVariant(QStringLiteral("Farid")), QStringLiteral("12.50 MYR"));
                },
                "Aminah perlu membayar 12.50 MYR kepada Farid" },
            { "journeyOwes with empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " perlu membayar  kepada " },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Muka surat 2 daripada 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Dari 1 hingga 12" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "1200 tempat ditambah · 3 pendua dilangkau" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "40 tempat dalam fail · 12 dipilih" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Dikemas kini: 4 · Untuk menyemak: 2" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Memeriksa 1500 daripada 20000 titik" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "3 kumpulan: 5 pendua untuk digabungkan. Setiap kumpulan menyimpan satu tempat." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Mencari tempat: 1 daripada 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Memuatkan laluan: 7 daripada 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "5 daripada 80 foto dianalisis" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "5 daripada 80 foto dianalisis dengan AI" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "2 daripada 9 tempat disimpan" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            // A research date takes "pada"; "di" would name where it was researched.
            { "connectionInfoChecked names a date",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("12/3/2025")); },
                "Dikaji pada 12/3/2025" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Hari -1" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(2000); }, "Hentian 2000" },
            { "tourTraceUnavailable counts legs", [](auto& l) { return l.tourTraceUnavailable(3); },
                "Laluan tidak tersedia untuk 3 segmen." },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); },
                "Analisis 12,345 foto" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "Sehingga 2,000 tempat setiap fail" },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "Tambah ke Lokasi (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Aminah")); },
                "Aminah telah menghantar permintaan perkongsian kepada anda." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Face ID")); },
                "Log masuk dahulu dengan e-mel atau Apple, kemudian sahkan pengaktifan Face ID pada peranti "
                "ini." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Panduan · " },
        });

    // These messages turn a code into a label. The part after the last dot is what gets looked up,
    // so Kind.tour counts as tour and gives Lawatan. Two codes are easily mixed up in translation:
    // position means a place in a sequence and reads Susunan, whereas longitude reads Kedudukan,
    // the word for a location.
    checks.addTexts("SelectMessagesPickTheirCase", &malay,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Hentian" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Carian AI" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Lawatan" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Dilog keluar" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Salinan disimpan" },
            { "verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); },
                "Dibatalkan" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Susunan" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Kedudukan" },
            { "field visit_status", [](auto& l) { return l.activityField(QStringLiteral("visit_status")); },
                "Status Lawatan" },
            { "detail apple", [](auto& l) { return l.activityDetail(QStringLiteral("apple")); },
                "Log masuk dengan Apple" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Maklumat tempat" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Log masuk dengan kunci laluan" },
            { "summary place",
                [](auto& l) {
                    // The code comes first and the name second, both as QString, so the compiler
                    // would accept them the wrong way round. Swapped, Aminah would be looked up as
                    // a code, match nothing and give "Kandungan · place".
                    return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Aminah"));
                },
                "Tempat · Aminah" },
            { "summary archive",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Aminah"));
                },
                "Arkib · Aminah" },
            { "summary with a code of another message",
                [](auto& l) {
                    // The code created is no kind of shared content, so the label falls back to
                    // Kandungan while the name is still appended. The activity labels have a
                    // different fallback, Aktiviti.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Kandungan · A" },
            { "summary after the last dot",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("Kind.tour"), QStringLiteral("Orvanta"));
                },
                "Lawatan · Orvanta" },
        });

    // Characters that look alike on screen are written as escapes. An escape with a small u takes
    // exactly four hexadecimal digits, so in the usernameRules row it ends after 2013 and the 30
    // behind it is ordinary text, giving 3–30. An empty collection name must still leave both
    // quotes, touching each other.
    checks.addTexts("TypographyIsKept", &malay,
        {
            { "deleteCollectionTitle curly quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Melaka")); },
                "Padam \u201cMelaka\u201d?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Padam \u201c\u201d?" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("KLCC")); },
                "Selepas \u201cKLCC\u201d" },
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Keamatan · 40%" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 huruf kecil, nombor atau _" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Mengira laluan\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Peta anda\nbermula di sini." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Tempat yang tidak dapat dilupakan.\nPerjalanan anda yang seterusnya." },
        });

    // The product name appears in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &malay,
        {
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Simpan 4 tempat terpilih ke awan Orvanta? Tempat sedia ada dilangkau." },
            { "welcome", [](auto& l) { return l.welcome(); }, "Selamat datang ke Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Disimpan dalam Orvanta" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); }, "Sahkan akses ke Orvanta." },
        });

    // Malay does not inflect a noun after a number, so segmen stays the same throughout. The list
    // still tries 1 and 21, where other languages may switch forms, then 1000000, which must come
    // out without separators, and -1, which must keep its sign.
    checks.addCountList("LegCountAndPhotoTotalForEveryCount", &malay, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 segmen" },
            { 1, "1 segmen" },
            { 2, "2 segmen" },
            { 5, "5 segmen" },
            { 21, "21 segmen" },
            { 1000000, "1000000 segmen" },
            { -1, "-1 segmen" },
        });

    // Completes the count list of the same name with the photo total. The %1 marks where the count
    // goes, so 21 has to read "Jumlah foto: 21".
    checks.addRule("LegCountAndPhotoTotalForEveryCount", [] {
        auto l = malay();
        // The photo total is one template for every count, 1 included.
        expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "Jumlah foto: %1",
            { 0, 1, 2, 5, 21, 1000000, -1 });
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = malay();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QStringLiteral("Aktiviti");
        // The code "x." ends in its last dot, so nothing is left to look up and it must behave
        // like the empty code. Place differs from the known code place by its capital alone, which
        // shows that the lookup does not fold case.
        expectGenericNounLabels(*l, { QString(), "created", "google", "Place", "x." }, activity);
        expectGenericShareSummary(
            *l, { QString(), "created", "google", "Place", "x." }, "A", "Kandungan · A");
        // The code place has a label as a kind of shared content but none as an action, so this
        // would reveal verbs being looked up in the list of nouns.
        expectGenericVerbLabel(*l, { "place" }, activity);
    });

    // Signing in is "log masuk" and mail is "e-mel" in every text; "daftar masuk" and "email" had crept in
    // beside them.
    checks.addRule("OneWordForSigningInAndForMail", [] {
        // The catalogue is a temporary and is destroyed when this statement ends, while texts is
        // still read by the checks below. The collected entries therefore must not refer back into
        // the catalogue.
        const QList<MessageText> texts = everyText(*malay());
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("(?i)daftar masuk")), "second word for signing in");
        // The word boundaries limit the match to the whole word. The accepted spelling e-mel
        // cannot match, since the pattern wants the five letters without a hyphen.
        expectNowhere(texts, QRegularExpression(QStringLiteral("(?i)\\bemail\\b")), "email beside e-mel");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = malay();
        // Across every message: the ellipsis character, no straight quotes, no blank before : ? ! or %,
        // curly quotes only around the two inserted names, and line breaks only in the two texts that
        // are set on two lines.
        const QRegularExpression blankBefore(QStringLiteral(" [:?!%]"));
        const auto texts = everyText(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // The pattern is one plain space followed by a colon, question mark, exclamation mark or
        // percent sign, so "40 %" fails and "40%" passes. Norwegian sets a space before the
        // percent sign, so this pattern cannot be carried over to it.
        expectNowhere(texts, blankBefore, "blank before punctuation");
        expectOnlyIn(texts, QChar(0x201C), quotedNameKeys(), "curly quotes");
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only these texts read exactly as in English; every other one is Malay.
    checks.addRule("EnglishWordingOnlyWhereMalay", [] {
        auto ms = malay();
        auto en = english();
        // The list is an allowance by key: a Malay text that equals the English one is reported
        // unless its key stands here. Add a key only when the wording really is the same in both
        // languages.
        expectPlainTextsAsInEnglishOnly(*ms,
            { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending"),
                QStringLiteral("edit"), QStringLiteral("importData"),
                QStringLiteral("journeyContribution") });
        // The section has a Malay name like every other text that is not a borrowed word.
        EXPECT_EQ(ms->myTravels(), QStringLiteral("Lokasi"));
        // Malay shares the unit signs h and min with English. Both messages take numbers and so
        // are not plain texts, which is why they are compared by calling the two catalogues with
        // equal arguments.
        EXPECT_EQ(ms->connectionHours(2, 30), en->connectionHours(2, 30));
        EXPECT_EQ(ms->connectionMinutes(45), en->connectionMinutes(45));
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = malay();
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // The registered sign lies outside ASCII, so the literal is decoded as UTF-8. Only the
        // beginning is pinned; what follows is free apart from the words checked next.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
