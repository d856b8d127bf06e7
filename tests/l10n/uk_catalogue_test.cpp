// The Ukrainian catalogue: completeness, argument order, plural and select outcomes, typography, the
// keys that repeat another key's text and the keys that carry the product name.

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

// The caller owns the returned catalogue and must keep it in a local for the whole test, because
// expectAll and the render lambdas take it by reference. The tests dereference it straight away,
// so the language code here has to be one the lookup can answer.
std::unique_ptr<AppLocalizations> ukrainian()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("uk")});
}

// Serves as the yardstick for telling a translated text from one that still reads as in English.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// One row of an expectation table. The rows are brace-initialised by position, so the order of the
// fields matters: reordering them breaks each table below.
struct Case {
    // Used as the failure label and not to look anything up, so it can say what the row is meant
    // to prove.
    const char* name;
    // The catalogue arrives as an argument when the row runs, so the lambdas need no capture.
    // Their `auto&` parameter deduces to a const AppLocalizations, which limits them to const
    // methods.
    Render render;
    const char* expected; // UTF-8
};

// Renders each row against one catalogue and compares whole strings, so a stray blank or a changed
// dash fails as surely as a wrong word.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. A failure is
    // reported at this shared line whichever row caused it, so the row's name is what identifies
    // it.
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Region and script must not keep a reader from the Ukrainian texts: the bare language, language
// with region, and language with script and region all have to reach the same catalogue.
TEST(UkrainianCatalogue, LookupAnswersEveryUkrainianLocale)
{
    // The tag's parts are given as language, script, region; the empty braces in the second tag
    // leave the script unset while still naming a region.
    const LocaleTag tags[] = {LocaleTag{QStringLiteral("uk")},
                              LocaleTag{QStringLiteral("uk"), {}, QStringLiteral("UA")},
                              LocaleTag{QStringLiteral("uk"), QStringLiteral("Cyrl"), QStringLiteral("UA")}};
    for (const LocaleTag& tag : tags) {
        auto l = lookupAppLocalizations(tag);
        // ASSERT ends the test here on a null result, since the next lines dereference the
        // pointer.
        ASSERT_TRUE(l) << tag.region.toStdString();
        // The name is that of the catalogue and not of the request: asking for uk with Cyrl and UA
        // still answers plain "uk".
        EXPECT_EQ(l->localeName(), QStringLiteral("uk")) << tag.region.toStdString();
        // Reading one real message shows that the texts behind the name are Ukrainian as well.
        EXPECT_EQ(l->close(), QString::fromUtf8("Закрити"));
    }
}

// Checks the message file through its gap report rather than through rendered texts, so a failure
// can list the entries concerned.
TEST(UkrainianCatalogue, MessageFileIsComplete)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("uk"));
    // Checked apart from the two lists, so that a file that was not found is reported as such and
    // not merely through what the lists hold.
    EXPECT_TRUE(gaps.fileFound);
    // Joining the list puts all the missing entries into one failure message instead of stopping
    // at the first.
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

