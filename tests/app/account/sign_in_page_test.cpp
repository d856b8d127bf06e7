/*
 * Checks the sign-in page, the frame around it and the label and button widgets they use, by
 * building real widgets and reading their state, geometry and pixels. SignInScreen queues the
 * registration reply, builds the page under one host and hands it new options, after which the
 * page's widgets must match those options. Frames builds the frame alone around a plain child at a
 * chosen size, so widths, keyboard insets and drawing can be tried without the page. The tests at
 * the end compare widgets that keep their measurements with newly built ones, which have none to
 * reuse.
 */
#include "account/ui/access_button.h"
#include "account/ui/auth_horizon.h"
#include "account/ui/email_auth_page.h"
#include "account/ui/sign_in_page.h"
#include "auth_support.h"
#include "l10n/localization_scope.h"
#include "toolkit/buttons.h"
#include "toolkit/progress.h"
#include "toolkit/text_field.h"
#include "ui/shared/sign_in_artwork.h"

#include <QBoxLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The page belongs to host, so a test that needs a second one deletes the first; otherwise both
// would sit in the layout. The counters outlive each rebuild of the page and add up over a test.
struct SignInScreen : ClientFixture {
    QWidget host;
    SignInPage* page = nullptr;
    int apple = 0, google = 0, cancel = 0, device = 0;

    void SetUp() override
    {
        ClientFixture::SetUp();
        installLocalizations(&host);
        host.resize(480, 1000);
        new QVBoxLayout(&host);
    }

    // A fresh baseline on each call: Apple and Google offered, no device action, not busy, no lock
    // page. Tests change the returned copy and hand it to setOptions or show.
    SignInPageOptions options()
    {
        SignInPageOptions o;
        o.appleAction = [this] { ++apple; };
        o.googleAction = [this] { ++google; };
        o.client = client.get();
        o.onSignedIn = [](const QString&) {};
        return o;
    }

    void show(SignInPageOptions o, bool registrationReady = true)
    {
        http->enqueueJson(200, Json { { "email_registration_ready", registrationReady } });
        page = new SignInPage(std::move(o), &host);
        host.layout()->addWidget(page);
        host.show();
        // On a host already shown, the layout shows a new page on its next turn: shown now, as the
        // application's view shows its pages.
        page->show();
    }

    // Gives null both for a missing name and for a widget of another type. setOptions rebuilds
    // buttons, so look them up again after it instead of keeping the pointer.
    template <typename T = QWidget> T* find(const char* name) const
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    // Asks for visibility relative to the page, so the result does not depend on the host being on
    // screen. A missing widget and a hidden one both give false; use find() to prove that one does
    // not exist.
    bool shows(const char* name) const
    {
        auto* widget = find(name);
        return widget && widget->isVisibleTo(page);
    }
};

TEST_F(SignInScreen, SignedOutOnThisDesktopOffersEmailAppleAndGoogleButNoDeviceLock)
{
    show(options());
    EXPECT_FALSE(find("sign-in-biometric"));
    ASSERT_TRUE(shows("sign-in-apple"));
    ASSERT_TRUE(shows("sign-in-google"));
    EXPECT_EQ(find<QAbstractButton>("sign-in-apple")->text(), QStringLiteral("Continue with Apple"));
    EXPECT_EQ(find<QAbstractButton>("sign-in-google")->text(), QStringLiteral("Continue with Google"));
    EXPECT_EQ(find<AccessButton>("sign-in-google")->artwork(), Artwork::googleG);
    EXPECT_TRUE(shows("essential-access-separator"));
    EXPECT_FALSE(shows("sign-in-busy"));
    EXPECT_TRUE(page->emailForm()->embedded());

    find<QAbstractButton>("sign-in-apple")->click();
    find<QAbstractButton>("sign-in-google")->click();
    EXPECT_EQ(apple, 1);
    EXPECT_EQ(google, 1);

    // Without a Google action there is no Google button.
    auto o = options();
    o.googleAction = {};
    page->setOptions(o);
    EXPECT_FALSE(find("sign-in-google"));
    EXPECT_TRUE(shows("sign-in-apple"));
}

