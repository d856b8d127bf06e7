#pragma once

#include "core/async.h"
#include "links/routes.h"
#include "routes/tour_distance.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QStackedLayout;

namespace orvanta {

class AppLocalizations;
class Printing;

enum class TourPrintContent { all, itinerary, routes, notes };

// "all", "itinerary", "routes", "notes": the keys of the choice buttons end with it.
QString tourPrintContentName(TourPrintContent content);
QString tourPrintContentLabel(const AppLocalizations& texts, TourPrintContent content);

// What the document includes for a content choice, and whether it needs routed legs.
struct TourPrintSwitches {
    bool placeNotes = false;
    bool routes = false;
    bool tourNotes = false;
    bool distances = false;
    bool operator==(const TourPrintSwitches&) const = default;
};
TourPrintSwitches tourPrintSwitches(TourPrintContent content);

// The options: a heading with a close button, the tour name, one button per content.
class TourPrintOptions : public QWidget {
    Q_OBJECT
public:
    TourPrintOptions(const QString& tourName, std::function<void(TourPrintContent)> onChoice,
        std::function<void()> onClose, QWidget* parent = nullptr);
};

// Whether the options show as a dialog (a window at least 600 wide) or as a bottom sheet.
bool tourPrintOptionsAsDialog(int windowWidth);

// Asks what to print; none when closed or dismissed.
QCoro::Task<std::optional<TourPrintContent>> showTourPrintOptions(QWidget* context, QString tourName);

// The preview of the document for a content choice, with Print and Export PDF.
class TourPrintPage : public QWidget {
    Q_OBJECT
public:
    enum class PreviewState { building, ready, failed };

    TourPrintPage(TourPrintArgs args, TourPrintContent content, std::shared_ptr<Printing> printing,
        QWidget* parent = nullptr);
    ~TourPrintPage() override;

    TourPrintContent content() const { return m_content; }
    PreviewState previewState() const { return m_state; }
    bool isBusy() const { return m_busy; }
    // How many distance computations the page started.
    int distanceRuns() const { return m_distanceRuns; }

    // The page's actions, as its buttons run them.
    QCoro::Task<void> output(bool print);
    void changeContent(TourPrintContent content);
    void retry();

private:
    void build();
    QCoro::Task<QByteArray> buildDocument(TourPrintContent content);
    QCoro::Task<TourDistanceResult> distances();
    void showState();
    void updateButtons();

    TourPrintArgs m_args;
    TourPrintContent m_content;
    std::shared_ptr<Printing> m_printing;
    std::shared_ptr<TourRouteCache> m_routeCache;
    std::optional<Completion<QByteArray>> m_document;
    std::optional<Completion<TourDistanceResult>> m_distances;
    Generation m_generation;
    PreviewState m_state = PreviewState::building;
    bool m_busy = false;
    int m_distanceRuns = 0;
    AliveGuard m_alive;

    QPushButton* m_change = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_export = nullptr;
    QWidget* m_previewArea = nullptr;
    QStackedLayout* m_previewStack = nullptr;
    QWidget* m_preview = nullptr;
};

// The tour detail's Print: the options, then, on a choice while `context` is still shown, the page.
QCoro::Task<void> openTourPrint(QWidget* context, TourPrintArgs args, std::shared_ptr<Printing> printing);

} // namespace orvanta
