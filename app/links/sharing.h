#pragma once

#include "core/json.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class QWidget;
class QWidget;

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// What other features hand the sharing screens: the arguments of the link table's entries.

// What the sharing history needs from a screen that shows it: the data layer, and whether it sits
// in a tab of another page (then it draws no title bar of its own).
struct SharingHistoryArgs {
    PlacesStore* store = nullptr;
    bool insideTab = false;
};

// Sharing one tour, collection, tag or place, or the whole archive (content id and kind "archive").
struct TourSharingArgs {
    PlacesStore* store = nullptr;
    QString contentId;
    QString contentKind;
    // The item's name for the page's header; none for the whole archive.
    std::optional<QString> name;
    // A user chosen beforehand ({id, name, username}); null: the user picks one on the page.
    Json recipient;
};

// The sharing information of one tour row ({id, name, sender_name}): its recipients and a way to
// add one, or, `received`, its sender and that it is read only.
// A list row (a tour, a group tour, a received tour) given one swipe action that opens its sharing
// information. `child` moves into the swipe row; `color` is the row card's background.
struct TourSharingSwipeArgs {
    QWidget* child = nullptr;
    std::function<void()> onSharing;
    std::optional<QColor> color;
    QString key;
};

// What the sharing information page lists: (name, state) pairs in the order given, and whether
// the page offers to add someone.
struct TourSharingInfo {
    QList<std::pair<QString, QString>> entries;
    bool canAdd = false;
};

// The sharing information page of something the caller knows how to read: a heading `name`, the
// rows from `load` (called on opening, on Retry and after `addSharing`), and `addSharing`, run with
// the page as context when the loaded information allows it (none: no add button).
struct TourSharingInfoPageArgs {
    QString name;
    std::function<QCoro::Task<TourSharingInfo>()> load;
    std::function<QCoro::Task<void>(QWidget* context)> addSharing;
};

struct ArchiveTourSharingInfoArgs {
    PlacesStore* store = nullptr;
    Json tour;
    bool received = false;
};

// The "Shared with" block of a tour: the own tour's share rows (with `onRevoke`), a received tour's
// sender, a group tour's members (`nameKey` "name"), or the retry after a failed load. Builds no
// widget when there is nothing to show.
struct TourSharingSummaryArgs {
    QList<Json> rows;
    QString nameKey = QStringLiteral("recipient_label");
    std::optional<QString> senderName;
    std::function<void()> onRetry;
    std::function<void(const Json& row)> onRevoke;
    bool busy = false;
    QWidget* parent = nullptr;
};

// The name of one share row ({status, recipient_label}) for the widget `context` belongs to.
struct TourShareNameArgs {
    Json row;
    const QObject* context = nullptr;
};

// The inbox of places and tours other users shared.
struct SharedArchiveArgs {
    PlacesStore* store = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    // Awaited after an answer to a request, before the inbox reloads: the places cache refresh, so
    // that what a personal copy added is in the archive when the inbox says so.
    std::function<QCoro::Task<void>()> onChanged;
};

// Discovery of nearby users.
struct NearbySharingArgs {
    PlacesStore* store = nullptr;
};

// The live notice of incoming share requests above the home's map. It reports whether it shows
// requests through `onVisibility`.
struct ShareRequestNoticeArgs {
    PlacesStore* store = nullptr;
    // Opens the inbox and completes when it is closed, so the notice refreshes afterwards.
    std::function<QCoro::Task<void>()> onOpen;
    std::function<void(bool visible)> onVisibility;
};

} // namespace orvanta