// One set of options goes through three rounds: busy without a cancel action, busy with one, and
// idle again. Without the action no cancel button shows, even while busy.
TEST_F(SignInScreen, WhileBusyEverythingWaitsAndOnlyCancelWorks)
{
    show(options());
    page->emailForm()->emailField()->setText(QStringLiteral("ada@example.com"));
    auto o = options();
    o.busy = true;
    page->setOptions(o);
    EXPECT_TRUE(shows("sign-in-busy"));
    EXPECT_TRUE(shows("sign-in-progress"));
    EXPECT_FALSE(shows("sign-in-cancel"));
    for (const char* name : { "sign-in-apple", "sign-in-google", "email-auth-email", "email-auth-password",
             "email-auth-submit", "email-auth-mode", "email-auth-reset" })
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    // The rebuild keeps what was typed.
    EXPECT_EQ(page->emailForm()->emailField()->text(), QStringLiteral("ada@example.com"));

    o.cancelAction = [this] { ++cancel; };
    page->setOptions(o);
    ASSERT_TRUE(shows("sign-in-cancel"));
    EXPECT_EQ(find<ThemedText>("sign-in-complete-in-browser")->plainText(),
        QStringLiteral("Complete sign-in in your browser"));
    auto* cancelButton = find<QAbstractButton>("sign-in-cancel");
    EXPECT_TRUE(cancelButton->isEnabled());
    cancelButton->click();
    EXPECT_EQ(cancel, 1);

    o.busy = false;
    page->setOptions(o);
    EXPECT_FALSE(shows("sign-in-busy"));
    EXPECT_TRUE(find("sign-in-apple")->isEnabled());
    EXPECT_TRUE(find("email-auth-submit")->isEnabled());
}

TEST_F(SignInScreen, AnActionThatMakesTheApplicationBusyAtOnceRebuildsSafely)
{
    // The root starts the browser sign-in inside the click and hands the page its busy flag before
    // the click is over.
    auto o = options();
    // QPointer turns null when its widget is destroyed, so the lambda can tell whether the rebuild
    // deleted the button under its own click.
    QPointer<QWidget> clicked;
    bool outlivedItsClick = false;
    // Runs inside the button's click, and setOptions replaces this very action while it runs. The
    // write after it goes through the lambda's captures, so the page must keep the running
    // function alive as well as the button.
    o.appleAction = [&] {
        ++apple;
        auto busy = options();
        busy.busy = true;
        page->setOptions(busy);
        // The button whose click runs this must still exist when the click returns to it.
        outlivedItsClick = !clicked.isNull();
    };
    show(o);
    clicked = find("sign-in-apple");
    QTest::mouseClick(clicked, Qt::LeftButton);
    EXPECT_TRUE(outlivedItsClick);
    // Objects given to deleteLater go when their DeferredDelete event is handled, so those events
    // are sent here by hand. After that just one button of this name may remain: the disabled one
    // from the rebuild.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(apple, 1);
    ASSERT_TRUE(find("sign-in-apple"));
    EXPECT_FALSE(find("sign-in-apple")->isEnabled());
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("sign-in-apple")).size(), 1);
    EXPECT_TRUE(shows("sign-in-progress"));
}

