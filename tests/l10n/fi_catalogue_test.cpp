// The Finnish catalogue: completeness, where arguments land (case endings after a colon, ratios,
// argument order), plural and select outcomes, typography, the keys that repeat another key's text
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

// Checks the texts of the Finnish catalogue along two routes. Tables of Case rows call the typed
// message methods and compare the whole text through expectAll. Sweeps walk messageIndex, render
// each key by name with callMessage, feed it sampleArguments where needed, and check a general
// rule on the result. A new message therefore enters the sweeps by itself, while exact wordings,
// the count of messages with arguments and the key sets are written out here and must be kept in
// step. The tests fetch their own catalogue and share no mutable state, so they can run in any
// order.
std::unique_ptr<AppLocalizations> finnish()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("fi")});
}

// Serves only as the reference for finding texts that read the same in both languages.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// One table row. The name goes into the failure output, so it should say what the row proves
// rather than repeat the key.
struct Case {
    const char* name;
    // The rows pass generic lambdas, whose auto parameter becomes const AppLocalizations here.
    // Message methods of different signatures thus fit one table, as long as they are const and
    // their result converts to QString.
    Render render;
    const char* expected; // UTF-8
};

// Uses EXPECT, so a failing row is reported by name and the remaining rows still run. The rows
// live only as long as the call, which is enough because they are consumed here and not stored.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Distinct argument values, so a placeholder that was dropped or swapped shows in the result.
QVariantList sampleArguments(const l10n::MessageInfo& m)
{
    QVariantList args;
    // Counts from 1 across both kinds of argument. A message declaring an int and then a string
    // gets 7301 and "<arg2>".
    int n = 0;
    for (const QString& declared : m.arguments) {
        ++n;
        // The type is read from the suffix of the declaration; whatever does not end in ":int" is
        // passed as text. Four-digit numbers also reveal digit grouping, since a text with "7 301"
        // does not contain "7301". The closing bracket keeps "<arg1>" from matching inside
        // "<arg10>", and neither form holds a brace, which the unfilled placeholder check looks
        // for.
        if (declared.endsWith(QStringLiteral(":int")))
            args << QVariant(7300 + n);
        else
            args << QVariant(QStringLiteral("<arg%1>").arg(n));
    }
    return args;
}

// Names the messages whose first argument chooses a wording. A new select message must be added
// here, otherwise the argument sweep looks for its selector in the text and fails.
bool isSelect(const QString& key)
{
    static const QSet<QString> selects = {QStringLiteral("activityKind"), QStringLiteral("activityVerb"),
                                          QStringLiteral("activityField"), QStringLiteral("activityDetail"),
                                          QStringLiteral("receivedShareSummary")};
    return selects.contains(key);
}

TEST(FinnishCatalogue, LookupAnswersEveryFinnishLocale)
{
    // No region, the home region and a foreign one must all lead to the same catalogue.
    for (const QString& region : {QString(), QStringLiteral("FI"), QStringLiteral("SE")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("fi"), {}, region});
        // Must be ASSERT, because the pointer is dereferenced in the next lines. A failure ends
        // the test, so later regions are then not tried.
        ASSERT_TRUE(l) << region.toStdString();
        // The name stays the bare language; the requested region is not carried into it.
        EXPECT_EQ(l->localeName(), QStringLiteral("fi")) << region.toStdString();
        EXPECT_EQ(l->close(), QStringLiteral("Sulje"));
    }
}

TEST(FinnishCatalogue, MessageFileIsComplete)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("fi"));
    // Checked apart from the two lists, because empty lists alone would not show that the file was
    // found.
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    // The entries are joined into the failure message, so one run names every rejected entry.
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