// Arguments of one message get different values, so swapping two placeholders changes the text.
// With journeyOwes, A, B and C must come out as debtor, creditor and amount in that order.
TEST(UkrainianCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = ukrainian();
    // Integers are written by the catalogue with no grouping or padding: 1 and 5 give "1 год 5
    // хв", not "05". Counts passed as strings come through untouched, so the no-break space in "12
    // 345" survives. Zero is still written out, as in "0 хв".
    expectAll(*l, {
        {"journeyOwes: debtor, creditor, amount",
         [](auto& l) {
             return l.journeyOwes(QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
         },
         "A має сплатити B суму C"},
        {"journeyOwes with an amount and currency",
         [](auto& l) {
             // The amount and its currency form one string that is inserted as it stands: "12.50
             // UAH" keeps its decimal point and the position of the code. The names are likewise
             // inserted without inflection.
             return l.journeyOwes(QVariant(QStringLiteral("Олена")), QVariant(QStringLiteral("Тарас")),
                                  QStringLiteral("12.50 UAH"));
         },
         "Олена має сплатити Тарас суму 12.50 UAH"},
        {"printPage", [](auto& l) { return l.printPage(2, 5); }, "Сторінка 2 з 5"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 місце у файлі · 12 вибрано"},
        {"importResult keeps both numbers in order", [](auto& l) { return l.importResult(0, 3); },
         "Додано 0 місць · Пропущено 3 дублікати"},
        // The noun after a number keeps the template's form whatever the count.
        {"importSelected with 1", [](auto& l) { return l.importSelected(1); }, "Імпортувати 1 місць"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Оновлено: 4 · Для перегляду: 2"},
        // Map points, not score points; and no digit grouping.
        {"geographyRepairProgress", [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
         "Перевірено 1500 з 20000 точок"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 7); },
         "Груп: 3. Дублікатів для об’єднання: 7. У кожній групі залишиться одне місце."},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Пошук місць: 1 з 6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Завантаження маршруту: 7 з 8"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
         "Проаналізовано 5 із 80 фотографій"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(2, 9); }, "ШІ проаналізував 2 із 9 фото"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "Збережено місць: 2 із 9"},
        {"connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 год 5 хв"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 хв"},
        {"positionRange", [](auto& l) { return l.positionRange(12); }, "Від 1 до 12"},
        {"tourDay", [](auto& l) { return l.tourDay(3); }, "День 3"},
        {"galleryRecognitionTotal for 1 is the common template",
         [](auto& l) { return l.galleryRecognitionTotal(1); }, "Усього фото: 1"},
        {"galleryRecognitionTotal for 21", [](auto& l) { return l.galleryRecognitionTotal(21); },
         "Усього фото: 21"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
         "Аналізувати 12\u00a0345 фотографій"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
         "До 2\u00a0000 місць на файл"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Додати до Locations (3)"},
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ігор")); },
         "Ігор надіслав вам запит на спільний доступ."},
        {"biometricFirstSignIn", [](auto& l) { return l.biometricFirstSignIn(QStringLiteral("Touch ID")); },
         "Щоб увімкнути Touch ID, спочатку увійдіть за допомогою електронної пошти або Apple. Потім "
         "підтвердьте ввімкнення на цьому пристрої."},
        {"importConfirm", [](auto& l) { return l.importConfirm(2000); },
         "Зберегти 2000 вибране місце в хмарі Orvanta? Існуючі місця пропущено."},
    });
}

// The form depends on the last digit, except that 11 to 14 as the last two digits take the third
// form. So 21 and 1001 go with 1, and 22 and 104 go with 2, while 111 ends in 1 but its last two
// digits are 11, which gives "відрізків". Zero takes that form too.
TEST(UkrainianCatalogue, LegCountFollowsUkrainianPlurals)
{
    auto l = ukrainian();
    const struct {
        int count;
        const char* expected;
    } cases[] = {
        {1, "1 відрізок"},     {21, "21 відрізок"},   {101, "101 відрізок"}, {1001, "1001 відрізок"},
        {2, "2 відрізки"},     {22, "22 відрізки"},   {104, "104 відрізки"}, {0, "0 відрізків"},
        {5, "5 відрізків"},    {11, "11 відрізків"},  {12, "12 відрізків"},  {14, "14 відрізків"},
        {25, "25 відрізків"},  {111, "111 відрізків"}, {112, "112 відрізків"},
    };
    // The expected text includes the number, so this checks the digits and the noun together; 1001
    // must appear without a separator.
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.expected)) << c.count;
}

