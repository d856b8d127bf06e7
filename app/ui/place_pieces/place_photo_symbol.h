#pragma once

#include "core/async.h"
#include "models/place.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvanta {

class Clock;
class ImageLoader;

// The storage path of a stored photo: its "path" when that is a non-empty text, else none.
std::optional<QString> photoRecordPath(const PlacePhotoRecord& photo);

// Whom a thumbnail loads for: the signed-in user's id on the backend data layer, "local" for another
// store while it reports a sign-in, none while nobody is signed in. A change of owner reloads, and an
// image is shown only for the owner that asked for it.
std::optional<QString> photoOwner(PlacesStore* store);

// One photo of a place: a stored record signed through the store, or a direct link. Shows the
// placeholder while it loads and while nobody is signed in, the fallback (else the placeholder) when
// the photo cannot be shown, else the picture filling its box. Loads start once the thumbnail is shown.
class PlacePhotoThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 loadTimeoutMs = 12000;

    // Builds a component on demand: a fallback chain stays unbuilt until it is needed.
    using Builder = std::function<QWidget*()>;

    struct Inputs {
        PlacesStore* store = nullptr;
        std::optional<PlacePhotoRecord> photo;
        std::optional<QString> url; // used instead of `photo` when given
        Builder placeholder;
        Builder fallback;
        int cacheWidth = 128;
        qreal cornerRadius = 0; // the picture's rounded clip
    };

    enum class Display { placeholder, image, fallback };

    explicit PlacePhotoThumbnail(Inputs inputs, QWidget* parent = nullptr);
    ~PlacePhotoThumbnail() override;

    // Moves the sign-in subscription to a new store; loads again when the store, the photo's path,
    // the link or the decode width changed, or the owner is no longer the one last loaded for.
    void setInputs(Inputs inputs);

    Display display() const { return m_display; }
    bool isLoading() const { return m_loading; }
    QImage image() const { return m_image; }
    // The component shown for the placeholder or fallback, none while the picture shows.
    QWidget* shownComponent() const { return m_component; }

    // Tests: the loader and clock instead of the published loader and the system clock.
    void setImageLoader(ImageLoader* loader) { m_loader = loader; }
    void setClock(Clock* clock) { m_clock = clock; }

signals:
    void displayChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void listen();
    void onSessionChange();
    void startLoad();
    QCoro::Task<void> load(quint64 generation);
    void finish(QImage image);
    void setDisplay(Display display);
    ImageLoader& loader() const;
    Clock& clock() const;

    Inputs m_inputs;
    std::optional<QString> m_photoOwner;
    StoreSubscription m_subscription;
    ImageLoader* m_loader = nullptr;
    Clock* m_clock = nullptr;
    Generation m_generation;
    bool m_loadPending = true;
    bool m_loading = false;
    QImage m_image;
    Display m_display = Display::placeholder;
    QWidget* m_component = nullptr;
    AliveGuard m_alive;
};

// A check mark on a primary circle ringed in the surface colour: the visited mark of a photo symbol,
// the current photo in the symbol picker.
class CheckBadge : public QWidget {
public:
    CheckBadge(int diameter, int checkSize, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_checkSize;
};

// What a photo symbol tries, in order: a stored record or a link.
struct PhotoSymbolCandidate {
    std::optional<PlacePhotoRecord> photo;
    std::optional<QString> link;

    bool operator==(const PhotoSymbolCandidate&) const = default;
};

// The icon photo; else the icon link first; then the stored records by path, each path once (all of
// them only with `includeAllPhotos`); then, with `includeAllPhotos`, the other imported links.
QList<PhotoSymbolCandidate> photoSymbolCandidates(const SavedPlace& place, bool includeAllPhotos);

// A place in lists as a square photo: each candidate is tried in turn, a later one built only when the
// one before it fails, down to the place's status icon. A visited place carries a check badge over the
// bottom end corner; the widget keeps a 2-pixel margin around the square so the badge can overhang.
class PlacePhotoSymbol : public QWidget {
    Q_OBJECT
public:
    static constexpr int decodeWidth = 128;
    static constexpr qreal cornerRadius = 11;
    static constexpr int badgeOverhang = 2;

    PlacePhotoSymbol(
        PlacesStore* store, SavedPlace place, qreal size, bool includeAllPhotos, QWidget* parent = nullptr);

    void setPlace(SavedPlace place);
    const SavedPlace& place() const { return m_place; }
    const QList<PhotoSymbolCandidate>& candidates() const { return m_candidates; }
    bool hasBadge() const { return m_badge != nullptr; }

    // Tests: handed to every thumbnail of the chain.
    void setImageLoader(ImageLoader* loader);
    void setClock(Clock* clock);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* buildLink(int index, QWidget* parent);
    QWidget* buildStatusIcon(QWidget* parent);

    PlacesStore* m_store;
    SavedPlace m_place;
    qreal m_size;
    bool m_includeAll;
    QList<PhotoSymbolCandidate> m_candidates;
    ImageLoader* m_loader = nullptr;
    Clock* m_clock = nullptr;
    QWidget* m_square = nullptr;
    QWidget* m_badge = nullptr;
};

} // namespace orvanta
