/*
 * Lets the user set two ports and an optional speed for a boat transfer, and hands the result to
 * the awaiting opener. openMarineConnectionPage() pushes the page, whose constructor puts up a
 * spinner and starts loadPorts(); that ends in either the form or an unavailable message. The port
 * fields report through portChanged and the speed through textChanged, and both lead to
 * refreshConfirm(), which sets the button by valid(). confirm() fills a shared box before it pops
 * the page, and the opener reads that box only after a true pop.
 */
#include "routes/ui/marine_connection_page.h"

#include "app_localizations.h"
#include "core/json.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/readable_column.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/styled_text.h"
#include "ui/shared/texts_of.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStringListModel>
#include <QVBoxLayout>
#include <cmath>

namespace orvanta {

namespace {

constexpr int kMaxPortSuggestions = 40;
constexpr char32_t kPortAnchorIcon = 0xf1cd;

// A missing code and a code that is not in the list both give none, which sends showForm() on to
// the nearest port.
std::optional<MarinePort> portOfCode(const QList<MarinePort>& ports, const std::optional<QString>& code)
{
    if (code)
        for (const MarinePort& port : ports)
            if (port.code == *code)
                return port;
    return std::nullopt;
}

} // namespace

QList<MarinePort> marinePortSuggestions(const QList<MarinePort>& ports, const QString& text)
{
    const QString needle = text.trimmed().toLower();
    QList<MarinePort> found;
    for (const MarinePort& port : ports) {
        // Tested before each match, so the scan ends once 40 ports are found; later matches come
        // into view only as the text gets more specific.
        if (found.size() == kMaxPortSuggestions)
            break;
        if (needle.isEmpty() || port.label().toLower().contains(needle))
            found.append(port);
    }
    return found;
}

std::optional<double> marineSpeedKnots(const QString& text)
{
    QString plain = text.trimmed();
    // A comma is read as a decimal point, not as a group separator: "1,234.5" turns into
    // "1.234.5", which fails to parse and gives none.
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    // Only the plain ASCII number form: other digit systems and words such as "Infinity" are no speed.
    for (QChar c : plain)
        if (c.unicode() > 0x7f || (c.isLetter() && c != QLatin1Char('e') && c != QLatin1Char('E')))
            return std::nullopt;
    // Parsed in the C locale, so the user's own locale cannot change what a point means. "1e1"
    // reads as 10 and "-5" as -5; the range is left to marineConnectionValid().
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool marineConnectionValid(const std::optional<MarinePort>& departure,
    const std::optional<MarinePort>& arrival, const QString& speed)
{
    if (!departure || !arrival || departure->code == arrival->code)
        return false;
    // Blank text has to pass before parsing, because marineSpeedKnots() gives none for it just as
    // it does for bad text.
    if (speed.trimmed().isEmpty())
        return true;
    const std::optional<double> knots = marineSpeedKnots(speed);
    // Both ends are included: "60" passes, while "60,5" becomes 60.5 and fails, as does "0.5".
    return knots && std::isfinite(*knots) && *knots >= 1 && *knots <= 60;
}

MarinePortField::MarinePortField(QList<MarinePort> ports, std::optional<MarinePort> chosen, QWidget* parent)
    : QWidget(parent)
    , m_ports(std::move(ports))
    , m_port(std::move(chosen))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);
    auto* icon = new ThemedGlyphLabel(kPortAnchorIcon, &ColorScheme::onSurfaceVariant, 20, this);
    row->addWidget(icon);
    m_input = new FormattedLineEdit(this);
    m_input->addFormatter(std::make_shared<InitialCapitalization>());
    m_input->setText(m_port ? m_port->label() : QString());
    row->addWidget(m_input, 1);
    // An empty popup shows nothing at all; the user must learn that the port is not in the list.
    m_notFound = styledText(
        textsOf(parent ? static_cast<QObject*>(parent) : this).noPortFound(), &TextTheme::bodySmall, this);
    m_notFound->setObjectName(QStringLiteral("marine-port-not-found"));
    m_notFound->setStyleSheet(
        QStringLiteral("color: %1").arg(Theme::of(this).colors.onSurfaceVariant.name()));
    m_notFound->setVisible(false);
    column->addWidget(m_notFound);
    m_model = new QStringListModel(this);
    m_completer = new QCompleter(m_model, this);
    // The list is filtered here already (contains, at most 40); the completer only shows it.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(8);
    // Attached with setWidget() rather than as the line edit's own completer, so the popup opens
    // through complete() and a pick changes the text through choose().
    m_completer->setWidget(m_input);
    refreshSuggestions();
    // textEdited comes from the user's typing, not from setText(). Typing drops the chosen port at
    // once, so port() does not go on naming a port that the text has moved away from.
    connect(m_input, &QLineEdit::textEdited, this, [this] {
        if (m_choosing)
            return;
        const bool had = m_port.has_value();
        m_port.reset();
        refreshSuggestions();
        m_completer->complete();
        // An edit that starts without a port leaves port() as it was, so listeners hear only of
        // the first edit after a choice.
        if (had)
            emit portChanged();
    });
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
        [this](const QModelIndex& index) {
            // The completer shows the model's rows unfiltered, so a popup row is also an index
            // into m_suggestions. This holds because refreshSuggestions() sets the list and the
            // model together.
            if (index.row() >= 0 && index.row() < m_suggestions.size())
                choose(m_suggestions[index.row()]);
        });
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        QAbstractItemView* popup = m_completer->popup();
        const QModelIndex current = popup->isVisible() ? popup->currentIndex() : QModelIndex();
        // A highlighted popup row wins. Otherwise Enter takes row 0, the first suggestion, but
        // only while no port is chosen; with a port set the row is -1, so another Enter does not
        // swap it for the first match.
        const int row = current.isValid() ? current.row() : (m_suggestions.isEmpty() || m_port ? -1 : 0);
        if (row >= 0 && row < m_suggestions.size())
            choose(m_suggestions[row]);
    });
}

