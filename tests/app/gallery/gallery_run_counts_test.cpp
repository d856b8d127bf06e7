// What a checkpoint keeps of a gallery run: the counts written back as they were read, and a stored
// payload read whole, clamped, or refused.
#include "core/errors.h"
#include "gallery/gallery_run_counts.h"

#include <gtest/gtest.h>

using namespace orvanta;

TEST(GalleryRunCounts, WrittenCountsReadBackTheSame)
{
    GalleryRunCounts counts;
    counts.next = 7;
    counts.cloudDone = 5;
    counts.total = 9;
    counts.failed = 1;
    counts.readFailed = 2;
    counts.finished = true;
    counts.manualStop = true;
    counts.stopPending = true;
    counts.preparationSeconds = 1.5;
    Json payload = Json::object();
    counts.writeTo(payload);
    EXPECT_EQ(payload.dump(),
        R"({"next":7,"cloud_done":5,"total":9,"finished":true,"manual_stop":true,"stop_pending":true,"failed":1,"read_failed":2,"preparation_seconds":1.5})");

    const GalleryRunCounts read = GalleryRunCounts::read(payload, 9);
    EXPECT_EQ(read.next, 7);
    EXPECT_EQ(read.cloudDone, 5);
    EXPECT_EQ(read.total, 9);
    EXPECT_EQ(read.failed, 1);
    EXPECT_EQ(read.readFailed, 2);
    EXPECT_TRUE(read.finished && read.manualStop && read.stopPending);
    EXPECT_EQ(read.preparationSeconds, 1.5);

    Json fresh = Json::object();
    GalleryRunCounts().writeTo(fresh);
    EXPECT_EQ(
        fresh.dump(), R"({"next":0,"cloud_done":0,"total":0,"finished":false,"failed":0,"read_failed":0})");
}

TEST(GalleryRunCounts, StoredPayloadsAreClampedOrRefused)
{
    struct Case {
        const char* payload;
        int photoCount;
        int next;
        int cloudDone;
        int total;
    };
    const Case cases[] = {
        // Absent counts start a run: done follows next, the total is the photos'.
        { R"({})", 4, 0, 0, 4 },
        { R"({"next":3})", 4, 3, 3, 4 },
        // Reals are truncated; next never passes the photos held, nor goes below zero.
        { R"({"next":2.9,"cloud_done":1.2,"total":6.7})", 4, 2, 1, 6 },
        { R"({"next":12,"total":null})", 4, 4, 4, 4 },
        { R"({"next":-3,"cloud_done":-1,"total":-8})", 4, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        const GalleryRunCounts read = GalleryRunCounts::read(Json::parse(c.payload), c.photoCount);
        EXPECT_EQ(read.next, c.next) << c.payload;
        EXPECT_EQ(read.cloudDone, c.cloudDone) << c.payload;
        EXPECT_EQ(read.total, c.total) << c.payload;
    }

    for (const char* wrong : { R"({"next":"3"})", R"({"cloud_done":true})", R"({"failed":[1]})",
             R"({"read_failed":1e300})", R"({"preparation_seconds":"slow"})" })
        EXPECT_THROW(GalleryRunCounts::read(Json::parse(wrong), 4), TypeError) << wrong;
    // A flag counts only when it is true itself.
    EXPECT_FALSE(GalleryRunCounts::read(Json::parse(R"({"finished":"yes","manual_stop":1})"), 4).finished);
}
