#pragma once

#include "core/async.h"
#include "journeys/logic/journey_group.h"
#include "links/journeys.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace orvanta {

class ActionGroup;
class AppLocalizations;
class LinearProgress;
class Printing;
class Share;

// What the page hands its outputs to; tests put fakes in.
struct JourneyExportEnvironment {
    std::shared_ptr<Printing> printing;
    std::shared_ptr<Share> share;
    // Builds the PDF (default: journeyPdf with the page's language).
    std::function<QCoro::Task<QByteArray>(
        JourneyGroup group, const AppLocalizations& texts, QString language)>
        pdf;
};

// One journey's export: its PDF built once when the page is first shown and previewed, shared as a
// PDF or printed; its spreadsheet built anew and shared on each press. One output at a time; a
// failure shows one text under the buttons and stays until the page closes.
class JourneyExportPage : public QWidget {
    Q_OBJECT
public:
    enum class PreviewState { building, failed, ready };

    JourneyExportPage(
        JourneyExportArgs args, JourneyExportEnvironment environment, QWidget* parent = nullptr);

    // Runs "pdf", "xlsx" or "print"; nothing while another output runs.
    QCoro::Task<void> output(QString kind);

    bool busy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    PreviewState previewState() const { return m_previewState; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void prepare();
    void showState();
    QRect anchor() const;

    JourneyGroup m_group;
    JourneyExportEnvironment m_environment;
    std::optional<Completion<QByteArray>> m_pdf;
    PreviewState m_previewState = PreviewState::building;
    bool m_busy = false;
    std::optional<QString> m_error;
    ActionGroup* m_actions = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_failure = nullptr;
    QWidget* m_previewArea = nullptr;
    QWidget* m_previewBusy = nullptr;
    QLabel* m_previewFailed = nullptr;
    QPointer<QWidget> m_preview;
    AliveGuard m_alive;
};

// Pushes the page for `args` above `context`, with the program's printing and a share that saves
// through the desktop's file dialog; completes when it closes.
QCoro::Task<void> openJourneyExport(
    QWidget* context, JourneyExportArgs args, std::shared_ptr<Printing> printing);

} // namespace orvanta
