// The Korean catalogue: completeness, argument order, counts without plural forms, select
// outcomes, typography, the keys that repeat another key's text, the keys that read as in English
// and the keys that carry the product name.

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

// Goes by the language code alone, with script and region left empty. The caller owns the result,
// and apart from the lookup test the tests use it without a null check.
std::unique_ptr<AppLocalizations> korean()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("ko")});
}

// Needed only by EnglishWordingOnlyInTheSortLabels, as the text to compare with.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// A table row: a label for the failure message, a call on the catalogue and the text it must give.
// KeysThatShareTextAgree uses Render without this type, since there the expected text is itself
// another message.
struct Case {
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

// Runs through all the rows even after a mismatch. The literals are decoded as UTF-8, so this file
// has to be compiled with UTF-8 as the encoding of plain string literals.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Every message as (key, text); messages with arguments get a sample value for each argument so
// that their fixed wording can be checked too.
QList<QPair<QString, QString>> allTexts(const AppLocalizations& l, bool plainOnly)
{
    // Follows the order of messageIndex() and keeps the key beside each text, so callers can test
    // membership in a set of keys.
    QList<QPair<QString, QString>> texts;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // With plainOnly set, messages that take arguments are left out completely. What remains
        // can be called again by key alone, which the comparison with English relies on.
        if (plainOnly && !m.arguments.isEmpty())
            continue;
        QVariantList args;
        // All arguments of one kind get the same sample, 7 or "X". That is enough to look at the
        // wording around them, but it says nothing about order, which ArgumentsLandInTheirPlaces
        // covers with distinct values.
        for (const QString& a : m.arguments)
            args.append(a.endsWith(QStringLiteral(":int")) ? QVariant(7) : QVariant(QStringLiteral("X")));
        // A call without a value shows up as an empty text under its key, so the list keeps one
        // entry for each message visited.
        texts.append({m.key, l10n::callMessage(l, m.key, args).value_or(QString())});
    }
    return texts;
}

TEST(KoreanCatalogue, LookupAnswersEveryKoreanLocale)
{
    // The fields are language, script and region, in that order. The tags go from the bare
    // language to one with all three set, and script and region must not influence which catalogue
    // answers.
    const LocaleTag tags[] = {{QStringLiteral("ko")},
                              {QStringLiteral("ko"), {}, QStringLiteral("KR")},
                              {QStringLiteral("ko"), QStringLiteral("Kore"), QStringLiteral("KP")}};
    for (const LocaleTag& tag : tags) {
        auto l = lookupAppLocalizations(tag);
        // Stops the test before a null result is dereferenced. The region printed with it is empty
        // for the first tag.
        ASSERT_TRUE(l) << tag.region.toStdString();
        EXPECT_EQ(l->localeName(), QStringLiteral("ko")) << tag.region.toStdString();
        // One real text is compared as well as the name, so a catalogue that calls itself "ko" but
        // returns other wording is noticed.
        EXPECT_EQ(l->close(), QString::fromUtf8("닫기")) << tag.region.toStdString();
    }
}

TEST(KoreanCatalogue, MessageFileIsComplete)
{
    // Asks about the message file itself, not about a loaded catalogue. An empty list of gaps
    // means little unless the file was found, hence the first check.
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("ko"));
    EXPECT_TRUE(gaps.fileFound);
    // Keys are joined by spaces here, while the rejected entries below get a line each.
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

