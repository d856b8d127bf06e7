// The Arabic catalogue: completeness, arguments in their places, the plural rule of Arabic, select
// outcomes, Arabic punctuation and digits, and the texts that carry the product name.

#include "catalogue_checks.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Gives a test its own catalogue, which the unique pointer frees at the end of that test.
std::unique_ptr<AppLocalizations> arabic() { return catalogue(QStringLiteral("ar")); }

// Turns the UTF-8 literals of the expected texts and arguments into QString, so Arabic can be
// written as it reads.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Arguments that show up recognisably in a message's text: each int a distinct number (5 and up,
// so a plural message takes a form that shows its count), each text a distinct marker.
QList<MessageText> markedTexts(const AppLocalizations& l)
{
    return messageTexts(l, Messages::Every, markedArguments(500));
}

// A region must not lead away from the Arabic texts: plain "ar" and Arabic with EG or SA have to
// give the same catalogue. The sign-in text serves as the sample that tells it from other
// languages.
TEST(ArabicCatalogue, LookupAnswersArabicLocales)
{
    expectLookup(QStringLiteral("ar"), {{"ar"}, {"ar", {}, "EG"}, {"ar", {}, "SA"}},
                 {{"signIn", &AppLocalizations::signIn, "تسجيل الدخول"}});
}

TEST(ArabicCatalogue, MessageFileGivesEveryKey)
{
    expectCompleteMessageFile(QStringLiteral("ar"));
}

// Every message inserts each of its arguments exactly where its text says, leaves no placeholder
// behind and reads differently from English: no Arabic text is the English one.
TEST(ArabicCatalogue, EveryMessageIsArabicAndPlacesItsArguments)
{
    // The arguments are markers, so a marker found in a text can be traced to the argument it came
    // from.
    const auto texts = markedTexts(*arabic());
    // An argument that is dropped fails here, and so does one that the translation repeats.
    for (const MessageText& m : texts)
        expectArgumentsFilledIn(m, Shows::ExactlyOnce);
    // The empty list is the set of keys allowed to read as in English. A translation that rightly
    // equals the English text would have to be entered here.
    expectKeys(keysAsInEnglish(texts), {}, "as in English");
}

TEST(ArabicCatalogue, ProductNameStandsExactlyInItsTexts)
{
    // English is the yardstick: a text that gains or loses the name in translation fails. A new
    // message with the name in it therefore needs no change to this test.
    expectProductNameWhereEnglishHasIt(markedTexts(*arabic()), Messages::Every);
}

// Arabic writes its own question mark, comma, semicolon and percent sign; none of the Latin ones
// may slip into a text.
TEST(ArabicCatalogue, PunctuationIsArabic)
{
    // The search covers the finished texts, arguments included, so the marker arguments must not
    // contain these four characters themselves.
    expectNowhere(markedTexts(*arabic()), QRegularExpression(QStringLiteral("[?,;%]")), "Latin punctuation");
}

// The Arabic rule: one for 1, two for 2, few for 3-10 (mod 100), many for 11-99 (mod 100), other
// for the rest. The message has no zero and no many form, so 0 and the many counts take "other".
TEST(ArabicCatalogue, LegCountFollowsTheArabicPluralRule)
{
    auto l = arabic();
    // The counts sit on the borders of the rule. 103 and 1003 leave 3 after division by 100 and
    // take the few form, while 111 leaves 11 and takes the general one. 101 and 102 leave 1 and 2,
    // but the forms for one and two belong to exactly 1 and 2, so they take the general form as
    // well. Those two forms spell the number as a word and show no digit.
    expectCounts(*l, &AppLocalizations::tourTraceLegCount, {
        {0, "0 مقطعًا"},     {1, "مقطع واحد"},    {2, "مقطعان"},       {3, "3 مقاطع"},
        {10, "10 مقاطع"},    {11, "11 مقطعًا"},   {99, "99 مقطعًا"},   {100, "100 مقطعًا"},
        {101, "101 مقطعًا"}, {102, "102 مقطعًا"}, {103, "103 مقاطع"},  {110, "110 مقاطع"},
        {111, "111 مقطعًا"}, {199, "199 مقطعًا"}, {1003, "1003 مقاطع"},
    });
    // Plural in English, one plain template in Arabic.
    expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "إجمالي الصور: %1",
                               {0, 1, 2, 11});
}