TEST_F(SignInScreen, DeviceButtonLabelIconAndLockPage)
{
    struct Case {
        const char* language;
        std::optional<QString> method;
        QString label;
        char32_t icon;
    };
    // With a method the label is the translated phrase around its name, without one a general
    // text. "Face ID" has an icon of its own in this table; the other rows share one.
    const Case cases[] = {
        { "en", QStringLiteral("Windows Hello"), QStringLiteral("Continue with Windows Hello"), 0xe90d },
        { "en", QStringLiteral("Face ID"), QStringLiteral("Continue with Face ID"), 0xe87c },
        { "en", std::nullopt, QStringLiteral("Biometric access"), 0xe90d },
        { "de", QStringLiteral("Windows Hello"), QStringLiteral("Weiter mit Windows Hello"), 0xe90d },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        LocalizationScope::nearest(&host)->setLocalizations(
            lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(c.language))));
        // On the first round page is null, which delete accepts. Later rounds must remove the old
        // page, or the layout would hold several.
        delete page;
        auto o = options();
        o.deviceAction = [this] { ++device; };
        o.deviceMethod = c.method;
        show(o);
        auto* button = find<AccessButton>("sign-in-biometric");
        ASSERT_TRUE(button && button->isVisibleTo(page));
        EXPECT_EQ(button->text(), c.label);
        EXPECT_EQ(button->iconCodePoint(), c.icon);
        EXPECT_TRUE(button->isEnabled());
        button->click();
    }
    EXPECT_EQ(device, 4);
    LocalizationScope::nearest(&host)->setLocalizations(lookupAppLocalizations(LocaleTag::parse(u"en")));

    // The lock page always shows the device button; without an action it cannot be used.
    delete page;
    // No device action is set, which on the ordinary page leaves the button out altogether; in
    // lock mode it stays, disabled.
    auto o = options();
    o.lockMode = true;
    o.deviceNotice = QStringLiteral("Complete sign-in to enable Windows Hello.");
    show(o);
    ASSERT_TRUE(shows("sign-in-biometric"));
    EXPECT_FALSE(find("sign-in-biometric")->isEnabled());
    EXPECT_EQ(find<ThemedText>("sign-in-device-notice")->plainText(), *o.deviceNotice);
}

TEST_F(SignInScreen, OtherWaysStayUsableWhileEmailRegistrationIsNotReady)
{
    show(options(), false);
    EXPECT_TRUE(shows("email-auth-pending"));
    EXPECT_FALSE(find("email-auth-submit")->isEnabled());
    // shows() comes first because it is false for a missing button, and && then keeps a null
    // result of find() from being dereferenced.
    EXPECT_TRUE(shows("sign-in-apple") && find("sign-in-apple")->isEnabled());
    EXPECT_TRUE(shows("sign-in-google") && find("sign-in-google")->isEnabled());
    EXPECT_TRUE(shows("essential-access-separator"));
}

// A label is given the room it is drawn in: the painter completes a picked font from the button's
// own, letter spacing included, so the label is measured with that too and never cut short.
TEST_F(SignInScreen, ProviderLabelsGetTheRoomTheyAreDrawnIn)
{
    show(options());
    QCoreApplication::processEvents();
    auto* google = find<AccessButton>("sign-in-google");
    ASSERT_TRUE(google);
    const int plain = google->labelGeometry().text.width();
    QFont spaced = google->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    google->setFont(spaced);
    const int wide = google->labelGeometry().text.width();
    // Absolute spacing adds 3 pixels per character. For the 20 characters of "Continue with
    // Google" that is up to 60, and the test asks for 3 * 18 = 54, leaving two characters for the
    // ends and rounding.
    EXPECT_GE(wide - plain, 3 * (int(google->text().size()) - 2));
}

// The frames of the sign-in screens.
struct Frames : ::testing::Test {
    QWidget host;
    void SetUp() override { installLocalizations(&host); }

    // The host has no layout, so a frame keeps the size given here, even beyond the host's own,
    // and several frames can exist at once. A child added to a window already shown stays hidden
    // until shown itself, hence the explicit show; the event pass lets the layout settle before
    // geometry is read.
    AuthHorizon* frame(bool essential, int width, int height = 900)
    {
        auto* child = new QWidget;
        child->setObjectName(QStringLiteral("frame-child"));
        child->setMinimumHeight(80);
        auto* horizon = new AuthHorizon(
            QStringLiteral("Sign in with email"), child, [] {}, essential, &host);
        horizon->resize(width, height);
        host.show();
        horizon->show();
        QCoreApplication::processEvents();
        return horizon;
    }

    // Brings widgets with different parents into the frame's coordinates so that their rectangles
    // compare. The widget has to lie inside that frame, as mapTo requires.
    static QRect inFrame(QWidget* widget, AuthHorizon* horizon)
    {
        return QRect(widget->mapTo(horizon, QPoint(0, 0)), widget->size());
    }
};

