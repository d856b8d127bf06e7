// The dock under the compact map's preview: what the shell tells it of the preview's city lookup and
// of a running save.
#include "home/ui/home_map_tab.h"
#include "home/ui/home_shell.h"

namespace orvanta {

namespace {

QCoro::Task<std::optional<PlaceGeography>> previewGeography(Completion<std::optional<PlaceGeography>> lookup)
{
    co_return co_await lookup;
}

} // namespace

void HomeShell::fillMapDockState(HomeMapTabState& state) const
{
    state.saving = m_saving;
    if (!state.preview || !m_previewLocality)
        return;
    const Completion<std::optional<PlaceGeography>> lookup = *m_previewLocality;
    // The lookup never fails: a late or failed one has already answered none.
    if (lookup.isDone()) {
        const std::optional<PlaceGeography> found = lookup.await_resume();
        if (found && !found->city.trimmed().isEmpty())
            state.previewCity = found->city;
    }
    state.previewLookup = [lookup] { return previewGeography(lookup); };
}

} // namespace orvanta
