// The Filipino catalogue: completeness, where arguments land (personal markers, progress counts,
// the amount before the creditor), the literal "one" form of the leg count, select outcomes,
// typography, the keys that read as in English and the keys that carry the product name.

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

// Hands the caller a Filipino catalogue of its own. The tests dereference it without asking
// whether it is null; that question is settled in LookupAnswersEveryFilipinoLocale.
std::unique_ptr<AppLocalizations> filipino()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("fil")});
}

// The baseline for OnlyTheListedKeysMatchEnglish. The unnamed namespace keeps this function, Case
// and expectAll local to the file, so the French test can define the same names inside orvanta
// without a clash at link time.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// One row of a test table: a call and the text it must give. The rows' generic lambdas are stored
// as Render, so they receive a const catalogue and can use const methods only; nothing is rendered
// until expectAll reaches the row.
struct Case {
    // Printed when the row fails. Failures in expectAll are all reported at the same source line,
    // so this name is what tells the rows apart.
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

// Takes the rows as a braced list, which lives until the call ends. It uses EXPECT rather than
// ASSERT, so one wrong text does not hide the rows after it.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Distinct argument values, so a placeholder that was dropped or swapped shows in the result.
QVariantList sampleArguments(const l10n::MessageInfo& m)
{
    QVariantList args;
    // Counts each argument whatever its type, so no value repeats within a message: a string, an
    // int and a string become <arg1>, 7302 and <arg3>.
    int n = 0;
    for (const QString& declared : m.arguments) {
        ++n;
        // The index marks an integer argument by the ending ":int"; anything else is passed as a
        // string. Four digits also expose grouping, because a text with "7,301" does not contain
        // "7301".
        if (declared.endsWith(QStringLiteral(":int")))
            args << QVariant(7300 + n);
        else
            args << QVariant(QStringLiteral("<arg%1>").arg(n));
    }
    // The values hold no braces, so a brace found in a finished text comes from the catalogue and
    // not from here.
    return args;
}

// Tells which messages use their first argument as a code that chooses the text.
// EveryArgumentReachesItsText then starts at the second argument: for receivedShareSummary it does
// not look for <arg1>, but still wants <arg2>, the sender, in the text.
bool isSelect(const QString& key)
{
    // Kept by hand and built once, on the first call. A new select message has to be added here,
    // or the test would look for its code in the text and fail.
    static const QSet<QString> selects = {QStringLiteral("activityKind"), QStringLiteral("activityVerb"),
                                          QStringLiteral("activityField"), QStringLiteral("activityDetail"),
                                          QStringLiteral("receivedShareSummary")};
    return selects.contains(key);
}

// The region must not change the answer: Filipino with no region, with PH and with US has to reach
// the same catalogue.
TEST(FilipinoCatalogue, LookupAnswersEveryFilipinoLocale)
{
    for (const QString& region : {QString(), QStringLiteral("PH"), QStringLiteral("US")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("fil"), {}, region});
        // ASSERT leaves the test here on a null result, since the next lines dereference it.
        ASSERT_TRUE(l) << region.toStdString();
        // The name is the bare language, without the region that was asked for. The text of
        // close() then shows that Filipino messages stand behind the name.
        EXPECT_EQ(l->localeName(), QStringLiteral("fil")) << region.toStdString();
        EXPECT_EQ(l->close(), QStringLiteral("Isara"));
    }
}

// Leaves the judging to catalogueGaps and prints the lists it returns, so a failure names the
// entries concerned.
TEST(FilipinoCatalogue, MessageFileIsComplete)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("fil"));
    // Checked on its own, because two empty lists would not prove that a file was read at all.
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

// Every argument of every message reaches its text, and no placeholder is left unfilled.
TEST(FilipinoCatalogue, EveryArgumentReachesItsText)
{
    auto l = filipino();
    int withArguments = 0;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (m.arguments.isEmpty())
            continue;
        ++withArguments;
        const QVariantList args = sampleArguments(m);
        // Calls the message by key, which lets one loop serve methods with different parameters. A
        // call that yields no value becomes an empty string, and the next check reports it with
        // its key.
        const QString text = l10n::callMessage(*l, m.key, args).value_or(QString());
        EXPECT_FALSE(text.isEmpty()) << m.key.toStdString();
        // One brace of either kind is enough to fail, since it points to a placeholder still
        // standing in the text.
        EXPECT_FALSE(text.contains(u'{') || text.contains(u'}')) << m.key.toStdString() << ": " << text.toStdString();
        // A select argument picks a case instead of appearing.
        for (int i = isSelect(m.key) ? 1 : 0; i < args.size(); ++i)
            EXPECT_TRUE(text.contains(args[i].toString())) << m.key.toStdString() << " lacks argument " << i;
    }
    // The total guards the loop itself: with an empty or shortened index the checks above would
    // pass without testing much. Adding or removing a message with arguments means changing this
    // number.
    EXPECT_EQ(withArguments, 59);
}

