#pragma once

#include <functional>

class QWidget;

namespace orvanta {

class PlacesStore;
class SupabasePlacesStore;

// What other features hand the account screens: the arguments of the link table's entries. The
// pages are made for `parent`, and the caller pushes them.

// The administration of users, for an administrator signed in to the backend of `store`.
struct AdminUsersPageArgs {
    SupabasePlacesStore* store = nullptr;
    QWidget* parent = nullptr;
};

// The user's sharing profile (name, handle, photo).
struct SharingProfilePageArgs {
    PlacesStore* store = nullptr;
    QWidget* parent = nullptr;
};

// The deletion of the account signed in to the backend of `store`.
struct DeleteAccountPageArgs {
    SupabasePlacesStore* store = nullptr;
    QWidget* parent = nullptr;
};

// Before anything is shared: makes sure the user has a complete sharing profile, asking for one above
// `context` when needed; answers whether sharing may go on.
struct SharingProfileCheckArgs {
    QWidget* context = nullptr;
    PlacesStore* store = nullptr;
};

} // namespace orvanta
