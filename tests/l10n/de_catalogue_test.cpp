// The German catalogue: completeness, argument order, plural and select outcomes, typography and
// register, the keys that repeat another key's text, the keys that read as in English and the keys
// that carry the product name.

#include "app_localizations.h"
#include "catalogue_status.h"
#include "message_index.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace orvanta {
namespace {

// Checks the German catalogue by rendering its messages and comparing them with literal German
// text. Messages that take arguments are checked case by case, mostly in tables of a label, a
// render function and the expected text, which one loop runs through. Messages without arguments
// are also collected by key from the message index, so rules for the whole catalogue reach a new
// key without a new table row. Tests that need a catalogue look up their own, so they share no
// state and can run in any order.
std::unique_ptr<AppLocalizations> german()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("de")});
}

// Serves as the reference for finding texts that read the same in both languages. It goes through
// the same lookup as the German one, so both sides are answered in the same way.
std::unique_ptr<AppLocalizations> english()
{
    return lookupAppLocalizations(LocaleTag{QStringLiteral("en")});
}

using Render = std::function<QString(const AppLocalizations&)>;

// One row of a table. The message is held as a function and not as a finished string, so the table
// names the call and its arguments while the loop supplies the catalogue. The rows use generic
// lambdas; called through Render they receive a const catalogue, so only const methods can be used
// in them.
struct Case {
    // Printed when the row fails. Several rows call the same message with other arguments, so the
    // label has to say which case is meant.
    const char* name;
    Render render;
    const char* expected; // UTF-8
};

// Uses EXPECT and not ASSERT, so a wrong row is reported under its label and the remaining rows
// still run. The rows live until the call's full expression ends, which is long enough because
// nothing here keeps them.
void expectAll(const AppLocalizations& l, std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.render(l), QString::fromUtf8(c.expected)) << c.name;
}

// Every plain message as (key, text), for the checks that go through all of them.
QList<QPair<QString, QString>> plainTexts(const AppLocalizations& l)
{
    // A list and not a hash, so the texts keep the order of the message index and failures come
    // out in that order.
    QList<QPair<QString, QString>> texts;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        // Messages with arguments are left out because they have no text until values are
        // supplied. A key that yields no value is still added, with an empty text, so it stays
        // visible to checks that expect something in it, such as a line break or the product name.
        if (m.arguments.isEmpty())
            texts.append({m.key, l10n::callMessage(l, m.key).value_or(QString())});
    }
    return texts;
}

// The region must not change the result: de alone and de with DE, AT or CH all give a catalogue
// that calls itself "de". Checking one known text as well shows that the German wording came back
// and not just the German name.
TEST(GermanCatalogue, LookupAnswersEveryGermanLocale)
{
    for (const QString& region : {QString(), QStringLiteral("DE"), QStringLiteral("AT"), QStringLiteral("CH")}) {
        auto l = lookupAppLocalizations(LocaleTag{QStringLiteral("de"), {}, region});
        // ASSERT and not EXPECT, because the next lines dereference the pointer; a null result has
        // to end the test here.
        ASSERT_TRUE(l) << region.toStdString();
        EXPECT_EQ(l->localeName(), QStringLiteral("de")) << region.toStdString();
        EXPECT_EQ(l->close(), QString::fromUtf8("Schließen"));
    }
}

// A key without a usable German entry is answered in English, which is easy to overlook on screen,
// so the gaps are asked for directly. Missing and rejected keys are separate: the first have no
// entry, the second have one that could not be used. The lists go into the failure output so the
// keys to repair can be read there.
TEST(GermanCatalogue, MessageFileIsComplete)
{
    const l10n::CatalogueGaps gaps = l10n::catalogueGaps(QStringLiteral("de"));
    // Checked on its own so that an absent file is reported as such and not only through the lists
    // of gaps.
    EXPECT_TRUE(gaps.fileFound);
    EXPECT_TRUE(gaps.missing.isEmpty()) << gaps.missing.join(u' ').toStdString();
    EXPECT_TRUE(gaps.rejected.isEmpty()) << gaps.rejected.join(u'\n').toStdString();
}

