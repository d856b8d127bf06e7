// The Finnish catalogue: where arguments land (case endings after a colon, ratios,
// argument order), plural and select outcomes, typography, the keys that repeat another key's text
// and the keys that carry the product name.

#include "language_checks.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Holds the Finnish message catalogue to fixed wording, with most of its attention on inflection:
// names that stay in their base form, endings after numbers, and the partitive after counts. The
// registration below hands over a lambda that builds one LanguageChecks object from tables, a
// count list and rules. Tables and count list are given finnish() as a factory; rules create the
// catalogue when they run, and one of them also creates the English catalogue to compare against.
// Tables state complete texts for chosen arguments, while the rules look across groups of messages
// or at properties that a single example can't show.
std::unique_ptr<AppLocalizations> finnish()
{
    return catalogue(QStringLiteral("fi"));
}

// The forms a count takes after it (partitive, or a case of the plural); after a bare number they read
// wrong for 1, so a text names such a count after a label or in a plural message.
const QStringList kFiCountNouns
    = { QStringLiteral("paikkaa"), QStringLiteral("paikoille"), QStringLiteral("kaksoiskappaletta"),
          QStringLiteral("ryhmää"), QStringLiteral("pistettä"), QStringLiteral("osuutta"),
          QStringLiteral("etappia"), QStringLiteral("kuvaa"), QStringLiteral("reittiä") };

