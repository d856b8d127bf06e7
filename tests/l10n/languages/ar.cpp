// The Arabic catalogue: arguments in their places, the plural rule of Arabic, select
// outcomes, Arabic punctuation and digits, and the texts that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

std::unique_ptr<AppLocalizations> arabic()
{
    return catalogue(QStringLiteral("ar"));
}

// Decodes UTF-8, so the literals passed in must reach the program as UTF-8 bytes. It takes a
// null-terminated string and copies it into the QString.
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

// Initialising this constant is what registers the table; its value is never read, hence
// maybe_unused. The lambda is only stored here and builds the table later, when languageChecks()
// calls it. No other file refers to this object, so a linker taking this file from a static
// library could leave it out, and the Arabic tests would vanish without a failure.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "ar";

    // Most pairs of numbers differ so that a swap shows: printPage(2, 7) with its placeholders
    // exchanged would put 7 before 2. Messages that take ints print them ungrouped, 1500 and
    // 20000, while importMaximumPlaces takes a string and must repeat "2,000" as the caller
    // formatted it.
    checks.addTexts("ArgumentsLandInArabicOrder", &arabic,
        {
            { "journeyOwes puts the amount before the creditor",
                [](auto& l) {
                    // The arguments come as debtor, creditor, amount, but the Arabic sentence
                    // reads debtor, amount, creditor, so the template has to number its
                    // placeholders rather than rely on their order. The amount arrives as finished
                    // text and is expected inside the isolates, which keep "12.50 EUR" together as
                    // one left-to-right run.
                    return l.journeyOwes(
                        QVariant(u("سارة")), QVariant(u("كريم")), QStringLiteral("12.50 EUR"));
                },
                "يجب على سارة دفع \u206812.50 EUR\u2069 إلى كريم" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor is itself a text of this catalogue, so a new wording of
                    // journeyFund() changes this row too. The negative amount is the harder case
                    // for the isolates: without them the minus sign could be displayed on the
                    // other side of the 3.
                    return l.journeyOwes(
                        QVariant(l.journeyFund()), QVariant(u("كريم")), QStringLiteral("-3 JPY"));
                },
                "يجب على الصندوق المشترك دفع \u2068-3 JPY\u2069 إلى كريم" },
            { "printPage", [](auto& l) { return l.printPage(2, 7); }, "صفحة 2 من 7" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 س 5 د" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(3); }, "3 د" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "البحث عن الأماكن: 1 من 6" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "الصور التي تم تحليلها: 5 من 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(4, 12); },
                "الصور التي حللها الذكاء الاصطناعي: 4 من 12" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "الأماكن المحفوظة: 2 من 9" },
            { "geographyRepairProgress without grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "النقاط التي تم التحقق منها: 1500 من 20000" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "تم التحديث: 4 · للمراجعة: 2" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "جارٍ تحميل المسار: 7 من 8" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "الأماكن في الملف: 40 · المحددة: 12" },
            { "importResult with nothing added", [](auto& l) { return l.importResult(0, 3); },
                "الأماكن المضافة: 0 · الأماكن المكررة التي تم تخطيها: 3" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(1, 1); },
                "المجموعات: 1. الأماكن المكررة للدمج: 1. سيبقى مكان واحد في كل مجموعة." },
            { "positionRange", [](auto& l) { return l.positionRange(1); }, "من 1 إلى 1" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(u("ليلى")); },
                "أرسل لك ليلى طلب مشاركة." },
            { "importMaximumPlaces takes the caller's digits",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "حتى 2,000 مكان لكل ملف" },
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(3); },
                "للحفظ، تحقّق من الأماكن التي ليس لها موضع أو ألغِ تحديدها: 3." },
        });

    // A fixed noun form after a number agrees with one range of counts only (موقعًا with 11 to 99), so
    // every template names what it counts first and puts the count after it.
    checks.addTexts("CountsFollowTheNounsTheyCount", &arabic,
        {
            { "galleryPhotoCount", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("3")); },
                "الصور: 3" },
            { "importSelected", [](auto& l) { return l.importSelected(3); }, "استيراد 3 أماكن" },
            { "tourTraceUnavailable names legs as the leg count does",
                [](auto& l) { return l.tourTraceUnavailable(5); }, "مقاطع لا يتوفر لها مسار: 5." },
        });

    // The part after the last dot picks the case, so "x.place" reads as "place". Latitude and
    // longitude share one text, whereas "position" means the place in an order and has its own
    // word.
    checks.addTexts("SelectMessagesPickTheirCase", &arabic,
        {
            { "kind tour_stop is the noun stop",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "محطة" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); },
                "المكان" },
            { "field position is the order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "الترتيب" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "الموقع" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "الموقع" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "معلومات المكان" },
            { "detail tour_print", [](auto& l) { return l.activityDetail(QStringLiteral("tour_print")); },
                "طباعة الجولة" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "طلب الاتصال" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "تم حفظ النسخة" },
            { "summary place",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), u("ليلى")); },
                "المكان · ليلى" },
            { "summary after the last dot",
                [](auto& l) {
                    // "share.tour" is looked up as "tour". The sender in Latin letters is expected
                    // inside isolates, while the Arabic sender in the row above stands without
                    // them.
                    return l.receivedShareSummary(QStringLiteral("share.tour"), QStringLiteral("Orvanta"));
                },
                "الجولة · \u2068Orvanta\u2069" },
            { "summary capitalised kind is no case",
                [](auto& l) {
                    // The lookup is case-sensitive: "Place" does not match "place" and falls back
                    // to the general word for content, the same one an empty kind gets.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "المحتوى · \u2068Orvanta\u2069" },
            { "summary empty kind and sender",
                [](auto& l) { return l.receivedShareSummary(QString(), QString()); }, "المحتوى · " },
        });

    // Rows with an empty argument show the fixed part of a template alone: the quotes stay with
    // nothing between them, and the guide text ends in a separator and a space, so trimming the
    // result would fail the row. Digits are compared as characters, so ١٠ and 10 are not
    // interchangeable; each message keeps the kind shown here.
    checks.addTexts("TypographyIsKept", &arabic,
        {
            { "percent sign right after the number",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "الشدة · 40٪" },
            { "collection name in straight quotes",
                [](auto& l) { return l.deleteCollectionTitle(QString()); }, "حذف \"\"؟" },
            { "entry label in straight quotes", [](auto& l) { return l.moveAfter(u("روما")); },
                "بعد \"روما\"" },
            { "guide without a title keeps the separator", [](auto& l) { return l.incomingGuide(QString()); },
                "الدليل · " },
            { "empty method name", [](auto& l) { return l.biometricSetupPending(QString()); },
                "أكمل تسجيل الدخول لتفعيل ." },
            { "galleryAddSelected names the section by its title",
                [](auto& l) { return l.galleryAddSelected(4); }, "إضافة إلى الأماكن (4)" },
            { "two-line empty map title", [](auto& l) { return l.emptyMapTitle(); }, "خريطتك\nتبدأ من هنا." },
            { "Western digits in plain texts", [](auto& l) { return l.passwordMinimum(); },
                "8 أحرف على الأقل" },
            { "Arabic-Indic digits for the nearby minutes", [](auto& l) { return l.nearbyConsent(); },
                "نشط لمدة ١٠ دقائق" },
            { "country code hint with Arabic comma and ellipsis", [](auto& l) { return l.countryCode(); },
                "البلد (الرمز: IT، FR، …)" },
        });

    // The Arabic rule: one for 1, two for 2, few for 3-10 (mod 100), many for 11-99 (mod 100), other
    // for the rest. The message has no zero and no many form, so 0 and the many counts take "other".
    checks.addCountList("LegCountFollowsTheArabicPluralRule", &arabic, &AppLocalizations::tourTraceLegCount,
        {
            // 11 to 99 (after each hundred too) take the accusative singular; 0 and the round
            // hundreds and 101, 102 the genitive singular.
            { 0, "0 مقطع" },
            { 1, "مقطع واحد" },
            { 2, "مقطعان" },
            { 3, "3 مقاطع" },
            { 10, "10 مقاطع" },
            { 11, "11 مقطعًا" },
            { 99, "99 مقطعًا" },
            { 100, "100 مقطع" },
            { 101, "101 مقطع" },
            { 102, "102 مقطع" },
            { 103, "103 مقاطع" },
            { 110, "110 مقاطع" },
            { 111, "111 مقطعًا" },
            { 199, "199 مقطعًا" },
            { 200, "200 مقطع" },
            { 1003, "1003 مقاطع" },
        });

    // Every message inserts each of its arguments exactly where its text says, leaves no placeholder
    // behind and reads differently from English: no Arabic text is the English one.
    checks.addRule("EveryMessageIsArabicAndPlacesItsArguments", [] {
        // The catalogue is a temporary that is destroyed at the end of this statement; only the
        // rendered texts live on, and both checks below use them.
        const auto texts = markedTexts(*arabic());
        for (const MessageText& m : texts)
            expectArgumentsFilledIn(m, Shows::ExactlyOnce);
        // The empty list holds the keys that may read as in English. A message that rightly has
        // the same text in both languages would have to be named here.
        expectKeys(keysAsInEnglish(texts), {}, "as in English");
    });

    // Looks at messages with arguments as well as plain ones, which is why the texts are rendered
    // with markers first.
    checks.addRule("ProductNameStandsExactlyInItsTexts",
        [] { expectProductNameWhereEnglishHasIt(markedTexts(*arabic()), Messages::Every); });

    // Arabic writes its own question mark, comma, semicolon and percent sign; none of the Latin ones
    // may slip into a text.
    checks.addRule("PunctuationIsArabic", [] {
        // The class matches any one of the four characters, so a single Latin comma is enough to
        // fail. The texts are searched with their arguments filled in, so the markers must not
        // contain these characters either.
        expectNowhere(
            markedTexts(*arabic()), QRegularExpression(QStringLiteral("[?,;%]")), "Latin punctuation");
    });

    // The counts 0, 1, 2 and 11 fall into four different plural categories of Arabic (zero, one,
    // two, many), so a plural form added to this message would show. For 11 the text is the same
    // template with 11 after the colon.
    checks.addRule("LegCountFollowsTheArabicPluralRule", [] {
        auto l = arabic();
        // Plural in English, one plain template in Arabic.
        expectOneTextForEveryCount(
            *l, &AppLocalizations::galleryRecognitionTotal, "إجمالي الصور: %1", { 0, 1, 2, 11 });
    });

    // A question counts its places with the noun in the form each count takes, not in brackets.
    checks.addRule("QuestionsCountTheirPlaces", [] {
        auto l = arabic();
        const char* rest = " إلى خريطتك؟ لن تُضاف الأماكن الموجودة.";
        // Puts the counted noun between the fixed start and end of the question, so the rows below
        // hold only the part that changes. The start ends in a space and the rest begins with one;
        // the noun brings none of its own.
        const auto ask
            = [rest](const char* counted) { return std::string("هل تريد إضافة ") + counted + rest; };
        // The counts sit at the edges of the forms: 3 and 10 share one, 11 and 99 the next, 100
        // and 0 the last. One and two are written as words without a digit. The dual is مكانين
        // here because it depends on the word before it, while the leg count, standing alone, has
        // the ending of مقطعان.
        for (const auto& [count, counted] : std::vector<std::pair<int, const char*>> { { 1, "مكان واحد" },
                 { 2, "مكانين" }, { 3, "3 أماكن" }, { 10, "10 أماكن" }, { 11, "11 مكانًا" },
                 { 99, "99 مكانًا" }, { 100, "100 مكان" }, { 0, "0 مكان" } })
            EXPECT_EQ(l->addAllToMapConfirm(count), QString::fromStdString(ask(counted))) << count;
    });

    checks.addRule("CountsFollowTheNounsTheyCount", [] {
        auto l = arabic();
        // The check knows only the words given here, in singular, accusative and plural. A message
        // that counts something new needs the forms of its noun added, or it goes unnoticed.
        expectNoBareCountNouns(*l,
            { "مكان", "مكانًا", "أماكن", "موقع", "موقعًا", "مواقع", "صورة", "صور", "نقطة", "نقاط", "مسار",
                "مسارًا", "مسارات", "مرحلة", "مراحل", "مقطع", "مقطعًا", "مقاطع", "مجموعة", "مجموعات", "دقيقة",
                "دقائق", "ساعة", "ساعات" });
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = arabic();
        // Each key misses every case in its own way: empty, unknown, capitalised, and "tour.",
        // where nothing is left after the last dot. All must give the general word for activity.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour", "tour." }, u("النشاط"));
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = arabic();
        EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));
        // Here and in the next two lines only the digits are fixed, and the words around them may
        // change. They must be Arabic-Indic: a text with 250 in place of ٢٥٠ fails.
        EXPECT_TRUE(l->nearbyCloudConsent().contains(u("١٠")));
        EXPECT_TRUE(l->photoImportFailed().contains(u("٢٠")));
        EXPECT_TRUE(l->noNearbyTourPlace().contains(u("٢٥٠")));
        // The text must end in the single character U+2026; three full stops, or a space after the
        // ellipsis, would fail. The failing text is printed because all seven share this one line.
        for (const QString& progress :
            { l->loading(), l->aiPlanningTour(), l->calculatingDistance(), l->printPreparing(),
                l->findingPlaceInformation(), l->geographyWorking(), l->photoPreparing() })
            EXPECT_TRUE(progress.endsWith(QChar(0x2026))) << progress.toStdString();
    });

    checks.addRule("KeysThatShareATextAgree", [] {
        auto l = arabic();
        EXPECT_EQ(l->close(), u("إغلاق"));
    });
    return checks;
});

} // namespace
} // namespace orvanta
