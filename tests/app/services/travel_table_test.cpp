// The table behind `travel`: an operation without its row would only fail when a user reached it.
#include "services/travel_table.h"

#include <gtest/gtest.h>
#include <map>

using namespace orvanta;

TEST(TravelTable, EveryOperationHasExactlyOneRowThatRunsIt)
{
    std::map<int, int> rowsPerOperation;
    for (std::span<const TravelRow> area : travelAreas()) {
        for (const TravelRow& row : area) {
            ++rowsPerOperation[int(row.operation)];
            const std::string name = travelOperationName(row.operation).toStdString();
            EXPECT_NE(row.run, nullptr) << name;
            // A journal entry needs both halves of its pair; a condition needs a pair to decide on.
            EXPECT_EQ(row.kind == nullptr, row.detail == nullptr) << name;
            EXPECT_TRUE(row.kind || !row.when) << name;
        }
    }
    for (int i = 0; i < kTravelOperationCount; ++i) {
        const auto operation = TravelOperation(i);
        EXPECT_EQ(rowsPerOperation[i], 1) << travelOperationName(operation).toStdString();
        const TravelRow* row = travelRow(operation);
        ASSERT_NE(row, nullptr) << travelOperationName(operation).toStdString();
        EXPECT_EQ(row->operation, operation);
    }
    EXPECT_EQ(rowsPerOperation.size(), std::size_t(kTravelOperationCount));
    EXPECT_EQ(travelRow(TravelOperation(kTravelOperationCount)), nullptr);
}