// These messages choose their text from a code string. A dotted code is judged by what follows its
// last dot: "x.photo" reads as photo and "shared.tour" as tour. A code with no match gets a
// general word instead of an empty text.
TEST(UkrainianCatalogue, SelectMessagesPickTheirCase)
{
    auto l = ukrainian();
    // Different codes may share a text, as latitude and longitude do. In the share summary the
    // sender is appended whatever case was picked, so an empty sender leaves "Архів · " with its
    // trailing blank.
    expectAll(*l, {
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
         "Зупинка"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); }, "Фото"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Пошук за допомогою ШІ"},
        {"verb signed_in is a completed event",
         [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); }, "Вхід виконано"},
        {"verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); }, "Вихід"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Копію збережено"},
        {"verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); }, "Скасовано"},
        {"field position is the order", [](auto& l) { return l.activityField(QStringLiteral("position")); },
         "Порядок"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "Положення"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "Положення"},
        {"field first_name keeps its apostrophe",
         [](auto& l) { return l.activityField(QStringLiteral("first_name")); }, "Ім'я"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); }, "Запит на дзвінок"},
        {"detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
         "Інформація про місце"},
        {"detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
         "Увійти з ключем доступу"},
        {"summary place", [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Ігор")); },
         "Місцезнаходження · Ігор"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Ігор")); },
         "Тур · Ігор"},
        {"summary unknown kind", [](auto& l) { return l.receivedShareSummary(QStringLiteral("created"), QStringLiteral("A")); },
         "Зміст · A"},
        {"summary empty sender", [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QString()); },
         "Архів · "},
    });
    // The general word that kind, field, detail and verb all fall back to; the share summary has
    // its own, "Зміст".
    const QString activity = QString::fromUtf8("Активність");
    // The empty code must fall back like an unknown one. "Tour" shows that matching respects case,
    // since "tour" in lower case picks a real summary above.
    for (const QString& code : {QString(), QStringLiteral("created"), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
        // Falling back replaces the kind alone; the sender still follows the separator.
        EXPECT_EQ(l->receivedShareSummary(code, QStringLiteral("A")), QString::fromUtf8("Зміст · A"))
            << code.toStdString();
    }
    // The verb stands outside the loop because it is checked with this one code and not with the
    // whole list.
    EXPECT_EQ(l->activityVerb(QStringLiteral("google")), activity);
}

// Guards characters that are easily lost when a text is retyped: quotes, dashes, the ellipsis,
// apostrophes and line breaks. Most are written as escapes in the expectations because they are
// hard to tell from their plain look-alikes in an editor.
TEST(UkrainianCatalogue, TypographyIsKept)
{
    auto l = ukrainian();
    // The percent sign belongs to the template, so the caller passes "40" alone. Empty arguments
    // get no special wording: the text around them stays, giving a bare pair of guillemets or a
    // blank before the full stop.
    expectAll(*l, {
        {"percent without a space", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "Інтенсивність · 40%"},
        {"moveAfter curly quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Львів")); },
         "Після \u201cЛьвів\u201d"},
        {"deleteCollectionTitle guillemets", [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Київ")); },
         "Видалити \u00abКиїв\u00bb?"},
        {"deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "Видалити \u00ab\u00bb?"},
        {"A to Z en dash", [](auto& l) { return l.alphabeticalAscending(); }, "A\u2013Z"},
        {"Z to A en dash", [](auto& l) { return l.alphabeticalDescending(); }, "Z\u2013A"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); }, "3\u201330 малих літер, цифр або _"},
        {"loading ellipsis character", [](auto& l) { return l.loading(); }, "Завантаження\u2026"},
        {"countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "Країна (код: IT, FR, \u2026)"},
        {"typographic apostrophe", [](auto& l) { return l.mergeAllPlacesDone(6); },
         "Об\u2019єднання завершено. Об\u2019єднано дублікатів: 6."},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "Ваша карта\nпочинається тут."},
        {"tagline line break", [](auto& l) { return l.tagline(); },
         "Місце, яке запам'ятається.\nВаша наступна подорож."},
        {"incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Путівник \u00b7 "},
        {"biometricSetupPending empty method", [](auto& l) { return l.biometricSetupPending(QString()); },
         "Завершіть вхід, щоб увімкнути ."},
    });
}

