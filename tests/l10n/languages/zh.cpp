// The Chinese catalogue and its simplified-script variant: which locales reach which, completeness,
// argument order, counts without plural forms, select outcomes, the texts the variant replaces,
// typography, the keys that repeat another key's text, the absence of English wording and the keys
// that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Declares the checks for the Chinese catalogue and its Hans variant, handed over at start-up
// through registerLanguageChecks(). The lambda fills one LanguageChecks in two ways: text tables
// pair a named call with the exact string it must give and take the base-class factory, while
// rules are free code that builds its own catalogues. Rules that matter to both classes loop over
// a fresh instance of each, because a text inherited by the variant can go wrong in the base. Four
// check names occur twice, once as a table of single texts and once as a rule that sweeps over
// many messages.
std::unique_ptr<AppLocalizations> chinese()
{
    return catalogue(QStringLiteral("zh"));
}

// Asks the lookup for the tag directly, since the variant is picked by script and has no language
// code of its own. The tag carries no region; adding one, as in zh_Hans_CN, leads to the same
// class.
std::unique_ptr<AppLocalizations> simplified()
{
    return lookupAppLocalizations(LocaleTag { QStringLiteral("zh"), QStringLiteral("Hans") });
}

// Exists for the side effect of its initialiser, which performs the registration without any call
// from main(). Nothing reads the flag, so [[maybe_unused]] keeps the compiler from warning about
// it.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // One code covers both catalogues. The variant gets no registration of its own here and is
    // reached through simplified() inside the rules.
    checks.code = "zh";

    // In each case with two numbers the numbers differ, so swapped arguments show in the text. For
    // example geographyRepairProgress(3, 10) must put its second argument first: 10 points in all,
    // then the 3 checked. Numbers passed as int come out without grouping (1200, not 1,200), while
    // text arguments keep whatever grouping the caller wrote, as in 12,345.
    checks.addTexts("ArgumentsLandInTheirPlaces", &chinese,
        {
            // The total comes before the part.
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(3, 10); },
                "已检查 10 点中的 3 点" },
            { "journeyOwes",
                [](auto& l) {
                    // Single letters make the order visible: the first argument is the one who
                    // owes, the second the one who is paid, the third the amount. The two people
                    // are passed as QVariant, the amount as finished text.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A需要向B支付C" },
            { "journeyOwes with an amount",
                [](auto& l) {
                    // The amount arrives already formatted, so its two decimals and the currency
                    // code must come through untouched. No blank is expected between the Chinese
                    // names and the words around them.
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
                "文件中的 40 个地点 · 已选择 12 个" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "添加了 1200 个地点 · 跳过了 3 个重复地点" },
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
                "每个文件最多 2,000 个地点" },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "添加到“位置” (3)" },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "请先通过电子邮箱或Apple登录，然后确认在此设备上启用Touch ID。" },
            { "sharedBy", [](auto& l) { return l.sharedBy(QString::fromUtf8("小明")); }, "由小明分享" },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "指南 · " },
            // Texts whose given wording said something else, as the user reads them now.
            { "a route stop is a stop, not the verb halt", [](auto& l) { return l.appleRouteStop(3); },
                "停靠点 3" },
            { "researched on a date, not on a site",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("2025/3/12")); },
                "查询于 2025/3/12" },
            { "legs of a road route, not of an air route", [](auto& l) { return l.tourTraceUnavailable(2); },
                "2 段路线不可用。" },
            { "saving needs the places verified or deselected",
                [](auto& l) { return l.tourAiVerifyBeforeSave(3); },
                "保存前，请验证或取消选择没有位置的地点：3。" },
        });

    // Both scripts address the user as 您. 分享 is the act of sharing; what is shared with the user or
    // held together with others is 共享, and only those texts say it. The variant inherits most of its
    // texts, so a stray word in the base class shows in both.
    checks.addTexts("OneVoiceAndOneWordPerSenseOfSharing", &chinese,
        { { "the act of sharing", [](auto& l) { return l.shareTour(); }, "分享行程" },
            { "a place received from someone",
                [](auto& l) { return l.activityDetail(QStringLiteral("shared_place")); }, "共享地点" } });

    checks.addTexts("TypographyIsKept", &chinese,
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
            { "no blank after a full-width semicolon", [](auto& l) { return l.appleRouteImportHint(); },
                "检查停靠点。在编辑器中设置名称和日期；Orvanta 重新计算路线和距离。" },
        });

    // The labels the toolkit itself carries in Chinese, and the other fixed texts.
    checks.addTexts("KeysThatShareTextAgree", &chinese,
        {
            { "cancel", [](auto& l) { return l.cancel(); }, "取消" },
            { "galleryAll", [](auto& l) { return l.galleryAll(); }, "选择年份" },
            { "journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "刷新" },
            { "tourOriginSaved", [](auto& l) { return l.tourOriginSaved(); }, "已选择" },
            { "configurationMenu", [](auto& l) { return l.configurationMenu(); }, "配置" },
        });

    // The product name appears, in Latin script, in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &chinese,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "欢迎来到 Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "保存在Orvanta中" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); }, "请确认访问Orvanta。" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "将4个选定地点保存到 Orvanta 云端？现有地点将被跳过。" },
        });

    // The label for close reads the same in both classes, so the text alone could not tell which
    // one answered. The locale name given first is what separates the two groups.
    checks.addRule("LookupSendsOnlyExplicitHansToTheVariant", [] {
        // A tag reaches the base class when its script is absent or is Hant. zh_CN belongs here
        // too: the region is not taken as a hint for the simplified script.
        expectLookup(QStringLiteral("zh"),
            { LocaleTag::parse(u"zh"), LocaleTag::parse(u"zh_TW"), LocaleTag::parse(u"zh-Hant"),
                LocaleTag::parse(u"zh_Hant_HK"), LocaleTag::parse(u"zh_CN") },
            { { "close", &AppLocalizations::close, "关闭" } });
        // With Hans spelled out the variant answers, whether or not a region follows and whether
        // the parts are joined by a hyphen or an underscore.
        expectLookup(QStringLiteral("zh_Hans"),
            { LocaleTag::parse(u"zh_Hans"), LocaleTag::parse(u"zh-Hans-CN") },
            { { "close", &AppLocalizations::close, "关闭" } });
    });

    // The files are named by locale name, with an underscore, which is the same spelling that
    // localeName() gives for the variant.
    checks.addRule("MessageFilesAreComplete", [] {
        expectCompleteMessageFile(QStringLiteral("zh"));
        expectCompleteMessageFile(QStringLiteral("zh_Hans"));
    });

    // Chinese has no plural forms: every count goes into the one text, in both classes.
    checks.addRule("EveryCountTakesTheSameText", [] {
        // The elements of a braced list are const and unique_ptr cannot be copied, so they have to
        // be taken by reference. The list, and with it both catalogues, lives until the loop ends.
        for (const auto& l : { chinese(), simplified() }) {
            // Each row gives a count and then one text per method, in the order of the method
            // list. The counts 0, 1, 2 and 21 are ones that other languages put into different
            // plural forms; 2000 shows that no grouping mark is added, and -1 that the sign is
            // kept.
            expectCountTable(*l,
                { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
                {
                    { 0, { "0 段", "照片总数：0" } },
                    { 1, { "1 段", "照片总数：1" } },
                    { 2, { "2 段", "照片总数：2" } },
                    { 21, { "21 段", "照片总数：21" } },
                    { 2000, { "2000 段", "照片总数：2000" } },
                    { -1, { "-1 段", "照片总数：-1" } },
                });
        }
    });

    // A code is matched by what follows its last dot, and letter case counts. Kind.place is
    // therefore looked up as place and gives 地点, while Place finds no case and falls to the
    // generic label.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        for (const auto& l : { chinese(), simplified() }) {
            expectTexts(*l,
                {
                    { "kind tour_stop is the noun",
                        [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "停靠点" },
                    { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "AI 搜索" },
                    { "kind after the last dot",
                        [](auto& l) { return l.activityKind(QStringLiteral("Kind.place")); }, "地点" },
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
                            // The first argument selects the word for the kind and the second is
                            // inserted as it is: tour and A give 行程 · A.
                            return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A"));
                        },
                        "行程 · A" },
                    { "summary after the last dot",
                        [](auto& l) {
                            // The prefix before the dot is dropped here as it is for the activity
                            // labels, so Kind.archive selects the case archive.
                            return l.receivedShareSummary(
                                QStringLiteral("Kind.archive"), QStringLiteral("A"));
                        },
                        "存档 · A" },
                    { "summary with an unlisted kind",
                        [](auto& l) {
                            // No case of this message is called created, so the fallback word 内容
                            // stands in for the kind and the title still follows it.
                            return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                        },
                        "内容 · A" },
                });
            // The search case reads as the search key itself.
            EXPECT_EQ(l->activityKind(QStringLiteral("search")), l->search());
            // Pins the wording itself. The comparison before it would also hold if both messages
            // were wrong in the same way.
            EXPECT_EQ(l->search(), QString::fromUtf8("搜索"));
            // Unknown codes, the empty code and codes in another letter case all read as the generic label.
            const QString activity = QString::fromUtf8("活动");
            // Each code misses for a different reason: nothing given, a name that is not listed, a
            // capital letter, and a dot with nothing after it, which leaves an empty code.
            expectGenericNounLabels(*l, { QString(), "created", "Place", "x." }, activity);
            // The same four codes with an empty title. The separator and its blank stay at the end
            // of the text, because the frame is fixed and only its placeholders are filled.
            expectGenericShareSummary(*l, { QString(), "created", "Place", "x." }, QString(), "内容 · ");
            // The code place is a valid kind, as shown above, but not a verb. It must not leak
            // from one select message into another.
            expectGenericVerbLabel(*l, { "place" }, activity);
        }
    });

    // The variant differs from the Chinese catalogue in exactly these messages, each time by the
    // simplified script (or, for the wallpaper, the everyday word for photo).
    checks.addRule("VariantReplacesOnlyItsTexts", [] {
        // Both catalogues are kept for the whole rule: first every text is compared to find the
        // keys that differ, then selected messages are rendered again to pin what each side says.
        auto zh = chinese();
        auto hans = simplified();
        const QList<MessageText> base = everyText(*zh);
        const QList<MessageText> variant = everyText(*hans);
        // The expected difference, by key. Giving the variant a new text, or making a base text
        // equal to its replacement, means changing this set and the number below it.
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
        // A set silently swallows a key typed twice, so the size is checked against the number of
        // names written above.
        ASSERT_EQ(replaced.size(), 27);
        // Must hold before the loop, which uses one index for both lists. With a shorter variant
        // list the loop would read past its end.
        ASSERT_EQ(base.size(), variant.size());
        QSet<QString> differing;
        // Texts are paired by position, which relies on both lists naming their messages in the
        // same order. The key can then be taken from either side.
        for (qsizetype i = 0; i < base.size(); ++i)
            if (base[i].text != variant[i].text)
                differing.insert(base[i].key);
        // Compared as a whole set, because a replacement that has gone missing matters as much as
        // a difference nobody listed.
        expectKeys(differing, replaced, "replaced by the variant");
        // The set comparison says that texts differ but not what they say, so both wordings are
        // spelled out here. Two rows expect equal strings on purpose, because their keys look
        // almost like replaced ones: galleryPhotosCount(3) changes from 3 張照片 to 3 张照片, whereas
        // galleryPhotoCount gives 3 张照片 in both classes.
        const struct {
            const char* name;
            Render render;
            const char* zh;
            const char* hans;
        } cases[] = {
            { "deleteAccount", [](auto& l) { return l.deleteAccount(); }, "刪除帳戶", "删除帐户" },
            { "tourRevoke", [](auto& l) { return l.tourRevoke(); }, "撤銷", "撤销" },
            { "gallerySelectedPhotos", [](auto& l) { return l.gallerySelectedPhotos(); }, "已選照片",
                "已选照片" },
            { "galleryHistorySelectedPhotos is simplified in both",
                [](auto& l) { return l.galleryHistorySelectedPhotos(); }, "已选照片", "已选照片" },
            { "appearanceWallpaper", [](auto& l) { return l.appearanceWallpaper(); }, "淡化背景相片",
                "淡化背景照片" },
            { "galleryPhotosCount", [](auto& l) { return l.galleryPhotosCount(3); }, "3 張照片", "3 张照片" },
            { "galleryPhotoGroupCount", [](auto& l) { return l.galleryPhotoGroupCount(4); },
                "包含4張照片的群組", "包含4张照片的分组" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "AI 已分析 5/80 張照片", "AI 已分析 5/80 张照片" },
            { "appearanceWallpaperIntensity",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "濃淡 · 40%",
                "浓淡 · 40%" },
            { "galleryPhotoCount is not replaced",
                [](auto& l) { return l.galleryPhotoCount(QStringLiteral("3")); }, "3 张照片", "3 张照片" },
        };
        // The same call is rendered on each catalogue, and the row's name is added to the message
        // so that a failure can be traced to its row.
        for (const auto& c : cases) {
            EXPECT_EQ(c.render(*zh), QString::fromUtf8(c.zh)) << c.name;
            EXPECT_EQ(c.render(*hans), QString::fromUtf8(c.hans)) << c.name;
        }
    });

    checks.addRule("OneVoiceAndOneWordPerSenseOfSharing", [] {
        // Keys whose texts may use 共享. The set serves both classes, and since
        // deleteAccountDescription is also replaced by the variant, its entry has to cover two
        // different wordings.
        const QSet<QString> heldTogether { QStringLiteral("sharedArchiveTitle"),
            QStringLiteral("receivedTours"), QStringLiteral("groupSharingGroup"),
            QStringLiteral("deleteAccountDescription"), QStringLiteral("journeyDeleteGroupConfirmation"),
            QStringLiteral("readOnlyTour") };
        for (const auto& l : { chinese(), simplified() }) {
            const QList<MessageText> texts = everyText(*l);
            // The polite 您 is a separate character and not 你 with something added, so this plain
            // search does not trip over the correct form.
            expectNowhere(texts, QString::fromUtf8("你"), "familiar address");
            // Outside the listed keys the act of sharing has to be written 分享. A new text about
            // things held in common needs its key added to the set above.
            expectOnlyIn(texts, QString::fromUtf8("共享"), heldTogether, "shared with the user");
        }
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = chinese();
        // Across every message: the ellipsis character, no ASCII sentence punctuation against Chinese
        // characters, and line breaks only in the two texts set on two lines.
        for (const auto& l : { chinese(), simplified() }) {
            // Taken anew for each class, so the texts that the variant replaces are swept as well
            // as those it inherits.
            const QList<MessageText> texts = everyText(*l);
            // The single character U+2026 is what the table above expects in the loading text;
            // this keeps the three-dot spelling out of all the others.
            expectNowhere(texts, QStringLiteral("..."), "three full stops");
            // trimmed() strips white space from both ends, so any change means a stray blank, and
            // the empty list allows none. A frame that ends in its argument would fail if that
            // argument were empty, as incomingGuide(QString()) gives a trailing blank, so the rule
            // depends on texts rendered with filled arguments.
            expectKeys(keysWhere(texts, [](const MessageText& m) { return m.text != m.text.trimmed(); }), {},
                "blank at either end");
            // Only breaks inside a text matter at this point, since one at either end would
            // already count as a blank for the check before.
            expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
            // Matches one character from U+4E00 to U+9FFF with an ASCII mark directly behind it.
            // Full-width marks pass, and so do marks after a digit or a Latin letter, such as the
            // point in 12.50. The doubled backslashes hand \x{...} to the regular expression
            // engine instead of the C++ compiler.
            expectNowhere(texts, QRegularExpression(QStringLiteral("[\\x{4E00}-\\x{9FFF}][,.?!:;]")),
                "ASCII punctuation after a Chinese character");
        }
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = chinese();
        // Each pair names two keys whose texts must be identical, so rewording one means rewording
        // its partner. None of these keys is replaced by the variant, so checking the base class
        // covers the inherited texts too.
        expectSameTexts(*l,
            {
                { "allPlacesFilter", "printEverything" },
                { "days", "journeyDate" },
                { "galleryPreparingPhotos", "photoPreparing" },
                { "gallerySelectPhotos", "chooseProfilePhoto" },
                { "iconActivities", "tourCostActivity" },
                { "journeyTravelGroups", "groupTourSwitch" },
                { "journeyViewer", "sharingViewShort" },
                { "placePhotosTitle", "incomingPhoto" },
                { "position", "myTravels" },
                { "transport", "tourCostTransport" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
        expectCounterpartsAgree(*l);
    });

    // No text reads as in English, not even the sort labels, which use a hyphen instead of a dash.
    checks.addRule("NoEnglishWording", [] {
        // The empty list means that no key is excused for reading the same as its English text, in
        // either class.
        for (const auto& l : { chinese(), simplified() })
            expectPlainTextsAsInEnglishOnly(*l, {});
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = chinese();
        // Sweeps over every message, where the table of the same name pins only a few. Adding the
        // name to a Chinese text, or dropping it, has to follow the English one.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // The registered sign is not ASCII, so the literal has to be decoded as UTF-8. Only the
        // start of the text and the name inside it are fixed; the wording around them may change.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