// Values within a row differ from each other, so two swapped placeholders change the text. For
// example, printPage(2, 5) must give "Seite 2 von 5"; with the places exchanged it would read
// "Seite 5 von 2".
TEST(GermanCatalogue, ArgumentsLandInTheirPlaces)
{
    auto l = german();
    // Integers are inserted as bare digits, so 20000 stays "20000". Where a message takes a string
    // for its number, the caller has already formatted it and "12.345" appears as given. An empty
    // argument leaves the surrounding words alone, which is why the last row expects two spaces
    // between "um" and "zu".
    expectAll(*l, {
        {"journeyOwes: debtor, creditor, amount",
         [](auto& l) {
             return l.journeyOwes(QVariant(QStringLiteral("Lena")), QVariant(QStringLiteral("Jonas")),
                                  QString::fromUtf8("25,00 €"));
         },
         "Lena muss Jonas 25,00 € zahlen"},
        {"journeyOwes as the caller formats the amount",
         [](auto& l) {
             return l.journeyOwes(QVariant(QStringLiteral("Jonas")), QVariant(QStringLiteral("Lena")),
                                  QStringLiteral("12.50 EUR"));
         },
         "Jonas muss Lena 12.50 EUR zahlen"},
        {"connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 Std. 5 Min."},
        {"connectionHours zero minutes", [](auto& l) { return l.connectionHours(2, 0); }, "2 Std. 0 Min."},
        {"connectionMinutes", [](auto& l) { return l.connectionMinutes(45); }, "45 Min."},
        {"printPage", [](auto& l) { return l.printPage(2, 5); }, "Seite 2 von 5"},
        {"positionRange", [](auto& l) { return l.positionRange(12); }, "Von 1 bis 12"},
        {"importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
         "40 Orte in der Datei · 12 ausgewählt"},
        {"importResult", [](auto& l) { return l.importResult(7, 3); },
         "7 Orte hinzugefügt · 3 Duplikate übersprungen"},
        {"geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
         "Aktualisiert: 4 · Zu prüfen: 2"},
        {"geographyRepairProgress without grouping",
         [](auto& l) { return l.geographyRepairProgress(1500, 20000); }, "1500 von 20000 Punkten geprüft"},
        {"mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
         "3 Gruppen: 5 Duplikate zum Zusammenführen. Pro Gruppe bleibt ein Ort erhalten."},
        {"findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); }, "Orte suchen: 1 von 6"},
        {"tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); }, "Route wird geladen: 7 von 8"},
        {"galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); }, "5 von 80 Fotos analysiert"},
        {"galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
         "5 von 80 Fotos mit KI analysiert"},
        {"gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
         "2 von 9 Orten gespeichert"},
        {"tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Tag -1"},
        {"galleryAnalyseSelected takes the caller's digits",
         [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); }, "12.345 Fotos analysieren"},
        {"importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
         "Bis zu 2.000 Orte pro Datei"},
        {"Locations stays as the section name", [](auto& l) { return l.galleryAddSelected(3); },
         "Zu Locations hinzufügen (3)"},
        {"shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Anna")); },
         "Anna hat dir eine Freigabeanfrage gesendet."},
        {"tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
         "Zum Speichern Orte ohne Position prüfen oder abwählen: 4."},
        {"tourDepartureFrom", [](auto& l) { return l.tourDepartureFrom(QStringLiteral("Köln")); },
         "Start: Köln"},
        {"biometricSetupPending with an empty method",
         [](auto& l) { return l.biometricSetupPending(QString()); },
         "Schließe die Anmeldung ab, um  zu aktivieren."},
    });
}

