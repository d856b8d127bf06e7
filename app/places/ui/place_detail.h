#pragma once

#include "core/async.h"
#include "core/json.h"
#include "models/place.h"
#include "links/places.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class CircularProgress;
class LocationImagesButton;
class PlaceInformation;
class PlaceLocationText;
class PlacePhotos;
struct MapScene;

namespace ui {
class PlaceQuickActions;
}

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

// The full-screen map of the place: centred on it, with it selected and nothing else drawn.
MapScene placeDetailMapScene(const SavedPlace& place);

// The full page of one saved place: what it holds and the actions that change it directly.
class PlaceDetail : public QWidget {
    Q_OBJECT
public:
    explicit PlaceDetail(PlaceDetailArgs args, QWidget* parent = nullptr);
    ~PlaceDetail() override;

    const SavedPlace& place() const { return m_place; }
    bool busy() const { return m_busy; }
    bool addingPhoto() const { return m_addingPhoto; }
    bool listensForInformation() const { return m_informationUpdates.active(); }

    // The page's actions, as its controls run them.
    QCoro::Task<void> changeIcon();
    QCoro::Task<void> edit();
    QCoro::Task<void> share();
    // Stores a document the information section looked up; a failure goes back to the section.
    QCoro::Task<void> storeInformation(Json document);
    QCoro::Task<void> addPhoto();
    // Failures go back to the photo strip, which reports them.
    QCoro::Task<void> removePhoto(int index);
    QCoro::Task<void> removeLink(QString link);
    QCoro::Task<void> deletePlace();
    QCoro::Task<void> openMap();
    void backToMap();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The page is still on screen: results that arrive later are dropped.
    bool shown() const;
    void applyPlace(const SavedPlace& stored);
    void setBusy(bool busy, bool addingPhoto = false);
    void build();
    void refresh();
    void refreshPhotos();
    void refreshCover();
    QString language() const;
    void run(QCoro::Task<void> task, const char* what);

    PlaceDetailArgs m_args;
    SavedPlace m_place;
    bool m_busy = false;
    bool m_addingPhoto = false;
    bool m_closed = false;
    StoreSubscription m_informationUpdates;

    QAbstractButton* m_marker = nullptr;
    QAbstractButton* m_edit = nullptr;
    QLabel* m_name = nullptr;
    // The photo card with the name, in the name's place once the routes feature's entry is there.
    QPointer<QWidget> m_cover;
    std::optional<SavedPlace> m_coverPlace;
    PlaceLocationText* m_location = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_rating = nullptr;
    QLabel* m_visitDate = nullptr;
    ui::PlaceQuickActions* m_quickActions = nullptr;
    QLabel* m_coordinates = nullptr;
    PlaceInformation* m_information = nullptr;
    PlacePhotos* m_photos = nullptr;
    QAbstractButton* m_addPhoto = nullptr;
    CircularProgress* m_addPhotoRing = nullptr;
    LocationImagesButton* m_imageSearch = nullptr;
    QWidget* m_chipsSection = nullptr;
    QWidget* m_chips = nullptr;
    QWidget* m_ratingSection = nullptr;
    QLabel* m_importedRating = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_notes = nullptr;
    QAbstractButton* m_delete = nullptr;
    AliveGuard m_alive;
};

// Pushes the page above `context` and completes when it has closed.
QCoro::Task<void> openPlaceDetail(QWidget* context, PlaceDetailArgs args);

} // namespace orvanta
