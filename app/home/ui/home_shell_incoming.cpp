// Incoming items: invitations, files, photos and texts handed to the program wait in the incoming
// service's queue until the user opens or dismisses them from the notice above the Map tab.

#include "app_localizations.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/worker.h"
#include "home/ui/home_shell.h"
#include "home/ui/incoming_content_notice.h"
#include "home/ui/received_content_page.h"
#include "links/account.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "links/transfer.h"
#include "services/activity_journal.h"
#include "services/photo_import_service.h"
#include "services/travel_operation.h"
#include "shell/frame_callbacks.h"
#include "state/places_state.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The largest places file taken from outside; one of exactly this size is still read.
constexpr qint64 kMaxIncomingFileBytes = 20'971'520;
// The link dialog counts up to this length but lets longer texts through.
constexpr int kLinkTextCounted = 16'384;

QByteArray readIncomingFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("File not readable"));
    // The length is read again here: the file may have grown since it was measured.
    if (file.size() > kMaxIncomingFileBytes)
        throw FormatError(QStringLiteral("IMPORT_SIZE"));
    QByteArray bytes = file.read(kMaxIncomingFileBytes + 1);
    if (bytes.size() > kMaxIncomingFileBytes)
        throw FormatError(QStringLiteral("IMPORT_SIZE"));
    return bytes;
}

} // namespace

void HomeShell::startIncoming()
{
    if (!m_args.incoming)
        return;
    m_incomingLifetime = m_args.incoming->lifetime();
    m_incomingListener = m_args.incoming->addListener([this] { incomingChanged(); });
    refreshHeader();
}

void HomeShell::endIncoming()
{
    if (IncomingShareService* service = incomingService())
        service->removeListener(m_incomingListener);
    m_incomingLifetime.reset();
}

IncomingShareService* HomeShell::incomingService() const
{
    return m_args.incoming && !m_incomingLifetime.expired() ? m_args.incoming : nullptr;
}

QList<IncomingItem> HomeShell::incomingItems() const
{
    QList<IncomingItem> items;
    if (IncomingShareService* service = incomingService())
        for (const IncomingItem& item : service->items())
            // A photo that came with a route link belongs to that link's import.
            if (!item.appleRoute)
                items.append(item);
    return items;
}

// Made when there is first something to show: most homes never receive anything, and laying out
// the hidden card cost a visible part of the home's first frame.
void HomeShell::buildIncomingNotice()
{
    auto* column = qobject_cast<QVBoxLayout*>(m_column->layout());
    m_incomingNotice = new IncomingContentNotice(IncomingContentNotice::Config {}, m_column);
    m_incomingNotice->hide();
    const int below = column->indexOf(m_progress);
    column->insertWidget(below < 0 ? column->count() : below, m_incomingNotice);
}

bool HomeShell::incomingNoticeShown() const
{
    return m_column && selectedTab() == homeMapTab && !incomingItems().isEmpty();
}

void HomeShell::refreshIncomingNotice()
{
    if (m_ended || !m_column || !m_progress)
        return;
    const QList<IncomingItem> items = incomingItems();
    const bool shown = selectedTab() == homeMapTab && !items.isEmpty();
    if (!m_incomingNotice) {
        if (!shown)
            return;
        buildIncomingNotice();
    }
    if (shown) {
        const AliveToken alive = m_alive.token();
        const IncomingItem first = items.first();
        IncomingContentNotice::Config notice;
        notice.item = first;
        notice.count = int(items.size());
        notice.busy = m_receiving;
        notice.onOpen = [this, alive, first] {
            if (alive)
                runFromControl([this, first] { return receive(first); }, QStringLiteral("incoming item"));
        };
        notice.onDismiss = [this, alive, first] {
            if (alive && !m_ended)
                removeIncoming(first);
        };
        m_incomingNotice->setNotice(std::move(notice));
    }
    m_incomingNotice->setVisible(shown);
}

