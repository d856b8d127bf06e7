#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/places.h"
#include "models/place.h"
#include "toolkit/text_field.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class AppButton;
class AppLocalizations;
class CircularProgress;
class FormattedTextEdit;
class LocationImagesButton;
class MapSceneWidget;
class PlaceExperienceFields;
class PlaceInformation;
class PlacePhotoSymbol;
class PlacePhotos;
class PlaceSymbolChoice;
class TextField;
struct MapSelection;
struct PlaceFiltersSelection;

// The editor's fields a chosen position or an identified photo may change.
struct PlacePositionFields {
    QString name;
    std::optional<PlacePoint> point;
    QString address;
    QString provider = QStringLiteral("manual");
    std::optional<QString> providerId;
    QString city;
    QString country;
    QString category = QStringLiteral("other");
    Json webInfo = Json::object();

    bool operator==(const PlacePositionFields&) const = default;
};

// A position chosen on the map merged into the fields. `openedName` is the name of the place the
// editor was opened with (none for an empty form): while the name still reads that, a picked place
// renames it; a name the user typed stays. Moving to an empty point forgets the old address, city,
// country and provider; the web information survives only an unchanged point, name and address.
PlacePositionFields mergePickedPoint(const PlacePositionFields& fields, const MapSelection& selection,
    const std::optional<QString>& openedName);

// The place a photo was identified as, merged into the fields: it gives the point, address, city,
// country and provider, and the name only when none was typed; the web information is emptied.
PlacePositionFields mergeIdentifiedPlace(const PlacePositionFields& fields, const SavedPlace& identified);

// The field messages the form shows when saving; none when the text is acceptable.
std::optional<QString> placeNameError(const QString& text, const AppLocalizations& texts);
std::optional<QString> countryCodeError(const QString& text, const AppLocalizations& texts);

// Whether a place marked as having no city keeps that mark: the city still blank, a country given
// and the point exactly where the place was.
bool keepsNoCityMark(const std::optional<SavedPlace>& place, const QString& city, const QString& country,
    const std::optional<PlacePoint>& point);

// The primary collection and the further memberships after the user chose the collections `chosen`:
// the primary one stays while it is chosen, else the first chosen in `order` (the offered list) takes
// its role.
struct PlaceCollectionChoice {
    std::optional<QString> collectionId;
    QStringList memberships;

    bool operator==(const PlaceCollectionChoice&) const = default;
};
PlaceCollectionChoice chosenCollections(const std::optional<QString>& collectionId,
    const QSet<QString>& chosen, const QList<PlaceCollection>& order);

// A place keeps at most this many stored photos; the photo being added is not counted.
inline constexpr int kEditorMaxPhotos = 10;

// Single-line fields: a pasted line break becomes a space, since the field cannot show it.
class SingleLineText : public TextInputFormatter {
public:
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;
};

// The country field: ASCII letters only, in capitals, two at most; any other edit keeps the old value.
class CountryCodeInput : public TextInputFormatter {
public:
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;
};