TEST(KoreanCatalogue, ArgumentsLandInTheirPlaces)
{
    // Numbers passed as int come out without grouping, so 20000 stays "20000". Where a message
    // takes text, as galleryAnalyseSelected does, the caller's "12,345" is kept as it is. A
    // message switched from one kind to the other changes who is responsible for the format.
    auto l = korean();
    // Several rows attach a counter or a particle directly to the inserted value, such as 장 in
    // "40장 중 3장" or 에 after a date. A space added there would be a visible mistake, and the exact
    // comparison catches it.
    expectAll(*l, {
        // Korean names the total before the part.
        {"printPage", [](auto& l) { return l.printPage(2, 5); }, "5페이지 중 2페이지"},
        {"geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "20000개 지점 중 1500개 지점 확인 완료"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(3, 40); }, "40장 중 3장 분석 완료"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); }, "AI가 사진 80장 중 5장 분석 완료"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); }, "위치 9개 중 2개 저장됨"},
        // The others keep the order the arguments come in.
        {"journeyOwes",
         [](auto& l) {
             // The first person owes the second: 이 marks the one who pays and 에게 the one who
             // receives. Swapped arguments would still read as a correct sentence, but with the
             // debt reversed, so the two names must differ.
             return l.journeyOwes(QVariant(QString::fromUtf8("민수")), QVariant(QString::fromUtf8("지영")),
                                  QStringLiteral("12000 KRW"));
         },
         "민수님이 지영님에게 12000 KRW 지급해야 합니다"},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "장소 검색: 1/6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "경로 불러오는 중: 7번(총 8번)"},
        {"connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1시간 5분"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "파일에 40개 장소가 있고 그중 12개가 선택되었습니다."},
        {"importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
         "1200개 장소 추가됨 · 3개 중복 건너뛰기"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
         "3개 그룹: 병합할 중복 장소 5개. 각 그룹에 장소 하나가 남습니다."},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "업데이트됨: 4개 · 검토 필요: 2개"},
        {"positionRange", [](auto& l) { return l.positionRange(12); }, "1에서 12까지"},
        {"tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "-1일차"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); }, "사진 12,345장 분석"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Locations에 추가 (3)"},
        {"biometricFirstSignIn", [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
         "먼저 이메일 또는 Apple로 로그인한 다음, 이 기기에서 Touch ID 활성화를 확인하세요."},
        {"sharedBy", [](auto& l) { return l.sharedBy(QString::fromUtf8("민수")); }, "민수님이 공유함"},
        {"incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); }, "가이드 · "},
        // Texts whose given wording said something else, as the user reads them now.
        {"the file limit counts places, not storage",
         [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); }, "파일당 최대 2,000개 장소"},
        {"the count of legs without a route is a count, not a leg number",
         [](auto& l) { return l.tourTraceUnavailable(2); }, "2개 구간의 경로를 이용할 수 없습니다."},
        {"places to verify are counted, not picked by number",
         [](auto& l) { return l.tourAiVerifyBeforeSave(3); },
         "저장하려면 위치가 지정되지 않은 장소를 확인하거나 선택 해제하세요: 3개."},
        {"researched on a date, not at a place",
         [](auto& l) { return l.connectionInfoChecked(QStringLiteral("2025. 3. 12.")); }, "2025. 3. 12.에 검색됨"},
    });
}

// Korean has no plural forms: every count goes into the one text.
TEST(KoreanCatalogue, EveryCountTakesTheSameText)
{
    // Both messages are run over the same counts: one puts the number before its noun, the other
    // puts it after a label.
    auto l = korean();
    // The values include 0, 1, 2, 5 and 21, which fall into different plural classes in some other
    // languages, and -1 to show that the sign is kept. The noun must be identical in all the rows.
    const struct {
        int count;
        const char* legs;
        const char* photos;
    } cases[] = {
        {0, "0구간", "전체 사진: 0"},   {1, "1구간", "전체 사진: 1"},
        {2, "2구간", "전체 사진: 2"},   {5, "5구간", "전체 사진: 5"},
        {21, "21구간", "전체 사진: 21"}, {-1, "-1구간", "전체 사진: -1"},
    };
    // Each check prints its count, so a failure shows which number was treated differently.
    for (const auto& c : cases) {
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.legs)) << c.count;
        EXPECT_EQ(l->galleryRecognitionTotal(c.count), QString::fromUtf8(c.photos)) << c.count;
    }
}

