// The Filipino catalogue: where arguments land (personal markers, progress counts,
// the amount before the creditor), the literal "one" form of the leg count, select outcomes,
// typography, the keys that read as in English and the keys that carry the product name.

#include "language_checks.h"

#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Pins the wording of the "fil" catalogue in two ways: tables compare single messages with exact
// expected texts, and rules sweep whole groups of messages for things that must or must not occur.
// A namespace-scope constant hands the builder of these checks to registerLanguageChecks, so
// linking the file in is enough and no other code has to name it. Tables receive the address of
// the factory below, while rules call it themselves and own the catalogue they get for the length
// of their body. The checks share no mutable state, so none depends on another having run first.
// Several names occur both as a table and as a rule; the two halves complement each other.
std::unique_ptr<AppLocalizations> filipino()
{
    // The caller owns the result. A rule must therefore keep the pointer in a local variable while
    // it uses references into the catalogue.
    return catalogue(QStringLiteral("fil"));
}

// The initialiser is there for its side effect, the registration call, and nothing here reads the
// value, hence maybe_unused. The unnamed namespace lets each language file define a constant of
// this same name without a clash at link time.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // The same code that filipino() passes to catalogue(); the two have to stay equal, or the
    // checks would be filed under one language and read another.
    checks.code = "fil";

    // Each row holds a label, a call and the full expected text. The numbers within a row differ,
    // so swapped arguments show: printPage(2, 7) must give "Pahina 2 ng 7", never "7 ng 2". Rows
    // with an empty string or 0 show which words and blanks belong to the message itself. Integers
    // appear without grouping (1500, 20000), whereas string arguments such as "12,345" keep the
    // digits and separators the caller chose.
    checks.addTexts("ArgumentsLandInTheirPlaces", &filipino,
        {
            { "journeyOwes: debtor, then amount, then creditor",
                [](auto& l) {
                    // The parameters run debtor, creditor, amount, but the sentence runs debtor,
                    // amount, creditor. Maria, Jose and 12.50 PHP thus become "si Maria ng 12.50
                    // PHP kay Jose". Both people are QVariant, so the compiler would accept them
                    // the wrong way round; only the text shows it.
                    return l.journeyOwes(QVariant(QStringLiteral("Maria")), QVariant(QStringLiteral("Jose")),
                        QStringLiteral("12.50 PHP"));
                },
                "Dapat magbayad si Maria ng 12.50 PHP kay Jose" },
            { "journeyOwes empty arguments keep the fixed words",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                "Dapat magbayad si  ng  kay " },
            { "printPage: page, then pages", [](auto& l) { return l.printPage(2, 7); }, "Pahina 2 ng 7" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Sinuri ang 1500 sa 20000 puntos" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Nasuri ang 5 sa 80 larawan" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(3, 40); },
                "3 sa 40 larawan ang nasuri ng AI" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Nai-save ang 2 sa 9 lugar" },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Paghahanap ng mga lugar: 1 ng 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Naglo-load ng ruta: 7 ng 8" },
            { "importPreviewCount: total, then selected",
                [](auto& l) { return l.importPreviewCount(40, 12); }, "40 lugar sa file · 12 napili" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "0 na lugar ang naidagdag · 3 na duplicate ang nilaktawan" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Na-update: 4 · Para suriin: 2" },
            { "mergeAllPlacesSummary: groups, then duplicates",
                [](auto& l) { return l.mergeAllPlacesSummary(1, 3); },
                "1 grupo: 3 duplicate na pagsasamahin. Isang lugar ang matitira sa bawat grupo." },
            { "sharedBy takes the marker ni", [](auto& l) { return l.sharedBy(QStringLiteral("Ana")); },
                "Ibinahagi ni Ana" },
            { "shareRequestFrom takes the marker ang",
                [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ana")); },
                "Nagpadala sa iyo ang Ana ng kahilingan sa pagbabahagi." },
            { "sharingSendTo", [](auto& l) { return l.sharingSendTo(QStringLiteral("Ben")); },
                "Ipadala sa Ben" },
            { "connectionHours as in English", [](auto& l) { return l.connectionHours(1, 5); }, "1 h 5 min" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 min" },
            { "galleryRecognitionTotal has no singular", [](auto& l) { return l.galleryRecognitionTotal(1); },
                "Kabuuang larawan: 1" },
            { "galleryRecognitionTotal 0", [](auto& l) { return l.galleryRecognitionTotal(0); },
                "Kabuuang larawan: 0" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12,345")); },
                "Suriin ang 12,345 larawan" },
            { "importMaximumPlaces", [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "Hanggang 2,000 na lugar bawat file" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Hanggang 20 MB bawat file" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Idagdag sa Mga Lokasyon (3)" },
            { "geographyCountsIncomplete links the count with na",
                [](auto& l) { return l.geographyCountsIncomplete(1); },
                "Kailangan pa rin ang datos ng lungsod at bansa para sa 1 na lugar." },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "Mula 1 hanggang 12" },
            { "tourDay", [](auto& l) { return l.tourDay(12); }, "Araw 12" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(4); }, "Hinto 4" },
            // Travel legs are parts of the route, not body legs.
            { "tourTraceUnavailable counts route parts", [](auto& l) { return l.tourTraceUnavailable(1); },
                "Hindi magagamit ang ruta para sa 1 bahagi." },
        });

    // Keys are matched exactly, by the part after the last dot: "x.photo" yields the label for
    // photo. Different keys may share a label, as latitude and longitude do with "Posisyon". This
    // table covers keys that have a label of their own, plus a few summaries; the rule of the same
    // name further down covers the keys that fall back to the generic label.
    checks.addTexts("SelectMessagesPickTheirCase", &filipino,
        {
            { "kind account", [](auto& l) { return l.activityKind(QStringLiteral("account")); }, "Account" },
            // A tour stop is the noun, not the command to halt.
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Hinto" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "Larawan" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); },
                "Paghahanap gamit ang AI" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Na-save ang kopya" },
            { "verb signed_out", [](auto& l) { return l.activityVerb(QStringLiteral("signed_out")); },
                "Naka-sign out" },
            // The place of a stop in its tour, not a purchase order.
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Pagkakasunod-sunod" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); },
                "Posisyon" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Posisyon" },
            { "field last_name", [](auto& l) { return l.activityField(QStringLiteral("last_name")); },
                "Apelyido" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Hiniling na tawag" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Hiniling na direksyon" },
            // Printing a tour, not a tour of printing.
            { "detail tour_print", [](auto& l) { return l.activityDetail(QStringLiteral("tour_print")); },
                "Pag-print ng paglilibot" },
            { "summary archive",
                [](auto& l) {
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Ana"));
                },
                "Archive · Ana" },
            { "summary after the last dot",
                [](auto& l) {
                    // The prefix up to the last dot is dropped before the kind is chosen, so
                    // "shared.tour" reads as tour and gives "Paglilibot".
                    return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Ana"));
                },
                "Paglilibot · Ana" },
            { "summary capitalised kind",
                [](auto& l) {
                    // Matching is case-sensitive: "Place" misses the case that "place" hits in the
                    // next row ("Lugar") and ends at the generic "Nilalaman". The sender is
                    // inserted as given, even when it is the product name.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Nilalaman · Orvanta" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
                "Lugar · " },
        });

    // Characters that are easily confused are mostly written as escapes, so that an editor cannot
    // quietly swap a curly quote, dash or ellipsis for its ASCII lookalike. The empty title and
    // name rows show that the quotes, the middle dot and the blank after it are part of the
    // message and remain when there is nothing to insert. Line breaks inside a title are compared
    // too.
    checks.addTexts("TypographyIsKept", &filipino,
        {
            { "no blank before the percent sign",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "Tindi · 40%" },
            { "deleteCollectionTitle typographic quotes",
                [](auto& l) { return l.deleteCollectionTitle(QString()); }, "Burahin ang \u201c\u201d?" },
            { "moveAfter typographic quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Vigan")); },
                "Pagkatapos ng \u201cVigan\u201d" },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("ruta.gpx")); },
                "File · ruta.gpx" },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Gabay \u00b7 " },
            { "loading ellipsis character", [](auto& l) { return l.loading(); }, "Naglo-load\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Bansa (code: IT, FR, \u2026)" },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 maliliit na titik, numero o _" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Ang iyong mapa\nnagsisimula rito." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Isang lugar na hindi malilimutan.\nAng iyong susunod na paglalakbay." },
            { "signInFailed softens the retry", [](auto& l) { return l.signInFailed(); },
                "Hindi pa available ang pag-sign in sa Apple. Pakisubukang muli mamaya." },
            { "retry", [](auto& l) { return l.retry(); }, "Subukan muli" },
            { "hyphenated affix on an English verb", [](auto& l) { return l.signedInAccount(); },
                "Naka-sign in" },
        });

    // The product name appears in exactly the plain texts that carry it in English and is never
    // inflected.
    checks.addTexts("ProductNameStandsWhereExpected", &filipino,
        {
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Alisin ang lugar na ito mula sa iyong Orvanta cloud archive?" },
            { "loadFailed", [](auto& l) { return l.loadFailed(); },
                "Hindi ma-load ang Orvanta cloud. Suriin ang iyong koneksyon at subukan muli." },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "I-save ang 4 napiling lugar sa Orvanta cloud? Lalaktawan ang mga umiiral na lugar." },
            { "savedInOrvanta", [](auto& l) { return l.savedInOrvanta(); }, "Naka-save sa Orvanta" },
        });

    // Filipino files most counts under "one", but the literal "1 bahagi" fits the count 1 alone.
    checks.addCountList("LegCountTakesTheLiteralOneForOneOnly", &filipino,
        &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 bahagi" },
            { 1, "1 bahagi" },
            { 2, "2 bahagi" },
            { 3, "3 bahagi" },
            { 4, "4 bahagi" },
            { 6, "6 bahagi" },
            { 9, "9 bahagi" },
            { 10, "10 bahagi" },
            { 11, "11 bahagi" },
            { 21, "21 bahagi" },
            { 101, "101 bahagi" },
        });

    // Every argument of every message reaches its text, and no placeholder is left unfilled.
    checks.addRule("EveryArgumentReachesItsText", [] {
        auto l = filipino();
        const auto texts = messageTexts(*l, Messages::WithArguments, markedArguments(7300));
        // Pins how many messages take arguments, so that the loop below cannot pass merely because
        // the list came back empty or short. Adding or removing such a message means changing this
        // number. A mismatch is reported without ending the rule, and the texts that were found
        // are still checked.
        EXPECT_EQ(texts.size(), 65);
        for (const MessageText& m : texts)
            expectArgumentsFilledIn(m);
    });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = filipino();
        // Three ways to miss every case: an empty key, an unknown word, and a known word with a
        // capital. "Tour" must not be taken for "tour", so all three have to give "Aktibidad".
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QStringLiteral("Aktibidad"));
        // The same three misses for the share summary. Only the kind falls back; the sender still
        // follows the separator, giving "Nilalaman · Ana".
        expectGenericShareSummary(*l, { QString(), "google", "Tour" }, "Ana", "Nilalaman · Ana");
    });

    checks.addRule("TypographyIsKept", [] {
        auto l = filipino();
        // No plain text falls back to three full stops or straight double quotes, and none uses the
        // polite particle: the user is addressed in the familiar singular.
        const auto texts = plainTexts(*l);
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        expectNowhere(texts, u'"', "straight double quotes");
        // Splitting at blanks compares whole words. A plain search for the two letters would also
        // hit ordinary words such as "grupo".
        const auto polite = [](const MessageText& m) { return m.text.split(u' ').contains(u"po"); };
        // The empty set states that no key may match the predicate.
        expectKeys(keysWhere(texts, polite), {}, "polite particle");
    });

    // Exactly these messages read as in English; every other message is Filipino.
    checks.addRule("OnlyTheListedKeysMatchEnglish", [] {
        auto fil = filipino();
        // The set is meant to be exact in both directions. A key that gets its own Filipino
        // wording has to leave it, and a message that newly reads the same as English has to join
        // it. Messages with arguments are listed by key as well, such as connectionHours, whose "1
        // h 5 min" has nothing to translate.
        const QSet<QString> expected = { QStringLiteral("account"), QStringLiteral("alphabeticalAscending"),
            QStringLiteral("alphabeticalDescending"), QStringLiteral("chooseTypeface"),
            QStringLiteral("confirmationCode"), QStringLiteral("defaultOrder"),
            QStringLiteral("emailAddress"), QStringLiteral("groupTourSwitch"), QStringLiteral("layoutSage"),
            QStringLiteral("password"), QStringLiteral("preview"), QStringLiteral("printItinerary"),
            QStringLiteral("username"), QStringLiteral("venueWebsite"), QStringLiteral("connectionHours"),
            QStringLiteral("connectionMinutes"), QStringLiteral("incomingFile"),
            QStringLiteral("sharingLinkShort"), QStringLiteral("galleryAiOutcome") };
        // Messages::Every brings in the messages with arguments beside the plain ones, which is
        // why argument values must be supplied here, although the rules on plain texts need none.
        expectKeys(keysAsInEnglish(messageTexts(*fil, Messages::Every, markedArguments(7300))), expected,
            "as in English");
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = filipino();
        const auto texts = plainTexts(*l);
        // Limited to plain texts; importConfirm, which takes a count and also carries the name, is
        // pinned by its row in the table of the same name.
        expectProductNameWhereEnglishHasIt(texts, Messages::Plain);
        // A hyphen straight after the name would be the start of an attached ending. Markers stand
        // before it as separate words, as in "sa Orvanta".
        expectNowhere(texts, QStringLiteral("Orvanta-"), "inflected product name");
        // Only the ending is fixed, so the greeting in front of it may be reworded without
        // touching this check.
        EXPECT_TRUE(l->welcome().endsWith(QStringLiteral("sa Orvanta")));
        // The name and the registered sign must be adjacent, but text may stand on either side of
        // them.
        EXPECT_TRUE(l->brand().contains(QString::fromUtf8("Orvanta\u00ae")));
    });
    // The tables hold a function pointer and the rules are lambdas without captures, so nothing in
    // the returned value refers back to this function's locals.
    return checks;
});

} // namespace
} // namespace orvanta
