#pragma once

#include "core/app_lifecycle.h"

#include <QString>
#include <array>
#include <memory>

namespace orvanta {

class Clock;
class Timer;

// The home's tabs in the order of the navigation bar; the words the activity journal records.
inline constexpr int kHomeTabCount = 5;
enum HomeTab {
    homeMapTab = 0,
    homeCollectionsTab = 1,
    homeToursTab = 2,
    homeLocationsTab = 3,
    homePhotosTab = 4
};
QString homeTabActivityName(int tab);

// Whether the home's column scrolls as a whole, and the fixed height its tab then gets. Only the
// Map tab does this, when large text or a notice would leave the map too little room.
struct HomeBodyFit {
    bool scrolls = false;
    int tabHeight = 0; // only while scrolling

    bool operator==(const HomeBodyFit&) const = default;
};
HomeBodyFit homeBodyFit(int tab, double textScale, bool noticeShown, int availableHeight);

// What the program's return or departure asks of the home: the places cache is asked whether it is
// stale only when someone is signed in; a running position lookup pauses when the window goes.
struct HomeLifecycleStep {
    bool refreshIfStale = false;
    bool pauseLocation = false;

    bool operator==(const HomeLifecycleStep&) const = default;
};
HomeLifecycleStep homeLifecycleStep(LifecycleState state, bool signedIn);

// Which tab the home shows and what a press on the navigation asks for, without a widget. A press on
// another tab switches, is recorded in the activity journal and asks the cache whether it is stale;
// the Locations tab pressed twice within `kDoubleTapMs` scrolls its list to the top instead, and a
// first press there only arms. A tab other than the map is built when it is first shown.
class HomeTabs {
public:
    static constexpr int kDoubleTapMs = 300;

    enum class Press { ignored, armed, scrollToTop, switched };
    struct Outcome {
        Press press = Press::ignored;
        // Only after a switch: the word the journal records, and whether the cache is asked.
        QString activity;
        bool refreshIfStale = false;

        bool operator==(const Outcome&) const = default;
    };

    explicit HomeTabs(Clock& clock);
    ~HomeTabs();

    int current() const { return m_current; }
    // A press on `tab`'s button; `signedIn` decides whether the cache is asked after a switch.
    Outcome press(int tab, bool signedIn);
    // How many presses there have been. A move of the home's own that first waits for something
    // compares it before and after: a press meanwhile is the user's later choice and wins.
    quint64 presses() const { return m_presses; }
    // The home moves to `tab` by itself (after a save, an import, a shared item): nothing is
    // recorded and an armed double tap stays as it is.
    void show(int tab);
    // True once for each tab but the map, the first time it is asked: its content is built then.
    bool takeFirstShow(int tab);
    bool built(int tab) const;
    // The home ends: an armed tap goes.
    void end();

private:
    Clock& m_clock;
    int m_current = homeMapTab;
    quint64 m_presses = 0;
    std::array<bool, kHomeTabCount> m_built {};
    std::unique_ptr<Timer> m_doubleTap;
};

} // namespace orvanta
