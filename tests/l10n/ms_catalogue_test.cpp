// The Malay catalogue: completeness, argument order, plural and select outcomes, typography,
// the keys that repeat another key's text, the keys that read as in English and the keys that
// carry the product name.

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

// Checks the Malay texts along two routes. Direct calls on an AppLocalizations are compared with
// literal texts in tables that expectAll walks, while allTexts renders the indexed messages by
// key, so that a rule can be checked over the whole catalogue. Those sweeps compare a property of
// the text with membership in a key set, as two booleans, so a text that gains the property fails
// just like one that loses it. No catalogue object is shared between tests, so their order does
// not matter. The pointer is returned unchecked; the lookup test is where null is asserted
// against.
std::unique_ptr<AppLocalizations> malay()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("ms")});
}

// The baseline for EnglishWordingOnlyWhereMalay, which needs both catalogues alive at once to
// compare them key by key.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// One row of a table. The call is stored rather than its result, so a row can be written without a
// catalogue at hand and expectAll decides which one it runs against.
struct Case {
    const char* name;
    // The signature settles what auto& means in the rows' lambdas: each receives a const
    // AppLocalizations, so a row can call const members only.
    Render render;
    const char* expected; // UTF-8
};

// The rows live in the initializer list's backing array, which lasts until the full call
// expression ends; keep the list inside the call and do not store it.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    // EXPECT_EQ lets the remaining rows run after a mismatch. A failure is reported at this one
    // place for every table, so the row's name is what tells the reader which message was wrong.
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Every message as (key, text); messages with arguments get a sample value for each argument so
// that their fixed wording can be checked too.
QList<QPair<QString, QString>> allTexts(const AppLocalizations& l, bool plainOnly)
{
    // Keeps the order of the message index and holds one entry for each message that is not
    // skipped, which lets a caller count the messages by counting the pairs.
    QList<QPair<QString, QString>> texts;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // With plainOnly set, messages that take arguments are left out, so no sample value can
        // influence a comparison between languages.
        if (plainOnly && !m.arguments.isEmpty())
            continue;
        // Filled in the order the index declares the arguments, since callMessage receives them by
        // position and not by name.
        QVariantList args;
        // The type is read from the end of the declared argument: one ending in ":int" gets the
        // number 7, any other gets the text "X". Neither sample holds a quote, a blank, a line
        // break or the product name, so a hit in the sweeps below comes from the catalogue's own
        // wording.
        for (const QString& a : m.arguments)
            args.append(a.endsWith(QStringLiteral(":int")) ? QVariant(7) : QVariant(QStringLiteral("X")));
        // A key that callMessage does not answer still yields a pair, with an empty text. Such a
        // text then fails wherever its key is expected to hold something, such as the line break
        // of tagline.
        texts.append({m.key, l10n::callMessage(l, m.key, args).value_or(QString())});
    }
    return texts;
}

// Variants by region and by script must all end at the one "ms" catalogue; there is no separate
// text for any of these tags.
TEST(MalayCatalogue, LookupAnswersEveryMalayLocale)
{
    // The fields are language, script and region in that order, so the empty braces in the
    // regional tags skip the script. Without them "MY" would be taken as a script.
    const LocaleTag tags[] = {
        {QStringLiteral("ms")},
        {QStringLiteral("ms"), {}, QStringLiteral("MY")},
        {QStringLiteral("ms"), {}, QStringLiteral("BN")},
        {QStringLiteral("ms"), {}, QStringLiteral("SG")},
        {QStringLiteral("ms"), QStringLiteral("Arab"), QStringLiteral("MY")},
    };
    for (const LocaleTag& tag : tags) {
        // Both separators are written even when a part is empty: the bare tag prints as "ms__",
        // Malaysia as "ms__MY" and the Arabic-script tag as "ms_Arab_MY".
        const std::string name = (tag.language + u'_' + tag.script + u'_' + tag.region).toStdString();
        auto l = lookupAppLocalizations(tag);
        // This has to be an ASSERT, because the next lines dereference the pointer and a null one
        // must end the test here.
        ASSERT_TRUE(l) << name;
        EXPECT_EQ(l->localeName(), QStringLiteral("ms")) << name;
        // A real text is read as well as the locale name, so a catalogue that merely calls itself
        // "ms" would not pass. The Arabic-script tag gets the same Latin-script word.
        EXPECT_EQ(l->close(), QStringLiteral("Tutup")) << name;
    }
}

