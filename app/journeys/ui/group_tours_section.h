#pragma once

#include "core/async.h"
#include "core/json.h"
#include "journeys/logic/journey_group.h"
#include "links/journeys.h"
#include "links/sharing.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace orvanta {

class AppLocalizations;
class LinearProgress;

// A group row from the list may be edited from its sheet: the user organizes or collaborates, and
// the group is not closed.
bool groupTourEditable(const Json& group);

// Who shares a loaded group's tour: members whose tour access is not withdrawn, the accepted ones
// and, for the owner, those who have not answered yet ("Awaiting confirmation"), each with the label
// of their role. Only the owner of an open group may add someone.
TourSharingInfo groupTourSharingInfo(const JourneyGroup& group, const AppLocalizations& texts);

// The sheet that asks where a group tour row leads: "tour" (its tour, to view or, for an editable
// group, to edit) or "expenses" (the group's page); the empty text when it is closed without a
// choice.
class GroupTourEntrySheet : public QWidget {
    Q_OBJECT
public:
    GroupTourEntrySheet(const QString& name, const QString& role, bool editable, QWidget* parent = nullptr);

    static QCoro::Task<QString> ask(QWidget* context, QString name, QString role, bool editable);
};

// The Tours tab's block of group tours: the invitations to answer, then one row per group tour.
// A row opens the group's tour or its expenses; its swipe shows who shares the tour. Every change
// ends in the tab's reload, which builds the section anew with the new lists.
class GroupToursSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kActionWidth = 180;

    explicit GroupToursSection(GroupToursSectionArgs args);

    bool busy() const { return m_busy; }

    QCoro::Task<void> respond(Json invitation, bool accept);
    QCoro::Task<void> open(Json group);
    QCoro::Task<void> openSharing(Json group);

private:
    QWidget* invitationCard(const Json& invitation);
    QWidget* groupRow(const Json& group);
    void setBusy(bool busy);
    // Asks the tab to load again; the section may be gone when this returns.
    void reload();
    // The context of the screens the section opens: the navigator, which outlives the section when
    // a reload of the tab replaces it while a screen is open.
    QWidget* screenContext();

    GroupToursSectionArgs m_args;
    bool m_busy = false;
    LinearProgress* m_progress = nullptr;
    // Accept and Decline of every invitation, and the group cards: off while busy.
    QList<QPointer<QWidget>> m_controls;
    AliveGuard m_alive;
};

} // namespace orvanta
