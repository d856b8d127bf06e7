#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#ifdef ORVANTA_TEST_WIDGETS
#include "toolkit/motion.h"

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
#ifdef ORVANTA_TEST_WIDGETS
    // Tests wait for where an animation ends, never for its duration. The real program, which the
    // walk starts as a process of its own, keeps its motion.
    orvanta::Motion::setInstant(true);
#endif
    return RUN_ALL_TESTS();
}
