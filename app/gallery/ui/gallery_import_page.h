#pragma once

#include "core/async.h"
#include "links/gallery.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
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
class GalleryCandidateTile;
struct GalleryCandidate;
struct GalleryResultRow;
class GalleryResultsModel;
class GalleryResultsView;
class GallerySelectedPreview;
class GallerySession;
class Route;
struct GallerySessionOptions;

enum class GalleryView { start, years, results };

// Which view the page shows: the years need a catalog, else the start view stands in.
GalleryView galleryViewFor(bool showingYears, bool hasCatalog, bool showingResults);

// Whether the back action may leave the page now; a refused one steps back inside it instead.
bool galleryPopAllowed(bool saving, bool closing, bool showingYears, bool showingResults, bool hasPicked);

// What a refused back action does instead of leaving.
enum class GalleryStepBack { nothing, clearPicked, toYears, close };
GalleryStepBack galleryRefusedPop(
    bool saving, bool closing, bool showingYears, bool showingResults, bool hasPicked, bool historyEntry);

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

// Which controls of the page can be used now: the state flags decide them all.
struct GalleryControlInput {
    bool saving = false;
    bool analysing = false;
    bool stopping = false;
    bool onSourceDevice = true;
};

struct GalleryControlEnablement {
    bool history = false;
    bool close = false;
    bool back = false;
    bool resume = false; // the run button, whether it resumes or stops
    bool aiStart = false;
    bool openLocations = false;

    bool operator==(const GalleryControlEnablement&) const = default;
};

GalleryControlEnablement galleryControlEnablement(const GalleryControlInput& input);

// The name of a photo type on a candidate's type line.
QString galleryTypeLabel(const AppLocalizations& texts, const QString& type);

// What the page takes from its surroundings; tests put their own in.
struct GalleryImportEnvironment {
    FileSelector* files = nullptr;
    Clock* clock = nullptr;
    AppLifecycle* lifecycle = nullptr;
    // Hands the session its search and AI chooser, and anything else a test scripts.
    std::function<void(GallerySessionOptions&)> adjust;
};

// The heading of a region within a country: the region's name, the country's name when the region
// is only a country code, or `unknown` when there is none.
QString galleryRegionHeading(
    const QString& region, const std::function<QString(const QString&)>& countryName, const QString& unknown);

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
    // An analysis, review or save is running: quitting would stop it.
    bool workUnderWay() const;
    // Asks whether to quit all the same.
    QCoro::Task<bool> askToQuit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    GallerySessionOptions sessionOptions(std::optional<QString> historyCheckpointId);
    void buildLayout();
    void connectSession();
    Route* route() const;
    QCoro::Task<bool> willPop();
    void rebuild();
    // Removes the pieces a rebuild makes again (title, year picker, bottom bar), keeping the
    // picked photos' preview for the next head.
    void dropPieces();
    QWidget* yearPicker(QWidget* parent);
    QWidget* headBlock(GalleryView current);
    QWidget* footBlock(GalleryView current);
    QWidget* titleBar();
    QWidget* flowSteps(bool results);
    QWidget* indexingBlock();
    void addStartView(QVBoxLayout* column);
    void addResultsView(QVBoxLayout* column);
    void addResultsProgress(QVBoxLayout* column);
    void addAiPanel(QVBoxLayout* column);
    void addResultsFooter(QVBoxLayout* column);
    bool reviewOffered() const;
    QWidget* bottomBar();
    GalleryControlEnablement enablement() const;
    void dropPreview();
    // The rows under the results, in list order: country headers, region headings, candidates and
    // the count of photos without a position, each with the texts it paints.
    QList<GalleryResultRow> composeRows();
    GalleryResultRow countryRow(
        const QString& code, const QList<std::shared_ptr<GalleryCandidate>>& members, int count) const;
    GalleryResultRow candidateRow(
        const QString& code, const std::shared_ptr<GalleryCandidate>& candidate) const;
    // The widget of the row the user works with.
    QWidget* liveRow(const GalleryResultRow& row);
    QWidget* countryHeader(const GalleryResultRow& item);
    void activateRow(const GalleryResultRow& row);
    void toggleCountry(const QString& code);
    void selectCandidate(const std::shared_ptr<GalleryCandidate>& candidate, bool selected);
    QString countryName(const QString& code) const;
    QString regionHeading(const QString& region) const;
    void selectCountry(const QList<std::shared_ptr<GalleryCandidate>>& candidates, bool value);
    void selectionChanged();
    QCoro::Task<void> assignPhotos();
    QCoro::Task<void> showPhotos(std::shared_ptr<GalleryCandidate> candidate);
    QCoro::Task<void> locate(std::shared_ptr<GalleryCandidate> candidate);
    // Places filled by the results' own pieces: the save options, the type filters, the country
    // navigation and the save controls. Each may be absent.
    QWidget* importOptions(QWidget* parent);
    QWidget* resultFilters(QWidget* parent);
    QWidget* countryNavigation(QWidget* parent);
    QWidget* saveControls(QWidget* parent);

    GalleryImportArgs m_args;
    GalleryImportEnvironment m_environment;
    std::shared_ptr<FileSelector> m_dialogs; // the system's dialogs, when the environment brings none
    std::shared_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<GallerySession> m_session;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr; // the readable column: the title or year picker, the list, the bottom bar
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_top;
    QPointer<QWidget> m_bottom;
    GalleryResultsModel* m_model = nullptr;
    GalleryResultsView* m_list = nullptr; // kept for the page's life: its scroll and live row stay
    QList<std::shared_ptr<GalleryCandidate>> m_inView;
    QList<std::shared_ptr<GalleryCandidate>> m_addableInView;
    bool m_filtersShown = false;
    bool m_filtersExpanded = false;
    // Kept across rebuilds so that the picked photos are read once.
    QPointer<GallerySelectedPreview> m_preview;
    int m_scrollPosition = 0;
    bool m_guardInstalled = false;
    bool m_rebuildQueued = false;
    AliveGuard m_alive;
};

// Pushes the page above `context`; true when something was saved to the archive.
QCoro::Task<bool> openGalleryImport(QWidget* context, GalleryImportArgs args,
    std::optional<QString> historyCheckpointId = std::nullopt, GalleryImportEnvironment environment = {});

} // namespace orvanta