// Every argument of every message reaches its text, and no placeholder is left unfilled.
TEST(FinnishCatalogue, EveryArgumentReachesItsText)
{
    auto l = finnish();
    int withArguments = 0;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        if (m.arguments.isEmpty())
            continue;
        // Counted before rendering, so a message that fails below still counts towards the total.
        ++withArguments;
        const QVariantList args = sampleArguments(m);
        // A key that yields no result becomes an empty string and is reported by the next check,
        // instead of an empty result being dereferenced.
        const QString text = l10n::callMessage(*l, m.key, args).value_or(QString());
        EXPECT_FALSE(text.isEmpty()) << m.key.toStdString();
        EXPECT_FALSE(text.contains(u'{') || text.contains(u'}')) << m.key.toStdString() << ": " << text.toStdString();
        // A select argument picks a case instead of appearing.
        for (int i = isSelect(m.key) ? 1 : 0; i < args.size(); ++i)
            EXPECT_TRUE(text.contains(args[i].toString())) << m.key.toStdString() << " lacks argument " << i;
    }
    // Keeps the loop from passing without having checked anything, for instance when the index is
    // empty or has lost its argument declarations. Adding or removing a message with arguments
    // means changing this number.
    EXPECT_EQ(withArguments, 59);
}

// The sweep above only proves that each argument is present; the whole-text comparisons here fix
// the order and the words around it. With importPreviewCount(40, 12), swapped placeholders would
// give "12 paikkaa" and "40 valittu".
TEST(FinnishCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = finnish();
    expectAll(*l, {
        {"journeyOwes: debtor, creditor, amount",
         [](auto& l) {
             // The two people are passed as QVariant and the amount as a ready-made string, so its
             // decimal point and currency code come out as the caller wrote them.
             return l.journeyOwes(QVariant(QStringLiteral("Aino")), QVariant(QStringLiteral("Eero")),
                                  QStringLiteral("12.50 EUR"));
         },
         "Aino maksaa henkilölle Eero summan 12.50 EUR"},
        {"journeyOwes empty arguments keep the fixed words",
         [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
         " maksaa henkilölle  summan "},
        {"positionRange ending after a colon", [](auto& l) { return l.positionRange(12); }, "1:stä 12:een"},
        {"positionRange single entry", [](auto& l) { return l.positionRange(1); }, "1:stä 1:een"},
        {"sharingSendTo leaves the name uninflected", [](auto& l) { return l.sharingSendTo(QStringLiteral("Anna")); },
         "Lähetä Anna:lle"},
        {"sharedBy", [](auto& l) { return l.sharedBy(QStringLiteral("Mikko")); }, "Mikko:n jakama"},
        {"connectionInfoChecked", [](auto& l) { return l.connectionInfoChecked(QStringLiteral("3.5.2025")); },
         "Tutkittu 3.5.2025:lla"},
        {"geographyCountsIncomplete joins with a hyphen", [](auto& l) { return l.geographyCountsIncomplete(1); },
         "Kaupunki- ja maatietoja tarvitaan edelleen 1-paikoille."},
        {"printPage", [](auto& l) { return l.printPage(2, 7); }, "Sivu 2/7"},
        {"geographyRepairProgress, no grouping",
         [](auto& l) { return l.geographyRepairProgress(1500, 20000); }, "Tarkistettu 1500/20000 pistettä"},
        {"galleryProgress has blanks around the slash", [](auto& l) { return l.galleryProgress(5, 80); },
         "Analysoitu 5 / 80 kuvaa"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(3, 40); },
         "3/40 kuvaa analysoitu tekoälyllä"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); }, "Tallennettu 2/9 paikkaa"},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Paikkojen etsiminen: 1/6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Ladataan reittiä: 7/8"},
        {"importPreviewCount: total, then selected", [](auto& l) { return l.importPreviewCount(40, 12); },
         "Tiedostossa on 40 paikkaa · 12 valittu."},
        {"importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
         "0 paikkaa lisätty · 3 kaksoiskappaletta ohitettu"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Päivitetty: 4 · Tarkastettavaksi: 2"},
        {"mergeAllPlacesSummary: groups, then duplicates", [](auto& l) { return l.mergeAllPlacesSummary(1, 3); },
         "Ryhmiä: 1. Yhdistettäviä kaksoiskappaleita: 3. Kuhunkin ryhmään jää yksi paikka."},
        {"connectionHours with the Finnish hour abbreviation", [](auto& l) { return l.connectionHours(1, 5); },
         "1 t 5 min"},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min"},
        {"galleryRecognitionTotal has no singular", [](auto& l) { return l.galleryRecognitionTotal(1); },
         "Kuvia yhteensä: 1"},
        {"galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); }, "Kuvia yhteensä: 0"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
         "Analysoi 12\u00a0345 kuvaa"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
         "Jopa 2\u00a0000 paikkaa tiedostoa kohden"},
        {"importMaximumFileSize in megabytes", [](auto& l) { return l.importMaximumFileSize(20); },
         "Jopa 20 Mt tiedostoa kohden"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Lisää Locations-osioon (3)"},
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Eeva")); },
         "Eeva lähetti sinulle jakamispyynnön."},
        {"tourDay", [](auto& l) { return l.tourDay(12); }, "Päivä 12"},
        {"appleRouteStop", [](auto& l) { return l.appleRouteStop(4); }, "Pysähdys 4"},
        // Saving is blocked until the unplaced locations are verified or deselected.
        {"tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
         "Ennen tallennusta vahvista paikat, joilla ei ole sijaintia, tai poista niiden valinta: 4."},
    });
}

