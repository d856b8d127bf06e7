// The Chinese catalogue and its simplified-script variant: which locales reach which, completeness,
// argument order, counts without plural forms, select outcomes, the texts the variant replaces,
// typography, the keys that repeat another key's text, the absence of English wording and the keys
// that carry the product name.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace orvanta {
namespace {

// Fetches catalogues through lookupAppLocalizations and compares what their messages render with
// literal UTF-8 texts. Two paths lead to a text: lambdas that call a message method directly, run
// row by row through expectAll, and calls by key, which allTexts makes for the whole message index
// and gathers in a map. The tables pin single wordings and argument positions, while the maps let
// one rule run over the whole catalogue. The tests fetch the catalogues they need themselves, so
// no test relies on another having run first.
std::unique_ptr<AppLocalizations> chinese()
{
    return lookupAppLocalizations(LocaleTag { QStringLiteral("zh") });
}

// The script has to be given as the second part of the tag: a plain zh tag, with or without a
// region, resolves to the other catalogue.
std::unique_ptr<AppLocalizations> simplified()
{
    return lookupAppLocalizations(LocaleTag { QStringLiteral("zh"), QStringLiteral("Hans") });
}

std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
}

using Render = std::function<QString(const AppLocalizations&)>;

// One table row. The name serves only to label a failure, so it may be a key or a remark about
// what the row shows. The expected text is decoded with fromUtf8, so these literals must reach the
// program as UTF-8 bytes.
struct Case {
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

// Uses a non-fatal expectation, so one wrong text does not hide the rows after it. A failure is
// reported at the line inside this helper, whichever test called it, which leaves the row's name
// as the way to find the entry.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Every message as key -> text; messages with arguments get a sample value for each argument so
// that their fixed wording can be compared too.
QMap<QString, QString> allTexts(const AppLocalizations& l, bool plainOnly)
{
    // Keyed by message, so the maps of two catalogues can be compared entry by entry. With
    // plainOnly set, messages that take arguments are left out altogether rather than rendered
    // with samples.
    QMap<QString, QString> texts;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (plainOnly && !m.arguments.isEmpty())
            continue;
        // The sample values follow the order in which the index lists the arguments. A descriptor
        // ending in ":int" gets the number 7, others get the text X, so a message with a count and
        // then a name is called with (7, "X"). The samples are the same for every catalogue, so a
        // difference between two maps comes from the wording.
        QVariantList args;
        for (const QString& a : m.arguments)
            args.append(a.endsWith(QStringLiteral(":int")) ? QVariant(7) : QVariant(QStringLiteral("X")));
        // A call that yields no value is still entered, as an empty string, so the map keeps one
        // entry for that key and the sizes of two maps stay comparable.
        texts.insert(m.key, l10n::callMessage(l, m.key, args).value_or(QString()));
    }
    return texts;
}

TEST(ChineseCatalogue, LookupSendsOnlyExplicitHansToTheVariant)
{
    // The rows mix underscore and hyphen tags, which parse must treat alike. A region alone does
    // not select the variant: zh_CN stays with zh, and zh-Hans-CN reaches zh_Hans through its
    // script, with the region dropped from the locale name.
    const struct {
        const char* tag;
        const char* localeName;
    } cases[] = {
        { "zh", "zh" },
        { "zh_TW", "zh" },
        { "zh-Hant", "zh" },
        { "zh_Hant_HK", "zh" },
        { "zh_CN", "zh" },
        { "zh_Hans", "zh_Hans" },
        { "zh-Hans-CN", "zh_Hans" },
    };
    for (const auto& c : cases) {
        auto l = lookupAppLocalizations(LocaleTag::parse(QString::fromUtf8(c.tag)));
        // The pointer is dereferenced right below, so a failed lookup has to end the test here
        // instead of carrying on to the next row.
        ASSERT_TRUE(l) << c.tag;
        EXPECT_EQ(l->localeName(), QString::fromUtf8(c.localeName)) << c.tag;
        // This key is not among the texts the variant replaces, so both catalogues must give the
        // same word. It shows that a lookup delivers usable texts and not merely the right locale
        // name.
        EXPECT_EQ(l->close(), QString::fromUtf8("关闭")) << c.tag;
    }
}

