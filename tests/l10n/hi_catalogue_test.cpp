// The Hindi catalogue: argument order, plural and select outcomes, typography, the keys that stay
// in English and the keys that carry the product name.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

namespace orvanta {
namespace {

// Goes through the public lookup instead of building the Hindi class directly, so these tests also
// depend on the lookup choosing the right catalogue. The caller owns the result. The tests
// dereference it unchecked, except for LookupAnswersEveryHindiLocale, which asserts that it is not
// null.
std::unique_ptr<AppLocalizations> hindi()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("hi")});
}

// The reference side for OnlyTheListedKeysEqualEnglish, which needs both catalogues alive at once.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// One row of an expectation table. The lambdas in the tables take auto&, which is deduced as a
// const AppLocalizations, so a row can only call const messages and cannot change the catalogue
// between rows.
struct Case {
    // Printed when the row fails. It is a free label, not a key that gets looked up, so it can
    // also say which aspect the row covers.
    const char* name;
    Render render;
    // Compared code point by code point after decoding, with no normalisation. A literal that
    // looks the same on screen but is composed differently fails.
    const char* expected; // UTF-8
};

void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    // EXPECT_EQ does not stop the loop, so one run reports all the failing rows of a table, each
    // by its name.
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// The text is kept together with the values that went into it, so a test can search the text for
// them without working out the samples again.
struct Rendered {
    QString key;
    QString text;
    QStringList argumentValues; // what was passed, as it should appear in the text
};

// Every message rendered once, each argument with a value of its own (a select message thus shows
// its "other" case, whose choice value is not part of the text).
QList<Rendered> everyMessage(const AppLocalizations& l)
{
    // Filled in the order of messageIndex(), which does not depend on the catalogue. Two lists
    // made from different catalogues therefore line up position by position.
    QList<Rendered> all;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        QVariantList arguments;
        QStringList values;
        // The position is part of the sample value, so no two arguments of a message look alike. A
        // message taking a text and then a whole number gets "ARG0" and 7101, and a dropped
        // argument cannot hide behind the other one.
        for (int i = 0; i < m.arguments.size(); ++i) {
            // An entry that ends in ":int" marks a whole number. Anything else is passed as text.
            const bool isInt = m.arguments[i].endsWith(QStringLiteral(":int"));
            // Whole numbers have four digits on purpose: a message that grouped them would show
            // "7,100", which does not contain "7100", and the insertion test would fail.
            const QString value = isInt ? QString::number(7100 + i) : QStringLiteral("ARG%1").arg(i);
            // The QVariant has to carry a real int for a whole number, while the list of expected
            // values keeps the same number as text.
            arguments << (isInt ? QVariant(7100 + i) : QVariant(value));
            values << value;
        }
        // A call that gives no value becomes an empty text instead of ending the walk.
        // EveryArgumentIsInsertedAndNoPlaceholderIsLeft then reports it under its key.
        all.append({m.key, l10n::callMessage(l, m.key, arguments).value_or(QString()), values});
    }
    return all;
}

// Names the messages whose first argument picks a wording instead of being printed. A new select
// message has to be added here, or the insertion test will look for "ARG0" in a text that never
// shows it.
bool isSelect(const QString& key)
{
    // Static, so the set is built on the first call and reused for the rest of the walk.
    static const QSet<QString> selects{QStringLiteral("activityKind"), QStringLiteral("activityVerb"),
                                       QStringLiteral("activityField"), QStringLiteral("activityDetail"),
                                       QStringLiteral("receivedShareSummary")};
    return selects.contains(key);
}

TEST(HindiCatalogue, MessageFileIsComplete)
{
    // Works from the language code alone and needs no catalogue object. fileFound is checked
    // separately because two empty lists would not by themselves show that a file had been read.
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("hi"));
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    // Joined with line breaks, so each rejected entry stands on its own line in the failure
    // output.
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

TEST(HindiCatalogue, EveryArgumentIsInsertedAndNoPlaceholderIsLeft)
{
    auto l = hindi();
    for (const Rendered& r : everyMessage(*l)) {
        // Needed beside the brace check below: an empty text contains no braces and would pass it.
        EXPECT_FALSE(r.text.isEmpty()) << r.key.toStdString();
        // A brace left in the text means that a placeholder was not replaced. The sample values
        // contain no braces, so one can only come from the message wording.
        EXPECT_FALSE(r.text.contains(u'{') || r.text.contains(u'}')) << r.key.toStdString();
        // The select argument only chooses the case; every other argument must show.
        const int first = isSelect(r.key) ? 1 : 0;
        // For receivedShareSummary the loop starts at 1 and looks for "ARG1", the sender. For
        // activityKind, with its single argument, it does not run at all.
        for (int i = first; i < r.argumentValues.size(); ++i)
            EXPECT_TRUE(r.text.contains(r.argumentValues[i]))
                << r.key.toStdString() << " lacks argument " << i << ": " << r.text.toStdString();
    }
}