// Only exactly 1 takes the singular "osuus". The rows for 21 and 101 guard against a rule that
// looks at the last digit, and 0 takes the same form as 2.
TEST(FinnishCatalogue, LegCountFollowsFinnishPlurals)
{
    auto l = finnish();
    const struct {
        int count;
        const char* expected;
    } cases[] = {{0, "0 osuutta"},  {1, "1 osuus"},     {2, "2 osuutta"},
                 {11, "11 osuutta"}, {21, "21 osuutta"}, {101, "101 osuutta"}};
    for (const auto& c : cases)
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.expected)) << c.count;
}

TEST(FinnishCatalogue, SelectMessagesPickTheirCase)
{
    auto l = finnish();
    // The selector is the part after the last dot, so "x.photo" picks photo and "shared.tour"
    // picks tour. Matching is case-sensitive: "place" gives "Sijainti", but "Place" falls through
    // to the general "Sisältö". In receivedShareSummary the sender is inserted as given, and an
    // empty one leaves the separator and its blank at the end.
    expectAll(*l, {
        // A tour stop is the noun, not the command to halt.
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
         "Pysähdys"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); }, "Valokuva"},
        {"kind geography", [](auto& l) { return l.activityKind(QStringLiteral("geography")); }, "Kaupungit ja maat"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Kopio tallennettu"},
        {"verb signed_in", [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); }, "Kirjautunut sisään"},
        // The position of a stop in its tour, not a purchase order.
        {"field position is the order", [](auto& l) { return l.activityField(QStringLiteral("position")); },
         "Järjestys"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "Sijainti"},
        {"field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "Sijainti"},
        {"field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); }, "Päivät"},
        {"detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); }, "Puhelupyyntö"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "Reittiohjepyyntö"},
        {"detail apple", [](auto& l) { return l.activityDetail(QStringLiteral("apple")); },
         "Kirjaudu sisään Applella"},
        {"summary archive",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Eeva")); },
         "Arkisto · Eeva"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Eeva")); },
         "Kierros · Eeva"},
        {"summary capitalised kind",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta")); },
         "Sisältö · Orvanta"},
        {"summary empty sender", [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
         "Sijainti · "},
    });
    const QString activity = QStringLiteral("Toiminta");
    // Codes that none of these messages has a case for: an empty one, an unlisted word and a
    // capitalised one. Each must fall back to the general wording and not to an empty text or the
    // raw code.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Tour")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
        // The fallback case still has to place the second argument, so the sender stays visible
        // even when the kind is unknown.
        EXPECT_EQ(l->receivedShareSummary(code, QStringLiteral("Eeva")), QString::fromUtf8("Sisältö · Eeva"))
            << code.toStdString();
    }
}