TEST(ChineseCatalogue, MessageFilesAreComplete)
{
    for (const QString& code : { QStringLiteral("zh"), QStringLiteral("zh_Hans") }) {
        // Both codes are checked for the same three things, with non-fatal expectations, so a
        // single run reports the gaps of both. The entries found are joined into the failure text:
        // missing ones on one line, rejected ones on a line each.
        const l10n::CatalogueGaps gaps = l10n::catalogueGaps(code);
        EXPECT_TRUE(gaps.fileFound) << code.toStdString();
        EXPECT_TRUE(gaps.missing.isEmpty())
            << code.toStdString() << ": " << gaps.missing.join(u' ').toStdString();
        EXPECT_TRUE(gaps.rejected.isEmpty())
            << code.toStdString() << ": " << gaps.rejected.join(u'\n').toStdString();
    }
}

TEST(ChineseCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = chinese();
    // Arguments of one message mostly get different values, so that a swap shows up:
    // geographyRepairProgress(3, 10) must read 10 first and 3 second, while printPage(2, 5) keeps
    // the order of the call. Integers are written without digit grouping, so 1200 stays "1200",
    // whereas a message that takes a string shows the caller's digits unchanged, as "12,345" does.
    expectAll(*l,
        {
            // The total comes before the part.
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(3, 10); },
                "已检查 10 点中的 3 点" },
            { "journeyOwes",
                [](auto& l) {
                    // Three different letters make each position traceable: the first argument is
                    // the one who pays, the second the one who is paid, the third the amount.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A需要向B支付C" },
            { "journeyOwes with an amount",
                [](auto& l) {
                    // The amount arrives as finished text, currency included, and must appear
                    // exactly as passed. The message adds neither formatting nor a space before
                    // it.
                    return l.journeyOwes(QVariant(QString::fromUtf8("小明")),
                        QVariant(QString::fromUtf8("小红")), QStringLiteral("12.50 CNY"));
                },
                "小明需要向小红支付12.50 CNY" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "第 2 页，共 5 页" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "已保存 2 个地点，共 9 个" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "正在查找地点：1/6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "加载路线：7 / 8" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 小时 5 分钟" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "文件中的 40 个位置·已选择 12 个位置" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "添加了 1200 个位置 · 跳过了 3 个重复位置" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "3组：将合并5个重复地点。每组保留一个地点。" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "更新：4 · 审核：2" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "从 1 到 12" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "第 -1 天" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); },
                "分析 12,345 张照片" },
            { "importMaximumPlaces takes the caller's digits",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "每个文件最多 2,000 位置" },
            { "Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
                "添加到 Locations (3)" },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "请先通过电子邮箱或Apple登录，然后确认在此设备上启用Touch ID。" },
            { "sharedBy", [](auto& l) { return l.sharedBy(QString::fromUtf8("小明")); }, "小明共享" },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "指南 · " },
            // Texts whose given wording said something else, as the user reads them now.
            { "a route stop is a stop, not the verb halt", [](auto& l) { return l.appleRouteStop(3); },
                "第 3 站" },
            { "researched on a date, not on a site",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("2025/3/12")); },
                "查询于 2025/3/12" },
            { "legs of a road route, not of an air route", [](auto& l) { return l.tourTraceUnavailable(2); },
                "2 段路线不可用。" },
            { "saving needs the places verified or deselected",
                [](auto& l) { return l.tourAiVerifyBeforeSave(3); },
                "保存前，请验证或取消选择没有位置的地点：3。" },
        });
}

// Chinese has no plural forms: every count goes into the one text, in both classes.
TEST(ChineseCatalogue, EveryCountTakesTheSameText)
{
    // The counts 0, 1, 2 and 21 are values at which plural rules of other languages switch form,
    // so a branch taken over from such a language would show here. 2000 shows that no grouping
    // separator is added, and -1 that the sign is kept.
    const struct {
        int count;
        const char* legs;
        const char* photos;
    } cases[] = {
        { 0, "0 段", "照片总数：0" },
        { 1, "1 段", "照片总数：1" },
        { 2, "2 段", "照片总数：2" },
        { 21, "21 段", "照片总数：21" },
        { 2000, "2000 段", "照片总数：2000" },
        { -1, "-1 段", "照片总数：-1" },
    };
    // The braced list owns both catalogues for as long as the loop runs. Its elements are const,
    // so the unique pointers can be borrowed by reference but not moved or copied out.
    for (const auto& l : { chinese(), simplified() }) {
        for (const auto& c : cases) {
            EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.legs)) << c.count;
            EXPECT_EQ(l->galleryRecognitionTotal(c.count), QString::fromUtf8(c.photos)) << c.count;
        }
    }
}

