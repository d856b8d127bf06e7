/*
 * Drives the image credits page with real clicks: credits recorded in memory preferences become
 * cards, licences from a register become rows that open a dialog, and links go to a fake launcher
 * that notes each address. Credits and licences have to be recorded before the page is built, as
 * it reads them while it is constructed. Widgets are found by object name, so those names are part
 * of what is tested. The last test measures the layout, checking that scrolling ends at the last
 * card at several window sizes.
 */
#include "home/ui/image_credits_page.h"
#include "platform/preferences.h"
#include "platform/url_launcher.h"
#include "services/image_credits.h"
#include "services/license_register.h"
#include "support/settle_events.h"
#include "support/task_wait.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "ui/shared/settings_body.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::settleEvents;

namespace {

const ImageCreditHosts kHosts { "commons.wikimedia.org", "creativecommons.org",
    QUrl("https://orvanta.app/privacy.html") };

// Collects the texts of the labels with this object name in the order of the widget tree, so a
// comparison with a list also checks the order of the cards. A null key matches labels of any
// name, which the copy test relies on to search all the texts on screen.
QStringList labelTexts(QWidget* root, const char* key)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>(key))
        texts << label->text();
    return texts;
}

} // namespace

TEST(ImageCreditsPageTest, CardsListCreditsByTitleAndOpenTheirLinks)
{
    MemoryPreferences preferences;
    ImageCredits credits(&preferences, kHosts);
    test::waitForTask(credits.record({ QUrl("https://commons.wikimedia.org/wiki/File:Zell.jpg"), "Jane Doe",
        "cc by-sa 4.0", "Zell am See", "Colour corrected" }));
    // Author, title and notice are left empty on purpose, to see what a card does without them.
    test::waitForTask(credits.record(
        { QUrl("https://commons.wikimedia.org/wiki/File:Alps_1.jpg"), "", "Public domain", "", "" }));
    FakeUrlLauncher launcher;
    ImageCreditsPage page(&credits, &launcher);
    page.resize(480, 1600);
    page.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(page.cardCount(), 2);
    // Without a title the card falls back on the file name from the address. It sorts by that
    // name, so "File:Alps_1.jpg" comes before "Zell am See" although it was recorded second.
    EXPECT_EQ(labelTexts(&page, "image-credit-title"), QStringList({ "File:Alps_1.jpg", "Zell am See" }));
    EXPECT_EQ(labelTexts(&page, "image-credit-author"), QStringList({ "Jane Doe" }))
        << "an empty author is left out";
    EXPECT_EQ(labelTexts(&page, "image-credit-notice"), QStringList({ "Colour corrected" }));
    // Unlike the author and the notice, the adaptation line appears on both cards, even on the one
    // whose credit has no notice.
    EXPECT_EQ(labelTexts(&page, "image-credit-adaptation").size(), 2);

    // Card 1 is Zell am See. Its licence text "cc by-sa 4.0" turns into the address
    // licenses/by-sa/4.0/ on the licence host. "Public domain" on card 0 has no such address, so
    // its licence button opens the file's own page instead.
    QTest::mouseClick(page.card(1)->findChild<QAbstractButton*>("image-credit-license"), Qt::LeftButton);
    QTest::mouseClick(page.card(1)->findChild<QAbstractButton*>("image-credit-source"), Qt::LeftButton);
    QTest::mouseClick(page.card(0)->findChild<QAbstractButton*>("image-credit-license"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QAbstractButton*>("privacy-policy"), Qt::LeftButton);
    EXPECT_EQ(launcher.opened(),
        QList<QUrl>({ QUrl("https://creativecommons.org/licenses/by-sa/4.0/"),
            QUrl("https://commons.wikimedia.org/wiki/File:Zell.jpg"),
            QUrl("https://commons.wikimedia.org/wiki/File:Alps_1.jpg"),
            QUrl("https://orvanta.app/privacy.html") }));

    // Nothing but plain https addresses leaves the program.
    for (const char* url : { "http://commons.wikimedia.org/", "https://a@b.example/", "javascript:alert(1)" })
        EXPECT_FALSE(page.openLink(QUrl(url))) << url;
    // Still the four addresses from the clicks: a plain http link, one with a user name and a
    // javascript one were refused before reaching the launcher.
    EXPECT_EQ(launcher.opened().size(), 4);
}

TEST(ImageCreditsPageTest, AFailedListShowsTheFailureAndKeepsThePrivacyButton)
{
    // Without preferences the credits cannot be read. The page is checked straight after its
    // constructor, with no event round between, so the failure must be known by then.
    ImageCredits broken(nullptr, kHosts);
    FakeUrlLauncher launcher;
    ImageCreditsPage page(&broken, &launcher);
    EXPECT_TRUE(page.loadFailed());
    EXPECT_EQ(page.cardCount(), 0);
    EXPECT_EQ(labelTexts(&page, "image-credits-failed"), QStringList({ "Operation failed. Try again." }));
    EXPECT_EQ(labelTexts(&page, "image-credits-heading"), QStringList({ "Image credits" }));
    EXPECT_NE(page.findChild<QAbstractButton*>("privacy-policy"), nullptr);
}

TEST(ImageCreditsPageTest, TypefaceLicencesAreListedAndReadInADialog)
{
    MemoryPreferences preferences;
    ImageCredits credits(&preferences, kHosts);
    FakeUrlLauncher launcher;
    LicenseRegister licenses;
    int collected = 0;
    // The map entry stands between the two typefaces on purpose: only a page that groups by topic
    // can show it last. The first entry names neither licence nor topic and still has to appear
    // under the typefaces. The counter shows that building the page collects the licences just
    // once.
    licenses.add([&collected] {
        ++collected;
        return QList<LicenseEntry> { { { "Montserrat" }, "Copyright 2011 The Montserrat Project Authors" },
            { { "Leaflet" }, "Copyright 2010-2019 Vladimir Agafonkin", "BSD-2-clause",
                LicenseTopic::mapData },
            { { "DM Sans" }, "Copyright 2014 The DM Sans Project Authors", "OFL-1.1" } };
    });
    Navigator navigator;
    navigator.resize(480, 900);
    auto* page = new ImageCreditsPage(&credits, &launcher, nullptr, &licenses);
    navigator.pushRoute(new Route(page));
    navigator.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(collected, 1);
    EXPECT_EQ(labelTexts(page, "licenses-heading"), QStringList({ "Typeface" }));
    EXPECT_EQ(labelTexts(page, "map-licenses-heading"), QStringList({ "Map" }));
    const QList<ListRow*> rows = page->findChildren<ListRow*>("license-entry");
    ASSERT_EQ(rows.size(), 3);
    // Each heading gathers its own: the typefaces first, the map's sources after them.
    EXPECT_EQ(rows[0]->title(), "Montserrat");
    EXPECT_EQ(rows[1]->title(), "DM Sans");
    EXPECT_EQ(rows[2]->title(), "Leaflet");

    // Row 1 is DM Sans after the grouping, though it was registered third, so the dialog must
    // follow the row shown and not the order in the register.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(labelTexts(&navigator, "license-name"), QStringList({ "OFL-1.1" }));
    EXPECT_EQ(labelTexts(&navigator, "license-text"),
        QStringList({ "Copyright 2014 The DM Sans Project Authors" }));
    // The page and the dialog above it make two routes.
    EXPECT_EQ(navigator.depth(), 2);

    // Without licences the section is left out.
    LicenseRegister none;
    // A register with no entries is passed, not a null one, so this covers an empty list.
    ImageCreditsPage bare(&credits, &launcher, nullptr, &none);
    EXPECT_TRUE(labelTexts(&bare, "licenses-heading").isEmpty());
}

TEST(ImageCreditsPageTest, ALinkNoBrowserTakesIsShownToCopy)
{
    MemoryPreferences preferences;
    ImageCredits credits(&preferences, kHosts);
    FakeUrlLauncher launcher;
    // From here on the launcher reports that it could not open the address, which is what leads
    // the page to offer it for copying.
    launcher.setResult(false);
    LicenseRegister none;
    Navigator navigator;
    navigator.resize(480, 900);
    auto* page = new ImageCreditsPage(&credits, &launcher, nullptr, &none);
    navigator.pushRoute(new Route(page));
    navigator.show();
    QCoreApplication::processEvents();

    QTest::mouseClick(page->findChild<QAbstractButton*>("privacy-policy"), Qt::LeftButton);
    settleEvents();
    auto* copy = navigator.findChild<QAbstractButton*>("link-fallback-copy");
    ASSERT_TRUE(copy) << "no browser: the address is offered to copy";
    // The address must be readable on screen as well, whichever label shows it.
    EXPECT_TRUE(labelTexts(&navigator, nullptr).contains("https://orvanta.app/privacy.html"));
    copy->click();
    settleEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://orvanta.app/privacy.html");
    // Copying also closes the offer: after the events have settled, its button is gone.
    EXPECT_EQ(navigator.findChild<QAbstractButton*>("link-fallback-copy"), nullptr);
}

// Scrolled to its end, the page stops at its last card and its page margin, at every window width:
// nothing but empty page below it.
TEST(ImageCreditsPageTest, ScrollingEndsAtTheLastCard)
{
    MemoryPreferences preferences;
    ImageCredits credits(&preferences, kHosts);
    // The long titles and notices wrap differently at each window width, so the height of the
    // content has to be worked out anew for every size.
    for (int i = 0; i < 6; ++i)
        test::waitForTask(
            credits.record({ QUrl(QStringLiteral("https://commons.wikimedia.org/wiki/File:%1.jpg").arg(i)),
                "Jane Doe", "cc by-sa 4.0",
                QStringLiteral("A view of the lake and the mountains behind it, number %1").arg(i),
                "Colour corrected and cropped to the width of the cover" }));
    FakeUrlLauncher launcher;
    LicenseRegister licenses;
    licenses.add([] {
        QList<LicenseEntry> entries;
        for (int i = 0; i < 12; ++i)
            entries.append({ { QStringLiteral("Typeface %1").arg(i) }, "Copyright", "OFL-1.1" });
        return entries;
    });
    // Each size gets a new page, so no layout or scroll position is carried over from the size
    // before.
    for (const QSize window : { QSize(1280, 720), QSize(800, 600), QSize(2560, 1440) }) {
        SCOPED_TRACE(window.width());
        ImageCreditsPage page(&credits, &launcher, nullptr, &licenses);
        page.resize(window);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // Wrapped texts learn their height only once their width is known, and that can post
        // another layout pass, so several rounds run before anything is measured.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        auto* body = page.findChild<SettingsBody*>();
        auto* last = page.findChild<QAbstractButton*>("privacy-policy");
        ASSERT_TRUE(body && last);
        QScrollBar* bar = body->verticalScrollBar();
        // The maximum is read after the layout has settled; taken earlier, it could belong to a
        // content height that is no longer right.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // The bottom edge of the privacy button, the last thing on the page, is taken in viewport
        // coordinates. In a viewport 720 high, a bottom at 696 leaves a margin of 24 and passes. A
        // bottom at 730 gives -10, so the button is cut off, and one at 650 gives 70, which is too
        // much empty page.
        const int lastBottom = last->mapTo(body->viewport(), QPoint(0, last->height())).y();
        const int margin = body->viewport()->height() - lastBottom;
        EXPECT_GE(margin, 0) << "the last card is cut";
        EXPECT_LE(margin, 40) << "the page scrolls " << margin << " px past its last card";
        // Ending there squeezes no row: each is as tall as its own texts ask.
        for (ListRow* row : page.findChildren<ListRow*>("license-entry"))
            EXPECT_GE(row->height(), row->minimumSizeHint().height()) << row->title().toStdString();
    }
}