// Calls the typed methods directly against texts written out in full. journeyOwes is the one to
// watch: it is called with debtor, creditor, amount, but the text runs debtor, amount, creditor,
// so Maria, Jose and 12.50 PHP give "Maria ng 12.50 PHP kay Jose".
TEST(FilipinoCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = filipino();
    // Inside the rows l is the lambda's parameter, the catalogue itself, and not the pointer of
    // the same name outside. Integers are expected without grouping (1500, 20000), while digits
    // passed as a string must come through as given (12,345).
    expectAll(*l, {
        {"journeyOwes: debtor, then amount, then creditor",
         [](auto& l) {
             return l.journeyOwes(QVariant(QStringLiteral("Maria")), QVariant(QStringLiteral("Jose")),
                                  QStringLiteral("12.50 PHP"));
         },
         "Dapat magbayad si Maria ng 12.50 PHP kay Jose"},
        {"journeyOwes empty arguments keep the fixed words",
         [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
         "Dapat magbayad si  ng  kay "},
        {"printPage: page, then pages", [](auto& l) { return l.printPage(2, 7); }, "Pahina 2 ng 7"},
        {"geographyRepairProgress, no grouping", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "Sinuri ang 1500 sa 20000 puntos"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); }, "Nasuri ang 5 sa 80 larawan"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(3, 40); },
         "3 sa 40 larawan ang nasuri ng AI"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "Nai-save ang 2 sa 9 lokasyon"},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Paghahanap ng mga lugar: 1 ng 6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Naglo-load ng ruta: 7 ng 8"},
        {"importPreviewCount: total, then selected", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 lugar sa file · 12 napili"},
        {"importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
         "0 na lugar ang naidagdag · 3 na duplicate ang nilaktawan"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Na-update: 4 · Para suriin: 2"},
        {"mergeAllPlacesSummary: groups, then duplicates", [](auto& l) { return l.mergeAllPlacesSummary(1, 3); },
         "1 grupo: 3 duplicate na pagsasamahin. Isang lugar ang matitira sa bawat grupo."},
        {"sharedBy takes the marker ni", [](auto& l) { return l.sharedBy(QStringLiteral("Ana")); },
         "Ibinahagi ni Ana"},
        {"shareRequestFrom takes the marker ang", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ana")); },
         "Nagpadala sa iyo ang Ana ng kahilingan sa pagbabahagi."},
        {"sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Ben")); }, "Ipadala sa Ben"},
        {"connectionHours as in English", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min"},
        {"galleryRecognitionTotal has no singular", [](auto& l) { return l.galleryRecognitionTotal(1); },
         "Kabuuang larawan: 1"},
        {"galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); }, "Kabuuang larawan: 0"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); }, "Suriin ang 12,345 larawan"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
         "Hanggang 2,000 na mga lugar bawat file"},
        {"importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); }, "Hanggang 20 MB bawat file"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Idagdag sa Locations (3)"},
        {"geographyCountsIncomplete links the count with na",
         [](auto& l) { return l.geographyCountsIncomplete(1); },
         "Kailangan pa rin ang datos ng lungsod at bansa para sa 1 na lugar."},
        {"positionRange", [](auto& l) { return l.positionRange(12); }, "Mula 1 hanggang 12"},
        {"tourDay", [](auto& l) { return l.tourDay(12); }, "Araw 12"},
        {"appleRouteStop", [](auto& l) { return l.appleRouteStop(4); }, "Hinto 4"},
        // Travel legs are parts of the route, not body legs.
        {"tourTraceUnavailable counts route parts", [](auto& l) { return l.tourTraceUnavailable(1); },
         "Hindi magagamit ang ruta para sa 1 bahagi."},
    });
}