TEST(HindiCatalogue, OnlyTheListedKeysEqualEnglish)
{
    auto hi = hindi();
    auto en = english();
    // Both lists are rendered with identical sample values, so two texts differ only where the
    // wording does.
    const QList<Rendered> hindiTexts = everyMessage(*hi);
    const QList<Rendered> englishTexts = everyMessage(*en);
    // An ASSERT, because the loop below indexes both lists with one counter and must not run past
    // the shorter one.
    ASSERT_EQ(hindiTexts.size(), englishTexts.size());
    // Units and the Latin sort ranges read the same in Hindi.
    const QSet<QString> sameAsEnglish{QStringLiteral("connectionHours"), QStringLiteral("connectionMinutes"),
                                      QStringLiteral("alphabeticalAscending"),
                                      QStringLiteral("alphabeticalDescending")};
    // Collects the keys first, so a failure prints them together in one line.
    QStringList unexpected;
    for (int i = 0; i < hindiTexts.size(); ++i) {
        const bool same = hindiTexts[i].text == englishTexts[i].text;
        // Catches both directions: a key that reads as in English without being listed, and a
        // listed key that has since been given its own Hindi wording. Changing either kind of text
        // means updating the set.
        if (same != sameAsEnglish.contains(hindiTexts[i].key))
            unexpected << hindiTexts[i].key;
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
}

TEST(HindiCatalogue, ProductNameAppearsExactlyWhereExpected)
{
    // Neither "ARG0" nor 7100 contains the name, so a match comes from the fixed wording and not
    // from an argument. The comparison is case-sensitive and expects Latin script.
    const QSet<QString> withProduct{
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"), QStringLiteral("deleteConfirm"), QStringLiteral("discoverable"),
        QStringLiteral("loadFailed"), QStringLiteral("locationDenied"), QStringLiteral("previewNotice"),
        QStringLiteral("profilePhotoConsentText"), QStringLiteral("profilePhotoVisibility"),
        QStringLiteral("savedInOrvanta"), QStringLiteral("signInToSave"), QStringLiteral("welcome"),
        QStringLiteral("importConfirm"), QStringLiteral("brand")};
    auto l = hindi();
    QStringList wrong;
    // The two conditions must agree for each key, so a listed text that loses the name is reported
    // just like an unlisted one that gains it.
    for (const Rendered& r : everyMessage(*l))
        if (r.text.contains(QStringLiteral("Orvanta")) != withProduct.contains(r.key))
            wrong << r.key;
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u' ').toStdString();
}

// Sentences end with the danda; a fixed set of texts uses the ASCII full stop instead. A full stop
// anywhere else, three dots for an ellipsis or Devanagari digits are slips.
TEST(HindiCatalogue, PunctuationAndDigitsFollowTheConventions)
{
    // Texts that belong together are listed together: tourAiQuota and galleryAnalysisQuota must be
    // equal according to KeysThatShareTextAgree, so moving one of them to the danda means moving
    // both and removing both keys here.
    const QSet<QString> asciiStop{
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("browserSignInFailed"), QStringLiteral("galleryAnalysisQuota"),
        QStringLiteral("galleryAnalysisSession"), QStringLiteral("galleryAnalysisTimeout"),
        QStringLiteral("noVisitedCountries"), QStringLiteral("photoAdded"), QStringLiteral("photoImportFailed"),
        QStringLiteral("photoSaveFailed"), QStringLiteral("profilePhotoConsentText"),
        QStringLiteral("profilePhotoPrivateHint"), QStringLiteral("tourAiDaysRequired"),
        QStringLiteral("tourAiDestinationRequired"), QStringLiteral("tourAiFailed"),
        QStringLiteral("tourAiSavedRequired"), QStringLiteral("tourAiSelectLocation"),
        QStringLiteral("tourAiVerifyBeforeSave"), QStringLiteral("tourTraceUnavailable"),
        QStringLiteral("tourAiQuota"), QStringLiteral("tourAiSession"), QStringLiteral("tourAiTimeout")};
    // A stop counts only before white space or at the end of the text. "20 MB." at the end
    // matches, while the point in an amount such as 12.50 does not, because a digit follows it.
    static const QRegularExpression sentenceStop(QStringLiteral("\\.(\\s|$)"));
    // The range covers the ten digits from U+0966 to U+096F. Numbers in this catalogue are written
    // with ASCII digits, as in "10 में से 3".
    static const QRegularExpression devanagariDigit(QStringLiteral("[\\x{0966}-\\x{096F}]"));
    auto l = hindi();
    for (const Rendered& r : everyMessage(*l)) {
        const std::string key = r.key.toStdString();
        // An equality of two booleans, so a listed key must contain a sentence stop and an
        // unlisted one must not. One stop anywhere is enough: photoImportFailed uses the danda
        // inside and a full stop only at its end.
        EXPECT_EQ(r.text.contains(sentenceStop), asciiStop.contains(r.key)) << key << ": " << r.text.toStdString();
        EXPECT_FALSE(r.text.contains(QStringLiteral("..."))) << key;
        EXPECT_FALSE(r.text.contains(devanagariDigit)) << key;
        // The precomposed letter and the pair U+092B U+093C look the same but are different
        // strings, so mixing them would break comparison and search.
        EXPECT_FALSE(r.text.contains(QChar(0x095E))) << key; // precomposed फ़
    }
}