// Only a count equal to 1 selects the singular. 21 and 101 are included because a rule that looked
// at the last digit would give them the singular, and -1 because a rule on the absolute value
// would do the same.
TEST(GermanCatalogue, PluralsGiveOneOnlyToOne)
{
    auto l = german();
    // Both plural messages run over the same counts, so each row holds the two expected texts for
    // one number. A new count needs both.
    const struct {
        int count;
        const char* legs;
        const char* photos;
    } cases[] = {
        {0, "0 Strecken", "Insgesamt 0 Fotos"},       {1, "1 Strecke", "Insgesamt 1 Foto"},
        {2, "2 Strecken", "Insgesamt 2 Fotos"},       {5, "5 Strecken", "Insgesamt 5 Fotos"},
        {21, "21 Strecken", "Insgesamt 21 Fotos"},    {101, "101 Strecken", "Insgesamt 101 Fotos"},
        {-1, "-1 Strecken", "Insgesamt -1 Fotos"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(l->tourTraceLegCount(c.count), QString::fromUtf8(c.legs)) << c.count;
        EXPECT_EQ(l->galleryRecognitionTotal(c.count), QString::fromUtf8(c.photos)) << c.count;
    }
}

// A select message maps a code to a label. Where the code contains a dot, only the part after the
// last one counts, so "x.photo" gives the same "Foto" as "photo" would. Several codes may share a
// label: "updated" and "changed" both read "Geändert".
TEST(GermanCatalogue, SelectMessagesPickTheirCase)
{
    auto l = german();
    // The same idea can have different words in different messages, so each message is tested with
    // its own codes. In receivedShareSummary the first argument picks the label and the second is
    // inserted after the dot; an empty sender leaves the separator and its trailing space in
    // place.
    expectAll(*l, {
        {"verb updated", [](auto& l) { return l.activityVerb(QStringLiteral("updated")); }, "Geändert"},
        {"verb changed", [](auto& l) { return l.activityVerb(QStringLiteral("changed")); }, "Geändert"},
        {"verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "Kopie gespeichert"},
        {"kind tour_stop is the noun", [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); },
         "Station"},
        {"kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "KI-Suche"},
        {"kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); }, "Foto"},
        {"field position is the order", [](auto& l) { return l.activityField(QStringLiteral("position")); },
         "Reihenfolge"},
        {"field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "Position"},
        {"field mode", [](auto& l) { return l.activityField(QStringLiteral("mode")); }, "Verkehrsmittel"},
        {"detail place_info", [](auto& l) { return l.activityDetail(QStringLiteral("place_info")); },
         "Ortsinformationen"},
        {"detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
         "Route angefordert"},
        {"summary collection",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("collection"), QStringLiteral("Anna")); },
         "Sammlung · Anna"},
        {"summary without a case",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("photo"), QStringLiteral("Anna")); },
         "Inhalt · Anna"},
        {"summary after the last dot",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("shared.place"), QStringLiteral("Anna")); },
         "Ort · Anna"},
        {"summary empty sender",
         [](auto& l) { return l.receivedShareSummary(QStringLiteral("archive"), QString()); }, "Archiv · "},
    });
    // Unknown codes, the empty code and codes in another case all read as the generic label.
    const QString activity = QString::fromUtf8("Aktivität");
    // The code "x." has nothing after its last dot and so counts as unknown, and "Updated" shows
    // that matching is case-sensitive, since "updated" has a case of its own. In the summary only
    // the label becomes generic; the sender is still shown.
    for (const QString& code : {QString(), QStringLiteral("google"), QStringLiteral("Updated"), QStringLiteral("x.")}) {
        EXPECT_EQ(l->activityKind(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityVerb(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityField(code), activity) << code.toStdString();
        EXPECT_EQ(l->activityDetail(code), activity) << code.toStdString();
        EXPECT_EQ(l->receivedShareSummary(code, QStringLiteral("Anna")), QString::fromUtf8("Inhalt · Anna"))
            << code.toStdString();
    }
}

// First come fixed examples, then rules applied to the texts without arguments. The examples are
// needed for messages with arguments, which the loop below does not visit.
TEST(GermanCatalogue, TypographyIsKept)
{
    auto l = german();
    // An inserted name is not read again as a template: a name containing "{x}" comes out with its
    // braces, and quotes inside it stay beside those that the message adds. The expected texts are
    // written as UTF-8, so characters such as the en dash and the ellipsis are compared exactly.
    expectAll(*l, {
        {"deleteCollectionTitle German quotes", [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Rom")); },
         "\u201eRom\u201c löschen?"},
        {"moveAfter German quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Dom")); },
         "Nach \u201eDom\u201c"},
        {"name inserted unchanged",
         [](auto& l) { return l.deleteCollectionTitle(QString::fromUtf8("\u201eAlt\u201c {x}")); },
         "\u201e\u201eAlt\u201c {x}\u201c löschen?"},
        {"percent after a space", [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
         "Intensität · 40 %"},
        {"usernameRules en dash", [](auto& l) { return l.usernameRules(); },
         "3\u201330 Kleinbuchstaben, Ziffern oder _"},
        {"running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
         "Route wird berechnet\u2026"},
        {"emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); }, "Deine Karte\nbeginnt hier."},
        {"informal address", [](auto& l) { return l.saveFailed(); },
         "Der Ort wurde nicht gespeichert. Versuche es erneut."},
        {"infinitive instruction", [](auto& l) { return l.invalidInput(); }, "Felder und Datumsangaben prüfen."},
        {"formal picker hint", [](auto& l) { return l.pickerWithSavedHint(); },
         "Tippen Sie auf einen Punkt auf der Karte oder wählen Sie einen vorhandenen Ort."},
    });
    EXPECT_TRUE(l->tagline().contains(QLatin1Char('\n')));

    // Across all plain texts: the ellipsis character, German quotes only, line breaks only in the
    // two texts that are set on two lines, and "Sie" only in the five formal texts.
    const QSet<QString> formal = {QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteCurrentOrigin"),
                                  QStringLiteral("appleRouteNotFound"),       QStringLiteral("pickerWithSavedHint"),
                                  QStringLiteral("pickerWithoutSavedHint")};
    // A text added here must contain a line break, and a text left out must not, because the check
    // below works in both directions.
    const QSet<QString> twoLines = {QStringLiteral("emptyMapTitle"), QStringLiteral("tagline")};
    // Matches whole words and respects case, so lower-case "sie" and "ihr" do not count as formal
    // address. A sentence that starts with "Sie" in the sense of "they" would match as well, so
    // such a text has to be worded differently or listed as formal.
    const QRegularExpression sie(QStringLiteral("\\b(Sie|Ihr|Ihre|Ihnen)\\b"));
    for (const auto& [key, text] : plainTexts(*l)) {
        const std::string k = key.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << k;
        EXPECT_FALSE(text.contains(QLatin1Char('"'))) << k;
        // In German the opening mark is U+201E and the closing one U+201C. Equal counts catch a
        // mark without its partner, though not a pair in the wrong order; the next check rules out
        // U+201D, the closing mark of English.
        EXPECT_EQ(text.count(QChar(0x201E)), text.count(QChar(0x201C))) << k;
        EXPECT_FALSE(text.contains(QChar(0x201D))) << k;
        // Comparing two booleans makes the list exact: a listed text that loses its line break
        // fails just like an unlisted text that gains one. The formal texts below are checked in
        // the same way.
        EXPECT_EQ(text.contains(QLatin1Char('\n')), twoLines.contains(key)) << k;
        EXPECT_EQ(text.contains(sie), formal.contains(key)) << k;
    }
}

// Only these plain texts read exactly as in English; every other one is German.
TEST(GermanCatalogue, EnglishWordingOnlyWhereGerman)
{
    auto de = german();
    auto en = english();
    // Words that are spelled alike in both languages. When a translation changes so that it no
    // longer equals the English text, its key has to leave this set; a new key whose German text
    // is identical has to join it.
    const QSet<QString> asInEnglish = {
        QStringLiteral("administrator"),  QStringLiteral("alphabeticalAscending"),
        QStringLiteral("alphabeticalDescending"), QStringLiteral("categoryBar"),
        QStringLiteral("categoryHotel"),  QStringLiteral("categoryPark"),
        QStringLiteral("categoryRestaurant"), QStringLiteral("name"),
        QStringLiteral("optional"),       QStringLiteral("position"),
        QStringLiteral("sharingLinkShort"), QStringLiteral("stopDetails"),
        QStringLiteral("tourCostBudget"), QStringLiteral("venueWebsite")};
    int plain = 0;
    for (const auto& [key, text] : plainTexts(*de)) {
        ++plain;
        // Fails in both directions: for an unlisted text that equals the English one, which often
        // means it was left untranslated, and for a listed text that has since become different.
        EXPECT_EQ(text == l10n::callMessage(*en, key), asInEnglish.contains(key)) << key.toStdString();
    }
    EXPECT_EQ(plain, 660);
}

// Compares the keys with each other and not with a literal, so the wording is free to change as
// long as both keys of a pair change together.
TEST(GermanCatalogue, KeysThatShareTextAgree)
{
    auto l = german();
    EXPECT_EQ(l->sharedArchiveTitle(), l->receivedTours());
    EXPECT_EQ(l->allFilterLabel(), l->allPlacesFilter());
    EXPECT_EQ(l->nearbyNoUsers(), l->sharingNoUsers());
    EXPECT_EQ(l->tourAiTimeout(), l->galleryAnalysisTimeout());
    EXPECT_EQ(l->tourAiQuota(), l->galleryAnalysisQuota());
    EXPECT_EQ(l->tourAiSession(), l->galleryAnalysisSession());
}

// The product name appears in exactly these plain texts and in the import confirmation.
TEST(GermanCatalogue, ProductNameStandsWhereExpected)
{
    auto l = german();
    // Exact in both directions: a listed text must contain the name and an unlisted one must not.
    // A translation that adds or drops the name therefore needs a change here too.
    const QSet<QString> withProduct = {
        QStringLiteral("appleDesktopSetupPending"), QStringLiteral("appleRouteImportHint"),
        QStringLiteral("biometricReason"),          QStringLiteral("brand"),
        QStringLiteral("deleteConfirm"),            QStringLiteral("discoverable"),
        QStringLiteral("loadFailed"),               QStringLiteral("locationDenied"),
        QStringLiteral("previewNotice"),            QStringLiteral("profilePhotoConsentText"),
        QStringLiteral("profilePhotoVisibility"),   QStringLiteral("savedInOrvanta"),
        QStringLiteral("signInToSave"),             QStringLiteral("welcome")};
    const QString product = QStringLiteral("Orvanta");
    for (const auto& [key, text] : plainTexts(*l))
        EXPECT_EQ(text.contains(product), withProduct.contains(key)) << key.toStdString();
    // importConfirm takes a count and so is not among the plain texts walked above; its use of the
    // name is checked only by this row. The other rows fix the full wording around the name.
    expectAll(*l, {
        {"savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "In Orvanta gespeichert"},
        {"welcome", [](auto& l) { return l.welcome(); }, "Willkommen bei Orvanta"},
        {"biometricReason", [](auto& l) { return l.biometricReason(); }, "Bestätige den Zugriff auf Orvanta."},
        {"deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
         "Diesen Ort aus deinem Archiv in der Orvanta-Cloud löschen?"},
        {"importConfirm", [](auto& l) { return l.importConfirm(4); },
         "4 ausgewählte Orte in der Orvanta-Cloud speichern? Vorhandene Orte werden übersprungen."},
    });
    // Only the start of the text and one later part are fixed, so the rest of the brand line can
    // change without touching this test.
    EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
    EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
}

} // namespace
} // namespace orvanta
