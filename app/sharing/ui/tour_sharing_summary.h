#pragma once

#include "core/json.h"
#include "links/sharing.h"

#include <QList>
#include <QWidget>

class QGridLayout;

namespace orvanta {

// Whether an entry's revoke button stands beside the details (at least (86 + 112) × scale wide)
// rather than under them.
bool tourRevokeBeside(double width, double textScale);

// Names grouped by state, in the fixed order accepted, pending, copied; empty groups left out.
struct TourSharingGroup {
    QString status;
    QStringList names;
};
QList<TourSharingGroup> tourSharingGroups(const QList<Json>& rows, const QString& nameKey);

// The "Shared with" block of the tour detail; see TourSharingSummaryArgs.
class TourSharingSummary : public QWidget {
    Q_OBJECT
public:
    explicit TourSharingSummary(TourSharingSummaryArgs args, QWidget* parent = nullptr);
    // Whether the arguments give anything to show.
    static bool showsAnything(const TourSharingSummaryArgs& args);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutEntries();

    TourSharingSummaryArgs m_args;
    QList<std::pair<QWidget*, QWidget*>> m_entries; // details, revoke button
    QList<QGridLayout*> m_entryLayouts;
};

} // namespace orvanta
