// The Hindi catalogue: argument order, plural and select outcomes, typography, the keys that stay
// in English and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

std::unique_ptr<AppLocalizations> hindi()
{
    return catalogue(QStringLiteral("hi"));
}

// Every message rendered once, each argument with a value of its own (a select message thus shows
// its "other" case, whose choice value is not part of the text).
QList<MessageText> everyHindiMessage(const AppLocalizations& l)
{
    return messageTexts(l, Messages::Every, markedArguments(7100, QStringLiteral("ARG%1"), 0));
}

// The feminine plurals that change with the count (masculine nouns such as फ़ोटो do not); after a bare
// number they read wrong for 1, so a text names such a count after a label or in a plural message.
const QStringList kHiCountNouns = { QStringLiteral("जगहें"), QStringLiteral("जगहों") };

[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "hi";

    // Hindi names the whole before the part ("10 में से 3"), so some messages place their second
    // argument first; every other message keeps the order of its arguments.
    checks.addTexts("ArgumentsLandInHindiOrder", &hindi,
        {
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(3, 10); },
                "चेक किए गए पॉइंट: 10 में से 3" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(4, 12); },
                "AI ने 12 में से 4 फ़ोटो का विश्लेषण किया" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "80 में से 5 फ़ोटो का विश्लेषण हुआ" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "सेव की गई जगहें: 9 में से 2" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "जगहें ढूंढना: 6 में से 1" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "रूट लोड हो रहा है: 8 में से 7" },
            { "printPage", [](auto& l) { return l.printPage(2, 7); }, "7 में से पेज 2" },
            { "journeyOwes",
                [](auto& l) {
                    return l.journeyOwes(QVariant(QStringLiteral("Asha")), QVariant(QStringLiteral("Ravi")),
                        QStringLiteral("12.50 EUR"));
                },
                "Asha को Ravi को 12.50 EUR देना है" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "फ़ाइल में जगहें: 40 · चुनी गईं: 12" },
            { "importResult", [](auto& l) { return l.importResult(0, 3); },
                "जोड़ी गई जगहें: 0 · छोड़े गए डुप्लिकेट: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "अपडेट किया गया: 4 · रिव्यू करने के लिए: 2" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "समूह: 3। मिलाने के लिए डुप्लिकेट: 5। हर समूह में एक जगह रहेगी।" },
            { "sharedBy", [](auto& l) { return l.sharedBy(QStringLiteral("Meera")); }, "Meera ने शेयर किया" },
            { "sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Meera")); },
                "Meera को भेजें" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "हर फ़ाइल में 2,000 जगहों तक" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "चेक किए गए पॉइंट: 20000 में से 1500" },
        });

    checks.addTexts("SelectMessagesPickTheirCase", &hindi,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "स्टॉप" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "फोटो" },
            { "verb failed", [](auto& l) { return l.activityVerb(QStringLiteral("failed")); }, "फेल" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "कॉपी सेव की गई" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "पोजीशन" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "पोजीशन" },
            { "field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
                "दिन" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "कॉल का अनुरोध" },
            { "detail profile_photo keeps the nukta",
                [](auto& l) { return l.activityDetail(QStringLiteral("profile_photo")); }, "प्रोफ़ाइल फ़ोटो" },
            { "summary tour",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("Ravi"));
                },
                "टूर · Ravi" },
            { "summary unknown kind",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "कंटेंट · Orvanta" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
                "जगह · " },
        });

    checks.addTexts("TypographyIsKept", &hindi,
        {
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Rome")); },
                "\u201cRome\u201d के बाद" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "\u201c\u201d डिलीट करें?" },
            { "loading ellipsis character", [](auto& l) { return l.loading(); }, "लोड हो रहा है\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "देश (कोड: IT, FR, \u2026)" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 छोटे अक्षर, नंबर या _" },
            { "intensity percent",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "तीव्रता \u00b7 40%" },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "गाइड \u00b7 " },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "आपका मैप\nयहां से शुरू होता है।" },
            { "danda after a participle", [](auto& l) { return l.photoAdded(); }, "फ़ोटो जोड़ी गई।" },
            { "danda after a unit", [](auto& l) { return l.photoImportFailed(); },
                "फ़ोटो इंपोर्ट नहीं हुई। फ़ॉर्मेट या अनुमतियां चेक करें और फिर से कोशिश करें। अधिकतम साइज़: 20 MB।" },
            { "danda", [](auto& l) { return l.photoLoadFailed(); },
                "फ़ोटो उपलब्ध नहीं है। दोबारा कोशिश करने के लिए टैप करें।" },
            { "tourTraceUnavailable", [](auto& l) { return l.tourTraceUnavailable(1); },
                "बिना रूट वाले खंड: 1।" },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                " सक्रिय करने के लिए साइन इन पूरा करें।" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "लोकेशन में जोड़ें (3)" },
        });

    checks.addCountList("LegCountTakesTheOneFormForOneOnly", &hindi, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 खंड" },
            { 1, "1 खंड" },
            { 2, "2 खंड" },
            { 21, "21 खंड" },
            { 101, "101 खंड" },
        });

    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*hindi(), kHiCountNouns); });

    checks.addRule("EveryArgumentIsInsertedAndNoPlaceholderIsLeft", [] {
        // The select argument only chooses the case; every other argument must show.
        for (const MessageText& m : everyHindiMessage(*hindi()))
            expectArgumentsFilledIn(m);
    });

    checks.addRule("OnlyTheListedKeysEqualEnglish", [] {
        // Units, the Latin sort ranges and the join of the AI review's two findings read the same in Hindi.
        expectKeys(keysAsInEnglish(everyHindiMessage(*hindi())),
            { QStringLiteral("connectionHours"), QStringLiteral("connectionMinutes"),
                QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending"),
                QStringLiteral("galleryAiOutcome") },
            "as in English");
    });

    checks.addRule("ProductNameAppearsExactlyWhereExpected",
        [] { expectProductNameWhereEnglishHasIt(everyHindiMessage(*hindi()), Messages::Every); });

    // Sentences end with the danda, also after a number, a unit or an inserted count. A full stop,
    // three dots for an ellipsis or Devanagari digits are slips.
    checks.addRule("PunctuationAndDigitsFollowTheConventions", [] {
        const auto texts = everyHindiMessage(*hindi());
        expectNowhere(texts, QRegularExpression(QStringLiteral("\\.(\\s|$)")), "ASCII full stops");
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("[\\x{0966}-\\x{096F}]")), "Devanagari digits");
        expectNowhere(texts, QChar(0x095E), "precomposed फ़");
    });

    checks.addRule("LegCountTakesTheOneFormForOneOnly", [] {
        auto l = hindi();
        // The plural message in English is one plain template in Hindi.
        expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "कुल फ़ोटो: %1", { 1, 0 });
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = hindi();
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QString::fromUtf8("एक्टिविटी"));
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = hindi();
        // फ़ is फ followed by the combining nukta, never the precomposed letter.
        EXPECT_TRUE(l->addPhoto().contains(QString::fromUtf8("\u092b\u093c")));
        EXPECT_FALSE(l->addPhoto().contains(QChar(0x095e)));
        EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));
    });

    checks.addRule("DurationsKeepTheirEnglishUnits", [] {
        auto l = hindi();
        EXPECT_EQ(l->connectionHours(1, 5), QStringLiteral("1 h 5 min"));
        EXPECT_EQ(l->connectionMinutes(45), QStringLiteral("45 min"));
        EXPECT_EQ(l->connectionMinutes(0), QStringLiteral("0 min"));
    });
    return checks;
});

} // namespace
} // namespace orvanta