TEST(KoreanCatalogue, SelectMessagesPickTheirCase)
{
    // A code is matched by the part after its last dot: "Kind.place" is looked up as "place" and
    // gives 위치. The same holds for the kind passed to receivedShareSummary, where "Kind.archive"
    // gives 보관함.
    auto l = korean();
    // The same code can mean different things in different messages. As a field, "position" is the
    // place in a sequence and reads 순서, so the rows name the message as well as the code.
    expectAll(*l, {
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "경유지"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "AI 검색"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.place")); }, "위치"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "사본 저장됨"},
        {"verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); }, "로그아웃됨"},
        {"field position is the sequence", [](auto& l) { return l.activityField(QStringLiteral("position")); },
         "순서"},
        {"field last_name", [](auto& l) { return l.activityField(QStringLiteral("last_name")); }, "성"},
        {"detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); }, "장소 정보"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "길찾기 요청됨"},
        {"summary tour", [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A")); },
         "투어 · A"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Kind.archive"), QStringLiteral("A")); },
         "보관함 · A"},
        {"summary with an empty kind",
         [](auto& l) { return l.receivedShareSummary(QString(), QString::fromUtf8("민수")); }, "내용 · 민수"},
    });
    // Unknown codes, the empty code and codes in another letter case all read as the generic label.
    const QString activity = QString::fromUtf8("활동");
    // "x." has nothing after its last dot and so behaves like the empty code. "Place" differs from
    // the known "place" only in its capital letter and must not match.
    for (const QString& code : {QString(), QStringLiteral("created"), QStringLiteral("Place"), QStringLiteral("x.")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
        // The summary has its own fallback, 내용, instead of the activity label. With an empty
        // sender the separator and the space after it stay in the text.
        EXPECT_EQ(l->receivedShareSummary(code, QString()), QString::fromUtf8("내용 · ")) << code.toStdString();
    }
    // "place" is known to activityKind, as the "Kind.place" row shows, but it is not a verb, so
    // here it falls back. Each of these messages has its own set of codes.
    EXPECT_EQ(l->activityVerb(QStringLiteral("place")), activity);
}

TEST(KoreanCatalogue, TypographyIsKept)
{
    // The first part pins single texts exactly, and the second part applies general rules to the
    // whole catalogue. A text that is meant to break a rule has to be named in one of the two sets
    // below.
    auto l = korean();
    // The Korean quotes are straight, unlike the curly ones of the Hindi catalogue, and they stay
    // as a pair around an empty name. Units follow the number without a space: "40%" and "20MB".
    expectAll(*l, {
        {"deleteCollectionTitle straight quotes",
         [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("바다")); },
         "\"바다\"를 삭제하시겠습니까?"},
        {"moveAfter straight quotes", [](auto& l) { return l.moveAfter(QString()); }, "\"\" 이후"},
        {"percent right after the number",
         [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "강도 · 40%"},
        {"megabytes right after the number", [](auto& l) { return l.importMaximumFileSize(20); }, "파일당 최대 20MB"},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "나만의 지도\n여기서 시작하세요."},
        {"tagline line break", [](auto& l) { return l.tagline(); }, "추억을 간직할 장소\n당신의 다음 여정"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); }, "영문 소문자, 숫자 또는 _ 3\u201330자"},
        {"running action ellipsis", [](auto& l) { return l.loading(); }, "불러오는 중\u2026"},
    });

    // Across every message: the ellipsis character, straight quotes only around the two inserted
    // names, no curly quotes, and line breaks only in the two texts set on two lines.
    const QSet<QString> twoLines = {QStringLiteral("emptyMapTitle"), QStringLiteral("tagline")};
    // Both messages insert a name between the quotes. The sample value "X" contains no quotation
    // mark, so the marks found below belong to the wording.
    const QSet<QString> quoted = {QStringLiteral("deleteCollectionTitle"), QStringLiteral("moveAfter")};
    // Passing false includes the messages with arguments. Without them the two quoted texts would
    // never be visited.
    for (const auto& [key, text] : allTexts(*l, false)) {
        const std::string k = key.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << k;
        // Two spaces in a row are easily left behind when a word is removed from a text, and they
        // are hard to see in the source.
        EXPECT_FALSE(text.contains(QStringLiteral("  "))) << k;
        // No text may begin or end with white space. This holds because allTexts fills the
        // arguments: incomingGuide with an empty title would end in a space, as
        // ArgumentsLandInTheirPlaces expects, but with "X" it does not.
        EXPECT_EQ(text, text.trimmed()) << k;
        EXPECT_FALSE(text.contains(QChar(0x201C)) || text.contains(QChar(0x2019))) << k;
        // Works in both directions: a listed text that loses its quotes fails just like another
        // text that gains some. The line break check below is built the same way.
        EXPECT_EQ(text.contains(QLatin1Char('"')), quoted.contains(key)) << k;
        EXPECT_EQ(text.contains(QLatin1Char('\n')), twoLines.contains(key)) << k;
    }
}

TEST(KoreanCatalogue, KeysThatShareTextAgree)
{
    auto l = korean();
    // Some pairs mean the same thing, while others only happen to be written alike in Korean: 성 is
    // both a surname and a castle, hence lastName and galleryCastle. Agreement here is therefore
    // no reason to merge two keys, because other languages need different words for them.
    const struct {
        // The text under test and the one it must repeat. Several rows can lead to the same text:
        // allFilterLabel repeats allPlacesFilter, which itself repeats printEverything, so
        // rewording one of the three means rewording all of them.
        Render key;
        Render sameAs;
        // Names only the first key of the pair. The other one has to be read from the row.
        const char* name;
    } pairs[] = {
        {[](auto& l) { return l.acceptShare(); }, [](auto& l) { return l.shareAccepted(); }, "acceptShare"},
        {[](auto& l) { return l.allPlacesFilter(); }, [](auto& l) { return l.printEverything(); }, "allPlacesFilter"},
        {[](auto& l) { return l.collections(); }, [](auto& l) { return l.collection(); }, "collections"},
        {[](auto& l) { return l.configuration(); }, [](auto& l) { return l.configurationMenu(); }, "configuration"},
        {[](auto& l) { return l.days(); }, [](auto& l) { return l.journeyDate(); }, "days"},
        {[](auto& l) { return l.tourDayLabel(); }, [](auto& l) { return l.journeyDate(); }, "tourDayLabel"},
        {[](auto& l) { return l.declineShare(); }, [](auto& l) { return l.shareDeclined(); }, "declineShare"},
        {[](auto& l) { return l.galleryHistorySelectedPhotos(); }, [](auto& l) { return l.gallerySelectedPhotos(); },
         "galleryHistorySelectedPhotos"},
        {[](auto& l) { return l.galleryPreparingPhotos(); }, [](auto& l) { return l.photoPreparing(); },
         "galleryPreparingPhotos"},
        {[](auto& l) { return l.gallerySelectPhotos(); }, [](auto& l) { return l.chooseProfilePhoto(); },
         "gallerySelectPhotos"},
        {[](auto& l) { return l.iconActivities(); }, [](auto& l) { return l.tourCostActivity(); }, "iconActivities"},
        {[](auto& l) { return l.journeyGroupTour(); }, [](auto& l) { return l.groupTourSwitch(); }, "journeyGroupTour"},
        {[](auto& l) { return l.journeyTravelGroups(); }, [](auto& l) { return l.groupTourSwitch(); },
         "journeyTravelGroups"},
        {[](auto& l) { return l.journeyViewer(); }, [](auto& l) { return l.sharingViewShort(); }, "journeyViewer"},
        {[](auto& l) { return l.lastName(); }, [](auto& l) { return l.galleryCastle(); }, "lastName"},
        {[](auto& l) { return l.name(); }, [](auto& l) { return l.firstName(); }, "name"},
        {[](auto& l) { return l.placePhotosTitle(); }, [](auto& l) { return l.incomingPhoto(); }, "placePhotosTitle"},
        {[](auto& l) { return l.position(); }, [](auto& l) { return l.myTravels(); }, "position"},
        {[](auto& l) { return l.sharingProfileRequiredTitle(); }, [](auto& l) { return l.completeSharingProfile(); },
         "sharingProfileRequiredTitle"},
        {[](auto& l) { return l.venueDetailsTitle(); }, [](auto& l) { return l.accountInfo(); }, "venueDetailsTitle"},
        {[](auto& l) { return l.visitedPlacesLabel(); }, [](auto& l) { return l.alreadyVisited(); },
         "visitedPlacesLabel"},
        {[](auto& l) { return l.sharedArchiveTitle(); }, [](auto& l) { return l.receivedTours(); },
         "sharedArchiveTitle"},
        {[](auto& l) { return l.allFilterLabel(); }, [](auto& l) { return l.allPlacesFilter(); }, "allFilterLabel"},
        {[](auto& l) { return l.nearbyNoUsers(); }, [](auto& l) { return l.sharingNoUsers(); }, "nearbyNoUsers"},
        {[](auto& l) { return l.tourAiTimeout(); }, [](auto& l) { return l.galleryAnalysisTimeout(); },
         "tourAiTimeout"},
        {[](auto& l) { return l.tourAiQuota(); }, [](auto& l) { return l.galleryAnalysisQuota(); }, "tourAiQuota"},
        {[](auto& l) { return l.tourAiSession(); }, [](auto& l) { return l.galleryAnalysisSession(); },
         "tourAiSession"},
    };
    for (const auto& p : pairs) {
        // Two empty texts would be equal and pass the comparison below, so emptiness is ruled out
        // first.
        EXPECT_FALSE(p.key(*l).isEmpty()) << p.name;
        EXPECT_EQ(p.key(*l), p.sameAs(*l)) << p.name;
    }
    // The labels the toolkit itself carries in Korean.
    expectAll(*l, {
        {"cancel", [](auto& l) { return l.cancel(); }, "취소"},
        {"galleryAll", [](auto& l) { return l.galleryAll(); }, "연도 선택"},
        {"journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "새로고침"},
        {"share", [](auto& l) { return l.share(); }, "공유"},
        {"tourOriginSaved", [](auto& l) { return l.tourOriginSaved(); }, "선택됨"},
        {"remove", [](auto& l) { return l.remove(); }, "삭제"},
    });
}

// Only the two sort labels read exactly as in English; every other text is Korean.
TEST(KoreanCatalogue, EnglishWordingOnlyInTheSortLabels)
{
    // Unlike the Hindi test, this one leaves out messages with arguments, so both catalogues can
    // be asked by key alone and no sample values are needed.
    auto ko = korean();
    auto en = english();
    // The duration texts are not listed here as they are for Hindi: in Korean their units are
    // translated, as in "1시간 5분", and they take arguments, so this loop does not reach them.
    const QSet<QString> asInEnglish = {QStringLiteral("alphabeticalAscending"),
                                       QStringLiteral("alphabeticalDescending")};
    // Counts the texts actually compared. If the index were empty, the loop would have nothing to
    // check and would pass without this count.
    int plain = 0;
    for (const auto& [key, text] : allTexts(*ko, true)) {
        ++plain;
        // The English result is compared directly, without turning a missing value into an empty
        // text, so a failed call does not count as equal wording.
        EXPECT_EQ(text == l10n::callMessage(*en, key), asInEnglish.contains(key)) << key.toStdString();
    }
    // The number of messages without arguments. It has to be adjusted whenever such a message is
    // added or removed, or when an existing one gains its first argument or loses its last.
    EXPECT_EQ(plain, 660);
    // The labels use an en dash, U+2013, not a hyphen. Equality with English alone would not show
    // this, since both catalogues could have changed together.
    EXPECT_EQ(ko->alphabeticalAscending(), QString::fromUtf8("A\u2013Z"));
    EXPECT_EQ(ko->alphabeticalDescending(), QString::fromUtf8("Z\u2013A"));
}

// The product name appears in exactly these texts, in Latin script.
TEST(KoreanCatalogue, ProductNameStandsWhereExpected)
{
    auto l = korean();
    // The same keys as in the Hindi test. A text that starts or stops mentioning the product has
    // to be changed in both sets if both translations follow.
    const QSet<QString> withProduct = {
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("importConfirm"),            QStringLiteral("loadFailed"),
        QStringLiteral("locationDenied"),           QStringLiteral("previewNotice"),
        QStringLiteral("profilePhotoConsentText"),  QStringLiteral("profilePhotoVisibility"),
        QStringLiteral("savedInOrvanta"),           QStringLiteral("signInToSave"),
        QStringLiteral("welcome")};
    const QString product = QStringLiteral("Orvanta");
    // The samples 7 and "X" cannot bring the name in, so a match always comes from the wording.
    // Keys outside the set are checked too and must not contain it.
    for (const auto& [key, text] : allTexts(*l, false))
        EXPECT_EQ(text.contains(product), withProduct.contains(key)) << key.toStdString();
    // These rows fix what surrounds the name: the particle 에 follows it directly, without a space.
    // In importConfirm the count comes before the name.
    expectAll(*l, {
        {"welcome", [](auto& l) { return l.welcome(); }, "Orvanta에 오신 것을 환영합니다"},
        {"savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Orvanta에 저장됨"},
        {"importConfirm", [](auto& l) { return l.importConfirm(4); },
         "선택한 4개 장소를 Orvanta 클라우드에 저장하시겠습니까? 기존 장소는 건너뜁니다."},
    });
    // Only the beginning of the brand text, with its ® sign, and the company name inside it are
    // checked. The rest of the text can change without breaking this test.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
}

} // namespace
} // namespace orvanta
