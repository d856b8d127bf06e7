#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#ifdef ORVANTA_TEST_WIDGETS
#include "toolkit/focus_ring.h"
#include "toolkit/motion.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#ifdef ORVANTA_TEST_WIDGETS
namespace {

// Each case starts as a pointer user would: the keyboard mode a case's Tab presses turn on is the
// application's, and would otherwise put a focus ring into the next case's pages.
class FreshKeyboardMode : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { orvanta::KeyboardFocusRing::forgetKeyboard(); }
};

} // namespace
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshKeyboardMode);
#endif
    return RUN_ALL_TESTS();
}
