#pragma once

#include "core/json.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppBar;
class Chip;
class IconButton;
class LinearProgress;
class SupabasePlacesStore;
class TextField;

// One user of the administrators' list.
struct AdminUserRow {
    QString id;
    std::optional<QString> email;
    bool isAdmin = false;
    Json createdAt; // as the backend sent it; shown through adminRegistrationDate
    qint64 placeCount = 0;
    qint64 tourCount = 0;
};

// One page of the administrators' list as `admin_users` answers it.
struct AdminUsersAnswer {
    qint64 registered = 0;
    qint64 filtered = 0;
    QList<AdminUserRow> users;

    // A map with integer `registered` and `filtered` and a list `users` of maps with a text `id`;
    // anything else fails with a TypeError. Missing counts read as 0.
    static AdminUsersAnswer fromJson(const Json& answer);
};

// The registration date in the locale's numeric year-month-day form, in local time; "–" when the
// value is missing or not a date-time.
QString adminRegistrationDate(const Json& createdAt, const QLocale& locale);

// The paging range: "1–50 / 51".
QString adminPagingRange(int offset, int count, qint64 filtered);

// The administrators' user list: the registered users 50 at a time, newest first, searchable by
// e-mail, with each user's registration date and counts of places and tours. The backend decides
// who may see it; a refused call shows the failure text.
class AdminUsersPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    static constexpr int searchMaxLength = 200;
    static constexpr int maxBodyWidth = 760;

    explicit AdminUsersPage(SupabasePlacesStore& store, QWidget* parent = nullptr);
    ~AdminUsersPage() override;

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    const std::optional<AdminUsersAnswer>& answer() const { return m_answer; }
    int offset() const { return m_offset; }
    bool pagingShown() const;
    bool previousEnabled() const { return !m_loading && m_offset != 0; }
    bool nextEnabled() const;

    TextField* searchField() const { return m_search; }

    // The controls' actions.
    void reload();
    void search();
    void previousPage();
    void nextPage();

signals:
    // A load finished (kept, failed or dropped).
    void loadSettled();

protected:
    bool event(QEvent* event) override;

private:
    void build();
    void applyTexts();
    void refresh();
    QWidget* userCard(const AdminUserRow& user);
    QCoro::Task<void> load();

    SupabasePlacesStore& m_store;
    StoreSubscription m_sessionSubscription;
    std::optional<AdminUsersAnswer> m_answer;
    const QString m_filter = QStringLiteral("all");
    int m_offset = 0;
    quint64 m_generation = 0;
    bool m_loading = true;
    bool m_failed = false;

    AppBar* m_bar = nullptr;
    IconButton* m_refresh = nullptr;
    Chip* m_registered = nullptr;
    TextField* m_search = nullptr;
    IconButton* m_searchButton = nullptr;
    LinearProgress* m_progress = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_scroll = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_paging = nullptr;
    IconButton* m_previous = nullptr;
    QLabel* m_range = nullptr;
    IconButton* m_next = nullptr;
};

} // namespace orvanta