void MarinePortField::refreshSuggestions()
{
    m_suggestions = marinePortSuggestions(m_ports, m_input->text());
    QStringList labels;
    for (const MarinePort& port : m_suggestions)
        labels.append(port.label());
    m_model->setStringList(labels);
    // Blank text does not count as a failed search, even when the port list itself is empty.
    m_notFound->setVisible(m_suggestions.isEmpty() && !m_input->text().trimmed().isEmpty());
}

// The argument may refer into m_suggestions, which refreshSuggestions() replaces, so it must be
// read before that call and not after. portChanged goes out last, when port, text and suggestions
// agree.
void MarinePortField::choose(const MarinePort& port)
{
    // While this is set the textEdited handler returns at once, so writing the label cannot clear
    // the port just stored.
    m_choosing = true;
    m_port = port;
    m_input->setText(port.label());
    m_choosing = false;
    m_completer->popup()->hide();
    refreshSuggestions();
    emit portChanged();
}

MarineConnectionPage::MarineConnectionPage(MarineConnectionPageArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("marine-connection-page"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AppBar(texts.marineRoute(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(20, 16, 20, 16);
    m_body->setSpacing(12);
    // Two fields and a button across a 1920 px window are hard to follow: the page keeps the column.
    keepReadableColumn(body, 20);
    m_progress = new CircularProgress(body);
    m_progress->setObjectName(QStringLiteral("marine-ports-loading"));
    m_body->addStretch(1);
    m_body->addWidget(m_progress, 0, Qt::AlignCenter);
    m_body->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // Started last: the task runs at once up to its first suspension, and without routes it
    // reaches showUnavailable() before the constructor returns, so m_body and m_progress must
    // already exist.
    runDetached(loadPorts(), QStringLiteral("sea ports"));
}

QCoro::Task<void> MarineConnectionPage::loadPorts()
{
    // The page can be deleted while the ports are awaited. The coroutine then goes on, and this
    // pointer turns null.
    const QPointer<MarineConnectionPage> self(this);
    QList<MarinePort> ports;
    bool failed = !m_args.routes;
    if (!failed) {
        try {
            ports = co_await m_args.routes->ports();
        } catch (...) {
            failed = true;
        }
    }
    // Between the await and this test only locals are touched, also when the load throws; members
    // may be used again only after it.
    if (!self)
        co_return;
    if (failed)
        self->showUnavailable();
    else
        self->showForm(ports);
}

void MarineConnectionPage::showUnavailable()
{
    const AppLocalizations& texts = textsOf(this);
    QWidget* body = m_progress->parentWidget();
    delete m_progress;
    m_progress = nullptr;
    auto* label = styledText(texts.connectionUnavailable(), &TextTheme::bodyLarge, body);
    label->setObjectName(QStringLiteral("marine-ports-unavailable"));
    // The body held a stretch, the spinner and a stretch. Deleting the spinner took its layout
    // item along, so index 1 now lies between the two stretches and the message is centred in its
    // place.
    m_body->insertWidget(1, label, 0, Qt::AlignCenter);
}

void MarineConnectionPage::showForm(const QList<MarinePort>& ports)
{
    const AppLocalizations& texts = textsOf(this);
    QWidget* body = m_progress->parentWidget();
    delete m_progress;
    m_progress = nullptr;
    // takeAt() hands the item to the caller, who must delete it. The spinner is gone already, so
    // what is left here is the two stretches.
    while (QLayoutItem* item = m_body->takeAt(0))
        delete item;
    // Preset once, from the stored codes or the ports nearest the stops.
    std::optional<MarinePort> departure = portOfCode(ports, m_args.connection.fromPort);
    if (!departure)
        departure = MarineRoutes::nearest(ports, m_args.from);
    // The two presets are found separately, so stops close to one port can both get it. The equal
    // codes then keep the confirm button disabled until one of them is changed.
    std::optional<MarinePort> arrival = portOfCode(ports, m_args.connection.toPort);
    if (!arrival)
        arrival = MarineRoutes::nearest(ports, m_args.to);

    auto* title
        = styledText(m_args.fromName + QStringLiteral(" → ") + m_args.toName, &TextTheme::titleMedium, body);
    title->setWordWrap(true);
    m_body->addWidget(title);
    m_departureField = new MarinePortField(ports, departure, body);
    m_departureField->setObjectName(QStringLiteral("marine-departure-port"));
    m_departureField->input()->setObjectName(QStringLiteral("marine-departure-port-input"));
    m_body->addWidget(new LabeledInput(texts.departurePort(), m_departureField, {}, nullptr, false, body));
    m_arrivalField = new MarinePortField(ports, arrival, body);
    m_arrivalField->setObjectName(QStringLiteral("marine-arrival-port"));
    m_arrivalField->input()->setObjectName(QStringLiteral("marine-arrival-port-input"));
    m_body->addWidget(new LabeledInput(texts.arrivalPort(), m_arrivalField, {}, nullptr, false, body));
    m_speed = new FormattedLineEdit(body);
    m_speed->setObjectName(QStringLiteral("marine-speed"));
    m_speed->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (m_args.connection.speedKnots)
        m_speed->setText(numberText(*m_args.connection.speedKnots));
    m_body->addWidget(new LabeledInput(texts.boatSpeed(), m_speed, {}, nullptr, false, body));
    auto* scope = styledText(texts.marineRouteScope(), &TextTheme::bodySmall, body);
    scope->setWordWrap(true);
    m_body->addWidget(scope);
    m_confirm = new AppButton(ButtonVariant::filled, MaterialIcons::check, texts.confirm(), body);
    m_confirm->setObjectName(QStringLiteral("confirm-marine-route"));
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
    m_body->addWidget(m_confirm, 0, Qt::AlignLeading);
    m_body->addStretch(1);
    connect(m_departureField, &MarinePortField::portChanged, this, [this] { refreshConfirm(); });
    connect(m_arrivalField, &MarinePortField::portChanged, this, [this] { refreshConfirm(); });
    connect(m_speed, &QLineEdit::textChanged, this, [this] { refreshConfirm(); });
    // The presets were set before the signals were connected, so the button's first state has to
    // be worked out here.
    refreshConfirm();
}

bool MarineConnectionPage::valid() const
{
    // The departure field stands for all three inputs, since showForm() creates them together.
    // While it is null, during loading or after a failure, the page is not valid.
    return m_departureField
        && marineConnectionValid(m_departureField->port(), m_arrivalField->port(), m_speed->text());
}

void MarineConnectionPage::refreshConfirm()
{
    if (m_confirm)
        m_confirm->setEnabled(valid());
}

void MarineConnectionPage::confirm()
{
    // confirm() is public and can be called without the button, so it checks for itself. Past this
    // point both ports are known to be set.
    if (!valid())
        return;
    // Built afresh instead of copied: the target and the departure date are carried over, and the
    // ports and speed come from the form. Clearing the speed therefore drops a stored one.
    TourConnection connection;
    connection.mode = QStringLiteral("boat");
    connection.target = m_args.connection.target;
    connection.departureDate = m_args.connection.departureDate;
    connection.fromPort = m_departureField->port()->code;
    connection.toPort = m_arrivalField->port()->code;
    if (!m_speed->text().trimmed().isEmpty())
        connection.speedKnots = marineSpeedKnots(m_speed->text());
    *m_result = connection;
    // The box must be filled before the pop, because the opener reads it once its await completes.
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop(true);
}

QCoro::Task<std::optional<TourConnection>> openMarineConnectionPage(
    QWidget* context, MarineConnectionPageArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* page = new MarineConnectionPage(std::move(args), context);
    // QVariant has no place for a connection, and the page may be gone when the push completes.
    const std::shared_ptr<std::optional<TourConnection>> result = page->resultBox();
    const QVariant popped = co_await navigator->pushPage(page, QStringLiteral("marine-connection"));
    // A result that does not convert to true counts as going back; an invalid QVariant converts to
    // false.
    if (!popped.toBool())
        co_return std::nullopt;
    co_return *result;
}

} // namespace orvanta