TEST(ArabicCatalogue, ArgumentsLandInArabicOrder)
{
    auto l = arabic();
    // Each row holds a label, a call and the whole expected text, so a swapped pair of arguments
    // shows up at once. Unequal numbers are used where order matters, such as page 2 of 7. Counts
    // go in without grouping, 1500 and not 1,500, and the noun beside them stays the same for 0, 1
    // or 3, since these messages have no plural forms.
    expectTexts(*l, {
        {"journeyOwes puts the amount before the creditor",
         [](auto& l) {
             // The call passes debtor, creditor, amount, while the Arabic sentence reads debtor,
             // amount, creditor. Placeholders filled by their order in the sentence would exchange
             // the last two.
             return l.journeyOwes(QVariant(u("سارة")), QVariant(u("كريم")), QStringLiteral("12.50 EUR"));
         },
         "يجب على سارة دفع 12.50 EUR إلى كريم"},
        {"journeyOwes out of the cash fund",
         [](auto& l) { return l.journeyOwes(QVariant(l.journeyFund()), QVariant(u("كريم")), QStringLiteral("-3 JPY")); },
         "يجب على الصندوق المشترك دفع -3 JPY إلى كريم"},
        {"printPage", [](auto& l) { return l.printPage(2, 7); }, "صفحة 2 من 7"},
        {"connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 ح 5 دقيقة"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 دقيقة"},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "البحث عن الأماكن: 1 من 6"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); }, "تم تحليل 5 من 80 صورة"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(4, 12); },
         "حُللت 4 من 12 صورة بالذكاء الاصطناعي"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "تم حفظ 2 من أصل 9 موقعًا"},
        {"geographyRepairProgress without grouping", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "تم التحقق من 1500 من أصل 20000 نقطة"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "تم التحديث: 4 · للمراجعة: 2"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "جارٍ تحميل المسار: 7 من 8"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 موقعًا في الملف · 12 موقعًا مُحددًا"},
        {"importResult with nothing added", [](auto& l) { return l.importResult(0, 3); },
         "تمت إضافة 0 موقعًا · تم تخطي 3 موقعًا مكررًا"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(1, 1); },
         "1 مجموعات: 1 أماكن مكررة للدمج. سيبقى مكان واحد في كل مجموعة."},
        {"positionRange", [](auto& l) { return l.positionRange(1); }, "من 1 إلى 1"},
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(u("ليلى")); }, "أرسل لك ليلى طلب مشاركة."},
        {"importMaximumPlaces takes the caller's digits",
         [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); }, "حتى 2,000 مكان لكل ملف"},
        {"tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(3); },
         "للحفظ، تحقّق من المواقع التي ليس لها موضع أو ألغِ تحديدها: 3."},
    });
}

