/*
 * Shows a lookup button and, once that has been pressed, a details section for one place: hours,
 * phone, contact buttons and a folded tile of extras. The button runs recover(), which asks the
 * store's AI service and keeps the reply in m_override; refresh() then rebuilds the section from
 * the document in view by way of describePlaceInformation(). A generation number drops replies to
 * outdated lookups, and a listener on the automatic queue refreshes the section when a background
 * fill for this place ends. Link opening and a separate button for a place's images are here too.
 */
#include "ui/place_pieces/place_information.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/scope.h"
#include "core/text.h"
#include "localization_lookup.h"
#include "platform/url_launcher.h"
#include "services/automatic_place_information.h"
#include "services/places_store.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/venue_contact.h"
#include "ui/shared/action_group.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The interface language as the AI service expects it ("en", "zh-Hans").
QString informationLanguage(const QObject* context)
{
    QString tag = textsOf(context).localeName();
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    return tag;
}

QLabel* informationLabel(const QString& text, const TextStyle& style, const ThemeData& theme, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style.font(theme.fontFamilies));
    label->setWordWrap(true);
    return label;
}

// One row of the box: icon, small label, selectable value.
QWidget* informationRow(char32_t icon, const QString& title, const QString& value, const QString& key,
    const ThemeData& theme, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    auto* glyph = new ThemedGlyphLabel(icon, &ColorScheme::primary, 22, row);
    glyph->setAlignment(Qt::AlignTop);
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* caption = informationLabel(title, theme.text.labelMedium, theme, row);
    // Starts from the label's own palette and changes one role, so its other colours stay as they
    // were.
    QPalette muted = caption->palette();
    muted.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    caption->setPalette(muted);
    texts->addWidget(caption);
    QLabel* text = informationLabel(value, theme.text.bodyMedium, theme, row);
    text->setObjectName(key);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Strong focus lets the value be reached with Tab as well as by click, which selecting its
    // text by keyboard needs.
    text->setFocusPolicy(Qt::StrongFocus);
    texts->addWidget(text);
    layout->addLayout(texts, 1);
    return row;
}

// The bordered, rounded box around the two rows.
class InformationBox : public QFrame {
public:
    explicit InformationBox(QWidget* parent)
        : QFrame(parent)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ThemeData& theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.colors.outlineVariant, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole line
        // inside the widget: at a width of 100 the path runs from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// Opens a link without waiting for the outcome; a refusal is reported by openPlaceUrl itself.
void openPlaceUrlDetached(QWidget* context, const QUrl& link, UrlLauncher* launcher)
{
    // The values are passed as parameters, not captured: a coroutine copies its parameters into
    // its own frame, while captures would stay in this closure, which is gone once the function
    // returns.
    auto opening = [](QPointer<QWidget> on, QUrl target, UrlLauncher* with) -> QCoro::Task<void> {
        co_await openPlaceUrl(on, target, with);
    };
    runDetached(opening(context, link, launcher), QStringLiteral("open place link"));
}

} // namespace

UrlLauncher& placeUrlLauncher(const QObject* context)
{
    // A launcher published in the scope around the context comes first; otherwise the callers
    // share one desktop launcher, made on first need and kept until the program ends.
    if (UrlLauncher* published = Scope<UrlLauncher>::maybeOf(context))
        return *published;
    static DesktopUrlLauncher platform;
    return platform;
}

QCoro::Task<bool> openPlaceUrl(QPointer<QWidget> context, QUrl link, UrlLauncher* launcher)
{
    // An explicit launcher goes before the scope's. The choice is made before the wait and held as
    // a plain pointer, so the launcher must outlive the opening.
    UrlLauncher* target = launcher ? launcher : &placeUrlLauncher(context.data());
    bool opened = false;
    try {
        opened = co_await target->openExternal(link);
    } catch (...) {
        opened = false;
    }
    // The widget may have been deleted or hidden during the wait; the QPointer is null in the
    // first case. Either way the message is skipped and the caller still gets the result.
    if (!opened && context && context->isVisible())
        showSnackBar(context.data(), textsOf(context.data()).operationFailed());
    co_return opened;
}

