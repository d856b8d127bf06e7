#include "platform/file_selector.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSize>
#include <gtest/gtest.h>

using namespace orvanta;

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
