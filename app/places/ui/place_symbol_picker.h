#pragma once

#include "models/place.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QAbstractButton;

namespace orvanta {

class AppBar;
class PlacesStore;
class ImageLoader;

// What the symbol picker hands back: exactly one of an emoji, the storage path of one of the place's
// stored photos, or one of its imported photo links.
class PlaceSymbolChoice {
public:
    static PlaceSymbolChoice ofIcon(QString emoji) { return PlaceSymbolChoice(std::move(emoji), {}, {}); }
    static PlaceSymbolChoice ofPhotoPath(QString path) { return PlaceSymbolChoice({}, std::move(path), {}); }
    static PlaceSymbolChoice ofPhotoLink(QString link) { return PlaceSymbolChoice({}, {}, std::move(link)); }

    const std::optional<QString>& icon() const { return m_icon; }
    const std::optional<QString>& photoPath() const { return m_photoPath; }
    const std::optional<QString>& photoLink() const { return m_photoLink; }

    bool operator==(const PlaceSymbolChoice&) const = default;

private:
    PlaceSymbolChoice(std::optional<QString> icon, std::optional<QString> path, std::optional<QString> link)
        : m_icon(std::move(icon))
        , m_photoPath(std::move(path))
        , m_photoLink(std::move(link))
    { }

    std::optional<QString> m_icon;
    std::optional<QString> m_photoPath;
    std::optional<QString> m_photoLink;
};

// One photo the place may use as its symbol: a stored photo (by its record) or an imported link.
struct PlaceSymbolPhoto {
    std::optional<PlacePhotoRecord> photo;
    std::optional<QString> link;
    bool current = false; // the photo the place uses as its list symbol now

    PlaceSymbolChoice choice() const;
};

// The photos offered: stored photos with a path, in order, then the usable imported links; none
// without a data layer to sign the stored ones through.
QList<PlaceSymbolPhoto> placeSymbolPhotos(const SavedPlace& place, bool hasStore);

// Lets the user give a place an emoji from the library or one of its photos as its symbol. Opens on
// the photos tab when the place already uses a photo. Choosing hands the choice to `onChosen` and,
// inside a navigator, closes the page with it.
class PlaceSymbolPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int photoCellMax = 180;
    static constexpr int photoCellGap = 12;
    static constexpr int photoDecodeWidth = 320;

    PlaceSymbolPicker(SavedPlace place, PlacesStore* store,
        std::function<void(const PlaceSymbolChoice&)> onChosen = {}, QWidget* parent = nullptr);

    bool photosShown() const { return m_photos; }
    void showPhotos(bool photos);
    const QList<PlaceSymbolPhoto>& photoChoices() const { return m_choices; }
    // What a tap on an emoji or a photo cell does.
    void choose(const PlaceSymbolChoice& choice);

    // Tests: the loader the photo cells load with.
    void setImageLoader(ImageLoader* loader);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTexts();
    void ensureTab();
    QWidget* buildIcons();
    QWidget* buildPhotos();

    SavedPlace m_place;
    PlacesStore* m_store;
    std::function<void(const PlaceSymbolChoice&)> m_onChosen;
    QList<PlaceSymbolPhoto> m_choices;
    bool m_photos;
    bool m_chosen = false;
    ImageLoader* m_loader = nullptr;

    AppBar* m_bar = nullptr;
    QLabel* m_name = nullptr;
    QAbstractButton* m_iconsTab = nullptr;
    QAbstractButton* m_photosTab = nullptr;
    QStackedWidget* m_tabs = nullptr;
    QWidget* m_iconsBody = nullptr;
    QWidget* m_photosBody = nullptr;
    QLabel* m_empty = nullptr;
};

// Opens the picker as a full page; the choice, or none when the user leaves without choosing.
QCoro::Task<std::optional<PlaceSymbolChoice>> choosePlaceSymbol(
    QWidget* context, SavedPlace place, PlacesStore* store);

} // namespace orvanta
