// The Hebrew catalogue: argument order, plural and select outcomes, the invisible
// marks and quotation conventions of its texts, the keys that repeat another key's text and the
// keys that carry the product name.

#include "language_checks.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>

namespace orvanta {
namespace {

using namespace catalogue_checks;

// Compares what the "he" catalogue returns with fixed Hebrew texts, then applies wider rules to
// its messages. The tables pair a call with the exact text it must give and receive this loader by
// address, while the rule lambdas call it themselves, so each rule works on a catalogue of its
// own. For the sweeping rules the catalogue goes through one of two renderers, which turn it into
// a list of message texts that the shared helpers search by key. Everything is gathered in one
// LanguageChecks value, handed over while the file's static variables are initialised.
std::unique_ptr<AppLocalizations> hebrew()
{
    return catalogue(QStringLiteral("he"));
}

// Every message rendered once: plain texts as they are, messages with arguments with a sample value
// per argument (a select message thus shows its "other" case).
QList<MessageText> everyHebrewMessage(const AppLocalizations& l)
{
    // The sample text is a Latin letter, so in a Hebrew sentence it arrives wrapped in the isolate
    // marks U+2068 and U+2069, as "Avi" does in the journeyOwes text. That does no harm to the
    // comparisons with English and the product name search, but it rules this list out for the
    // search for bidirectional controls.
    return messageTexts(l, Messages::Every, sameArguments(7, QStringLiteral("x")));
}

// The same with a Hebrew sample value, which the formatter has no reason to isolate: what remains
// is the catalogue's own text.
QList<MessageText> everyHebrewTemplate(const AppLocalizations& l)
{
    // Alef is a right-to-left letter and is inserted bare, as the Hebrew debtor in the journeyOwes
    // text is. An isolate mark found in this list therefore comes from the template and not from
    // an inserted value.
    return messageTexts(l, Messages::Every, sameArguments(7, QString::fromUtf8("א")));
}

// U+200F, the right-to-left mark. It has no width, so it is spelled as a code point here to stay
// visible in the source.
const QChar rlm(0x200F);
// Two zero-width spaces in a row. The import texts carry them as a pair, straight after an
// ordinary blank, and a comparison without them fails although both strings look the same on
// screen.
const QString zwsp2 = QStringLiteral("\u200B\u200B");

// Nothing reads this variable: it exists so that its initialiser registers the checks, and
// maybe_unused keeps the compiler quiet about that. Its internal linkage, from the unnamed
// namespace, lets the other language files use the same name.
[[maybe_unused]] const bool registered = registerLanguageChecks([] {
    LanguageChecks checks;
    checks.code = "he";

    // Hebrew keeps the order of the arguments; the right-to-left layout is the renderer's business.
    checks.addTexts("ArgumentsLandInTheirPlaces", &hebrew,
        {
            { "printPage", [](auto& l) { return l.printPage(2, 7); }, "עמוד 2 מתוך 7" },
            { "positionRange", [](auto& l) { return l.positionRange(12); }, "מ-1 עד 12" },
            { "journeyOwes, prefix written against the creditor",
                [](auto& l) {
                    // One value of each sort: the Hebrew debtor is inserted bare, while the Latin
                    // creditor and the amount with its Latin currency code are wrapped in U+2068
                    // and U+2069. The one-letter prefix before the creditor is template text, so
                    // it must stay outside the isolate. The amount arrives already formatted and
                    // keeps its decimals.
                    return l.journeyOwes(QVariant(QStringLiteral("דנה")), QVariant(QStringLiteral("Avi")),
                        QStringLiteral("12.50 EUR"));
                },
                "על דנה לשלם ל\u2068Avi\u2069 סכום של \u206812.50 EUR\u2069" },
            { "importPreviewCount", [](auto& l) { return l.importPreviewCount(40, 12); },
                "מקומות בקובץ: 40 · נבחרו: 12" },
            { "importResult with nothing added", [](auto& l) { return l.importResult(0, 3); },
                "מקומות שנוספו: 0 · כפילויות שדולגו: 3" },
            { "geographyRepairResult", [](auto& l) { return l.geographyRepairResult(4, 2); },
                "עודכן: 4 · לסקירה: 2" },
            { "geographyRepairProgress, no grouping",
                [](auto& l) { return l.geographyRepairProgress(1500, 20000); },
                "בדיקת נקודות 1500 מתוך 20000" },
            { "mergeAllPlacesSummary", [](auto& l) { return l.mergeAllPlacesSummary(3, 5); },
                "קבוצות: 3. כפילויות למיזוג: 5. בכל קבוצה יישאר מקום אחד." },
            { "findingTourPlaces", [](auto& l) { return l.findingTourPlaces(1, 6); },
                "מציאת מקומות: 1 מתוך 6" },
            { "gallerySavingProgress", [](auto& l) { return l.gallerySavingProgress(2, 9); },
                "מקומות שנשמרו: 2 מתוך 9" },
            // Abbreviated units, with the apostrophe as geresh, read right for every count.
            { "connectionHours", [](auto& l) { return l.connectionHours(1, 5); }, "1 שע' 5 דק'" },
            { "connectionMinutes", [](auto& l) { return l.connectionMinutes(1); }, "1 דק'" },
            { "connectionInfoChecked, hyphen before the date",
                [](auto& l) { return l.connectionInfoChecked(QStringLiteral("3 במאי 2025")); },
                "חיפוש ב-3 במאי 2025" },
            { "tourTraceUnavailable names legs as the leg count does",
                [](auto& l) { return l.tourTraceUnavailable(1); }, "המסלול אינו זמין עבור מקטעים: 1." },
            { "importMaximumPlaces takes the caller's grouping",
                [](auto& l) { return l.importMaximumPlaces(QStringLiteral("2,000")); },
                "עד 2,000 מקומות לקובץ" },
            { "galleryRecognitionTotal is one template for every count",
                [](auto& l) { return l.galleryRecognitionTotal(1); }, "סך התמונות: 1" },
            { "biometricSetupPending with no method name",
                [](auto& l) { return l.biometricSetupPending(QString()); },
                "יש להשלים את הכניסה כדי להפעיל את ." },
            { "incomingGuide with no title", [](auto& l) { return l.incomingGuide(QString()); }, "מדריך · " },
            { "appearanceWallpaperIntensity",
                [](auto& l) { return l.appearanceWallpaperIntensity(QStringLiteral("40")); }, "עוצמה · 40%" },
            { "galleryAddSelected names the section by its title",
                [](auto& l) { return l.galleryAddSelected(3); }, "הוספה אל מקומות (3)" },
            { "galleryOpenLocations", [](auto& l) { return l.galleryOpenLocations(); }, "פתיחת מקומות" },
        });

    // With a fixed plural noun after it, the count 1 reads wrong ("1 מקומות נוספו"), so every template
    // names what it counts first and puts the count after it.
    checks.addTexts("CountsFollowTheNounsTheyCount", &hebrew,
        {
            { "galleryPhotoCount", [](auto& l) { return l.galleryPhotoCount(QStringLiteral("1")); },
                "תמונות: 1" },
            { "importSelected", [](auto& l) { return l.importSelected(1); }, "ייבא מקום אחד" },
            { "mergeAllPlacesDone", [](auto& l) { return l.mergeAllPlacesDone(1); },
                "המיזוג הושלם. כפילויות שמוזגו: 1." },
        });

    // The value selects by its part after the last dot, so "x.photo" gives the text for photo. The
    // comparison minds capital letters, and a value with no case of its own falls to the general
    // text. Only the lower-case names therefore reach the specific labels.
    checks.addTexts("SelectMessagesPickTheirCase", &hebrew,
        {
            { "a tour stop is the noun, not the verb \"halt\"",
                [](auto& l) { return l.activityKind(QStringLiteral("tour_stop")); }, "תחנה" },
            { "position is the order of stops, not a purchase order",
                [](auto& l) { return l.activityField(QStringLiteral("position")); }, "סדר" },
            { "latitude", [](auto& l) { return l.activityField(QStringLiteral("latitude")); }, "מיקום" },
            { "longitude", [](auto& l) { return l.activityField(QStringLiteral("longitude")); }, "מיקום" },
            { "kind after the last dot", [](auto& l) { return l.activityKind(QStringLiteral("x.photo")); },
                "תמונה" },
            { "verb copied", [](auto& l) { return l.activityVerb(QStringLiteral("copied")); }, "עותק נשמר" },
            { "verb revoked shares the text of cancelled",
                [](auto& l) { return l.activityVerb(QStringLiteral("revoked")); }, "בוטל" },
            { "detail email with an ASCII gershayim",
                [](auto& l) { return l.activityDetail(QStringLiteral("email")); }, "כניסה לדוא\"ל" },
            { "detail directions", [](auto& l) { return l.activityDetail(QStringLiteral("directions")); },
                "הוראות הגעה מבוקשות" },
            { "summary archive",
                [](auto& l) {
                    // The sender is Latin and gets isolated, but the kind and the dot between them
                    // are template text and stay outside the marks.
                    return l.receivedShareSummary(QStringLiteral("archive"), QStringLiteral("Noa"));
                },
                "ארכיון · \u2068Noa\u2069" },
            { "summary kind with a capital letter",
                [](auto& l) {
                    // The capital P matters: "Place" matches no case and gives the general word
                    // for content, whereas "place" in the last entry gives the word for a place.
                    return l.receivedShareSummary(QStringLiteral("Place"), QStringLiteral("Orvanta"));
                },
                "תוכן · \u2068Orvanta\u2069" },
            { "summary kind after the last dot",
                [](auto& l) {
                    // Only "tour" is left after the last dot, so the prefix "share" neither shows
                    // in the text nor prevents the match.
                    return l.receivedShareSummary(QStringLiteral("share.tour"), QStringLiteral("Noa"));
                },
                "סיור · \u2068Noa\u2069" },
            { "summary with no sender",
                [](auto& l) { return l.receivedShareSummary(QStringLiteral("place"), QString()); },
                "מקום · " },
        });

    // The quotation marks belong to the template and enclose the isolate marks: quote, U+2068,
    // Rome, U+2069, quote. An empty label brings no isolate with it, so moveAfter then ends in two
    // bare quotation marks. The hyphen of the welcome text and the maqaf U+05BE of the biometric
    // reason are different characters, and each text is held to its own.
    checks.addTexts("QuotationMarksAndPrefixesFollowHebrewUsage", &hebrew,
        {
            { "moveAfter", [](auto& l) { return l.moveAfter(QStringLiteral("Rome")); },
                "אחרי \"\u2068Rome\u2069\"" },
            { "moveAfter with an empty label", [](auto& l) { return l.moveAfter(QString()); }, "אחרי \"\"" },
            { "deleteCollectionTitle",
                [](auto& l) { return l.deleteCollectionTitle(QStringLiteral("Rome")); },
                "למחוק את \"\u2068Rome\u2069\"?" },
            { "sort labels with ASCII geresh",
                [](auto& l) { return l.alphabeticalAscending() + u' ' + l.alphabeticalDescending(); },
                "א'-ת' ת'-א'" },
            { "hyphen before a Latin word", [](auto& l) { return l.welcome(); }, "ברוכים הבאים ל-Orvanta" },
            { "maqaf in the biometric reason", [](auto& l) { return l.biometricReason(); },
                "אשר גישה ל\u05BEOrvanta." },
            { "ellipsis character", [](auto& l) { return l.loading(); }, "טוען\u2026" },
            { "en dash range", [](auto& l) { return l.usernameRules(); },
                "3\u201330 אותיות קטנות, מספרים או _" },
            { "line break", [](auto& l) { return l.emptyMapTitle(); }, "המפה שלך\nמתחילה כאן." },
        });

    // CLDR puts 2 in "two", which this message has no form for: it falls to "other".
    checks.addCountList("LegCountTakesTheOneFormForOneOnly", &hebrew, &AppLocalizations::tourTraceLegCount,
        {
            { 0, "0 מקטעים" },
            { 1, "1 מקטע" },
            { 2, "2 מקטעים" },
            { 11, "11 מקטעים" },
            { 20, "20 מקטעים" },
        });

    // The table of the same name pins a few whole texts, and this rule looks for the nouns
    // themselves across the catalogue. Singular and plural are both listed because they are
    // separate words to a text search. A noun that a new message starts to count has to be added
    // here to be looked for.
    checks.addRule("CountsFollowTheNounsTheyCount", [] {
        // The pointer is kept in a local because it owns the catalogue, which must outlive the
        // calls that use it.
        auto l = hebrew();
        expectNoBareCountNouns(*l,
            { "מקום", "מקומות", "מיקום", "מיקומים", "תמונה", "תמונות", "כפילות", "כפילויות", "מסלול",
                "מסלולים", "קטע", "קטעים", "מקטע", "מקטעים", "נקודה", "נקודות", "קבוצה", "קבוצות", "שעה",
                "שעות", "דקה", "דקות" });
    });

    // These are the inputs without a case: an empty value, an unknown word, and "Tour", which
    // differs from a known kind only by its capital letter.
    checks.addRule("SelectMessagesPickTheirCase", [] {
        auto l = hebrew();
        expectGenericActivityLabels(*l, { QString(), "google", "Tour" }, QString::fromUtf8("פעילות"));
    });

    checks.addRule("QuotationMarksAndPrefixesFollowHebrewUsage", [] {
        auto l = hebrew();
        // The e-mail abbreviation takes the ASCII quotation mark as its gershayim, except in one text.
        const QString email = QString::fromUtf8("דוא\"ל");
        // The list holds pointers to member functions, and auto accepts it only if they all have
        // one type. A message that takes an argument cannot join it, which is why
        // biometricFirstSignIn is checked separately below. The pointer is applied through l.get()
        // because unique_ptr has no ->* operator.
        for (auto key : { &AppLocalizations::confirmEmailSent, &AppLocalizations::confirmationRequired,
                 &AppLocalizations::discoverableHint, &AppLocalizations::emailAddress,
                 &AppLocalizations::emailAuthFailed, &AppLocalizations::emailRegistrationPending,
                 &AppLocalizations::findRecipient, &AppLocalizations::registerEmail,
                 &AppLocalizations::searchUsers, &AppLocalizations::signInEmail })
            EXPECT_TRUE((l.get()->*key)().contains(email)) << (l.get()->*key)().toStdString();
        const QString faceId = QStringLiteral("Face ID");
        const QString firstSignIn = l->biometricFirstSignIn(faceId);
        // This is the one text with the Hebrew gershayim U+05F4 in the abbreviation. It is another
        // character than the ASCII quotation mark, so a search for the spelling used above would
        // not find it.
        EXPECT_TRUE(firstSignIn.contains(QString::fromUtf8("דוא\u05F4ל")));
        // The comma must follow the closing isolate U+2069 directly; inside the isolate it would
        // be laid out as part of the Latin name.
        EXPECT_TRUE(firstSignIn.startsWith(QString::fromUtf8("כדי להפעיל את \u2068Face ID\u2069,")));
    });

    checks.addRule("InvisibleMarksStandOnlyWhereTheyBelong", [] {
        auto l = hebrew();
        // The mark U+200F stands between "AI: " and the first number. Digits that follow Latin
        // letters join their left-to-right run, so without the mark the 3 would be laid out
        // together with "AI" instead of following the Hebrew reading order.
        EXPECT_EQ(
            l->galleryAiProgress(3, 10), QString::fromUtf8("תמונות שנותחו באמצעות AI: \u200F3 מתוך 10"));
        // The shared opening of the import texts: the word, one ordinary blank, then the two
        // zero-width spaces. Building it once keeps the invisible part identical in the four
        // comparisons that follow.
        const QString import = QString::fromUtf8("ייבוא ") + zwsp2;
        EXPECT_EQ(l->importPlaces(), import + QString::fromUtf8("מקומות"));
        EXPECT_EQ(l->importCompleted(), import + QString::fromUtf8("הושלם"));
        EXPECT_EQ(l->importAppleRoute(), import + QString::fromUtf8("מ-Apple Maps"));
        // This text carries the zero-width pair too, but belongs to a single case of a select
        // message. The sweep below renders activityDetail with the sample value and sees only its
        // "other" case, so the key is missing from the set and this line is what covers the text.
        EXPECT_EQ(l->activityDetail(QStringLiteral("file_import")), import + QString::fromUtf8("קבצים"));
        const QSet<QString> withZwsp = { QStringLiteral("importPlaces"), QStringLiteral("importCompleted"),
            QStringLiteral("importAppleRoute") };
        // The list with the Hebrew sample is needed here. With the Latin one, the isolates around
        // inserted values would be reported as controls of the catalogue's own.
        const auto texts = everyHebrewTemplate(*l);
        expectOnlyIn(texts, QChar(0x200B), withZwsp, "zero-width spaces");
        expectOnlyIn(texts, rlm, { QStringLiteral("galleryAiProgress") }, "right-to-left marks");
        expectOnlyIn(texts, u'\n', twoLineKeys(), "line breaks");
        expectNowhere(texts, QStringLiteral("..."), "three full stops");
        // Logical order only: no embeddings, overrides, isolates or left-to-right marks of its own.
        const QRegularExpression bidiControl(
            QStringLiteral("[\\x{200E}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
        // The pattern covers U+200E, the embeddings and overrides U+202A to U+202E and the
        // isolates U+2066 to U+2069. U+200F is left out on purpose, since galleryAiProgress needs
        // it and the rule above already limits it to that key.
        expectNowhere(texts, bidiControl, "bidirectional controls");
    });

    // No Hebrew text reads as the English one, plain or built from arguments.
    checks.addRule("NoTextIsLeftInEnglish", [] {
        // The temporary catalogue lives until the end of this statement, which is enough because
        // the rendered list is returned by value.
        const auto texts = everyHebrewMessage(*hebrew());
        // Guards the next line, which expects no keys at all and would also pass on an empty or
        // shortened list. ASSERT leaves the lambda at once, so a wrong total is reported alone.
        // Adding or removing a message means changing this number.
        ASSERT_EQ(texts.size(), 754);
        expectKeys(keysAsInEnglish(texts), {}, "as in English");
    });

    // The product name keeps its Latin letters, in exactly the texts that carry it in English.
    checks.addRule("ProductNameStandsWhereExpected", [] {
        auto l = hebrew();
        // The list and the second argument must cover the same messages, here all of them, because
        // the helper sets the Hebrew keys against the English ones.
        expectProductNameWhereEnglishHasIt(everyHebrewMessage(*l), Messages::Every);
        EXPECT_EQ(l->importConfirm(4),
            QString::fromUtf8("לשמור 4 מקומות נבחרים בענן של Orvanta? מקומות קיימים ידולגו."));
    });
    return checks;
});

} // namespace
} // namespace orvanta
