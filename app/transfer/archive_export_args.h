#pragma once


namespace orvanta {

class PlacesStore;

// The archive export page.
struct ArchiveExportArgs {
    PlacesStore* store = nullptr;
};

} // namespace orvanta