// The full-screen form in which the user creates or changes a place. It never writes anything: it
// assembles a SavedPlace and hands it to the opener's `onSave`; a stored place closes the editor.
class PlaceEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 680;
    static constexpr int kNameMaxLength = 200;
    static constexpr int kCityMaxLength = 200;
    static constexpr int kLongTextMaxLength = 10000;

    explicit PlaceEditor(PlaceEditorArgs args, QWidget* parent = nullptr);
    ~PlaceEditor() override;

    // The stored place once a save succeeded; shared so that the opener reads it after the page went.
    std::shared_ptr<std::optional<SavedPlace>> result() const { return m_result; }

    // The working state.
    QString nameText() const;
    const std::optional<PlacePoint>& point() const { return m_point; }
    const QString& address() const { return m_address; }
    const QString& provider() const { return m_provider; }
    const std::optional<QString>& collectionId() const { return m_collectionId; }
    const QStringList& memberships() const { return m_memberships; }
    const QList<PlaceCollection>& collections() const { return m_collections; }
    const QStringList& tags() const { return m_tags; }
    // The catalogue once its current load answered; none while pending or after a failure.
    const std::optional<QList<PlaceTag>>& tagCatalog() const { return m_catalog; }
    const PlacePhotoRecords& photos() const { return m_photos; }
    const std::optional<PhotoDraft>& pendingPhoto() const { return m_pendingPhoto; }
    const QString& icon() const { return m_icon; }
    const Json& webInfo() const { return m_webInfo; }
    const Json& importMetadata() const { return m_importMetadata; }
    bool saving() const { return m_saving; }
    // What the user changed since the editor opened and has not saved.
    bool hasUnsavedChanges() const;
    bool preparingPhoto() const { return m_preparingPhoto; }
    bool confirmedNoCity() const;
    // The place the symbol preview and the symbol picker show.
    SavedPlace symbolPlace() const;
    // The record a save hands to `onSave`, texts as typed.
    SavedPlace assembledPlace() const;

    // The user's actions.
    QCoro::Task<void> pickPoint();
    QCoro::Task<void> chooseSymbol();
    QCoro::Task<void> chooseTags();
    QCoro::Task<void> addPhoto();
    QCoro::Task<void> identifyPhoto();
    QCoro::Task<void> save();
    // Checks the name and country fields and shows their messages.
    bool validate();

    // What the screens the editor opens hand back, applied in one update.
    void applySelection(const MapSelection& selection);
    void applySymbolChoice(const PlaceSymbolChoice& choice);
    void applyFilters(const PlaceFiltersSelection& selection);
    void applyTagChoice(const QSet<QString>& tagIds);
    void applyIdentifiedPlace(const SavedPlace& identified);
    void removeStoredPhoto(int index);
    void removeCollection(const QString& id);
    void removeTag(const QString& id);
    void clearPendingPhoto();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void fill();
    QWidget* buildNameSection();
    QWidget* buildPositionSection();
    void addGeography(QVBoxLayout* column, QWidget* section);
    QWidget* buildPhotosSection();
    QWidget* buildFiltersSection();
    QWidget* buildTextsSection();
    PlacePositionFields positionFields() const;
    void setPositionFields(const PlacePositionFields& fields);
    void setSaving(bool saving);
    void reloadTags();
    QCoro::Task<void> watchTags(Completion<QList<PlaceTag>> load);
    void refresh();
    void refreshSymbol();
    void refreshPosition();
    void refreshInformation();
    void rebuildPhotos();
    void rebuildChips();
    void close(const SavedPlace& stored);

    PlaceEditorArgs m_args;
    std::shared_ptr<std::optional<SavedPlace>> m_result = std::make_shared<std::optional<SavedPlace>>();

    std::optional<PlacePoint> m_point;
    QString m_address;
    QString m_provider = QStringLiteral("manual");
    std::optional<QString> m_providerId;
    std::optional<QString> m_collectionId;
    QStringList m_memberships;
    QList<PlaceCollection> m_collections;
    QStringList m_tags;
    Completion<QList<PlaceTag>> m_tagCatalog;
    std::optional<QList<PlaceTag>> m_catalog;
    PlacePhotoRecords m_photos;
    std::optional<PhotoDraft> m_pendingPhoto;
    QString m_category = QStringLiteral("other");
    QString m_icon = kDefaultPlaceIcon;
    QString m_visitStatus = QStringLiteral("wish");
    std::optional<QDate> m_visitedOn;
    std::optional<int> m_rating;
    Json m_webInfo = Json::object();
    Json m_importMetadata = Json::object();
    bool m_saving = false;
    SavedPlace m_opened; // the place as the editor showed it when it opened
    bool m_preparingPhoto = false;

    AppBar* m_bar = nullptr;
    QPushButton* m_topAction = nullptr;
    TextField* m_name = nullptr;
    PlaceExperienceFields* m_experience = nullptr;
    QLabel* m_symbolLabel = nullptr;
    QPushButton* m_symbolButton = nullptr;
    PlacePhotoSymbol* m_symbol = nullptr;
    QLabel* m_symbolEmoji = nullptr;
    MapSceneWidget* m_map = nullptr;
    QLabel* m_positionStatus = nullptr;
    AppButton* m_pickPoint = nullptr;
    QLabel* m_addressLabel = nullptr;
    QPushButton* m_geographyToggle = nullptr;
    QWidget* m_geography = nullptr;
    TextField* m_city = nullptr;
    QLabel* m_noCity = nullptr;
    TextField* m_country = nullptr;
    PlaceInformation* m_information = nullptr;
    PlacePhotos* m_strip = nullptr;
    QWidget* m_pendingBox = nullptr;
    QWidget* m_pendingImage = nullptr;
    QPushButton* m_removePending = nullptr;
    AppButton* m_identify = nullptr;
    AppButton* m_addPhoto = nullptr;
    LocationImagesButton* m_imageSearch = nullptr;
    AppButton* m_tagsButton = nullptr;
    QWidget* m_chips = nullptr;
    FormattedTextEdit* m_description = nullptr;
    FormattedTextEdit* m_notes = nullptr;
    AppButton* m_saveButton = nullptr;
    CircularProgress* m_saveRing = nullptr;
    AliveGuard m_alive;
};

// Pushes the editor as a full page above `context`; the stored place, or none when it was left
// without saving.
QCoro::Task<std::optional<SavedPlace>> pushPlaceEditor(QWidget* context, PlaceEditorArgs args);

} // namespace orvanta
