#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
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

// The account page: who is signed in to the backend of `store`, with the account's switches and links.
struct AccountInfoPageArgs {
    SupabasePlacesStore* store = nullptr;
    QWidget* parent = nullptr;
};

// What the settings list does; the settings sheet supplies each action (an empty one does nothing).
struct AccountSettingsActions {
    std::function<void()> importData;
    std::function<void(const QString& languageCode)> changeLanguage;
    std::function<void()> nearbyUsers;
    std::function<void()> shareWholeArchive;
    std::function<void()> exportArchive;
    std::function<void()> completeGeography;
    std::function<QCoro::Task<void>()> checkDuplicates;
    // The keys of entries whose screens this build lacks: left out rather than shown dead.
    QStringList absent;
};

// The signed-in user's settings list.
struct AccountSettingsPageArgs {
    AccountSettingsActions actions;
    QWidget* parent = nullptr;
};

// Before anything is shared: makes sure the user has a complete sharing profile, asking for one above
// `context` when needed; answers whether sharing may go on.
struct SharingProfileCheckArgs {
    QWidget* context = nullptr;
    PlacesStore* store = nullptr;
};

} // namespace orvanta