void HomeShell::removeIncoming(const IncomingItem& item)
{
    // A text typed into the link dialog was never queued: there is nothing to drop.
    if (IncomingShareService* service = incomingService())
        service->remove(item);
}

void HomeShell::incomingChanged()
{
    if (m_ended)
        return;
    const QList<IncomingItem> items = incomingItems();
    if (!items.isEmpty()) {
        // The notice stands only on the Map tab.
        m_homeTabs->show(homeMapTab);
        showTab();
    } else {
        refreshHeader();
    }
    if (m_receiving || items.isEmpty())
        return;
    const IncomingItem first = items.first();
    // Only photos open by themselves, and each only once for the life of the shell.
    if (!first.photoPath || first.appleRoute || m_autoOpened.contains(first))
        return;
    m_autoOpened.append(first);
    const AliveToken alive = m_alive.token();
    afterNextFrame(this, [this, alive, first] {
        if (!alive || m_ended || m_receiving)
            return;
        IncomingShareService* service = incomingService();
        if (!service || !service->items().contains(first))
            return;
        runDetached(receive(first), QStringLiteral("incoming photo"));
    });
}

QCoro::Task<void> HomeShell::receive(IncomingItem item)
{
    if (m_receiving || m_ended)
        co_return;
    const AliveToken alive = m_alive.token();
    if (!co_await ensureSignIn() || !alive || m_ended)
        co_return;
    // The gate may have waited: another open may have started meanwhile.
    if (m_receiving)
        co_return;
    m_receiving = true;
    refreshIncomingNotice();
    PlacesStore* store = m_args.places->store();
    try {
        co_await receiveKind(item);
    } catch (...) {
        // A failed invitation is journaled by the data layer itself ("sharing" "failed" "invite");
        // an import entry for it would be a false duplicate.
        const bool invitation = item.inviteToken && !item.filePath && !item.photoPath && !item.groupId;
        if (!invitation)
            recordActivityDetached(store, QStringLiteral("import"), QStringLiteral("failed"),
                item.photoPath ? QStringLiteral("photo_import") : QStringLiteral("file_import"), std::nullopt,
                false, clock());
        if (alive && !m_ended)
            showSnackBar(this, textsOf(this).operationFailed());
    }
    if (!alive || m_ended)
        co_return;
    m_receiving = false;
    refreshIncomingNotice();
    incomingChanged();
}

// Opens the screen of the item's kind; the item leaves the queue once that screen has taken it.
QCoro::Task<void> HomeShell::receiveKind(IncomingItem item)
{
    if (item.filePath)
        co_await receiveFile(std::move(item));
    else if (item.photoPath)
        co_await receivePhotoFile(std::move(item));
    else if (item.groupId)
        co_await receiveGroup(std::move(item));
    else if (item.inviteToken)
        co_await receiveInvite(std::move(item));
    else if (item.sharedText)
        co_await receiveText(std::move(item));
}

// After an item was taken: the tab that shows its outcome, the Tours tab read afresh when it changed.
void HomeShell::showIncomingOutcome(int tab, bool freshTours)
{
    m_homeTabs->show(tab);
    if (freshTours) {
        ++m_toursGeneration;
        rebuildTours();
    }
    showTab();
}

// An import file: the import page reads it; the item goes once places were imported.
QCoro::Task<void> HomeShell::receiveFile(IncomingItem item)
{
    PlacesState* places = m_args.places;
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const AliveToken alive = m_alive.token();
    const auto mounted = [this, &alive] { return alive && !m_ended; };
    const auto open = links.placesImportPage;
    if (!open)
        co_return;
    const QString path = *item.filePath;
    if (QFileInfo(path).size() > kMaxIncomingFileBytes)
        throw FormatError(QStringLiteral("IMPORT_SIZE"));
    QByteArray bytes = co_await runInWorker([path] { return readIncomingFile(path); });
    if (!mounted())
        co_return;
    auto imported = std::make_shared<bool>(false);
    PlacesImportArgs args { places->store(), m_args.mapBuilder, std::move(bytes) };
    args.path = path;
    args.onFinished = [imported](bool done) { *imported = done; };
    co_await open(this, args);
    co_await places->catchUp();
    if (!mounted())
        co_return;
    showIncomingOutcome(homeMapTab, false);
    if (*imported)
        removeIncoming(item);
}

