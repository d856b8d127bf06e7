// The background photo card: inert without a user, picking when switched on without a photo, a photo
// added while off staying off, removing that keeps the intensity, one save per slider drag, and the
// failure text when the setting cannot be stored.
#include "core/scope.h"
#include "home/ui/appearance_page.h"
#include "home/ui/appearance_wallpaper_settings.h"
#include "localization_scope.h"
#include "platform/file_selector.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/controls.h"
#include "toolkit/snackbar.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

struct FakePicker : ImagePicker {
    // Empty stands for a cancelled dialog.
    std::optional<QString> path;
    // Counts the requests, so a test can prove that an inert control never asked for a photo.
    int calls = 0;
    QCoro::Task<std::optional<QString>> pickImage(QString) override
    {
        ++calls;
        // Answers on a later turn of the event loop, as a dialog does: otherwise reading and
        // shrinking the photo on workers may end before the click returns on a busy machine, and
        // nothing would be left to see while the pick runs.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return std::optional<QString>(path);
    }
};

// Encodes a small image of one colour in memory, so the tests store bytes that really decode as a
// photo.
QByteArray jpeg(QColor colour = Qt::darkCyan)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Several rounds, because work done in one round may post more for the next. It does not wait for
// timers or worker threads; a pick needs both, so those tests use spinUntil().
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Members are destroyed in reverse order, so the host goes before the state, the picker and the
// folder, and takes its cards with it.
struct WallpaperCard : ::testing::Test {
    MemoryPreferences preferences;
    std::optional<QString> user = QStringLiteral("A");
    // Works without an account store, on the preferences alone. It asks the lambda for the user,
    // so a test changes the user by assigning to that member.
    AppearanceState state { nullptr, [this] { return user; }, &preferences };
    FakePicker picker;
    QTemporaryDir folder;
    QWidget host;
    SnackbarMessenger* messenger = nullptr;

    WallpaperCard()
    {
        installLocalizations(&host);
        messenger = new SnackbarMessenger(&host);
        AppearanceScope::install(&host, &state);
        Scope<ImagePicker>::install(&host, &picker);
        state.start();
        settle();
        host.resize(600, 600);
        host.show();
    }

    // Called by the tests rather than the constructor, so that a test can first sign the user out
    // or store a photo and the card starts from that.
    AppearanceWallpaperSettings* card()
    {
        auto* made = new AppearanceWallpaperSettings(&state, &host);
        made->show();
        settle();
        return made;
    }
    // Saves for the present user and requires that the save is done and succeeded after settle().
    // A failed ASSERT leaves just this helper, so the test itself would go on.
    void store(AppearanceWallpaper wallpaper)
    {
        const auto saved = capture(state.selectWallpaper(wallpaper, user));
        settle();
        ASSERT_EQ(saved->value, std::optional<bool>(true));
    }
    QString photoFile()
    {
        // The file is closed when the function returns, so its bytes are written out before a
        // picker hands on the path.
        const QString path = folder.filePath(QStringLiteral("beach.jpg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(jpeg());
        return path;
    }
};

TEST_F(WallpaperCard, NobodySignedInLeavesEveryControlInert)
{
    // Comes before card(), so the card is built with nobody signed in.
    user.reset();
    AppearanceWallpaperSettings* shown = card();
    EXPECT_TRUE(shown->inert());
    for (QWidget* control :
        { static_cast<QWidget*>(shown->toggle()), static_cast<QWidget*>(shown->photoButton()) })
        EXPECT_FALSE(control->isEnabled());
    // Qt ignores click() on a disabled button, so the count of picks has to stay 0.
    shown->photoButton()->click();
    settle();
    EXPECT_EQ(picker.calls, 0);
}

TEST_F(WallpaperCard, SwitchingOnWithoutAPhotoPicksAndACancelLeavesItOff)
{
    AppearanceWallpaperSettings* shown = card();
    EXPECT_FALSE(shown->toggle()->isChecked());
    EXPECT_EQ(shown->photoButton()->text(), QStringLiteral("Add photo"));
    EXPECT_TRUE(shown->removeButton()->isHidden());
    // The picker has no path yet: the pick runs, comes back empty and has to leave the switch off
    // and the preferences unwritten.
    shown->toggle()->click();
    ASSERT_TRUE(test::spinUntil([&] { return !shown->picking(); }));
    EXPECT_EQ(picker.calls, 1);
    EXPECT_FALSE(shown->toggle()->isChecked());
    EXPECT_FALSE(state.wallpaper().enabled);
    EXPECT_TRUE(shown->preview()->isHidden());
    EXPECT_EQ(preferences.writeCount(), 0);

    // Picked this time: stored switched on.
    picker.path = photoFile();
    shown->toggle()->click();
    // True as soon as the click returns, because the fake picker answers on a later turn of the
    // event loop.
    EXPECT_TRUE(shown->picking());
    EXPECT_FALSE(shown->photoButton()->isEnabled()) << "inert while picking";
    ASSERT_TRUE(test::spinUntil([&] { return !shown->picking(); }));
    EXPECT_TRUE(state.wallpaper().enabled);
    ASSERT_TRUE(state.wallpaper().photo);
    // FF D8 opens every JPEG stream: the image itself is stored, not the path of the file.
    EXPECT_TRUE(state.wallpaper().photo->startsWith("\xFF\xD8"));
    EXPECT_TRUE(shown->toggle()->isChecked());
    EXPECT_FALSE(shown->preview()->isHidden());
}

TEST_F(WallpaperCard, APhotoAddedWhileOffStaysOff)
{
    picker.path = photoFile();
    AppearanceWallpaperSettings* shown = card();
    // The photo button runs the same kind of pick as the switch but leaves enabled as it was, so
    // the photo is stored while the preview stays hidden.
    shown->photoButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return !shown->picking(); }));
    EXPECT_TRUE(state.wallpaper().photo);
    EXPECT_FALSE(state.wallpaper().enabled);
    EXPECT_TRUE(shown->preview()->isHidden());
    EXPECT_EQ(shown->photoButton()->text(), QStringLiteral("Change photo"));
    EXPECT_FALSE(shown->removeButton()->isHidden());
}