TEST(HindiCatalogue, LookupAnswersEveryHindiLocale)
{
    // The script stays empty and only the region varies. Both tags must end at the same catalogue,
    // whose own name is plain "hi" without a region.
    for (const QString& region : {QString(), QStringLiteral("IN")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("hi"), {}, region});
        // Ends the test on null, since the next lines dereference the result.
        ASSERT_TRUE(l) << region.toStdString();
        EXPECT_EQ(l->localeName(), QStringLiteral("hi")) << region.toStdString();
        EXPECT_EQ(l->cancel(), QString::fromUtf8("कैंसल करें"));
    }
}

// Hindi names the whole before the part ("10 में से 3"), so some messages place their second
// argument first; every other message keeps the order of its arguments.
TEST(HindiCatalogue, ArgumentsLandInHindiOrder)
{
    // The two numbers in a row differ, so swapped arguments change the text. With printPage(2, 7)
    // a swap would give "2 में से पेज 7" instead of "7 में से पेज 2".
    auto l = hindi();
    expectAll(*l, {
        {"geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(3, 10); },
         "10 में से 3 पॉइंट चेक किए गए"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(4, 12); },
         "AI ने 12 में से 4 फ़ोटो का विश्लेषण किया"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
         "80 में से 5 फ़ोटो का विश्लेषण हुआ"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "9 में से 2 स्थान सहेजे गए"},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
         "जगहें ढूंढना: 6 में से 1"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
         "रूट लोड हो रहा है: 8 में से 7"},
        {"printPage", [](auto& l) { return l.printPage(2, 7); }, "7 में से पेज 2"},
        {"journeyOwes",
         [](auto& l) {
             // Both names are followed by the same word को, so only their order says who owes
             // whom. The amount arrives as finished text and must appear unchanged.
             return l.journeyOwes(QVariant(QStringLiteral("Asha")), QVariant(QStringLiteral("Ravi")),
                                  QStringLiteral("12.50 EUR"));
         },
         "Asha को Ravi को 12.50 EUR देना है"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "फ़ाइल में 40 जगहें · 12 चुनी गईं"},
        {"importResult", [](auto& l) { return l.importResult(0, 3); },
         "0 जगहें जोड़ी गईं · 3 डुप्लीकेट छोड़ी गईं"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "अपडेट किया गया: 4 · रिव्यू करने के लिए: 2"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
         "3 समूह: मिलाने के लिए 5 डुप्लिकेट स्थान। हर समूह में एक स्थान रहेगा।"},
        {"sharedBy", [](auto& l) { return l.sharedBy(QStringLiteral("Meera")); },
         "Meera ने शेयर किया"},
        {"sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Meera")); },
         "Meera को भेजें"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
         "हर फ़ाइल में 2,000 जगहों तक"},
        {"geographyRepairProgress, no grouping",
         [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "20000 में से 1500 पॉइंट चेक किए गए"},
    });
}

TEST(HindiCatalogue, LegCountTakesTheOneFormForOneOnly)
{
    auto l = hindi();
    // 21 and 101 are there because they end in 1: a rule that looked only at the last digit would
    // treat them like 1. The expected noun is the same in each row and only the number changes.
    const struct {
        int count;
        const char* expected;
    } cases[] = {{0, "0 खंड"}, {1, "1 खंड"}, {2, "2 खंड"}, {21, "21 खंड"}, {101, "101 खंड"}};
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.expected)) << c.count;
    // The plural message in English is one plain template in Hindi.
    EXPECT_EQ(l->galleryRecognitionTotal(1), QString::fromUtf8("कुल फ़ोटो: 1"));
    // Zero gets no wording of its own, such as "no photos". The number is simply inserted.
    EXPECT_EQ(l->galleryRecognitionTotal(0), QString::fromUtf8("कुल फ़ोटो: 0"));
}

