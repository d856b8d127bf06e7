// The Arabic catalogue: completeness, arguments in their places, the plural rule of Arabic, select
// outcomes, Arabic punctuation and digits, and the texts that carry the product name.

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

std::unique_ptr<AppLocalizations> arabic()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("ar")});
}

std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

using Render = std::function<QString(const AppLocalizations&)>;

struct Case {
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// The select messages whose first argument picks a case instead of being inserted.
bool selectsOnFirstArgument(const QString& key)
{
    static const QSet<QString> keys{QStringLiteral("activityDetail"), QStringLiteral("activityField"),
                                    QStringLiteral("activityKind"), QStringLiteral("activityVerb"),
                                    QStringLiteral("receivedShareSummary")};
    return keys.contains(key);
}

// Arguments that show up recognisably in a message's text: each int a distinct number (5 and up,
// so a plural message takes a form that shows its count), each text a distinct marker.
QVariantList markerArguments(const l10n::MessageInfo& message)
{
    QVariantList arguments;
    for (const QString& declared : message.arguments) {
        const int n = int(arguments.size()) + 1;
        if (declared.endsWith(QLatin1String(":int")))
            arguments << QVariant(500 + n);
        else
            arguments << QVariant(QStringLiteral("<arg%1>").arg(n));
    }
    return arguments;
}

QString render(const AppLocalizations& l, const l10n::MessageInfo& message)
{
    return l10n::callMessage(l, message.key, markerArguments(message)).value_or(QString());
}

TEST(ArabicCatalogue, LookupAnswersArabicLocales)
{
    for (const QString& region : {QString(), QStringLiteral("EG"), QStringLiteral("SA")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("ar"), {}, region});
        ASSERT_TRUE(l) << region.toStdString();
        EXPECT_EQ(l->localeName(), QStringLiteral("ar")) << region.toStdString();
        EXPECT_EQ(l->signIn(), u("تسجيل الدخول"));
    }
}

TEST(ArabicCatalogue, MessageFileGivesEveryKey)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("ar"));
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(QStringLiteral("; ")).toStdString();
}

// Every message inserts each of its arguments exactly where its text says, leaves no placeholder
// behind and reads differently from English: no Arabic text is the English one.
TEST(ArabicCatalogue, EveryMessageIsArabicAndPlacesItsArguments)
{
    auto l = arabic();
    auto en = english();
    for (const l10n::MessageInfo& message : l10n::messageIndex()) {
        const std::string key = message.key.toStdString();
        const QString text = render(*l, message);
        ASSERT_FALSE(text.isEmpty()) << key;
        EXPECT_NE(text.toStdString(), render(*en, message).toStdString()) << key;
        EXPECT_FALSE(text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('}'))) << key << ": " << text.toStdString();
        const QVariantList arguments = markerArguments(message);
        for (qsizetype i = selectsOnFirstArgument(message.key) ? 1 : 0; i < arguments.size(); ++i)
            EXPECT_EQ(text.count(arguments[i].toString()), 1) << key << " argument " << i << ": " << text.toStdString();
    }
}

TEST(ArabicCatalogue, ProductNameStandsExactlyInItsTexts)
{
    const QSet<QString> expected{
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("importConfirm"),            QStringLiteral("loadFailed"),
        QStringLiteral("locationDenied"),           QStringLiteral("previewNotice"),
        QStringLiteral("profilePhotoConsentText"),  QStringLiteral("profilePhotoVisibility"),
        QStringLiteral("savedInOrvanta"),           QStringLiteral("signInToSave"),
        QStringLiteral("welcome")};
    auto l = arabic();
    QSet<QString> found;
    for (const l10n::MessageInfo& message : l10n::messageIndex())
        if (render(*l, message).contains(QLatin1String("Orvanta")))
            found.insert(message.key);
    QStringList extra = (found - expected).values(), lacking = (expected - found).values();
    extra.sort();
    lacking.sort();
    EXPECT_TRUE(extra.isEmpty()) << "unexpected: " << extra.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(lacking.isEmpty()) << "without the name: " << lacking.join(QStringLiteral(", ")).toStdString();
}

// Arabic writes its own question mark, comma, semicolon and percent sign; none of the Latin ones
// may slip into a text.
TEST(ArabicCatalogue, PunctuationIsArabic)
{
    auto l = arabic();
    for (const l10n::MessageInfo& message : l10n::messageIndex()) {
        const QString text = render(*l, message);
        for (QChar latin : {u'?', u',', u';', u'%'})
            EXPECT_FALSE(text.contains(latin)) << message.key.toStdString() << ": " << text.toStdString();
    }
}

// The Arabic rule: one for 1, two for 2, few for 3-10 (mod 100), many for 11-99 (mod 100), other
// for the rest. The message has no zero and no many form, so 0 and the many counts take "other".
TEST(ArabicCatalogue, LegCountFollowsTheArabicPluralRule)
{
    auto l = arabic();
    const struct {
        int count;
        const char* expected;
    } cases[] = {
        {0, "0 مقطعًا"},     {1, "مقطع واحد"},    {2, "مقطعان"},       {3, "3 مقاطع"},
        {10, "10 مقاطع"},    {11, "11 مقطعًا"},   {99, "99 مقطعًا"},   {100, "100 مقطعًا"},
        {101, "101 مقطعًا"}, {102, "102 مقطعًا"}, {103, "103 مقاطع"},  {110, "110 مقاطع"},
        {111, "111 مقطعًا"}, {199, "199 مقطعًا"}, {1003, "1003 مقاطع"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), u(c.expected)) << c.count;
    // Plural in English, one plain template in Arabic.
    for (int count : {0, 1, 2, 11})
        EXPECT_EQ(l->galleryRecognitionTotal(count), u("إجمالي الصور: ") + QString::number(count)) << count;
}

TEST(ArabicCatalogue, ArgumentsLandInArabicOrder)
{
    auto l = arabic();
    expectAll(*l, {
        {"journeyOwes puts the amount before the creditor",
         [](auto& l) {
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
    expectAll(*l, {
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
    const QString activity = u("النشاط");
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour"), QStringLiteral("tour.")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
    }
}

TEST(ArabicCatalogue, TypographyIsKept)
{
    auto l = arabic();
    expectAll(*l, {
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
    EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));
    EXPECT_TRUE(l->nearbyCloudConsent().contains(u("١٠")));
    EXPECT_TRUE(l->photoImportFailed().contains(u("٢٠")));
    EXPECT_TRUE(l->noNearbyTourPlace().contains(u("٢٥٠")));
    for (const QString& progress : {l->loading(), l->aiPlanningTour(), l->calculatingDistance(), l->printPreparing(),
                                    l->findingPlaceInformation(), l->geographyWorking(), l->photoPreparing()})
        EXPECT_TRUE(progress.endsWith(QChar(0x2026))) << progress.toStdString();
}

TEST(ArabicCatalogue, KeysThatShareATextAgree)
{
    auto l = arabic();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
    EXPECT_EQ(l->close(), u("إغلاق"));
}

} // namespace
} // namespace orvanta