TEST(ChineseCatalogue, SelectMessagesPickTheirCase)
{
    for (const auto& l : { chinese(), simplified() }) {
        // A code is matched by what follows its last dot, so "Kind.place" selects the same case as
        // "place". The same word can mean different things in different messages, which is why the
        // kind, verb, field and detail rows are pinned separately.
        expectAll(*l,
            {
                { "kind tour_stop is the noun",
                    [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "停靠点" },
                { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "AI 搜索" },
                { "kind after the last dot",
                    [](auto& l) { return l.activityKind(QStringLiteral("Kind.place")); }, "位置" },
                { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                    "副本已保存" },
                { "field position is the sequence",
                    [](auto& l) { return l.activityField(QStringLiteral("position")); }, "顺序" },
                { "field day is the tour day, not daytime",
                    [](auto& l) { return l.activityField(QStringLiteral("day")); }, "行程日" },
                { "field country", [](auto& l) { return l.activityField(QStringLiteral("country")); },
                    "国家/地区" },
                { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                    "使用通行密钥登录" },
                { "summary tour",
                    [](auto& l) {
                        // The first argument only selects the label and never appears itself; the
                        // second is placed after the separator as it stands.
                        return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A"));
                    },
                    "旅游 · A" },
                { "summary after the last dot",
                    [](auto& l) {
                        return l.receivedShareSummary(QStringLiteral("Kind.archive"), QStringLiteral("A"));
                    },
                    "存档 · A" },
                { "summary with an unlisted kind",
                    [](auto& l) {
                        // A kind without a case of its own falls back to the general label, and
                        // the title is still appended, so the user does not lose it.
                        return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                    },
                    "内容 · A" },
            });
        // The search case reads as the search key itself.
        EXPECT_EQ(l->activityKind(QStringLiteral("search")), l->search());
        // Pins the shared word to a literal. The comparison above would also hold if both messages
        // changed together.
        EXPECT_EQ(l->search(), QString::fromUtf8("搜索"));
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QString::fromUtf8("活动");
        // Four ways to miss every case: no code at all, a word that is not listed, a listed word
        // with a capital letter, and a code with nothing after its last dot, which counts as
        // empty. The share summary has its own fallback label and keeps its separator even when
        // the title is empty.
        for (const QString& code :
            { QString(), QStringLiteral("created"), QStringLiteral("Place"), QStringLiteral("x.") }) {
            EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
            EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
            EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
            EXPECT_EQ(l->receivedShareSummary(code, QString()), QString::fromUtf8("内容 · "))
                << code.toStdString();
        }
        // The code "place" is a listed kind but not a verb, so here it must fall back. Each
        // message has its own list of cases, and a code known to one is not thereby known to
        // another.
        EXPECT_EQ(l->activityVerb(QStringLiteral("place")), activity);
    }
}

// The variant differs from the Chinese catalogue in exactly these messages, each time by the
// simplified script (or, for the wallpaper, the everyday word for photo).
TEST(ChineseCatalogue, VariantReplacesOnlyItsTexts)
{
    auto zh = chinese();
    auto hans = simplified();
    // Messages with arguments are included, because some of the replaced texts, such as
    // galleryPhotosCount, take a count and would otherwise not be compared.
    const QMap<QString, QString> base = allTexts(*zh, false);
    const QMap<QString, QString> variant = allTexts(*hans, false);
    // A key belongs here exactly when its text differs between the two catalogues. Giving the
    // variant a new text of its own, or making one equal to the base text again, means changing
    // this set and the count below it.
    const QSet<QString> replaced = { QStringLiteral("aiPrivacyAllow"), QStringLiteral("aiPrivacyBody"),
        QStringLiteral("appearanceWallpaper"), QStringLiteral("appearanceWallpaperIntensity"),
        QStringLiteral("deleteAccount"), QStringLiteral("deleteAccountConfirm"),
        QStringLiteral("deleteAccountCoordinator"), QStringLiteral("deleteAccountDescription"),
        QStringLiteral("deleteAccountPending"), QStringLiteral("deleteGroupTourConfirm"),
        QStringLiteral("galleryAiLongWarning"), QStringLiteral("galleryAiProgress"),
        QStringLiteral("galleryAllTypes"), QStringLiteral("galleryPhotoGroupCount"),
        QStringLiteral("galleryPhotosCount"), QStringLiteral("galleryPointsOfInterest"),
        QStringLiteral("gallerySelectedPhotos"), QStringLiteral("galleryStartAnalysis"),
        QStringLiteral("galleryStopPending"), QStringLiteral("journeyCalculate"),
        QStringLiteral("journeyChoosePayer"), QStringLiteral("journeyDivision"),
        QStringLiteral("noMatchingSavedPlaces"), QStringLiteral("noWorldwideResults"),
        QStringLiteral("tourRevoke"), QStringLiteral("tourSharedWith"),
        QStringLiteral("worldwideSearchResults") };
    // A set silently drops a repeated key, so the fixed count catches a key listed twice as well
    // as one added or removed by accident.
    ASSERT_EQ(replaced.size(), 27);
    ASSERT_EQ(base.size(), variant.size());
    // Comparing two booleans checks both directions. A listed key whose texts are equal fails, and
    // so does an unlisted key whose texts differ: deleteAccount must change, galleryPhotoCount
    // must not.
    for (auto it = base.cbegin(); it != base.cend(); ++it)
        EXPECT_EQ(it.value() != variant.value(it.key()), replaced.contains(it.key()))
            << it.key().toStdString();

    // The loop above proves only that texts differ, not what they say, so a sample is spelled out
    // for both catalogues. Two rows expect the same text twice, because the base catalogue already
    // has those messages in simplified script.
    const struct {
        const char* name;
        Render render;
        const char* zh;
        const char* hans;
    } cases[] = {
        { "deleteAccount", [](auto& l) { return l.deleteAccount(); }, "刪除帳戶", "删除账户" },
        { "tourRevoke", [](auto& l) { return l.tourRevoke(); }, "撤銷", "撤销" },
        { "gallerySelectedPhotos", [](auto& l) { return l.gallerySelectedPhotos(); }, "已選照片",
            "已选照片" },
        { "galleryHistorySelectedPhotos is simplified in both",
            [](auto& l) { return l.galleryHistorySelectedPhotos(); }, "已选照片", "已选照片" },
        { "appearanceWallpaper", [](auto& l) { return l.appearanceWallpaper(); }, "淡化背景相片",
            "淡化背景照片" },
        { "galleryPhotosCount", [](auto& l) { return l.galleryPhotosCount(3); }, "3 張照片", "3 张照片" },
        { "galleryPhotoGroupCount", [](auto& l) { return l.galleryPhotoGroupCount(4); }, "包含4張照片的群組",
            "包含4张照片的分组" },
        { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); }, "AI 已分析 5/80 張照片",
            "AI 已分析 5/80 张照片" },
        { "appearanceWallpaperIntensity",
            [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "濃淡 · 40%",
            "浓淡 · 40%" },
        { "galleryPhotoCount is not replaced",
            [](auto& l) { return l.galleryPhotoCount(QStringLiteral("3")); }, "3 张照片", "3 张照片" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.render(*zh), QString::fromUtf8(c.zh)) << c.name;
        EXPECT_EQ(c.render(*hans), QString::fromUtf8(c.hans)) << c.name;
    }
}