// A photo: compared with the places it may belong to.
QCoro::Task<void> HomeShell::receivePhotoFile(IncomingItem item)
{
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const AliveToken alive = m_alive.token();
    const auto mounted = [this, &alive] { return alive && !m_ended; };
    if (!links.photoCompare)
        co_return;
    PhotoImportService photos;
    PhotoDraft draft = co_await photos.fromPath(*item.photoPath);
    if (!mounted())
        co_return;
    if (co_await receivePhoto(std::move(draft)) && mounted())
        removeIncoming(item);
}

// An expense group's invitation: the groups page opened on it.
QCoro::Task<void> HomeShell::receiveGroup(IncomingItem item)
{
    PlacesState* places = m_args.places;
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const AliveToken alive = m_alive.token();
    const auto mounted = [this, &alive] { return alive && !m_ended; };
    const auto open = links.journeyGroupsPage;
    if (!open)
        co_return;
    JourneyGroupsArgs args = m_launchers.journeyGroups(textsOf(this).journeyInvitation());
    args.openGroupId = *item.groupId;
    args.onChanged = [places] { runDetached(places->refresh(), QStringLiteral("places refresh")); };
    co_await open(this, args);
    if (!mounted())
        co_return;
    showIncomingOutcome(homeToursTab, true);
    removeIncoming(item);
}

// A tour invitation: accepted after the user agreed and has a sharing profile.
QCoro::Task<void> HomeShell::receiveInvite(IncomingItem item)
{
    PlacesState* places = m_args.places;
    const AliveToken alive = m_alive.token();
    const auto mounted = [this, &alive] { return alive && !m_ended; };
    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(texts.acceptTourInvite());
    dialog->setObjectName(QStringLiteral("accept-tour-invite-dialog"));
    dialog->setText(texts.invitePrivacy());
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("accept-tour-invite-cancel"));
    dialog->addAction(texts.confirm(), true, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("accept-tour-invite-confirm"));
    const QVariant confirmed = co_await showAppDialog(this, dialog);
    if (!mounted() || confirmed != QVariant(true))
        co_return;
    const auto ensureProfile = NeighbourLinks::of(this).ensureSharingProfile;
    if (!ensureProfile || !co_await ensureProfile(SharingProfileCheckArgs { this, places->store() })
        || !mounted())
        co_return;
    PlacesStore* store = places->store();
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    Json arguments = Json::object();
    arguments["token"] = toJson(*item.inviteToken);
    co_await store->travel(TravelOperation::acceptInvite, std::move(arguments));
    if (!mounted())
        co_return;
    showIncomingOutcome(homeToursTab, true);
    removeIncoming(item);
}

