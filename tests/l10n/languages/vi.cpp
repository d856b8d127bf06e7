// The Vietnamese catalogue: argument order, the one plural message, select outcomes
// (including the activity labels that must read as nouns of this app, not as trade or commands),
// typography, the keys that repeat another key's text, the keys that read as in English and the
// keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Builds the "vi" catalogue that the checks here read. Tables take this function's address with
// calls and expected wording, and rules call it directly to compare counts, typography, shared
// wording and the product name across many messages. Several properties are covered from both
// sides: a table shows the exact text of a few messages and a rule of the same name guards the
// others. All of it is assembled in one lambda registered during static initialisation. The
// English catalogue is used as well, to show that texts really were translated.
std::unique_ptr<AppLocalizations> vietnamese()
{
    return catalogue(QStringLiteral("vi"));
}

// Registration happens as a side effect of initialising this constant, before main in an ordinary
// build, and the value itself is never read. Because the name is local to this source, it does not
// collide with the one used for Ukrainian. The object file has to be linked in explicitly, as
// nothing refers to it from outside.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Has to agree with the code that vietnamese() passes to catalogue().
    checks.code = "vi";

    // Unequal numbers make an exchange of placeholders visible, as in galleryProgress(5, 80).
    // Whole numbers are printed without grouping, so 1200 stays "1200", while "12.345" and "2.000"
    // arrive as strings that the caller has already grouped the Vietnamese way. tourDay(-1) shows
    // that a number is printed as it is, with no lower limit applied. Inserted text is not recased
    // either: "huế" stays in small letters inside mapPhotoPanorama.
    checks.addTexts("ArgumentsLandInTheirPlaces", &vietnamese,
        {
            { "journeyOwes: debtor, creditor, then the amount",
                [](auto& l) {
                    // In the Vietnamese sentence the creditor and the amount stand side by side
                    // with only a blank between them, so the separate letters are what proves
                    // their order: "B C" and not "C B".
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A cần trả cho B C" },
            { "journeyOwes with a real amount",
                [](auto& l) {
                    // The amount keeps the decimal point it was given and is not rewritten with a
                    // Vietnamese decimal comma, since the message receives finished text.
                    return l.journeyOwes(QVariant(QStringLiteral("Lan")), QVariant(QStringLiteral("Minh")),
                        QStringLiteral("12.50 EUR"));
                },
                "Lan cần trả cho Minh 12.50 EUR" },
            { "printPage: page before the page count", [](auto& l) { return l.printPage(2, 5); },
                "Trang 2 trên tổng số 5 trang" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Từ 1 đến 12" },
            { "tourDay", [](auto& l) { return l.tourDay(3); }, "Ngày 3" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Ngày -1" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "Đã thêm 1200 địa điểm · Bỏ qua 3 địa điểm trùng lặp" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "40 địa điểm trong tệp · 12 địa điểm đã chọn" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Đã cập nhật: 4 · Cần xem xét: 2" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Đã kiểm tra 1500 trong số 20000 điểm" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "3 nhóm: 5 địa điểm trùng lặp cần hợp nhất. Mỗi nhóm giữ lại một địa điểm." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Đang tìm địa điểm: 1 trong số 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Đang tải tuyến đường: 7 trên 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Đã phân tích 5 trên 80 ảnh" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "AI đã phân tích 5 trên 80 ảnh" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Đã lưu 2 trong số 9 địa điểm" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 giờ 5 phút" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 phút" },
            // A research date takes "vào"; "trên" would name where it was searched.
            { "connectionInfoChecked names a date",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("12/3/2025")); },
                "Đã tìm kiếm vào 12/3/2025" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Phân tích 12.345 ảnh" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Tối đa 2.000 địa điểm mỗi tệp" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Tối đa 20 MB mỗi tệp" },
            { "galleryAddSelected names the section", [](auto& l) { return l.galleryAddSelected(3); },
                "Thêm vào Vị trí (3)" },
            { "shareRequestFrom: the sender opens the sentence",
                [](auto& l) { return l.shareRequestFrom(QStringLiteral("Minh")); },
                "Minh đã gửi cho bạn yêu cầu chia sẻ." },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); }, "Hoàn tất đăng nhập để bật ." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Hướng dẫn · " },
            { "mapPhotoPanorama keeps the inserted text",
                [](auto& l) { return l.mapPhotoPanorama(QStringLiteral("huế")); }, "Toàn cảnh huế" },
        });

    // Lookup uses what follows the last dot, so "Kind.tour" is read as "tour" and the capital in
    // the prefix has no effect. The noun, verb, field and detail messages are separate selections:
    // "sharing" is tested for both kind and detail because each could be reworded without the
    // other. An empty or unsuitable kind in a share summary gives "Nội dung" and keeps the sender.
    checks.addTexts("SelectMessagesPickTheirCase", &vietnamese,
        {
            // A stop of a tour, not the verb "to halt".
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Điểm dừng" },
            // Data brought into or taken out of the app, not goods across a border.
            { "kind import is data", [](auto& l) { return l.activityKind(QStringLiteral("import")); },
                "Nhập dữ liệu" },
            { "kind export is data", [](auto& l) { return l.activityKind(QStringLiteral("export")); },
                "Xuất dữ liệu" },
            // The place of a stop in its tour, not a purchase order.
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Thứ tự" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Tìm kiếm AI" },
            { "kind sharing", [](auto& l) { return l.activityKind(QStringLiteral("sharing")); }, "Chia sẻ" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Chuyến tham quan" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Bản sao đã được lưu" },
            { "verb failed", [](auto& l) { return l.activityVerb(QStringLiteral("failed")); }, "Thất bại" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Đã đăng xuất" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Vị trí" },
            { "field mode", [](auto& l) { return l.activityField(QStringLiteral("mode")); },
                "Phương tiện giao thông" },
            { "field last_name", [](auto& l) { return l.activityField(QStringLiteral("last_name")); }, "Họ" },
            { "detail sharing", [](auto& l) { return l.activityDetail(QStringLiteral("sharing")); },
                "Chia sẻ" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Đăng nhập bằng khoá truy cập" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Yêu cầu gọi điện" },
            { "summary collection",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("collection"), QStringLiteral("Minh"));
                },
                "Bộ sưu tập · Minh" },
            { "summary after the last dot",
                [](auto& l) {
                    // A different sender from the row above is used, so the name is seen to come
                    // from the argument.
                    return l.receivedShareSummary(QStringLiteral("Kind.archive"), QStringLiteral("Lan"));
                },
                "Kho lưu trữ · Lan" },
            { "summary with a verb as kind",
                [](auto& l) {
                    // "created" describes an action, not a thing that can be shared, and therefore
                    // takes the generic noun.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Nội dung · A" },
            { "summary with an empty kind",
                [](auto& l) { return l.receivedShareSummary(QString(), QStringLiteral("A")); },
                "Nội dung · A" },
        });

    checks.addTexts("TypographyIsKept", &vietnamese,
        {
            { "deleteCollectionTitle curly quotes",
                [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("Hà Nội")); },
                "Xóa \u201cHà Nội\u201d?" },
            { "moveAfter curly quotes",
                [](auto& l) { return l.moveAfter(QString::fromUtf8("Chợ Bến Thành")); },
                "Sau \u201cChợ Bến Thành\u201d" },
            { "moveAfter empty name", [](auto& l) { return l.moveAfter(QString()); }, "Sau \u201c\u201d" },
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Cường độ \u00b7 40%" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 chữ cái thường, chữ số hoặc _" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Quốc gia (mã: IT, FR, \u2026)" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Đang tính tuyến đường\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Bản đồ của bạn\nbắt đầu từ đây." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Một nơi để ghi nhớ.\nHành trình tiếp theo của bạn." },
            { "alphabeticalAscending en dash", [](auto& l) { return l.alphabeticalAscending(); },
                "A\u2013Z" },
            { "alphabeticalDescending en dash", [](auto& l) { return l.alphabeticalDescending(); },
                "Z\u2013A" },
        });

    // These read as the toolkit's own Vietnamese labels for the same controls.
    checks.addTexts("KeysThatShareTextAgree", &vietnamese,
        {
            { "galleryAll as the year chooser", [](auto& l) { return l.galleryAll(); }, "Chọn năm" },
            { "journeyRefresh as the refresh indicator", [](auto& l) { return l.journeyRefresh(); },
                "Làm mới" },
            { "tourOriginSaved as the selected-date heading", [](auto& l) { return l.tourOriginSaved(); },
                "Đã chọn" },
            { "close", [](auto& l) { return l.close(); }, "Đóng" },
        });

    // The product name appears in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &vietnamese,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "Chào mừng đến với Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Đã lưu trong Orvanta" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Xác nhận quyền truy cập Orvanta." },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Lưu 4 địa điểm đã chọn vào đám mây Orvanta? Các địa điểm hiện có sẽ bị bỏ qua." },
            // The consent names the screens used for sharing, not "screen sharing".
            { "profilePhotoConsentText", [](auto& l) { return l.profilePhotoConsentText(); },
                "Tôi đồng ý hiển thị ảnh này cho những người dùng Orvanta đã đăng ký khác trong tìm kiếm tài "
                "khoản và trên các màn hình chia sẻ. Tôi có thể thu hồi sự đồng ý từ Tài khoản." },
        });

    checks.addRule("OnlyOneHasItsOwnLegForm", [] {
        // Every count is "other" in Vietnamese; exactly 1 still takes the written-out one form, and
        // the photo total is one template for every count.
        auto l = vietnamese();
        // Each row gives a count and then one text per method, in the order in which the methods
        // are listed. For 21 the first column must be "21 chặng" and the second "Tổng số ảnh: 21".
        // The row for 1 looks like its neighbours because Vietnamese nouns do not change with
        // number, but it goes through a form of its own, so an edit to the general form alone
        // would make that row differ. The rows for 0, -1 and 2000 fix that no special wording,
        // clamping or digit grouping comes in.
        expectCountTable(*l,
            { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
            {
                { 0, { "0 chặng", "Tổng số ảnh: 0" } },
                { 1, { "1 chặng", "Tổng số ảnh: 1" } },
                { 2, { "2 chặng", "Tổng số ảnh: 2" } },
                { 5, { "5 chặng", "Tổng số ảnh: 5" } },
                { 21, { "21 chặng", "Tổng số ảnh: 21" } },
                { 2000, { "2000 chặng", "Tổng số ảnh: 2000" } },
                { -1, { "-1 chặng", "Tổng số ảnh: -1" } },
            });
    });

    // The table of this name lists codes with an outcome; this rule adds those without one. Share
    // summaries are left out here because their two generic cases, an unsuitable kind and an empty
    // one, are already rows of that table.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = vietnamese();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QString::fromUtf8("Hoạt động");
        // "x." has nothing after its last dot, so it comes down to the empty code. "Place" is
        // there for its capital letter.
        expectGenericNounLabels(*l, { QString(), "created", "google", "Place", "x." }, activity);
        // The verbs fall back to the same word as the nouns. "created" is missing from this list
        // because it is an action and not an unknown verb.
        expectGenericVerbLabel(*l, { QString(), "google", "Place", "x." }, activity);
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = vietnamese();
        // Across every message: composed (NFC) diacritics, so that search and comparison of names
        // typed by the user match; the ellipsis character; no blank before : ? ! or %; curly quotes
        // only around inserted names; line breaks only in the two texts set on two lines.
        const QRegularExpression blankBefore(QStringLiteral(" [:?!%]"));
        // Collected once and used by all the checks below, so that they look at the same set of
        // texts. This covers messages with arguments too, not only the plain ones.
        const auto texts = everyText(*l);
        // A letter such as "ế" can be stored as one code point or as a base letter followed by
        // combining marks, and both look the same on screen. Composing the text and comparing it
        // with the original exposes the second kind: if anything changes, the message was not
        // composed. The predicate is true for an offender, which is what keysWhere collects.
        const auto decomposed
            = [](const MessageText& m) { return m.text != m.text.normalized(QString::NormalizationForm_C); };
        // The empty list is the expected result, so a single key found here fails the rule and is
        // one to correct in the catalogue.
        expectKeys(keysWhere(texts, decomposed), {}, "not in NFC");
        // Running actions end in the single ellipsis character, as the table row for
        // calculatingDistance shows, so three separate stops mean a text was typed differently.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // The expression looks for an ordinary blank followed by one of four marks, so "40 %"
        // would be caught and "40%" is not. A full stop is not among the marks.
        expectNowhere(texts, blankBefore, "blank before punctuation");
        // True for a text with a blank at its start or end; an empty text has neither and passes.
        // A message that ends in an argument would be caught if that argument were empty, as
        // incomingGuide then reads "Hướng dẫn · ", which the first table accepts on purpose.
        const auto blankAtAnEnd
            = [](const MessageText& m) { return m.text.startsWith(u' ') || m.text.endsWith(u' '); };
        expectKeys(keysWhere(texts, blankAtAnEnd), {}, "blank at either end");
        // The opening quote is enough to locate quoted names. That the closing one follows is
        // pinned by the rows for deleteCollectionTitle and moveAfter.
        expectOnlyIn(texts, QChar(0x201C), quotedNameKeys(), "curly quotes");
        // A message newly set on two lines has to be added to twoLineKeys(), or its line break is
        // reported here.
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only the two sort labels read exactly as in English; every other text is Vietnamese.
    checks.addRule("EnglishWordingOnlyInTheSortLabels", [] {
        // Both catalogues are needed at once, because the comparisons below call the same message
        // in each language.
        auto vi = vietnamese();
        auto en = english();
        expectPlainTextsAsInEnglishOnly(
            *vi, { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
        // connectionHours takes arguments and so is not one of the plain texts compared above.
        // Both sides get the same 2 and 30, so any difference comes from the wording.
        EXPECT_NE(vi->connectionHours(2, 30), en->connectionHours(2, 30));
        EXPECT_NE(vi->myTravels(), en->myTravels());
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = vietnamese();
        // Pairs can form a chain: days and tourDayLabel are each tied to journeyDate, so all three
        // have to read alike and changing one means changing the other two. As the comparison is
        // only between keys, a pair still passes when both texts are changed in the same way.
        expectSameTexts(*l,
            {
                { "allPlacesFilter", "printEverything" },
                { "collections", "collection" },
                { "days", "journeyDate" },
                { "tourDayLabel", "journeyDate" },
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "galleryPreparingPhotos", "photoPreparing" },
                { "gallerySelectPhotos", "chooseProfilePhoto" },
                { "iconActivities", "tourCostActivity" },
                { "journeyViewer", "sharingViewShort" },
                { "moveStop", "tourCostTransport" },
                { "name", "firstName" },
                { "placePhotosTitle", "incomingPhoto" },
                { "position", "myTravels" },
                { "tourPreferences", "tourInterests" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
        // Pins the actual word first; the next two lines then tie it to the outcomes for
        // "sharing". Those messages need a code as argument, which a pair of key names cannot
        // express, so they are compared by hand.
        EXPECT_EQ(l->share(), QString::fromUtf8("Chia sẻ"));
        EXPECT_EQ(l->share(), l->activityKind(QStringLiteral("sharing")));
        EXPECT_EQ(l->share(), l->activityDetail(QStringLiteral("sharing")));
        // Through the pairs above this also fixes the wording of journeyDate and tourDayLabel.
        EXPECT_EQ(l->days(), QString::fromUtf8("Ngày"));
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = vietnamese();
        // Takes every message, including those with arguments such as importConfirm, and so has to
        // be paired with Messages::Every. The Ukrainian rule uses the plain texts with
        // Messages::Plain; mixing the two would compare different sets.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // The start of the brand line is fixed, while the line below only asks that the longer
        // name occurs somewhere in it. Both are EXPECT checks, so the second still runs when the
        // first fails.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    // The finished set goes back to the caller by value. The rules in it capture nothing, so they
    // hold no reference to this local object.
    return checks;
});

} // namespace
} // namespace orvanta
