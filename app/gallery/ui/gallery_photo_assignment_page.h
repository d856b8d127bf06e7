#pragma once

#include "core/async.h"
#include "gallery/gallery_photo_assignment.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QWidget>
#include <optional>

class QAbstractListModel;

namespace orvanta {

class Clock;
class LiveRowListView;

// Decides, photo by photo, which of the chosen places gets a photo that several of them hold, or
// that it stays unassigned. It writes nothing: confirming answers the decisions, leaving answers none.
class GalleryPhotoAssignmentPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kReadTimeoutMs = 45'000;
    using Decisions = QHash<QString, GalleryCandidateRef>;

    explicit GalleryPhotoAssignmentPage(
        const GalleryPhotoAssignment& plan, Clock* clock = nullptr, QWidget* parent = nullptr);

    const Decisions& selected() const { return m_selected; }
    // The option marked for a photo: the position of its candidate, none for "Unassigned".
    std::optional<int> marked(const QString& digest) const;

    enum class PhotoState { reading, shown, collapsed };
    PhotoState photoState(const QString& digest) const;

    // What the entry of one photo paints.
    struct Entry;

private:
    struct Thumb;
    // What the entry of a photo paints, and its widgets while the user works with it.
    Entry entryOf(int index) const;
    QWidget* entry(int index);
    void bindEntry(QWidget* holder, int index);
    void refresh(const QString& digest);
    QCoro::Task<void> readThumb(QString digest, GalleryPhotoRef photo);
    void choose(const QString& digest, const GalleryCandidateRef& candidate);

    QList<GalleryPhotoChoice> m_choices;
    Decisions m_selected;
    Clock* m_clock;
    QAbstractListModel* m_model = nullptr;
    LiveRowListView* m_list = nullptr;
    QMargins m_insets;
    // Thumbnails by digest: each read once for the life of the page.
    QHash<QString, std::shared_ptr<Thumb>> m_thumbs;
    AliveGuard m_alive;
};

// Pushes the page; the decisions when confirmed, none when left another way.
QCoro::Task<std::optional<GalleryPhotoAssignmentPage::Decisions>> openGalleryPhotoAssignment(
    QWidget* context, const GalleryPhotoAssignment& plan, Clock* clock = nullptr);

} // namespace orvanta