TEST(MalayCatalogue, MessageFileIsComplete)
{
    // The three parts of the result are checked independently, so one run reports an absent file,
    // missing keys and rejected entries together, with the keys or reasons listed in the failure
    // output.
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("ms"));
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

TEST(MalayCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = malay();
    // Integers appear without grouping (1200 stays "1200"), while number texts such as "12,345"
    // pass through as the caller formatted them. Empty arguments leave the template's own blanks
    // in place, hence the leading, double and trailing blanks in the third row: nothing is
    // trimmed.
    expectAll(*l, {
        {"journeyOwes puts the amount before the creditor",
         [](auto& l) { return l.journeyOwes(QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C")); },
         "A perlu membayar C kepada B"},
        {"journeyOwes with names and money",
         [](auto& l) {
             // The call order is debtor, creditor, amount, but the Malay sentence prints the third
             // argument second. The amount arrives already formatted with its currency.
             return l.journeyOwes(QVariant(QStringLiteral("Aminah")), QVariant(QStringLiteral("Farid")),
                                  QStringLiteral("12.50 MYR"));
         },
         "Aminah perlu membayar 12.50 MYR kepada Farid"},
        {"journeyOwes with empty arguments",
         [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
         " perlu membayar  kepada "},
        {"printPage", [](auto& l) { return l.printPage(2, 5); }, "Muka surat 2 daripada 5"},
        {"positionRange", [](auto& l) { return l.positionRange(12); }, "Dari 1 hingga 12"},
        {"importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
         "1200 tempat ditambah · 3 pendua dilangkau"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 tempat dalam fail · 12 dipilih"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Dikemas kini: 4 · Untuk menyemak: 2"},
        {"geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "Memeriksa 1500 daripada 20000 mata"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
         "3 kumpulan: 5 pendua untuk digabungkan. Setiap kumpulan menyimpan satu lokasi."},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Mencari tempat: 1 daripada 6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Memuatkan laluan: 7 daripada 8"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); }, "5 daripada 80 foto dianalisis"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
         "5 daripada 80 foto dianalisis dengan AI"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "2 daripada 9 lokasi disimpan"},
        {"connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min"},
        {"tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Hari -1"},
        {"appleRouteStop", [](auto& l) { return l.appleRouteStop(2000); }, "Hentian 2000"},
        {"tourTraceUnavailable counts legs", [](auto& l) { return l.tourTraceUnavailable(3); },
         "Laluan tidak tersedia untuk 3 segmen."},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); }, "Analisis 12,345 foto"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
         "Sehingga 2,000 tempat setiap fail"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Tambah ke Locations (3)"},
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Aminah")); },
         "Aminah telah menghantar permintaan perkongsian kepada anda."},
        {"biometricFirstSignIn", [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Face ID")); },
         "Log masuk dahulu dengan email atau Apple, kemudian sahkan pengaktifan Face ID pada peranti ini."},
        {"incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Panduan · "},
    });
}

// Malay does not inflect the noun for number, so "segmen" has to stay the same for 0, 1, large and
// negative counts. A form borrowed from English for 1 or for many would show up here.
TEST(MalayCatalogue, LegCountAndPhotoTotalForEveryCount)
{
    auto l = malay();
    const struct {
        int count;
        const char* legs;
    } cases[] = {
        {0, "0 segmen"}, {1, "1 segmen"}, {2, "2 segmen"}, {5, "5 segmen"},
        {21, "21 segmen"}, {1000000, "1000000 segmen"}, {-1, "-1 segmen"},
    };
    for (const auto& c : cases) {
        // The count is printed as it is, sign included and without grouping: -1 gives "-1 segmen"
        // and 1000000 gives "1000000 segmen".
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.legs)) << c.count;
        // The photo total is one template for every count, 1 included.
        EXPECT_EQ(l->galleryRecognitionTotal(c.count), QStringLiteral("Jumlah foto: %1").arg(c.count)) << c.count;
    }
}

