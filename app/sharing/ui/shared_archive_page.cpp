#include "sharing/ui/shared_archive_page.h"

#include "app_localizations.h"
#include "links/account.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "services/places_store.h"
#include "services/sharing_push.h"
#include "services/travel_operation.h"
#include "sharing/ui/sharing_page_parts.h"
#include "sharing/ui/tour_sharing_info.h"
#include "sharing/ui/tour_sharing_swipe.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/wrapped_label.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/shared/action_group.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/readable_app_bar.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kEndSharingIcon = 0xe16f; // link_off

QList<Json> listOf(const Json& reply, const char* what)
{
    QList<Json> rows;
    if (reply.is_null())
        return rows;
    if (!reply.is_array())
        throw TypeError(QStringLiteral("Invalid ") + QLatin1String(what));
    for (const Json& row : reply) {
        if (!row.is_object())
            throw TypeError(QStringLiteral("Invalid ") + QLatin1String(what));
        rows.append(row);
    }
    return rows;
}

Json field(const Json& row, const char* key)
{
    return row.is_object() && row.contains(key) ? row[key] : Json(nullptr);
}

QString textOf(const Json& row, const char* key)
{
    return row.is_object() ? optionalString(row, key).value_or(QString()) : QString();
}

// The backend's ids are texts; keys of rows built from them stay readable whatever comes.
QString idText(const Json& row)
{
    const Json id = field(row, "id");
    return id.is_string() ? toQString(id) : dumpJson(id);
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new WrappedLabel(text, parent);
    const ThemeData& theme = Theme::of(parent);
    label->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    return label;
}

// Opens a page above `context` with `page` under a readable title bar.
QWidget* titledPage(const QString& title, QWidget* body, QList<QWidget*> actions = {})
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(readableAppBar(title, actions, page));
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    return page;
}

} // namespace

SharedArchiveData sharedArchiveData(const Json& content, const Json& requests, const Json& tours)
{
    return SharedArchiveData { listOf(content, "received content"), listOf(requests, "share requests"),
        listOf(tours, "received tours") };
}

Json receivedShareCancelArguments(const Json& kind, const Json& id)
{
    return Json { { "kind", kind.is_null() ? Json("place") : kind }, { "id", id },
        { "recipient_id", nullptr } };
}

QString receivedContentTitle(const Json& row, const AppLocalizations& texts)
{
    if (textOf(row, "kind") == QLatin1String("archive"))
        return texts.shareWholeArchive();
    return textOf(row, "name");
}

QString receivedSenderName(const Json& row)
{
    const QString name = textOf(row, "sender_name");
    return name.isEmpty() ? QStringLiteral("Orvanta") : name;
}

QList<SavedPlace> receivedContentPlaces(const Json& row)
{
    QList<SavedPlace> places;
    const Json list = field(row, "places");
    if (!list.is_array())
        return places;
    for (const Json& entry : list) {
        if (!entry.is_object())
            continue;
        try {
            places.append(SavedPlace::fromJson(entry));
        } catch (const std::exception&) {
            // A place the reader cannot make sense of is left out; the rest still shows.
        }
    }
    return places;
}

QList<Json> receivedContentTours(const Json& row)
{
    QList<Json> tours;
    const Json list = field(row, "tours");
    if (!list.is_array())
        return tours;
    for (const Json& entry : list)
        if (entry.is_object())
            tours.append(entry);
    return tours;
}

