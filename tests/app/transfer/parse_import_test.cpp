/*
 * Runs parseImport as a task and waits for it, checking that its document, or the exception it
 * raised, reaches the caller, for input given as bytes and as a path.
 */
#include "core/errors.h"
#include "support/task_wait.h"
#include "transfer/parse_import.h"
#include "transfer_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(ParseImport, DecodesInTheWorkerAndRaisesItsFailureAtTheCaller)
{
    const ImportDocument document
        = test::waitForTask(parseImport({ u"places.csv"_qs, "name,lat,lon\nDuomo,45.46,9.19\n" }));
    ASSERT_EQ(document.places.size(), 1);
    EXPECT_EQ(document.places[0].name, u"Duomo"_qs);

    try {
        test::waitForTask(parseImport({ u"places.txt"_qs, "name\nDuomo\n" }));
        // Reached only if nothing was thrown; the same kind of text was accepted above under a
        // .csv name.
        FAIL() << "a text file was decoded";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), u"IMPORT_FORMAT"_qs);
    }

    QTemporaryDir folder;
    const QString path = folder.filePath(u"saved.geojson"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"name": "From a file", "lat": 1, "lon": 2}])");
    file.close();
    // The bytes are empty, so the place can only have come from the file at the path.
    const ImportDocument fromFile = test::waitForTask(parseImport({ u"saved.geojson"_qs, {}, path }));
    ASSERT_EQ(fromFile.places.size(), 1);
    EXPECT_EQ(fromFile.places[0].name, u"From a file"_qs);
}

} // namespace
} // namespace orvanta
