#pragma once

#include "models/place.h"
#include "ui/place_pieces/location_context_thumbnail.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvanta {

class PlacesStore;

// What the dock under the compact home map shows. It holds no state: the map tab gives it new
// options whenever the preview, its city lookup or the saving flag changes.
struct CompactMapDockOptions {
    SavedPlace place; // a saved place (with id) or a point of interest not yet saved
    PlacesStore* store = nullptr; // signs the place's stored photos
    std::optional<QString> lookedUpCity; // the finished city lookup of the preview, when it found one
    PlaceGeographyLookup geography; // that lookup itself, for the destination thumbnail
    std::function<void()> onOpen; // saved places: their detail
    std::function<void()> onSave; // points of interest: save them
    std::function<void()> onAdd; // the home's add menu
    bool saving = false;
};

// Below 260 pixels of unscaled text the dock puts its picture beside the text and its buttons as icons.
bool compactMapDockNarrow(double width, double textScale);
// The place's own city, else the looked-up one, trimmed; empty when neither has one.
QString compactMapDockLocality(const SavedPlace& place, const std::optional<QString>& lookedUpCity);
// What the destination thumbnail looks for: the place with the locality as its city while no lookup
// runs to tell it better, otherwise the place as it is.
SavedPlace compactMapDockThumbnailPlace(const SavedPlace& place, const QString& locality, bool lookupRunning);
// Without photos or photo links, a dock at least 560 wide shows the place photo card.
bool compactMapDockWideCard(const SavedPlace& place, double width);

// The card at the bottom of the compact home map while a place or point of interest is previewed:
// its name and locality, a picture (the place's cover photo, else a destination thumbnail, or the
// place photo card on a wide dock), and the actions to open or save it, get directions and add.
class CompactMapDock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 130;
    static constexpr int kCoverWidth = 400;

    enum class Arrangement { narrow, regular, wideCard };

    explicit CompactMapDock(CompactMapDockOptions options, QWidget* parent = nullptr);
    ~CompactMapDock() override;

    void setOptions(CompactMapDockOptions options);
    const CompactMapDockOptions& options() const { return m_options; }
    Arrangement arrangement() const { return m_arrangement; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Arrangement arrangementAt(int width) const;
    void rebuild();
    QWidget* buildContent(bool narrow, QWidget* parent);
    QWidget* photoLayout(QWidget* picture, bool narrow);
    QWidget* thumbnail(const SavedPlace& place, std::function<QWidget*(QWidget*)> frame);
    QWidget* textColumn(bool singleLineLocality, QWidget* parent);

    CompactMapDockOptions m_options;
    Arrangement m_arrangement = Arrangement::regular;
    QPointer<QWidget> m_body;
};

} // namespace orvanta