// Shared text: a route of the maps app when it is one, else the places found in it, one of which
// the user may save.
QCoro::Task<void> HomeShell::receiveText(IncomingItem item)
{
    const NeighbourLinks& links = NeighbourLinks::of(this);
    PlacesState* places = m_args.places;
    const AliveToken alive = m_alive.token();
    const auto mounted = [this, &alive] { return alive && !m_ended; };
    const QString text = *item.sharedText;

    AppleMapsRouteImportArgs route;
    route.store = places->store();
    route.places = places->places();
    route.mapBuilder = m_args.mapBuilder;
    route.text = text;
    route.truncated = item.truncated;
    route.sharedContent = true;
    route.answerNotRoute = true;
    const auto canReceive = links.appleMapsRouteImport;
    if (canReceive && co_await canReceive(route)) {
        if (!mounted())
            co_return;
        const auto open = links.appleMapsRouteImportPage;
        if (!open)
            co_return;
        auto result = std::make_shared<std::optional<AppleRouteImportResult>>();
        route.onFinished = [result](AppleRouteImportResult answer) { *result = answer; };
        co_await open(this, route);
        if (!mounted() || !*result)
            co_return;
        if (**result != AppleRouteImportResult::notRoute) {
            co_await places->catchUp();
            if (!mounted())
                co_return;
            const bool tour = **result == AppleRouteImportResult::saved;
            showIncomingOutcome(tour ? homeToursTab : homeMapTab, tour);
            removeIncoming(item);
            co_return;
        }
    }

    if (!mounted())
        co_return;
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    ReceivedContentArgs received;
    received.text = text;
    received.store = places->store();
    received.mapBuilder = m_args.mapBuilder;
    received.onChosen = [chosen](const SavedPlace& place) { *chosen = place; };
    co_await pushPage(new ReceivedContentPage(std::move(received), Navigator::of(this)));
    if (!mounted() || !*chosen)
        co_return;
    const std::optional<SavedPlace> saved = co_await editPlace(**chosen);
    // The text stays waiting until a place was really saved from it.
    if (saved && mounted())
        removeIncoming(item);
}

QCoro::Task<bool> HomeShell::receivePhoto(PhotoDraft draft)
{
    const auto open = NeighbourLinks::of(this).photoCompare;
    if (!open)
        co_return false;
    const AliveToken alive = m_alive.token();
    PlacesState* places = m_args.places;
    std::function<QCoro::Task<bool>()> identify = [this, alive, open, places, draft]() -> QCoro::Task<bool> {
        auto found = std::make_shared<std::optional<SavedPlace>>();
        PhotoCompareArgs args;
        args.store = places->store();
        args.places = places->places();
        args.mapBuilder = m_args.mapBuilder;
        args.photo = draft;
        args.autoIdentify = true;
        args.onFinished = [found](const SavedPlace& place) { *found = place; };
        co_await open(this, args);
        if (!alive || m_ended || !*found)
            co_return false;
        const std::optional<SavedPlace> saved = co_await openPlaceEditor(**found);
        co_return saved.has_value();
    };
    co_return co_await trackedActivity<bool>(places->store(), QStringLiteral("photo"),
        QStringLiteral("photo_import"), std::move(identify), clock());
}

QCoro::Task<void> HomeShell::receiveLink()
{
    const AliveToken alive = m_alive.token();
    const AppLocalizations& texts = textsOf(this);
    auto text = std::make_shared<QString>();

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* field = new FormattedTextEdit(body);
    field->setObjectName(QStringLiteral("add-from-link-text"));
    field->setVisibleLines(1, 4);
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    column->addWidget(field);
    auto* counter = new QLabel(QStringLiteral("0/%1").arg(kLinkTextCounted), body);
    counter->setObjectName(QStringLiteral("add-from-link-counter"));
    counter->setAlignment(Qt::AlignRight);
    const ThemeData& theme = Theme::of(this);
    counter->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    column->addWidget(counter);
    QObject::connect(field, &QPlainTextEdit::textChanged, counter, [field, counter, text] {
        *text = field->text();
        counter->setText(QStringLiteral("%1/%2").arg(text->size()).arg(kLinkTextCounted));
    });

    auto* dialog = new AppDialog(texts.fromLink());
    dialog->setObjectName(QStringLiteral("add-from-link-dialog"));
    dialog->setBody(body);
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("add-from-link-cancel"));
    dialog->addAction(texts.confirm(), true, int(ButtonVariant::outlined))
        ->setObjectName(QStringLiteral("add-from-link-confirm"));
    field->setFocus();
    const QVariant confirmed = co_await showAppDialog(this, dialog);
    const QString trimmed = text->trimmed();
    if (confirmed != QVariant(true) || trimmed.isEmpty() || !alive || m_ended)
        co_return;
    IncomingItem item;
    item.sharedText = trimmed;
    co_await receive(std::move(item));
}

} // namespace orvanta