TEST(ChineseCatalogue, TypographyIsKept)
{
    auto l = chinese();
    // The dash and the ellipsis are written as escapes, so they cannot be mistaken for a hyphen or
    // three dots in the source. The two sort labels are joined without a separator, so "A-Z" and
    // "Z-A" are expected as "A-ZZ-A". An empty name leaves the curly quotes standing with nothing
    // between them.
    expectAll(*l,
        {
            { "deleteCollectionTitle curly quotes",
                [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("海边")); }, "删除“海边”？" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QString()); }, "“”之后" },
            { "megabytes after a space", [](auto& l) { return l.importMaximumFileSize(20); },
                "每个文件最多 20 MB" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "您的地图\n从这里开始" },
            { "tagline line break", [](auto& l) { return l.tagline(); }, "值得铭记的地方\n您的下一段旅程" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 个小写字母、数字或 _" },
            { "sort labels with a hyphen",
                [](auto& l) { return l.alphabeticalAscending() + l.alphabeticalDescending(); }, "A-ZZ-A" },
            { "running action ellipsis", [](auto& l) { return l.loading(); }, "正在加载\u2026" },
            { "appleRouteImportHint keeps its spacing", [](auto& l) { return l.appleRouteImportHint(); },
                "检查停靠点。在编辑器中设置名称和日期； Orvanta重新计算路线和距离。" },
        });

    // Across every message: the ellipsis character, no ASCII sentence punctuation against Chinese
    // characters, and line breaks only in the two texts set on two lines.
    const QSet<QString> twoLines = { QStringLiteral("emptyMapTitle"), QStringLiteral("tagline") };
    for (const auto& l : { chinese(), simplified() }) {
        // Rendered with sample arguments, so the fixed wording around them is examined too. The
        // text sample is not empty, which matters for the check on outer spaces: incomingGuide
        // ends in a space when its title is empty, but not when the title is X.
        const QMap<QString, QString> texts = allTexts(*l, false);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            const QString& text = it.value();
            const std::string k = it.key().toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("..."))) << k;
            EXPECT_EQ(text, text.trimmed()) << k;
            // Works in both directions: a break in any other text fails, and so does a missing
            // break in one of the two listed ones.
            EXPECT_EQ(text.contains(QLatin1Char('\n')), twoLines.contains(it.key())) << k;
            // Starts at the second character because each step looks back at the one before. Texts
            // of zero or one character skip the loop.
            for (qsizetype i = 1; i < text.size(); ++i) {
                // The range is the main block of Chinese characters. ASCII punctuation is refused
                // only directly after one of them, so a full stop behind 消 fails, while one behind
                // a digit or a Latin letter passes. Full-width marks are not in the tested list
                // and are accepted.
                const bool cjkBefore
                    = text.at(i - 1).unicode() >= 0x4E00 && text.at(i - 1).unicode() <= 0x9FFF;
                EXPECT_FALSE(cjkBefore && QStringLiteral(",.?!:;").contains(text.at(i))) << k;
            }
        }
    }
}

