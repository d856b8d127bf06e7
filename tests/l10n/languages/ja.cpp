// The Japanese catalogue: argument order, the single leg-count text, select
// outcomes, typography, the keys that repeat another key's text, the keys that read as in English
// and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Fills one LanguageChecks object with the expected Japanese texts and hands it to
// registerLanguageChecks through a namespace-scope constant, so linking the file in is enough to
// add the language. Tables call one message with fixed arguments and compare the result with a
// literal. Rules load a catalogue and test relations that hold across many messages, such as two
// keys reading alike. This factory is passed to the tables by address and called inside each rule,
// so no rule depends on state left by another. A group name used for both a table and a rule ties
// the two to one topic.
std::unique_ptr<AppLocalizations> japanese()
{
    // The caller owns the returned catalogue, so a rule keeps it in a local for as long as it
    // reads texts from it.
    return catalogue(QStringLiteral("ja"));
}

// The initializer exists for its side effect, the registration call, and nothing reads the value,
// hence maybe_unused. The unnamed namespace gives the constant internal linkage, so another
// language's source can use the same name without a clash at link time.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Has to name the same language as the code passed to catalogue() in japanese(). If the two
    // differed, the results for one language would be reported under another.
    checks.code = "ja";

    // The two numbers in a call differ, so swapped placeholders change the text:
    // galleryProgress(3, 40) must give 40枚中3枚, and a swap would give 3枚中40枚. Integers go in
    // without digit grouping, as 20000 and 1200 show, while a number passed as a string keeps the
    // separators the caller put there, as in 12,345. Empty strings leave the surrounding particles
    // and punctuation standing, so a caller that needs a readable sentence has to pass a real name
    // or title.
    checks.addTexts("ArgumentsLandInTheirPlaces", &japanese,
        {
            // Japanese names the total before the part done.
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "20000地点中1500地点を確認しました" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(3, 40); }, "40枚中3枚を分析済み" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "80枚中5枚をAIで分析済み" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "9件中2件の場所を保存済み" },
            // The others keep the order the method takes.
            { "journeyOwes",
                [](auto& l) {
                    // The first name is the one who owes and takes は, the second is the one who is
                    // paid and takes に. Two different names are needed to expose a swap. The
                    // amount comes ready formatted with its currency and is inserted unchanged.
                    return l.journeyOwes(QVariant(QString::fromUtf8("健太")),
                        QVariant(QString::fromUtf8("由美")), QStringLiteral("1200 JPY"));
                },
                "健太は由美に1200 JPYを支払う必要があります" },
            { "journeyOwes with empty names",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                "はにを支払う必要があります" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "2/5ページ" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "場所を検索中: 1 / 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "ルートを読み込んでいます: 7 / 8" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "ファイルには40か所、選択されたのは12か所です。" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "1200件の場所が追加されました。重複3件はスキップされました。" },
            { "importResult with nothing added", [](auto& l) { return l.importResult(0, 3); },
                "0件の場所が追加されました。重複3件はスキップされました。" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "3グループ：統合する重複は5件です。各グループに1つの場所を残します。" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "更新済み: 4 · 確認待ち: 2" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1時間 5分" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0分" },
            // A research date takes に; で would name where it was researched.
            { "connectionInfoChecked names a date",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("2025/3/12")); },
                "2025/3/12に調査済み" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "-1日目" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "1から12まで" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); },
                "写真12,345枚を分析" },
            { "importMaximumPlaces takes the caller's digits",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "1ファイルにつき最大2,000か所" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "ファイルサイズ：最大20MB" },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "「場所」に追加 (3)" },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "を有効にするには、サインインを完了してください。" },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "ガイド · " },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Aoi")); },
                "Aoiから共有リクエストが送信されました。" },
            { "galleryResumeAt", [](auto& l) { return l.galleryResumeAt(QStringLiteral("2025/03/12 9:30")); },
                "再開予定: 2025/03/12 9:30" },
            // The count of places still to check is a count, not something to select.
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "保存するには、位置情報のない場所（2件）を確認するか、選択を解除してください。" },
        });

    // The codes are plain strings, so a misspelt case would not fail to compile but fall through
    // to the generic label; these rows catch that. Only the part after the last dot selects the
    // case: a.b.tour_pdf is looked up as tour_pdf, and Kind.place as place. Different codes may
    // share a label, as latitude and longitude both read 位置.
    checks.addTexts("SelectMessagesPickTheirCase", &japanese,
        {
            // Labels name what changed; none of them is an action or an order to buy.
            { "kind tour_stop is the stop, not the verb halt",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "立ち寄り先" },
            { "kind collection", [](auto& l) { return l.activityKind(QStringLiteral("collection")); },
                "コレクション" },
            { "kind geography", [](auto& l) { return l.activityKind(QStringLiteral("geography")); },
                "都市と国" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.place")); },
                "場所" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "順序" },
            { "field name", [](auto& l) { return l.activityField(QStringLiteral("name")); }, "名前" },
            { "field description", [](auto& l) { return l.activityField(QStringLiteral("description")); },
                "説明" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "位置" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "位置" },
            { "field collection_ids",
                [](auto& l) { return l.activityField(QStringLiteral("collection_ids")); }, "コレクション" },
            { "field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
                "日数" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "コピー保存" },
            { "verb signed_in", [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); },
                "サインイン済み" },
            { "detail collections", [](auto& l) { return l.activityDetail(QStringLiteral("collections")); },
                "コレクション" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "通話リクエスト" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "パスキーでサインイン" },
            { "detail after the last dot",
                [](auto& l) { return l.activityDetail(QStringLiteral("a.b.tour_pdf")); },
                "PDFをエクスポート" },
            { "summary collection",
                [](auto& l) {
                    // A code without a dot is looked up whole. The label comes first, then the
                    // middle dot with a blank on either side, then the sender.
                    return l.receivedShareSummary(QStringLiteral("collection"), QStringLiteral("Aoi"));
                },
                "コレクション · Aoi" },
            { "summary after the last dot",
                [](auto& l) {
                    // Everything up to the last dot is dropped, so x.tour selects the same label
                    // as tour would.
                    return l.receivedShareSummary(QStringLiteral("x.tour"), QStringLiteral("Aoi"));
                },
                "ツアー · Aoi" },
            { "summary without a sender name",
                [](auto& l) {
                    // The product name arrives here as the sender argument. The message itself
                    // puts in no substitute for a missing sender, so the caller has to choose one
                    // before the call.
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Orvanta"));
                },
                "アーカイブ · Orvanta" },
        });

    checks.addTexts("TypographyIsKept", &japanese,
        {
            { "deleteCollectionTitle corner brackets",
                [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("京都")); },
                "「京都」を削除しますか？" },
            { "deleteCollectionTitle with an empty name",
                [](auto& l) { return l.deleteCollectionTitle(QString()); }, "「」を削除しますか？" },
            { "moveAfter corner brackets", [](auto& l) { return l.moveAfter(QString::fromUtf8("金閣寺")); },
                "「金閣寺」の後" },
            { "percent right after the number",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "濃さ · 40%" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "マップ\nここからスタート。" },
            { "tagline line break", [](auto& l) { return l.tagline(); }, "思い出に残る場所。\n次の旅へ。" },
            { "sort labels keep their en dash", [](auto& l) { return l.alphabeticalAscending(); },
                "A\u2013Z" },
            { "running action ellipsis", [](auto& l) { return l.loading(); }, "読み込み中\u2026" },
            { "country code example ellipsis", [](auto& l) { return l.countryCode(); },
                "国（コード：IT、FR、\u2026）" },
            { "no blank after a Japanese full stop", [](auto& l) { return l.appleRouteImportHint(); },
                "立ち寄り先を確認してください。エディタで名前と日付を設定してください。"
                "Orvantaはルートと距離を再計算します。" },
        });

    // The words shared with the Chinese catalogue, and the labels the toolkit carries in Japanese.
    checks.addTexts("KeysThatShareTextAgree", &japanese,
        {
            { "administration", [](auto& l) { return l.administration(); }, "管理" },
            { "boat", [](auto& l) { return l.boat(); }, "船" },
            { "destination", [](auto& l) { return l.destination(); }, "目的地" },
            { "iconNature", [](auto& l) { return l.iconNature(); }, "自然" },
            { "save", [](auto& l) { return l.save(); }, "保存" },
            { "stopGeographyRepair", [](auto& l) { return l.stopGeographyRepair(); }, "停止" },
            { "tourCostTransport", [](auto& l) { return l.tourCostTransport(); }, "交通" },
            { "cancel", [](auto& l) { return l.cancel(); }, "キャンセル" },
            { "galleryAll", [](auto& l) { return l.galleryAll(); }, "年を選択" },
            { "journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "更新" },
            { "share", [](auto& l) { return l.share(); }, "共有" },
            { "tourCostOther", [](auto& l) { return l.tourCostOther(); }, "その他" },
            { "tourOriginSaved", [](auto& l) { return l.tourOriginSaved(); }, "選択済み" },
            { "remove", [](auto& l) { return l.remove(); }, "削除" },
        });

    // The product name appears, in Latin script, in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &japanese,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "Orvantaへようこそ" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Orvantaに保存されました。" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "選択した4か所をOrvantaクラウドに保存しますか？既存の場所はスキップされます。" },
        });

    // Japanese has one text for every count: no singular, no special zero.
    checks.addCountTable("EveryCountTakesTheSameText", &japanese,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal,
            &AppLocalizations::tourTraceUnavailable },
        {
            { 0, { "0区間", "写真の合計：0", "0 区間のルートは利用できません。" } },
            { 1, { "1区間", "写真の合計：1", "1 区間のルートは利用できません。" } },
            { 2, { "2区間", "写真の合計：2", "2 区間のルートは利用できません。" } },
            { 5, { "5区間", "写真の合計：5", "5 区間のルートは利用できません。" } },
            { 21, { "21区間", "写真の合計：21", "21 区間のルートは利用できません。" } },
            { 2000, { "2000区間", "写真の合計：2000", "2000 区間のルートは利用できません。" } },
            { -1, { "-1区間", "写真の合計：-1", "-1 区間のルートは利用できません。" } },
        });

    // Complements the table of the same name: the table covers codes that have a label, this rule
    // covers codes that must fall back.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = japanese();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QString::fromUtf8("アクティビティ");
        // Each code reaches the fallback by a different way: the empty string has nothing to look
        // up, created is not one of the noun codes, Place differs from place in its first letter,
        // and x. leaves an empty string after its last dot.
        expectGenericNounLabels(*l, { QString(), "created", "Place", "x." }, activity);
        // The fallback replaces only the label. The sender is still appended, so an unknown kind
        // of share still shows whom it came from.
        expectGenericShareSummary(*l, { QString(), "created", "Place", "x." }, "Aoi", "内容 · Aoi");
        // The code place has a label as a kind but none as a verb, so this also shows that the
        // verb message does not borrow the labels of the kind message.
        expectGenericVerbLabel(*l, { "place" }, activity);
        // With both arguments empty the separator and its trailing blank remain, giving 内容
        // followed by the middle dot. The message does not trim itself.
        EXPECT_EQ(l->receivedShareSummary(QString(), QString()), QString::fromUtf8("内容 · "));
    });

    // The table of the same name pins the marks in chosen messages; this rule scans the whole
    // list, so a newly added message is held to the same typography without a row of its own. The
    // list is collected once and reused by each check below.
    checks.addRule("TypographyIsKept", [] {
        auto l = japanese();
        // Across every message: full-width question marks, the ellipsis character, no straight quotes,
        // corner brackets in pairs, no blank after Japanese punctuation, one counter for places (か所,
        // never 箇所 beside it), and line breaks only in the two texts set on two lines.
        const auto texts = everyText(*l);
        // The empty set is the expected result: no key may have a blank entry. This comes first
        // because an empty text would pass the searches for forbidden characters below.
        expectKeys(keysWhere(texts, [](const MessageText& m) { return m.text.isEmpty(); }), {}, "empty");
        // Only the half-width mark is refused. The full-width ？ is a different character, so
        // 「京都」を削除しますか？ passes.
        expectNowhere(texts, QLatin1Char('?'), "ASCII question mark");
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // Names are set off with 「」 in Japanese, so a straight quote points to a text carried over
        // from another language.
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        // Only the last character is examined, so a full stop elsewhere in a text does not count
        // here. Japanese sentences end in 。, which is a different character.
        expectKeys(keysWhere(texts, [](const MessageText& m) { return m.text.endsWith(QLatin1Char('.')); }),
            {}, "ASCII full stop at the end");
        // U+300C is 「 and U+300D is 」. An empty name between them still leaves a complete pair.
        expectPaired(texts, QChar(0x300C), QChar(0x300D), "unpaired corner brackets");
        // The class lists full-width marks only, since these already carry their own spacing.
        // 再開予定: 2025/03/12 passes because its colon is the ASCII one, while a blank after the
        // full-width ： would fail.
        expectNowhere(texts, QRegularExpression(QString::fromUtf8("[。、？！：] ")),
            "blank after Japanese punctuation");
        // か所 and 箇所 are two spellings of the same counter, so using both would look inconsistent
        // even though neither is wrong alone.
        expectNowhere(texts, QString::fromUtf8("箇所"), "second counter for places");
        // The line break belongs to the layout of headings such as emptyMapTitle and tagline.
        // Anywhere else it would break a label that is meant to run on.
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // The table of the same name pins literal wording for single keys, while this rule compares
    // keys with each other.
    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = japanese();
        // No literal is given for these pairs, so the wording may be changed as long as both keys
        // change together. Pairs can chain: journeyGroupTour and journeyTravelGroups are each
        // matched with groupTourSwitch, so all three must agree.
        expectSameTexts(*l,
            {
                { "addTourNote", "notes" },
                { "allPlacesFilter", "printEverything" },
                { "configuration", "configurationMenu" },
                { "connectionUnavailable", "confirm" },
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "galleryPhotoUnassigned", "journeyAmountRemaining" },
                { "gallerySelectPhotos", "chooseProfilePhoto" },
                { "iconActivities", "tourCostActivity" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "journeyTravelGroups", "groupTourSwitch" },
                { "journeyViewer", "sharingViewShort" },
                { "placePhotosTitle", "incomingPhoto" },
                { "sharingProfileRequiredTitle", "completeSharingProfile" },
                { "tourDayLabel", "journeyDate" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
        // Saving a place says where it went, so it no longer reads as the bare "saved".
        EXPECT_EQ(l->placeSaved(), QString::fromUtf8("「場所」に保存しました"));
        // Needed beside the exact comparison above: that one fixes placeSaved, this one also fails
        // if savedSuccessfully is later given the same words.
        EXPECT_NE(l->placeSaved(), l->savedSuccessfully());
    });

    // Only the two sort labels read exactly as in English; every other text is Japanese.
    checks.addRule("EnglishWordingOnlyInTheSortLabels", [] {
        // The temporary catalogue lives until the end of the full expression, so the reference
        // passed here stays valid for the whole call. A further text that is rightly the same in
        // both languages has to be added to this list.
        expectPlainTextsAsInEnglishOnly(*japanese(),
            { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
    });

    // The table of the same name pins three full sentences; this rule extends the demand to the
    // complete list of messages.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = japanese();
        // English is the reference, so adding the name to an English text or removing it there
        // calls for the same change in Japanese.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // The registered sign is not ASCII, so the literal is decoded as UTF-8. Only the start is
        // fixed, which leaves the rest of the line free to change.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        // The company name may stand anywhere in the line, so its position is not tied to the word
        // order.
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    // The object is returned by value. The lambdas stored in it capture nothing and the factory is
    // a plain function, so none of them refers to a local that ends here.
    return checks;
});

} // namespace
} // namespace orvanta
