// The Greek catalogue: argument order, plural and select outcomes, typography, the
// keys that repeat another key's text, the keys that read as in English and the keys that carry
// the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Checks the Greek catalogue text by text and then as a whole, with most of the attention on what
// differs in a language with its own script and punctuation. As the program's statics are
// initialised, a lambda is registered that builds the LanguageChecks object from tables of exact
// results and from rules. Tables get greek() as a factory to call, and rules call it themselves
// and keep the catalogue alive in a local while they read from it. The rules build on the tables:
// a row shows the right form once, and the scans then look for the wrong form in many texts.
std::unique_ptr<AppLocalizations> greek()
{
    return catalogue(QStringLiteral("el"));
}

// The plural nouns this catalogue puts after counts; after a bare number they read wrong for 1, so a
// text names such a count after a label ("…: {count}") or in a plural message.
const QStringList kElCountNouns = { QStringLiteral("μέρη"), QStringLiteral("μερών"),
    QStringLiteral("τοποθεσίες"), QStringLiteral("τοποθεσιών"), QStringLiteral("διπλότυπα"),
    QStringLiteral("ομάδες"), QStringLiteral("σημεία"), QStringLiteral("σκέλη"),
    QStringLiteral("φωτογραφίες"), QStringLiteral("φωτογραφιών"), QStringLiteral("διαδρομές") };