// A label changed while it or a part of its screen is hidden makes its paragraph only when it is
// shown, and is then laid out with its latest text and style.
TEST_F(Frames, ALabelChangedWhileHiddenShowsItsLatestTextAndSize)
{
    struct Case {
        const char* name;
        bool hideLabel; // else the panel around it is hidden
        bool shownFirst; // the screen was on screen before the label was hidden
    };
    for (const Case& c :
        { Case { "label, never shown", true, false }, Case { "panel, never shown", false, false },
            Case { "label, shown before", true, true }, Case { "panel, shown before", false, true } }) {
        SCOPED_TRACE(c.name);
        // Built on the stack for each round and so destroyed before the next, while the host stays
        // shown after the first. The later rounds thus cover a screen added to a visible window.
        QWidget screen(&host);
        auto* column = new QVBoxLayout(&screen);
        auto* panel = new QWidget(&screen);
        auto* inner = new QVBoxLayout(panel);
        auto* label = new ThemedText(
            QStringLiteral("Old"), [](const ThemeData& t) { return t.text.bodySmall; },
            [](const ThemeData& t) { return t.colors.error; }, panel);
        label->setWordWrap(true);
        inner->addWidget(label);
        column->addWidget(panel);
        column->addStretch(1);
        screen.resize(300, 400);
        if (c.shownFirst) {
            host.show();
            screen.show();
            QCoreApplication::processEvents();
        }
        QWidget* hidden = c.hideLabel ? static_cast<QWidget*>(label) : panel;
        hidden->hide();
        // Text and style both change while hidden, the colour does not: the error colour picked at
        // construction has to survive setStyle.
        label->setStyle([](const ThemeData& t) { return t.text.headlineSmall; });
        label->setPlainText(
            QStringLiteral("A much longer line that the narrow screen has to wrap onto several lines"));
        host.show();
        screen.show();
        hidden->show();
        screen.layout()->activate();
        QCoreApplication::processEvents();

        EXPECT_TRUE(label->isVisible());
        EXPECT_TRUE(label->text().contains(QStringLiteral("narrow screen")));
        EXPECT_EQ(label->accessibleName(), label->plainText());
        const ThemeData& theme = Theme::of(label);
        EXPECT_EQ(label->font().pixelSize(), theme.text.headlineSmall.font(theme.fontFamilies).pixelSize());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), theme.colors.error);
        // Wrapped at the screen's width, at the height of its lines.
        EXPECT_LE(label->width(), 300);
        // At least two lines high proves that the text wrapped; at least heightForWidth proves
        // that no line is cut off.
        EXPECT_GE(label->height(), 2 * QFontMetrics(label->font()).lineSpacing());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
}

TEST_F(Frames, FullFrameStacksBelow900AndSplits46To54From900)
{
    AuthHorizon* narrow = frame(false, 899);
    EXPECT_FALSE(narrow->isWide());
    EXPECT_FALSE(narrow->brandPanel()->isVisible());
    ASSERT_TRUE(narrow->logo());
    EXPECT_EQ(narrow->logo()->artworkSize(), 108);
    EXPECT_LT(inFrame(narrow->logo(), narrow).bottom(), inFrame(narrow->contentColumn(), narrow).top());
    EXPECT_EQ(narrow->title(), QStringLiteral("Sign in with email"));
    EXPECT_TRUE(narrow->backButton() && narrow->backButton()->isVisible());

    AuthHorizon* wide = frame(false, 1000);
    EXPECT_TRUE(wide->isWide());
    ASSERT_TRUE(wide->brandPanel()->isVisible());
    const QRect brand = inFrame(wide->brandPanel(), wide);
    EXPECT_EQ(brand.left(), 0);
    // 46 percent of 1000 is 460, with 2 pixels allowed for rounding.
    EXPECT_NEAR(brand.width(), 460, 2);
    EXPECT_LE(brand.right(), inFrame(wide->contentColumn(), wide).left());

    // The keyboard shrinks the narrow brand to a row with a small logo.
    narrow->setBottomInset(300);
    // Read without handling events, so the size has to change inside setBottomInset, and return to
    // 108 once the inset is gone.
    EXPECT_EQ(narrow->logo()->artworkSize(), 40);
    narrow->setBottomInset(0);
    EXPECT_EQ(narrow->logo()->artworkSize(), 108);
}

