#pragma once

#include "core/async.h"
#include "models/place.h"

#include <QCoroTask>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvanta {

class Clock;
class ImageLoader;
class PlacesStore;

// What a cover shows and how. Views are built on demand, so a fallback nobody needs stays unbuilt.
struct ArchiveCoverConfig {
    PlacesStore* store = nullptr; // signs the stored photos
    PlacePhotoRecords photos; // tried first, in order
    QStringList links; // imported https links or image data URIs, tried after the photos
    int width = 400; // decode width in pixels; never enlarged
    std::function<QWidget*()> fallback; // nothing loads, or the photo cannot be drawn
    std::function<QWidget*()> loading; // while the search runs
    std::function<QWidget*(QWidget* photo)> frame; // wraps the drawn photo; none: the photo alone
};

// Whether replacing `before` with `after` needs a new search: another store or width, other links,
// or other photo paths. New records for the same paths keep what is shown, without a flicker.
bool archiveCoverNeedsReload(const ArchiveCoverConfig& before, const ArchiveCoverConfig& after);

// The cover photo of a place or another archive item: the first candidate that really loads, stored
// photos (each signed on its own) before links, decoded at the configured width. Candidates are tried
// one at a time, so a cover runs at most one signing and one decode. Failures only move on to the next
// candidate; nothing is reported. The search starts once the cover is shown.
class ArchiveCover : public QWidget {
    Q_OBJECT
public:
    // The limit of one signing and of one download and decode.
    static constexpr qint64 kStepTimeoutMs = 12000;

    enum class Display { loading, photo, fallback };

    explicit ArchiveCover(ArchiveCoverConfig config, QWidget* parent = nullptr);
    ~ArchiveCover() override;

    // Searches again when archiveCoverNeedsReload says so (an older search then never shows);
    // otherwise only the views are rebuilt from the new builders.
    void setConfig(ArchiveCoverConfig config);
    const ArchiveCoverConfig& config() const { return m_config; }

    Display display() const { return m_display; }
    const QImage& image() const { return m_image; }
    // The view in front: the loading or fallback view, or the (framed) photo.
    QWidget* shownView() const { return m_view; }
    // How many searches have started.
    quint64 searches() const { return m_generation.current(); }

    // Tests: the loader and clock instead of the published loader and the system clock.
    void setImageLoader(ImageLoader* loader) { m_loader = loader; }
    void setClock(Clock* clock) { m_clock = clock; }

signals:
    void displayChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    QCoro::Task<void> search(quint64 generation);
    QCoro::Task<std::optional<QImage>> render(quint64 generation, QString address, QString key);
    bool current(quint64 generation) const;
    void present(Display display);
    void photoUndrawable();

    ArchiveCoverConfig m_config;
    ImageLoader* m_loader = nullptr;
    Clock* m_clock = nullptr;
    Generation m_generation;
    bool m_started = false;
    QImage m_image;
    Display m_display = Display::loading;
    QWidget* m_view = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