TEST(FinnishCatalogue, TypographyIsKept)
{
    auto l = finnish();
    expectAll(*l, {
        {"blank before the percent sign",
         [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "Voimakkuus · 40 %"},
        {"deleteCollectionTitle typographic quotes", [](auto& l) { return l.deleteCollectionTitle(QString()); },
         "Poistetaanko \u201c\u201d?"},
        {"moveAfter typographic quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Turku")); },
         "\u201cTurku\u201d jälkeen"},
        {"incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("reitti.gpx")); },
         "Tiedosto · reitti.gpx"},
        {"incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); }, "Opas \u00b7 "},
        {"biometricSetupPending empty method", [](auto& l) { return l.biometricSetupPending(QString()); },
         "Viimeistele kirjautuminen, jotta voit ottaa toiminnon  käyttöön."},
        {"loading ellipsis character", [](auto& l) { return l.loading(); }, "Ladataan\u2026"},
        {"countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "Maa (koodi: IT, FR, \u2026)"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); }, "3\u201330 pientä kirjainta, numeroa tai _"},
        {"sort runs through the Finnish alphabet", [](auto& l) { return l.alphabeticalAscending(); }, "A\u2013Ö"},
        {"sort descending", [](auto& l) { return l.alphabeticalDescending(); }, "Ö\u2013A"},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "Karttasi\nalkaa tästä."},
        {"tagline line break", [](auto& l) { return l.tagline(); }, "Paikka, joka muistetaan.\nSeuraava matkasi."},
        {"signInFailed", [](auto& l) { return l.signInFailed(); },
         "Apple-kirjautuminen ei ole vielä käytettävissä. Yritä myöhemmin uudelleen."},
    });
    // No plain text falls back to three full stops or straight double quotes.
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // The messages are called without arguments below, so those that declare some are left
        // out.
        if (!m.arguments.isEmpty())
            continue;
        const QString text = l10n::callMessage(*l, m.key).value_or(QString());
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << m.key.toStdString();
        EXPECT_FALSE(text.contains(u'"')) << m.key.toStdString();
    }
}

// Only the minutes template reads as in English; every other message is Finnish.
TEST(FinnishCatalogue, OnlyTheMinutesMatchEnglish)
{
    // Both catalogues get the same sample values, so a difference can only come from the wording.
    // For select messages the sample "<arg1>" matches no case, so this compares their fallback
    // texts.
    auto fi = finnish();
    auto en = english();
    QStringList same;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        const QVariantList args = sampleArguments(m);
        if (l10n::callMessage(*fi, m.key, args) == l10n::callMessage(*en, m.key, args))
            same << m.key;
    }
    // Comparing the whole list works both ways: a further text left in English fails, and so does
    // a change that makes the minutes differ. The sample renders as "7301 min" in both languages.
    EXPECT_EQ(same, QStringList{QStringLiteral("connectionMinutes")});
    // Repeats the comparison for hours with small, ordinary values, including zero minutes.
    EXPECT_NE(fi->connectionHours(2, 0), en->connectionHours(2, 0));
}

// Each pair is compared with itself and not with a fixed string. Rewording both keys together
// passes; changing only one of them fails.
TEST(FinnishCatalogue, KeysThatShareTextAgree)
{
    auto l = finnish();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

// The product name appears in exactly these plain texts, taking Finnish endings or compounds.
TEST(FinnishCatalogue, ProductNameStandsWhereExpected)
{
    auto l = finnish();
    // Holds keys without arguments only, since the loop below skips the others. importConfirm also
    // carries the name but takes a count, so its text is fixed in the table further down.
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
        const QString text = l10n::callMessage(*l, m.key).value_or(QString());
        // Comparing the two booleans catches both directions: a listed text that lost the name and
        // an unlisted one that gained it. The search is for a substring, so inflected forms and
        // compounds such as "Orvanta-pilveä" count as well.
        EXPECT_EQ(text.contains(product), withProduct.contains(m.key)) << m.key.toStdString();
    }
    expectAll(*l, {
        {"deleteConfirm compound", [](auto& l) { return l.deleteConfirm(); },
         "Poistetaanko tämä paikka Orvanta-pilviarkistostasi?"},
        {"loadFailed compound", [](auto& l) { return l.loadFailed(); },
         "Orvanta-pilveä ei voitu ladata. Tarkista yhteys ja yritä uudelleen."},
        {"importConfirm", [](auto& l) { return l.importConfirm(4); },
         "Tallennetaanko 4 valittua paikkaa Orvanta-pilveen? Olemassa olevat paikat ohitetaan."},
    });
    // Only the beginning is fixed, so an ending attached to the name and the words after it may
    // change freely.
    EXPECT_TRUE(l->welcome().startsWith(QStringLiteral("Tervetuloa Orvanta")));
    // The registered sign must follow the name directly. It lies outside ASCII, so the narrow
    // literal is decoded as UTF-8 before comparing.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta\u00ae")));
}

} // namespace
} // namespace orvanta
