// The Indonesian catalogue: argument order, the one plural message, select outcomes,
// typography and register, the keys that repeat another key's text, the keys that read as in
// English and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Builds a fresh Indonesian catalogue on each call and hands ownership to the caller. The text and
// count tables below take its address, so its signature must stay free of parameters. The rules
// call it directly and keep the result in a local that lives until the rule ends.
std::unique_ptr<AppLocalizations> indonesian()
{
    return catalogue(QStringLiteral("id"));
}

// Nothing reads this flag; it exists so that its initializer calls registerLanguageChecks while
// this file's globals are being set up, hence the maybe_unused. The unnamed namespace keeps the
// name local, so each language file can have its own "registered" without a clash at link time.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // The same code that indonesian() passes to catalogue(). They are two separate literals, so a
    // change to one has to be made in the other as well.
    checks.code = "id";

    // Each row holds a label, a call on the catalogue and the exact text expected from it. Calls
    // with two numbers use different ones, so swapped placeholders show: printPage(2, 5) would
    // otherwise read "Halaman 5 dari 2". Integers come out without grouping (1200), while a number
    // passed as a string keeps the caller's form (12.345). Rows with empty arguments pin the fixed
    // words and blanks around the placeholders.
    checks.addTexts("ArgumentsLandInTheirPlaces", &indonesian,
        {
            { "journeyOwes puts the amount before the creditor",
                [](auto& l) {
                    // The call order is debtor, creditor, amount, but the Indonesian sentence puts
                    // the amount second and the creditor last. Filling the placeholders in call
                    // order would give "Budi harus membayar Sari kepada 12.50 EUR". The amount is
                    // a ready-made string, so its decimal point and currency stay as passed.
                    return l.journeyOwes(QVariant(QStringLiteral("Budi")), QVariant(QStringLiteral("Sari")),
                        QStringLiteral("12.50 EUR"));
                },
                "Budi harus membayar 12.50 EUR kepada Sari" },
            { "journeyOwes with empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " harus membayar  kepada " },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Halaman 2 dari 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Dari 1 hingga 12" },
            { "tourDay", [](auto& l) { return l.tourDay(3); }, "Hari 3" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Hari -1" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "1200 tempat ditambahkan · 3 duplikat dilewati" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "40 tempat dalam file · 12 dipilih" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Diperbarui: 4 · Untuk ditinjau: 2" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Memeriksa 1500 dari 20000 titik" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "3 grup: 5 duplikat untuk digabungkan. Setiap grup menyimpan satu tempat." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Menemukan tempat: 1 dari 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Memuat rute: 7 dari 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "5 dari 80 foto dianalisis" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "5 dari 80 foto dianalisis dengan AI" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "2 dari 9 tempat disimpan" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 jam 5 menit" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 menit" },
            // A count stands before its noun; "segmen 3" would name the third segment instead.
            { "tourTraceUnavailable counts the segments", [](auto& l) { return l.tourTraceUnavailable(3); },
                "Rute tidak tersedia untuk 3 ruas." },
            // An instruction: verify or deselect in order to save, not three actions in a row.
            { "tourAiVerifyBeforeSave asks to verify or deselect",
                [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "Untuk menyimpan, verifikasi atau batalkan pilihan tempat tanpa posisi: 2." },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Analisis 12.345 foto" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Hingga 2.000 tempat per file" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Hingga 20 MB per file" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Tambahkan ke Lokasi (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Budi")); },
                "Budi mengirimkan permintaan berbagi kepada Anda." },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Selesaikan proses masuk untuk mengaktifkan ." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Panduan · " },
            { "mapPhotoPanorama keeps the inserted case",
                [](auto& l) { return l.mapPhotoPanorama(QStringLiteral("bali")); }, "Panorama bali" },
        });

    // The code passed in selects a fixed word, and two codes may share one: accepted and received
    // both read "Diterima". The field codes need care, since latitude reads "Posisi" while
    // position reads "Urutan", the place in a sequence. For a dotted code only the part after the
    // last dot counts, so "Kind.tour" selects the same word as "tour".
    checks.addTexts("SelectMessagesPickTheirCase", &indonesian,
        {
            { "verb accepted", [](auto& l) { return l.activityVerb(QStringLiteral("accepted")); },
                "Diterima" },
            { "verb received", [](auto& l) { return l.activityVerb(QStringLiteral("received")); },
                "Diterima" },
            { "verb signed_in", [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); },
                "Berhasil masuk" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Salinan disimpan" },
            // The activity names a stop of a tour: the noun, not the verb "Berhenti".
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Perhentian" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Pencarian AI" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Tur" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Urutan" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Posisi" },
            { "field tag_ids", [](auto& l) { return l.activityField(QStringLiteral("tag_ids")); },
                "Kategori" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Informasi tempat" },
            { "detail geography", [](auto& l) { return l.activityDetail(QStringLiteral("geography")); },
                "Kota dan negara" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Masuk dengan passkey" },
            { "summary collection",
                [](auto& l) {
                    // Only the first argument selects a word; the second is a name that is
                    // inserted unchanged after the middle dot.
                    return l.receivedShareSummary(QStringLiteral("collection"), QStringLiteral("Budi"));
                },
                "Koleksi · Budi" },
            { "summary without a case",
                [](auto& l) {
                    // "photo" has no word of its own here, so the summary falls back to "Konten"
                    // but still shows the sender's name.
                    return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Budi"));
                },
                "Konten · Budi" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix up to the last dot is dropped before the case is chosen:
                    // "Kind.archive" becomes "archive" and reads "Arsip".
                    return l.receivedShareSummary(QStringLiteral("Kind.archive"), QStringLiteral("Sari"));
                },
                "Arsip · Sari" },
        });

    checks.addTexts("TypographyAndRegisterAreKept", &indonesian,
        {
            { "deleteCollectionTitle curly quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Bali")); },
                "Hapus \u201cBali\u201d?" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Monas")); },
                "Setelah \u201cMonas\u201d" },
            { "moveAfter empty name", [](auto& l) { return l.moveAfter(QString()); },
                "Setelah \u201c\u201d" },
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensitas \u00b7 40%" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 huruf kecil, angka, atau _" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Menghitung rute\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Peta Anda\ndimulai di sini." },
            { "saveFailed with Silakan", [](auto& l) { return l.saveFailed(); },
                "Tempat tersebut tidak tersimpan. Silakan coba lagi." },
            { "operationFailed", [](auto& l) { return l.operationFailed(); }, "Operasi gagal. Coba lagi." },
            { "invalidInput", [](auto& l) { return l.invalidInput(); },
                "Periksa kolom dan tanggal yang dimasukkan." },
            { "tryLater", [](auto& l) { return l.tryLater(); },
                "Terlalu banyak permintaan. Tunggu sebelum mencoba lagi." },
            { "deleteTourConfirm with Anda", [](auto& l) { return l.deleteTourConfirm(); },
                "Hapus tur ini? Tempat di peta pribadi Anda tetap tersimpan." },
            { "AI stays AI", [](auto& l) { return l.createTourWithAi(); }, "Buat tur dengan AI" },
            { "addAllToMap with Anda", [](auto& l) { return l.addAllToMap(); },
                "Tambahkan perhentian ke peta Anda" },
            { "galleryLocationsToCreate uses the section name",
                [](auto& l) { return l.galleryLocationsToCreate(); }, "Lokasi untuk dibuat" },
        });

    // The member pointers set the column order: the first text in each row belongs to
    // tourTraceLegCount, the second to galleryRecognitionTotal. The noun "ruas" stays the same for
    // every count in the table, 1 included, and the photo total puts its number after a label. The
    // rows also cover zero, a negative count, 21, which some languages treat like 1, and a
    // million, which must come out without separators.
    checks.addCountTable("OnlyOneHasItsOwnLegForm", &indonesian,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
        {
            { 0, { "0 ruas", "Total foto: 0" } },
            { 1, { "1 ruas", "Total foto: 1" } },
            { 2, { "2 ruas", "Total foto: 2" } },
            { 21, { "21 ruas", "Total foto: 21" } },
            { 1000000, { "1000000 ruas", "Total foto: 1000000" } },
            { -1, { "-1 ruas", "Total foto: -1" } },
        });

    // Complements the table of the same name, which mostly lists codes that have a word of their
    // own, with inputs that must end in the fallback.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        // "x." ends in its dot, so nothing is left after the last dot to select a case. "Accepted"
        // differs from the known code "accepted" only in its capital and must not read "Diterima".
        auto l = indonesian();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        expectGenericActivityLabels(
            *l, { QString(), "google", "Accepted", "x." }, QStringLiteral("Aktivitas"));
        // The same four codes go through the share summary, where the fallback replaces only the
        // kind: the name "Budi" has to survive next to "Konten".
        expectGenericShareSummary(*l, { QString(), "google", "Accepted", "x." }, "Budi", "Konten · Budi");
    });

    checks.addRule("TypographyAndRegisterAreKept", [] {
        auto l = indonesian();
        // Only the closing sentence is pinned, together with the blank before it, so the warning
        // ahead of it can be reworded without touching this check.
        EXPECT_TRUE(l->galleryAiLongWarning().endsWith(
            QStringLiteral(" Anda dapat menghentikan dan melanjutkannya.")));
        // Across every message: the ellipsis character, no blank before : ? ! or %, curly quotes only
        // around inserted names, line breaks only in the two texts set on two lines, and never the
        // familiar "kamu"/"-mu" (every text says "Anda").
        const QRegularExpression blankBefore(QStringLiteral(" [:?!%]"));
        // Whole words are listed instead of matching any ending in "mu", because ordinary words
        // such as "tamu" (guest) end that way too. A suffixed form that is not in the list is not
        // matched, so new ones have to be added by hand. Ignoring case also catches "Kamu" at the
        // start of a sentence.
        const QRegularExpression familiarWord(QStringLiteral("\\b(kamu|petamu|koneksimu|milikmu)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        // Case matters here, unlike in the pattern above: "Anda" must pass and "anda" must not.
        // The word boundaries keep words that merely contain these letters, such as "tanda", from
        // matching.
        const QRegularExpression lowerAnda(QStringLiteral("\\banda\\b"));
        // The texts are gathered once and every check below searches this same collection, so a
        // message missing from it would escape all of them.
        const auto texts = everyText(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // The pattern needs a blank directly before the sign, so "40 %" is a hit and "40%" is not.
        expectNowhere(texts, blankBefore, "blank before : ? ! %");
        expectNowhere(texts, lowerAnda, "lower-case anda");
        // Only the opening quote is searched for, which is enough to find a quoted name.
        // Indonesian uses curly quotes for both the collection title and moveAfter, so the shared
        // key list applies here.
        expectOnlyIn(texts, QChar(0x201C), quotedNameKeys(), "curly quotes");
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
        expectNowhere(texts, familiarWord, "familiar address");
    });

    // Only these texts read exactly as in English; every other one is Indonesian.
    checks.addRule("EnglishWordingOnlyWhereIndonesian", [] {
        // Both catalogues are loaded because the comparisons below set the Indonesian text against
        // the live English one instead of a copy of it.
        auto id = indonesian();
        auto en = english();
        // The list holds the keys whose text may equal the English. A translation that happens to
        // match English in another key needs an entry here.
        expectPlainTextsAsInEnglishOnly(*id, { QStringLiteral("defaultOrder") });
        EXPECT_EQ(id->defaultOrder(), QStringLiteral("Default"));
        // This text takes an argument, so it is compared through a call with the same file name on
        // both sides.
        EXPECT_EQ(id->incomingFile(QStringLiteral("a.gpx")), en->incomingFile(QStringLiteral("a.gpx")));
        // Indonesian spells the units out, as in "1 jam 5 menit", so the two languages must differ
        // here.
        EXPECT_NE(id->connectionHours(2, 30), en->connectionHours(2, 30));
        EXPECT_NE(id->myTravels(), en->myTravels());
    });

    // The product name appears in exactly the texts that carry it in English.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = indonesian();
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // Pins the whole sentence, so both the count before "tempat" and the product name after
        // "cloud" are held in place.
        EXPECT_EQ(l->importConfirm(4),
            QStringLiteral("Simpan 4 tempat yang dipilih ke cloud Orvanta? Tempat yang sudah ada dilewati."));
        // The start and one later part of the brand text are checked separately, which leaves the
        // wording between and after them free to change.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    // The filled set is returned by value. The rules in it capture nothing and load their own
    // catalogues, so they don't depend on this function's locals.
    return checks;
});

} // namespace
} // namespace orvanta