// The contours lie behind the whole screen, its scrolling content included.
TEST_F(Frames, ContoursShowThroughTheContent)
{
    struct Case {
        bool essential;
        int width;
        int height;
    };
    for (const Case& c : { Case { true, 1000, 700 }, Case { true, 600, 900 }, Case { false, 600, 900 } }) {
        SCOPED_TRACE(testing::Message() << c.essential << " " << c.width);
        AuthHorizon* horizon = frame(c.essential, c.width, c.height);
        QCoreApplication::processEvents();
        // findChildren searches the whole tree, where a layer could also sit deeper, so the parent
        // check picks the one laid directly on the frame.
        ContoursLayer* contours = nullptr;
        for (auto* layer : horizon->findChildren<ContoursLayer*>())
            if (layer->parentWidget() == horizon)
                contours = layer;
        ASSERT_TRUE(contours);
        // A fully transparent colour would draw nothing and make the two pictures equal for the
        // wrong reason.
        ASSERT_GT(contours->color().alpha(), 0);
        // The margin beside the content column, around the contours' centre.
        const QRect band(c.width - 24, c.height / 5, 24, c.height / 5);
        const QImage with = horizon->grab(band).toImage();
        contours->hide();
        const QImage without = horizon->grab(band).toImage();
        contours->show();
        EXPECT_NE(with, without);
        delete horizon;
    }
}

// The frame's backdrop hides the window under it; a translucent one lets the window show through.
TEST_F(Frames, TheBackdropHidesTheWindowUnlessTranslucent)
{
    for (int alpha : { 255, 128 }) {
        SCOPED_TRACE(alpha);
        ThemeData data = Theme::fallback();
        data.scaffoldBackground = QColor(0, 0, 255, alpha);
        Theme::apply(&host, data);
        QPalette red = host.palette();
        red.setColor(QPalette::Window, Qt::red);
        host.setPalette(red);
        host.setAutoFillBackground(true);
        AuthHorizon* horizon = frame(true, 600, 400);
        const QImage window = host.grab().toImage();
        const QColor corner = window.pixelColor(horizon->mapTo(&host, QPoint(1, 1)));
        // Blue is the backdrop, red the window under it. At alpha 255 the corner is blue alone; at
        // 128 the two mix to about 128 blue and 127 red, so both pass the bound of 100.
        EXPECT_GE(corner.blue(), 100);
        if (alpha == 255)
            EXPECT_LE(corner.red(), 20);
        else
            EXPECT_GE(corner.red(), 100);
        delete horizon;
    }
}

TEST_F(Frames, CompactFrameLogoTaglineWidthAndLegalLineLast)
{
    struct Case {
        int width;
        int inset;
        int logo;
        bool tagline;
    };
    // The inset alone drives the logo down to 56 and hides the tagline, at 600 as at 1400. Without
    // it the width decides: 108 at 600, 160 at 900. Width 900 already counts as side by side.
    for (const Case& c : { Case { 600, 0, 108, true }, Case { 900, 0, 160, true },
             Case { 600, 320, 56, false }, Case { 1400, 320, 56, false } }) {
        SCOPED_TRACE(c.width);
        AuthHorizon* horizon = frame(true, c.width);
        horizon->setBottomInset(c.inset);
        QCoreApplication::processEvents();
        EXPECT_EQ(horizon->logo()->objectName(), QStringLiteral("essential-access-logo"));
        EXPECT_EQ(horizon->logo()->artworkSize(), c.logo);
        EXPECT_EQ(horizon->tagline()->isVisible(), c.tagline);
        // frame() passes a title and a back action in both modes; the essential frame shows
        // neither.
        EXPECT_TRUE(horizon->title().isEmpty());
        EXPECT_FALSE(horizon->backButton());
        EXPECT_LE(horizon->contentColumn()->width(), AuthHorizon::contentMaxWidth);
        if (c.width >= 900)
            EXPECT_LT(
                inFrame(horizon->logo(), horizon).right(), inFrame(horizon->contentColumn(), horizon).left());
        else
            EXPECT_LT(
                inFrame(horizon->logo(), horizon).bottom(), inFrame(horizon->contentColumn(), horizon).top());
    }

    for (bool essential : { true, false }) {
        AuthHorizon* horizon = frame(essential, 2400);
        EXPECT_LE(horizon->contentColumn()->width(), AuthHorizon::contentMaxWidth);
        EXPECT_TRUE(horizon->legalLine()->plainText().startsWith(QStringLiteral("Orvanta")));
        // The legal line is the content's last element, under the child.
        auto* layout = horizon->contentColumn()->layout();
        EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), horizon->legalLine());
        EXPECT_GT(
            horizon->legalLine()->y(), horizon->findChild<QWidget*>(QStringLiteral("frame-child"))->y());
    }
}

} // namespace