// Turns a document into the plain values the section shows, without touching a widget. Missing
// values stay empty here; factsBox() puts the "unknown" texts in their place, and the other
// builders leave out what is empty.
PlaceInformationView describePlaceInformation(
    const Json& document, bool busy, bool takesDescription, bool automaticUnderWay)
{
    PlaceInformationView view;
    // A running automatic fill counts only while the document itself is still pending, so a
    // document with another status shows no bar for it.
    view.progress
        = busy || (automaticUnderWay && automaticInformationStatus(document) == QLatin1String("pending"));
    view.openingHours = venueText(document, "opening_hours");
    view.phone = venuePhoneNumber(document);
    view.call = venueCallUri(document);
    view.website = venueWebsiteUri(document);
    if (const std::optional<QDateTime> checked = venueCheckedAt(document))
        view.retrievedOn = checked->toLocalTime().date();
    // Read only when the host can take a description, so no apply button appears that would have
    // nothing to call.
    if (takesDescription)
        view.description = venueText(document, "description");
    view.sources = venueSources(document);
    // False means the section gets no "more" tile at all, instead of one that unfolds to nothing.
    view.options = !view.sources.isEmpty() || view.retrievedOn || !view.description.isEmpty();
    return view;
}

bool placeInformationLookupEnabled(const QString& name, bool busy, bool enabled)
{
    // The length is taken after trimming: " A " counts as one character and keeps the button
    // disabled, "Ab" enables it.
    return !busy && enabled && trimText(name).size() >= 2;
}

PlaceInformation::PlaceInformation(PlaceInformationOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("place-information"));
    // Has to run first, because refresh() uses m_lookup and m_layout without checking them.
    build();
    followAutomaticQueue();
    refresh();
}

PlaceInformation::~PlaceInformation() = default;

AutomaticPlaceInformation* PlaceInformation::automaticQueue() const
{
    // A queue given in the options goes before the store's own. Without one, only a
    // SupabasePlacesStore has a queue to offer; a null store or another kind fails the cast and
    // gives none.
    if (m_options.automatic)
        return m_options.automatic;
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_options.store))
        return &backend->automaticInformation();
    return nullptr;
}

bool PlaceInformation::automaticUnderWay() const
{
    // Besides leaving early, this makes sure that placeId holds a value before it is dereferenced
    // below.
    if (automaticInformationStatus(documentInView()) != QLatin1String("pending") || !m_options.placeId)
        return false;
    AutomaticPlaceInformation* queue = automaticQueue();
    return queue && queue->isUnderWay(*m_options.placeId);
}

void PlaceInformation::followAutomaticQueue()
{
    AutomaticPlaceInformation* queue = automaticQueue();
    // setOptions() comes here on each update; with the same queue the present subscription simply
    // stays.
    if (queue == m_followed)
        return;
    // The old subscription ends before the next one starts, so a queue no longer followed cannot
    // refresh this section.
    m_settled.cancel();
    m_followed = queue;
    if (!queue)
        return;
    // The fill's end, whatever came of it, ends the progress shown for it; a stored answer reaches
    // the section through its host as a new document.
    const AliveToken alive = m_alive.token();
    m_settled = queue->listenSettled([this, alive](const QString& placeId) {
        // An empty placeId equals no string, so a place without an id ignores every settled fill.
        if (alive && m_options.placeId == placeId)
            refresh();
    });
}

void PlaceInformation::setOptions(PlaceInformationOptions options)
{
    // Makes the points comparable one number at a time: two missing points are equal, and a point
    // that appears or disappears counts as a change.
    const auto coordinate
        = [](const std::optional<PlacePoint>& point, bool latitude) -> std::optional<double> {
        if (!point)
            return std::nullopt;
        return latitude ? point->latitude : point->longitude;
    };
    // Compared before m_options is overwritten. Only name, address, point and store make it
    // another place; a new placeId or enabled flag keeps the section open and a running lookup
    // valid.
    const bool otherPlace = options.name != m_options.name || options.address != m_options.address
        || coordinate(options.point, true) != coordinate(m_options.point, true)
        || coordinate(options.point, false) != coordinate(m_options.point, false)
        || options.store != m_options.store;
    m_options = std::move(options);
    followAutomaticQueue();
    if (otherPlace) {
        // Whatever was looked up belongs to the place as it was; a lookup still running is dropped.
        m_override.reset();
        m_shown = false;
        m_busy = false;
        // Makes the running lookup stale: one started as generation 4 finds 5 when it resumes and
        // returns without touching m_busy, which is why the flag is cleared here.
        ++m_generation;
    }
    refresh();
}

void PlaceInformation::build()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    auto* lookup = new AppButton(ButtonVariant::outlined, QString(), this);
    lookup->setObjectName(QStringLiteral("recover-place-information"));
    const AliveToken alive = m_alive.token();
    connect(lookup, &QAbstractButton::clicked, this, [this, alive] {
        if (alive)
            runDetached(recover(), QStringLiteral("place information lookup"));
    });
    m_lookup = lookup;
    m_layout->addWidget(lookup);
}

