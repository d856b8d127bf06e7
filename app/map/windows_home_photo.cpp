/*
 * Shows one place as a card drawn by a small web page, and swaps in a fallback widget if that page
 * fails or takes too long. The constructor starts the time limit and `prepare`, which waits for
 * the web environment and creates the view; when the page has loaded, `loadFinished` calls its
 * function once. A label in reply uncovers the page, anything else ends in `setFailed`, and
 * nothing clears that state again. Every change of state is followed by `refresh`, which works out
 * the whole layout from the flags.
 */
#include "map/windows_home_photo.h"

#include "app_localizations.h"
#include "map/desktop_maps.h"
#include "map/map_scene.h"
#include "platform/url_launcher.h"
#include "services/outside_link.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_information.h"
#include "ui/shared/link_fallback.h"
#include "ui/shared/texts_of.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace orvanta {

namespace {

constexpr char32_t kPinOutlineIcon = 0xe0c8; // Material "location_on"

// A box in the surface colour with a pin at the right, shown until the page has drawn.
QWidget* makePlaceholder(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("home-photo-placeholder"));
    // A plain child widget paints no background in Qt, so without this the unfinished page would
    // show through.
    box->setAutoFillBackground(true);
    const ThemeData& theme = Theme::of(parent);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, theme.colors.surface);
    box->setPalette(palette);
    auto* row = new QHBoxLayout(box);
    row->addStretch();
    auto* pin = new QLabel(box);
    pin->setPixmap(
        materialIconPixmap(kPinOutlineIcon, theme.colors.onSurfaceVariant, 24, parent->devicePixelRatioF()));
    row->addWidget(pin, 0, Qt::AlignVCenter);
    return box;
}

// Takes its parameters by value so the coroutine's frame owns them; a card that is already gone
// makes it do nothing.
QCoro::Task<void> deliverCredits(QPointer<WindowsHomePhoto> card, Json arguments)
{
    if (card)
        card->credits(arguments);
    co_return;
}

} // namespace

WindowsHomePhoto::WindowsHomePhoto(
    SavedPlace place, QString city, QWidget* fallback, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_place(std::move(place))
    , m_city(std::move(city))
    , m_fallback(fallback)
    , m_clock(clock ? *clock : Clock::system())
{
    setObjectName(QStringLiteral("home-photo"));
    // The card becomes the fallback's parent and so deletes it. Null is allowed: a failed card
    // then stays blank.
    if (fallback) {
        fallback->setParent(this);
        fallback->hide();
    }
    m_stack = new QWidget(this);
    m_placeholder = makePlaceholder(m_stack);
    // This limit runs from construction and covers engine start, page load and script call
    // together. If loading takes 5 s, it fires 13 s into the call, before the call's own 15 s are
    // up.
    m_fallbackTimer = m_clock.start(kFallbackMs, [this] {
        if (!m_label)
            setFailed();
    });
    refresh();
    // Comes last because the task runs at once up to its first wait, and a failure there reaches
    // `refresh`, which needs the stack and the placeholder.
    runDetached(prepare(), QStringLiteral("photo card"));
}

WindowsHomePhoto::~WindowsHomePhoto()
{
    m_fallbackTimer.reset();
    // The stack may be in the window's overlay; it goes with the card.
    delete m_stack;
}

// Coordinates are compared exactly, so a NaN one makes an identity unequal even to itself.
WindowsHomePhoto::Identity WindowsHomePhoto::identityOf(const SavedPlace& place, const QString& city)
{
    return { place.name, place.point.latitude, place.point.longitude, city };
}

WindowsHomePhoto::Identity WindowsHomePhoto::identity() const
{
    return identityOf(m_place, m_city);
}

QUrl WindowsHomePhoto::pageUrl(const MapSettings& settings)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(kWebResourceScheme));
    url.setHost(settings.photoPageHost);
    url.setPath(QStringLiteral("/place-photo.html"));
    return url;
}

QUrl WindowsHomePhoto::pageUrl()
{
    try {
        return pageUrl(DesktopMaps::instance().mapSettings());
    } catch (...) {
        return pageUrl(MapSettings::compiledIn());
    }
}

