#pragma once

#include "core/async.h"
#include "core/json.h"
#include "models/photo_draft.h"
#include "models/place.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

class AppLocalizations;
class AutomaticPlaceInformation;

// A place page keeps at most this many stored photos.
inline constexpr int kMaxPlacePhotos = 10;

// The status line under the location: visited or to visit, the rating and the visit date.
struct PlaceStatusLine {
    bool visited = false;
    QString label;
    QString rating; // "★ 4/5"; empty without a rating from 1 to 5
    QString visitDate; // the medium date of the catalogue's language; empty without one
    bool operator==(const PlaceStatusLine&) const = default;
};
PlaceStatusLine placeStatusLine(const SavedPlace& place, const AppLocalizations& texts);

// "4.5/5" for a `source_rating` of the import metadata held as a number; none otherwise.
std::optional<QString> importedRatingText(const SavedPlace& place);

// One chip of the collections section.
struct PlaceDetailChip {
    QString id;
    QString icon;
    QString label;
    bool tag = false;
    bool operator==(const PlaceDetailChip&) const = default;
};
// The place's collections that have a name (the single collection first, then the memberships, each
// once), then the tags of `tags` that the place carries, in that list's order.
QList<PlaceDetailChip> placeDetailChips(const SavedPlace& place, const QList<PlaceCollection>& collections,
    const QList<PlaceTag>& tags, const std::function<std::optional<QString>(const QString&)>& collectionName);

// Whether the add-photo button is enabled.
bool placeDetailCanAddPhoto(const SavedPlace& place, bool busy);

// "41.890200, 12.492200".
QString placeCoordinatesText(PlacePoint point);

// What the place page's controller works with; the page fills it from its own arguments.
struct PlaceDetailControllerOptions {
    PlacesStore* store = nullptr;
    // Hears the place after a photo was added or removed.
    std::function<void(const SavedPlace& place)> onPhotosChanged;
    // Hears the place as stored after any other change (its symbol, its web information, an
    // imported photo removed).
    std::function<void(const SavedPlace& place)> onStored;
    // Deletes the place with that id; fails when the backend did not confirm the deletion.
    std::function<QCoro::Task<void>(QString id)> onDelete;
    // The stream of places filled in the background; none: the store's queue when it is the backend's.
    AutomaticPlaceInformation* informationUpdates = nullptr;
    // The language stores are asked in ("en-GB"), read when a save starts.
    std::function<QString()> language;
    // Whether the page still shows the place: what arrives after it left changes nothing there
    // (the callbacks above still hear what was stored). None: always.
    std::function<bool()> shown;
};

// The place page's state and decisions, without a widget: the place shown, whether an action runs,
// what each action stores and what became of it. The page shows this state, forwards its controls'
// actions here and turns the outcomes into messages; `placeChanged` and `busyChanged` tell it when to
// show again.
class PlaceDetailController : public QObject {
    Q_OBJECT
public:
    PlaceDetailController(SavedPlace place, PlaceDetailControllerOptions options, QObject* parent = nullptr);
    ~PlaceDetailController() override;

    const SavedPlace& place() const { return m_place; }
    bool busy() const { return m_busy; }
    bool addingPhoto() const { return m_addingPhoto; }
    bool listensForInformation() const { return m_informationUpdates.active(); }

    // What the page's controls may do now.
    bool canChange() const { return !m_busy; }
    bool canChangeIcon() const { return !m_busy && m_place.id.has_value(); }
    bool canAddPhoto() const { return placeDetailCanAddPhoto(m_place, m_busy); }
    bool canRemovePhotos() const { return !m_busy; }
    bool canRemoveLinks() const { return !m_busy && m_place.id.has_value(); }
    bool canShare() const { return m_place.id.has_value(); }

    // Shows `stored` in place of the place held now.
    void applyPlace(const SavedPlace& stored);
    void setBusy(bool busy, bool addingPhoto = false);
    // The page left: the background stream is no longer heard.
    void stopListening();

    enum class Outcome {
        unchanged, // nothing to do, or the page left meanwhile
        stored,
        failed,
    };
    // Stores `emoji` as the marker icon unless it is none, the icon already held, or an action runs.
    QCoro::Task<Outcome> changeIcon(std::optional<QString> emoji);
    // Stores a looked-up web information document; a failure is thrown back to the caller.
    QCoro::Task<void> storeInformation(Json document);

    enum class PhotoOutcome {
        unchanged, // nothing picked, no room for another photo, or the page left meanwhile
        added,
        pickFailed,
        saveFailed,
    };
    // Stores the photo `pick` answers as the place's next one; the page counts as busy while it picks.
    QCoro::Task<PhotoOutcome> addPhoto(std::function<QCoro::Task<std::optional<PhotoDraft>>()> pick);
    // Removes the stored photo at `index`, or an imported photo's link; failures are thrown.
    QCoro::Task<void> removePhoto(int index);
    QCoro::Task<void> removeLink(QString link);

    // Marks the page busy for the question before a deletion; false while another action runs.
    bool beginDelete();
    enum class DeleteOutcome {
        kept, // declined, or nothing to delete it with
        failed,
        deleted,
        gone, // the page left meanwhile
    };
    // Ends what `beginDelete` started with the user's answer.
    QCoro::Task<DeleteOutcome> finishDelete(bool confirmed);

signals:
    // The place held now replaced `previous`.
    void placeChanged(const orvanta::SavedPlace& previous);
    void busyChanged();

private:
    bool shown() const;
    QString language() const;

    SavedPlace m_place;
    PlaceDetailControllerOptions m_options;
    bool m_busy = false;
    bool m_addingPhoto = false;
    StoreSubscription m_informationUpdates;
    AliveGuard m_alive;
};

} // namespace orvanta
