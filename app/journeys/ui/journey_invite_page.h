#pragma once

#include "core/async.h"
#include "journeys/journey_groups.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class Clock;
class DropDown;
class IconButton;
class LinearProgress;
class TextField;

struct JourneyInviteArgs {
    JourneyGroups groups { nullptr };
    Json group;
    // True: the invitation covers the group's expenses only; false: the group tour as well.
    bool expensesOnly = true;
    // Times the search; none: the system clock.
    Clock* clock = nullptr;
};

// Lets the owner of a group find another user by exact e-mail, username or name and invite them
// with a role. Closes with a JourneyGroupResult after a confirmed invitation.
class JourneyInvitePage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kSearchTimeoutMs = 15000;

    explicit JourneyInvitePage(JourneyInviteArgs args, QWidget* parent = nullptr);
    ~JourneyInvitePage() override;

    QString title() const;
    QList<Json> results() const { return m_results; }
    QString role() const { return m_role; }
    bool searching() const { return m_searching; }
    bool inviting() const { return m_inviting; }
    bool busy() const { return m_searching || m_inviting; }
    bool failed() const { return m_failed; }

    void setQuery(const QString& text);
    void chooseRole(const QString& role);
    QCoro::Task<void> search();
    QCoro::Task<void> invite(Json user);

    // The id a result row is invited under: "id", else "user_id"; empty for neither.
    static QString recipientId(const Json& user);

signals:
    void redrawn();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void rebuildResults();
    bool open() const { return !m_closed; }

    JourneyInviteArgs m_args;
    Clock* m_clock;
    QHash<QString, QString> m_requestIds;
    QList<Json> m_results;
    // What was typed to find them: the address a user without a profile yet was found by.
    QString m_resultsQuery;
    QString m_role = QStringLiteral("editor");
    // Searching and inviting are apart: a search that ends must not free the buttons of a running
    // invitation.
    bool m_searching = false;
    bool m_inviting = false;
    bool m_failed = false;
    bool m_closed = false;
    quint64 m_searchGeneration = 0;

    AppBar* m_bar = nullptr;
    TextField* m_query = nullptr;
    IconButton* m_searchButton = nullptr;
    DropDown* m_roleSelector = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_failedText = nullptr;
    QLabel* m_expensesOnly = nullptr;
    QWidget* m_resultsBox = nullptr;
    QVBoxLayout* m_resultsLayout = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
