#pragma once

#include "core/async.h"
#include "links/transfer.h"

#include <QWidget>
#include <functional>
#include <memory>

class QDate;
class QLabel;

namespace orvanta {

class AppButton;
class ArchiveExportSource;
class FileSelector;
class LinearProgress;
class UrlLauncher;

// What the page takes from its surroundings; tests put their own in.
struct ArchiveExportEnvironment {
    // The export's reads and downloads; none: the store's.
    std::function<std::unique_ptr<ArchiveExportSource>()> source;
    std::shared_ptr<FileSelector> files; // none: the system's dialogs
    QString tempRoot; // empty: the system's temporary folder
    UrlLauncher* launcher = nullptr; // opens the folder of the saved archive; none: the desktop's
};

// The name the save dialog suggests: "Orvanta 2026-12-17.zip", so that backups of several days sit
// side by side.
QString archiveExportName(const QDate& day);

// "Export archive": writes everything the user keeps into one ZIP and offers to save it. The page
// cannot be left while the export runs.
class ArchiveExportPage : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveExportPage(
        ArchiveExportArgs args, ArchiveExportEnvironment environment = {}, QWidget* parent = nullptr);

    bool exporting() const { return m_exporting; }
    bool failed() const { return m_failed; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    QCoro::Task<void> exportNow();

signals:
    void exportingChanged(bool exporting);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    // Says where the archive went, with a way to open its folder.
    void confirmSaved(const QString& path);

    ArchiveExportArgs m_args;
    ArchiveExportEnvironment m_environment;
    bool m_exporting = false;
    bool m_failed = false;
    int m_done = 0;
    int m_total = 0;
    LinearProgress* m_progress;
    QLabel* m_count;
    QLabel* m_failure;
    AppButton* m_button;
    QWidget* m_bar;
    AliveGuard m_alive;
};

// Pushes the page above `context` and completes when it closes.
QCoro::Task<void> openArchiveExport(QWidget* context, ArchiveExportArgs args);

} // namespace orvanta