void PlaceInformation::refresh()
{
    const AppLocalizations& texts = textsOf(this);
    // The cast relies on build(), which puts an AppButton into m_lookup.
    auto* lookup = static_cast<AppButton*>(m_lookup);
    lookup->setText(m_busy ? texts.findingPlaceInformation() : texts.fetchPlaceInformation());
    const ThemeData& theme = Theme::of(this);
    lookup->setIcon(
        m_busy ? QIcon() : materialIcon(0xe87a, theme.button(ButtonVariant::outlined).foreground, 18));
    lookup->setEnabled(placeInformationLookupEnabled(m_options.name, m_busy, m_options.enabled));
    auto* spinner = lookup->findChild<CircularProgress*>(QStringLiteral("place-information-spinner"));
    // The spinner is made at the first busy refresh, then found again by name and only shown or
    // hidden.
    if (!spinner && m_busy) {
        spinner = new CircularProgress(lookup, 16);
        spinner->setObjectName(QStringLiteral("place-information-spinner"));
    }
    if (spinner) {
        // Centres the 16-pixel spinner vertically, at y = 12 in a button 40 high. The size hint
        // stands in when the button has not yet been laid out to its full height.
        spinner->move(14, (std::max(lookup->height(), lookup->sizeHint().height()) - 16) / 2);
        spinner->setVisible(m_busy);
    }
    rebuildDetails();
}

void PlaceInformation::rebuildDetails()
{
    if (m_details) {
        // Out of the tree at once, deleted later: one of its buttons may be what led here.
        m_details->hide();
        m_details->setParent(nullptr);
        m_details->deleteLater();
        m_details = nullptr;
    }
    // With the section closed, as after a change of place, the next one starts folded and may
    // announce its progress again.
    if (!m_shown) {
        m_optionsExpanded = false;
        m_announced = false;
        return;
    }
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    // Each rebuild takes a fresh snapshot, and the widgets below are made from it alone; a changed
    // document shows only after another refresh().
    const PlaceInformationView view = describePlaceInformation(
        documentInView(), m_busy, bool(m_options.onApplyDescription), automaticUnderWay());

    auto* details = new QWidget(this);
    details->setObjectName(QStringLiteral("place-information-details"));
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* heading = informationLabel(texts.venueDetailsTitle(), theme.text.titleMedium, theme, details);
    heading->setObjectName(QStringLiteral("place-information-heading"));
    heading->setAccessibleName(texts.venueDetailsTitle());
    column->addWidget(heading);

    addProgress(column, details, view.progress);
    column->addWidget(factsBox(view, details));
    addContact(column, details, view);
    if (view.options)
        addOptions(column, details, view);

    m_details = details;
    m_layout->addWidget(details);
}

// "Finding…" with a bar while the lookup runs, said aloud once when it appears.
void PlaceInformation::addProgress(QVBoxLayout* column, QWidget* details, bool progress)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    if (progress) {
        QLabel* finding
            = informationLabel(texts.findingPlaceInformation(), theme.text.bodyMedium, theme, details);
        finding->setObjectName(QStringLiteral("place-information-progress"));
        finding->setAccessibleName(texts.findingPlaceInformation());
        column->addWidget(finding);
        auto* bar = new LinearProgress(details);
        column->addWidget(bar);
        // Each refresh makes a new label, so the flag, which outlives them, is what keeps the same
        // lookup from being announced again.
        if (!m_announced) {
            // A live region: screen readers say it once when the progress appears.
            m_announced = true;
            QAccessibleEvent announce(finding, QAccessible::Alert);
            QAccessible::updateAccessibility(&announce);
        }
    } else {
        // Progress has ended, so the next one is announced as new.
        m_announced = false;
    }
}

// Opening hours and phone, with their unknown texts when the document lacks them.
QWidget* PlaceInformation::factsBox(const PlaceInformationView& view, QWidget* details)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* box = new InformationBox(details);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(informationRow(0xe8b5, texts.openingHoursTitle(),
        view.openingHours.isEmpty() ? texts.hoursUnknown() : view.openingHours,
        QStringLiteral("place-information-hours"), theme, box));
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // The style removes the frame's own line, leaving the one-pixel-high background as the
    // divider.
    divider->setStyleSheet(
        QStringLiteral("background:%1;border:none").arg(theme.colors.outlineVariant.name()));
    rows->addWidget(divider);
    rows->addWidget(informationRow(0xe0cd, texts.venuePhone(), view.phone.value_or(texts.phoneUnknown()),
        QStringLiteral("place-information-phone"), theme, box));
    return box;
}