TEST(ArabicCatalogue, SelectMessagesPickTheirCase)
{
    auto l = arabic();
    // The key is what follows the last dot, so "x.place" selects place and "share.tour" selects
    // tour. Matching respects case: "Place" fits no case and gets the general word for content, as
    // an empty kind does. Several keys may share a text, as latitude and longitude do.
    expectTexts(*l, {
        {"kind tour_stop is the noun stop", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "محطة"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); }, "الموقع"},
        {"field position is the order", [](auto& l) { return l.activityField(QStringLiteral("position")); }, "الترتيب"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "الموقع"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "الموقع"},
        {"detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); }, "معلومات المكان"},
        {"detail tour_print", [](auto& l) { return l.activityDetail(QStringLiteral("tour_print")); }, "طباعة الجولة"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); }, "طلب الاتصال"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "تم حفظ النسخة"},
        {"summary place", [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), u("ليلى")); },
         "الموقع · ليلى"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("share.tour"), QStringLiteral("Orvanta")); },
         "الجولة · Orvanta"},
        {"summary capitalised kind is no case",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "المحتوى · Orvanta"},
        {"summary empty kind and sender", [](auto& l) { return l.receivedShareSummary(QString(), QString()); },
         "المحتوى · "},
    });
    // Inputs that match no kind fall back to the general activity word. "tour." belongs here
    // because nothing follows its last dot, and "Tour" because of its capital letter.
    expectGenericActivityLabels(*l, {QString(), "google", "Tour", "tour."}, u("النشاط"));
}

TEST(ArabicCatalogue, TypographyIsKept)
{
    auto l = arabic();
    // Empty arguments show what the template itself contributes: quotes, separators and the final
    // full stop stay even with nothing between them. Numbers passed in keep Western digits, so 40
    // is followed by the Arabic percent sign, while digits written into a translation may be
    // Arabic-Indic.
    expectTexts(*l, {
        {"percent sign right after the number", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "الشدة · 40٪"},
        {"collection name in straight quotes", [](auto& l) { return l.deleteCollectionTitle(QString()); }, "حذف \"\"؟"},
        {"entry label in straight quotes", [](auto& l) { return l.moveAfter(u("روما")); }, "بعد \"روما\""},
        {"guide without a title keeps the separator", [](auto& l) { return l.incomingGuide(QString()); }, "الدليل · "},
        {"empty method name", [](auto& l) { return l.biometricSetupPending(QString()); }, "أكمل تسجيل الدخول لتفعيل ."},
        {"section name stays Latin", [](auto& l) { return l.galleryAddSelected(4); }, "إضافة إلى Locations (4)"},
        {"two-line empty map title", [](auto& l) { return l.emptyMapTitle(); }, "خريطتك\nتبدأ من هنا."},
        {"Western digits in plain texts", [](auto& l) { return l.passwordMinimum(); }, "8 أحرف على الأقل"},
        {"Arabic-Indic digits for the nearby minutes", [](auto& l) { return l.nearbyConsent(); }, "نشط لمدة ١٠ دقائق"},
        {"country code hint with Arabic comma and ellipsis", [](auto& l) { return l.countryCode(); },
         "البلد (الرمز: IT، FR، …)"},
    });
    // The line break is part of the text and has to survive translation.
    EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));
    // The numbers 10, 20 and 250 in these three texts are written by the translation in
    // Arabic-Indic digits, not inserted as arguments. If one of these limits changes, the text has
    // to be changed by hand.
    EXPECT_TRUE(l->nearbyCloudConsent().contains(u("١٠")));
    EXPECT_TRUE(l->photoImportFailed().contains(u("٢٠")));
    EXPECT_TRUE(l->noNearbyTourPlace().contains(u("٢٥٠")));
    // Texts for work in progress end in the single ellipsis character U+2026; three separate full
    // stops would fail.
    for (const QString& progress : {l->loading(), l->aiPlanningTour(), l->calculatingDistance(), l->printPreparing(),
                                    l->findingPlaceInformation(), l->geographyWorking(), l->photoPreparing()})
        EXPECT_TRUE(progress.endsWith(QChar(0x2026))) << progress.toStdString();
}

TEST(ArabicCatalogue, KeysThatShareATextAgree)
{
    auto l = arabic();
    // Compares messages with each other and not with a fixed wording, so a changed translation has
    // to be changed in all the keys that share it.
    expectCounterpartsAgree(*l);
    // Pins one wording outright, since agreement alone would also hold for texts that are equally
    // wrong.
    EXPECT_EQ(l->close(), u("إغلاق"));
}

} // namespace
} // namespace orvanta