SharedArchivePage::SharedArchivePage(
    SharedArchiveArgs args, QWidget* parent, AppLifecycle& lifecycle, Clock& clock)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_lifecycle(lifecycle)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("shared-archive-page"));
    const AppLocalizations& texts = textsOf(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* refresh = new IconButton(MaterialIcons::refresh, texts.journeyRefresh());
    refresh->setObjectName(QStringLiteral("shared-archive-refresh"));
    const AliveToken alive = m_alive.token();
    connect(refresh, &QAbstractButton::clicked, this, [this, alive] {
        if (alive)
            runDetached(load(), QStringLiteral("shared archive"));
    });
    layout->addWidget(readableAppBar(texts.receivedTours(), { refresh }, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    m_observing.emplace(this, m_lifecycle);
    runDetached(load(), QStringLiteral("shared archive"));
}

SharedArchivePage::~SharedArchivePage()
{
    m_observing.reset();
    if (m_push && !m_pushLifetime.expired())
        m_push->removeListener(m_pushListener);
}

SharedArchivePage::Shown SharedArchivePage::shown() const
{
    if (m_failed)
        return Shown::failed;
    if (m_loading || !m_loaded)
        return Shown::loading;
    return m_data.isEmpty() ? Shown::empty : Shown::list;
}

QCoro::Task<void> SharedArchivePage::load()
{
    const quint64 generation = m_loads.next();
    const AliveToken alive = m_alive.token();
    m_loading = true;
    rebuild();
    PlacesStore* store = m_args.store;
    Clock& clock = m_clock;
    std::optional<SharedArchiveData> data;
    try {
        QCoro::Task<Json> content
            = withTimeout(store->travel(TravelOperation::receivedContent), kTimeoutMs, {}, clock);
        QCoro::Task<Json> requests
            = withTimeout(store->travel(TravelOperation::sharingRequests), kTimeoutMs, {}, clock);
        QCoro::Task<Json> tours
            = withTimeout(store->travel(TravelOperation::receivedTours), kTimeoutMs, {}, clock);
        // All three are under way before the first is awaited.
        const Json contentReply = co_await std::move(content);
        const Json requestsReply = co_await std::move(requests);
        const Json toursReply = co_await std::move(tours);
        data = sharedArchiveData(contentReply, requestsReply, toursReply);
    } catch (...) { }
    if (!alive || !m_loads.isCurrent(generation))
        co_return;
    m_loading = false;
    m_failed = !data;
    if (data) {
        m_data = *data;
        m_loaded = true;
    }
    rebuild();
}

QCoro::Task<void> SharedArchivePage::reply(Json request, bool accept)
{
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    if (accept) {
        const bool ready = co_await sharingProfileReady(this, m_args.store);
        if (!ready || !alive)
            co_return;
    }
    if (m_busy)
        co_return;
    m_busy = true;
    rebuild();
    PlacesStore* store = m_args.store;
    const auto onChanged = m_args.onChanged;
    bool failed = false;
    try {
        const Json answer { { "kind", field(request, "kind") }, { "id", field(request, "id") },
            { "accept", accept } };
        co_await withTimeout(
            store->travel(TravelOperation::respondShareRequest, answer), kTimeoutMs, {}, m_clock);
        // What a personal copy added must be in the archive before the inbox says it is done.
        if (onChanged)
            co_await onChanged();
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed) {
        showSnackBar(this, textsOf(this).operationFailed());
    } else {
        runDetached(load(), QStringLiteral("shared archive"));
        showSnackBar(this, accept ? textsOf(this).shareAccepted() : textsOf(this).shareDeclined());
    }
    m_busy = false;
    rebuild();
}

QCoro::Task<void> SharedArchivePage::cancel(Json kind, Json id)
{
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    const AppLocalizations& texts = textsOf(this);
    ConfirmationQuestion question;
    question.title = texts.endSharing();
    question.text = texts.endSharingConfirm();
    question.confirmLabel = texts.endSharing();
    question.dialogName = QStringLiteral("end-received-share-dialog");
    question.cancelName = QStringLiteral("end-received-share-cancel");
    question.confirmName = QStringLiteral("end-received-share-confirm");
    const bool confirmed = co_await askConfirmation(this, question);
    if (!confirmed || !alive || m_busy)
        co_return;
    m_busy = true;
    rebuild();
    PlacesStore* store = m_args.store;
    bool failed = false;
    try {
        co_await withTimeout(
            store->travel(TravelOperation::cancelShare, receivedShareCancelArguments(kind, id)), kTimeoutMs,
            {}, m_clock);
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed) {
        showSnackBar(this, textsOf(this).operationFailed());
    } else {
        runDetached(load(), QStringLiteral("shared archive"));
        showSnackBar(this, textsOf(this).sharingEnded());
    }
    m_busy = false;
    rebuild();
}

QCoro::Task<void> SharedArchivePage::openTour(Json tour)
{
    const auto open = NeighbourLinks::of(this).tourDetail;
    if (!open)
        co_return;
    const AliveToken alive = m_alive.token();
    TourDetailArgs args;
    args.store = m_args.store;
    args.tour = tour;
    args.mapBuilder = m_args.mapBuilder;
    args.readOnly = true;
    args.removable = true;
    // Removing the tour there ends the share: the list follows.
    args.onChanged = [this, alive] {
        if (alive)
            runDetached(load(), QStringLiteral("shared archive"));
    };
    co_await open(this, args);
}

QCoro::Task<void> SharedArchivePage::openContent(Json row)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->pushPage(new SharedContentPage(row, m_args), QStringLiteral("shared-content"));
}

void SharedArchivePage::didChangeAppLifecycleState(LifecycleState state)
{
    if (state == LifecycleState::resumed)
        runDetached(load(), QStringLiteral("shared archive"));
}

void SharedArchivePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_push)
        return;
    // The push intake is found through the tree, so only once the page stands in it.
    m_push = SharingPushScope::maybeOf(this);
    if (!m_push)
        return;
    m_pushLifetime = m_push->lifetime();
    const AliveToken alive = m_alive.token();
    m_pushListener = m_push->addListener([this, alive] {
        if (alive)
            checkPushOpen();
    });
    checkPushOpen();
}