TEST(ChineseCatalogue, KeysThatShareTextAgree)
{
    auto l = chinese();
    // These rows state that two keys read alike without giving the text, so a new wording for one
    // has to be made in the other as well. The pairs can chain: allFilterLabel equals
    // allPlacesFilter, which equals printEverything, so all three share one text.
    const struct {
        Render key;
        Render sameAs;
        const char* name;
    } pairs[] = {
        { [](auto& l) { return l.allPlacesFilter(); }, [](auto& l) { return l.printEverything(); },
            "allPlacesFilter" },
        { [](auto& l) { return l.days(); }, [](auto& l) { return l.journeyDate(); }, "days" },
        { [](auto& l) { return l.galleryPreparingPhotos(); }, [](auto& l) { return l.photoPreparing(); },
            "galleryPreparingPhotos" },
        { [](auto& l) { return l.gallerySelectPhotos(); }, [](auto& l) { return l.chooseProfilePhoto(); },
            "gallerySelectPhotos" },
        { [](auto& l) { return l.iconActivities(); }, [](auto& l) { return l.tourCostActivity(); },
            "iconActivities" },
        { [](auto& l) { return l.journeyTravelGroups(); }, [](auto& l) { return l.groupTourSwitch(); },
            "journeyTravelGroups" },
        { [](auto& l) { return l.journeyViewer(); }, [](auto& l) { return l.sharingViewShort(); },
            "journeyViewer" },
        { [](auto& l) { return l.placePhotosTitle(); }, [](auto& l) { return l.incomingPhoto(); },
            "placePhotosTitle" },
        { [](auto& l) { return l.position(); }, [](auto& l) { return l.myTravels(); }, "position" },
        { [](auto& l) { return l.transport(); }, [](auto& l) { return l.tourCostTransport(); }, "transport" },
        { [](auto& l) { return l.venueDetailsTitle(); }, [](auto& l) { return l.accountInfo(); },
            "venueDetailsTitle" },
        { [](auto& l) { return l.visitedPlacesLabel(); }, [](auto& l) { return l.alreadyVisited(); },
            "visitedPlacesLabel" },
        { [](auto& l) { return l.sharedArchiveTitle(); }, [](auto& l) { return l.receivedTours(); },
            "sharedArchiveTitle" },
        { [](auto& l) { return l.allFilterLabel(); }, [](auto& l) { return l.allPlacesFilter(); },
            "allFilterLabel" },
        { [](auto& l) { return l.nearbyNoUsers(); }, [](auto& l) { return l.sharingNoUsers(); },
            "nearbyNoUsers" },
        { [](auto& l) { return l.tourAiTimeout(); }, [](auto& l) { return l.galleryAnalysisTimeout(); },
            "tourAiTimeout" },
        { [](auto& l) { return l.tourAiQuota(); }, [](auto& l) { return l.galleryAnalysisQuota(); },
            "tourAiQuota" },
        { [](auto& l) { return l.tourAiSession(); }, [](auto& l) { return l.galleryAnalysisSession(); },
            "tourAiSession" },
    };
    for (const auto& p : pairs) {
        // Two empty texts would be equal to each other, so the pair is first required to say
        // something.
        EXPECT_FALSE(p.key(*l).isEmpty()) << p.name;
        EXPECT_EQ(p.key(*l), p.sameAs(*l)) << p.name;
    }
    // The labels the toolkit itself carries in Chinese, and the other fixed texts.
    expectAll(*l,
        {
            { "cancel", [](auto& l) { return l.cancel(); }, "取消" },
            { "galleryAll", [](auto& l) { return l.galleryAll(); }, "选择年份" },
            { "journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "刷新" },
            { "tourOriginSaved", [](auto& l) { return l.tourOriginSaved(); }, "已选择" },
            { "configurationMenu", [](auto& l) { return l.configurationMenu(); }, "配置" },
        });
}

// No text reads as in English, not even the sort labels, which use a hyphen instead of a dash.
TEST(ChineseCatalogue, NoEnglishWording)
{
    auto en = english();
    for (const auto& l : { chinese(), simplified() }) {
        // Only messages without arguments are taken, which matches the English call below: it
        // passes no argument list.
        const QMap<QString, QString> texts = allTexts(*l, true);
        // The exact number of messages without arguments. It keeps the loop from passing on an
        // empty or shortened map, and it has to be updated whenever such a message is added or
        // removed, or gains its first argument.
        EXPECT_EQ(texts.size(), 660);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            EXPECT_NE(it.value(), l10n::callMessage(*en, it.key())) << it.key().toStdString();
    }
}

// The product name appears in exactly these texts, in Latin script.
TEST(ChineseCatalogue, ProductNameStandsWhereExpected)
{
    auto l = chinese();
    // Holds the keys, not the texts, so rewording a message is free as long as the name stays in
    // it. A message that starts or stops mentioning the name must be entered or taken out here.
    const QSet<QString> withProduct = { QStringLiteral("appleDesktopSetupPending"),
        QStringLiteral("appleRouteImportHint"), QStringLiteral("biometricReason"), QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"), QStringLiteral("discoverable"), QStringLiteral("importConfirm"),
        QStringLiteral("loadFailed"), QStringLiteral("locationDenied"), QStringLiteral("previewNotice"),
        QStringLiteral("profilePhotoConsentText"), QStringLiteral("profilePhotoVisibility"),
        QStringLiteral("savedInOrvanta"), QStringLiteral("signInToSave"), QStringLiteral("welcome") };
    const QMap<QString, QString> texts = allTexts(*l, false);
    // Again a comparison of two booleans, so a name missing from a listed text fails just like a
    // name turning up in an unlisted one. The search is case-sensitive, so a differently
    // capitalised spelling counts as absent.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        EXPECT_EQ(it.value().contains(QStringLiteral("Orvanta")), withProduct.contains(it.key()))
            << it.key().toStdString();
    // The space around the name is not uniform: the welcome text has one before it, the other
    // three have none. The rows hold each text to its own spacing.
    expectAll(*l,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "欢迎来到 Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "保存在Orvanta中" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); }, "请确认访问Orvanta。" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "将4个选定地点保存到Orvanta云中？现有地点将被跳过。" },
        });
    // Only the opening, with its registered mark, and the presence of the longer name are fixed;
    // the rest of the brand line may change without failing here. The mark is not ASCII, hence the
    // decoding from UTF-8.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
}

} // namespace
} // namespace orvanta
