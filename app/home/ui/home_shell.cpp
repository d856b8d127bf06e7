/*
 * Puts the home page together: a brand header, a stack of notices and the tab pages inside one
 * scroll area, with the navigation beneath, and the flows that open from them. Most changes
 * (cache, sort order, session, position lookup, tab) update fields first and then go through
 * `refreshHeader`, which shows or hides the notices, refits the height and refreshes the map and
 * collections tabs. Flows are coroutines started detached; they take a token of `m_alive` before
 * waiting and check it, often with `m_ended`, before they touch the shell again. Saving or
 * importing passes `ensureSignIn` first and afterwards brings the places cache up to date. `end`
 * undoes the constructor's subscriptions and runs from the destructor at the latest.
 */
#include "home/ui/home_shell.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "home/ui/activity_log_page.h"
#include "home/ui/brand_banner.h"
#include "home/ui/collections_tab.h"
#include "home/ui/compact_navigation_bar.h"
#include "home/ui/image_credits_page.h"
#include "home/ui/travel_journal_page.h"
#include "links/account.h"
#include "links/gallery.h"
#include "links/journeys.h"
#include "links/places.h"
#include "links/sharing.h"
#include "links/tours.h"
#include "links/transfer.h"
#include "platform/preferences.h"
#include "services/activity_journal.h"
#include "services/desktop_location.h"
#include "shell/frame_callbacks.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/scroll_content.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "toolkit/wrapped_label.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/shared/action_group.h"
#include "ui/shared/settings_body.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/appearance_wallpaper_backdrop.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const QString kApp = QStringLiteral("app");
const QString kOpened = QStringLiteral("opened");

// Material icons of the tabs and sheet entries.
constexpr char32_t kMapOutlineIcon = 0xe55b, kFolderOpenIcon = 0xe2c8, kRouteIcon = 0xe52e, kPinIcon = 0xe0c8,
                   kSettingsOutlineIcon = 0xe8b8, kDownloadIcon = 0xf090, kDescriptionIcon = 0xe873,
                   kHistoryIcon = 0xe889, kAdminIcon = 0xef3d, kInfoOutlineIcon = 0xe88e,
                   kManageAccountsIcon = 0xf02e, kEditOutlineIcon = 0xe3c9, kInboxIcon = 0xe156;

// The base height of the labelled bar. `buildNavigation` hands it to `labelledHeight` and fixes
// the bar to the answer, so the bar need not end up at exactly this number.
constexpr int kNavigationBarHeight = 66;

// A settings-sheet or account-sheet row that closes the sheet with its word.
ListRow* sheetEntry(QWidget* sheet, char32_t leading, const QString& title, char32_t trailing,
    const QString& key, const QString& word)
{
    // The row carries no action of its own. Its word becomes the result of the route, and the
    // coroutine that awaits the sheet turns the word back into an entry and acts on it once the
    // sheet has closed.
    auto* row = new ListRow(sheet);
    row->setLeadingIcon(leading);
    row->setTitle(title);
    // Zero stands for no trailing icon, as the shared-archive row of the account sheet passes it.
    if (trailing)
        row->setTrailingIcon(trailing);
    if (!key.isEmpty())
        row->setObjectName(key);
    row->setContentsMargins(0, 0, 0, 0);
    row->setOnTap([sheet, word] { closeRoute(sheet, word); });
    return row;
}

QWidget* sheetBody(QVBoxLayout*& column, const QString& title)
{
    // Hands back the sheet with only its title in it; `column` is set to the sheet's layout, so
    // that the caller appends its rows beneath the title.
    auto* sheet = new QWidget;
    column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(0);
    auto* heading = new QLabel(title, sheet);
    heading->setObjectName(QStringLiteral("sheet-title"));
    const ThemeData& theme = Theme::of(sheet);
    heading->setFont(theme.text.titleLarge.font(theme.fontFamilies));
    column->addWidget(heading);
    return sheet;
}

} // namespace

// An empty environment selects the ordinary sources: the clock of the arguments or the system's,
// the application's own lifecycle, and the owner read from the places store.
HomeShell::HomeShell(HomeShellArgs args, QWidget* parent)
    : HomeShell(std::move(args), Environment {}, parent)
{ }

