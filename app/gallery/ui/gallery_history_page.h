#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/gallery.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLocale;
class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class Clock;
class Route;

// One archived analysis as the list shows it. A row without a usable header still gets a title and
// the progress line.
QString galleryHistoryTitle(const Json& header, const QLocale& locale, const AppLocalizations& texts);
QStringList galleryHistorySubtitle(const Json& header, const QLocale& locale, const AppLocalizations& texts);

struct GalleryHistoryEnvironment {
    Clock* clock = nullptr;
    // Opens one archived analysis in its own gallery page; true when places were saved there. The
    // gallery page by default.
    std::function<QCoro::Task<bool>(QWidget* context, GalleryImportArgs args, QString checkpointId)>
        openEntry;
};

// The analyses archived by earlier gallery imports, newest first and fifty at a time: each can be
// reopened to go on with it or save from it, or removed (its saved places stay). Closing answers
// whether an opened analysis saved places.
class GalleryHistoryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTimeoutMs = 12'000;
    static constexpr int kPageSize = 50;

    struct Entry {
        QString id;
        Json header;
    };

    GalleryHistoryPage(
        GalleryImportArgs args, GalleryHistoryEnvironment environment = {}, QWidget* parent = nullptr);

    const QList<Entry>& entries() const { return m_entries; }
    bool busy() const { return m_busy; }
    bool more() const { return m_more; }
    bool failed() const { return m_failed; }
    bool changed() const { return m_changed; }
    int offset() const { return m_offset; }

    QCoro::Task<void> load();
    QCoro::Task<void> open(QString id);
    QCoro::Task<void> remove(QString id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Route* route() const;
    void leave();
    void rebuild();
    Clock& clock() const;
    QCoro::Task<Json> call(Json arguments);

    GalleryImportArgs m_args;
    GalleryHistoryEnvironment m_environment;
    QList<Entry> m_entries;
    bool m_busy = false;
    bool m_more = true;
    bool m_changed = false;
    bool m_failed = false;
    int m_offset = 0;
    bool m_guardInstalled = false;
    bool m_leaving = false;
    QPointer<QWidget> m_body;
    QVBoxLayout* m_layout = nullptr;
    AliveGuard m_alive;
};

// Pushes the history above `context` and answers its result.
QCoro::Task<bool> openGalleryHistory(
    QWidget* context, GalleryImportArgs args, GalleryHistoryEnvironment environment = {});

} // namespace orvanta