void SharedArchivePage::checkPushOpen()
{
    if (!m_push)
        return;
    const int counter = m_push->openCounter();
    const bool first = !m_pushCounter;
    const bool changed = m_pushCounter && *m_pushCounter != counter;
    m_pushCounter = counter;
    if (first || !changed)
        return;
    runDetached(load(), QStringLiteral("shared archive"));
    m_push->consumeOpen();
}

void SharedArchivePage::rebuild()
{
    clearSharingColumn(m_column);
    const AppLocalizations& texts = textsOf(this);
    QWidget* content = m_column->parentWidget();
    switch (shown()) {
    case Shown::failed:
    case Shown::empty: {
        const bool failed = shown() == Shown::failed;
        auto* text = new WrappedLabel(failed ? texts.operationFailed() : texts.noSharesReceived(), content);
        text->setObjectName(
            failed ? QStringLiteral("shared-archive-failed") : QStringLiteral("shared-archive-empty"));
        text->setAlignment(Qt::AlignCenter);
        text->setMaximumWidth(420);
        m_column->addStretch(1);
        m_column->addWidget(text, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    case Shown::loading: {
        auto* progress = new CircularProgress(content);
        progress->setObjectName(QStringLiteral("shared-archive-progress"));
        m_column->addStretch(1);
        m_column->addWidget(progress, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    case Shown::list:
        buildList(texts);
        m_column->addStretch(1);
        return;
    }
}

void SharedArchivePage::buildList(const AppLocalizations& texts)
{
    QWidget* content = m_column->parentWidget();
    if (!m_data.requests.isEmpty()) {
        auto* title = heading(texts.sharingRequests(), content);
        title->setObjectName(QStringLiteral("shared-archive-requests-heading"));
        m_column->addWidget(title);
        m_column->addSpacing(12);
    }
    for (const Json& request : m_data.requests)
        m_column->addWidget(requestCard(request, texts, content));

    for (const Json& tour : m_data.tours)
        m_column->addWidget(receivedTourRow(tour, texts, content));

    for (const Json& row : m_data.content)
        m_column->addWidget(receivedContentRow(row, texts, content));
}

// A request to share with the user, with its answers.
QWidget* SharedArchivePage::requestCard(const Json& request, const AppLocalizations& texts, QWidget* content)
{
    const AliveToken alive = m_alive.token();
    const bool copy = textOf(request, "permission") == QLatin1String("copy");
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(0);
    column->addWidget(new WrappedLabel(texts.shareRequestFrom(receivedSenderName(request))));
    const QString username = textOf(request, "sender_username");
    if (!username.isEmpty()) {
        auto* handle = new WrappedLabel(QStringLiteral("@") + username);
        handle->setObjectName(QStringLiteral("share-request-username"));
        column->addWidget(handle);
    }
    column->addSpacing(8);
    auto* hint = new WrappedLabel(copy ? texts.personalCopyHint() : texts.shareRequestsHint());
    hint->setObjectName(QStringLiteral("share-request-hint"));
    column->addWidget(hint);
    column->addSpacing(12);
    auto* decline = new AppButton(ButtonVariant::outlined, texts.declineShare());
    decline->setObjectName(QStringLiteral("share-request-decline"));
    auto* accept
        = new AppButton(ButtonVariant::outlined, copy ? texts.acceptPersonalCopy() : texts.acceptShare());
    accept->setObjectName(QStringLiteral("share-request-accept"));
    decline->setEnabled(!m_busy);
    accept->setEnabled(!m_busy);
    connect(decline, &QAbstractButton::clicked, this, [this, alive, request] {
        if (alive)
            runDetached(reply(request, false), QStringLiteral("share answer"));
    });
    connect(accept, &QAbstractButton::clicked, this, [this, alive, request] {
        if (alive)
            runDetached(reply(request, true), QStringLiteral("share answer"));
    });
    column->addWidget(new ActionGroup({ decline, accept }, std::nullopt, 180));
    auto* card = new BorderedListEntry(body, 10, std::nullopt, content);
    card->setObjectName(
        QStringLiteral("share-request-") + textOf(request, "kind") + QLatin1Char('-') + idText(request));
    return card;
}

// A tour shared with the user: the tours feature's card where it offers one, a plain row otherwise.
QWidget* SharedArchivePage::receivedTourRow(const Json& tour, const AppLocalizations& texts, QWidget* content)
{
    const AliveToken alive = m_alive.token();
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const QString id = idText(tour);
    auto* end = new IconButton(kEndSharingIcon, texts.endSharing());
    end->setObjectName(QStringLiteral("end-received-tour-") + id);
    end->setIconSize(20);
    end->setEnabled(!m_busy);
    const Json tourId = field(tour, "id");
    connect(end, &QAbstractButton::clicked, this, [this, alive, tourId] {
        if (alive)
            runDetached(cancel(Json("tour"), tourId), QStringLiteral("end share"));
    });
    const auto onTap = [this, alive, tour] {
        if (alive)
            runDetached(openTour(tour), QStringLiteral("received tour"));
    };
    QWidget* row = nullptr;
    if (links.tourListCard) {
        TourListCardArgs card;
        card.name = textOf(tour, "name");
        card.icon = field(tour, "icon");
        card.details = texts.sharedBy(receivedSenderName(tour));
        card.durationDays = field(tour, "duration_days");
        card.id = id;
        card.trailing = end;
        card.onTap = onTap;
        row = links.tourListCard(card);
    }
    if (!row) {
        auto* plain = new ListRow;
        plain->setTitle(textOf(tour, "name"));
        plain->setSubtitle(texts.sharedBy(receivedSenderName(tour)));
        plain->setTrailing(end);
        plain->setOnTap(onTap);
        row = plain;
    }
    TourSharingSwipeArgs swipe;
    swipe.child = row;
    swipe.key = QStringLiteral("received-archive-tour-swipe-") + id;
    swipe.onSharing = [this, alive, tour] {
        if (alive)
            runDetached(
                openArchiveTourSharingInfo(this, m_args.store, tour, true), QStringLiteral("tour sharing"));
    };
    auto* wrapped = new TourSharingSwipe(swipe, content);
    wrapped->setObjectName(swipe.key);
    return wrapped;
}

QWidget* SharedArchivePage::receivedContentRow(
    const Json& row, const AppLocalizations& texts, QWidget* content)
{
    const AliveToken alive = m_alive.token();
    const QString id = idText(row);
    auto* entry = new ListRow;
    entry->setObjectName(QStringLiteral("received-content-") + id);
    auto* symbol = new QLabel(textOf(row, "icon"));
    symbol->setObjectName(QStringLiteral("received-symbol"));
    entry->setLeading(symbol);
    entry->setTitle(receivedContentTitle(row, texts));
    entry->setSubtitle(
        texts.sharedBy(receivedSenderName(row)) + QStringLiteral(" · ") + texts.readOnlyShared());
    auto* end = new IconButton(kEndSharingIcon, texts.endSharing());
    end->setObjectName(QStringLiteral("end-received-content-") + id);
    end->setIconSize(20);
    end->setEnabled(!m_busy);
    const Json kind = field(row, "kind");
    const Json shareId = field(row, "id");
    connect(end, &QAbstractButton::clicked, this, [this, alive, kind, shareId] {
        if (alive)
            runDetached(cancel(kind, shareId), QStringLiteral("end share"));
    });
    entry->setTrailing(end);
    entry->setOnTap([this, alive, row] {
        if (alive)
            runDetached(openContent(row), QStringLiteral("received content"));
    });
    return new BorderedListEntry(entry, 10, std::nullopt, content);
}

// Stays long: a straight list of the page's widgets, top to bottom.
SharedContentPage::SharedContentPage(Json row, SharedArchiveArgs args, QWidget* parent)
    : QWidget(parent)
    , m_row(std::move(row))
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("shared-content-page"));
    const AppLocalizations& texts = textsOf(this);
    const QList<SavedPlace> places = receivedContentPlaces(m_row);
    const QList<Json> tours = receivedContentTours(m_row);
    const AliveToken alive = m_alive.token();
    const NeighbourLinks& links = NeighbourLinks::of(this);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(10);
    if (!places.isEmpty() && m_args.mapBuilder) {
        MapScene scene;
        scene.center = places.first().point;
        scene.places = places;
        scene.showUserLocation = false;
        if (MapSceneWidget* map = m_args.mapBuilder(scene)) {
            map->setObjectName(QStringLiteral("shared-content-map"));
            map->setFixedHeight(240);
            column->addWidget(map);
            m_map = map;
        }
    }
    for (const Json& tour : tours) {
        Json withSender = tour;
        withSender["sender_name"] = field(m_row, "sender_name");
        QWidget* entry = nullptr;
        if (links.tourListEntry) {
            TourListEntryArgs args;
            args.tour = tour;
            args.readOnly = true;
            args.onTap = [this, alive, tour] {
                if (alive)
                    runDetached(openTour(tour), QStringLiteral("shared tour"));
            };
            entry = links.tourListEntry(args);
        }
        if (!entry) {
            auto* plain = new ListRow;
            plain->setTitle(textOf(tour, "name"));
            plain->setOnTap([this, alive, tour] {
                if (alive)
                    runDetached(openTour(tour), QStringLiteral("shared tour"));
            });
            entry = plain;
        }
        TourSharingSwipeArgs swipe;
        swipe.child = entry;
        swipe.key = QStringLiteral("shared-content-tour-") + idText(tour);
        PlacesStore* store = m_args.store;
        swipe.onSharing = [this, alive, store, withSender] {
            if (alive)
                runDetached(openArchiveTourSharingInfo(this, store, withSender, true),
                    QStringLiteral("tour sharing"));
        };
        auto* wrapped = new TourSharingSwipe(swipe);
        wrapped->setObjectName(swipe.key);
        auto* padded = new QWidget;
        auto* paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(20, 0, 20, 0);
        paddedLayout->addWidget(wrapped);
        column->addWidget(padded);
    }
    for (const SavedPlace& place : places) {
        PlaceListTileOptions options;
        options.place = place;
        options.onTap = [this, alive, place] {
            if (alive)
                runDetached(openPlace(place), QStringLiteral("shared place"));
        };
        auto* tile = new PlaceListTile(options);
        auto* padded = new QWidget;
        auto* paddedLayout = new QVBoxLayout(padded);
        paddedLayout->setContentsMargins(20, 0, 20, 0);
        paddedLayout->addWidget(tile);
        column->addWidget(padded);
    }
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titledPage(receivedContentTitle(m_row, texts), body));
}

QCoro::Task<void> SharedContentPage::openTour(Json tour)
{
    const auto open = NeighbourLinks::of(this).tourDetail;
    if (!open)
        co_return;
    TourDetailArgs args;
    args.store = m_args.store;
    args.tour = tour;
    args.mapBuilder = m_args.mapBuilder;
    args.readOnly = true;
    args.removable = false;
    args.senderName = textOf(m_row, "sender_name");
    co_await open(this, args);
}

QCoro::Task<void> SharedContentPage::openPlace(SavedPlace place)
{
    const auto open = NeighbourLinks::of(this).fullMap;
    if (!open)
        co_return;
    FullMapArgs args;
    args.scene.center = place.point;
    args.scene.selectedPoint = place.point;
    args.scene.showUserLocation = false;
    args.builder = m_args.mapBuilder;
    co_await open(this, args);
}

} // namespace orvanta