// The order of the body matters: the camera and `m_homeTabs` have to exist before `buildFrame`,
// which builds the map tab and reads the selected tab. Listeners are added before the frame as
// well, which is why `refreshHeader` and `refreshFit` return early while their widgets are still
// missing.
HomeShell::HomeShell(HomeShellArgs args, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_environment(std::move(environment))
    , m_sortOrders(m_args.preferences)
    , m_launchers(m_args.places, m_args.preferences, m_args.mapBuilder)
{
    Q_ASSERT(m_args.places);
    setObjectName(QStringLiteral("home-shell"));

    // Start, in the order the map tab relies on: the camera before anything draws the map.
    m_mapLocation = std::make_unique<HomeMapLocation>();
    HomeMapCamera::Options camera;
    camera.preferences = m_args.preferences;
    camera.clock = &clock();
    camera.owner = [this] { return currentViewportOwner(); };
    // Once the cache the owner is read from has gone, only a test's owner rule may still write.
    camera.canWrite = [this] { return !m_placesLifetime.expired() || bool(m_environment.viewportOwner); };
    m_mapCamera = std::make_unique<HomeMapCamera>(std::move(camera));
    m_mapCamera->start();
    m_homeTabs = std::make_unique<HomeTabs>(clock());
    // Every list the shell hands an order to is rebuilt from the header's refresh.
    m_placeOrderListener
        = m_sortOrders.notifier(HomeSortOrders::List::places).addListener([this] { refreshHeader(); });
    m_collectionOrderListener
        = m_sortOrders.notifier(HomeSortOrders::List::collections).addListener([this] { refreshHeader(); });
    restoreCollectionInfoRows();
    AppLifecycle& lifecycle = m_environment.lifecycle ? *m_environment.lifecycle : AppLifecycle::instance();
    m_lifecycleObserver
        = std::make_unique<ScopedLifecycleObserver>(static_cast<LifecycleStateObserver*>(this), lifecycle);
    // The push source is optional. Its lifetime is kept beside the listener so that `end` removes
    // the listener only from a source that still exists.
    if (m_args.sharingPush) {
        m_pushLifetime = m_args.sharingPush->lifetime();
        m_pushListener = m_args.sharingPush->addListener([this] { pushChanged(); });
    }
    // This covers a change of session, which resets filters and previews in `sessionChanged`. The
    // plain listeners below cover changes of the cached places and only refresh.
    if (PlacesStore* store = m_args.places->store())
        m_sessionSubscription = store->sessionChanges().listen([this](bool) { sessionChanged(); });
    // Held weakly: the cache belongs to someone else and may go before the shell. An expired
    // lifetime means that `m_args.places` must not be followed any more, as `signedIn`,
    // `refreshHeader` and `end` check.
    m_placesLifetime = m_args.places->lifetime();
    m_placesListener = m_args.places->addListener([this] { refreshHeader(); });
    m_toursPlacesListener = m_args.places->addListener([this] { passPlacesToTours(); });
    // The map's places follow a change of a few places where it happens, before the rebuild the
    // change causes, instead of being filtered and sorted from the whole archive again.
    m_mapPlaceChanges = m_args.places->listenPlaceChanges([this](const PlacesChange& step) {
        // Before the map's places were first derived there is nothing to follow. The return value
        // is not needed: when a step can't be followed, the memo forgets its derivation and
        // derives afresh at the next request.
        if (m_mapPlaces)
            m_mapPlaces->follow(step, m_args.places->places());
    });

    buildFrame();
    startIncoming();

    const AliveToken alive = m_alive.token();
    // The position lookup and a push that was already waiting at the start are left until the
    // first frame is done, so that they don't hold up the opening of the home.
    afterNextFrame(this, [this, alive] {
        // Both checks are needed: the token tells that the shell was destroyed, `m_ended` that
        // `end` ran while the widget still stands. The token has to come first, since reading
        // `m_ended` already touches the shell.
        if (!alive || m_ended)
            return;
        runDetached(locate(false), QStringLiteral("home position"));
        pushChanged();
    });
}

HomeShell::~HomeShell()
{
    // Does nothing when `end` was already called; see its guard on `m_ended`.
    end();
}

Clock& HomeShell::clock() const
{
    // The environment's clock wins over the one in the arguments, and the system's clock serves
    // when neither is given. The constructor passes the address of the result to the camera, so a
    // clock given here has to outlive the shell.
    if (m_environment.clock)
        return *m_environment.clock;
    return m_args.clock ? *m_args.clock : Clock::system();
}

bool HomeShell::signedIn() const
{
    // The lifetime is tested first because the second half follows the pointer to the cache. Once
    // the cache has gone, the shell counts as signed out.
    return !m_placesLifetime.expired() && m_args.places->signedIn();
}

bool HomeShell::routeIsCurrent() const
{
    // A home that stands in no route, such as one placed directly in a window, counts as being in
    // front.
    Route* route = Navigator::routeOf(this);
    return !route || route->isCurrent();
}

QWidget* HomeShell::tabContent(int tab) const
{
    // Answers null for an index outside 0 to `kHomeTabCount` - 1 instead of reading past the
    // array.
    return tab >= 0 && tab < kHomeTabCount ? m_tabPages[size_t(tab)] : nullptr;
}

QCoro::Task<void> HomeShell::openSharedArchive()
{
    const AliveToken alive = m_alive.token();
    // `open` is a copy of the link, so the callable stays in this coroutine's frame for as long as
    // the page is open. Without such a link nothing opens, but the tours are still reloaded.
    if (const auto open = NeighbourLinks::of(this).sharedArchivePage)
        co_await open(this, m_launchers.sharedArchive());
    // Tours shared with the user may have been accepted or declined there.
    if (alive)
        reloadTours();
}

// ---------------------------------------------------------------------------------------------
// Frame

void HomeShell::buildFrame()
{
    // Builds from the inside out: the column with header, notices and tabs, then the scroll area
    // around it, the backdrop around that, and the navigation below. `m_scroll` is made only after
    // the tabs, so a `refreshFit` triggered by a notice while it is being built finds no scroll
    // area and returns instead of using a missing tab stack.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("home-column"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeaderBand(column);
    buildNotices(column);
    buildTabPages(column);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("home-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's controls take the keyboard and their keys rise to the scroll area unused, so Tab
    // need not stop on the whole page, which could show no mark for it.
    m_scroll->setFocusPolicy(Qt::ClickFocus);
    // The backdrop shows through the column.
    setScrollContentWhenShown(m_scroll, m_column);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The height available to the tabs is the viewport's, which can change without the shell
    // itself being resized, for example when the navigation bar below gets another height.
    // `eventFilter` refits the tabs then.
    m_scroll->viewport()->installEventFilter(this);

    // There may be no appearance scope yet while the home has no parent. The backdrop then starts
    // without a wallpaper, and `attachAppearance` supplies it later.
    AppearanceState* appearance = AppearanceScope::of(this);
    m_backdrop = new AppearanceWallpaperBackdrop(
        appearance ? std::optional<AppearanceWallpaper>(appearance->wallpaper()) : std::nullopt, m_scroll,
        this);
    outer->addWidget(m_backdrop, 1);

    m_navigationHost = new QWidget(this);
    auto* navigation = new QVBoxLayout(m_navigationHost);
    navigation->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_navigationHost);
    // The navigation needs its host, and `showTab` needs the navigation to mark the selected tab,
    // hence this order at the end.
    buildNavigation();
    refreshHeader();
    showTab();
}

// The brand banner with the account and settings buttons, and the preview line under it.
void HomeShell::buildHeaderBand(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    // The banner calls plain functions, while the sheets are coroutines that go on after the click
    // has returned; so each is run detached, under a name of its own.
    m_banner = new BrandBanner(
        [this, alive] {
            if (alive)
                runDetached(account(), QStringLiteral("account sheet"));
        },
        [this, alive] {
            if (alive)
                runDetached(configurationMenu(), QStringLiteral("settings sheet"));
        },
        m_column);
    column->addWidget(m_banner);

    // Tells a signed-out user that this is a preview. `refreshHeader` hides it while the user is
    // signed in.
    m_preview = new QLabel(texts.preview(), m_column);
    m_preview->setObjectName(QStringLiteral("home-preview"));
    const ThemeData& theme = Theme::of(this);
    QFont small = theme.baseFont();
    small.setPointSizeF(11);
    m_preview->setFont(small);
    QPalette palette = m_preview->palette();
    palette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    m_preview->setPalette(palette);
    m_preview->setContentsMargins(20, 2, 20, 2);
    column->addWidget(m_preview);
}

// The notices above the tabs: share requests, the reload bar, the failed-load row with Retry, and
// the invitations to expense groups.
void HomeShell::buildNotices(QVBoxLayout* column)
{
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const ThemeData& theme = Theme::of(this);
    PlacesStore* store = m_args.places->store();
    const AliveToken alive = m_alive.token();
    // The notice needs both the link that makes it and a store to read from. Where either is
    // missing `m_shareNotice` stays null, and the code that uses it tests for that.
    if (links.shareRequestNotice && store) {
        ShareRequestNoticeArgs notice;
        notice.store = store;
        notice.onOpen = [this] { return openSharedArchive(); };
        notice.onVisibility = [this, alive](bool visible) {
            // Only a real change passes. The fit depends on whether the notice takes up room, so a
            // repeated report of the same state would cost a refit for nothing.
            if (!alive || visible == m_shareNoticeVisible)
                return;
            m_shareNoticeVisible = visible;
            refreshFit();
        };
        m_shareNotice = links.shareRequestNotice(notice);
        if (m_shareNotice) {
            m_shareNotice->setParent(m_column);
            column->addWidget(m_shareNotice);
        }
    }
    m_progress = new LinearProgress(m_column);
    m_progress->setObjectName(QStringLiteral("home-progress"));
    m_progress->setFixedHeight(2);
    // A reload (after the window regains the focus, too) shows the bar: its room stays, so that the
    // map below is not resized, and its page not laid out again, each time.
    QSizePolicy progressPolicy = m_progress->sizePolicy();
    progressPolicy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(progressPolicy);
    column->addWidget(m_progress);

    m_errorRow = new QWidget(m_column);
    m_errorRow->setObjectName(QStringLiteral("home-load-failed"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(20, 0, 20, 0);
    auto* errorText = new WrappedLabel(texts.loadFailed(), m_errorRow);
    errorText->setWordWrap(true);
    QFont errorFont = theme.baseFont();
    errorFont.setPointSizeF(12);
    errorText->setFont(errorFont);
    errorLayout->addWidget(errorText, 1);
    auto* retry = new AppButton(ButtonVariant::text, texts.retry(), m_errorRow);
    retry->setObjectName(QStringLiteral("home-retry"));
    // The connection has the shell as its context and ends with it, so no token is needed here.
    // The cache can go earlier than the shell and is checked for itself.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (!m_placesLifetime.expired())
            runDetached(m_args.places->refresh(), QStringLiteral("retry"));
    });
    errorLayout->addWidget(retry);
    column->addWidget(m_errorRow);

    if (links.journeyInvitesNotice && store) {
        m_journeyNotice = links.journeyInvitesNotice(JourneyInvitesNoticeArgs { store,
            [this, alive]() -> QCoro::Task<void> {
                if (alive)
                    return expenses();
                // The callback has to return a task even when there is nothing to do, so it
                // returns one that is already finished. This inner lambda captures nothing, and
                // its coroutine doesn't depend on the callback around it.
                return []() -> QCoro::Task<void> { co_return; }();
            },
            // The Tours tab lists the invitations to group tours too.
            [this, alive](int) {
                if (alive)
                    reloadTours();
            } });
        if (m_journeyNotice) {
            m_journeyNotice->setParent(m_column);
            column->addWidget(m_journeyNotice);
        }
    }
}

// One page per tab in the stack; only the map's is filled now.
void HomeShell::buildTabPages(QVBoxLayout* column)
{
    m_tabs = new QStackedWidget(m_column);
    m_tabs->setObjectName(QStringLiteral("home-tabs"));
    // The position of a page in the stack is its tab number: `showTab` passes the number straight
    // to `setCurrentIndex`, so pages have to be added in this order and without gaps.
    for (int tab = 0; tab < kHomeTabCount; ++tab) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("home-tab-") + homeTabActivityName(tab));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        // The map fills the window; the lists keep to the readable column.
        if (tab != homeMapTab)
            keepReadableColumn(page);
        m_tabPages[size_t(tab)] = page;
        m_tabs->addWidget(page);
    }
    // Built here and not through `buildTab`, whose switch has no case for the map and falls to its
    // default.
    buildMapTab();
    // The other tabs are out of sight when the home opens: each is built when it is first shown, so
    // a start at a large archive does not fill lists nobody looks at.
    column->addWidget(m_tabs, 1);
}

