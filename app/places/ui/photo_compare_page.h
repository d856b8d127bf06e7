#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/places.h"
#include "models/photo_draft.h"
#include "models/place.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class AppBar;
class PlacesStore;

// Pushes the page above `context` and completes with the place it closed with, or none.
QCoro::Task<std::optional<SavedPlace>> openPhotoCompare(QWidget* context, PhotoCompareArgs args);

// The outside web image search the page offers; the user uploads the photo there by hand.
QUrl webPhotoSearchUrl();

// What the page shows of an AI reply: a member's text (empty when missing or not text), and the
// source links that may be opened outside the program (https, a host, no user information; other
// entries are skipped).
QString photoReplyText(const Json& reply, const char* key);
QList<QUrl> photoReplySources(const Json& reply);

// The place a bare point of the map becomes: unsaved, unnamed, provider "manual", category "other",
// the pin as icon, nothing else filled in.
SavedPlace manualPlaceAt(PlacePoint point);

// Starting a place from a photo: shows the photo, finds where it was taken (a map place at its GPS
// point, or the AI service's recognition) and lets the user confirm the result, search for the
// place by the recognised name or choose the spot on the map. Every action but the web photo search
// waits while a pick or an identification runs.
class PhotoComparePage : public QWidget {
    Q_OBJECT
public:
    explicit PhotoComparePage(PhotoCompareArgs args, QWidget* parent = nullptr);
    ~PhotoComparePage() override;

    const std::optional<PhotoDraft>& photo() const { return m_photo; }
    const std::optional<PhotoDraft>& pending() const { return m_pending; }
    bool busy() const { return m_busy; }
    bool identifying() const { return m_identifying; }
    const std::optional<Json>& reply() const { return m_reply; }
    const std::optional<SavedPlace>& found() const { return m_found; }
    // The pending photo as shown; null until decoded (or when it cannot be).
    const QImage& preview() const { return m_preview; }

    // The page's actions, as its buttons run them.
    QCoro::Task<void> pickPhoto();
    // `metadataFirst`: look for a map place at the photo's GPS point before asking the AI service.
    QCoro::Task<void> identify(bool metadataFirst = true);
    QCoro::Task<void> choosePosition();
    // The main button without a found place: the place search, starting from the recognised name.
    QCoro::Task<void> searchPlace();
    void openWebPhotoSearch();
    // Closes the page with `place`, the photo attached as its pending photo.
    void finish(const SavedPlace& place);
    void cancel();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PlacesStore* store() const;
    void rebuild();
    QWidget* buildBody();
    // A control's handler that runs one of the page's actions.
    std::function<void()> actionOf(QCoro::Task<void> (PhotoComparePage::*run)(), const char* what);
    // "Searching…" with a bar, said aloud once when the search starts.
    void addRunningStatus(QVBoxLayout* column, QWidget* parent);
    void addPendingPhoto(QVBoxLayout* column, QWidget* body);
    void addReply(QVBoxLayout* column, QWidget* body);
    void addPhotoChoices(QVBoxLayout* column, QWidget* body);
    void runAction(QCoro::Task<void> action, const QString& what);
    void loadPreview();
    void closeRoute();

    PhotoCompareArgs m_args;
    std::optional<PhotoDraft> m_photo;
    std::optional<PhotoDraft> m_pending;
    bool m_busy = false;
    bool m_identifying = false;
    std::optional<Json> m_reply;
    std::optional<SavedPlace> m_found;

    bool m_shown = false;
    bool m_closing = false;
    bool m_announced = false;
    QImage m_preview; // the pending photo, decoded at the size shown
    quint64 m_previewGeneration = 0;
    AppBar* m_bar = nullptr;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_body;
    AliveGuard m_alive;
};

} // namespace orvanta
