// The Thai catalogue: argument order, plural and select outcomes, typography,
// the keys that repeat another key's text, the keys that read as in English and the keys that
// carry the product name.

#include "language_checks.h"

#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Hands the caller a catalogue it owns. The text tables receive this function by address instead
// of a built catalogue, while the rules further down call it and dereference the result at once,
// so it has to return a real object.
std::unique_ptr<AppLocalizations> thai()
{
    // The language code here has to match the one stored in the checks below. If the two differed,
    // the results would be filed under one language while the texts came from another.
    return catalogue(QStringLiteral("th"));
}

// The initializer does the work: setting this constant during static initialisation passes the
// lambda to the registry. Nothing reads the constant afterwards, hence the attribute that silences
// the unused warning. The unnamed namespace keeps it local to this source file, so the Turkish
// file can use the same name.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    // Filled step by step and returned by value. The lambdas stored in it capture nothing, so they
    // hold no reference to this local object and stay usable after it has gone.
    LanguageChecks checks;
    checks.code = "th";

    // Each case holds a label, a call and the exact text expected from it. Where a message takes
    // two numbers, the two differ, so swapped placeholders show up: printPage(2, 5) must give 2
    // before 5. Integers appear as bare digits, 1200 and not 1,200, and keep their sign, as in day
    // -1. Where the parameter is a string, as with "12,345", the caller has already grouped the
    // digits and the message must leave them alone.
    checks.addTexts("ArgumentsLandInTheirPlaces", &thai,
        {
            { "journeyOwes puts the amount before the creditor",
                [](auto& l) {
                    // The call order is debtor, creditor, amount, but the Thai sentence needs the
                    // amount second. A, B, C therefore comes out as A, C, B, which a template that
                    // merely followed the call order would fail.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A ต้องจ่าย C ให้ B" },
            { "journeyOwes with a real amount",
                [](auto& l) {
                    // The names are Thai, so they are decoded from UTF-8 bytes, and the source has
                    // to be compiled with UTF-8 literals for them to match. The amount is a
                    // finished string: "12.50 THB" has to reappear with its point and currency
                    // code untouched.
                    return l.journeyOwes(QVariant(QString::fromUtf8("สมชาย")),
                        QVariant(QString::fromUtf8("มาลี")), QStringLiteral("12.50 THB"));
                },
                "สมชาย ต้องจ่าย 12.50 THB ให้ มาลี" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "หน้า 2 จาก 5" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "ตั้งแต่ 1 ถึง 12" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "เพิ่มสถานที่แล้ว 1200 แห่ง · ข้ามรายการที่ซ้ำกัน 3 รายการ" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "สถานที่ในไฟล์ 40 แห่ง · เลือกแล้ว 12 แห่ง" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "3 กลุ่ม: สถานที่ซ้ำ 5 รายการที่จะรวม แต่ละกลุ่มจะเหลือสถานที่เดียว" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "กำลังค้นหาสถานที่: 1 จาก 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "กำลังโหลดเส้นทาง: 7 จาก 8" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "AI วิเคราะห์แล้ว 5 จาก 80 รูป" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "บันทึกแล้ว 2 จาก 9 สถานที่" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 ชั่วโมง 5 นาที" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "วันที่ -1" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); },
                "วิเคราะห์ 12,345 รูป" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "สถานที่สูงสุด 2,000 แห่งต่อไฟล์" },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "เพิ่มไปยังสถานที่ (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ploy")); },
                "Ploy ส่งคำขอแชร์ถึงคุณ" },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "คู่มือ · " },
            // Texts whose given wording said something else, as the user reads them now.
            { "a route stop is a stop, not the verb halt", [](auto& l) { return l.appleRouteStop(3); },
                "จุดแวะ 3" },
            { "the count of legs without a route is a count",
                [](auto& l) { return l.tourTraceUnavailable(2); }, "เส้นทางไม่พร้อมใช้งานสำหรับ 2 ช่วง" },
            { "geography points are points, not scores",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); }, "ตรวจสอบ 1500 จาก 20000 จุด" },
            { "places left to review", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "อัปเดต: 4 · รอตรวจสอบ: 2" },
            { "researched on a date",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("12/03/2025")); },
                "ค้นคว้าข้อมูลเมื่อ 12/03/2025" },
        });

    // These messages turn a code into a label. Only the part after the last dot counts, so
    // "Kind.place" reads like "place". Two field codes are easily confused: "position" means the
    // place in a sequence and reads ลำดับ, while "longitude" reads ตำแหน่ง, the location.
    checks.addTexts("SelectMessagesPickTheirCase", &thai,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "จุดแวะ" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "การค้นหา AI" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.place")); },
                "สถานที่" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "บันทึกสำเนาแล้ว" },
            { "verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); }, "ยกเลิกแล้ว" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "ลำดับ" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "ตำแหน่ง" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "ข้อมูลสถานที่" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "ลงชื่อเข้าใช้ด้วยพาสคีย์" },
            { "summary tour",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A")); },
                "ทัวร์ · A" },
            { "summary without a case",
                [](auto& l) {
                    // "created" is not a kind of shared content, so the label falls back to the
                    // general word เนื้อหา. The second argument must survive the fallback, which
                    // is why the A is still expected after the separator.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "เนื้อหา · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix up to the last dot is dropped before the code is matched, leaving
                    // "archive". The capital in "Kind" therefore does no harm, although the code
                    // itself is matched with regard to letter case.
                    return l.receivedShareSummary(QStringLiteral("Kind.archive"), QStringLiteral("A"));
                },
                "คลังข้อมูล · A" },
        });

    checks.addTexts("TypographyIsKept", &thai,
        {
            { "deleteCollectionTitle curly quotes",
                [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("ทะเล")); },
                "ลบ \u201cทะเล\u201d หรือไม่" },
            { "moveAfter curly quotes", [](auto& l) { return l.moveAfter(QString()); },
                "หลังจาก \u201c\u201d" },
            { "percent right after the number",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "ความเข้ม · 40%" },
            { "asks with หรือไม่, no question mark", [](auto& l) { return l.addAllToMapConfirm(4); },
                "ต้องการเพิ่มสถานที่ 4 แห่งลงในแผนที่ของคุณหรือไม่ สถานที่ที่มีอยู่แล้วจะถูกยกเว้น" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "แผนที่ของคุณ\nเริ่มต้นที่นี่" },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "สถานที่ที่น่าจดจำ\nการเดินทางครั้งต่อไปของคุณ" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "ตัวพิมพ์เล็ก ตัวเลข หรือ _ จำนวน 3\u201330 ตัว" },
            { "running action ellipsis", [](auto& l) { return l.loading(); }, "กำลังโหลด\u2026" },
        });

    // The labels the toolkit itself carries in Thai.
    checks.addTexts("KeysThatShareTextAgree", &thai,
        {
            { "cancel", [](auto& l) { return l.cancel(); }, "ยกเลิก" },
            { "galleryAll", [](auto& l) { return l.galleryAll(); }, "เลือกปี" },
            { "journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "รีเฟรช" },
            { "search", [](auto& l) { return l.search(); }, "ค้นหา" },
            { "share", [](auto& l) { return l.share(); }, "แชร์" },
            { "remove", [](auto& l) { return l.remove(); }, "ลบ" },
        });

    // The product name appears, in Latin script, in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &thai,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "ยินดีต้อนรับสู่ Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "บันทึกใน Orvanta แล้ว" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "บันทึกสถานที่ที่เลือก 4 แห่งไปยังคลาวด์ Orvanta หรือไม่ สถานที่ที่มีอยู่จะถูกข้ามไป" },
        });

    // The texts in a row line up by position with the methods listed above them, so a new method
    // needs its text at the same place in each row. Only the number changes between rows: 1 and 2
    // both take ช่วง, and so does 21, which some languages treat like 1. A million stays ungrouped
    // and -1 keeps its sign.
    checks.addCountTable("EveryCountButOneTakesTheOtherForm", &thai,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
        {
            { 0, { "0 ช่วง", "รูปทั้งหมด: 0" } },
            { 1, { "1 ช่วง", "รูปทั้งหมด: 1" } },
            { 2, { "2 ช่วง", "รูปทั้งหมด: 2" } },
            { 21, { "21 ช่วง", "รูปทั้งหมด: 21" } },
            { 1000000, { "1000000 ช่วง", "รูปทั้งหมด: 1000000" } },
            { -1, { "-1 ช่วง", "รูปทั้งหมด: -1" } },
        });

    // Covers the fallback with several codes at once, next to the single cases in the table of the
    // same name.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = thai();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QString::fromUtf8("กิจกรรม");
        // Each code fails to match for a different reason: the first is empty, "created" is not a
        // noun code, "Place" differs from "place" in its capital, and "x." has nothing left after
        // its last dot.
        expectGenericNounLabels(*l, { QString(), "created", "Place", "x." }, activity);
        // The inserted name is empty here, so the expected text stops right after the separator
        // and its blank. Trimming that trailing blank would make the comparison fail.
        expectGenericShareSummary(*l, { QString(), "created", "Place", "x." }, QString(), "เนื้อหา · ");
        // "place" is a known kind but not a verb, so it shows that the verb message has its own
        // set of codes and does not borrow from the kinds.
        expectGenericVerbLabel(*l, { "place" }, activity);
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = thai();
        // Thai sentences end without a full stop and ask with หรือไม่ rather than a question mark;
        // across every message: the ellipsis character, no straight quotes, curly quotes only around
        // the two inserted names, and line breaks only in the two texts set on two lines.
        const auto texts = everyText(*l);
        // Gathers the keys of the offending texts and compares them with an empty list. Only the
        // last character is looked at, so a point inside a text, as in an amount, does not count.
        expectKeys(keysWhere(texts, [](const MessageText& m) { return m.text.endsWith(QLatin1Char('.')); }),
            {}, "full stop at the end");
        // Searches the whole text, so three dots in the middle are found as well, which the check
        // on the last character would miss. The single ellipsis character is a different code
        // point and passes.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // A single blank remains allowed, since Thai uses it to part two sentences, as in the text
        // of addAllToMapConfirm.
        expectNowhere(texts, QStringLiteral("  "), "double blank");
        // Looks beyond the end of the text because a question may be followed by another sentence:
        // importConfirm first asks and then says which places are skipped.
        expectNowhere(texts, QLatin1Char('?'), "question mark");
        // Sharing is แชร์ everywhere; แบ่งปัน beside it read as a second feature.
        expectNowhere(texts, QString::fromUtf8("แบ่งปัน"), "second word for sharing");
        // Searches for the opening quote alone. The closing one is compared character by character
        // in the cases for deleteCollectionTitle and moveAfter.
        expectOnlyIn(texts, QChar(0x201C), quotedNameKeys(), "curly quotes");
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = thai();
        // Compares keys with each other and not with a fixed wording, so both texts of a pair have
        // to be reworded together. Pairs can chain: journeyGroupTour and journeyTravelGroups are
        // both tied to groupTourSwitch, so all three must agree. Since the table above fixes the
        // text of cancel, shareCancelled is fixed along with it.
        expectSameTexts(*l,
            {
                { "allPlacesFilter", "printEverything" },
                { "collections", "collection" },
                { "configuration", "tourPreferences" },
                { "declineShare", "shareDeclined" },
                { "galleryPreparingPhotos", "photoPreparing" },
                { "gallerySelectPhotos", "chooseProfilePhoto" },
                { "iconActivities", "tourCostActivity" },
                { "journeyDeposits", "journeyContribution" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "journeyTravelGroups", "groupTourSwitch" },
                { "name", "firstName" },
                { "placePhotosTitle", "incomingPhoto" },
                { "shareCancelled", "cancel" },
                { "tourDayLabel", "days" },
                { "transport", "tourCostTransport" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    // Only the two sort labels read exactly as in English; every other text is Thai.
    checks.addRule("EnglishWordingOnlyInTheSortLabels", [] {
        auto th = thai();
        // A plain text that is left in English makes this fail. Add a key to the list only if the
        // English wording is really meant to stand in Thai.
        expectPlainTextsAsInEnglishOnly(
            *th, { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
        // The comparison with English cannot tell if both catalogues change together, so the
        // wording itself is fixed here, with an en dash and not a hyphen between the letters.
        EXPECT_EQ(th->alphabeticalAscending(), QString::fromUtf8("A\u2013Z"));
        EXPECT_EQ(th->alphabeticalDescending(), QString::fromUtf8("Z\u2013A"));
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = thai();
        // The texts passed in and the range named by the second argument belong together: here
        // both cover every message, including those with arguments.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // Checks only the beginning, so the rest of the line is free to change. The registered
        // sign lies outside ASCII, which is why this literal is decoded from UTF-8.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