// Filipino files most counts under "one", but the literal "1 bahagi" fits the count 1 alone.
TEST(FilipinoCatalogue, LegCountTakesTheLiteralOneForOneOnly)
{
    // Under the CLDR rules for Filipino, 1, 2, 3 and whole numbers not ending in 4, 6 or 9 count
    // as "one". So 0, 10, 11, 21 and 101 would read "1 bahagi" too if the category alone chose the
    // text; 4, 6 and 9 cover the other category.
    auto l = filipino();
    const struct {
        int count;
        const char* expected;
    } cases[] = {{0, "0 bahagi"},   {1, "1 bahagi"},   {2, "2 bahagi"},   {3, "3 bahagi"},
                 {4, "4 bahagi"},   {6, "6 bahagi"},   {9, "9 bahagi"},   {10, "10 bahagi"},
                 {11, "11 bahagi"}, {21, "21 bahagi"}, {101, "101 bahagi"}};
    // The count is streamed because these rows have no name to identify them.
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.expected)) << c.count;
}

// Feeds codes to the select messages. A code may carry a prefix: "x.photo" is matched by what
// follows its last dot, and "shared.tour" counts as "tour". Different codes may share a text, as
// latitude and longitude do.
TEST(FilipinoCatalogue, SelectMessagesPickTheirCase)
{
    auto l = filipino();
    expectAll(*l, {
        {"kind account", [](auto& l) { return l.activityKind(QStringLiteral("account")); }, "Account"},
        // A tour stop is the noun, not the command to halt.
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
         "Hinto"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); }, "Larawan"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Paghahanap gamit ang AI"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Na-save ang kopya"},
        {"verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); }, "Naka-sign out"},
        // The place of a stop in its tour, not a purchase order.
        {"field position is the sequence", [](auto& l) { return l.activityField(QStringLiteral("position")); },
         "Pagkakasunod-sunod"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "Posisyon"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "Posisyon"},
        {"field last_name", [](auto& l) { return l.activityField(QStringLiteral("last_name")); }, "Apelyido"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); }, "Hiniling na tawag"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "Hiniling na direksyon"},
        // Printing a tour, not a tour of printing.
        {"detail tour_print", [](auto& l) { return l.activityDetail(QStringLiteral("tour_print")); },
         "Pag-print ng paglilibot"},
        {"summary archive",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Ana")); },
         "Archive · Ana"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Ana")); },
         "Paglilibot · Ana"},
        {"summary capitalised kind",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "Nilalaman · Orvanta"},
        {"summary empty sender", [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
         "Lokasyon · "},
    });
    // The text for a code that matches no case; the four activity messages share it.
    const QString activity = QStringLiteral("Aktibidad");
    // An empty code, an unknown one and one with a capital letter. "Tour" has to fall through
    // although receivedShareSummary knows "tour", which fixes that matching is case-sensitive.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
        // The summary has a fallback word of its own and still names the sender when the kind is
        // unknown.
        EXPECT_EQ(l->receivedShareSummary(code, QStringLiteral("Ana")), QString::fromUtf8("Nilalaman · Ana"))
            << code.toStdString();
    }
}

// Works in two passes: exact texts for marks that are easily lost in an edit, then three rules
// over the messages without arguments.
TEST(FilipinoCatalogue, TypographyIsKept)
{
    auto l = filipino();
    // Blanks and line breaks count here: incomingGuide with an empty title keeps the blank after
    // its dot, and tagline must break between its two sentences.
    expectAll(*l, {
        {"no blank before the percent sign",
         [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "Tindi · 40%"},
        {"deleteCollectionTitle typographic quotes", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "Burahin ang \u201c\u201d?"},
        {"moveAfter typographic quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Vigan")); },
         "Pagkatapos ng \u201cVigan\u201d"},
        {"incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("ruta.gpx")); }, "File · ruta.gpx"},
        {"incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Gabay \u00b7 "},
        {"loading ellipsis character", [](auto& l) { return l.loading(); }, "Naglo-load\u2026"},
        {"countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "Bansa (code: IT, FR, \u2026)"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); },
         "3\u201330 maliliit na titik, numero o _"},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "Ang iyong mapa\nnagsisimula rito."},
        {"tagline line break", [](auto& l) { return l.tagline(); },
         "Isang lugar na hindi malilimutan.\nAng iyong susunod na paglalakbay."},
        {"signInFailed softens the retry", [](auto& l) { return l.signInFailed(); },
         "Hindi pa available ang pag-sign in sa Apple. Pakisubukang muli mamaya."},
        {"retry", [](auto& l) { return l.retry(); }, "Subukan muli"},
        {"hyphenated affix on an English verb", [](auto& l) { return l.signedInAccount(); }, "Naka-sign in"},
    });
    // No plain text falls back to three full stops or straight double quotes, and none uses the
    // polite particle: the user is addressed in the familiar singular.
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // Messages with arguments are skipped, so the call below can go without an argument list.
        if (!m.arguments.isEmpty())
            continue;
        const QString text = l10n::callMessage(*l, m.key).value_or(QString());
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << m.key.toStdString();
        EXPECT_FALSE(text.contains(u'"')) << m.key.toStdString();
        // Splitting at blanks compares whole words, so a word that merely contains these letters,
        // such as impormasyon, does not count.
        EXPECT_FALSE(text.split(u' ').contains(QStringLiteral("po"))) << m.key.toStdString();
    }
}