void HomeShell::buildTab(int tab)
{
    // `takeFirstShow` lets a tab through once, so coming back to a tab does not fill its page a
    // second time. It is asked last: a call that returns because the stack is missing must not use
    // up the first show.
    if (m_ended || !m_tabs || !m_homeTabs->takeFirstShow(tab))
        return;
    switch (tab) {
    case homeCollectionsTab:
        buildCollectionsTab();
        break;
    case homeLocationsTab:
        buildLocationsTab();
        break;
    case homePhotosTab:
        buildPhotosTab();
        break;
    case homeToursTab:
        placeTours();
        break;
    default:
        break;
    }
    // Has to follow the building, because only then does the page hold the widgets that have to
    // come before the navigation.
    keepNavigationLastInChain(m_tabPages[size_t(tab)]);
}

void HomeShell::keepNavigationLastInChain(QWidget* page)
{
    // A tab built after the navigation would come after it in the keyboard's order; the navigation
    // beneath the tabs stays last, as it reads.
    if (!page || !m_navigationHost)
        return;
    // Qt links the widgets of a window in a ring, so the walk starts at the holder and stops when
    // it comes round to it again. Widgets outside the holder are passed over, as are those that
    // Tab doesn't stop at.
    const auto focusablesIn = [](QWidget* holder) {
        QList<QWidget*> found;
        for (QWidget* widget = holder->nextInFocusChain(); widget && widget != holder;
             widget = widget->nextInFocusChain())
            if (holder->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
                found << widget;
        return found;
    };
    const QList<QWidget*> tabWidgets = focusablesIn(page);
    if (tabWidgets.isEmpty())
        return;
    // Chains the navigation behind the last control of the page. With A and B on the page and N1
    // and N2 in the navigation, the calls are (B, N1) and (N1, N2), which gives the order A, B,
    // N1, N2.
    QWidget* previous = tabWidgets.last();
    for (QWidget* widget : focusablesIn(m_navigationHost)) {
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void HomeShell::buildPhotosTab()
{
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const AliveToken alive = m_alive.token();
    // Without the link the page stays empty; the tab itself remains in the navigation, whose
    // buttons are a fixed set.
    if (links.locationPhotosPage) {
        LocationPhotosArgs photos;
        photos.places = m_args.places;
        photos.onOpenPlace = [this, alive](QWidget*, const SavedPlace& place) {
            if (alive)
                runFromControl([this, place] { return detail(place); }, QStringLiteral("place detail"));
        };
        photos.onEditPlace = [this, alive](QWidget*, const SavedPlace& place) {
            if (alive)
                runFromControl(
                    [this, place]() -> QCoro::Task<void> {
                        // Saving leaves the photos tab in front. `showOnMap` would switch to the
                        // map and clear its filters under a user who only corrected a place here.
                        co_await editPlace(place, AfterSave::stayWhereOpened);
                    },
                    QStringLiteral("place editor"));
        };
        if (QWidget* content = links.locationPhotosPage(photos))
            m_tabPages[homePhotosTab]->layout()->addWidget(content);
    }
}

void HomeShell::buildLocationsTab()
{
    const AliveToken alive = m_alive.token();
    TravelJournalPage::Options options;
    options.store = m_args.places->store();
    options.places = m_args.places;
    options.preferences = m_args.preferences;
    options.clock = &clock();
    options.onOpen = [this, alive](const SavedPlace& place) {
        if (alive && !m_ended)
            runFromControl([this, place] { return detail(place); }, QStringLiteral("place detail"));
    };
    options.onEdit = [this, alive](const SavedPlace& place) {
        if (alive && !m_ended)
            runFromControl(
                [this, place]() -> QCoro::Task<void> {
                    co_await editPlace(place, AfterSave::stayWhereOpened);
                },
                QStringLiteral("place editor"));
    };
    options.onOpenCountry = [this, alive](const QString& code) {
        if (alive && !m_ended)
            runFromControl([this, code] { return openCountry(code); }, QStringLiteral("country"));
    };
    // Set only when the environment brings a rule of its own; otherwise the page keeps the default
    // of its options.
    if (m_environment.viewportOwner)
        options.owner = m_environment.viewportOwner;
    m_locationsPage = new TravelJournalPage(std::move(options), m_tabPages[homeLocationsTab]);
    m_tabPages[homeLocationsTab]->layout()->addWidget(m_locationsPage);
    // Kept so that `selectTab` can scroll this list to its top. It is null until the tab was first
    // shown and again after `end`.
    m_locationsScroll = m_locationsPage->list();
}

void HomeShell::buildNavigation(bool force)
{
    AppearanceState* appearance = AppearanceScope::of(this);
    const bool compact = appearance && appearance->compact();
    // Called on every appearance change, but the bar is replaced only when the compact setting
    // differs from the one it was built for, when there is no bar yet, or when `force` asks for
    // new labels.
    if ((m_navigationBar || m_compactBar) && compact == m_compact && !force)
        return;
    m_compact = compact;
    // At most one of the two bars exists, and deleting a null pointer does nothing. Both pointers
    // are cleared at once because other code, such as `showTab`, tells by them which bar is in
    // use.
    delete m_navigationBar;
    delete m_compactBar;
    m_navigationBar = nullptr;
    m_compactBar = nullptr;
    const AppLocalizations& texts = textsOf(this);
    // Labels and icons are matched by position, and the position is the index that `selectTab`
    // receives. Moving one entry means moving it in both lists and in the tab constants alike.
    const QStringList labels { texts.map(), texts.collections(), texts.tours(), texts.myTravels(),
        texts.placePhotosTitle() };
    const char32_t icons[kHomeTabCount]
        = { kMapOutlineIcon, kFolderOpenIcon, kRouteIcon, kPinIcon, MaterialIcons::photoLibrary };
    const AliveToken alive = m_alive.token();
    if (compact) {
        QList<CompactNavigationBar::Tab> tabs;
        for (int i = 0; i < kHomeTabCount; ++i)
            tabs.append({ icons[i], labels[i] });
        m_compactBar = new CompactNavigationBar(tabs, selectedTab(), [this, alive](int index) {
            if (alive)
                selectTab(index);
        });
        m_compactBar->setObjectName(QStringLiteral("home-compact-navigation"));
        m_navigationHost->layout()->addWidget(m_compactBar);
    } else {
        QList<NavigationBar::Destination> destinations;
        for (int i = 0; i < kHomeTabCount; ++i)
            destinations.append({ icons[i], icons[i], labels[i],
                QStringLiteral("home-tab-button-") + homeTabActivityName(i) });
        m_navigationBar = new NavigationBar(destinations);
        m_navigationBar->setObjectName(QStringLiteral("home-navigation"));
        m_navigationBar->setSelectedIndex(selectedTab());
        connect(m_navigationBar, &NavigationBar::destinationSelected, this,
            [this](int index) { selectTab(index); });
        m_navigationHost->layout()->addWidget(m_navigationBar);
        // Measured in place, with the theme's faces.
        m_navigationBar->setFixedHeight(m_navigationBar->labelledHeight(kNavigationBarHeight));
    }
}

bool HomeShell::event(QEvent* event)
{
    // A home built before it is placed knows its backdrop's watcher and the Tours tab's entry only
    // from then on.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // Runs on each of these events, since a watch that failed for want of a scope can succeed
        // once the home has been given its parent. `placeTours` likewise fills the page only if it
        // is still empty.
        attachAppearance();
        if (m_homeTabs->built(homeToursTab))
            placeTours();
    }
    // The tab labels are built from the catalogue: a new language builds them again.
    if (event->type() == QEvent::LanguageChange && !m_ended && (m_navigationBar || m_compactBar))
        buildNavigation(true);
    return QWidget::event(event);
}

void HomeShell::attachAppearance()
{
    if (m_ended || m_appearanceWatched || !m_backdrop)
        return;
    const AliveToken alive = m_alive.token();
    // A failed watch leaves `m_appearanceWatched` false, so that the next parent change or show
    // tries again. A successful one sets it, which keeps later show events from adding a second
    // watcher.
    if (!AppearanceScope::watch(this, [this, alive] {
            if (alive)
                appearanceChanged();
        }))
        return;
    m_appearanceWatched = true;
    // The frame may have been built without a scope, so the current appearance is applied now and
    // not only at its next change.
    appearanceChanged();
}

void HomeShell::appearanceChanged()
{
    if (m_ended)
        return;
    buildNavigation();
    refreshMapTab();
    AppearanceState* appearance = AppearanceScope::of(this);
    m_backdrop->setWallpaper(
        appearance ? std::optional<AppearanceWallpaper>(appearance->wallpaper()) : std::nullopt);
}

// The common refresh after a change of state. It reads the current state afresh and sets
// everything from it, so callers change their fields first and may call it repeatedly. Callers
// with several changes make them all before one call, as `savePlaceFromEditor` does, to keep the
// map tab to a single rebuild.
void HomeShell::refreshHeader()
{
    if (m_ended || !m_progress)
        return;
    const bool inside = signedIn();
    // Despite its name this is about the cache and not the shell: it keeps the two lines below
    // from asking a cache that has gone for its loading state.
    const bool alive = !m_placesLifetime.expired();
    m_preview->setVisible(!inside);
    if (m_shareNotice)
        // Kept in the tree on every tab so that it keeps its subscription; it takes no room elsewhere.
        m_shareNotice->setVisible(inside && selectedTab() == homeMapTab);
    m_progress->setVisible(alive && m_args.places->loading());
    m_errorRow->setVisible(alive && m_args.places->loadFailed());
    if (m_journeyNotice)
        m_journeyNotice->setVisible(inside);
    refreshIncomingNotice();
    refreshFit();
    refreshMapTab();
    refreshCollectionsTab();
}

// Decides between two layouts. Either the tabs fill the viewport and the page doesn't scroll, or
// the tabs get a fixed height and the whole page scrolls, depending on the tab, the text scale,
// the notices and the room available.
void HomeShell::refreshFit()
{
    if (!m_scroll)
        return;
    // The share notice reports its visibility on whichever tab is open, but it takes up room only
    // on the map tab, so it counts only there.
    const bool noticeShown = (m_shareNoticeVisible && selectedTab() == homeMapTab) || incomingNoticeShown();
    const int available = m_scroll->viewport()->height();
    const HomeBodyFit fit = homeBodyFit(selectedTab(), TextScaler::of(this).factor, noticeShown, available);
    // An equal fit is normally nothing to do. A fit that doesn't scroll is still applied when the
    // tabs carry a minimum height left from a scrolling one, since that height would keep them
    // from shrinking.
    if (fit == m_fit && (fit.scrolls || m_tabs->minimumHeight() == 0))
        return;
    m_fit = fit;
    if (fit.scrolls) {
        m_tabs->setFixedHeight(fit.tabHeight);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        // `setFixedHeight` has set both the minimum and the maximum, so both have to be released.
        // After a tab height of 500, resetting only the minimum would still stop the tabs from
        // growing beyond 500.
        m_tabs->setMinimumHeight(0);
        m_tabs->setMaximumHeight(QWIDGETSIZE_MAX);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With the scroll bar switched off, a page left scrolled down would give the user no bar
        // to bring the header back with.
        m_scroll->verticalScrollBar()->setValue(0);
    }
}

void HomeShell::rebuildTours()
{
    QWidget* host = m_tabPages[homeToursTab];
    // Asked for before anything is removed: without the link the page keeps what it has.
    const auto build = NeighbourLinks::of(this).toursPage;
    if (!build)
        return;
    // `deleteLater` leaves the old page standing until the event loop runs again, so a call that
    // comes out of that page can still return into it. Only direct children are taken, as their
    // own children go with them.
    for (QWidget* old : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    if (QWidget* page = build(m_launchers.toursPage())) {
        // A new key starts the tab afresh.
        page->setProperty("homeKey", QStringLiteral("tours-%1").arg(m_toursGeneration));
        host->layout()->addWidget(page);
    }
}

void HomeShell::placeTours()
{
    if (m_ended || !m_tabPages[homeToursTab])
        return;
    // Reached from `buildTab` and again from later show and parent events. A page that is already
    // there is left alone, since building it again would throw away what the user has open in it.
    if (m_tabPages[homeToursTab]->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    rebuildTours();
}

void HomeShell::passPlacesToTours()
{
    if (m_ended || !m_tabPages[homeToursTab])
        return;
    // A stand-in page of a test is left alone.
    for (QObject* child : m_tabPages[homeToursTab]->children()) {
        // The page comes through a link as a plain widget, so its ability to take places is found
        // by the cast. The children also include the host's layout, which fails the cast and is
        // skipped.
        if (auto* tours = dynamic_cast<ToursPlacesReceiver*>(child))
            tours->setSavedPlaces(m_args.places->places());
    }
}

void HomeShell::reloadTours()
{
    if (m_ended || !m_tabPages[homeToursTab])
        return;
    for (QObject* child : m_tabPages[homeToursTab]->children())
        if (auto* tours = dynamic_cast<ToursPlacesReceiver*>(child))
            tours->reloadTours();
}

void HomeShell::showTab()
{
    if (m_ended || !m_tabs)
        return;
    const int tab = selectedTab();
    // Built before it is brought to the front, so that the first show already has its content. For
    // a tab built earlier this returns at once.
    buildTab(tab);
    m_tabs->setCurrentIndex(tab);
    if (m_navigationBar)
        m_navigationBar->setSelectedIndex(tab);
    if (m_compactBar)
        m_compactBar->setSelected(tab);
    // The tab decides which notices show and how the height is fitted, so a switch needs a full
    // refresh.
    refreshHeader();
}

void HomeShell::goToTab(int tab)
{
    // For moves the program makes by itself, for example to the map after a save. Unlike
    // `selectTab` it does not go through `press`, so it records no activity and starts no refresh
    // of a stale cache.
    m_homeTabs->show(tab);
    showTab();
}

void HomeShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshFit();
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        refreshFit();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Tabs, session, push targets, lifecycle

void HomeShell::selectTab(int index)
{
    if (m_ended)
        return;
    // `press` judges the tap by the selected tab, the session and earlier taps; the switch below
    // only carries out its answer. Just one outcome, `switched`, goes on past the switch to record
    // the activity and show the tab.
    const HomeTabs::Outcome outcome = m_homeTabs->press(index, signedIn());
    switch (outcome.press) {
    case HomeTabs::Press::ignored:
    case HomeTabs::Press::armed:
        return;
    case HomeTabs::Press::scrollToTop:
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        // Empty until the locations tab was first built, so the tap then has nothing to scroll.
        // The animation runs from the present value down to the bar's minimum.
        if (m_locationsScroll) {
            QScrollBar* bar = m_locationsScroll->verticalScrollBar();
            Motion::animate(bar, "scroll", bar->value(), bar->minimum(), HomeTabs::kDoubleTapMs,
                [bar](const QVariant& v) { bar->setValue(v.toInt()); });
        }
        return;
    case HomeTabs::Press::switched:
        break;
    }
    recordActivityDetached(
        m_args.places->store(), kApp, kOpened, outcome.activity, std::nullopt, true, clock());
    // The tab is shown with what the cache holds before the refresh starts, so switching doesn't
    // wait for the network. Fresh places arrive later through the cache's listener.
    showTab();
    if (outcome.refreshIfStale)
        runDetached(m_args.places->refreshIfStale(), QStringLiteral("tab refresh"));
}

void HomeShell::sessionChanged()
{
    restoreCollectionInfoRows();
    ++m_sessionGeneration;
    if (m_ended)
        return;
    // When the camera reports another owner, the position shown for the former user is taken off
    // the map too.
    if (m_mapCamera->ownerChanged())
        m_mapLocation->hideUserLocation();
    // Filters, focus and preview refer to the collections, tags and places of the former session.
    // They are dropped before the refresh, so that the new session's map isn't drawn with them.
    m_filters = MapPlaceFilters {};
    m_focusedPlace.reset();
    m_previewPlace.reset();
    refreshHeader();
}

void HomeShell::restoreCollectionInfoRows()
{
    // The maximum holds until a stored value is known, and it stays when there is no store.
    // Setting it first also keeps one user's value from remaining on screen in the next user's
    // session.
    m_collectionInfoRows.setValue(PlaceInfoRowsPreference::kMaxRows);
    PlacesStore* store = m_args.places->store();
    if (!store)
        return;
    PreferencesStore* preferences = m_args.preferences;
    PlaceInfoRowsPreference::PreferencesAccess access = PlaceInfoRowsPreference::devicePreferences();
    // Preferences given in the arguments take the place of the device's. The access function has
    // to return a task, so the pointer is wrapped in one that finishes at once.
    if (preferences)
        access = [preferences]() -> QCoro::Task<PreferencesStore*> { co_return preferences; };
    auto preference = std::make_shared<PlaceInfoRowsPreference>(
        PlaceInfoRowsPreference::kCollections, dynamic_cast<SupabasePlacesStore*>(store), std::move(access));
    // Each call makes a new object, and replacing this pointer is what marks the one before it as
    // outdated.
    m_collectionInfoRowsPreference = preference;
    const AliveToken alive = m_alive.token();
    auto load = [this, alive, preference]() -> QCoro::Task<void> {
        const int rows = co_await preference->load();
        // A newer session's preference wins over this late answer.
        if (alive && !m_ended && m_collectionInfoRowsPreference == preference)
            m_collectionInfoRows.setValue(rows);
    };
    runDetached(load(), QStringLiteral("collection rows"));
}

void HomeShell::pushChanged()
{
    // A push is opened only for a signed-in user and one at a time. Otherwise it is not consumed,
    // so it stays pending and can be opened by a later call.
    if (m_ended || m_openingPush || !m_args.sharingPush || m_pushLifetime.expired()
        || !m_args.sharingPush->hasPendingOpen() || !signedIn())
        return;
    // Set before the frame is waited for and not when the page opens: a second change within the
    // same frame would otherwise queue a second opening.
    m_openingPush = true;
    const AliveToken alive = m_alive.token();
    afterNextFrame(this, [this, alive] {
        if (alive && !m_ended)
            runDetached(openPushTarget(), QStringLiteral("push target"));
    });
}

QCoro::Task<void> HomeShell::openPushTarget()
{
    const AliveToken alive = m_alive.token();
    SharingPush* push = m_pushLifetime.expired() ? nullptr : m_args.sharingPush;
    // Read again because a frame has passed since `pushChanged` looked, and the target may have
    // been taken or its source may have gone.
    const std::optional<SharingPushTarget> target
        = push && push->hasPendingOpen() ? push->pendingTarget() : std::nullopt;
    if (!target) {
        // Without this reset, later pushes would be refused for as long as the shell lives.
        m_openingPush = false;
        co_return;
    }
    // Consumed before the page is opened, not after it closes: the wait below lasts as long as the
    // user stays there, and the same target must not be pending all that time.
    push->consumeOpen();
    const NeighbourLinks& links = NeighbourLinks::of(this);
    switch (pushTargetScreen(*target)) {
    case PushTargetScreen::sharedArchive:
        if (const auto open = links.sharedArchivePage)
            co_await open(this, m_launchers.sharedArchive());
        break;
    case PushTargetScreen::groupList:
        if (const auto open = links.journeyGroupsPage)
            co_await open(this, m_launchers.journeyGroups(textsOf(this).journeyTravelGroups()));
        break;
    case PushTargetScreen::groupPage:
        if (const auto open = links.journeyGroupPage)
            co_await open(this, m_launchers.journeyGroup(*target->id));
        break;
    }
    if (alive) {
        // The flag is cleared only after the page was closed, so a push that arrives meanwhile
        // doesn't stack a second page on the first.
        m_openingPush = false;
        reloadTours();
    }
}

void HomeShell::didChangeAppLifecycleState(LifecycleState state)
{
    if (m_ended)
        return;
    // Which states refresh and which pause is decided in `homeLifecycleStep`; here the two steps
    // are only carried out, and either, both or neither may be set.
    const HomeLifecycleStep step = homeLifecycleStep(state, signedIn());
    if (step.refreshIfStale)
        runDetached(m_args.places->refreshIfStale(), QStringLiteral("resume refresh"));
    // `pause` answers whether the pause changed what the map tab has to show; without a change the
    // refresh is spared.
    if (step.pauseLocation && m_mapLocation->pause())
        refreshHeader();
}

void HomeShell::end()
{
    if (m_ended)
        return;
    // Set before anything is taken down, so that a callback raised by the steps below finds the
    // shell ended and returns. It also makes a second call harmless, such as the destructor's
    // after an explicit `end`.
    m_ended = true;
    m_mapCamera->end();
    m_homeTabs->end();
    m_locationsScroll = nullptr;
    if (!m_pushLifetime.expired() && m_args.sharingPush)
        m_args.sharingPush->removeListener(m_pushListener);
    endIncoming();
    m_sessionSubscription.cancel();
    m_mapPlaceChanges.cancel();
    // The listeners have to leave the notifiers before `dispose` ends them.
    m_sortOrders.notifier(HomeSortOrders::List::places).removeListener(m_placeOrderListener);
    m_sortOrders.notifier(HomeSortOrders::List::collections).removeListener(m_collectionOrderListener);
    m_sortOrders.dispose();
    m_collectionInfoRows.dispose();
    // The cache may have gone first, and its listeners with it; removing them then would call into
    // a destroyed object.
    if (!m_placesLifetime.expired())
        m_args.places->removeListener(m_placesListener);
    if (!m_placesLifetime.expired())
        m_args.places->removeListener(m_toursPlacesListener);
    m_lifecycleObserver.reset();
    m_mapLocation->stop();
}

// ---------------------------------------------------------------------------------------------
// Camera memory, sort orders and the position lookup

std::optional<QString> HomeShell::currentViewportOwner() const
{
    // A rule from the environment settles the question alone, even when it answers none.
    if (m_environment.viewportOwner)
        return m_environment.viewportOwner();
    // The constructor starts the camera before it fills in `m_placesLifetime`, and an empty
    // lifetime reads as expired although the cache is there. Expiry by itself therefore doesn't
    // answer none; the shell has to have ended as well.
    if (m_placesLifetime.expired() && m_ended)
        return std::nullopt;
    PlacesStore* store = m_args.places->store();
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(store))
        return backend->currentUserId();
    // A store other than the Supabase one gives no user id, so its signed-in users share this one
    // owner name.
    if (m_args.places->signedIn())
        return QStringLiteral("signed-in");
    return std::nullopt;
}

// Runs one position lookup from start to answer. `asked` tells a lookup the user requested from
// the one the home starts by itself, and `HomeMapLocation` decides with it whether to start and
// what failure to report.
QCoro::Task<void> HomeShell::locate(bool asked)
{
    if (m_ended)
        co_return;
    const std::optional<int> ticket = m_mapLocation->begin(asked);
    if (!ticket)
        co_return;
    const AliveToken alive = m_alive.token();
    // Refreshed before the wait so that the map tab can show the running lookup, and once more at
    // the end to take that away.
    refreshHeader();
    const std::optional<HomeMapLocation::Answer> answer = co_await m_mapLocation->answer(*ticket);
    // Without an answer for this ticket the coroutine leaves quietly. It must not reach `end`
    // below, which would close a lookup that is no longer this one.
    if (!alive || m_ended || !answer)
        co_return;
    if (answer->position) {
        m_mapCamera->showPosition(*answer->position);
        // A place saved or opened before would otherwise keep the map's focus although the user's
        // position is now what it shows.
        m_focusedPlace.reset();
    } else if (answer->failureToReport && selectedTab() == homeMapTab && routeIsCurrent()) {
        const AppLocalizations& texts = textsOf(this);
        showSnackBar(this,
            *answer->failureToReport == kLocationDenied ? texts.locationDenied()
                                                        : texts.locationUnavailable());
    }
    m_mapLocation->end();
    refreshHeader();
}

void HomeShell::cancelMapLocation()
{
    if (m_mapLocation->cancel())
        refreshHeader();
}

void HomeShell::setPlaceOrder(NameOrder order)
{
    // No refresh is needed here: the listener that the constructor added to this notifier
    // refreshes the header.
    m_sortOrders.choose(HomeSortOrders::List::places, order);
}

// ---------------------------------------------------------------------------------------------
// The sign-in gate

QCoro::Task<bool> HomeShell::ensureSignIn()
{
    PlacesState* places = m_args.places;
    // The gate gets copies of the pointer and the lifetime in place of `this`, so that its check
    // doesn't depend on the shell.
    const std::weak_ptr<bool> placesLifetime = m_placesLifetime;
    HomeSignInGate::Options gateOptions;
    gateOptions.signedIn
        = [places, placesLifetime] { return !placesLifetime.expired() && places->signedIn(); };
    // The sign-ins open their pages above the gate's dialog, made only when the gate is needed.
    auto shown = std::make_shared<QPointer<AppDialog>>();
    if (const auto appleSignIn = m_args.appleSignIn)
        gateOptions.apple = [appleSignIn, shown] { return appleSignIn(shown->data()); };
    if (const auto emailSignIn = m_args.emailSignIn)
        gateOptions.email = [emailSignIn, shown] { return emailSignIn(shown->data()); };
    const auto gate = std::make_shared<HomeSignInGate>(std::move(gateOptions));
    if (!gate->needed())
        co_return true;
    auto* dialog = new AppDialog(textsOf(this).account());
    *shown = dialog;
    buildSignInGate(dialog, gate);
    const QVariant result = co_await showAppDialog(this, dialog, true, false);
    // The type is checked as well because `QVariant` converts freely: a text such as "apple" would
    // read as true. Only a real boolean true counts as signed in, and a dialog dismissed without a
    // result counts as false.
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

namespace {

// A parameter of its own, so that the gate and the dialog's guard live in the attempt's frame.
QCoro::Task<void> runGateAttempt(
    std::shared_ptr<HomeSignInGate> gate, HomeSignInGate::Method method, QPointer<AppDialog> dialog)
{
    // An attempt without a value leaves the dialog open, so the user can try again or choose the
    // other method. The dialog may have been closed during the wait, in which case the guard is
    // null.
    const std::optional<bool> closeWith = co_await gate->attempt(method);
    if (dialog && closeWith)
        closeRoute(dialog.data(), *closeWith);
}

} // namespace

void HomeShell::buildSignInGate(AppDialog* dialog, std::shared_ptr<HomeSignInGate> gate)
{
    const AppLocalizations& texts = textsOf(this);
    dialog->setObjectName(QStringLiteral("sign-in-gate"));
    auto* body = new QWidget(dialog);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(texts.signInToSave(), body);
    intro->setWordWrap(true);
    column->addWidget(intro);
    // Stays null when the gate offers no e-mail sign-in. The handler of the Apple button captures
    // the pointer too and has to test it.
    AppButton* email = nullptr;
    if (gate->offersEmail()) {
        email = new AppButton(ButtonVariant::text, texts.signInEmail(), body);
        email->setObjectName(QStringLiteral("sign-in-gate-email"));
        column->addWidget(email, 0, Qt::AlignLeft);
    }
    column->addSpacing(24);
    auto* apple = new QPushButton(texts.continueWithApple(), body);
    apple->setObjectName(QStringLiteral("sign-in-gate-apple"));
    apple->setFixedHeight(44);
    apple->setCursor(Qt::PointingHandCursor);
    apple->setStyleSheet(QStringLiteral("QPushButton { background: black; color: white; border: none;"
                                        " border-radius: 8px; font-weight: 600; padding: 0 16px; }"));
    column->addWidget(apple);
    auto* spinner = new CircularProgress(body, 36);
    spinner->setObjectName(QStringLiteral("sign-in-gate-busy"));
    spinner->hide();
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    dialog->setBody(body);
    auto* cancel = new AppButton(ButtonVariant::outlined, texts.cancel());
    cancel->setObjectName(QStringLiteral("sign-in-gate-cancel"));
    dialog->setActionsWidget(new DialogActions({ cancel }));
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { closeRoute(dialog, false); });

    const QPointer<AppDialog> guard(dialog);
    connect(apple, &QPushButton::clicked, dialog, [=] {
        // `start` is called before the attempt is run, so that the controls below already read the
        // busy state in the same click and a second click can't begin another attempt.
        gate->start(HomeSignInGate::Method::apple);
        // The gate is busy until it closes: only the spinner stays.
        apple->setVisible(!gate->busy());
        spinner->setVisible(gate->busy());
        cancel->setEnabled(!gate->busy());
        if (email)
            email->setEnabled(!gate->busy());
        runDetached(
            runGateAttempt(gate, HomeSignInGate::Method::apple, guard), QStringLiteral("gate sign-in"));
    });
    if (email)
        connect(email, &QPushButton::clicked, dialog, [=] {
            runDetached(runGateAttempt(gate, HomeSignInGate::Method::email, guard),
                QStringLiteral("gate e-mail sign-in"));
        });
}

// ---------------------------------------------------------------------------------------------
// Launchers

QCoro::Task<std::optional<SavedPlace>> HomeShell::editPlace(std::optional<SavedPlace> place, AfterSave after)
{
    // The ordinary way into the editor, with the geography section left closed;
    // `completeGeography` opens it expanded.
    co_return co_await openPlaceEditor(std::move(place), false, after);
}

QCoro::Task<std::optional<SavedPlace>> HomeShell::openPlaceEditor(
    std::optional<SavedPlace> place, bool expandGeography, AfterSave after)
{
    // The editor reports its result through `onClosed` and not as the value of `open`. The
    // callback writes it into `closedWith`, which is read after the wait; it is shared because the
    // editor may hold the callback longer than this frame lasts.
    const auto open = NeighbourLinks::of(this).placeEditor;
    if (!open)
        co_return std::nullopt;
    const AliveToken alive = m_alive.token();
    auto closedWith = std::make_shared<std::optional<SavedPlace>>();
    PlaceEditorArgs args;
    args.mapBuilder = m_args.mapBuilder;
    args.collections = m_args.places->collections();
    args.onSave = [this, alive, after](SavedPlace edited) -> QCoro::Task<std::optional<SavedPlace>> {
        // The editor can outlive the shell. A save is then answered with none, as when the sign-in
        // is declined.
        if (!alive)
            co_return std::nullopt;
        co_return co_await savePlaceFromEditor(std::move(edited), after);
    };
    args.onNewCollection = [this, alive]() -> QCoro::Task<std::optional<PlaceCollection>> {
        if (!alive)
            co_return std::nullopt;
        co_return co_await newCollection();
    };
    args.place = std::move(place);
    args.expandGeography = expandGeography;
    args.store = m_args.places->store();
    args.onClosed = [closedWith](std::optional<SavedPlace> stored) { *closedWith = std::move(stored); };
    co_await open(this, args);
    co_return *closedWith;
}

QCoro::Task<std::optional<SavedPlace>> HomeShell::savePlaceFromEditor(SavedPlace place, AfterSave after)
{
    const AliveToken alive = m_alive.token();
    // Keeps the language without the region: "pt_BR" gives "pt", and "de" stays "de". It is taken
    // before the sign-in because the texts are found through the shell, which may be gone
    // afterwards.
    const QString language = textsOf(this).localeName().section(QLatin1Char('_'), 0, 0);
    if (!co_await ensureSignIn())
        co_return std::nullopt;
    if (!alive)
        co_return std::nullopt;
    PlacesState* places = m_args.places;
    // Read only after the gate, since the session may have changed while it was open.
    PlacesStore* store = places->store();
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    // A failure goes back to the editor, which reports it and keeps the user's input.
    const SavedPlace stored = co_await store->save(std::move(place), language);
    // The one place stored is all that changed: the cache takes it as answered, without a reload.
    places->applyStoredPlace(stored);
    if (alive && !m_ended && after == AfterSave::showOnMap) {
        // One rebuild: the map tab shows the stored place and drops a running position lookup.
        m_listMode = false;
        m_mapLocation->drop();
        m_mapCamera->showSaved(stored.point);
        m_focusedPlace = stored;
        m_filters = MapPlaceFilters {};
        goToTab(homeMapTab);
    } else if (alive && !m_ended) {
        // The list or page the edit came from stays in front; only a running position lookup stops.
        m_mapLocation->drop();
    }
    runDetached(DeviceLocationService().cancel(), QStringLiteral("position cancel"));
    co_return stored;
}

QCoro::Task<std::optional<PlaceCollection>> HomeShell::newCollection()
{
    const AliveToken alive = m_alive.token();
    if (!co_await ensureSignIn() || !alive)
        co_return std::nullopt;
    const auto open = NeighbourLinks::of(this).collectionNameDialog;
    if (!open)
        co_return std::nullopt;
    // Stays empty when the dialog is cancelled, which ends the flow without a message. Only a
    // failed creation shows the snack bar.
    auto request = std::make_shared<std::optional<Json>>();
    co_await open(this, CollectionNameDialogArgs { [request](const Json& value) { *request = value; } });
    if (!*request || !alive)
        co_return std::nullopt;
    // Fetched before the waits, as looking up the texts needs the shell.
    const QString failedText = textsOf(this).collectionFailed();
    PlacesState* places = m_args.places;
    std::optional<PlaceCollection> created;
    try {
        auto* store = dynamic_cast<SupabasePlacesStore*>(places->store());
        // Only the Supabase store can create collections. The error is caught just below and ends
        // in the same message as a refused request.
        if (!store)
            throw StateError(QStringLiteral("Sign in required"));
        const Json& value = **request;
        // A field the dialog left out falls back to its default: empty texts and the default
        // colour.
        created = co_await store->createCollection(QString::fromStdString(value.value("name", std::string())),
            value.value("color", qint64(PlaceCollection::kDefaultColor)),
            QString::fromStdString(value.value("description", std::string())),
            QString::fromStdString(value.value("icon", std::string())));
        co_await places->catchUp();
    } catch (...) {
        // `created` may already hold the collection when catching up fails, so it is cleared: the
        // caller gets none whenever the message is shown.
        created.reset();
    }
    if (!created && alive)
        showSnackBar(this, failedText);
    co_return created;
}

QCoro::Task<void> HomeShell::importPlaces()
{
    const AliveToken alive = m_alive.token();
    if (!co_await ensureSignIn() || !alive)
        co_return;
    const auto open = NeighbourLinks::of(this).placesImportPage;
    if (!open)
        co_return;
    PlacesState* places = m_args.places;
    co_await open(this, m_launchers.placesImport());
    // The map shows what came in once the cache has it; on a slow machine that takes long enough
    // for the user to pick another tab, and the move must not take that choice back.
    const quint64 presses = alive ? m_homeTabs->presses() : 0;
    co_await places->catchUp();
    if (alive && !m_ended && m_homeTabs->presses() == presses)
        goToTab(homeMapTab);
}

QCoro::Task<void> HomeShell::fromGallery()
{
    const AliveToken alive = m_alive.token();
    if (!co_await ensureSignIn() || !alive)
        co_return;
    const auto open = NeighbourLinks::of(this).galleryImportPage;
    if (!open)
        co_return;
    PlacesState* places = m_args.places;
    // Shared with the callback, which the import page calls before `open` returns. It stays false
    // when the page closes without saving, and the cache is then not asked to catch up.
    auto changed = std::make_shared<bool>(false);
    GalleryImportArgs args = m_launchers.galleryImport();
    args.onOpenLocations = [this, alive]() -> QCoro::Task<void> {
        if (alive)
            return showLocations();
        return []() -> QCoro::Task<void> { co_return; }();
    };
    args.onFinished = [changed](bool saved) { *changed = saved; };
    co_await open(this, args);
    if (alive && !m_ended && *changed)
        co_await places->catchUp();
}

QCoro::Task<void> HomeShell::showLocations()
{
    const AliveToken alive = m_alive.token();
    // Closes the pages lying over the home, including the import page this call comes from, since
    // the tab would otherwise change out of sight beneath them. The token is checked again after
    // that.
    if (Navigator* navigator = Navigator::of(this))
        navigator->popUntilFirst();
    if (!alive || m_ended)
        co_return;
    goToTab(homeLocationsTab);
    // The tab is shown first and fills up as the cache catches up, so the user doesn't wait on the
    // closed page.
    co_await m_args.places->catchUp();
}

QCoro::Task<void> HomeShell::expenses()
{
    const AliveToken alive = m_alive.token();
    if (!co_await ensureSignIn() || !alive)
        co_return;
    PlacesState* places = m_args.places;
    if (!places->store())
        co_return;
    recordActivityDetached(
        places->store(), kApp, kOpened, QStringLiteral("journey"), std::nullopt, true, clock());
    if (const auto open = NeighbourLinks::of(this).journeyGroupsPage) {
        co_await open(this, m_launchers.journeyGroups(textsOf(this).groupExpensesTitle()));
    }
    // An accepted invitation may bring a group tour.
    if (alive)
        reloadTours();
    if (alive && !m_ended)
        co_await places->refreshIfStale();
}

// ---------------------------------------------------------------------------------------------
// The settings and account sheets

QCoro::Task<void> HomeShell::pushPage(QWidget* page)
{
    // Takes ownership of `page`: with no navigator to hand it to, the page is deleted here, as the
    // callers create it inside the call and keep no pointer.
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return;
    }
    co_await navigator->pushPage(page);
}

// Shows the settings sheet and then opens what was chosen. The sheet closes with the word of an
// entry, and the second switch runs only after that, so the chosen page doesn't open above the
// sheet.
QCoro::Task<void> HomeShell::configurationMenu()
{
    const AliveToken alive = m_alive.token();
    PlacesState* places = m_args.places;
    recordActivityDetached(
        places->store(), kApp, kOpened, QStringLiteral("settings"), std::nullopt, true, clock());
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);

    auto* backend = dynamic_cast<SupabasePlacesStore*>(places->store());
    HomeSheetFacts facts;
    facts.tab = selectedTab();
    facts.signedIn = signedIn();
    facts.hasStore = places->store();
    // The administration page works on the Supabase store, so an administrator's account isn't
    // enough without one.
    facts.administrator = places->accountStatus() && places->accountStatus()->isAdmin && backend;

    QVBoxLayout* column = nullptr;
    QWidget* sheet = sheetBody(column, texts.configurationMenu());
    sheet->setObjectName(QStringLiteral("settings-sheet"));
    // Which entries appear, and in what order, is decided by `homeSettingsEntries` from the facts
    // and the links; the switch only gives each its icon, text and key.
    for (const HomeSettingsEntry entry : homeSettingsEntries(facts, links)) {
        const auto row = [&](char32_t icon, const QString& title, const char* key) {
            column->addWidget(sheetEntry(sheet, icon, title, MaterialIcons::chevronRight,
                QString::fromLatin1(key), homeSheetWord(entry)));
        };
        switch (entry) {
        case HomeSettingsEntry::configuration:
            row(kSettingsOutlineIcon, texts.configuration(), "account-configuration");
            break;
        case HomeSettingsEntry::appleRoute:
            row(kDownloadIcon, texts.importAppleRoute(), "import-apple-route");
            break;
        case HomeSettingsEntry::legal:
            row(kDescriptionIcon, texts.legalNotices(), "legal-image-credits");
            break;
        case HomeSettingsEntry::activity:
            row(kHistoryIcon, texts.activityLog(), "sharing-history-menu");
            break;
        case HomeSettingsEntry::administration:
            row(kAdminIcon, texts.administration(), "administration-button");
            break;
        }
    }

    SheetOptions options;
    options.name = QStringLiteral("settings-sheet");
    const QVariant chosen = co_await showBottomSheet(this, sheet, options, false);
    if (!alive || m_ended)
        co_return;
    // A sheet dismissed without a choice gives an empty text, which names no entry and ends the
    // flow.
    const std::optional<HomeSettingsEntry> entry = homeSettingsEntryOf(chosen.toString());
    if (!entry)
        co_return;
    switch (*entry) {
    case HomeSettingsEntry::configuration:
        co_await openAccountSettings();
        break;
    case HomeSettingsEntry::appleRoute:
        co_await openAppleRouteImport();
        break;
    case HomeSettingsEntry::legal:
        co_await pushPage(new ImageCreditsPage(nullptr, nullptr, Navigator::of(this)));
        break;
    case HomeSettingsEntry::activity:
        co_await pushPage(new ActivityLogPage(places->store(), Navigator::of(this)));
        break;
    case HomeSettingsEntry::administration:
        // The links are asked for again after the wait instead of using the reference from before
        // the sheet.
        if (const auto make = NeighbourLinks::of(this).adminUsersPage; make && backend)
            co_await pushPage(make(AdminUsersPageArgs { backend, Navigator::of(this) }));
        break;
    }
}

QCoro::Task<void> HomeShell::openAppleRouteImport()
{
    const AliveToken alive = m_alive.token();
    const auto open = NeighbourLinks::of(this).appleMapsRouteImportPage;
    if (!open)
        co_return;
    PlacesState* places = m_args.places;
    co_await open(this, m_launchers.appleRouteImport());
    if (alive && !m_ended)
        co_await places->catchUp();
}

QCoro::Task<void> HomeShell::gatedPage(std::function<QCoro::Task<void>()> open)
{
    const AliveToken alive = m_alive.token();
    // `open` was taken by value, so the callable and what it captured stay in this frame until its
    // page has closed. A reference would dangle as soon as the settings page's callback returned.
    if (!co_await ensureSignIn() || !alive || m_ended)
        co_return;
    co_await open();
}

QCoro::Task<void> HomeShell::completeGeography()
{
    const auto open = NeighbourLinks::of(this).geographyRepairPage;
    if (!open)
        co_return;
    const AliveToken alive = m_alive.token();
    PlacesState* places = m_args.places;
    GeographyRepairArgs args;
    args.store = places->store();
    // Without the editor the review rows stay inert rather than answering a tap with nothing.
    if (NeighbourLinks::of(this).placeEditor)
        args.openPlace = [this, alive](SavedPlace place) -> QCoro::Task<void> {
            if (alive)
                co_await openPlaceEditor(std::move(place), true, AfterSave::stayWhereOpened);
        };
    co_await open(this, args);
    if (alive && !m_ended)
        co_await places->catchUp();
}

QCoro::Task<void> HomeShell::checkDuplicates()
{
    const auto open = NeighbourLinks::of(this).placeDuplicatesPage;
    if (!open)
        co_return;
    const AliveToken alive = m_alive.token();
    PlacesState* places = m_args.places;
    // Three states matter here: empty when the user closed the page, false when it closed itself
    // for want of duplicates, and true otherwise.
    auto answer = std::make_shared<std::optional<bool>>();
    co_await open(this, PlaceDuplicatesArgs { places->store(), true, [answer](std::optional<bool> value) {
                                                 *answer = value;
                                             } });
    if (!alive || m_ended)
        co_return;
    // Only a page that closed by itself for want of duplicates says so.
    if (*answer == false) {
        const AppLocalizations& texts = textsOf(this);
        auto* dialog = new AppDialog(texts.noDuplicates());
        dialog->setObjectName(QStringLiteral("no-duplicates-dialog"));
        dialog->addAction(texts.close(), true, int(ButtonVariant::outlined));
        co_await showAppDialog(this, dialog, true, false);
        if (!alive || m_ended)
            co_return;
    }
    co_await places->catchUp();
}

QCoro::Task<void> HomeShell::openAccountSettings()
{
    const AliveToken alive = m_alive.token();
    const NeighbourLinks& links = NeighbourLinks::of(this);
    PlacesState* places = m_args.places;
    // Turns a page opener into a plain callback that checks the shell, passes the sign-in gate and
    // runs detached. `what` is kept as a bare pointer, so it has to be a string literal.
    auto guarded = [this, alive](std::function<QCoro::Task<void>()> open, const char* what) {
        return [this, alive, open, what] {
            if (alive)
                runDetached(gatedPage(open), QString::fromLatin1(what));
        };
    };
    AccountSettingsActions actions;
    // Not wrapped in `guarded`, because `importPlaces` passes the sign-in gate itself. As with the
    // other actions, a missing link leaves the action unset.
    if (links.placesImportPage)
        actions.importData = [this, alive] {
            if (alive)
                runDetached(importPlaces(), QStringLiteral("import"));
        };
    actions.changeLanguage = [this, alive](const QString& code) {
        if (alive && m_args.changeLanguage)
            m_args.changeLanguage(this, code);
    };
    if (const auto open = links.nearbySharingPage)
        actions.nearbyUsers = guarded(
            [this, open, places]() -> QCoro::Task<void> {
                co_await open(this, NearbySharingArgs { places->store() });
            },
            "nearby users");
    if (const auto open = links.tourSharingPage)
        actions.shareWholeArchive = guarded(
            [this, open, places]() -> QCoro::Task<void> {
                co_await open(this,
                    TourSharingArgs {
                        places->store(), QStringLiteral("archive"), QStringLiteral("archive") });
            },
            "archive sharing");
    if (const auto open = links.archiveExportPage)
        actions.exportArchive = guarded(
            [this, open, places]() -> QCoro::Task<void> {
                co_await open(this, ArchiveExportArgs { places->store() });
            },
            "archive export");
    if (links.geographyRepairPage)
        actions.completeGeography = guarded([this]() { return completeGeography(); }, "geography repair");
    // Returns the task instead of running it detached, so the settings page can wait until the
    // check is over.
    if (links.placeDuplicatesPage)
        actions.checkDuplicates = [this, alive]() -> QCoro::Task<void> {
            if (alive)
                co_await gatedPage([this] { return checkDuplicates(); });
        };
    // Names the settings whose links are missing, so the page can tell them from those it should
    // offer.
    actions.absent = homeAbsentAccountSettings(links);
    if (const auto make = links.accountSettingsPage)
        co_await pushPage(make(AccountSettingsPageArgs { actions, Navigator::of(this) }));
}

// Works like the settings sheet, with two words beyond the entries: "sign-out" and "apple". They
// are tested after the entries, so no entry's word may equal either of them.
QCoro::Task<void> HomeShell::account()
{
    const AliveToken alive = m_alive.token();
    PlacesState* places = m_args.places;
    recordActivityDetached(places->store(), QStringLiteral("account"), kOpened, QStringLiteral("account"),
        std::nullopt, true, clock());
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    // Read once, so that the notice, the entries and the button at the bottom agree on the same
    // state.
    const bool inside = signedIn();

    QVBoxLayout* column = nullptr;
    QWidget* sheet = sheetBody(column, texts.account());
    sheet->setObjectName(QStringLiteral("account-sheet"));
    column->addSpacing(24);
    if (!inside) {
        auto* notice = new QLabel(texts.previewNotice(), sheet);
        notice->setObjectName(QStringLiteral("account-preview-notice"));
        notice->setWordWrap(true);
        column->addWidget(notice);
    }
    for (const HomeAccountEntry entry : homeAccountEntries(inside, links)) {
        const QString word = homeSheetWord(entry);
        switch (entry) {
        case HomeAccountEntry::info:
            column->addWidget(sheetEntry(sheet, kInfoOutlineIcon, texts.accountInfo(),
                MaterialIcons::chevronRight, QStringLiteral("account-info"), word));
            break;
        case HomeAccountEntry::profile:
            column->addWidget(sheetEntry(sheet, kManageAccountsIcon, texts.accountProfile(), kEditOutlineIcon,
                QStringLiteral("account-profile"), word));
            break;
        case HomeAccountEntry::sharedArchive:
            column->addWidget(sheetEntry(sheet, kInboxIcon, texts.sharedArchiveTitle(), 0,
                QStringLiteral("account-shared-archive"), word));
            break;
        }
    }
    column->addSpacing(24);
    if (inside) {
        auto* signOut = new AppButton(ButtonVariant::text, texts.signOut(), sheet);
        signOut->setObjectName(QStringLiteral("account-sign-out"));
        connect(signOut, &QPushButton::clicked, sheet,
            [sheet] { closeRoute(sheet, QStringLiteral("sign-out")); });
        column->addWidget(signOut, 0, Qt::AlignLeft);
    } else {
        auto* apple = new AppButton(ButtonVariant::filled, texts.continueWithApple(), sheet);
        apple->setObjectName(QStringLiteral("account-continue-with-apple"));
        // Disabled while a sign-in is already running, so that a second one can't be started from
        // here. Without a `signingIn` callback the button stays enabled.
        apple->setEnabled(!(m_args.signingIn && m_args.signingIn()));
        connect(apple, &QPushButton::clicked, sheet, [sheet] { closeRoute(sheet, QStringLiteral("apple")); });
        column->addWidget(apple);
    }

    SheetOptions options;
    options.name = QStringLiteral("account-sheet");
    const QVariant chosen = co_await showBottomSheet(this, sheet, options, false);
    if (!alive || m_ended)
        co_return;
    const QString word = chosen.toString();
    auto* backend = dynamic_cast<SupabasePlacesStore*>(places->store());
    if (const std::optional<HomeAccountEntry> entry = homeAccountEntryOf(word)) {
        switch (*entry) {
        case HomeAccountEntry::info:
            if (const auto make = NeighbourLinks::of(this).accountInfoPage)
                co_await pushPage(make(AccountInfoPageArgs { backend, Navigator::of(this) }));
            break;
        case HomeAccountEntry::profile:
            if (const auto make = NeighbourLinks::of(this).sharingProfilePage)
                co_await pushPage(make(SharingProfilePageArgs { places->store(), Navigator::of(this) }));
            break;
        case HomeAccountEntry::sharedArchive:
            co_await openSharedArchive();
            break;
        }
    } else if (word == QLatin1String("sign-out")) {
        if (m_args.signOut)
            m_args.signOut(this);
    } else if (word == QLatin1String("apple")) {
        // Goes through the common gate, which offers the sign-in methods in its own dialog. Its
        // answer isn't needed, as a new session reaches the shell through `sessionChanged`.
        co_await ensureSignIn();
    }
}

} // namespace orvanta