// Every plain text is Ukrainian except the two alphabetical sort labels.
TEST(UkrainianCatalogue, OnlyTheSortLabelsEqualEnglish)
{
    auto uk = ukrainian();
    auto en = english();
    // Both labels are just Latin letters joined by a dash, so they read the same in the two
    // catalogues.
    const QSet<QString> same = {QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending")};
    int plain = 0;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // Messages with arguments are passed over, since callMessage is given nothing but the key
        // here.
        if (!m.arguments.isEmpty())
            continue;
        ++plain;
        // Comparing two truth values checks both directions: a text left in English fails unless
        // its key is listed, and a listed sort label fails once it differs from English.
        EXPECT_EQ(l10n::callMessage(*uk, m.key) == l10n::callMessage(*en, m.key), same.contains(m.key))
            << m.key.toStdString();
    }
    // An exact total, so adding or removing a message without arguments means updating this
    // number. It also keeps the loop from passing on an empty index.
    EXPECT_EQ(plain, 660);
}

// Each pair must read alike, but the wording itself is left open: a translation may change as long
// as both keys change together.
TEST(UkrainianCatalogue, KeysThatShareTextAgree)
{
    auto l = ukrainian();
    const struct {
        const char* key;
        const char* sameAs;
    } pairs[] = {
        {"acceptShare", "shareAccepted"},
        {"configuration", "tourPreferences"},
        {"declineShare", "shareDeclined"},
        {"galleryHistorySelectedPhotos", "gallerySelectedPhotos"},
        {"iconActivities", "tourCostActivity"},
        {"journeyGroupTour", "groupTourSwitch"},
        {"preview", "printPreview"},
        {"signIn", "signedInAccount"},
        {"transport", "tourCostTransport"},
        {"venueDetailsTitle", "accountInfo"},
        {"visitedPlacesLabel", "alreadyVisited"},
        {"sharedArchiveTitle", "receivedTours"},
        {"allFilterLabel", "allPlacesFilter"},
        {"nearbyNoUsers", "sharingNoUsers"},
        {"tourAiTimeout", "galleryAnalysisTimeout"},
        {"tourAiQuota", "galleryAnalysisQuota"},
        {"tourAiSession", "galleryAnalysisSession"},
    };
    for (const auto& p : pairs) {
        const auto a = l10n::callMessage(*l, QString::fromLatin1(p.key));
        const auto b = l10n::callMessage(*l, QString::fromLatin1(p.sameAs));
        // Both keys must yield a text before the comparison, which dereferences the results. A
        // renamed or mistyped key stops the test here and is named in the message.
        ASSERT_TRUE(a && b) << p.key;
        EXPECT_EQ(*a, *b) << p.key << " / " << p.sameAs;
    }
}

// The product name appears, undeclined, in exactly these plain texts.
TEST(UkrainianCatalogue, ProductNameStandsWhereExpected)
{
    auto l = ukrainian();
    // Adding the name to a plain text, or dropping it from one, means changing this set as well.
    const QSet<QString> withProduct = {
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("loadFailed"),               QStringLiteral("locationDenied"),
        QStringLiteral("previewNotice"),            QStringLiteral("profilePhotoConsentText"),
        QStringLiteral("profilePhotoVisibility"),   QStringLiteral("savedInOrvanta"),
        QStringLiteral("signInToSave"),             QStringLiteral("welcome")};
    const QString product = QStringLiteral("Orvanta");
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (!m.arguments.isEmpty())
            continue;
        // A key that yields no text counts as an empty one, so it fails the next check if it is
        // listed here as carrying the name.
        const QString text = l10n::callMessage(*l, m.key).value_or(QString());
        // Checks both directions, so a listed text without the name fails just like an unlisted
        // text that has it.
        EXPECT_EQ(text.contains(product), withProduct.contains(m.key)) << m.key.toStdString();
    }
    // Whole sentences are compared here because the search above would also accept the name with
    // an ending attached. After "до" and "в" it must stay unchanged.
    EXPECT_EQ(l->welcome(), QString::fromUtf8("Ласкаво просимо до Orvanta"));
    EXPECT_EQ(l->savedInOrvanta(), QString::fromUtf8("Збережено в Orvanta"));
    // Only the start is fixed: the name with the registered sign directly after it. Whatever
    // follows in the brand text is left open.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta\u00ae")));
}

} // namespace
} // namespace orvanta
