// The Hebrew catalogue: completeness, argument order, plural and select outcomes, the invisible
// marks and quotation conventions of its texts, the keys that repeat another key's text and the
// keys that carry the product name.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

namespace orvanta {
namespace {

// Pins the Hebrew texts in two ways. Chosen messages are called with sample arguments and compared
// with an exact string, many of them as tables of Case that expectAll runs. Sweeps over
// everyMessage then test a property, such as an invisible mark or the product name, across the
// whole message index. The sweeps compare each hit with a set of keys, so a stray occurrence fails
// just as a lost one does, and a text that gains or loses such a property needs its set changed
// too. No test depends on another; those that need texts look up a catalogue of their own.
std::unique_ptr<AppLocalizations> hebrew()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("he")});
}

std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// One row of a table: the call is stored as a function, so messages with different parameter lists
// can stand side by side. The generic lambdas in the tables receive the catalogue by const
// reference, and their own l hides the pointer of the same name in the test.
struct Case {
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

// A mismatch is reported under the case's name and the loop goes on, so one run shows every wrong
// text of a table.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Every message of the catalogue rendered once: plain texts as they are, messages with arguments
// with a sample value per argument (a select message thus shows its "other" case).
QList<QPair<QString, QString>> everyMessage(const AppLocalizations& l)
{
    QList<QPair<QString, QString>> texts;
    // The result follows the order of the message index whatever the language, which lets two
    // catalogues be compared position by position.
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        QVariantList arguments;
        // Declared arguments carry their type as a suffix: one that ends in ":int" gets the number
        // 7, any other the text "x".
        for (const QString& declared : m.arguments)
            arguments << (declared.endsWith(QStringLiteral(":int")) ? QVariant(7) : QVariant(QStringLiteral("x")));
        // A call that yields no value is kept as an empty text rather than dropped, so the list
        // stays as long as the index.
        texts.append({m.key, l10n::callMessage(l, m.key, arguments).value_or(QString())});
    }
    return texts;
}

// U+200F, the right-to-left mark: it has no width but counts as a strong right-to-left character
// when mixed text is laid out.
const QChar rlm(0x200F);
// Two zero-width spaces in a row. They can't be seen in an editor, so the tests spell them as
// escapes.
const QString zwsp2 = QStringLiteral("\u200B\u200B");

TEST(HebrewCatalogue, LookupAnswersHebrewAndTheDeprecatedCode)
{
    // "iw" is the deprecated language code for Hebrew. Both codes are tried alone and with the
    // region IL, and all four tags must end at the same catalogue, which calls itself "he" even
    // when asked for as "iw".
    for (const LocaleTag& tag : {LocaleTag{QStringLiteral("he")}, LocaleTag{QStringLiteral("he"), {}, QStringLiteral("IL")},
                                 LocaleTag{QStringLiteral("iw")}, LocaleTag{QStringLiteral("iw"), {}, QStringLiteral("IL")}}) {
        auto l = lookupAppLocalizations(tag);
        // Stops the test before the pointer is used, naming the tag that found no catalogue.
        ASSERT_TRUE(l) << tag.toString().toStdString();
        EXPECT_EQ(l->localeName(), QStringLiteral("he")) << tag.toString().toStdString();
        EXPECT_EQ(l->close(), QString::fromUtf8("סגירה"));
    }
}

TEST(HebrewCatalogue, MessageFileIsComplete)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("he"));
    // Checked beside the two lists, because empty lists alone would not show that a message file
    // was found.
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

