// The Ukrainian catalogue: argument order, plural and select outcomes, typography, the
// keys that repeat another key's text and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Builds the "uk" catalogue that the checks here read. The text and count tables receive this
// function's address along with the messages to call and the wording to expect, while the rules
// call it themselves and pass the result to helpers that look at many messages together. Tables
// pin exact wording for chosen arguments and rules hold for groups of keys, so a changed
// translation may have to be followed in both. One lambda puts the checks together and is handed
// over during static initialisation, so no other source calls into this one by name.
std::unique_ptr<AppLocalizations> ukrainian()
{
    return catalogue(QStringLiteral("uk"));
}

// The initialiser matters here, not the value: running it hands over the lambda, and maybe_unused
// stops the warning about a variable that is never read. The anonymous namespace lets another
// language use the same variable name without a clash at link time. Nothing outside refers to a
// symbol of this object file, so a linker taking it from a static library could leave it out, and
// the Ukrainian checks would then be missing without any error.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // The code is written twice, here and in the call inside ukrainian(). A copy made for another
    // language has to change both, or the checks would carry one language's code and read
    // another's texts.
    checks.code = "uk";

    checks.addTexts("ArgumentsLandInTheirPlaces", &ukrainian,
        {
            { "journeyOwes: debtor, creditor, amount",
                [](auto& l) {
                    // Three different letters show where each argument lands: A pays, B receives
                    // and C is the sum. The two names travel as QVariant and the amount as
                    // QString, so the amount must already be formatted by the caller.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A має сплатити B суму C" },
            { "journeyOwes with an amount and currency",
                [](auto& l) {
                    // The names go in exactly as passed, with no case ending added, and the amount
                    // keeps its own decimal point and currency code.
                    return l.journeyOwes(QVariant(QStringLiteral("Олена")), QVariant(QStringLiteral("Тарас")),
                        QStringLiteral("12.50 UAH"));
                },
                "Олена має сплатити Тарас суму 12.50 UAH" },
            { "printPage", [](auto& l) { return l.printPage(2, 5); }, "Сторінка 2 з 5" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Місць у файлі: 40 · Вибрано: 12" },
            { "importResult keeps both numbers in order", [](auto& l) { return l.importResult(0, 3); },
                "Додано місць: 0 · Пропущено дублікатів: 3" },
            // The noun after a number keeps the template's form whatever the count.
            { "importSelected with 1", [](auto& l) { return l.importSelected(1); }, "Імпортувати 1 місце" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Оновлено: 4 · Для перегляду: 2" },
            // Map points, not score points; and no digit grouping.
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Перевірено точок: 1500 з 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
                "Груп: 3. Дублікатів для об’єднання: 7. У кожній групі залишиться одне місце." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Пошук місць: 1 з 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Завантаження маршруту: 7 з 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Проаналізовано фотографій: 5 із 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(2, 9); },
                "ШІ проаналізував 2 із 9 фото" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Збережено місць: 2 із 9" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 год 5 хв" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 хв" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Від 1 до 12" },
            { "tourDay", [](auto& l) { return l.tourDay(3); }, "День 3" },
            { "galleryRecognitionTotal for 1 is the common template",
                [](auto& l) { return l.galleryRecognitionTotal(1); }, "Усього фото: 1" },
            { "galleryRecognitionTotal for 21", [](auto& l) { return l.galleryRecognitionTotal(21); },
                "Усього фото: 21" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
                "Аналізувати фотографії (12\u00a0345)" },
            { "importMaximumPlaces",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
                "До 2\u00a0000 місць на файл" },
            { "galleryAddSelected names the section by its title",
                [](auto& l) { return l.galleryAddSelected(3); }, "Додати до розділу «Місця» (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ігор")); },
                "Ігор надіслав вам запит на спільний доступ." },
            { "biometricFirstSignIn",
                [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
                "Щоб увімкнути Touch ID, спочатку увійдіть за допомогою електронної пошти або Apple. Потім "
                "підтвердьте ввімкнення на цьому пристрої." },
            { "importConfirm", [](auto& l) { return l.importConfirm(2000); },
                "Зберегти 2000 вибраних місць у хмарі Orvanta? Наявні місця буде пропущено." },
        });

    // Each row passes a code and expects the outcome chosen for it. Only the part after the last
    // dot counts, so "x.photo" reads as "photo" and gives "Фото". Different codes may share an
    // outcome, as latitude and longitude do with "Положення". The same code can also read
    // differently from one message to another, so a row for activityKind says nothing about
    // activityDetail or activityField.
    checks.addTexts("SelectMessagesPickTheirCase", &ukrainian,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Зупинка" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "Фото" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); },
                "Пошук за допомогою ШІ" },
            { "verb signed_in is a completed event",
                [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); }, "Вхід виконано" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Вихід" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Копію збережено" },
            { "verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); },
                "Скасовано" },
            { "field position is the order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Порядок" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Положення" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Положення" },
            { "field first_name keeps its apostrophe",
                [](auto& l) { return l.activityField(QStringLiteral("first_name")); }, "Ім\u2019я" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Запит на дзвінок" },
            { "detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
                "Інформація про місце" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Увійти з ключем доступу" },
            { "summary place",
                [](auto& l) {
                    // The kind picks the noun and the sender is inserted unchanged after the
                    // middle dot, so this row covers both halves of the summary.
                    return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Ігор"));
                },
                "Місце · Ігор" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix is dropped here just as in activityKind: "shared.tour" is looked
                    // up as "tour".
                    return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Ігор"));
                },
                "Тур · Ігор" },
            { "summary unknown kind",
                [](auto& l) {
                    // A code that is no kind of shared item falls back to "Зміст" and still shows
                    // the sender. This fallback differs from the "Активність" that the activity
                    // labels use.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Зміст · A" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QString()); },
                "Архів · " },
        });

    // A fixed noun form after a number reads wrong for most counts ("Імпортувати 1 місць"), so every
    // template names what it counts first and puts the count after it.
    checks.addTexts("CountsFollowTheNounsTheyCount", &ukrainian,
        {
            { "galleryPhotoCount", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("21")); },
                "Фотографій: 21" },
            { "tourTraceUnavailable names legs as the leg count does",
                [](auto& l) { return l.tourTraceUnavailable(2); }, "Маршрут недоступний для відрізків: 2." },
            { "tourAiVerifyBeforeSave asks the user to act",
                [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "Щоб зберегти, перевірте або скасуйте вибір місць розташування без позиції: 2." },
        });

    // Characters that are easily confused on screen are written as escapes, so that a dash, quote
    // or apostrophe of the wrong sort can be told apart in the source. Rows with an empty argument
    // show that the template's own characters stay: deleteCollectionTitle still prints both
    // guillemets, incomingGuide ends in a blank and biometricSetupPending leaves its blank before
    // the full stop.
    checks.addTexts("TypographyIsKept", &ukrainian,
        {
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Інтенсивність · 40%" },
            { "moveAfter guillemets, as deleteCollectionTitle",
                [](auto& l) { return l.moveAfter(QStringLiteral("Львів")); }, "Після \u00abЛьвів\u00bb" },
            { "deleteCollectionTitle guillemets",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Київ")); },
                "Видалити \u00abКиїв\u00bb?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Видалити \u00ab\u00bb?" },
            { "A to Z en dash", [](auto& l) { return l.alphabeticalAscending(); }, "A\u2013Z" },
            { "Z to A en dash", [](auto& l) { return l.alphabeticalDescending(); }, "Z\u2013A" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 малих літер, цифр або _" },
            { "loading ellipsis character", [](auto& l) { return l.loading(); }, "Завантаження\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Країна (код: IT, FR, \u2026)" },
            { "typographic apostrophe", [](auto& l) { return l.mergeAllPlacesDone(6); },
                "Об\u2019єднання завершено. Об\u2019єднано дублікатів: 6." },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Ваша карта\nпочинається тут." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Місце, яке запам\u2019ятається.\nВаша наступна подорож." },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Путівник \u00b7 " },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Завершіть вхід, щоб увімкнути ." },
        });

    // The last two digits decide the form. Endings in 1 take "відрізок" and endings in 2 to 4 take
    // "відрізки", except that 11 to 14 go with the rest and take "відрізків". So 21 is singular in
    // form, as 21 % 10 is 1 and 21 % 100 is 21, while 111 is not, as 111 % 100 is 11. In the same
    // way 104 gives "відрізки" and 112 gives "відрізків". Zero belongs to the last group.
    checks.addCountList("LegCountFollowsUkrainianPlurals", &ukrainian, &AppLocalizations::tourTraceLegCount,
        {
            { 1, "1 відрізок" },
            { 21, "21 відрізок" },
            { 101, "101 відрізок" },
            { 1001, "1001 відрізок" },
            { 2, "2 відрізки" },
            { 22, "22 відрізки" },
            { 104, "104 відрізки" },
            { 0, "0 відрізків" },
            { 5, "5 відрізків" },
            { 11, "11 відрізків" },
            { 12, "12 відрізків" },
            { 14, "14 відрізків" },
            { 25, "25 відрізків" },
            { 111, "111 відрізків" },
            { 112, "112 відрізків" },
        });

    // Complements the table of the same name: that one pins the codes that have an outcome, this
    // one the codes that must fall through to a generic label. Like the other rules it captures
    // nothing and builds its own catalogue, so it does not depend on the local checks object still
    // existing when it runs.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = ukrainian();
        const QString activity = QString::fromUtf8("Активність");
        // "Tour" with a capital must read as generic although "tour" has its own noun, which fixes
        // that codes are matched with regard to letter case.
        expectGenericNounLabels(*l, { QString(), "created", "google", "Tour" }, activity);
        // The sender "A" and the complete expected text are passed together, so the last argument
        // must contain the same sender.
        expectGenericShareSummary(*l, { QString(), "created", "google", "Tour" }, "A", "Зміст · A");
        // Only "google" is tried here. The code "created" is generic as a noun, but it names an
        // action, so it does not belong in this list.
        expectGenericVerbLabel(*l, { "google" }, activity);
    });

    checks.addRule("CountsFollowTheNounsTheyCount", [] {
        auto l = ukrainian();
        // The words are compared as written, so each inflected form needs its own entry: "місце",
        // "місця" and "місць" are the forms that follow 1, 2 and 5. A newly counted noun has to be
        // added with all the forms it can take after a number.
        expectNoBareCountNouns(*l,
            { "місце", "місця", "місць", "вибране", "вибраних", "вибрано", "дублікат", "дублікати",
                "дублікатів", "точка", "точки", "точок", "фотографія", "фотографії", "фотографій", "маршрут",
                "маршрути", "маршрутів", "відрізок", "відрізки", "відрізків", "етап", "етапу", "етапи",
                "етапів", "група", "групи", "груп" });
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = ukrainian();
        // Across every message: the typographic apostrophe and guillemets, never their straight or
        // English counterparts.
        const auto texts = everyText(*l);
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophes");
        // The class holds four characters: the straight double quote, the two English curly quotes
        // and the low opening quote U+201E. The compiler turns the escapes into characters before
        // the expression is parsed.
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("[\"\u201C\u201D\u201E]")), "straight or curly quotes");
        // Guillemets are the quotes the catalogue does use, so they are checked for balance and
        // not for absence.
        expectPaired(texts, QChar(0x00AB), QChar(0x00BB), "unpaired guillemets");
    });

    // Every plain text is Ukrainian except the two alphabetical sort labels.
    checks.addRule("OnlyTheSortLabelsEqualEnglish", [] {
        // The temporary catalogue lives until the end of this full statement, which is long enough
        // for the helper that receives a reference to it. Both listed labels consist of Latin
        // letters and an en dash, and so match the English.
        expectPlainTextsAsInEnglishOnly(*ukrainian(),
            { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = ukrainian();
        // The two texts of a pair are compared with each other and not with a fixed wording, so
        // rewording one key means rewording its partner. The keys are strings, which the compiler
        // cannot check when a message is renamed.
        expectSameTexts(*l,
            {
                { "acceptShare", "shareAccepted" },
                { "configuration", "tourPreferences" },
                { "declineShare", "shareDeclined" },
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "iconActivities", "tourCostActivity" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "preview", "printPreview" },
                { "signIn", "signedInAccount" },
                { "transport", "tourCostTransport" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    // The product name appears, undeclined, in exactly the plain texts that carry it in English.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = ukrainian();
        // The texts and the enumerator must describe the same set, here the messages without
        // arguments. importConfirm takes a count and also names the product, so its wording is
        // pinned in the first table.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        EXPECT_EQ(l->welcome(), QString::fromUtf8("Ласкаво просимо до Orvanta"));
        EXPECT_EQ(l->savedInOrvanta(), QString::fromUtf8("Збережено в Orvanta"));
        // Only the start is fixed, leaving the remainder of the brand line free. The registered
        // sign takes two bytes in UTF-8, hence fromUtf8.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta\u00ae")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