// Defined last among the namespace's objects on purpose: kElCountNouns above it is then already
// constructed, whether the lambda is run during registration or later. The value itself isn't used
// anywhere, so maybe_unused keeps the compiler from warning about it.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    // The same language code as in greek(); the two are separate literals and have to be changed
    // together.
    checks.code = "el";

    // Counts stand after a label wherever possible, so that the noun needn't agree with the
    // number: geographyCountsIncomplete(1) and tourTraceUnavailable(1) use 1 precisely to show
    // that the plural label stays. Numbers passed as integers are printed without grouping, 1500
    // and 20000 for example, while those passed as strings keep the caller's grouping, as "2.000"
    // does.
    checks.addTexts("ArgumentsLandInTheirPlaces", &greek,
        {
            // The amount comes before the creditor in Greek.
            { "journeyOwes: debtor, amount, creditor",
                [](auto& l) {
                    // Names are inserted exactly as given, without a change of ending for their
                    // role in the sentence, and the amount keeps the caller's decimal point.
                    return l.journeyOwes(QVariant(QStringLiteral("Νίκος")), QVariant(QStringLiteral("Ελένη")),
                        QStringLiteral("12.50 EUR"));
                },
                "Νίκος πρέπει να πληρώσει 12.50 EUR σε Ελένη" },
            { "journeyOwes out of the cash fund",
                [](auto& l) {
                    // The debtor is the catalogue's own label for the cash fund. The negative
                    // amount shows that the message doesn't interpret the figure: "-3.00 EUR" is a
                    // string to it, so the minus sign stays and debtor and creditor don't change
                    // places.
                    return l.journeyOwes(QVariant(l.journeyFund()), QVariant(QStringLiteral("Ελένη")),
                        QStringLiteral("-3.00 EUR"));
                },
                "Κοινό ταμείο πρέπει να πληρώσει -3.00 EUR σε Ελένη" },
            { "journeyOwes empty arguments",
                [](auto& l) { return l.journeyOwes(QVariant(QString()), QVariant(QString()), QString()); },
                " πρέπει να πληρώσει  σε " },
            { "printPage", [](auto& l) { return l.printPage(2, 7); }, "Σελίδα 2 από 7" },
            { "printPage single page", [](auto& l) { return l.printPage(1, 1); }, "Σελίδα 1 από 1" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "Μέρη στο αρχείο: 40 · Επιλεγμένα: 12" },
            { "importResult keeps both numbers", [](auto& l) { return l.importResult(0, 3); },
                "Μέρη που προστέθηκαν: 0 · Διπλότυπα που παραλείφθηκαν: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "Ενημερώθηκαν: 4 · Για έλεγχο: 2" },
            { "geographyRepairProgress, map points and no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "Σημεία που ελέγχθηκαν: 1500 από 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(1, 1); },
                "Ομάδες: 1. Διπλότυπα προς συγχώνευση: 1. Κάθε ομάδα θα κρατήσει ένα μέρος." },
            { "mergeAllPlacesDone", [](auto& l) { return l.mergeAllPlacesDone(6); },
                "Η συγχώνευση ολοκληρώθηκε. Διπλότυπα που συγχωνεύτηκαν: 6." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "Εύρεση μερών: 1 από 6" },
            { "tourTraceProgress", [](auto& l) { return l.tourTraceProgress(7, 8); },
                "Φόρτωση διαδρομής: 7 από 8" },
            { "galleryProgress", [](auto& l) { return l.galleryProgress(5, 80); },
                "Φωτογραφίες που αναλύθηκαν: 5 από 80" },
            { "galleryAiProgress", [](auto& l) { return l.galleryAiProgress(4, 12); },
                "Φωτογραφίες που αναλύθηκαν με AI: 4 από 12" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "Μέρη που αποθηκεύτηκαν: 2 από 9" },
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 ώρ. 5 λεπ." },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(0); }, "0 λεπ." },
            { "positionRange", [](auto& l) { return l.positionRange(1); }, "Από 1 έως 1" },
            { "tourDay", [](auto& l) { return l.tourDay(12); }, "Ημέρα 12" },
            { "appleRouteStop", [](auto& l) { return l.appleRouteStop(3); }, "Στάση 3" },
            { "importMaximumPlaces takes the caller's grouping",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2.000")); },
                "Έως 2.000 μέρη ανά αρχείο" },
            { "importMaximumFileSize", [](auto& l) { return l.importMaximumFileSize(20); },
                "Έως 20 MB ανά αρχείο" },
            { "galleryAnalyseSelected takes the caller's digits",
                [](auto& l) { return l.galleryAnalyseSelected(QStringLiteral("12.345")); },
                "Ανάλυση 12.345 φωτογραφιών" },
            { "the button names the section as myTravels does",
                [](auto& l) { return l.galleryAddSelected(3); }, "Προσθήκη στις Τοποθεσίες (3)" },
            { "geographyCountsIncomplete with 1", [](auto& l) { return l.geographyCountsIncomplete(1); },
                "Μέρη που χρειάζονται ακόμη δεδομένα πόλης και χώρας: 1." },
            { "tourTraceUnavailable has no singular", [](auto& l) { return l.tourTraceUnavailable(1); },
                "Σκέλη χωρίς διαθέσιμη διαδρομή: 1." },
            { "shareRequestFrom", [](auto& l) { return l.shareRequestFrom(QStringLiteral("Ελένη")); },
                "Ο Ελένη σας έστειλε ένα αίτημα κοινής χρήσης." },
            { "sharedBy", [](auto& l) { return l.sharedBy(QStringLiteral("Ελένη")); },
                "Κοινή χρήση από: Ελένη" },
            { "galleryRemaining", [](auto& l) { return l.galleryRemaining(QStringLiteral("~ 1:05:09")); },
                "Εκτιμώμενος χρόνος / συνέχιση: ~ 1:05:09" },
            { "tourAiElapsed", [](auto& l) { return l.tourAiElapsed(QStringLiteral("72:04")); },
                "Χρόνος που πέρασε: 72:04" },
        });

    // Each message has its own cases, so a code is only known to the messages that list it. The
    // label needn't follow the grammatical number of the code: the detail "places" reads as the
    // singular "Μέρος". Names with an underscore, such as duration_days, are matched whole; only a
    // dot splits a code.
    checks.addTexts("SelectMessagesPickTheirCase", &greek,
        {
            // A stop of a tour, not the verb "halt".
            { "kind tour_stop is the noun",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "Στάση" },
            { "kind ai", [](auto& l) { return l.activityKind(QStringLiteral("ai")); }, "Αναζήτηση με AI" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "Φωτογραφία" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); },
                "Αποθήκευση αντιγράφου" },
            { "verb revoked", [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); },
                "Ανακλήθηκε" },
            // The order of entries, not a purchase order.
            { "field position is the sequence",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "Σειρά" },
            { "field latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "Θέση" },
            { "field longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); },
                "Θέση" },
            { "field duration_days", [](auto& l) { return l.activityField(QStringLiteral("duration_days")); },
                "Ημέρες" },
            { "detail phone", [](auto& l) { return l.activityDetail(QStringLiteral("phone")); },
                "Αίτημα κλήσης" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "Αίτημα οδηγιών" },
            { "detail tour_pdf", [](auto& l) { return l.activityDetail(QStringLiteral("tour_pdf")); },
                "Εξαγωγή PDF" },
            { "detail places", [](auto& l) { return l.activityDetail(QStringLiteral("places")); }, "Μέρος" },
            { "summary archive",
                [](auto& l) {
                    // The kind selects the noun "Αρχείο", and the sender is added after the middle
                    // dot without being changed.
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Ελένη"));
                },
                "Αρχείο · Ελένη" },
            { "summary after the last dot",
                [](auto& l) {
                    // Everything up to the last dot is ignored, so "shared.tour" takes the case
                    // for "tour".
                    return l.receivedShareSummary(QStringLiteral("shared.tour"), QStringLiteral("Ελένη"));
                },
                "Περιήγηση · Ελένη" },
            { "summary capitalised kind",
                [](auto& l) {
                    // The capital letter keeps "Place" from matching "place", so the generic noun
                    // appears. The sender is free text and isn't looked up, whatever it contains.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "Περιεχόμενο · Orvanta" },
            { "summary empty sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("collection"), QString()); },
                "Συλλογή · " },
        });

    // Greek differs here in several ways that are easy to undo by copying from another language:
    // the percent sign follows the number without a blank, quotation marks are straight, and a
    // question ends in a semicolon. With an empty name that gives two quotes and a semicolon in a
    // row. Long expected texts are split over several literals, which the compiler joins without
    // adding anything, so the blank at the end of a piece is part of the text.
    checks.addTexts("TypographyIsKept", &greek,
        {
            { "percent right after the number",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); },
                "Ένταση · 40%" },
            { "moveAfter straight quotes", [](auto& l) { return l.moveAfter(QStringLiteral("Ναύπλιο")); },
                "Μετά το \"Ναύπλιο\"" },
            { "moveAfter empty label", [](auto& l) { return l.moveAfter(QString()); }, "Μετά το \"\"" },
            { "deleteCollectionTitle ends in the Greek question mark",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Κρήτη")); },
                "Διαγραφή \"Κρήτη\";" },
            { "deleteCollectionTitle empty name", [](auto& l) { return l.deleteCollectionTitle(QString()); },
                "Διαγραφή \"\";" },
            { "locationUnavailable quotes the action", [](auto& l) { return l.locationUnavailable(); },
                "Η τοποθεσία δεν είναι διαθέσιμη. Ελέγξτε ότι οι υπηρεσίες τοποθεσίας είναι ενεργοποιημένες "
                "και "
                "δοκιμάστε ξανά το \"Η τοποθεσία μου\"." },
            { "upper stop inside a sentence", [](auto& l) { return l.deleteAccountPending(); },
                "Η διαγραφή ξεκίνησε. Μπορεί να διαρκέσει αρκετά λεπτά· μπορείτε να κλείσετε την εφαρμογή." },
            { "loading ellipsis character", [](auto& l) { return l.loading(); }, "Φόρτωση\u2026" },
            { "countryCode ellipsis", [](auto& l) { return l.countryCode(); },
                "Χώρα (κωδικός: IT, FR, \u2026)" },
            { "emptyMapTitle line break", [](auto& l) { return l.emptyMapTitle(); },
                "Ο χάρτης σας\nξεκινάει από εδώ." },
            { "tagline line break", [](auto& l) { return l.tagline(); },
                "Ένα μέρος που θα θυμάστε.\nΤο επόμενο ταξίδι σας." },
            { "incomingGuide empty title", [](auto& l) { return l.incomingGuide(QString()); },
                "Οδηγός \u00b7 " },
            { "incomingFile", [](auto& l) { return l.incomingFile(QStringLiteral("a.gpx")); },
                "Αρχείο \u00b7 a.gpx" },
            { "biometricSetupPending empty method",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "Ολοκληρώστε τη σύνδεση για να ενεργοποιήσετε το ." },
            { "usernameRules en dash", [](auto& l) { return l.usernameRules(); },
                "3\u201330 πεζά γράμματα, αριθμοί ή _" },
            { "polite plural", [](auto& l) { return l.operationFailed(); },
                "Η λειτουργία απέτυχε. Δοκιμάστε ξανά." },
            { "polite plural about deleting too", [](auto& l) { return l.deleteAccountConfirm(); },
                "Να διαγραφούν οριστικά ο λογαριασμός σας και το προσωπικό σας αρχείο;" },
        });

    // The product name appears, in Latin letters and without a Greek ending, in exactly these texts.
    checks.addTexts("ProductNameStandsWhereExpected", &greek,
        {
            { "welcome", [](auto& l) { return l.welcome(); }, "Καλώς ήρθατε στο Orvanta" },
            { "deleteConfirm", [](auto& l) { return l.deleteConfirm(); },
                "Να καταργηθεί αυτό το μέρος από το αρχείο cloud του Orvanta;" },
            { "importConfirm", [](auto& l) { return l.importConfirm(4); },
                "Αποθήκευση 4 επιλεγμένων μερών στο cloud Orvanta; Τα υπάρχοντα μέρη παραλείπονται." },
        });

    // Greek has one form for exactly one and another for every other count, zero included.
    checks.addCountTable("PluralAndCountTemplates", &greek,
        { &AppLocalizations::tourTraceLegCount, &AppLocalizations::galleryRecognitionTotal },
        {
            { 0, { "0 σκέλη", "Σύνολο φωτογραφιών: 0" } },
            { 1, { "1 σκέλος", "Σύνολο φωτογραφιών: 1" } },
            { 2, { "2 σκέλη", "Σύνολο φωτογραφιών: 2" } },
            { 21, { "21 σκέλη", "Σύνολο φωτογραφιών: 21" } },
            { 101, { "101 σκέλη", "Σύνολο φωτογραφιών: 101" } },
        });

    // Greek nouns change with their case, so the list also has genitive forms such as "μερών" and
    // "φωτογραφιών". A noun added to the catalogue after counts needs both its nominative and its
    // genitive plural here.
    checks.addRule(
        "NoCountStandsBeforeAFixedPluralNoun", [] { expectNoBareCountNouns(*greek(), kElCountNouns); });

    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = greek();
        // None of these codes has a case: one is empty, one is unknown and one differs from a
        // known code only by its capital.
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QString::fromUtf8("Δραστηριότητα"));
        // In the summary only the noun falls back. "shared.tour" gives "Περιήγηση" in the table,
        // but "Tour" must give "Περιεχόμενο", with the sender after it in both cases.
        expectGenericShareSummary(
            *l, { QString(), "google", "Tour" }, QStringLiteral("Ελένη"), "Περιεχόμενο · Ελένη");
    });

    // The scans here use Messages::Every, so they take in the messages with arguments as well as
    // the plain texts. Those arguments are 2 and "x.place", which contain none of the characters
    // or words searched for below. A hit therefore comes from the catalogue and not from the
    // test's own input, and any replacement argument must keep to that.
    checks.addRule("TypographyIsKept", [] {
        auto l = greek();
        // Questions end in ";", so neither the Latin question mark nor three full stops nor curly
        // quotation marks appear in any text.
        const auto texts = messageTexts(*l, Messages::Every, sameArguments(2, QStringLiteral("x.place")));
        expectNowhere(texts, QLatin1Char('?'), "Latin question mark");
        expectNowhere(texts, QLatin1String("..."), "three full stops");
        // The class holds the double and the single curly marks, opening and closing. U+2019 also
        // serves as a typographic apostrophe, so a text that uses it to mark a dropped vowel would
        // be reported as well.
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("[\u201c\u201d\u2018\u2019]")), "curly quotes");
        // The semicolon has to follow its word or closing quote directly, and a blank before it
        // would let the mark wrap onto a line of its own.
        expectNowhere(texts, QLatin1String(" ;"), "blank before the question mark");
        // Without the Unicode option, \b and \w know only ASCII word characters. Greek letters
        // would then not count as part of a word, no boundary would be found next to them, and
        // this check would pass whatever the texts said. With it, "σου" is found as a word of its
        // own but not as part of a longer one.
        expectNowhere(texts,
            QRegularExpression(
                QStringLiteral("\\b(σου|μπορείς)\\b"), QRegularExpression::UseUnicodePropertiesOption),
            "familiar address");
    });

    // Every text holds Greek letters except the two sort labels, which read exactly as in English.
    checks.addRule("OnlyTheSortLabelsReadAsInEnglish", [] {
        auto el = greek();
        // Used for two separate comparisons below, so a key added here has to satisfy both: its
        // text equals the English one and contains no Greek letter.
        const QSet<QString> sameAsEnglish
            = { QStringLiteral("alphabeticalAscending"), QStringLiteral("alphabeticalDescending") };
        // Two ranges are needed: the first has the basic letters and those with a simple accent,
        // the second the letters with the older, combined accents. One letter from either is
        // enough, so a text that mixes Greek words with a Latin term such as PDF still counts as
        // Greek.
        const QRegularExpression greekLetter(QStringLiteral("[\u0370-\u03ff\u1f00-\u1fff]"));
        expectPlainTextsAsInEnglishOnly(*el, sameAsEnglish);
        // Captures the pattern by reference, which is fine because the lambda is used only in the
        // next statement, while greekLetter is still in scope.
        const auto latinOnly = [&](const MessageText& m) { return !m.text.contains(greekLetter); };
        // Goes further than the comparison with English. A text that was left in Latin letters but
        // no longer matches the English wording passes that comparison, and is caught here because
        // it has no Greek letter.
        expectKeys(keysWhere(plainTexts(*el), latinOnly), sameAsEnglish, "without Greek letters");
        // Being equal to English doesn't say what the text is, so both labels are also pinned
        // literally, with Latin letters and an en dash.
        EXPECT_EQ(el->alphabeticalAscending(), QString::fromUtf8("A\u2013Z"));
        EXPECT_EQ(el->alphabeticalDescending(), QString::fromUtf8("Z\u2013A"));
    });

    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = greek();
        // Kept in a local because two checks read it: the first asks which keys carry the product
        // name, the second how it is written there.
        const auto texts = plainTexts(*l);
        expectProductNameWhereEnglishHasIt(texts, Messages::Plain);
        // Reports a Greek character attached directly to the name, as a case ending would be. A
        // blank or an ordinary semicolon after it passes, as at the end of deleteConfirm. The
        // separate Greek question mark U+037E looks the same but lies inside the range, so a text
        // that used it right after the name would be reported as inflected.
        expectNowhere(
            texts, QRegularExpression(QStringLiteral("Orvanta[\u0370-\u03ff]")), "inflected product name");
    });
    return checks;
});

} // namespace
} // namespace orvanta
