#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/places.h"
#include "models/place.h"
#include "places/place_detail_controller.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class CircularProgress;
class LocationImagesButton;
class PlaceInformation;
class PlaceLocationText;
class PlacePhotos;
class ThemedGlyphLabel;
struct MapScene;

namespace ui {
class PlaceQuickActions;
}

// The full-screen map of the place: centred on it, with it selected and nothing else drawn.
MapScene placeDetailMapScene(const SavedPlace& place);

// The full page of one saved place: what it holds and the actions that change it directly.
class PlaceDetail : public QWidget {
    Q_OBJECT
public:
    explicit PlaceDetail(PlaceDetailArgs args, QWidget* parent = nullptr);
    ~PlaceDetail() override;

    const SavedPlace& place() const { return m_controller->place(); }
    bool busy() const { return m_controller->busy(); }
    bool addingPhoto() const { return m_controller->addingPhoto(); }
    bool listensForInformation() const { return m_controller->listensForInformation(); }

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
    void build();
    QWidget* buildBar();
    void buildStatus(QWidget* content, QBoxLayout* column);
    void buildMapRow(QWidget* content, QBoxLayout* column);
    void buildPhotos(QWidget* content, QBoxLayout* column);
    void buildSections(QWidget* content, QBoxLayout* column);
    void refresh();
    void refreshAddPhoto();
    void refreshChips();
    void refreshPhotos();
    void refreshCover();
    QString language() const;
    void run(QCoro::Task<void> task, const char* what);

    PlaceDetailArgs m_args;
    std::unique_ptr<PlaceDetailController> m_controller;
    bool m_closed = false;

    QAbstractButton* m_marker = nullptr;
    QAbstractButton* m_edit = nullptr;
    QLabel* m_name = nullptr;
    // The photo card with the name, in the name's place once the routes feature's entry is there.
    QPointer<QWidget> m_cover;
    std::optional<SavedPlace> m_coverPlace;
    PlaceLocationText* m_location = nullptr;
    ThemedGlyphLabel* m_statusIcon = nullptr;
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
};

// Pushes the page above `context` and completes when it has closed.
QCoro::Task<void> openPlaceDetail(QWidget* context, PlaceDetailArgs args);

} // namespace orvanta