TEST_F(WallpaperCard, RemovingSwitchesOffAndKeepsTheIntensity)
{
    // Photo, switched on, intensity in percent.
    store({ jpeg(), true, 25 });
    AppearanceWallpaperSettings* shown = card();
    EXPECT_EQ(shown->intensityLabel()->text(), QStringLiteral("Intensity · 25%"));
    shown->removeButton()->click();
    settle();
    EXPECT_FALSE(state.wallpaper().photo);
    EXPECT_FALSE(state.wallpaper().enabled);
    EXPECT_EQ(state.wallpaper().intensity, 25);
    EXPECT_EQ(shown->photoButton()->text(), QStringLiteral("Add photo"));
}

TEST_F(WallpaperCard, ADragShowsItsValueAndSavesOnceAtTheEnd)
{
    store({ jpeg(), true, 18 });
    AppearanceWallpaperSettings* shown = card();
    QSlider* slider = shown->intensitySlider();
    EXPECT_EQ(slider->minimum(), 5);
    EXPECT_EQ(slider->maximum(), 40);
    // store() has already written, so the checks below count from here.
    const int writes = preferences.writeCount();
    // From here until the slider is let go, the position changes belong to one drag.
    slider->setSliderDown(true);
    for (int value : { 22, 27, 30 })
        slider->setSliderPosition(value);
    settle();
    // The dragged value is kept apart from the stored one, which is still 18; the label follows
    // the drag.
    EXPECT_EQ(shown->dragIntensity(), 30);
    EXPECT_EQ(shown->intensityLabel()->text(), QStringLiteral("Intensity · 30%"));
    EXPECT_EQ(preferences.writeCount(), writes);
    slider->setSliderDown(false);
    settle();
    // One write for the three positions, holding the last of them, 30.
    EXPECT_EQ(preferences.writeCount(), writes + 1);
    EXPECT_EQ(state.wallpaper().intensity, 30);
    // Empty again once the drag is over, so the card is back to the stored value.
    EXPECT_FALSE(shown->dragIntensity());

    // A key press is a step of its own, saved at once.
    QTest::keyClick(slider, Qt::Key_Right);
    settle();
    EXPECT_EQ(state.wallpaper().intensity, 31);
}

TEST_F(WallpaperCard, ASettingThatCannotBeStoredSaysSo)
{
    store({ jpeg(), true, 18 });
    AppearanceWallpaperSettings* shown = card();
    // Set after store(), whose own write has to succeed.
    preferences.setFailWrites(true);
    shown->toggle()->click();
    settle();
    EXPECT_EQ(messenger->currentText(), QStringLiteral("The photo could not be saved. Try again."));
    // The click asked for off, but the write failed: the state keeps on, and the switch has to
    // return to it.
    EXPECT_TRUE(state.wallpaper().enabled);
    EXPECT_TRUE(shown->toggle()->isChecked()) << "the switch shows what is stored";
}

TEST_F(WallpaperCard, ThePageMakesAFreshCardForAnotherUser)
{
    auto* page = new AppearancePage(&state, &host);
    page->show();
    settle();
    // A QPointer turns null when its card is deleted, so the comparison at the end never reads a
    // dangling pointer.
    QPointer<AppearanceWallpaperSettings> first = page->wallpaperSettings();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->owner(), QStringLiteral("A"));
    user = QStringLiteral("B");
    // Assigning the user tells nobody. synchronize() makes the state look at the user again, and
    // the page then replaces its card.
    runDetached(state.synchronize(), QStringLiteral("new user"));
    settle();
    ASSERT_TRUE(page->wallpaperSettings());
    EXPECT_EQ(page->wallpaperSettings()->owner(), QStringLiteral("B"));
    EXPECT_NE(page->wallpaperSettings(), first.data());
}

} // namespace
