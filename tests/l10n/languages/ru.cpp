// The Russian catalogue: argument order, the three-form leg count, select outcomes
// (including the activity labels that must read as nouns of this app, not as commands), typography,
// the keys that repeat another key's text, the keys that read as in English and the keys that
// carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Hands the caller a Russian catalogue that it owns. The tables below take this function by
// address, so filling a table builds no catalogue. The rules capture nothing and call it
// themselves, so each has its own catalogue, which is released when the rule returns. The helpers
// get it as a plain reference and must not outlive that scope.
std::unique_ptr<AppLocalizations> russian()
{
    // The language code is written here and again in checks.code below. Neither is derived from
    // the other, so both have to change together.
    return catalogue(QStringLiteral("ru"));
}

// Registration is a side effect of initialising this constant: registerLanguageChecks receives a
// function that builds the checks, and nothing reads the result, hence maybe_unused. Everything in
// the file has internal linkage, so the Swedish file can reuse the same name. It also means that
// no other file can refer to a symbol here, so the object file has to be linked in its own right
// and not left for a static library to pull in on demand.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "ru";

    checks.addTexts("ArgumentsLandInTheirPlaces", &russian,
        {
            { "journeyOwes: debtor, creditor, then the amount",
                [](auto& l) {
                    // Three different letters show where each argument lands. Russian keeps the
                    // order of the call, so A, B and C come out in sequence; the Swedish template
                    // moves the last two.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A должен выплатить B сумму C" },
            { "journeyOwes with a real amount",
                [](auto& l) {
                    // The names and the amount go in exactly as passed. Ольга keeps the form the
                    // caller gave, and the amount keeps its full stop as the decimal sign, so any
                    // formatting of money has to happen before this call.
                    return l.journeyOwes(QVariant(QStringLiteral("Иван")), QVariant(QStringLiteral("Ольга")),
                        QStringLiteral("12.50 EUR"));
                },
                "Иван должен выплатить Ольга сумму 12.50 EUR" },
            { "printPage: page before the page count", [](auto& l) { return l.printPage(2, 5); },
                "Страница 2 из 5" },
            { "positionRange", [](auto& l) { return l.positionRange(1); }, "От 1 до 1" },
            { "tourDay", [](auto& l) { return l.tourDay(12); }, "День 12" },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "День -1" },
            { "importResult without grouping", [](auto& l) { return l.importResult(1200, 3); },
                "Добавлено мест: 1200 · Пропущено дубликатов: 3" },
            { "importResult with nothing added", [](auto& l) { return l.importResult(0, 3); },
                "Добавлено мест: 0 · Пропущено дубликатов: 3" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Мест в файле: 40 · Выбрано: 12" },
            { "importSelected: the count after the noun", [](auto& l) { return l.importSelected(5); },
                "Импортировать 5 мест" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Обновлено: 4 · На проверку: 2" },
            { "geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Проверено точек: 1500 из 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "Групп: 3. Дубликатов для объединения: 5. В каждой группе останется одно место." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Поиск мест: 1 из 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Загрузка маршрута: 7 из 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Проанализировано фотографий: 5 из 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "ИИ проанализировал 5 из 80 фото" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Сохранено мест: 2 из 9" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 ч 5 мин" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 мин" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
                "Анализировать фотографии (12\u00a0345)" },
            { "importMaximumPlaces takes the caller's digits",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
                "До 2\u00a0000 мест на файл" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "До 20 МБ на файл" },
            { "galleryAddSelected names the section by its title",
                [](auto& l) { return l.galleryAddSelected(3); }, "Добавить в раздел «Места» (3)" },
            { "shareRequestFrom: the sender opens the sentence",
                [](auto& l) { return l.shareRequestFrom(QStringLiteral("Иван")); },
                "Иван отправил вам запрос на предоставление доступа." },
            { "sharingSendTo names a person", [](auto& l) { return l.sharingSendTo(QStringLiteral("Иван")); },
                "Отправить пользователю Иван" },
            { "tourAiVerifyBeforeSave asks the user to act",
                [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "Чтобы сохранить, проверьте или отмените выбор местоположений без указания позиции: 2." },
            { "mapPhotoPanorama for a place that is no city",
                [](auto& l) { return l.mapPhotoPanorama(QStringLiteral("Эрмитаж")); }, "Панорама: Эрмитаж" },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Завершите вход, чтобы включить ." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Путеводитель · " },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("места.csv")); },
                "Файл · места.csv" },
            { "galleryPhotosCount", [](auto& l) { return l.galleryPhotosCount(21); }, "21 фото" },
        });

    // A fixed noun form after a number reads wrong for most counts ("Добавлено 5 место"), so every
    // template names what it counts first and puts the count after it.
    // The counts the caller formats itself.
    checks.addTexts("CountsFollowTheNounsTheyCount", &russian,
        {
            { "galleryPhotoCount", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("21")); },
                "Фотографий: 21" },
            { "tourTraceUnavailable", [](auto& l) { return l.tourTraceUnavailable(2); },
                "Маршрут недоступен для участков: 2." },
        });

    // These messages choose their wording from a code passed as a string, and each message has its
    // own set of codes. Several codes may share a label: latitude and longitude both read
    // "Положение". Words with two senses are fixed here, because a translation can be correct
    // Russian and still name the wrong thing: the field position is the order of a stop, so it
    // reads "Порядок" and not "Положение".
    checks.addTexts("SelectMessagesPickTheirCase", &russian,
        {
            // A stop of a tour, not the verb "to stop".
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Остановка" },
            // The place of a stop in its tour, not a command.
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Порядок" },
            // A travel guide, not a manual.
            { "detail guide_preview",
                [](auto& l) { return l.activityDetail(QStringLiteral("guide_preview")); },
                "Предварительный просмотр путеводителя" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); },
                "Поиск с использованием ИИ" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Тур" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Сохранена копия" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Выход из системы" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Положение" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Положение" },
            { "field mode", [](auto& l) { return l.activityField(QStringLiteral("mode")); }, "Транспорт" },
            { "detail places", [](auto& l) { return l.activityDetail(QStringLiteral("places")); }, "Место" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Запрос на звонок" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Запрос на маршрут" },
            { "detail apple_guide", [](auto& l) { return l.activityDetail(QStringLiteral("apple_guide")); },
                "Apple Guide" },
            { "summary collection",
                [](auto& l) {
                    // The kind code comes first and the sender's name second. Only the kind is
                    // translated; the name follows the middle dot unchanged.
                    return l.receivedShareSummary(QStringLiteral("collection"), QStringLiteral("Иван"));
                },
                "Коллекция · Иван" },
            { "summary after the last dot",
                [](auto& l) {
                    // Only the part after the last dot is matched, so "Kind.archive" is looked up
                    // as "archive" and gives "Архив". Callers can therefore pass a qualified name
                    // without cutting it first.
                    return l.receivedShareSummary(QStringLiteral("Kind.archive"), QStringLiteral("Ольга"));
                },
                "Архив · Ольга" },
            { "summary with a verb as kind",
                [](auto& l) {
                    // "created" belongs to the verbs, not to the kinds of share, so it falls
                    // through to the generic "Содержание". The code sets of different messages
                    // must not leak into each other.
                    return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A"));
                },
                "Содержание · A" },
            { "summary with an empty kind",
                [](auto& l) { return l.receivedShareSummary(QString(), QStringLiteral("A")); },
                "Содержание · A" },
            { "summary without a sender name",
                [](auto& l) {
                    // Matching respects letter case, so "Place" with a capital is not a known kind
                    // and gets the generic label. The second argument is inserted like any other
                    // name, even when it is the product name standing in for a sender.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Содержание · Orvanta" },
        });

    // The marks belong to the templates, not to the arguments. An empty collection name still
    // leaves the pair of guillemets, "Удалить «»?", and the caller passes "40" without a percent
    // sign because the template adds it. Special characters are mostly written as escapes, so that
    // an en dash cannot be mistaken for a hyphen, or an ellipsis for three full stops, when a row
    // is edited.
    checks.addTexts("TypographyIsKept", &russian,
        {
            { "deleteCollectionTitle guillemets",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Москва")); },
                "Удалить «Москва»?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Удалить «»?" },
            { "moveAfter guillemets", [](auto& l) { return l.moveAfter(QStringLiteral("Кремль")); },
                "После «Кремль»" },
            { "moveAfter empty name", [](auto& l) { return l.moveAfter(QString()); }, "После «»" },
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Интенсивность \u00b7 40%" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 строчных букв, цифр или _" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Страна (код: IT, FR, \u2026)" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Расчет маршрута\u2026" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Ваша карта\nначинается здесь." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Место, которое запомнится.\nВаше следующее путешествие." },
            { "alphabeticalAscending en dash", [](auto& l) { return l.alphabeticalAscending(); },
                "A\u2013Z" },
            { "alphabeticalDescending en dash", [](auto& l) { return l.alphabeticalDescending(); },
                "Z\u2013A" },
        });

    // Texts shared word for word with the Ukrainian catalogue, and the toolkit's own Russian labels.
    checks.addTexts("KeysThatShareTextAgree", &russian,
        {
            { "categoryPark", [](auto& l) { return l.categoryPark(); }, "Парки" },
            { "chooseLayout", [](auto& l) { return l.chooseLayout(); }, "Тема" },
            { "galleryCastle", [](auto& l) { return l.galleryCastle(); }, "Замки" },
            { "iconNature", [](auto& l) { return l.iconNature(); }, "Природа" },
            { "iconPeople", [](auto& l) { return l.iconPeople(); }, "Люди" },
            { "incomingPhoto", [](auto& l) { return l.incomingPhoto(); }, "Фото" },
            { "journeyCurrency", [](auto& l) { return l.journeyCurrency(); }, "Валюта" },
            { "journeyDate", [](auto& l) { return l.journeyDate(); }, "Дата" },
            { "listView", [](auto& l) { return l.listView(); }, "Список" },
            { "map", [](auto& l) { return l.map(); }, "Карта" },
            { "markerIcon", [](auto& l) { return l.markerIcon(); }, "Значок маркера" },
            { "nearbyUnsupported", [](auto& l) { return l.nearbyUnsupported(); }, "Доступно на iPhone." },
            { "password", [](auto& l) { return l.password(); }, "Пароль" },
            { "printItinerary", [](auto& l) { return l.printItinerary(); }, "Маршрут" },
            { "tourCostBudget", [](auto& l) { return l.tourCostBudget(); }, "Бюджет" },
            { "tourCostNoDay", [](auto& l) { return l.tourCostNoDay(); }, "Без дня" },
            { "tourCostTransport", [](auto& l) { return l.tourCostTransport(); }, "Транспорт" },
            { "tourDayLabel", [](auto& l) { return l.tourDayLabel(); }, "День" },
            { "tourPace", [](auto& l) { return l.tourPace(); }, "Темп" },
            { "cancel", [](auto& l) { return l.cancel(); }, "Отмена" },
            { "share", [](auto& l) { return l.share(); }, "Поделиться" },
            { "tourOriginSaved", [](auto& l) { return l.tourOriginSaved(); }, "Выбрано" },
            { "remove as the delete tooltip", [](auto& l) { return l.remove(); }, "Удалить" },
            { "close", [](auto& l) { return l.close(); }, "Закрыть" },
        });

    // The product name appears in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &russian,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "Добро пожаловать в Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Сохранено в Orvanta" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Подтвердите доступ к Orvanta." },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Сохранить 4 выбранных места в облаке Orvanta? Существующие места будут пропущены." },
            // The consent names the screens used for sharing, not "screen sharing".
            { "profilePhotoConsentText", [](auto& l) { return l.profilePhotoConsentText(); },
                "Я согласен показывать это фото другим зарегистрированным пользователям Orvanta при поиске "
                "учетной "
                "записи и на экранах совместного доступа. Я могу отозвать согласие в разделе «Учетная "
                "запись»." },
        });

    // A question counts its places with the noun in the form each count takes, not in brackets.
    checks.addCountList("QuestionsCountTheirPlaces", &russian, &AppLocalizations::importConfirm,
        {
            { 1, "Сохранить 1 выбранное место в облаке Orvanta? Существующие места будут пропущены." },
            { 21, "Сохранить 21 выбранное место в облаке Orvanta? Существующие места будут пропущены." },
            { 3, "Сохранить 3 выбранных места в облаке Orvanta? Существующие места будут пропущены." },
            { 11, "Сохранить 11 выбранных мест в облаке Orvanta? Существующие места будут пропущены." },
            { 0, "Сохранить 0 выбранных мест в облаке Orvanta? Существующие места будут пропущены." },
        });

    // The form depends on the last digit and on the last two digits together. 21 ends in 1 and its
    // last two digits are not 11, so it takes "участок"; 111 also ends in 1, but its last two
    // digits are 11, so it takes "участков". In the same way 104 takes "участка" while 14 takes
    // "участков". 0 and 2000 end in 0 and fall into the last group.
    checks.addRule("LegCountFollowsTheRussianPluralRule", [] {
        // One form for counts ending in 1 (but not 11), few for 2-4 (but not 12-14), other for the
        // rest; the photo total is one template for every count.
        auto l = russian();
        // The counts above 100 are there to show that the rule looks at the last digits and not at
        // the size of the number. A check of 1 to 20 alone would not tell 101 from 111.
        expectCounts(*l, &AppLocalizations::tourTraceLegCount,
            {
                { 1, "1 участок" },
                { 21, "21 участок" },
                { 101, "101 участок" },
                { 2, "2 участка" },
                { 4, "4 участка" },
                { 22, "22 участка" },
                { 104, "104 участка" },
                { 0, "0 участков" },
                { 5, "5 участков" },
                { 11, "11 участков" },
                { 12, "12 участков" },
                { 14, "14 участков" },
                { 25, "25 участков" },
                { 111, "111 участков" },
                { 2000, "2000 участков" },
            });
        // The count replaces %1 and nothing else changes, so 1 gives "Всего фото: 1" and 21 gives
        // "Всего фото: 21". The list repeats the counts used for the legs above, which need three
        // forms there. One template is enough here because the noun stands before the number and
        // does not have to agree with it.
        expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "Всего фото: %1",
            { 1, 21, 101, 2, 4, 22, 104, 0, 5, 11, 12, 14, 25, 111, 2000 });
    });

    // Works alongside the table of the same name. The table fixes the wording of two messages,
    // while this rule hands the whole catalogue to a helper together with the nouns to look for.
    checks.addRule("CountsFollowTheNounsTheyCount", [] {
        auto l = russian();
        // The nouns are listed in each form a Russian count can call for, such as "место", "места"
        // and "мест" for 1, 3 and 11. A noun added to the catalogue's counted messages needs all
        // three forms here, since the words are separate strings and none is derived from another.
        // "фото" is not in the list: it does not decline, and the first table expects "21 фото".
        expectNoBareCountNouns(*l,
            { "место", "места", "мест", "выбранное", "выбранных", "выбрано", "дубликат", "дубликата",
                "дубликатов", "точка", "точки", "точек", "фотография", "фотографии", "фотографий", "маршрут",
                "маршрута", "маршрутов", "участок", "участка", "участков", "группа", "группы", "групп",
                "объект", "объекта", "объектов" });
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = russian();
        // Unknown codes, the empty code and codes in another letter case all read as the generic label.
        const QString activity = QString::fromUtf8("Активность");
        // Each code misses for its own reason: the empty one has nothing to match, "created" is a
        // verb, "google" is no kind at all, "Place" has a capital, and "x." leaves an empty string
        // after its last dot. None of them may show the raw code to the user.
        expectGenericNounLabels(*l, { QString(), "created", "google", "Place", "x." }, activity);
        // "created" is left out of this list because it is a verb code, so it cannot be expected
        // to fall back to the generic label here. The other codes repeat those of the noun check.
        expectGenericVerbLabel(*l, { QString(), "google", "Place", "x." }, activity);
    });

    // The table of the same name fixes chosen messages; this rule applies the same conventions to
    // the whole catalogue, so a new message is covered without a row of its own.
    checks.addRule("TypographyIsKept", [] {
        auto l = russian();
        // Across every message: the ellipsis character; no straight quotes; guillemets only around
        // inserted names and on-screen labels; no blank before punctuation; line breaks only in the two
        // texts set on two lines; "е" throughout, as the rest of the catalogue writes it.
        const QRegularExpression blankBefore(QStringLiteral(" [:?!%;,.]"));
        // The texts are gathered once and all the searches below run over the same set. The
        // searches for a blank before a percent sign would also match a leftover placeholder such
        // as " %1", so the texts need their arguments filled in.
        const auto texts = everyText(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // The class matches U+201C and U+201E, the opening marks of other quoting styles. Russian
        // text here quotes with guillemets, which the next check handles.
        expectNowhere(texts, QRegularExpression(QStringLiteral("[\u201C\u201E]")), "curly or low quotes");
        // U+00AB opens and U+00BB closes. Guillemets are allowed, so the check is for a missing
        // partner and not for the character itself; an empty name between them still leaves a
        // pair.
        expectPaired(texts, QChar(0x00AB), QChar(0x00BB), "unpaired guillemets");
        // The class includes the percent sign because Russian is written "40%" here. The Swedish
        // rule leaves it out, since Swedish puts a blank there. The middle dot is not in the class
        // either, so "Файл · места.csv" passes.
        expectNowhere(texts, blankBefore, "blank before punctuation");
        // Covers the small and the capital letter, U+0451 and U+0401. The expected texts above
        // follow the same spelling, for instance "Расчет" and "учетной", so a message that mixes
        // in the other letter would stand out from its neighbours.
        expectNowhere(texts, QRegularExpression(QStringLiteral("[\u0451\u0401]")), "ё");
        // The two-line texts are emptyMapTitle and tagline, whose breaks the table above fixes. A
        // break in any other message is reported.
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only the two sort labels read exactly as in English; every other text is Russian.
    checks.addRule("EnglishWordingOnlyInTheSortLabels", [] {
        auto ru = russian();
        auto en = english();
        // The two labels read "A–Z" and "Z–A" with Latin letters, so they match the English ones
        // by design. A new message left in English fails here until it is translated or its key is
        // added to this list on purpose.
        expectPlainTextsAsInEnglishOnly(
            *ru, { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") });
        // Compares two catalogues directly. If asking for Russian ever gave the English texts,
        // both sides would be equal and this line would fail with one short, readable message.
        EXPECT_NE(ru->myTravels(), en->myTravels());
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = russian();
        // Each pair names two keys whose texts must be equal, without saying what the text is.
        // Rewording both keys together passes; rewording one alone fails. "transport" is also tied
        // to a fixed text, because the table above expects "Транспорт" for its partner
        // tourCostTransport.
        expectSameTexts(*l,
            {
                { "acceptShare", "shareAccepted" },
                { "declineShare", "shareDeclined" },
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "transport", "tourCostTransport" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = russian();
        // Looks at the whole catalogue, where the table above fixes only five messages. It catches
        // a translation that drops the product name as well as one that adds it where English has
        // none.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // The brand line must open with the name and its registered mark. The mark is not ASCII,
        // so the literal goes through fromUtf8. The next check only asks that the company name
        // occurs somewhere, which leaves the wording between them free.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