TEST(MalayCatalogue, SelectMessagesPickTheirCase)
{
    auto l = malay();
    // A code is tried as a whole and then by the part after its last dot, so "Kind.tour" is read
    // as "tour" and gives "Lawatan". The same code can have different labels in different
    // messages, which is why each row names its message as well as its code.
    expectAll(*l, {
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
         "Hentian"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Carian AI"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); }, "Lawatan"},
        {"verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); }, "Dilog keluar"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Salinan disimpan"},
        {"verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); }, "Dibatalkan"},
        {"field position is the sequence", [](auto& l) { return l.activityField(QStringLiteral("position")); },
         "Susunan"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "Kedudukan"},
        {"field visit_status", [](auto& l) { return l.activityField(QStringLiteral("visit_status")); },
         "Status Lawatan"},
        {"detail apple", [](auto& l) { return l.activityDetail(QStringLiteral("apple")); },
         "Daftar masuk dengan Apple"},
        {"detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
         "Maklumat tempat"},
        {"detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
         "Log masuk dengan kunci laluan"},
        {"summary place",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Aminah")); },
         "Lokasi · Aminah"},
        {"summary archive",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Aminah")); },
         "Arkib · Aminah"},
        {"summary with a code of another message",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A")); },
         "Kandungan · A"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Kind.tour"), QStringLiteral("Orvanta")); },
         "Lawatan · Orvanta"},
    });
    // Unknown codes, the empty code and codes in another letter case all read as the generic label.
    for (const QString& code : {QString(), QStringLiteral("created"), QStringLiteral("google"),
                                QStringLiteral("Place"), QStringLiteral("x.")}) {
        // Of these codes "x." has nothing after its dot and "Place" differs from "place" by its
        // capital, so neither finds a case. The empty code prints as an empty name in a failure.
        const std::string c = code.toStdString();
        EXPECT_EQ(l->activityKind(code), QStringLiteral("Aktiviti")) << c;
        EXPECT_EQ(l->activityField(code), QStringLiteral("Aktiviti")) << c;
        EXPECT_EQ(l->activityDetail(code), QStringLiteral("Aktiviti")) << c;
        // The summary has its own generic word, "Kandungan" instead of "Aktiviti", and keeps its
        // second argument even when the code is unknown.
        EXPECT_EQ(l->receivedShareSummary(code, QStringLiteral("A")), QString::fromUtf8("Kandungan · A")) << c;
    }
    // The verb message is checked outside the loop, with "place", a code that receivedShareSummary
    // knows but that is no verb.
    EXPECT_EQ(l->activityVerb(QStringLiteral("place")), QStringLiteral("Aktiviti"));
}

TEST(MalayCatalogue, TypographyIsKept)
{
    auto l = malay();
    // The special characters are written as escapes because a curly quote or an en dash is easily
    // mistaken for its plain counterpart in an editor.
    expectAll(*l, {
        {"deleteCollectionTitle curly quotes", [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Melaka")); },
         "Padam \u201cMelaka\u201d?"},
        {"deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "Padam \u201c\u201d?"},
        {"moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("KLCC")); },
         "Selepas \u201cKLCC\u201d"},
        {"percent without a space", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "Keamatan · 40%"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); }, "3\u201330 huruf kecil, nombor atau _"},
        {"running action ellipsis", [](auto& l) { return l.calculatingDistance(); }, "Mengira laluan\u2026"},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "Peta anda\nbermula di sini."},
        {"tagline line break", [](auto& l) { return l.tagline(); },
         "Tempat yang tidak dapat dilupakan.\nPerjalanan anda yang seterusnya."},
    });

    // Across every message: the ellipsis character, no straight quotes, no blank before : ? ! or %,
    // curly quotes only around the two inserted names, and line breaks only in the two texts that
    // are set on two lines.
    const QSet<QString> quoted = {QStringLiteral("deleteCollectionTitle"), QStringLiteral("moveAfter")};
    const QSet<QString> twoLines = {QStringLiteral("emptyMapTitle"), QStringLiteral("tagline")};
    // Matches one blank directly followed by a listed mark: "40 %" would be caught, "40%" is not.
    const QRegularExpression blankBefore(QStringLiteral(" [:?!%]"));
    // Messages with arguments are included here, since quotes and percent signs mostly stand next
    // to an inserted value.
    for (const auto& [key, text] : allTexts(*l, false)) {
        const std::string k = key.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << k;
        EXPECT_FALSE(text.contains(QLatin1Char('\''))) << k;
        EXPECT_FALSE(text.contains(QLatin1Char('"'))) << k;
        EXPECT_FALSE(text.contains(blankBefore)) << k;
        // Looks for the opening quote alone; the exact rows above check that the closing one
        // follows.
        EXPECT_EQ(text.contains(QChar(0x201C)), quoted.contains(key)) << k;
        EXPECT_EQ(text.contains(QLatin1Char('\n')), twoLines.contains(key)) << k;
    }
}

