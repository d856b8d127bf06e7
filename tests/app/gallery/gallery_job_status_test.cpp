// Reading the recognition job's answers: its progress, whether it is sealed, and which photo a
// result row belongs to.
#include "core/errors.h"
#include "gallery/gallery_job_status.h"

#include <gtest/gtest.h>

using namespace orvanta;

// A missing or null field reads as zero, empty text or no value, while a field that is present
// with the wrong type throws FormatError. A whole number written as 40.0 still counts as the
// integer 40, but the text "12" and the boolean true are refused as counts.
TEST(GalleryJobStatus, ProgressReadsCountsAndRefusesWrongTypes)
{
    const GalleryJobProgress read = galleryJobProgress(Json::parse(
        R"({"status":"running","done":12,"total":40.0,"failed":null,"uploaded":30,"mean_seconds":2.5,"blocked_until":"2026-12-17T18:00:00Z"})"));
    EXPECT_EQ(read.state, QStringLiteral("running"));
    EXPECT_EQ(read.done, 12);
    EXPECT_EQ(read.total, 40);
    EXPECT_EQ(read.failed, 0);
    EXPECT_EQ(read.uploaded, 30);
    EXPECT_EQ(read.meanSeconds, 2.5);
    EXPECT_EQ(read.blockedUntil, QStringLiteral("2026-12-17T18:00:00Z"));

    const GalleryJobProgress empty = galleryJobProgress(Json::object());
    EXPECT_TRUE(empty.state.isEmpty());
    EXPECT_EQ(empty.done, 0);
    EXPECT_FALSE(empty.meanSeconds);
    EXPECT_FALSE(empty.blockedUntil);

    for (const char* wrong : { R"({"status":3})", R"({"done":"12"})", R"({"uploaded":true})",
             R"({"mean_seconds":"slow"})", R"({"blocked_until":17})" })
        EXPECT_THROW(galleryJobProgress(Json::parse(wrong)), FormatError) << wrong;
}

TEST(GalleryJobStatus, SealedIsTrueOnlyWhenSaidSo)
{
    // Null counts the same as a missing field. The number 1 is not taken for true: it throws
    // below.
    const std::pair<const char*, bool> cases[] = { { R"({})", false }, { R"({"sealed":null})", false },
        { R"({"sealed":false})", false }, { R"({"sealed":true})", true } };
    for (const auto& [text, sealed] : cases)
        EXPECT_EQ(galleryJobSealed(Json::parse(text)), sealed) << text;
    EXPECT_THROW(galleryJobSealed(Json::parse(R"({"sealed":1})")), FormatError);
}

TEST(GalleryJobStatus, ResultRowsFindTheirPhotoByTokenThenDigest)
{
    // Tokens and digests are keys of the same map, so one lookup table serves both steps.
    const QHash<QString, QString> sources { { QStringLiteral("tok-1"), QStringLiteral("photo-a") },
        { QStringLiteral("dig-2"), QStringLiteral("photo-b") } };
    struct Case {
        const char* row;
        bool onSourceDevice;
        std::optional<QString> key;
    };
    // The first row matches both ways and the token wins; the second has an unknown token and
    // falls back to its digest. With neither known, the source device gets no key, while another
    // device gets "remote:" plus the token. A token that is not text yields no key there, and does
    // not throw.
    const Case cases[] = {
        { R"({"source_token":"tok-1","digest":"dig-2"})", true, QStringLiteral("photo-a") },
        { R"({"source_token":"tok-9","digest":"dig-2"})", true, QStringLiteral("photo-b") },
        { R"({"source_token":"tok-9","digest":"dig-9"})", true, std::nullopt },
        { R"({"source_token":"tok-9","digest":"dig-9"})", false, QStringLiteral("remote:tok-9") },
        { R"({"source_token":7,"digest":"dig-9"})", false, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(galleryResultKey(Json::parse(c.row), sources, c.onSourceDevice), c.key) << c.row;
}
