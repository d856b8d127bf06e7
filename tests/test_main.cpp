#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#ifdef ORVANTA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Fixtures give instants in UTC and name the calendar day the screens must show; on a machine
    // whose zone is far from UTC that day would move, so every test program runs in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
