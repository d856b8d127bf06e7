#include "platform/file_selector.h"
#include "platform/preferences.h"
#include "support/spin_until.h"
#include "support/task_capture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

TEST(FileImagePicker, OffersOnlyWhatTheImageReadersDecodeInBothCases)
{
    const FileTypeFilter filter = FileImagePicker::imageFilter();
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    ASSERT_FALSE(filter.patterns.isEmpty());
    for (const QString& pattern : filter.patterns) {
        ASSERT_TRUE(pattern.startsWith(QStringLiteral("*."))) << pattern.toStdString();
        EXPECT_TRUE(readable.contains(pattern.mid(2).toLower().toLatin1())) << pattern.toStdString();
    }
    // Every photo a camera writes as JPEG or PNG is listed, whatever the case of its name.
    for (const char* pattern : { "*.jpg", "*.JPG", "*.jpeg", "*.JPEG", "*.png", "*.PNG" })
        EXPECT_TRUE(filter.patterns.contains(QString::fromLatin1(pattern))) << pattern;
    // A format no reader here takes is not offered (HEIC on a system without its plug-in).
    if (!readable.contains("heic"))
        EXPECT_FALSE(filter.patterns.contains(QStringLiteral("*.heic")));
}

TEST(FileDialog, StartsAtAUsableSizeThatStaysOnTheScreen)
{
    const struct {
        QSize available;
        QSize expected;
    } cases[] = {
        { QSize(1920, 1040), QSize(960, 640) },
        { QSize(800, 560), QSize(720, 504) },
        { QSize(), QSize(960, 640) },
    };
    for (const auto& row : cases)
        EXPECT_EQ(fileDialogSize(row.available), row.expected) << row.available.width();
}

TEST(FileDialog, PicturesFolderIsAnExistingFolder)
{
    EXPECT_TRUE(QFileInfo(picturesFolder()).isDir());
}

// Once a dialog is gone, the window it stood over takes the keyboard again, on the control that held
// it: without that, Escape and the shortcuts reach nothing until a click.
TEST(FileDialog, GivesTheKeyboardBackWhenItCloses)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* held = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(held);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    held->setFocus();
    DialogFileSelector selector(held);
    for (const bool accept : { false, true }) {
        SCOPED_TRACE(accept ? "chosen" : "cancelled");
        auto chosen = capture(selector.selectFolder({}));
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
        ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == dialog; }));
        if (accept)
            QMetaObject::invokeMethod(dialog, "accept");
        else
            dialog->reject();
        ASSERT_TRUE(spinUntil([&] { return chosen->done; }));
        EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &window; }, 2000));
        EXPECT_EQ(QApplication::focusWidget(), held);
    }
}

// A dialog opens where the user last chose something, across runs (the preferences keep it): not
// where the caller would start it, unless that folder is gone. A cancelled dialog changes nothing.
TEST(FileDialog, OpensWhereTheLastChoiceWasMade)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString given = root.filePath(QStringLiteral("given"));
    const QString chosen = root.filePath(QStringLiteral("chosen"));
    const QString gone = root.filePath(QStringLiteral("gone"));
    for (const QString& folder : { given, chosen, gone })
        ASSERT_TRUE(QDir().mkpath(folder));
    QWidget window;
    window.show();
    MemoryPreferences preferences;
    FileDialogOptions options;
    options.initialDirectory = given;
    // Opens a folder dialog, checks where it starts, moves to `moveTo` and accepts (or cancels).
    const auto round = [&](const QString& expectedStart, const QString& moveTo, bool accept) {
        DialogFileSelector selector(&window, &preferences);
        auto answer = capture(selector.selectFolder(options));
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(spinUntil(
            [&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
        if (!dialog)
            return;
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(expectedStart).canonicalPath());
        dialog->setDirectory(moveTo);
        if (accept)
            QMetaObject::invokeMethod(dialog, "accept");
        else
            dialog->reject();
        EXPECT_TRUE(spinUntil([&] { return answer->done; }));
    };
    round(given, chosen, true);
    EXPECT_EQ(
        QDir(preferences.getString(QLatin1String(kLastDialogFolderKey)).value_or(QString())).canonicalPath(),
        QDir(chosen).canonicalPath());
    round(chosen, gone, false);
    round(chosen, gone, true);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    round(given, given, false);
}
