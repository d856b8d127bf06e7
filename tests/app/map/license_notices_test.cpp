#include "map/map_data_notices.h"
#include "services/license_register.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The machine-readable copyright format: the licence text either in its own paragraph or inline.
const char* const kStandalone = R"(Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Sample

Files: *
Copyright:
  2010-2011  First Author
  2012  Second Author
License: BSD-2-clause

Files: debian/*
Copyright: 2020 Packager
License: GPL-3+

License: GPL-3+
 Not this one.

License: BSD-2-clause
 Redistribution and use are permitted.
 .
  1. Keep this notice.
)";

// Here the text follows the License line directly and no separate licence paragraph exists.
const char* const kInline = R"(Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2014 The Face Authors
License: OFL-1.1
 This Font Software is licensed under the SIL Open Font License, Version 1.1.
)";

} // namespace

TEST(DebianCopyrightTest, TheMainFilesLicenceWithItsNameAndText)
{
    const struct {
        const char* name;
        const char* file;
        const char* license;
        const char* text;
    } cases[] = {
        { "standalone text", kStandalone, "BSD-2-clause",
            "Copyright 2010-2011  First Author\nCopyright 2012  Second Author\n\nRedistribution and use are "
            "permitted.\n\n 1. Keep this notice." },
        { "inline text", kInline, "OFL-1.1",
            "Copyright 2014 The Face Authors\n\nThis Font Software is licensed under the SIL Open Font "
            "License, "
            "Version 1.1." },
        { "not machine-readable", "Plain copyright notice.\n", "", "Plain copyright notice.\n" },
    };
    for (const auto& row : cases) {
        const PackageLicense license = readDebianCopyright(QString::fromUtf8(row.file));
        EXPECT_EQ(license.name, QString::fromUtf8(row.license)) << row.name;
        EXPECT_EQ(license.text, QString::fromUtf8(row.text)) << row.name;
    }
}

TEST(DebianCopyrightTest, ALicenceGivenByReferenceIsReadFromTheCommonLicencesOnly)
{
    QTemporaryDir common;
    QFile apache(common.path() + "/Apache-2.0");
    ASSERT_TRUE(apache.open(QIODevice::WriteOnly));
    // The file ends in a newline that the expected texts lack: the text read from it is trimmed at
    // the end.
    apache.write("Apache License\nVersion 2.0, January 2004\n");
    apache.close();
    const QString folder = common.path();
    const struct {
        const char* name;
        QString file;
        QString text;
    } cases[] = {
        { "License-Reference paragraph",
            "Format: x\n\nFiles: *\nCopyright: 2015, Google Inc.\nLicense: Apache-2.0\n\nLicense: "
            "Apache-2.0\n"
            "License-Reference: "
                + folder + "/Apache-2.0\n",
            "Copyright 2015, Google Inc.\n\nApache License\nVersion 2.0, January 2004" },
        { "named in the text",
            "Format: x\n\nFiles: *\nCopyright: 2015 A\nLicense: Apache-2.0\n On Debian systems the text is "
            "in\n "
                + folder + "/Apache-2.0.\n",
            "Copyright 2015 A\n\nOn Debian systems the text is in\n" + folder
                + "/Apache-2.0.\n\nApache License\nVersion 2.0, January 2004" },
        { "outside the folder",
            "Format: x\n\nFiles: *\nCopyright: 2015 A\nLicense: Apache-2.0\n\nLicense: Apache-2.0\n"
            "License-Reference: "
                + folder + "/../Apache-2.0\n",
            "Copyright 2015 A" },
    };
    for (const auto& row : cases) {
        const PackageLicense license = readDebianCopyright(row.file, folder);
        EXPECT_EQ(license.name, "Apache-2.0") << row.name;
        EXPECT_EQ(license.text, row.text) << row.name;
    }
}

TEST(MapDataNoticesTest, LeafletGeoNamesAndNaturalEarthAreCreditedEvenWithoutTheirPackages)
{
    QTemporaryDir empty;
    const QList<LicenseEntry> notices = mapDataNotices(empty.path());
    // This has to stop the test on failure, because the entries are read by index below.
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0].packages, QStringList({ "Leaflet" }));
    EXPECT_EQ(notices[0].license, "BSD-2-clause");
    EXPECT_EQ(notices[1].packages, QStringList({ "GeoNames" }));
    EXPECT_EQ(notices[1].license, "CC-BY-4.0");
    // CC BY asks for the attribution itself: the source, its address and the licence.
    EXPECT_TRUE(notices[1].text.contains("https://www.geonames.org"));
    EXPECT_TRUE(notices[1].text.contains("https://creativecommons.org/licenses/by/4.0/"));
    EXPECT_EQ(notices[2].packages, QStringList({ "Natural Earth" }));
    for (const LicenseEntry& notice : notices)
        EXPECT_EQ(notice.topic, LicenseTopic::mapData);
}

TEST(MapDataNoticesTest, TheLicenceTextsComeFromThePackagesCopyrightFiles)
{
    QTemporaryDir docs;
    ASSERT_TRUE(QDir(docs.path()).mkpath("libjs-leaflet"));
    ASSERT_TRUE(QDir(docs.path()).mkpath("libgeonames-common"));
    QFile leaflet(docs.path() + "/libjs-leaflet/copyright");
    ASSERT_TRUE(leaflet.open(QIODevice::WriteOnly));
    leaflet.write(kStandalone);
    // Closing flushes the buffered text; the notices open the same path by themselves and would
    // otherwise find it incomplete.
    leaflet.close();
    QFile geonames(docs.path() + "/libgeonames-common/copyright");
    ASSERT_TRUE(geonames.open(QIODevice::WriteOnly));
    geonames.write("Format: x\n\nFiles: data/*\nCopyright: geonames.org\nLicense: CC-BY-4.0\n\n"
                   "License: CC-BY-4.0\n Attribution 4.0 International\n .\n Section 1.\n");
    geonames.close();
    const QList<LicenseEntry> notices = mapDataNotices(docs.path());
    ASSERT_EQ(notices.size(), 3);
    EXPECT_TRUE(notices[0].text.startsWith("Copyright 2010-2011  First Author"));
    EXPECT_FALSE(notices[0].text.contains("Format:")) << "not the raw file";
    EXPECT_TRUE(notices[1].text.endsWith("Attribution 4.0 International\n\nSection 1."));
}

TEST(DebianCopyrightTest, TwoLicencesGiveBothTexts)
{
    const PackageLicense license = readDebianCopyright(QStringLiteral(
        "Format: x\n\nFiles: *\nCopyright: 2016 Inter Authors\nLicense: OFL-1.1 and Apache-2.0\n\n"
        "License: OFL-1.1\n Open Font text.\n\nLicense: Apache-2.0\n Apache text.\n"));
    EXPECT_EQ(license.name, "OFL-1.1 and Apache-2.0");
    // The combined name stays as written, while each licence it names is looked up separately. The
    // texts follow in the order of the name, with an empty line between them.
    EXPECT_EQ(license.text, "Copyright 2016 Inter Authors\n\nOpen Font text.\n\nApache text.");
}
