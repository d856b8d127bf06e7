// The Turkish catalogue: argument order, plural and select outcomes, typography, the
// keys that read as in English, the keys that share a text and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Builds the catalogue for both the text tables, which take this function by address, and the
// rules, which call it themselves. Ownership passes to the caller, so a rule's catalogue is
// released when its lambda ends.
std::unique_ptr<AppLocalizations> turkish()
{
    return catalogue(QStringLiteral("tr"));
}

// Registration happens as a side effect of initialising this constant, so removing it as unused
// would drop the Turkish checks altogether. It shares its name with the constant in the Thai file,
// which works because each sits in the unnamed namespace of its own source file. Compiling both as
// one unit would make the names clash.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Has to be the same code that turkish() asks for, so that the checks are listed under the
    // language they read.
    checks.code = "tr";

    // The calls keep the same argument order as in other languages, and the template does the
    // reordering: printPage(2, 5) gives "5 sayfanın 2. sayfası", with the second argument first.
    // The forms with a slash, such as 3 / 8, keep the order of the call. Long expected texts are
    // split into adjacent literals that the compiler joins, so the blank at the end of a piece is
    // part of the text and must stay.
    checks.addTexts("ArgumentsLandInTheirPlaces", &turkish,
        {
            // Turkish names the creditor in the dative before the amount.
            { "journeyOwes A B C",
                [](auto& l) {
                    // Single letters make the order visible: A, B, C must come out in just that
                    // order, unlike in Thai, where the amount moves ahead of the creditor. The
                    // case ending sits on the fixed word kişisine, so the creditor's name can be
                    // inserted unchanged.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A, B kişisine C ödemeli" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor is not a person here but the catalogue's own label for the shared
                    // fund, passed in like a name. Because the expected text spells that label
                    // out, rewording journeyFund means changing this case too.
                    return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Ayşe")),
                        QStringLiteral("12,50 TRY"));
                },
                "Ortak kasa, Ayşe kişisine 12,50 TRY ödemeli" },
            { "journeyOwes empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                ",  kişisine  ödemeli" },
            // The total comes first in every "n of m" message.
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "5 sayfanın 2. sayfası" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "80 fotoğrafın 5 tanesi yapay zekâyla analiz edildi" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(7, 30); },
                "30 fotoğraftan 7 tanesi analiz edildi" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "9 yerden 2 tanesi kaydedildi" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Kontrol edilen noktalar: 1500 / 20000" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(3, 8); },
                "Rota yükleniyor: 3 / 8" },
            { "findingTourPlaces keeps the order", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Yer bulma: 1 / 6" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Dosyada 40 yer · 12 seçili" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "0 yer eklendi · 3 yinelenen yer atlandı" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Güncellendi: 4 · İncelenecek: 2" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
                "3 grup: birleştirilecek 7 yinelenen yer. Her grupta tek bir yer kalır." },
            { "connectionHours", [](auto& l) { return l.connectionHours(2, 5); }, "2 saat 5 dk" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(45); }, "45 dk" },
            { "positionRange", [](auto& l) { return l.positionRange(5); }, "1 ile 5 arası" },
            { "tourDay is an ordinal", [](auto& l) { return l.tourDay(1); }, "1. Gün" },
            { "negative int keeps its sign", [](auto& l) { return l.tourDay(-2); }, "-2. Gün" },
            { "galleryRecognitionTotal 1 is the same template",
                [](auto& l) { return l.galleryRecognitionTotal(1); }, "Toplam fotoğraf: 1" },
            { "galleryRecognitionTotal 2000", [](auto& l) { return l.galleryRecognitionTotal(2000); },
                "Toplam fotoğraf: 2000" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "12.345 fotoğrafı analiz et" },
            { "importMaximumPlaces takes the caller's digits",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Dosya başına en fazla 2.000 yer" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Dosya başına en fazla 20 MB" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Seçilen 4 yeri Orvanta bulutuna kaydetmek istiyor musunuz? Mevcut yerler atlanacak." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "Önce e-posta veya Apple ile giriş yapın, ardından bu cihazda Touch ID özelliğini "
                "etkinleştirmeyi "
                "onaylayın." },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ayşe")); },
                "Ayşe size bir paylaşım isteği gönderdi." },
            { "mapPhotoPanorama", [](auto& l) { return l.mapPhotoPanorama(QStringLiteral("İstanbul")); },
                "İstanbul panoraması" },
            // The argument counts legs without a route; it is not a leg number.
            { "tourTraceUnavailable counts legs", [](auto& l) { return l.tourTraceUnavailable(3); },
                "3 etap için rota kullanılamıyor." },
            // Saving needs the unplaced proposals verified or deselected first; the argument is their count.
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
                "Kaydetmek için konumu olmayan yerleri doğrulayın veya seçimden çıkarın: 4." },
            // The section is called by its Turkish name everywhere else.
            { "galleryAddSelected names the Turkish section", [](auto& l) { return l.galleryAddSelected(3); },
                "Yerler bölümüne ekle (3)" },
        });

    // Codes are cut at the last dot and then matched exactly, so "x.place" reads Yer, while
    // "created", which is no kind, gets the general Etkinlik. Several codes may share a label's
    // subject without sharing its wording: "position" is the order and reads Sıralama, while
    // "longitude" is the location and reads Konum.
    checks.addTexts("SelectMessagesPickTheirCase", &turkish,
        {
            // A stop of a tour, not the verb "to pause".
            { "kind tour_stop is a noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
                "Durak" },
            // The program, not an application for something.
            { "kind app is the program", [](auto& l) { return l.activityKind(QStringLiteral("app")); },
                "Uygulama" },
            { "kind import", [](auto& l) { return l.activityKind(QStringLiteral("import")); },
                "İçe Aktarma" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.place")); },
                "Yer" },
            { "kind names no case", [](auto& l) { return l.activityKind(QStringLiteral("created")); },
                "Etkinlik" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopyası Kaydedildi" },
            { "verb cancelled", [](auto& l) { return l.activityVerb(QStringLiteral("cancelled")); },
                "İptal edildi" },
            { "verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); },
                "İptal Edildi" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Sıralama" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Konum" },
            { "field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
                "Günler" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Arama İsteği" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Yol Tarifi İsteği" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Geçiş anahtarıyla giriş yap" },
            { "summary tour",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("tour"), QStringLiteral("A")); },
                "Tur · A" },
            { "summary names no case",
                [](auto& l) {
                    // An unmatched kind changes only the label in front of the separator. The
                    // second argument is inserted as usual, so the general word İçerik is still
                    // followed by A.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "İçerik · A" },
            { "summary empty kind",
                [](auto& l) { return l.receivedShareSummary(QString(), QStringLiteral("A")); },
                "İçerik · A" },
            { "summary after the last dot",
                [](auto& l) {
                    // What stands before the last dot plays no part, even if it is a meaningful
                    // word like "shared". The remaining "archive" selects Arşiv.
                    return l.receivedShareSummary(QStringLiteral("shared.archive"), QStringLiteral("A"));
                },
                "Arşiv · A" },
            { "summary case-sensitive",
                [](auto& l) {
                    // The capital letter alone keeps "Place" from matching "place", so the general
                    // İçerik is expected and not Yer. Codes must therefore be passed on in lower
                    // case.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "İçerik · Orvanta" },
        });

    // Turkish writes the percent sign first, and the template supplies it: the argument "40"
    // becomes %40. Endings go on a fixed noun and not on the inserted name, as in durağından after
    // the closing quote. Empty arguments leave their surroundings as they are, so quotes stand
    // empty, a separator keeps its trailing blank, and the text of biometricSetupPending begins
    // with a blank. The expected strings include these blanks on purpose.
    checks.addTexts("TypographyIsKept", &turkish,
        {
            { "percent sign before the number",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Yoğunluk · %40" },
            { "moveAfter curly quotes, the suffix on the noun",
                [](auto& l) { return l.moveAfter(QStringLiteral("Galata")); },
                "\u201cGalata\u201d durağından sonra" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "\u201c\u201d silinsin mi?" },
            { "sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Derya")); },
                "Derya adlı kişiye gönder" },
            { "connectionInfoChecked",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("5 Haziran")); },
                "Araştırma tarihi: 5 Haziran" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 küçük harf, rakam veya _" },
            { "ellipsis character", [](auto& l) { return l.loading(); }, "Yükleniyor\u2026" },
            { "circumflex", [](auto& l) { return l.printItinerary(); }, "Güzergâh" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Haritanız\nburadan başlıyor." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Hatırlanacak bir yer.\nBir sonraki yolculuğunuz." },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Rehber \u00b7 " },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("gezi.gpx")); },
                "Dosya \u00b7 gezi.gpx" },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                " özelliğini etkinleştirmek için giriş işlemini tamamlayın." },
            { "tourPanelBottom", [](auto& l) { return l.tourPanelBottom(); }, "Alt" },
        });

    // The product name appears in exactly the plain texts that carry it in English, each word for
    // word as given.
    checks.addTexts("ProductNameStandsWhereExpected", &turkish,
        {
            { "appleDesktopSetupPending", [](auto& l) { return l.appleDesktopSetupPending(); },
                "Windows için Apple ile giriş etkinleştiriliyor. Orvanta'dan onay aldıktan sonra tekrar "
                "deneyin." },
            { "appleRouteImportHint", [](auto& l) { return l.appleRouteImportHint(); },
                "Durakları kontrol edin. Editörde adı ve günleri ayarlayın; Orvanta rotayı ve mesafeleri "
                "yeniden "
                "hesaplıyor." },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Orvanta erişimini onaylayın." },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Bu yeri Orvanta bulut arşivinizden kaldırmak ister misiniz?" },
            { "discoverable", [](auto& l) { return l.discoverable(); },
                "Orvanta kullanıcılarının beni bulmasına izin ver" },
            { "loadFailed", [](auto& l) { return l.loadFailed(); },
                "Orvanta bulutu yüklenemedi. Bağlantınızı kontrol edin ve tekrar deneyin." },
            { "locationDenied", [](auto& l) { return l.locationDenied(); },
                "Haritayı konumunuza ortalamak için cihaz ayarlarınızda Orvanta için konum erişimine izin "
                "verin." },
            { "previewNotice", [](auto& l) { return l.previewNotice(); },
                "Önizleme: Orvanta bulutuna yer kaydetmek için giriş yapın." },
            { "profilePhotoConsentText", [](auto& l) { return l.profilePhotoConsentText(); },
                "Bu fotoğrafın hesap aramalarında ve ekran paylaşımında diğer kayıtlı Orvanta "
                "kullanıcılarına "
                "gösterilmesine izin veriyorum. İzni Hesap bölümünden geri çekebilirim." },
            { "profilePhotoVisibility", [](auto& l) { return l.profilePhotoVisibility(); },
                "Fotoğrafımı Orvanta kullanıcılarına göster" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Orvanta'ya kaydedildi" },
            { "signInToSave", [](auto& l) { return l.signInToSave(); },
                "Yerlerinizi Orvanta bulutuna kaydetmek için Apple ile giriş yapın." },
            { "welcome", [](auto& l) { return l.welcome(); }, "Orvanta'ya Hoş Geldiniz" },
        });

    // A list checks one method, so each row needs a single text, unlike the table with several
    // columns used for Thai. A Turkish noun stays in the singular after a number, so 1 and 5 both
    // read etap. 21 and 101 end in 1 and must not stand out either, 1000 has no grouping mark, and
    // -1 keeps its sign.
    checks.addCountList("LegCountHasOneFormForOneAndOneForTheRest", &turkish,
        &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 etap" },
            { 1, "1 etap" },
            { 2, "2 etap" },
            { 5, "5 etap" },
            { 21, "21 etap" },
            { 101, "101 etap" },
            { 1000, "1000 etap" },
            { -1, "-1 etap" },
        });

    checks.addRule("ArgumentsLandInTheirPlaces", [] {
        auto l = turkish();
        // Takes the section's name from myTravels() and not from a literal, so renaming the
        // section without the button fails here. The added blank demands the whole word: with a
        // section called Yerler, "Yerler bölümüne" passes, while "Yerlere" would not.
        EXPECT_TRUE(l->galleryAddSelected(1).startsWith(l->myTravels() + u' '));
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = turkish();
        // The empty code, an unknown one and a known one with a capital letter must all end in the
        // same general label. "Tour" is the telling case, since "tour" in lower case does have a
        // label of its own in the summary message.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Etkinlik"));
    });

    // A suffix must agree in vowel harmony with the word it follows, which a template cannot know of
    // an inserted name or number ("5'e" but "10'a"); so no suffix follows an argument directly.
    checks.addRule("NoSuffixClingsToAnArgument", [] {
        // Fills each message that takes arguments with values that can be recognised again in the
        // result: a number ends in a digit, and an inserted text, by its pattern, ends in an angle
        // bracket. The catalogue is a temporary that is destroyed at the end of this statement, so
        // the next one works on the collected list alone.
        const QList<MessageText> texts = messageTexts(
            *turkish(), Messages::WithArguments, markedArguments(100, QStringLiteral("<arg%1>")));
        // Finds the end of an argument, then at most one closing quote or apostrophe, then a
        // letter. "5'e" matches and is reported; "1. Gün" does not, because a point follows the
        // digit, nor does a quoted name followed by a blank and durağından. The class \p{L} takes
        // in letters such as ş and ı, which a range from a to z would miss. The backslashes meant
        // for the expression are doubled, while the quote escapes are resolved by the compiler.
        expectNowhere(texts, QRegularExpression(QStringLiteral("(\\d|>)[\u201d'\u2019]?\\p{L}")),
            "suffix after an argument");
    });

    // Exactly these plain texts read as in English.
    checks.addRule("OnlyTheListedTextsReadAsInEnglish", [] {
        auto tr = turkish();
        // Works in both directions a translator may touch: a plain text left in English has to be
        // translated, or its key added here if the English form is intended.
        expectPlainTextsAsInEnglishOnly(
            *tr, { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
        // Fixes the characters themselves, since agreeing with English says nothing about what the
        // text is. The sign between the letters is an en dash, written as an escape because it
        // looks so much like a hyphen.
        EXPECT_EQ(tr->alphabeticalAscending(), QString::fromUtf8("A\u2013Z"));
        EXPECT_EQ(tr->alphabeticalDescending(), QString::fromUtf8("Z\u2013A"));
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = turkish();
        // No key occurs in two pairs, so each pair can be reworded without touching the others, as
        // long as both of its keys change together. The wording is not fixed here, only that the
        // two agree. Key pairs that share a text in another language but are not listed here, such
        // as shareCancelled and cancel, may differ in Turkish.
        expectSameTexts(*l,
            {
                { "allPlacesFilter", "printEverything" },
                { "gallerySelectPhotos", "chooseProfilePhoto" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "transport", "tourCostTransport" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = turkish();
        // Covers only the texts without arguments, and both parameters have to say so. A message
        // with an argument that carries the name, such as importConfirm, is compared in full in
        // the first table instead. Turkish sets an ending off from a proper name with an
        // apostrophe, as in the text of welcome, so the name itself stays whole and can be found.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        // The line has to open with the name and its registered sign in one piece; what follows is
        // left open. The sign is not ASCII, so the literal is decoded from UTF-8 before the
        // comparison.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
