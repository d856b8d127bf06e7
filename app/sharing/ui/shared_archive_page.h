#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "core/json.h"
#include "links/sharing.h"
#include "models/place.h"

#include <QList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class SharingPush;

// The three lists of the inbox as the backend answered them. A null answer is an empty list;
// anything but a list of maps fails the whole load.
struct SharedArchiveData {
    QList<Json> content;
    QList<Json> requests;
    QList<Json> tours;

    bool isEmpty() const { return content.isEmpty() && requests.isEmpty() && tours.isEmpty(); }
};
SharedArchiveData sharedArchiveData(const Json& content, const Json& requests, const Json& tours);

// The arguments that end one received share: the user's own, so no recipient; content that does
// not say its kind is a place.
Json receivedShareCancelArguments(const Json& kind, const Json& id);
// The title of a received content row and of its page: the whole archive by the catalogue's words.
QString receivedContentTitle(const Json& row, const AppLocalizations& texts);
// The sender as shown: the product name when the backend has none.
QString receivedSenderName(const Json& row);
// The places and tours of a received content row; entries that are not maps are skipped.
QList<SavedPlace> receivedContentPlaces(const Json& row);
QList<Json> receivedContentTours(const Json& row);

// What other users shared with the signed-in user: the requests waiting for an answer, the tours
// and the other content shared as live views. Answers and ends run one at a time; loads may
// overlap and the newest one is shown.
class SharedArchivePage : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    static constexpr qint64 kTimeoutMs = 15'000;
    enum class Shown { loading, failed, empty, list };

    explicit SharedArchivePage(SharedArchiveArgs args, QWidget* parent = nullptr,
        AppLifecycle& lifecycle = AppLifecycle::instance(), Clock& clock = Clock::system());
    ~SharedArchivePage() override;

    QCoro::Task<void> load();
    QCoro::Task<void> reply(Json request, bool accept);
    QCoro::Task<void> cancel(Json kind, Json id);
    QCoro::Task<void> openTour(Json tour);
    QCoro::Task<void> openContent(Json row);

    Shown shown() const;
    bool busy() const { return m_busy; }
    const SharedArchiveData& data() const { return m_data; }

    void didChangeAppLifecycleState(LifecycleState state) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void buildList(const AppLocalizations& texts);
    QWidget* requestCard(const Json& request, const AppLocalizations& texts, QWidget* content);
    QWidget* receivedTourRow(const Json& tour, const AppLocalizations& texts, QWidget* content);
    QWidget* receivedContentRow(const Json& row, const AppLocalizations& texts, QWidget* content);
    void checkPushOpen();

    SharedArchiveArgs m_args;
    AppLifecycle& m_lifecycle;
    // Registered from construction on; gone with the page, or with the lifecycle if that goes first.
    std::optional<ScopedLifecycleObserver> m_observing;
    Clock& m_clock;
    SharedArchiveData m_data;
    bool m_loaded = false;
    bool m_failed = false;
    bool m_loading = false;
    bool m_busy = false;
    Generation m_loads;
    SharingPush* m_push = nullptr;
    std::optional<int> m_pushCounter;
    Listenable::ListenerId m_pushListener = 0;
    std::weak_ptr<bool> m_pushLifetime;
    QVBoxLayout* m_column = nullptr;
    AliveGuard m_alive;
};

// One received content row on its own page: a map of its places, its tours and its places, to
// look at only.
class SharedContentPage : public QWidget {
    Q_OBJECT
public:
    SharedContentPage(Json row, SharedArchiveArgs args, QWidget* parent = nullptr);

    QWidget* mapPreview() const { return m_map; }

private:
    QCoro::Task<void> openTour(Json tour);
    QCoro::Task<void> openPlace(SavedPlace place);

    Json m_row;
    SharedArchiveArgs m_args;
    QWidget* m_map = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