std::optional<WebResponse> WindowsHomePhoto::pageResource(const QUrl& url, const MapSettings& settings)
{
    // Query and fragment are ignored here, so `/place-photo.html?a=1` is served too, while
    // `loadFinished` and the navigation check compare the whole address.
    if (settings.photoPageHost.isEmpty()
        || url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) != pageUrl(settings))
        return std::nullopt;
    QFile file(QStringLiteral(":/desktop_maps/place-photo.html"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    WebResponse response;
    response.contentType = QStringLiteral("text/html");
    response.headers = { { QStringLiteral("Cache-Control"), QStringLiteral("no-store") } };
    response.body = file.readAll();
    return response;
}

Json WindowsHomePhoto::config(
    const SavedPlace& place, const QString& city, const QString& key, const QString& language, bool dark)
{
    Json object = Json::object();
    object["key"] = toJson(key);
    object["name"] = toJson(place.name);
    object["city"] = toJson(city);
    object["latitude"] = place.point.latitude;
    object["longitude"] = place.point.longitude;
    object["language"] = toJson(language);
    object["dark"] = dark;
    return object;
}

QCoro::Task<void> WindowsHomePhoto::prepare()
{
    // Taken before the first wait: afterwards the card may be destroyed, so the token has to be
    // checked before any member is read. The time limit may also have passed meanwhile, and then
    // no view is created.
    const AliveToken alive = m_alive.token();
    try {
        DesktopMaps& maps = DesktopMaps::instance();
        std::shared_ptr<WebEnvironment> environment = co_await maps.environment();
        if (!alive || m_failed)
            co_return;
        QPointer<WindowsHomePhoto> self(this);
        const QUrl page = pageUrl();
        WebCallbacks callbacks;
        callbacks.loadStopped = [self](const QUrl& url) {
            if (self)
                self->loadFinished(url);
        };
        // Only the card's own page may load in it; the page's links go outside or nowhere.
        callbacks.navigation = [self, page](const NavigationAction& action) {
            if (action.url == page)
                return NavigationDecision::allow;
            if (action.linkActivated && self)
                self->openCreditLink(action.url);
            return NavigationDecision::cancel;
        };
        callbacks.newWindow = [self](const NewWindowAction& action) {
            // A new window is never opened in the card; a request the user did not make is
            // dropped.
            if (action.userInitiated && self)
                self->openCreditLink(action.url);
        };
        WebSettings settings = DesktopMaps::settings();
        settings.transparentBackground = true;
        m_view = environment->createView(settings, page, callbacks, m_stack);
        m_view->controller().addHandler(QStringLiteral("homePhotoCredits"), [self](Json arguments) {
            return deliverCredits(self, std::move(arguments)).then([]() { return std::optional<Json>(); });
        });
        m_view->show();
        // The new view lies above the placeholder until this raises the placeholder again.
        refresh();
    } catch (...) {
        if (alive)
            setFailed();
    }
}

void WindowsHomePhoto::loadFinished(const QUrl& url)
{
    // A load can be reported more than once; `m_booted` keeps the page function to a single call.
    if (m_booted || m_failed || !m_view || url != pageUrl())
        return;
    m_booted = true;
    QString language = textsOf(this).localeName();
    // Turns a Qt locale name such as `pt_BR` into the web's form, `pt-BR`.
    language.replace(QLatin1Char('_'), QLatin1Char('-'));
    QString key;
    try {
        // A throw here does not fail the card yet: the page is still called, and its answer
        // decides.
        key = DesktopMaps::instance().mapSettings().photoKey;
    } catch (...) { }
    Json named = Json::object();
    named["config"] = config(m_place, m_city, key, language, Theme::of(this).isDark());
    // Captures nothing: a closure would be gone once `loadFinished` returns, while parameters live
    // on in the coroutine's frame.
    auto run = [](QPointer<WindowsHomePhoto> self, WebController* controller, Json arguments,
                   Clock* clock) -> QCoro::Task<void> {
        std::optional<QString> label;
        bool ok = false;
        try {
            const ScriptResult result = co_await withTimeout(
                controller->callAsync(QStringLiteral("return await showPlacePhoto(config);"), arguments),
                kPageFunctionMs, {}, *clock);
            // Only a text that is not empty counts as drawn; null, a number or an empty text leads
            // to the fallback.
            if (result.ok() && result.value && result.value->is_string()
                && !result.value->get<std::string>().empty()) {
                label = toQString(*result.value);
                ok = true;
            }
        } catch (...) { }
        if (!self)
            co_return;
        self->m_fallbackTimer.reset();
        // An answer that comes after the time limit is dropped, so a fallback already on show
        // stays.
        if (self->m_failed)
            co_return;
        if (ok) {
            self->m_label = label;
            if (self->m_view)
                self->m_view->setAccessibleName(*label);
            self->refresh();
        } else {
            self->setFailed();
        }
    };
    runDetached(run(QPointer<WindowsHomePhoto>(this), &m_view->controller(), named, &m_clock),
        QStringLiteral("photo card"));
}

void WindowsHomePhoto::credits(const Json& arguments)
{
    // Accepts exactly one boolean, such as `[true]`, and ignores any other shape.
    if (!arguments.is_array() || arguments.size() != 1 || !arguments[0].is_boolean())
        return;
    if (!m_view || m_view->controller().url() != pageUrl())
        return;
    const bool open = arguments[0].get<bool>();
    if (open == m_creditsOpen)
        return;
    m_creditsOpen = open;
    refresh();
}

// May run more than once, from the timer, `prepare` or the page's answer. The view is only hidden,
// not deleted.
void WindowsHomePhoto::setFailed()
{
    m_failed = true;
    m_fallbackTimer.reset();
    if (m_creditsOpen)
        m_creditsOpen = false;
    refresh();
}

void WindowsHomePhoto::openCreditLink(const QUrl& url)
{
    QString domain, shortLinks;
    // Without settings there is no domain to check the link against, so it is dropped.
    try {
        domain = DesktopMaps::instance().mapSettings().photoDomain;
        shortLinks = DesktopMaps::instance().mapSettings().photoShortLinkHost;
    } catch (...) {
        return;
    }
    if (!photoCreditLinkAllowed(url, domain, shortLinks))
        return;
    openOutsideLink(placeUrlLauncher(this), url, QStringLiteral("photo credits"),
        [self = QPointer<QWidget>(this)](const QUrl& refused) { showLinkFallback(self, refused); });
}

void WindowsHomePhoto::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void WindowsHomePhoto::refresh()
{
    // Failure is handled first, so a stack lying over the window is hidden and brought back into
    // the card whatever the credits flag says.
    if (m_failed) {
        m_stack->hide();
        if (m_stack->parentWidget() != this)
            m_stack->setParent(this);
        if (m_fallback) {
            m_fallback->setGeometry(rect());
            m_fallback->show();
        }
        return;
    }
    // Open credits move the stack (with its page, not reloaded) over the whole window and back.
    QWidget* overlay = m_creditsOpen ? window() : this;
    // `setParent` hides a widget, so the stack changes parent only when it must, not on each
    // resize, and is shown again afterwards.
    if (m_stack->parentWidget() != overlay) {
        m_stack->setParent(overlay);
        m_stack->show();
    }
    m_stack->setGeometry(overlay->rect());
    m_stack->raise();
    m_stack->show();
    if (m_view)
        m_view->setGeometry(m_stack->rect());
    m_placeholder->setGeometry(m_stack->rect());
    // The placeholder covers the page until a label has arrived, and again should the view be
    // deleted.
    m_placeholder->setVisible(!m_view || !m_label);
    m_placeholder->raise();
}

// The card has no parent yet, so the caller must give it one or delete it.
WindowsHomePhoto* windowsHomePhoto(const SavedPlace& place, const QString& city, QWidget* fallback)
{
    return new WindowsHomePhoto(place, city, fallback);
}

} // namespace orvanta