// Hebrew keeps the order of the arguments; the right-to-left layout is the renderer's business.
TEST(HebrewCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = hebrew();
    // Where a message takes two numbers they differ, so swapped arguments show up: printPage(2, 7)
    // must read 2 before 7. Some rows pass an empty string and expect the words around the gap
    // unchanged, down to the trailing space of incomingGuide. Numbers passed as integers come out
    // without separators (20000), while importMaximumPlaces inserts its string as given ("2,000").
    expectAll(*l, {
        {"printPage", [](auto& l) { return l.printPage(2, 7); }, "עמוד 2 מתוך 7"},
        {"positionRange", [](auto& l) { return l.positionRange(12); }, "מ-1 עד 12"},
        {"journeyOwes, prefix written against the creditor",
         [](auto& l) {
             // The first name is the one who pays, the second the one who is paid. The amount
             // arrives as finished text and is inserted unchanged.
             return l.journeyOwes(QVariant(QStringLiteral("דנה")), QVariant(QStringLiteral("Avi")),
                                  QStringLiteral("12.50 EUR"));
         },
         "על דנה לשלם לAvi סכום של 12.50 EUR"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 מקומות בקובץ · 12 נבחרו"},
        {"importResult with nothing added", [](auto& l) { return l.importResult(0, 3); },
         "0 מקומות נוספו · 3 כפילויות דילגו"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "עודכן: 4 · לסקירה: 2"},
        {"geographyRepairProgress, no grouping", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "בדיקת נקודות 1500 מתוך 20000"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
         "3 קבוצות: 5 כפילויות למיזוג. בכל קבוצה יישאר מקום אחד."},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "מציאת מקומות: 1 מתוך 6"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "נשמרו 2 מתוך 9 מקומות"},
        {"connectionHours, one hour word for any count", [](auto& l) { return l.connectionHours(1, 5); },
         "1 שעה 5 דקות"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(45); }, "45 דקות"},
        {"connectionInfoChecked, hyphen before the date", [](auto& l) { return l.connectionInfoChecked(QStringLiteral("3 במאי 2025")); },
         "חיפוש ב-3 במאי 2025"},
        {"tourTraceUnavailable reads the count as a count", [](auto& l) { return l.tourTraceUnavailable(4); },
         "מסלול אינו זמין עבור 4 קטעים."},
        {"importMaximumPlaces takes the caller's grouping", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
         "עד 2,000 מקומות לקובץ"},
        {"galleryRecognitionTotal is one template for every count", [](auto& l) { return l.galleryRecognitionTotal(1); },
         "סך התמונות: 1"},
        {"biometricSetupPending with no method name", [](auto& l) { return l.biometricSetupPending(QString()); },
         "יש להשלים את הכניסה כדי להפעיל את ."},
        {"incomingGuide with no title", [](auto& l) { return l.incomingGuide(QString()); }, "מדריך · "},
        {"appearanceWallpaperIntensity", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "עוצמה · 40%"},
        {"Locations stays Latin", [](auto& l) { return l.galleryAddSelected(3); }, "הוספה אל Locations (3)"},
    });
}

// The digit stays in the text even for one leg, so 1 gives the number with the singular noun,
// while 0, 2, 11 and 20 give the number with the same plural noun.
TEST(HebrewCatalogue, LegCountTakesTheOneFormForOneOnly)
{
    auto l = hebrew();
    // CLDR puts 2 in "two", which this message has no form for: it falls to "other".
    const struct {
        int count;
        const char* expected;
    } cases[] = {{0, "0 מקטעים"}, {1, "1 מקטע"}, {2, "2 מקטעים"}, {11, "11 מקטעים"}, {20, "20 מקטעים"}};
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.expected)) << c.count;
}