// Exactly these messages read as in English; every other message is Filipino.
TEST(FilipinoCatalogue, OnlyTheListedKeysMatchEnglish)
{
    auto fil = filipino();
    auto en = english();
    QStringList same;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // Both languages get the same values, so a difference between the results comes from the
        // catalogues.
        const QVariantList args = sampleArguments(m);
        // The results are compared as returned, without value_or. Two calls that both gave no
        // value would count as equal, and the key would then turn up in the list.
        if (l10n::callMessage(*fil, m.key, args) == l10n::callMessage(*en, m.key, args))
            same << m.key;
    }
    // connectionHours, connectionMinutes and incomingFile take arguments; they belong here because
    // their fixed parts agree as well, as in "1 h 5 min" and "File · ruta.gpx".
    const QSet<QString> expected = {
        QStringLiteral("account"),         QStringLiteral("alphabeticalAscending"),
        QStringLiteral("alphabeticalDescending"), QStringLiteral("chooseTypeface"),
        QStringLiteral("confirmationCode"), QStringLiteral("defaultOrder"),
        QStringLiteral("emailAddress"),    QStringLiteral("groupTourSwitch"),
        QStringLiteral("layoutSage"),      QStringLiteral("password"),
        QStringLiteral("preview"),         QStringLiteral("printItinerary"),
        QStringLiteral("username"),        QStringLiteral("venueWebsite"),
        QStringLiteral("connectionHours"), QStringLiteral("connectionMinutes"),
        QStringLiteral("incomingFile")};
    // Comparing sets ignores the order of the index and works both ways: a text left in English
    // fails, and so does a listed key that has since been translated. The message prints the keys
    // actually found.
    EXPECT_EQ(QSet<QString>(same.begin(), same.end()), expected) << same.join(u' ').toStdString();
}

// Compares keys with each other and not with fixed wording, so a text may be reworded as long as
// its partner changes with it.
TEST(FilipinoCatalogue, KeysThatShareTextAgree)
{
    auto l = filipino();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    // Timeout, quota and session each have one key for the tour AI and one for the gallery
    // analysis, and the two must read alike.
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

// The product name appears in exactly these plain texts and is never inflected.
TEST(FilipinoCatalogue, ProductNameStandsWhereExpected)
{
    auto l = filipino();
    // The French test holds the same fourteen keys in a list of its own, so a message that gains
    // or loses the name in both languages needs both lists changed.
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
        // Comparing the two answers tests both directions: a listed text without the name fails,
        // and so does an unlisted text with it.
        EXPECT_EQ(text.contains(product), withProduct.contains(m.key)) << m.key.toStdString();
        // A hyphen right after the name would mean that an affix was joined to it.
        EXPECT_FALSE(text.contains(QStringLiteral("Orvanta-"))) << m.key.toStdString();
    }
    // Full wording for a few texts with the name. importConfirm takes an argument, so the loop
    // above skips it and this row is what checks the name there.
    expectAll(*l, {
        {"deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
         "Alisin ang lugar na ito mula sa iyong Orvanta cloud archive?"},
        {"loadFailed", [](auto& l) { return l.loadFailed(); },
         "Hindi ma-load ang Orvanta cloud. Suriin ang iyong koneksyon at subukan muli."},
        {"importConfirm", [](auto& l) { return l.importConfirm(4); },
         "I-save ang 4 napiling lugar sa Orvanta cloud? Ang mga umiiral na lugar ay nilaktawan."},
        {"savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Naka-save sa Orvanta"},
    });
    // Fixes the end alone, so the greeting before it may change.
    EXPECT_TRUE(l->welcome().endsWith(QStringLiteral("sa Orvanta")));
    // Here the name must carry the registered sign; contains leaves the text around it open.
    EXPECT_TRUE(l->brand().contains(QString::fromUtf8("Orvanta\u00ae")));
}

} // namespace
} // namespace orvanta