TEST(HindiCatalogue, SelectMessagesPickTheirCase)
{
    auto l = hindi();
    // The generic label for codes that a message does not know, shared by the four activity
    // messages checked at the end of this test.
    const QString activity = QString::fromUtf8("एक्टिविटी");
    // Spelling follows the message, not the word: activityKind gives फोटो without the nukta, while
    // activityDetail has फ़ोटो with it. Making them uniform here would break the match with the
    // catalogue.
    expectAll(*l, {
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
         "स्टॉप"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
         "फोटो"},
        {"verb failed", [](auto& l) { return l.activityVerb(QStringLiteral("failed")); }, "फेल"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
         "कॉपी सेव की गई"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "पोजीशन"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "पोजीशन"},
        {"field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
         "दिन"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
         "कॉल का अनुरोध"},
        {"detail profile_photo keeps the nukta",
         [](auto& l) { return l.activityDetail(QStringLiteral("profile_photo")); }, "प्रोफ़ाइल फ़ोटो"},
        {"summary tour", [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("Ravi")); },
         "टूर · Ravi"},
        {"summary unknown kind",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "कंटेंट · Orvanta"},
        {"summary empty sender", [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
         "लोकेशन · "},
    });
    // Three ways to miss: an empty code, an unknown one, and a code in the wrong letter case.
    // "Tour" must not be taken for "tour", which shows that matching is case-sensitive.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
    }
}

TEST(HindiCatalogue, TypographyIsKept)
{
    // The rows with an empty argument show that the fixed wording stays whole around the gap: the
    // quotation marks stay as a pair, and the space after the separator or before the next word is
    // not trimmed away.
    auto l = hindi();
    expectAll(*l, {
        {"moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Rome")); },
         "\u201cRome\u201d के बाद"},
        {"deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "\u201c\u201d डिलीट करें?"},
        {"loading ellipsis character", [](auto& l) { return l.loading(); }, "लोड हो रहा है\u2026"},
        {"countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "देश (कोड: IT, FR, \u2026)"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); }, "3\u201330 छोटे अक्षर, नंबर या _"},
        {"intensity percent", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "तीव्रता \u00b7 40%"},
        {"incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "गाइड \u00b7 "},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "आपका मैप\nयहां से शुरू होता है।"},
        {"ascii full stop", [](auto& l) { return l.photoAdded(); }, "फ़ोटो जोड़ी गई."},
        {"only the last sentence ends in a full stop", [](auto& l) { return l.photoImportFailed(); },
         "फ़ोटो इंपोर्ट नहीं हुई। फ़ॉर्मेट या अनुमतियां चेक करें और फिर से कोशिश करें। अधिकतम साइज़: 20 MB."},
        {"danda", [](auto& l) { return l.photoLoadFailed(); },
         "फ़ोटो उपलब्ध नहीं है। दोबारा कोशिश करने के लिए टैप करें।"},
        {"tourTraceUnavailable", [](auto& l) { return l.tourTraceUnavailable(1); },
         "1 लेग के लिए रूट उपलब्ध नहीं है."},
        {"biometricSetupPending empty method", [](auto& l) { return l.biometricSetupPending(QString()); },
         " सक्रिय करने के लिए साइन इन पूरा करें।"},
        {"Locations stays Latin", [](auto& l) { return l.galleryAddSelected(3); }, "Locations में जोड़ें (3)"},
    });
    // फ़ is फ followed by the combining nukta, never the precomposed letter.
    EXPECT_TRUE(l->addPhoto().contains(QString::fromUtf8("\u092b\u093c")));
    // Checked apart from the line above, because a text could contain both spellings at once.
    EXPECT_FALSE(l->addPhoto().contains(QChar(0x095e)));
    // Only the presence of the line break is checked, so the wording of the tagline can change
    // without touching this test.
    EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));
}

TEST(HindiCatalogue, DurationsKeepTheirEnglishUnits)
{
    // These two keys are also in the set of texts equal to English in
    // OnlyTheListedKeysEqualEnglish. Translating the units means changing both tests.
    auto l = hindi();
    EXPECT_EQ(l->connectionHours(1, 5), QStringLiteral("1 h 5 min"));
    EXPECT_EQ(l->connectionMinutes(45), QStringLiteral("45 min"));
    // Zero minutes are written out, not left blank.
    EXPECT_EQ(l->connectionMinutes(0), QStringLiteral("0 min"));
}

TEST(HindiCatalogue, KeysThatShareTextAgree)
{
    // The keys are compared with each other and not with a literal. Rewording a pair needs no
    // change here as long as both keys get the new text.
    auto l = hindi();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

} // namespace
} // namespace orvanta
