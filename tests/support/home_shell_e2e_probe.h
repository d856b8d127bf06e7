#pragma once

// The shell's own members that the end-to-end program reaches: the friend `HomeShellProbe` has one
// definition in a test program, so every end-to-end test includes this one.

#include "home/ui/collections_tab.h"
#include "home/ui/home_shell.h"
#include "home/ui/travel_journal_page.h"
#include "task_capture.h"

namespace orvanta {

struct HomeShellProbe {
    HomeShell* shell;

    std::shared_ptr<Captured<std::optional<SavedPlace>>> edit(std::optional<SavedPlace> place)
    {
        return capture(shell->editPlace(std::move(place)));
    }
    void select(int tab) { shell->selectTab(tab); }
    CollectionsTab* collectionsTab() const { return shell->m_collectionsTab; }
    TravelJournalPage* locationsPage() const { return shell->m_locationsPage; }
};

} // namespace orvanta
