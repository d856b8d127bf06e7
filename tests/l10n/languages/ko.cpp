// The Korean catalogue: argument order, counts without plural forms, select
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

// Builds the set of checks for the Korean texts and passes it to registerLanguageChecks while the
// namespace-scope constant is initialized. Tables compare single messages, called with fixed
// arguments, against literal Korean; rules walk the complete list of texts or compare keys with
// each other and with English. The tables receive this factory by address, and each rule calls it
// for a catalogue of its own, so the rules do not depend on their order. Where a table and a rule
// carry the same group name, the table gives worked examples and the rule states the general
// demand.
std::unique_ptr<AppLocalizations> korean()
{
    // Ownership passes to the caller; a rule must hold the pointer while it uses anything that
    // refers to the catalogue.
    return catalogue(QStringLiteral("ko"));
}

// Registration is a side effect of initializing this constant, whose value is not read afterwards.
// Internal linkage from the unnamed namespace lets it share its name with the constant of another
// language.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Must stay in step with the code that korean() passes to catalogue(), since this one labels
    // the checks and the other picks the texts they read.
    checks.code = "ko";

    // Different numbers in each pair make a swap visible: printPage(2, 5) must read 5페이지 중 2페이지,
    // the total before the current page, although the method takes the current page first.
    // Integers are inserted without grouping, as 20000 and 1200 show, while 12,345 and 2,000 are
    // strings whose separators come from the caller. The counter belongs to the message and
    // follows the number directly, such as 장 for photos and 개 for places.
    checks.addTexts("ArgumentsLandInTheirPlaces", &korean,
        {
            // Korean names the total before the part.
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "5페이지 중 2페이지" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "20000개 지점 중 1500개 지점 확인 완료" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(3, 40); }, "40장 중 3장 분석 완료" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "AI가 사진 80장 중 5장 분석 완료" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "장소 9개 중 2개 저장됨" },
            // The others keep the order the arguments come in.
            { "journeyOwes",
                [](auto& l) {
                    // Both names are followed by the honorific 님, so the particles 이 and 에게 attach
                    // to 님 and not to the name. The sentence therefore stays correct for a name
                    // ending in a vowel or a consonant. The amount is inserted as the caller
                    // formatted it.
                    return l.journeyOwes(QVariant(QString::fromUtf8("민수")),
                        QVariant(QString::fromUtf8("지영")), QStringLiteral("12000 KRW"));
                },
                "민수님이 지영님에게 12000 KRW 지급해야 합니다" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "장소 검색: 1/6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "경로 불러오는 중: 7번(총 8번)" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1시간 5분" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "파일에 40개 장소가 있고 그중 12개가 선택되었습니다." },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "1200개 장소 추가됨 · 중복 3개 건너뜀" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "3개 그룹: 병합할 중복 장소 5개. 각 그룹에 장소 하나가 남습니다." },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "업데이트됨: 4개 · 검토 필요: 2개" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "1에서 12까지" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "-1일차" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); },
                "사진 12,345장 분석" },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "위치에 추가 (3)" },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "먼저 이메일 또는 Apple로 로그인한 다음, 이 기기에서 Touch ID 활성화를 확인하세요." },
            { "sharedBy", [](auto& l) { return l.sharedBy(QString::fromUtf8("민수")); }, "민수님이 공유함" },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "가이드 · " },
            // Texts whose given wording said something else, as the user reads them now.
            { "the file limit counts places, not storage",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "파일당 최대 2,000개 장소" },
            { "the count of legs without a route is a count, not a leg number",
                [](auto& l) { return l.tourTraceUnavailable(2); }, "2개 구간의 경로를 이용할 수 없습니다." },
            { "places to verify are counted, not picked by number",
                [](auto& l) { return l.tourAiVerifyBeforeSave(3); },
                "저장하려면 위치가 지정되지 않은 장소를 확인하거나 선택 해제하세요: 3개." },
            { "researched on a date, not at a place",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("2025. 3. 12.")); },
                "2025. 3. 12.에 검색됨" },
        });

    // The three paces stand side by side as options of one choice, so they read alike: each a noun
    // phrase on 일정, none an adverb among nouns.
    checks.addTexts("PaceOptionsReadAlike", &korean,
        {
            { "tourPaceRelaxed", [](auto& l) { return l.tourPaceRelaxed(); }, "여유로운 일정" },
            { "tourPaceNormal", [](auto& l) { return l.tourPaceNormal(); }, "균형 잡힌 일정" },
            { "tourPaceActive", [](auto& l) { return l.tourPaceActive(); }, "활동적인 일정" },
        });

    // A code that matches no case gives the generic label and no error, so a mistyped case in the
    // catalogue shows up only through rows like these. The lookup uses what follows the last dot:
    // Kind.place reads 장소, just as place would. An empty kind still keeps the sender, as the last
    // row shows.
    checks.addTexts("SelectMessagesPickTheirCase", &korean,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "경유지" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "AI 검색" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.place")); },
                "장소" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "사본 저장됨" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "로그아웃됨" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "순서" },
            { "field last_name", [](auto& l) { return l.activityField(QStringLiteral("last_name")); }, "성" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "장소 정보" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "길찾기 요청됨" },
            { "summary tour",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A")); },
                "투어 · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix up to the last dot is dropped, leaving archive, which reads 보관함.
                    // The prefix itself does not appear in the result.
                    return l.receivedShareSummary(QStringLiteral("Kind.archive"), QStringLiteral("A"));
                },
                "보관함 · A" },
            { "summary with an empty kind",
                [](auto& l) { return l.receivedShareSummary(QString(), QString::fromUtf8("민수")); },
                "내용 · 민수" },
        });

    checks.addTexts("TypographyIsKept", &korean,
        {
            // 을 or 를 depends on the name's last sound, so the particle gives both.
            { "deleteCollectionTitle straight quotes, a particle for any name",
                [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("서울")); },
                "\"서울\"을(를) 삭제하시겠습니까?" },
            { "moveAfter straight quotes", [](auto& l) { return l.moveAfter(QString()); }, "\"\" 이후" },
            { "percent right after the number",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "강도 · 40%" },
            { "megabytes right after the number", [](auto& l) { return l.importMaximumFileSize(20); },
                "파일당 최대 20MB" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "나만의 지도\n여기서 시작하세요." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "추억을 간직할 장소\n당신의 다음 여정" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "영문 소문자, 숫자 또는 _ 3\u201330자" },
            { "running action ellipsis", [](auto& l) { return l.loading(); }, "불러오는 중\u2026" },
        });

    // The labels the toolkit itself carries in Korean.
    checks.addTexts("KeysThatShareTextAgree", &korean,
        {
            { "cancel", [](auto& l) { return l.cancel(); }, "취소" },
            { "galleryAll", [](auto& l) { return l.galleryAll(); }, "연도 선택" },
            { "journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "새로고침" },
            { "share", [](auto& l) { return l.share(); }, "공유" },
            { "tourOriginSaved", [](auto& l) { return l.tourOriginSaved(); }, "선택됨" },
            { "remove", [](auto& l) { return l.remove(); }, "삭제" },
        });

    // The product name appears, in Latin script, in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &korean,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "Orvanta에 오신 것을 환영합니다" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Orvanta에 저장됨" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "선택한 4개 장소를 Orvanta 클라우드에 저장하시겠습니까? 기존 장소는 건너뜁니다." },
        });

    // Korean has no plural forms: every count goes into the one text.
    checks.addCountTable("EveryCountTakesTheSameText", &korean,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
        {
            { 0, { "0구간", "전체 사진: 0" } },
            { 1, { "1구간", "전체 사진: 1" } },
            { 2, { "2구간", "전체 사진: 2" } },
            { 5, { "5구간", "전체 사진: 5" } },
            { 21, { "21구간", "전체 사진: 21" } },
            { -1, { "-1구간", "전체 사진: -1" } },
        });

    // Covers the codes that must not find a case, as the counterpart of the table above, which
    // covers those that must.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = korean();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QString::fromUtf8("활동");
        // The four codes fall back for separate reasons: nothing to look up, no such noun code, a
        // capital letter where the code has a small one, and a dot with nothing after it. Matching
        // is therefore exact and case-sensitive.
        expectGenericNounLabels(*l, { QString(), "created", "Place", "x." }, activity);
        // An empty sender is used here, so the expected text ends in the separator and its blank.
        // That trailing blank is part of the result and must not be trimmed from the literal.
        expectGenericShareSummary(*l, { QString(), "created", "Place", "x." }, QString(), "내용 · ");
        // As a kind, place has its own label; as a verb it has none and must give the generic 활동.
        expectGenericVerbLabel(*l, { "place" }, activity);
    });

    // Scans the complete list, so a message added later is covered without a new row. The rows
    // above pin exact wording, while these checks only say which characters may occur and where.
    checks.addRule("TypographyIsKept", [] {
        auto l = korean();
        // Across every message: the ellipsis character, straight quotes only around the two inserted
        // names, no curly quotes, and line breaks only in the two texts set on two lines.
        const auto texts = everyText(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // Korean separates words with blanks, so a doubled one is easy to leave behind when a text
        // is edited and hard to see in the source.
        expectNowhere(texts, QStringLiteral("  "), "double blank");
        // Comparing a text with its trimmed form finds blanks and line breaks at both ends in one
        // step. A message that ends in an inserted value can meet this only if that value is not
        // empty: incomingGuide with an empty title ends in a blank.
        expectKeys(keysWhere(texts, [](const MessageText& m) { return m.text != m.text.trimmed(); }), {},
            "blank at either end");
        // One character out of the class is enough to fail. U+201C is the opening double quote and
        // U+2019 the curly apostrophe, both of which word processors tend to put in place of the
        // straight forms.
        expectNowhere(texts, QRegularExpression(QStringLiteral("[\u201C\u2019]")), "curly quotes");
        // Straight quotes are wanted around an inserted name, as in deleteCollectionTitle and
        // moveAfter, so they are limited to certain keys and not banned. A new message that quotes
        // a name must be added to the helper's key list.
        expectOnlyIn(texts, QLatin1Char('"'), quotedNameKeys(), "straight quotes");
        // Breaks inside a text are examined here; those at either end already fail the comparison
        // with the trimmed form.
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Works on pairs of keys, where the table of the same name works on literal words.
    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = korean();
        // A pair fails when only one of its texts is reworded, so both have to be changed together
        // or the pair removed. Some pairs rest on a word with two meanings: 성 is both a surname
        // and a castle, which lets lastName and galleryCastle agree. Keys listed more than once
        // join into groups, as days and tourDayLabel do through journeyDate.
        expectSameTexts(*l,
            {
                { "acceptShare", "shareAccepted" },
                { "allPlacesFilter", "printEverything" },
                { "collections", "collection" },
                { "configuration", "configurationMenu" },
                { "days", "journeyDate" },
                { "tourDayLabel", "journeyDate" },
                { "declineShare", "shareDeclined" },
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "galleryPreparingPhotos", "photoPreparing" },
                { "gallerySelectPhotos", "chooseProfilePhoto" },
                { "iconActivities", "tourCostActivity" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "journeyTravelGroups", "groupTourSwitch" },
                { "journeyViewer", "sharingViewShort" },
                { "lastName", "galleryCastle" },
                { "name", "firstName" },
                { "placePhotosTitle", "incomingPhoto" },
                { "position", "myTravels" },
                { "sharingProfileRequiredTitle", "completeSharingProfile" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    // Only the two sort labels read exactly as in English; every other text is Korean.
    checks.addRule("EnglishWordingOnlyInTheSortLabels", [] {
        // Kept in a local because the catalogue is read again after the general comparison.
        auto ko = korean();
        // A Korean text left in English by mistake fails here, since only the two keys named may
        // match the English wording.
        expectPlainTextsAsInEnglishOnly(
            *ko, { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
        // The comparison with English only shows that the two languages agree. The literal also
        // fixes the form, with an en dash and not a hyphen, so a change made to both languages
        // would still be noticed.
        EXPECT_EQ(ko->alphabeticalAscending(), QString::fromUtf8("A\u2013Z"));
        // The descending label mirrors the ascending one, and checking both catches the two being
        // exchanged.
        EXPECT_EQ(ko->alphabeticalDescending(), QString::fromUtf8("Z\u2013A"));
    });

    // Extends the three sentences pinned in the table of the same name to the remaining messages.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = korean();
        // The English texts decide where the name belongs, so a Korean text fails both when it
        // drops the name and when it adds one that English does not have.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // Fixes only how the line begins, with the registered sign directly after the name and no
        // blank between them.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        // Searches the whole line, so the words around the company name can be translated or
        // reordered.
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    // Returning by value is enough, because the stored lambdas have no captures and korean is an
    // ordinary function that outlives this call.
    return checks;
});

} // namespace
} // namespace orvanta
