#pragma once

#include "core/async.h"
#include "links/gallery.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLocale;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class AppLifecycle;
class AppLocalizations;
class Clock;
class FileSelector;
class GallerySession;
class Route;
struct GallerySessionOptions;

enum class GalleryView { start, years, results };

// Which view the page shows: the years need a catalog, else the start view stands in.
GalleryView galleryViewFor(bool showingYears, bool hasCatalog, bool showingResults);

// Whether the back action may leave the page now; a refused one steps back inside it instead.
bool galleryPopAllowed(bool saving, bool closing, bool showingYears, bool showingResults, bool hasPicked);

// The counters of a run as the progress block reads them.
struct GalleryProgressInput {
    bool hasJob = false;
    int total = 0;
    int cloudDone = 0;
    int next = 0;
    int photos = 0;
    bool finished = false;
    bool analysing = false;
    bool reviewRunning = false;
    bool checkingArchive = false;
};

struct GalleryProgressFigures {
    int total = 0;
    int done = 0;
    bool complete = false;
    double value = 0;
    QString percent;
};

GalleryProgressFigures galleryProgressFigures(const GalleryProgressInput& input);

// The estimate line: the resume time while the service holds the run back, else the estimate.
QString galleryTimeEstimateText(const AppLocalizations& texts, const QLocale& locale,
    const std::optional<QString>& blockedUntil, const QDateTime& now, std::optional<qint64> remainingSeconds);

// What the page takes from its surroundings; tests put their own in.
struct GalleryImportEnvironment {
    FileSelector* files = nullptr;
    Clock* clock = nullptr;
    AppLifecycle* lifecycle = nullptr;
    // Hands the session its search and AI chooser, and anything else a test scripts.
    std::function<void(GallerySessionOptions&)> adjust;
};

// The gallery import: one page for choosing photos or a folder and its years, the analysis with
// its progress, stop and resume, and the candidates found. It renders a `GallerySession` and is
// rebuilt whenever that changes.
class GalleryImportPage : public QWidget {
    Q_OBJECT
public:
    GalleryImportPage(GalleryImportArgs args, std::optional<QString> historyCheckpointId = std::nullopt,
        GalleryImportEnvironment environment = {}, QWidget* parent = nullptr);
    ~GalleryImportPage() override;

    GallerySession* session() const { return m_session.get(); }
    GalleryView view() const;
    // The progress of the analysis on display, for the results view.
    GalleryProgressFigures progress() const;

    void backToYears();
    void closeGallery();
    QCoro::Task<void> openLocations();
    QCoro::Task<void> openHistory();
    void previousResults();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Route* route() const;
    QCoro::Task<bool> willPop();
    void rebuild();
    QWidget* titleBar();
    QWidget* flowSteps(bool results);
    QWidget* indexingBlock();
    void addStartView(QVBoxLayout* column);
    void addResultsView(QVBoxLayout* column);
    QWidget* bottomBar();

    GalleryImportArgs m_args;
    GalleryImportEnvironment m_environment;
    std::shared_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<GallerySession> m_session;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QScrollArea> m_scroll;
    int m_scrollPosition = 0;
    bool m_guardInstalled = false;
    bool m_rebuildQueued = false;
    AliveGuard m_alive;
};

// Pushes the page above `context`; true when something was saved to the archive.
QCoro::Task<bool> openGalleryImport(
    QWidget* context, GalleryImportArgs args, std::optional<QString> historyCheckpointId = std::nullopt);

} // namespace orvanta