TEST(HebrewCatalogue, SelectMessagesPickTheirCase)
{
    auto l = hebrew();
    // A code is matched by what follows its last dot, so "share.tour" selects the same label as
    // "tour". Matching respects letter case: "place" gives its own label, but "Place" falls to the
    // general one. Distinct codes may share a label, as latitude and longitude do.
    expectAll(*l, {
        {"a tour stop is the noun, not the verb \"halt\"", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
         "תחנה"},
        {"position is the order of stops, not a purchase order",
         [](auto& l) { return l.activityField(QStringLiteral("position")); }, "סדר"},
        {"latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "מיקום"},
        {"longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "מיקום"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); }, "תמונה"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "עותק נשמר"},
        {"verb revoked shares the text of cancelled", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); },
         "בוטל"},
        {"detail email with an ASCII gershayim", [](auto& l) { return l.activityDetail(QStringLiteral("email")); },
         "כניסה לדוא\"ל"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "הוראות הגעה מבוקשות"},
        {"summary archive", [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Noa")); },
         "ארכיון · Noa"},
        {"summary kind with a capital letter",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "תוכן · Orvanta"},
        {"summary kind after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("share.tour"), QStringLiteral("Noa")); },
         "סיור · Noa"},
        {"summary with no sender", [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
         "מיקום · "},
    });
    const QString activity = QString::fromUtf8("פעילות");
    // An empty code, an unknown one and one with a capital letter all take the fallback, and the
    // four activity messages use the same word for it.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
    }
}

TEST(HebrewCatalogue, QuotationMarksAndPrefixesFollowHebrewUsage)
{
    auto l = hebrew();
    expectAll(*l, {
        {"moveAfter", [](auto& l) { return l.moveAfter(QStringLiteral("Rome")); }, "אחרי \"Rome\""},
        {"moveAfter with an empty label", [](auto& l) { return l.moveAfter(QString()); }, "אחרי \"\""},
        {"deleteCollectionTitle", [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Rome")); },
         "למחוק את \"Rome\"?"},
        {"sort labels with ASCII geresh", [](auto& l) { return l.alphabeticalAscending() + u' ' + l.alphabeticalDescending(); },
         "א'-ת' ת'-א'"},
        {"hyphen before a Latin word", [](auto& l) { return l.welcome(); }, "ברוכים הבאים ל-Orvanta"},
        {"maqaf in the biometric reason", [](auto& l) { return l.biometricReason(); }, "אשר גישה ל\u05BEOrvanta."},
        {"ellipsis character", [](auto& l) { return l.loading(); }, "טוען\u2026"},
        {"en dash range", [](auto& l) { return l.usernameRules(); }, "3\u201330 אותיות קטנות, מספרים או _"},
        {"line break", [](auto& l) { return l.emptyMapTitle(); }, "המפה שלך\nמתחילה כאן."},
    });
    // The e-mail abbreviation takes the ASCII quotation mark as its gershayim, except in one text.
    const QString email = QString::fromUtf8("דוא\"ל");
    // Pointers to member functions in one list must share a type, so only messages without
    // arguments can stand here. The call goes through get() because unique_ptr has no ->*
    // operator.
    for (auto key : {&AppLocalizations::confirmEmailSent, &AppLocalizations::confirmationRequired,
                     &AppLocalizations::discoverableHint, &AppLocalizations::emailAddress,
                     &AppLocalizations::emailAuthFailed, &AppLocalizations::emailRegistrationPending,
                     &AppLocalizations::findRecipient, &AppLocalizations::registerEmail,
                     &AppLocalizations::searchUsers, &AppLocalizations::signInEmail})
        EXPECT_TRUE((l.get()->*key)().contains(email)) << (l.get()->*key)().toStdString();
    const QString faceId = QStringLiteral("Face ID");
    const QString firstSignIn = l->biometricFirstSignIn(faceId);
    // This text writes the abbreviation with U+05F4, the Hebrew gershayim character, so a search
    // for the ASCII spelling above would not find it.
    EXPECT_TRUE(firstSignIn.contains(QString::fromUtf8("דוא\u05F4ל")));
    EXPECT_TRUE(firstSignIn.startsWith(QString::fromUtf8("כדי להפעיל את Face ID,")));
}

TEST(HebrewCatalogue, InvisibleMarksStandOnlyWhereTheyBelong)
{
    auto l = hebrew();
    // The mark stands between the Latin "AI" and the number. Without it the bidirectional
    // algorithm would draw the digits into the left-to-right run of "AI" and show them on the
    // wrong side of it. The escape ends after 200F, so the 3 that follows is the count.
    EXPECT_EQ(l->galleryAiProgress(3, 10), QString::fromUtf8("נותחו באמצעות AI \u200F3 מתוך 10 תמונות"));

    const QString import = QString::fromUtf8("ייבוא ") + zwsp2;
    EXPECT_EQ(l->importPlaces(), import + QString::fromUtf8("מקומות"));
    EXPECT_EQ(l->importCompleted(), import + QString::fromUtf8("הושלם"));
    EXPECT_EQ(l->importAppleRoute(), import + QString::fromUtf8("מ-Apple Maps"));
    // Checked by a direct call because the sweep below can't reach it: everyMessage passes "x" to
    // activityDetail, which shows another case. That is also why activityDetail is absent from
    // withZwsp.
    EXPECT_EQ(l->activityDetail(QStringLiteral("file_import")), import + QString::fromUtf8("קבצים"));

    const QSet<QString> withZwsp = {QStringLiteral("importPlaces"), QStringLiteral("importCompleted"),
                                    QStringLiteral("importAppleRoute")};
    const QSet<QString> withLineBreak = {QStringLiteral("emptyMapTitle"), QStringLiteral("tagline")};
    for (const auto& [key, text] : everyMessage(*l)) {
        SCOPED_TRACE(key.toStdString());
        // Compares two booleans, so the test fails both when a listed key loses its zero-width
        // spaces and when an unlisted one gains some.
        EXPECT_EQ(text.contains(QChar(0x200B)), withZwsp.contains(key));
        EXPECT_EQ(text.contains(rlm), key == QStringLiteral("galleryAiProgress"));
        EXPECT_EQ(text.contains(u'\n'), withLineBreak.contains(key));
        // Three full stops are refused because the catalogue writes the single character U+2026,
        // as in loading().
        EXPECT_FALSE(text.contains(QStringLiteral("...")));
        // Logical order only: no embeddings, overrides, isolates or left-to-right marks.
        for (QChar c : text)
            EXPECT_FALSE(c.unicode() == 0x200E || (c.unicode() >= 0x202A && c.unicode() <= 0x202E)
                         || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069));
    }
}

// No Hebrew text reads as the English one, plain or built from arguments.
TEST(HebrewCatalogue, NoTextIsLeftInEnglish)
{
    auto he = hebrew();
    auto en = english();
    const auto hebrewTexts = everyMessage(*he);
    const auto englishTexts = everyMessage(*en);
    // The exact size of the message index. Adding or removing a message means changing this
    // number, and a mismatch ends the test here.
    ASSERT_EQ(hebrewTexts.size(), 719);
    // Must hold before the loop, which reads both lists with one index.
    ASSERT_EQ(englishTexts.size(), hebrewTexts.size());
    for (qsizetype i = 0; i < hebrewTexts.size(); ++i)
        EXPECT_NE(hebrewTexts[i].second, englishTexts[i].second) << hebrewTexts[i].first.toStdString();
}

// Each pair is two keys with one wording. Rewording one of them means rewording its partner in the
// same change.
TEST(HebrewCatalogue, KeysThatShareTextAgree)
{
    auto l = hebrew();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

// The product name keeps its Latin letters, in exactly these texts.
TEST(HebrewCatalogue, ProductNameStandsWhereExpected)
{
    auto l = hebrew();
    // The sample arguments are only 7 and "x", so a name found by the sweep comes from the
    // message's own text and not from an inserted value.
    const QSet<QString> withProduct = {
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("importConfirm"),            QStringLiteral("loadFailed"),
        QStringLiteral("locationDenied"),           QStringLiteral("previewNotice"),
        QStringLiteral("profilePhotoConsentText"),  QStringLiteral("profilePhotoVisibility"),
        QStringLiteral("savedInOrvanta"),           QStringLiteral("signInToSave"),
        QStringLiteral("welcome")};
    for (const auto& [key, text] : everyMessage(*l))
        EXPECT_EQ(text.contains(QStringLiteral("Orvanta")), withProduct.contains(key)) << key.toStdString();
    // Fixes the whole sentence for a count of 4, where the sweep only tells whether the name
    // occurs.
    EXPECT_EQ(l->importConfirm(4), QString::fromUtf8("לשמור 4 מקומות נבחרים לענן Orvanta? מקומות קיימים דילגו."));
}

} // namespace
} // namespace orvanta