// Call and website buttons, side by side, for what the document offers.
void PlaceInformation::addContact(QVBoxLayout* column, QWidget* details, const PlaceInformationView& view)
{
    const AppLocalizations& texts = textsOf(this);
    QList<QWidget*> contact;
    if (view.call) {
        auto* call = new AppButton(ButtonVariant::outlined, 0xe0cd, texts.callVenue(), details);
        call->setObjectName(QStringLiteral("place-information-call"));
        // The handler keeps its own copy, because the view is a local of rebuildDetails() and is
        // gone by the time of a click.
        const QUrl link = *view.call;
        connect(call, &QAbstractButton::clicked, this, [this, link] { open(link); });
        contact.append(call);
    }
    if (view.website) {
        auto* website
            = new AppButton(ButtonVariant::outlined, MaterialIcons::language, texts.venueWebsite(), details);
        website->setObjectName(QStringLiteral("place-information-website"));
        const QUrl link = *view.website;
        connect(website, &QAbstractButton::clicked, this, [this, link] { open(link); });
        contact.append(website);
    }
    // With neither a number to call nor a website, no group is added, so the column gets no empty
    // row.
    if (!contact.isEmpty()) {
        auto* group = new ActionGroup(contact, std::nullopt, 180, details);
        group->setObjectName(QStringLiteral("place-information-contact"));
        column->addWidget(group);
    }
}

// The folded "more" tile: the retrieval date, the description to apply and the sources.
void PlaceInformation::addOptions(QVBoxLayout* column, QWidget* details, const PlaceInformationView& view)
{
    const AppLocalizations& texts = textsOf(this);
    auto* tile = new QToolButton(details);
    tile->setObjectName(QStringLiteral("place-information-options"));
    tile->setText(texts.morePlaceInformation());
    tile->setAutoRaise(true);
    tile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setAccessibleName(texts.morePlaceInformation());
    column->addWidget(tile);

    QWidget* body = optionsBody(view, details);
    // The body is new after each rebuild; the member restores the state the user left it in.
    body->setVisible(m_optionsExpanded);
    const auto showExpansion = [tile](bool open) {
        tile->setIcon(materialIcon(open ? 0xe5ce : 0xe5cf, Theme::of(tile).colors.onSurfaceVariant, 20));
    };
    showExpansion(m_optionsExpanded);
    // The body is the connection's context object, so the connection ends with it. Tile and body
    // are both children of the same details widget.
    connect(tile, &QAbstractButton::clicked, body, [this, body, showExpansion] {
        // The choice outlives rebuilds of the section until the place changes.
        m_optionsExpanded = !m_optionsExpanded;
        body->setVisible(m_optionsExpanded);
        showExpansion(m_optionsExpanded);
    });
    column->addWidget(body);
}

QWidget* PlaceInformation::optionsBody(const PlaceInformationView& view, QWidget* details)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* body = new QWidget(details);
    body->setObjectName(QStringLiteral("place-information-options-body"));
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(16, 0, 16, 0);
    lines->setSpacing(4);
    if (view.retrievedOn) {
        QLabel* date = informationLabel(
            texts.informationDate() + QStringLiteral(": ") + displayDate(*view.retrievedOn, texts),
            theme.text.bodySmall, theme, body);
        date->setObjectName(QStringLiteral("place-information-date"));
        lines->addWidget(date);
    }
    if (!view.description.isEmpty()) {
        auto* apply = new AppButton(ButtonVariant::text, texts.applyDescription(), body);
        apply->setObjectName(QStringLiteral("place-information-apply-description"));
        apply->setEnabled(m_options.enabled);
        const QString description = view.description;
        connect(apply, &QAbstractButton::clicked, this, [this, description] {
            // Checked and read at the click, so the handler called is the one in the options at
            // that moment.
            if (m_options.enabled && m_options.onApplyDescription)
                m_options.onApplyDescription(description);
        });
        lines->addWidget(apply, 0, Qt::AlignLeft);
    }
    for (const QUrl& source : view.sources) {
        // The button shows just the host to stay short; the tooltip has the full address.
        auto* link = new AppButton(ButtonVariant::text, source.host(), body);
        link->setObjectName(QStringLiteral("place-information-source"));
        link->setToolTip(source.toString());
        connect(link, &QAbstractButton::clicked, this, [this, source] { open(source); });
        lines->addWidget(link, 0, Qt::AlignLeft);
    }
    return body;
}

