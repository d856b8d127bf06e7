#pragma once

#include "core/json.h"
#include "services/places_store.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QTabWidget;

namespace orvanta {

class AppLocalizations;
class LinearProgress;

// What one journal row shows: its title, the lines below it and whether it records a failure.
struct ActivityRowText {
    QString title;
    QStringList lines;
    bool failed = false;
};

// The row of `entry` in `texts`' words; times in the machine's local time, in `locale`'s forms.
ActivityRowText activityRowText(const Json& entry, const AppLocalizations& texts, const QLocale& locale);

// The loaded journal rows, newest first, read by the feed's list view.
class ActivityFeedModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        LinesRole,
        FailedRole,
        PaintedTextsRole, // QStringList: the title, then the lines, whole (the row elides them)
    };

    explicit ActivityFeedModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Json>& entries() const { return m_entries; }
    void clear();
    // Appends the rows whose id is not yet listed.
    void append(const QList<Json>& rows);
    void setTexts(const AppLocalizations* texts, QLocale locale);

private:
    QList<Json> m_entries;
    QList<ActivityRowText> m_rows;
    const AppLocalizations* m_texts = nullptr;
    QLocale m_locale;
};

// The signed-in user's journal, newest first, 50 entries a page. It follows the signed-in user:
// a change empties it and, when someone is signed in, loads their first page.
class ActivityFeed : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;

    explicit ActivityFeed(PlacesStore* store, QWidget* parent = nullptr);
    ~ActivityFeed() override;

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool moreAvailable() const { return m_moreAvailable; }
    const QList<Json>& entries() const { return m_model->entries(); }
    ActivityFeedModel* model() const { return m_model; }
    QListView* view() const { return m_view; }
    // What the feed shows besides its rows.
    bool showsMore() const;
    bool showsRetry() const;
    bool showsEmptyText() const;

    // The next page, or the first one again with `reset`; nothing while a page loads.
    void load(bool reset = false);
    // Pull to refresh: the first page again; false while a page loads.
    bool refresh();

private:
    void sessionChanged(bool signedIn);
    void refreshControls();

    PlacesStore* m_store;
    StoreSubscription m_subscription;
    ActivityFeedModel* m_model;
    QListView* m_view;
    LinearProgress* m_progress;
    QPushButton* m_retry;
    QLabel* m_empty;
    QPushButton* m_more;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_failed = false;
    bool m_moreAvailable = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// "Activity log": the journal, and the sharing history in a second tab when the program has it.
class ActivityLogPage : public QWidget {
    Q_OBJECT
public:
    explicit ActivityLogPage(PlacesStore* store, QWidget* parent = nullptr);
    ActivityFeed* feed() const { return m_feed; }
    QTabWidget* tabs() const { return m_tabs; }

private:
    ActivityFeed* m_feed;
    QTabWidget* m_tabs;
};

} // namespace orvanta