// The three languages take turns on one host, two right to left and English as the counterpart, so
// a page must follow the direction set just before it is built.
TEST_F(SignInScreen, RightToLeftKeepsMarksBesideTheirLabelsAndTextsInTheirLanguagesOrder)
{
    struct Case {
        const char* language;
        Qt::LayoutDirection direction;
    };
    for (const Case& c :
        { Case { "ar", Qt::RightToLeft }, Case { "he", Qt::RightToLeft }, Case { "en", Qt::LeftToRight } }) {
        SCOPED_TRACE(c.language);
        delete page;
        installLocalizations(&host, LocaleTag { QString::fromLatin1(c.language) });
        host.setLayoutDirection(c.direction);
        show(options());
        host.layout()->activate();
        QCoreApplication::processEvents();

        // Icon and label of every provider button sit together, the icon leading.
        for (const char* name : { "sign-in-apple", "sign-in-google" }) {
            SCOPED_TRACE(name);
            auto* button = find<AccessButton>(name);
            ASSERT_TRUE(button);
            const AccessButton::LabelGeometry label = button->labelGeometry();
            ASSERT_FALSE(label.mark.isNull());
            if (c.direction == Qt::RightToLeft)
                EXPECT_LT(label.text.right(), label.mark.left());
            else
                EXPECT_GT(label.text.left(), label.mark.right());
            if (QLatin1String(name) == QLatin1String("sign-in-apple")) {
                // QRect::right() is the last pixel inside the rectangle, hence the - 1: a mark
                // ending at 29 and a text starting at 40 leave 40 - 29 - 1 = 10 pixels.
                const int gap = c.direction == Qt::RightToLeft ? label.mark.left() - label.text.right() - 1
                                                               : label.text.left() - label.mark.right() - 1;
                EXPECT_EQ(gap, 10);
            }
        }

        // The legal line: laid out as a paragraph of the language, its sentences in reading order,
        // the mark "®" still after "Orvanta".
        ThemedText* legal = page->frame()->legalLine();
        ASSERT_TRUE(legal);
        // The text is laid out again in a document with the label's font, HTML and width, because
        // lines and cursor places can be asked of its layout.
        QTextDocument document;
        document.setDefaultFont(legal->font());
        document.setHtml(legal->text());
        document.setTextWidth(legal->contentsRect().width());
        (void)document.size(); // lays the document out
        const QTextBlock block = document.firstBlock();
        EXPECT_EQ(block.textDirection(), c.direction);
        const QString plain = block.text();
        const int name = int(plain.indexOf(QStringLiteral("Orvanta")));
        const int mark = int(plain.indexOf(QChar(0x00AE)));
        ASSERT_GE(name, 0);
        ASSERT_GT(mark, name);
        QTextLine line = block.layout()->lineForTextPosition(name);
        ASSERT_TRUE(line.isValid());
        // Cursor places inside the name, away from the edges where the directions meet.
        const qreal nameX = line.cursorToX(name + 1);
        // "Orvanta" is a Latin word and runs left to right even inside an Arabic or Hebrew line,
        // so the mark after it belongs further right in all three languages.
        EXPECT_GT(line.cursorToX(mark), nameX); // "Orvanta®", not "®Orvanta"
        // The first word of the first sentence starts the line at the reading side.
        if (c.direction == Qt::RightToLeft)
            EXPECT_GT(nameX, line.x() + line.naturalTextWidth() / 2);
        else
            EXPECT_LT(nameX, line.x() + line.naturalTextWidth() / 2);
    }
}

