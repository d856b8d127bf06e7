// The Polish catalogue: argument order, the three-form leg count, select outcomes,
// typography, the keys that repeat another key's text, the toolkit's own labels, the keys that
// read as in English and the keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Hands the caller sole ownership of a Polish catalogue, which lives as long as the returned
// pointer. The tables below take the address of this function instead of a catalogue, while each
// rule calls it and keeps its own pointer, so no rule depends on an object that another one holds.
std::unique_ptr<AppLocalizations> polish()
{
    return catalogue(QStringLiteral("pl"));
}

// The initialiser does the work: registration happens while this variable is being set up, so no
// other code here calls it. Nothing reads the bool afterwards, hence the attribute. The unnamed
// namespace keeps the name local to its source file, which lets another language use the same one.
// Should this code move into a static library, the linker may leave the object out, because
// nothing refers to it, and the checks would vanish without an error.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // Has to be the same code as the one polish() loads. Nothing links the two strings, so a
    // change to one needs the same change in the other.
    checks.code = "pl";

    // Each row holds a label, a call and the exact text expected from it. The calls are generic
    // lambdas, so the catalogue type is deduced and need not be spelled out in each row. Numbers
    // passed as integers come out without grouping (1500, 20000, 2000), whereas counts passed as
    // strings keep whatever the caller put in, such as the no-break space in 12 345. Empty
    // arguments leave the blanks of the template standing, which is why some expected texts begin
    // or end with a blank or hold two in a row.
    checks.addTexts("ArgumentsLandInTheirPlaces", &polish,
        {
            { "journeyOwes keeps debtor, creditor, amount",
                [](auto& l) {
                    // Three different letters make a swap visible: were debtor and creditor
                    // exchanged, the text would begin with B instead of A. Equal or empty
                    // arguments could not show that.
                    return l.journeyOwes(
                        QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B")), QStringLiteral("C"));
                },
                "A ma zapłacić B kwotę C" },
            { "journeyOwes with names and money",
                [](auto& l) {
                    // Names and amount are inserted as given. Piotr is not inflected after the
                    // verb, and 12.50 keeps its full stop, so formatting the money is up to the
                    // caller.
                    return l.journeyOwes(QVariant(QStringLiteral("Ola")), QVariant(QStringLiteral("Piotr")),
                        QStringLiteral("12.50 PLN"));
                },
                "Ola ma zapłacić Piotr kwotę 12.50 PLN" },
            { "journeyOwes with empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " ma zapłacić  kwotę " },
            { "connectionHours", [](auto& l) { return l.connectionHours(2, 5); }, "2 godz. 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "printPage", [](auto& l) { return l.printPage(1, 3); }, "Strona 1 z 3" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Od 1 do 12" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(2, 6); },
                "Znajdowanie miejsc: 2 z 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Ładowanie trasy: 7 z 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Przeanalizowane zdjęcia: 5 z 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(5, 80); },
                "Zdjęcia przeanalizowane przez AI: 5 z 80" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Zapisane miejsca: 2 z 9" },
            { "geographyRepairProgress without grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Sprawdzone punkty: 1500 z 20000" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Zaktualizowano: 4 · Do sprawdzenia: 2" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "Grupy: 3. Duplikaty do scalenia: 5. W każdej grupie pozostanie jedno miejsce." },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Miejsca w pliku: 40 · Wybrane: 12" },
            { "importResult shows both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Dodane miejsca: 0 · Pominięte duplikaty: 3" },
            { "importSelected keeps its noun for 1", [](auto& l) { return l.importSelected(1); },
                "Zaimportuj 1 miejsce" },
            { "tourTraceUnavailable keeps its noun for 1", [](auto& l) { return l.tourTraceUnavailable(1); },
                "Trasa niedostępna dla odcinków: 1." },
            { "tourDay with a negative number", [](auto& l) { return l.tourDay(-1); }, "Dzień -1" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(2000); }, "Przystanek 2000" },
            { "galleryAnalyseSelected takes the caller's grouping",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12\u00a0345")); },
                "Analizuj zdjęcia (12\u00a0345)" },
            { "importMaximumPlaces puts the number before the noun",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2\u00a0000")); },
                "Do 2\u00a0000 miejsc na plik" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Do 20 MB na plik" },
            { "galleryAddSelected names the section by its title",
                [](auto& l) { return l.galleryAddSelected(3); }, "Dodaj do sekcji Miejsca (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ola")); },
                "Ola wysłał(a) Ci prośbę o udostępnienie." },
            { "biometricSetupPending with an empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Dokończ logowanie, aby włączyć ." },
            { "incomingGuide with an empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Przewodnik · " },
        });

    // A fixed noun form after a number is right for one group of counts only ("Pominięto 5 duplikaty"),
    // so every template names what it counts first and puts the count after it.
    checks.addTexts("CountsFollowTheNounsTheyCount", &polish,
        {
            { "galleryPhotoCount", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("22")); },
                "Zdjęcia: 22" },
            { "galleryPhotosCount", [](auto& l) { return l.galleryPhotosCount(5); }, "Zdjęcia: 5" },
            { "tourAiVerifyBeforeSave asks the user to act",
                [](auto& l) { return l.tourAiVerifyBeforeSave(2); },
                "Aby zapisać, zweryfikuj lub odznacz miejsca bez pozycji: 2." },
        });

    // A code is matched by the part after its last dot: "Kind.tour" is looked up as "tour" and
    // gives "Wycieczka". Each method has its own set of cases, so a code has to be checked with
    // the method that receives it. Two neighbouring rows are easy to mix up: the field "position"
    // is a place in a sequence and reads "Kolejność", while "latitude" is a point on the map and
    // reads "Pozycja".
    checks.addTexts("SelectMessagesPickTheirCase", &polish,
        {
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Przystanek" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Wyszukiwanie AI" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("Kind.tour")); },
                "Wycieczka" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopia zapisana" },
            { "verb failed", [](auto& l) { return l.activityVerb(QStringLiteral("failed")); },
                "Niepowodzenie" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Wylogowano" },
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Kolejność" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Pozycja" },
            { "field collection_ids",
                [](auto& l) { return l.activityField(QStringLiteral("collection_ids")); }, "Kolekcja" },
            { "detail email is signing in with email",
                [](auto& l) { return l.activityDetail(QStringLiteral("email")); }, "Logowanie przez e-mail" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Zażądano połączenia" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Zażądano wskazówek dojazdu" },
            { "detail passkey", [](auto& l) { return l.activityDetail(QStringLiteral("passkey")); },
                "Zaloguj się kluczem dostępu" },
            { "summary place",
                [](auto& l) {
                    // The summary is the label of the kind, a middle dot between blanks, then the
                    // second argument unchanged: "place" and "Ola" give "Miejsce · Ola".
                    return l.receivedShareSummary(QStringLiteral("place"), QStringLiteral("Ola"));
                },
                "Miejsce · Ola" },
            { "summary archive",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Ola"));
                },
                "Archiwum · Ola" },
            { "summary after the last dot",
                [](auto& l) {
                    // The cut at the last dot applies to the kind here as well: "share.tour"
                    // becomes "tour" and reads "Wycieczka". The second argument is not translated.
                    return l.receivedShareSummary(QStringLiteral("share.tour"), QStringLiteral("Orvanta"));
                },
                "Wycieczka · Orvanta" },
        });

    // The escapes make characters visible that are easily confused on screen. An escape of this
    // form takes exactly four hexadecimal digits, so in the username rule the digits 2013 form the
    // en dash and the 30 after them is ordinary text, giving 3–30. An empty collection name still
    // leaves both quotation marks in place, and the percent sign follows its number directly.
    checks.addTexts("TypographyIsKept", &polish,
        {
            { "deleteCollectionTitle Polish quotes",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Kraków")); },
                "Usunąć \u201eKraków\u201d?" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Usunąć \u201e\u201d?" },
            { "moveAfter Polish quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Wawel")); },
                "Po \u201eWawel\u201d" },
            { "percent without a space",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Intensywność · 40%" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 małych liter, cyfr lub _" },
            { "running action ellipsis", [](auto& l) { return l.calculatingDistance(); },
                "Obliczanie trasy\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); }, "Kraj (kod: IT, FR, \u2026)" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Twoja mapa\nzaczyna się tutaj." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Miejsce do zapamiętania.\nTwoja następna podróż." },
        });

    // The labels that the toolkit itself gives in Polish.
    checks.addTexts("ToolkitLabelsAreTheUsualOnes", &polish,
        {
            { "cancel", [](auto& l) { return l.cancel(); }, "Anuluj" },
            { "close", [](auto& l) { return l.close(); }, "Zamknij" },
            { "share", [](auto& l) { return l.share(); }, "Udostępnij" },
            { "galleryAll is the year selection", [](auto& l) { return l.galleryAll(); }, "Wybierz rok" },
            { "journeyRefresh", [](auto& l) { return l.journeyRefresh(); }, "Odśwież" },
            { "remove is the delete tooltip", [](auto& l) { return l.remove(); }, "Usuń" },
        });

    // The product name appears in exactly the texts that carry it in English.
    checks.addTexts("ProductNameStandsWhereExpected", &polish,
        {
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Zapisać 4 wybrane miejsca w chmurze Orvanta? Istniejące miejsca zostaną pominięte." },
            { "welcome", [](auto& l) { return l.welcome(); }, "Witamy w Orvanta" },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Zapisano w Orvanta" },
            { "biometricReason", [](auto& l) { return l.biometricReason(); },
                "Potwierdź dostęp do Orvanta." },
            { "discoverable", [](auto& l) { return l.discoverable(); },
                "Zezwól użytkownikom Orvanta na znalezienie mnie" },
        });

    // The last two digits decide before the last one does. 22 ends in 2 and takes "odcinki", but
    // 12 and 112 end in 12 and take "odcinków"; 104 ends in 04 and is back at "odcinki". Only 1
    // itself takes "odcinek", so 21 and 101 go with the larger group. The counts sit on both sides
    // of each of these borders, so dropping a row leaves a border unchecked. One million shows
    // that no grouping is added.
    checks.addCountList("LegCountTakesThreeFormsAndPhotoTotalOne", &polish,
        &AppLocalizations::tourTraceLegCount,
        {
            { 1, "1 odcinek" },
            // few: last digit 2 to 4, except 12 to 14
            { 2, "2 odcinki" },
            { 3, "3 odcinki" },
            { 4, "4 odcinki" },
            { 22, "22 odcinki" },
            { 104, "104 odcinki" },
            { 1002, "1002 odcinki" },
            // many reads as the other form; 21 and 101 are not "one" in Polish
            { 0, "0 odcinków" },
            { 5, "5 odcinków" },
            { 11, "11 odcinków" },
            { 12, "12 odcinków" },
            { 14, "14 odcinków" },
            { 21, "21 odcinków" },
            { 25, "25 odcinków" },
            { 101, "101 odcinków" },
            { 112, "112 odcinków" },
            { 1000000, "1000000 odcinków" },
        });

    // A question counts its places with the noun in the form each count takes, not in brackets.
    checks.addCountList("QuestionsCountTheirPlaces", &polish, &AppLocalizations::addAllToMapConfirm,
        {
            { 1, "Dodać 1 miejsce do mapy? Istniejące miejsca zostaną pominięte." },
            { 3, "Dodać 3 miejsca do mapy? Istniejące miejsca zostaną pominięte." },
            { 22, "Dodać 22 miejsca do mapy? Istniejące miejsca zostaną pominięte." },
            { 12, "Dodać 12 miejsc do mapy? Istniejące miejsca zostaną pominięte." },
            { 21, "Dodać 21 miejsc do mapy? Istniejące miejsca zostaną pominięte." },
        });

    // Uses the same seventeen counts as the leg table above, so both messages are held to the same
    // borders with opposite outcomes: three noun forms there, one fixed text here. The noun
    // "zdjęć" depends on "liczba" and not on the number, which is why it can stay unchanged for 1.
    // The lambda captures nothing and loads its own catalogue, so it can run long after the
    // registering function has returned.
    checks.addRule("LegCountTakesThreeFormsAndPhotoTotalOne", [] {
        auto l = polish();
        // The photo total is one template for every count, 1 included.
        expectOneTextForEveryCount(*l, &AppLocalizations::galleryRecognitionTotal, "Łączna liczba zdjęć: %1",
            { 1, 2, 3, 4, 22, 104, 1002, 0, 5, 11, 12, 14, 21, 25, 101, 112, 1000000 });
    });

    checks.addRule("CountsFollowTheNounsTheyCount", [] {
        auto l = polish();
        // Every form is listed by itself because the noun changes with the count, as the questions
        // above show: 1 miejsce, 3 miejsca, 12 miejsc. Participles that agree with a counted noun,
        // such as "wybrane", belong here too. When a message starts to count something new, add
        // all the forms its noun can take after a number, not only the dictionary form.
        expectNoBareCountNouns(*l,
            { "miejsce", "miejsca", "miejsc", "wybrane", "wybranych", "duplikat", "duplikaty", "duplikatów",
                "punkt", "punkty", "punktów", "zdjęcie", "zdjęcia", "zdjęć", "trasa", "trasy", "tras",
                "odcinek", "odcinki", "odcinków", "grupa", "grupy", "grup" });
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = polish();
        // Unknown codes, the empty code and codes in another letter case read as the generic label.
        const QString activity = QString::fromUtf8("Aktywność");
        // Each code fails in its own way. The empty string has nothing to look up, "x." has
        // nothing left after its last dot, and "Place" differs from a known code only by its
        // capital, so matching must respect letter case.
        expectGenericNounLabels(*l, { QString(), "created", "google", "Place", "x." }, activity);
        // Only the kind falls back; the second argument "A" still appears after the dot. The
        // generic word differs from the one for activities: "Treść" here, "Aktywność" in the other
        // two calls.
        expectGenericShareSummary(*l, { QString(), "created", "google", "Place", "x." }, "A", "Treść · A");
        // Verbs are checked with a code of their own choosing: "place" has a label as the kind of
        // a share, yet it names no verb, so it has to end at the generic label.
        expectGenericVerbLabel(*l, { "place" }, activity);
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = polish();
        // Across every message: the ellipsis character, no straight quotes, no blank before : ? ! or %,
        // the low-high quotes only around the two inserted names, and line breaks only in the two texts
        // that are set on two lines.
        const QRegularExpression blankBefore(QStringLiteral(" [:?!%]"));
        // Collected once and used by all the searches below, so they look at the same set of
        // texts.
        const auto texts = everyText(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // No Polish text may hold an apostrophe at all, not even inside a word. A wording that
        // needs one has to use the typographic character.
        expectNowhere(texts, QLatin1Char('\''), "straight apostrophe");
        expectNowhere(texts, QLatin1Char('"'), "straight quotes");
        // Polish closes with U+201D, as the rows above expect, so U+201C has no use in this
        // catalogue and would point to a pair copied from English.
        expectNowhere(texts, QChar(0x201C), "English opening quote");
        // The pattern wants one ordinary blank directly before one of the four marks: "40%" passes
        // and "40 %" is reported.
        expectNowhere(texts, blankBefore, "blank before punctuation");
        // Only the opening mark is searched for. The rows of the same name compare both marks of
        // the pair, in deleteCollectionTitle and moveAfter.
        expectOnlyIn(texts, QChar(0x201E), quotedNameKeys(), "low-high quotes");
        expectOnlyIn(texts, QLatin1Char('\n'), twoLineKeys(), "line breaks");
    });

    // Only these texts read exactly as in English; every other one is Polish.
    checks.addRule("EnglishWordingOnlyWhereListed", [] {
        // The temporary catalogue lives until the whole call has ended, so passing a reference to
        // it is sound. "transport" and "tourCostTransport" are both listed because they must also
        // agree with each other, as the next rule demands; translating one means translating the
        // other and removing both from here.
        expectPlainTextsAsInEnglishOnly(*polish(),
            { QStringLiteral("administrator"), QStringLiteral("alphabeticalAscending"),
                QStringLiteral("alphabeticalDescending"), QStringLiteral("sharingLinkShort"),
                QStringLiteral("tourCostTransport"), QStringLiteral("transport") });
    });

    checks.addRule("KeysThatShareTextAgree", [] {
        auto l = polish();
        // Each pair names two keys that must give the same text. Whoever rewords one has to reword
        // its partner in the same change, or delete the pair if the two are meant to differ from
        // then on.
        expectSameTexts(*l,
            {
                { "galleryHistorySelectedPhotos", "gallerySelectedPhotos" },
                { "iconActivities", "tourCostActivity" },
                { "journeyGroupTour", "groupTourSwitch" },
                { "sharingProfileRequiredTitle", "completeSharingProfile" },
                { "transport", "tourCostTransport" },
                { "venueDetailsTitle", "accountInfo" },
                { "visitedPlacesLabel", "alreadyVisited" },
            });
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = polish();
        // The rows of this name fix the wording of a few messages; this call covers the whole
        // catalogue with English as the measure. The second argument has to describe the same set
        // as the first, here all messages.
        expectProductNameWhereEnglishHasIt(everyText(*l), Messages::Every);
        // The sign after the name takes two bytes in UTF-8, so the literal is decoded as such
        // before the comparison. Only the beginning is fixed here and only one further phrase
        // below, which leaves the rest of the text free to change.
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta®")));
        EXPECT_TRUE(l->brand().contains(QStringLiteral("Orvanta Labs")));
    });
    // Rows and rules only take part if they were added before this point.
    return checks;
});

} // namespace
} // namespace orvanta