// Runs one lookup: opens the section, asks the store, hands the reply to the host and then shows
// it. Nothing is thrown to the caller for a failed request; it ends in a message.
QCoro::Task<void> PlaceInformation::recover()
{
    // A second call while a lookup runs does nothing, so at most one lookup counts as current.
    if (m_busy || !m_options.enabled)
        co_return;
    // Set before the request, so the section opens at once with its progress, and it stays open if
    // the request fails.
    m_shown = true;
    if (automaticUnderWay()) {
        // The automatic fill is under way; the section shows its progress instead of asking again.
        refresh();
        co_return;
    }
    // The number marks this lookup; setOptions() raises the counter when the place changes.
    const quint64 generation = ++m_generation;
    m_busy = true;
    refresh();

    QPointer<PlaceInformation> self(this);
    const AliveToken alive = m_alive.token();
    // The order matters: the widget's existence is tested before its member is read. The
    // references are to locals in the coroutine's frame, which last as long as the lambda.
    const auto current = [&] { return alive && self && m_generation == generation; };
    PlacesStore* store = m_options.store;
    // The request carries name, address and language but not the point, although a changed point
    // also makes the lookup stale.
    Json request = Json::object();
    request["action"] = "place_info";
    request["name"] = toJson(trimText(m_options.name));
    request["address"] = toJson(m_options.address);
    request["language"] = toJson(informationLanguage(this));
    bool failed = false;
    try {
        // Thrown inside the try, so a missing store ends in the same message as a failed request.
        if (!store)
            throw StateError(QStringLiteral("No data layer"));
        QCoro::Task<Json> asked = store->aiRequest(std::move(request));
        Json reply = co_await std::move(asked);
        if (current()) {
            // A document too large to store is no answer either.
            if (!placeInformationFits(reply))
                throw FormatError(QStringLiteral("Place information too large"));
            // Copied because setOptions() may replace m_options while the host is still storing
            // the reply.
            std::function<QCoro::Task<void>(Json)> onInformation = m_options.onInformation;
            if (onInformation) {
                // The host stores the reply before it is shown; if storing throws, m_override
                // keeps its earlier value and the failure message appears.
                QCoro::Task<void> stored = onInformation(reply);
                co_await std::move(stored);
            }
            // Storing may have waited too, so the place can have changed since the check above.
            if (current())
                m_override = std::move(reply);
        }
    } catch (...) {
        failed = true;
    }
    // A stale lookup leaves without clearing m_busy, since the flag may by now belong to a newer
    // one.
    if (!current())
        co_return;
    if (failed)
        showSnackBar(this, textsOf(this).aiUnavailable());
    // Cleared after success and failure alike, so the button can be used again.
    m_busy = false;
    refresh();
}

void PlaceInformation::open(const QUrl& link)
{
    openPlaceUrlDetached(this, link, m_options.launcher);
}

void PlaceInformation::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Texts, fonts and colours are fixed when the labels are made, so either change needs the
    // section rebuilt.
    if (event->type() == QEvent::LanguageChange || isThemeEvent(event->type()))
        refresh();
}

LocationImagesButton::LocationImagesButton(
    QString name, QString address, bool enabled, UrlLauncher* launcher, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_address(std::move(address))
    , m_enabled(enabled)
    , m_launcher(launcher)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new AppButton(ButtonVariant::outlined, MaterialIcons::photoLibrary, QString(), this);
    button->setObjectName(QStringLiteral("location-images"));
    // The link is built at the click from the members, so it follows the last setPlace() without a
    // new connection.
    connect(button, &QAbstractButton::clicked, this,
        [this] { openPlaceUrlDetached(this, locationImagesUri(m_name, m_address), m_launcher); });
    m_button = button;
    layout->addWidget(button);
    refresh();
}

void LocationImagesButton::setPlace(QString name, QString address, bool enabled)
{
    m_name = std::move(name);
    m_address = std::move(address);
    m_enabled = enabled;
    refresh();
}

void LocationImagesButton::refresh()
{
    m_button->setText(textsOf(this).locationImages());
    // A name of nothing but spaces counts as none and disables the button, even when the host
    // enables it.
    m_button->setEnabled(m_enabled && !trimText(m_name).isEmpty());
}

void LocationImagesButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace orvanta
