#pragma once

#include "core/async.h"
#include "journeys/logic/journey_group.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;

namespace orvanta {

class LinearProgress;
class Switch;

// The menu of a group's page, shown as a bottom sheet: the way to the participants and the group
// tour, a reload, the user's own expense notifications, and closing, reopening or leaving the
// group. Except for the notification switch, which the page carries out while the sheet stays
// open, it closes with one of the choice texts below and the page acts on it.
class JourneyGroupSettingsSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kParticipants = QStringLiteral("participants");
    static inline const QString kTour = QStringLiteral("tour");
    static inline const QString kRefresh = QStringLiteral("refresh");
    static inline const QString kClose = QStringLiteral("close");
    static inline const QString kReopen = QStringLiteral("reopen");
    static inline const QString kLeave = QStringLiteral("leave");

    // Called with the switch's new value (true: notifications on); answers whether the group now
    // carries it.
    using NotificationsChanged = std::function<QCoro::Task<bool>(bool enabled)>;

    JourneyGroupSettingsSheet(
        JourneyGroup group, NotificationsChanged onNotificationsChanged, QWidget* parent = nullptr);

    bool notificationsEnabled() const { return m_enabled; }
    bool saving() const { return m_saving; }
    bool failed() const { return m_failed; }

    QCoro::Task<void> setNotifications(bool enabled);

    // Notifications are on unless the user's own member row says "muted": true.
    static bool notificationsEnabledIn(const JourneyGroup& group);

    // Shows the sheet over `context` and answers the choice it closed with; empty when dismissed.
    static QCoro::Task<QString> ask(
        QWidget* context, JourneyGroup group, NotificationsChanged onNotificationsChanged);

private:
    void build();
    void choose(const QString& choice);
    void refresh();

    JourneyGroup m_group;
    NotificationsChanged m_onNotificationsChanged;
    bool m_enabled = true;
    bool m_saving = false;
    bool m_failed = false;

    QList<QWidget*> m_controls;
    Switch* m_switch = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_failure = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