TEST(ThemedTextTest, HeightsForWidthsFollowTheTextAndItsWrapping)
{
    // The label keeps the heights it measured; each change that moves them must be seen.
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    const auto style = [](const ThemeData& t) { return t.text.bodyLarge; };
    const auto color = [](const ThemeData& t) { return t.colors.onSurface; };
    const QString longText
        = QStringLiteral("Your world, one place at a time: every stop, photo and plan kept together");
    auto* label = new ThemedText(longText, style, color);
    label->setWordWrap(true);
    column->addWidget(label);
    host.show();
    // Measures a new label, which has no kept heights, as the value to compare with. It joins the
    // same column, so it gets the same surroundings as the label under test, and is deleted again.
    const auto fresh = [&](const QString& text, bool wrap) {
        auto* other = new ThemedText(text, style, color);
        other->setWordWrap(wrap);
        column->addWidget(other);
        other->show();
        const int height = other->heightForWidth(160);
        delete other;
        return height;
    };

    const int wrapped = label->heightForWidth(160);
    EXPECT_GT(wrapped, label->heightForWidth(4000)) << "a narrow width wraps the paragraph";
    // The second request for 160 comes after one for 4000, so a kept height must belong to its
    // width.
    EXPECT_EQ(label->heightForWidth(160), wrapped);

    label->setPlainText(QStringLiteral("Short"));
    EXPECT_EQ(label->heightForWidth(160), fresh(QStringLiteral("Short"), true));
    EXPECT_LT(label->heightForWidth(160), wrapped);

    // Going back to the long text must bring back the old height, not that of "Short".
    label->setPlainText(longText);
    EXPECT_EQ(label->heightForWidth(160), wrapped);
    label->setWordWrap(false);
    EXPECT_EQ(label->heightForWidth(160), fresh(longText, false));
    EXPECT_LT(label->heightForWidth(160), wrapped);
}

TEST(AccessButtonTest, SizeHintFollowsTheLabelAndItsFont)
{
    // The label's measure is kept between size hints; a new text or font must be measured again.
    const auto style = [](const ThemeData& t) { return essentialAccessButtonStyle(t); };
    const auto widthOf = [&](const QString& text, int pixelSize) {
        AccessButton fresh(text, style);
        fresh.setFontPick([pixelSize](const ThemeData&) {
            QFont font;
            font.setPixelSize(pixelSize);
            return font;
        });
        return fresh.sizeHint().width();
    };
    AccessButton button(QStringLiteral("Continue"), style);
    int pixelSize = 14;
    // The pick holds the variable by reference, so the font can change later without any call on
    // the button.
    button.setFontPick([&pixelSize](const ThemeData&) {
        QFont font;
        font.setPixelSize(pixelSize);
        return font;
    });
    EXPECT_EQ(button.sizeHint().width(), widthOf(QStringLiteral("Continue"), 14));

    const QString longer = QStringLiteral("Continue with a much longer label than before");
    button.setText(longer);
    EXPECT_EQ(button.sizeHint().width(), widthOf(longer, 14));
    EXPECT_GT(button.sizeHint().width(), widthOf(QStringLiteral("Continue"), 14));

    // Nothing tells the button about this change. sizeHint() has to ask the pick again and notice
    // that its kept measure no longer fits.
    pixelSize = 28;
    EXPECT_EQ(button.sizeHint().width(), widthOf(longer, 28));
    EXPECT_GT(button.sizeHint().width(), widthOf(longer, 14));
}