// Only these texts read exactly as in English; every other one is Malay.
TEST(MalayCatalogue, EnglishWordingOnlyWhereMalay)
{
    auto ms = malay();
    auto en = english();
    // A key belongs here when both languages truly share the wording. Translating one of these
    // texts differently, or leaving another text in English, fails the comparison below until the
    // set or the text is changed.
    const QSet<QString> asInEnglish = {
        QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending"),
        QStringLiteral("edit"),                  QStringLiteral("importData"),
        QStringLiteral("journeyContribution"),
        // The section is called by its English name in every language.
        QStringLiteral("myTravels")};
    int plain = 0;
    for (const auto& [key, text] : allTexts(*ms, true)) {
        ++plain;
        // The English side is an optional. If English gave no text for a key, the comparison would
        // be false, the same as for a differing text.
        EXPECT_EQ(text == l10n::callMessage(*en, key), asInEnglish.contains(key)) << key.toStdString();
    }
    // Guards the sweep itself: with an empty or shortened index the loop would pass without
    // checking much. Adding or removing a message without arguments means changing this number,
    // here and in the Portuguese test.
    EXPECT_EQ(plain, 660);
    EXPECT_EQ(ms->myTravels(), QStringLiteral("Locations"));
    // Messages with arguments are outside the sweep, so the two that consist of numbers and unit
    // signs, such as "2 h 30 min", are compared with English directly.
    EXPECT_EQ(ms->connectionHours(2, 30), en->connectionHours(2, 30));
    EXPECT_EQ(ms->connectionMinutes(45), en->connectionMinutes(45));
}

TEST(MalayCatalogue, KeysThatShareTextAgree)
{
    auto l = malay();
    // Each pair is compared with itself and not with a literal, so the wording may change freely
    // as long as both keys change together.
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

// The product name appears in exactly these texts.
TEST(MalayCatalogue, ProductNameStandsWhereExpected)
{
    auto l = malay();
    // Includes importConfirm although it takes a count, because this sweep also renders messages
    // with arguments.
    const QSet<QString> withProduct = {
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("importConfirm"),            QStringLiteral("loadFailed"),
        QStringLiteral("locationDenied"),           QStringLiteral("previewNotice"),
        QStringLiteral("profilePhotoConsentText"),  QStringLiteral("profilePhotoVisibility"),
        QStringLiteral("savedInOrvanta"),           QStringLiteral("signInToSave"),
        QStringLiteral("welcome")};
    const QString product = QStringLiteral("Orvanta");
    for (const auto& [key, text] : allTexts(*l, false))
        EXPECT_EQ(text.contains(product), withProduct.contains(key)) << key.toStdString();
    expectAll(*l, {
        {"importConfirm", [](auto& l) { return l.importConfirm(4); },
         "Simpan 4 tempat terpilih ke awan Orvanta? Tempat sedia ada dilangkau."},
        {"welcome", [](auto& l) { return l.welcome(); }, "Selamat datang ke Orvanta"},
        {"savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Disimpan dalam Orvanta"},
        {"biometricReason", [](auto& l) { return l.biometricReason(); }, "Sahkan akses ke Orvanta."},
    });
    // Only the start of the brand line and one later part are fixed; the text between and after
    // them may change without failing the test.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
}

} // namespace
} // namespace orvanta