// The call happens during the initialisation of namespace-scope objects, and the variable merely
// gives it a place to stand. It comes after kFiCountNouns, so the nouns are initialised first. The
// lambda needs no capture for them or for finnish(), as both are at namespace scope.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // The label has to agree with the language requested in finnish(), where the code is written
    // out a second time.
    checks.code = "fi";

    checks.addTexts("ArgumentsLandInTheirPlaces", &finnish,
        {
            { "journeyOwes: debtor, creditor, amount",
                [](auto& l) {
                    // The sentence keeps the order of the arguments, unlike the Spanish one. A
                    // Finnish name would normally take an ending for the receiver, which can't be
                    // added to an arbitrary string. The word "henkilölle" carries that ending, so
                    // "Eero" can stay unchanged, and "summan" does the same for the amount. With
                    // empty arguments these fixed words remain along with the blanks around them.
                    return l.journeyOwes(QVariant(QStringLiteral("Aino")), QVariant(QStringLiteral("Eero")),
                        QStringLiteral("12.50 EUR"));
                },
                "Aino maksaa henkilölle Eero summan 12.50 EUR" },
            { "journeyOwes empty arguments keep the fixed words",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " maksaa henkilölle  summan " },
            { "positionRange ending after a colon", [](auto& l) { return l.positionRange(12); },
                "1:stä 12:een" },
            { "positionRange single entry", [](auto& l) { return l.positionRange(1); }, "1:stä 1:een" },
            { "sharingSendTo keeps the name in its base form",
                [](auto& l) { return l.sharingSendTo(QStringLiteral("Anna")); }, "Lähetä käyttäjälle Anna" },
            { "sharedBy", [](auto& l) { return l.sharedBy(QStringLiteral("Mikko")); }, "Jakaja: Mikko" },
            { "connectionInfoChecked",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("3.5.2025")); },
                "Tutkittu 3.5.2025" },
            { "geographyCountsIncomplete joins with a hyphen",
                [](auto& l) { return l.geographyCountsIncomplete(1); },
                "Paikat, joilta puuttuvat vielä kaupunki- ja maatiedot: 1." },
            { "printPage", [](auto& l) { return l.printPage(2, 7); }, "Sivu 2/7" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Tarkistetut pisteet: 1500/20000" },
            { "galleryProgress has blanks around the slash", [](auto& l) { return l.galleryProgress(5, 80); },
                "Analysoidut kuvat: 5 / 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(3, 40); },
                "Tekoälyllä analysoidut kuvat: 3/40" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Tallennetut paikat: 2/9" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Paikkojen etsiminen: 1/6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Ladataan reittiä: 7/8" },
            { "importPreviewCount: total, then selected",
                [](auto& l) { return l.importPreviewCount(40, 12); },
                "Paikkoja tiedostossa: 40 · Valittu: 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Lisätyt paikat: 0 · Ohitetut kaksoiskappaleet: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Päivitetty: 4 · Tarkastettavaksi: 2" },
            { "mergeAllPlacesSummary: groups, then duplicates",
                [](auto& l) { return l.mergeAllPlacesSummary(1, 3); },
                "Ryhmiä: 1. Yhdistettäviä kaksoiskappaleita: 3. Kuhunkin ryhmään jää yksi paikka." },
            { "connectionHours with the Finnish hour abbreviation",
                [](auto& l) { return l.connectionHours(1, 5); }, "1 t 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "galleryRecognitionTotal has no singular", [](auto& l) { return l.galleryRecognitionTotal(1); },
                "Kuvia yhteensä: 1" },
            { "galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); },
                "Kuvia yhteensä: 0" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QString::fromUtf8("12\u00a0345")); },
                "Analysoi 12\u00a0345 kuvaa" },
            { "importMaximumPlaces",
                [](auto& l) { return l.importMaximumPlaces(QString::fromUtf8("2\u00a0000")); },
                "Enintään 2\u00a0000 paikkaa tiedostoa kohden" },
            { "importMaximumFileSize in megabytes", [](auto& l) { return l.importMaximumFileSize(20); },
                "Enintään 20 Mt tiedostoa kohden" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Lisää Sijainnit-osioon (3)" },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Eeva")); },
                "Eeva lähetti sinulle jakamispyynnön." },
            { "tourDay", [](auto& l) { return l.tourDay(12); }, "Päivä 12" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(4); }, "Pysähdys 4" },
            // Saving is blocked until the unplaced locations are verified or deselected.
            { "tourAiVerifyBeforeSave", [](auto& l) { return l.tourAiVerifyBeforeSave(4); },
                "Ennen tallennusta vahvista paikat, joilla ei ole sijaintia, tai poista niiden valinta: 4." },
        });

    // Keys, not words for display, go into these messages, so the expected texts show which case
    // was chosen. "x.photo" counts as photo and gives "Valokuva". The two coordinates share
    // "Sijainti", which means a change to either one reads the same to the user.
    checks.addTexts("SelectMessagesPickTheirCase", &finnish,
        {
            // A tour stop is the noun, not the command to halt.
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Pysähdys" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "Valokuva" },
            { "kind geography", [](auto& l) { return l.activityKind(QStringLiteral("geography")); },
                "Kaupungit ja maat" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Kopio tallennettu" },
            { "verb signed_in", [](auto& l) { return l.activityVerb(QStringLiteral("signed_in")); },
                "Kirjautunut sisään" },
            // The position of a stop in its tour, not a purchase order.
            { "field position is the order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Järjestys" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Sijainti" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Sijainti" },
            { "field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
                "Päivät" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Puhelupyyntö" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Reittiohjepyyntö" },
            { "detail apple", [](auto& l) { return l.activityDetail(QStringLiteral("apple")); },
                "Kirjaudu sisään Applella" },
            { "summary archive",
                [](auto& l) {
                    // The kind selects "Arkisto" and the sender is inserted without an ending,
                    // which works because the dot separates the two and no grammar connects them.
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Eeva"));
                },
                "Arkisto · Eeva" },
            { "summary after the last dot",
                [](auto& l) {
                    // The part up to the last dot is ignored, leaving "tour" and so "Kierros". The
                    // generic word "Sisältö" would mean that the prefix had been taken as part of
                    // the key.
                    return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Eeva"));
                },
                "Kierros · Eeva" },
            { "summary capitalised kind",
                [](auto& l) {
                    // A capital letter is enough to miss the case: "Place" gives "Sisältö", while
                    // "place" in the next entry gives "Paikka". The keys must therefore arrive in
                    // lower case.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Sisältö · Orvanta" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
                "Paikka · " },
        });

    checks.addTexts("TypographyIsKept", &finnish,
        {
            { "blank before the percent sign",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Voimakkuus · 40 %" },
            { "deleteCollectionTitle typographic quotes",
                [](auto& l) { return l.deleteCollectionTitle(QString()); }, "Poistetaanko \u201c\u201d?" },
            { "moveAfter typographic quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Turku")); },
                "Kohteen \u201cTurku\u201d jälkeen" },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("reitti.gpx")); },
                "Tiedosto · reitti.gpx" },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Opas \u00b7 " },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Viimeistele kirjautuminen, jotta voit ottaa toiminnon  käyttöön." },
            { "loading ellipsis character", [](auto& l) { return l.loading(); }, "Ladataan\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Maa (koodi: IT, FR, \u2026)" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 pientä kirjainta, numeroa tai _" },
            { "sort runs through the Finnish alphabet", [](auto& l) { return l.alphabeticalAscending(); },
                "A\u2013Ö" },
            { "sort descending", [](auto& l) { return l.alphabeticalDescending(); }, "Ö\u2013A" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Karttasi\nalkaa tästä." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Paikka, joka muistetaan.\nSeuraava matkasi." },
            { "signInFailed", [](auto& l) { return l.signInFailed(); },
                "Apple-kirjautuminen ei ole vielä käytettävissä. Yritä myöhemmin uudelleen." },
        });

    // The product name appears in exactly the plain texts that carry it in English, taking Finnish
    // endings or compounds.
    checks.addTexts("ProductNameStandsWhereExpected", &finnish,
        {
            { "deleteConfirm compound", [](auto& l) { return l.deleteConfirm(); },
                "Poistetaanko tämä paikka Orvanta-pilviarkistostasi?" },
            { "loadFailed compound", [](auto& l) { return l.loadFailed(); },
                "Orvanta-pilveä ei voitu ladata. Tarkista yhteys ja yritä uudelleen." },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Tallennetaanko 4 valittua paikkaa Orvanta-pilveen? Olemassa olevat paikat ohitetaan." },
        });

    // One takes the nominative "osuus" and the other listed counts take the partitive "osuutta",
    // zero included. The values 21 and 101 matter because they end in 1: a rule that looked at the
    // last digit would wrongly give "21 osuus". The value 11 guards against the same slip among
    // the teens.
    checks.addCountList("LegCountFollowsFinnishPlurals", &finnish, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 osuutta" },
            { 1, "1 osuus" },
            { 2, "2 osuutta" },
            { 11, "11 osuutta" },
            { 21, "21 osuutta" },
            { 101, "101 osuutta" },
        });

    // Finnish changes the noun with its case, so one word may need several entries: "paikkaa" and
    // "paikoille" are both forms of the same noun. A text that uses a further form after a count
    // calls for that form in the list. The temporary catalogue stays alive until the call has
    // returned.
    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*finnish(), kFiCountNouns); });

    // Every argument of every message reaches its text, and no placeholder is left unfilled.
    checks.addRule("EveryArgumentReachesItsText", [] {
        auto l = finnish();
        // The arguments are marked so that they can be found again in the text, even where Finnish
        // places them differently from other languages or attaches an ending after a colon.
        const auto texts = messageTexts(*l, Messages::WithArguments, markedArguments(7300));
        // A fixed size keeps the loop from passing on a short or empty list. It equals the number
        // in the Spanish checks, so a message with arguments that is added or dropped changes both
        // places. A mismatch is reported without stopping the loop.
        EXPECT_EQ(texts.size(), 65);
        for (const MessageText& m : texts)
            expectArgumentsFilledIn(m);
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = finnish();
        // An empty key, an unlisted word and a capitalised one must each give "Toiminta". The
        // table above shows keys with their own word, and this call shows what is left for the
        // rest.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Toiminta"));
        // In the fallback the sender stays in place: the unknown kind becomes "Sisältö" and the
        // summary still ends in "Eeva".
        expectGenericShareSummary(*l, { QString(), "google", "Tour" }, "Eeva", "Sisältö · Eeva");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = finnish();
        // No plain text falls back to three full stops or straight double quotes.
        const auto texts = plainTexts(*l);
        // Texts such as "Ladataan…" pass, since their ellipsis is one character.
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // Curly quotes aren't searched for, as this catalogue uses them around names: “Turku” in
        // moveAfter is the accepted form. That is the opposite of the Spanish rule, which rejects
        // curly marks too, so the two can't share one list of forbidden characters.
        expectNowhere(texts, u'"', "straight double quotes");
    });

    // Only the minutes template and the join of the AI review's two findings read as in English; every
    // other message is Finnish.
    checks.addRule("OnlyTheMinutesMatchEnglish", [] {
        auto fi = finnish();
        auto en = english();
        // The list is shorter than the Spanish one because the sort labels, the colour and the
        // hours template have Finnish forms of their own. Messages::Every includes texts with
        // arguments, without which neither of the two listed templates would be compared. An
        // additional key in the result points to a text that reads as in English.
        expectKeys(keysAsInEnglish(messageTexts(*fi, Messages::Every, markedArguments(7300))),
            { QStringLiteral("connectionMinutes"), QStringLiteral("galleryAiOutcome") }, "as in English");
        // The hours template is compared directly as well. Its Finnish hour sign is "t", as in "1
        // t 5 min", so the texts differ even though the numbers and the minutes sign are alike.
        // Both catalogues are held in local variables and get the same arguments, which leaves the
        // wording as the sole source of a difference.
        EXPECT_NE(fi->connectionHours(2, 0), en->connectionHours(2, 0));
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = finnish();
        // The positions come from the English catalogue, so a product name added to or removed
        // from an English plain text has to be followed here. Compounds such as "Orvanta-pilveä"
        // keep the name whole at their start. Finnish has no articles, so the Spanish search for
        // one has no counterpart in this rule.
        expectProductNameWhereEnglishHasIt(plainTexts(*l), Messages::Plain);
        // The comparison stops after the name, which leaves room for a case ending: "Tervetuloa
        // Orvantaan" would pass, and so would the bare name. Spanish adds no ending, and its table
        // can state the complete welcome text.
        EXPECT_TRUE(l->welcome().startsWith(QStringLiteral("Tervetuloa Orvanta")));
        EXPECT_TRUE(l->brand().startsWith(QString::fromUtf8("Orvanta\u00ae")));
    });
    return checks;
});

} // namespace
} // namespace orvanta
