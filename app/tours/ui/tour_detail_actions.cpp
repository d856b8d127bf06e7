/*
 * Decides which actions a tour's detail page offers, lays them out as a grid of buttons, and runs
 * each action as a coroutine. The page's state is condensed into plain inputs, turned into a plan,
 * and combined with the links that are set to give the grid, the group button and the costs
 * button. The coroutines share the page's busy flag and test it before they start. Since the page
 * can vanish while a dialog, another page or the store is awaited, they hold it through a QPointer
 * and check that before touching it again. Values needed after a wait are copied out beforehand.
 */
#include "tours/ui/tour_detail_actions.h"

#include "app_localizations.h"
#include "core/ids.h"
#include "links/account.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "links/sharing.h"
#include "links/tours.h"
#include "links/transfer.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tour_list.h"
#include "ui/shared/action_group.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcTourDetail, "orvanta.tours.detail")

constexpr char32_t kActionShareIcon = 0xe80d, kActionPreviewIcon = 0xe55b, kActionPrintIcon = 0xe8ad,
                   kActionAddLocationIcon = 0xe567, kActionCostsIcon = 0xef6e, kActionGroupIcon = 0xe7ef;
// Upper limit for the wait in revoke(), 15 seconds, so that a silent backend does not hold the
// page busy indefinitely.
constexpr qint64 kActionRevokeTimeoutMs = 15000;
// Multiplied by the text scale before use, so enlarged text drops to a single column sooner.
constexpr double kActionMinColumnWidth = 135;

// Reads a text field leniently: a row that is no object, a missing key and a value of another type
// all give an empty string, so callers cannot tell these cases from a stored empty text.
QString actionText(const Json& row, const char* key)
{
    if (!row.is_object())
        return {};
    const auto found = row.find(key);
    if (found == row.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

// Pure decision without widgets or page access. Print, preview and addAll are not assigned here
// and keep the defaults of the plan struct.
TourDetailActionPlan tourDetailActionPlan(const TourDetailActionInputs& in)
{
    TourDetailActionPlan plan;
    plan.edit = in.own || in.hasOnEdit;
    // A shared tour that can be removed gets the remove action too, although the user does not own
    // it; tourDeleteQuestion() then picks the matching wording.
    plan.remove = in.own || in.hasOnDelete || in.removable;
    plan.share = in.own;
    plan.addAllEnabled = !in.busy && in.hasStops;
    plan.group = in.own;
    // Unlike the group flag, which decides whether the button appears at all, this one only
    // decides whether it can be pressed. A tour without a text id therefore shows the button
    // disabled.
    plan.groupEnabled = in.own && !in.busy && in.textId;
    // Expenses need a text id as well as ownership or a group store. Without them the costs button
    // is left out instead of being disabled.
    plan.costs = (in.own || in.groupStore) && in.textId;
    return plan;
}

// Removable is tested first and wins over a delete handler. deleteOrRemove() takes its branch from
// the same result, so the question asked and the operation run stay in step.
TourDeleteQuestion tourDeleteQuestion(bool removable, bool hasOnDelete)
{
    if (removable)
        return TourDeleteQuestion::endSharing;
    return hasOnDelete ? TourDeleteQuestion::deleteGroupTour : TourDeleteQuestion::deleteTour;
}

QString tourDeleteQuestionText(TourDeleteQuestion question, const AppLocalizations& texts)
{
    switch (question) {
    // The cases are listed without a default, which lets the compiler warn when a new question has
    // no text. The last case leaves the switch so that the function returns on every path.
    case TourDeleteQuestion::endSharing:
        return texts.endSharingConfirm();
    case TourDeleteQuestion::deleteGroupTour:
        return texts.deleteGroupTourConfirm();
    case TourDeleteQuestion::deleteTour:
        break;
    }
    return texts.deleteTourConfirm();
}

// A label made of blanks becomes empty, which revoke() takes as having no label to show.
QString tourShareRowLabel(const Json& row)
{
    return actionText(row, "recipient_label").trimmed();
}

// Three actions share one row and other counts use two columns, but when the width is too small
// everything goes into one column. At scale 1, three actions need 3 * 135 = 405 pixels; two or
// four need 270, and at scale 1.3 they need 351.
int tourDetailActionColumns(int actionCount, double width, double textScale)
{
    const int columns = actionCount == 3 ? 3 : 2;
    return width < columns * kActionMinColumnWidth * textScale ? 1 : columns;
}

// Gives the same id for as long as the same choice is repeated, and a fresh one as soon as any
// part of it differs. That lets a retry after a failure be matched with the first attempt.
QString TourConversionRequest::requestId(const QString& tourId, const std::optional<QString>& groupId,
    const Json& revision, const std::optional<QString>& copyName)
{
    const auto textOrNull = [](const std::optional<QString>& value) {
        return value ? Json(value->toStdString()) : Json(nullptr);
    };
    // Serialising as a JSON array keeps the parts apart and keeps an absent value distinct from an
    // empty one: tour t1 without group, revision or copy name gives ["t1",null,null,null], while
    // an empty copy name ends in "" instead.
    const Json fingerprint = Json::array({ Json(tourId.toStdString()), textOrNull(groupId),
        revision.is_null() ? Json(nullptr) : revision, textOrNull(copyName) });
    const QString text = QString::fromStdString(fingerprint.dump());
    // The stored fingerprint is optional, so the first call, or the first after clear(), differs
    // from any text and creates an id.
    if (m_fingerprint != text) {
        m_fingerprint = text;
        m_requestId = uuidV4();
    }
    return m_requestId;
}

// To be called once a request has succeeded; otherwise a later conversion with the same choice
// would reuse the finished request's id.
void TourConversionRequest::clear()
{
    m_fingerprint.reset();
    m_requestId.clear();
}

// --- The action area ---

TourDetailActions::TourDetailActions(
    QList<TourDetailAction> actions, std::optional<TourDetailAction> extra, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_extra(std::move(extra))
    , m_compact(compact)
{
    setObjectName(QStringLiteral("tour-detail-actions"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the surrounding layout ask heightForWidth(), since the number of rows and the label
    // wrapping both depend on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QList<TourDetailAction> all = m_actions;
    if (m_extra)
        all.append(*m_extra);
    for (const TourDetailAction& action : all) {
        auto* button = new AppButton(ButtonVariant::outlined, action.icon, action.label, this);
        button->setObjectName(action.key);
        // An empty callback is how a caller asks for a visible but disabled button.
        button->setEnabled(bool(action.callback));
        if (action.callback) {
            // The loop variable refers to a list that dies with the constructor, so the click
            // handler needs its own copy of the callback.
            const auto callback = action.callback;
            connect(button, &QAbstractButton::clicked, this, [callback] { callback(); });
        }
        // The order matters: arrange() finds buttons by index, first the regular actions and then
        // the extra one last.
        m_buttons.append(button);
    }
}

double TourDetailActions::textScale() const
{
    return TextScaler::of(this).factor;
}

// Must follow the font the buttons draw with, text scale included, or the measured label heights
// would not fit the real text.
QFont TourDetailActions::labelFont() const
{
    TextStyle style = Theme::of(this).text.labelLarge;
    style.size *= textScale();
    return style.font(Theme::of(this).fontFamilies);
}

// Lays the label out the way a word-wrapping button would and adds up the line heights. The sum is
// rounded up so the last line is not clipped: three lines of 20.2 give 60.6 and so 61.
int TourDetailActions::labelHeight(const QString& label, int width) const
{
    QTextLayout layout(label, labelFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Callers subtract the button's inner space from the width, which can go below zero in a
        // very narrow area; a line width of at least 1 keeps the layout valid.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

int TourDetailActions::columnsAt(int width) const
{
    return tourDetailActionColumns(int(m_actions.size()), width, textScale());
}

// One height serves all buttons, the tallest label deciding, so that the rows line up. The compact
// or regular base height is the lower bound.
int TourDetailActions::buttonHeightAt(int width) const
{
    const int columns = columnsAt(width);
    // The gaps are taken off before dividing, and the division rounds down. With 420 pixels, three
    // columns and a gap of 8, each cell gets (420 - 16) / 3 = 134. arrange() repeats this formula,
    // so both must change together.
    const int regularWidth = (width - (columns - 1) * spacing()) / columns;
    int height = m_compact ? 46 : 50;
    for (const TourDetailAction& action : m_actions)
        height = std::max(height, labelHeight(action.label, regularWidth - 46) + 20);
    // The extra button spans the full width, so its label is measured against that and wraps later
    // than the others.
    if (m_extra)
        height = std::max(height, labelHeight(m_extra->label, width - 46) + 20);
    return height;
}

int TourDetailActions::heightForWidth(int width) const
{
    const int columns = columnsAt(width);
    // Rounds up to whole rows: five actions in two columns take (5 + 1) / 2 = 3 rows, and an extra
    // action makes it 4.
    const int rows = int((m_actions.size() + columns - 1) / columns) + (m_extra ? 1 : 0);
    // Without this exit, no rows would count minus one gap and give a negative height.
    if (rows == 0)
        return 0;
    return rows * buttonHeightAt(width) + (rows - 1) * spacing();
}

QSize TourDetailActions::sizeHint() const
{
    // Before the first layout the widget may have no useful width, so the hint assumes at least
    // 320 pixels instead of measuring labels in a sliver.
    const int width = std::max(this->width(), 320);
    return { width, heightForWidth(width) };
}

QSize TourDetailActions::minimumSizeHint() const
{
    // Zero width lets the layout shrink the area freely, while the height is still the one needed
    // at the current width.
    return { 0, heightForWidth(std::max(width(), 1)) };
}

void TourDetailActions::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void TourDetailActions::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes the label heights and a new direction mirrors the cells. Neither has to
    // cause a resize, so the geometry is refreshed here.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        updateGeometry();
        arrange();
    }
}

// Places the buttons by hand with the same columns, cell width and height that heightForWidth()
// counts with.
void TourDetailActions::arrange()
{
    const int width = this->width();
    const int columns = columnsAt(width);
    const int height = buttonHeightAt(width);
    const int regularWidth = (width - (columns - 1) * spacing()) / columns;
    int index = 0;
    for (; index < m_actions.size(); ++index) {
        const int row = index / columns, column = index % columns;
        QRect cell(column * (regularWidth + spacing()), row * (height + spacing()), regularWidth, height);
        // Cells are computed from left to right; visualRect mirrors them for right-to-left
        // languages, so the first action then sits on the right.
        m_buttons[index]->setGeometry(QStyle::visualRect(layoutDirection(), rect(), cell));
    }
    if (m_extra) {
        const int rows = int((m_actions.size() + columns - 1) / columns);
        // After the loop the index equals the number of regular actions, which is the extra
        // button's place in the list. It fills the whole width and so needs no mirroring.
        m_buttons[index]->setGeometry(0, rows * (height + spacing()), width, height);
    }
    // Asks the parent layout for a new height when the wrapping at this width needs another one.
    // The comparison avoids a request on every resize.
    if (heightForWidth(width) != this->height())
        updateGeometry();
}

// --- The page's actions ---

QWidget* TourDetail::actionArea()
{
    // Returns null when there is neither a grid nor a costs button, and a lone part directly
    // without a wrapper. The result has no parent yet, so the caller has to place it.
    TourDetailActionInputs inputs;
    inputs.own = isOwn();
    inputs.busy = m_busy;
    inputs.hasStops = !m_stops.isEmpty();
    inputs.textId = m_args.tour.is_object() && m_args.tour.contains("id") && m_args.tour["id"].is_string();
    inputs.removable = m_args.removable;
    inputs.hasOnEdit = bool(m_args.onEdit);
    inputs.hasOnDelete = bool(m_args.onDelete);
    // Whether the tour belongs to a group is read from the store's dynamic type; a null store
    // simply counts as no group store.
    inputs.groupStore = dynamic_cast<GroupTourStore*>(m_args.store) != nullptr;
    const TourDetailActionPlan plan = tourDetailActionPlan(inputs);

    QWidget* grid = actionGrid(plan);
    QPushButton* costs = costsButton(plan);
    if (!costs)
        return grid;
    if (!grid)
        return costs;
    auto* area = new QWidget;
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    grid->setParent(area);
    costs->setParent(area);
    column->addWidget(grid);
    column->addWidget(costs);
    return area;
}

QWidget* TourDetail::actionGrid(const TourDetailActionPlan& plan)
{
    // An action needs both the plan's consent and a link that is set. The grid holds one to four
    // such actions, and null is returned if nothing qualifies, the group button included.
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const QPointer<TourDetail> self(this);
    // Each action joins once its feature fills the entry.
    QList<TourDetailAction> actions;
    if (plan.share && links.tourSharingPage) {
        TourDetailAction share { QStringLiteral("tour-detail-share"), texts.shareTour(), kActionShareIcon,
            {} };
        // While the page is busy the callback stays empty, which shows the button disabled instead
        // of removing it and shifting its neighbours.
        if (!m_busy)
            share.callback = [self] {
                if (self)
                    runDetached(self->share(), QStringLiteral("tour share"));
            };
        actions.append(share);
    }
    if (plan.print && links.tourPrint) {
        TourDetailAction print { QStringLiteral("tour-print-preview"), texts.printTour(), kActionPrintIcon,
            {} };
        if (!m_busy)
            print.callback = [self] {
                if (self)
                    runDetached(self->print(), QStringLiteral("tour print"));
            };
        actions.append(print);
    }
    // Preview is an ordinary call and not a coroutine, so its handler does not go through
    // runDetached.
    if (plan.preview && links.tourPreviewMap) {
        TourDetailAction preview { QStringLiteral("tour-detail-map"), texts.previewTour(), kActionPreviewIcon,
            {} };
        if (!m_busy)
            preview.callback = [self] {
                if (self)
                    self->preview();
            };
        actions.append(preview);
    }
    if (plan.addAll && links.addPlacesToMap) {
        TourDetailAction addAll { QStringLiteral("tour-add-all-to-map"), texts.addAllToMap(),
            kActionAddLocationIcon, {} };
        if (plan.addAllEnabled)
            addAll.callback = [self] {
                if (self)
                    runDetached(self->addAllToMap(), QStringLiteral("tour add all"));
            };
        actions.append(addAll);
    }
    // The group tour is the extra action, below the others at full width.
    std::optional<TourDetailAction> group;
    if (plan.group && links.confirmGroupTourConversion) {
        group = TourDetailAction { QStringLiteral("tour-detail-group"), texts.journeyGroupTour(),
            kActionGroupIcon, {} };
        if (plan.groupEnabled)
            group->callback = [self] {
                if (self)
                    runDetached(self->convertToGroup(), QStringLiteral("group conversion"));
            };
    }
    if (actions.isEmpty() && !group)
        return nullptr;
    return new TourDetailActions(actions, group, AppearanceScope::isCompact(this));
}

QPushButton* TourDetail::costsButton(const TourDetailActionPlan& plan)
{
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const QPointer<TourDetail> self(this);
    // The expenses sit below the grid, on their own full-width button.
    QPushButton* costs = nullptr;
    if (plan.costs && links.tourCostsPage) {
        costs = new AppButton(ButtonVariant::outlined, kActionCostsIcon, texts.tourCosts());
        costs->setObjectName(QStringLiteral("tour-detail-costs"));
        costs->setEnabled(!m_busy);
        QObject::connect(costs, &QPushButton::clicked, this, [self] {
            // The button may outlast the state it was built from, so busy and the link are looked
            // up again at the click.
            if (!self || self->m_busy)
                return;
            const auto open = NeighbourLinks::of(self).tourCostsPage;
            if (!open)
                return;
            TourCostsArgs args;
            args.store = self->m_args.store;
            args.tour = self->m_args.tour;
            // A group's tour keeps its expenses with the group its store writes to.
            if (const auto* groupStore = dynamic_cast<GroupTourStore*>(self->m_args.store))
                args.groupId = optionalString(groupStore->groupJson(), "id");
            runDetached(open(self, args), QStringLiteral("tour costs"));
        });
    }
    return costs;
}

QCoro::Task<bool> TourDetail::confirm(QString title, QString message)
{
    // The title doubles as the label of the confirming button, so it should name the action.
    ConfirmationQuestion question;
    question.title = title;
    question.text = message;
    question.confirmLabel = title;
    question.dialogName = QStringLiteral("tour-confirm-dialog");
    question.cancelName = QStringLiteral("tour-confirm-cancel");
    question.confirmName = QStringLiteral("tour-confirm-yes");
    co_return co_await askConfirmation(this, std::move(question));
}

QCoro::Task<bool> TourDetail::askWhileBusy(QString title, QString message)
{
    // A true result means that the page still exists, is shown and is still busy; the caller must
    // then end the busy state. After a plain no it is ended here.
    const QPointer<TourDetail> self(this);
    // Busy from the question on, so nothing else starts under the dialog.
    setBusy(true);
    const bool yes = co_await confirm(std::move(title), std::move(message));
    if (!self || !self->shown())
        co_return false;
    if (!yes)
        self->setBusy(false);
    co_return yes;
}

QCoro::Task<void> TourDetail::share()
{
    // Copied out of the links so the callable stays alive while the opened page is awaited.
    const auto open = NeighbourLinks::of(this).tourSharingPage;
    if (!open || m_busy)
        co_return;
    const QPointer<TourDetail> self(this);
    TourSharingArgs sharing;
    sharing.store = m_args.store;
    sharing.contentId = actionText(m_args.tour, "id");
    sharing.contentKind = QStringLiteral("tour");
    sharing.name = actionText(m_args.tour, "name");
    co_await open(this, sharing);
    // Shares may have been added or ended on the sharing page, so the list is read again, provided
    // this page is still there.
    if (self && self->shown())
        co_await self->loadShares();
}

QCoro::Task<void> TourDetail::print()
{
    const auto open = NeighbourLinks::of(this).tourPrint;
    if (!open || m_busy)
        co_return;
    // Fields of the wrong type are skipped and leave the defaults of the arguments in place. A
    // duration stored as text or as 3.0 is no integer and is therefore not taken over.
    const Json& tour = m_args.tour;
    TourPrintArgs args;
    if (tour.is_object() && tour.contains("name") && tour["name"].is_string())
        args.tourName = QString::fromStdString(tour["name"].get<std::string>());
    if (tour.is_object() && tour.contains("mode") && tour["mode"].is_string())
        args.travelMode = QString::fromStdString(tour["mode"].get<std::string>());
    if (tour.is_object() && tour.contains("duration_days") && tour["duration_days"].is_number_integer())
        args.days = tour["duration_days"].get<int>();
    // A group or received tour prints without its planning's notes.
    args.tourNotes = isOwn() ? m_planning.notes : QString();
    args.stops = m_stops;
    args.inlineNotes = m_planning.inlineNotes;
    args.planning = m_planning;
    args.store = m_args.store;
    // Legs the detail's rows have routed need not be asked for again for the document.
    args.routeCache = m_routes;
    co_await open(this, args);
}

QCoro::Task<void> TourDetail::runThenClose(TourPageAction action)
{
    // Serves a page opened for one action: it runs that action and closes the page afterwards,
    // also when the user cancelled or the action declined to start.
    const QPointer<TourDetail> self(this);
    switch (action) {
    case TourPageAction::edit:
        co_await edit();
        break;
    case TourPageAction::share:
        co_await share();
        break;
    case TourPageAction::print:
        co_await print();
        break;
    case TourPageAction::remove:
        co_await deleteOrRemove();
        break;
    }
    if (self)
        self->close();
}

QCoro::Task<void> TourDetail::addAllToMap()
{
    const auto add = NeighbourLinks::of(this).addPlacesToMap;
    if (!add || m_busy)
        co_return;
    const QPointer<TourDetail> self(this);
    setBusy(true);
    QList<SavedPlace> places;
    for (const TourStop& stop : m_stops)
        places.append(stop.place);
    // Copied because the places may be saved after the page has gone, and the change must still be
    // reported then.
    const std::function<void()> onChanged = m_args.onChanged;
    bool saved = false;
    try {
        saved = co_await add(AddPlacesToMapArgs { this, m_args.store, places });
    } catch (...) {
        // A failure counts as not saved, so no change is reported and the busy state below still
        // ends.
        saved = false;
    }
    if (saved && onChanged)
        onChanged();
    if (self)
        self->setBusy(false);
}

QCoro::Task<void> TourDetail::convertToGroup()
{
    const auto convert = NeighbourLinks::of(this).confirmGroupTourConversion;
    const bool textId
        = m_args.tour.is_object() && m_args.tour.contains("id") && m_args.tour["id"].is_string();
    if (m_busy || !textId || !convert)
        co_return;
    const QPointer<TourDetail> self(this);
    setBusy(true);
    // The sharing profile is settled before the conversion is offered. A missing link counts as
    // not ready, and the page simply becomes usable again.
    const auto ensureProfile = NeighbourLinks::of(this).ensureSharingProfile;
    const bool ready
        = ensureProfile && co_await ensureProfile(SharingProfileCheckArgs { this, m_args.store });
    if (!self || !self->shown())
        co_return;
    if (!ready) {
        setBusy(false);
        co_return;
    }
    const QString tourId = actionText(m_args.tour, "id");
    std::optional<Json> converted;
    GroupTourConversionArgs args;
    args.context = this;
    args.store = m_args.store;
    args.tourId = tourId;
    args.tourName = actionText(m_args.tour, "name");
    args.onConfirmed = [self, tourId](
                           const std::optional<Json>& existing, const std::optional<QString>& copyName) {
        // With the page gone there is no remembered request to consult, so a fresh id is returned
        // to keep the callback's result usable.
        if (!self)
            return uuidV4();
        // Without an existing group both the group id and the revision are null. With one, its
        // revision is part of the fingerprint, so a group changed since the last try leads to a
        // new request id.
        const std::optional<QString> groupId = existing ? optionalString(*existing, "id") : std::nullopt;
        const Json revision
            = existing && existing->is_object() ? existing->value("revision", Json(nullptr)) : Json(nullptr);
        return self->m_conversion.requestId(tourId, groupId, revision, copyName);
    };
    // Writes into a local of this coroutine, so it must not be called after the conversion's task
    // has ended.
    args.onConverted = [&converted](const Json& group) { converted = group; };
    QString failure;
    bool done = false;
    try {
        done = co_await convert(args);
    } catch (const JourneyConversionNameTaken&) {
        // The handlers just record the kind of failure; the message waits until the page is known
        // to be still shown.
        failure = QStringLiteral("name");
    } catch (const JourneyConflict&) {
        failure = QStringLiteral("conflict");
    } catch (...) {
        failure = QStringLiteral("other");
    }
    if (!self || !self->shown())
        co_return;
    if (!failure.isEmpty()) {
        // The remembered request stays: repeating the same choice is recognised by the backend.
        const AppLocalizations& texts = textsOf(self);
        showSnackBar(self,
            failure == QLatin1String("name")           ? texts.groupConversionNameTaken()
                : failure == QLatin1String("conflict") ? texts.groupConversionConflict()
                                                       : texts.operationFailed());
        self->setBusy(false);
        co_return;
    }
    // Both are required: the conversion must report success and must have delivered the group,
    // since the code below reads the group's id and name.
    if (!done || !converted) {
        self->setBusy(false);
        co_return;
    }
    // Only success forgets the request; cancelling or failing keeps it for a repeated choice.
    m_conversion.clear();
    const std::function<void()> onChanged = m_args.onChanged;
    if (onChanged)
        onChanged();
    if (const auto open = NeighbourLinks::of(this).journeyGroupPage) {
        JourneyGroupPageArgs page;
        page.groupId = optionalString(*converted, "id").value_or(QString());
        page.name = optionalString(*converted, "name");
        page.store = m_args.store;
        page.mapBuilder = m_args.mapBuilder;
        page.places = m_args.savedPlaces;
        page.onChanged = onChanged;
        co_await open(this, page);
    }
    // The page stays busy for as long as the group page is open above it.
    if (self && self->shown())
        self->setBusy(false);
}

void TourDetail::preview()
{
    // A tour without a readable travel mode is previewed as walking. Routes already held by the
    // page are handed over with the stops.
    const QString mode = actionText(m_args.tour, "mode");
    previewTour(
        this, m_stops, m_args.mapBuilder, mode.isEmpty() ? QStringLiteral("walking") : mode, m_routes);
}

QCoro::Task<void> TourDetail::edit()
{
    if (m_busy)
        co_return;
    // A supplied handler replaces the built-in editor completely, including the ownership test and
    // the reopening below.
    if (const auto onEdit = m_args.onEdit) {
        co_await onEdit();
        co_return;
    }
    const auto open = NeighbourLinks::of(this).tourEditor;
    if (!open || !isOwn())
        co_return;
    const QPointer<TourDetail> self(this);
    // The editor gets the stops as this page holds them, with the transfers and notes saved here;
    // each row's id is its stop key, so stops keep their identity through the edit.
    Json tour = m_args.tour;
    Json rows = Json::array();
    for (int i = 0; i < m_stops.size(); ++i) {
        Json row = m_stops[i].toJson(i);
        row["id"] = m_stops[i].key.toStdString();
        rows.push_back(std::move(row));
    }
    tour["tour_stops"] = std::move(rows);
    TourEditorArgs editor;
    editor.store = m_args.store;
    editor.savedPlaces = m_args.savedPlaces;
    editor.mapBuilder = m_args.mapBuilder;
    editor.tour = std::move(tour);
    // Shared with the editor's callback, so the flag stays valid no matter which of the two ends
    // first.
    const auto saved = std::make_shared<bool>(false);
    editor.onSaved = [saved] { *saved = true; };
    co_await open(this, editor);
    qCInfo(lcTourDetail) << "Tour editor closed; saved:" << *saved
                         << "page shown:" << (self && self->shown());
    // Left without saving: the tour is as this page shows it. Opened for the edit alone (a row's
    // menu), the page closes after it and the list the user came from shows the tour as stored.
    if (!self || !self->shown() || !*saved || self->m_args.action)
        co_return;
    // The page closes, so that the list below shows the tour as stored; the user edited this tour
    // and goes back to it, read anew.
    PlacesStore* store = self->m_args.store;
    // The id is compared as JSON. A missing or non-text id skips the reading, and the page then
    // closes without reopening.
    const Json id = self->m_args.tour.is_object() ? self->m_args.tour.value("id", Json()) : Json();
    std::optional<TourRecord> stored;
    if (store && id.is_string()) {
        try {
            for (const Json& row : co_await store->loadTours())
                if (row.is_object() && row.value("id", Json()) == id)
                    stored = row;
        } catch (...) {
            // The list below offers its retry; the tour is not shown stale.
        }
    }
    // The stop count is logged as -1 when the tour was not found, which sets it apart from a tour
    // with 0 stops.
    qCInfo(lcTourDetail) << "Tour read again after the edit; found:" << stored.has_value() << "stops:"
                         << (stored ? int(stored->value("tour_stops", Json::array()).size()) : -1);
    if (!self || !self->shown())
        co_return;
    // Navigator and arguments are secured before closing, because the page may not be used
    // afterwards. The copied arguments keep the callbacks and the store; only the tour is
    // replaced.
    QPointer<Navigator> navigator = Navigator::of(self);
    TourDetailArgs reopened = self->m_args;
    self->close();
    if (!stored || !navigator)
        co_return;
    reopened.tour = std::move(*stored);
    if (const auto detail = NeighbourLinks::of(navigator).tourDetail)
        co_await detail(navigator, reopened);
    else
        co_await openTourDetail(navigator, std::move(reopened));
}

QCoro::Task<void> TourDetail::deleteOrRemove()
{
    if (m_busy)
        co_return;
    const QPointer<TourDetail> self(this);
    const AppLocalizations& texts = textsOf(this);
    const TourDeleteQuestion question = tourDeleteQuestion(m_args.removable, bool(m_args.onDelete));
    // Id, store and handlers are taken before the first wait, so the deletion does not depend on
    // the page's fields afterwards.
    const QString id = actionText(m_args.tour, "id");
    PlacesStore* store = m_args.store;
    const auto onDelete = m_args.onDelete;
    const auto onChanged = m_args.onChanged;
    if (!co_await askWhileBusy(texts.deleteTour(), tourDeleteQuestionText(question, texts)))
        co_return;
    bool failed = false;
    bool conflict = false;
    // Three ways to end the tour here: cancel the share for a removable tour, delete it in the
    // store when no handler was given, or leave it to the handler.
    try {
        if (question == TourDeleteQuestion::endSharing)
            co_await store->travel(
                TravelOperation::cancelShare, Json { { "kind", "tour" }, { "id", id.toStdString() } });
        else if (!onDelete)
            co_await store->deleteTour(id);
        else
            co_await onDelete();
    } catch (const JourneyConflict&) {
        // A conflict is also a failure; the second flag merely selects the message.
        failed = conflict = true;
    } catch (...) {
        failed = true;
    }
    if (!self || !self->shown())
        co_return;
    if (failed) {
        // A group changed by someone else wants a fresh look, not another try of the same delete.
        showSnackBar(self, conflict ? textsOf(self).journeyConflict() : textsOf(self).operationFailed());
        self->setBusy(false);
        co_return;
    }
    // Listeners are told before the page closes, and busy is ended first because askWhileBusy()
    // left it set.
    self->setBusy(false);
    if (onChanged)
        onChanged();
    self->close();
}

QCoro::Task<void> TourDetail::revoke(Json row)
{
    if (m_busy)
        co_return;
    const QPointer<TourDetail> self(this);
    const AppLocalizations& texts = textsOf(this);
    // An open invitation link and a share with a recipient are separate operations: the first is
    // revoked by its row id alone, the second needs the tour's id as well.
    const bool link = actionText(row, "status") == QStringLiteral("link");
    const QString label = tourShareRowLabel(row);
    // With a label such as "Team A" the question reads "Team A", a blank line and then the text;
    // without one the text stands alone.
    const QString message = label.isEmpty() ? texts.endSharingConfirm()
                                            : label + QStringLiteral("\n\n") + texts.endSharingConfirm();
    PlacesStore* store = m_args.store;
    // Ids are passed on as JSON, so a number stays a number; a missing id is sent as null.
    const Json rowId = row.is_object() && row.contains("id") ? row["id"] : Json(nullptr);
    const Json tourId
        = m_args.tour.is_object() && m_args.tour.contains("id") ? m_args.tour["id"] : Json(nullptr);
    if (!co_await askWhileBusy(texts.revoke(), message))
        co_return;
    bool failed = false;
    try {
        if (link)
            co_await withTimeout(store->travel(TravelOperation::revokeInvite, Json { { "id", rowId } }),
                kActionRevokeTimeoutMs);
        else
            co_await withTimeout(
                store->travel(TravelOperation::revokeShare, Json { { "id", rowId }, { "tour_id", tourId } }),
                kActionRevokeTimeoutMs);
    } catch (...) {
        failed = true;
    }
    if (!self || !self->shown())
        co_return;
    showSnackBar(self, failed ? textsOf(self).operationFailed() : textsOf(self).sharingEnded());
    self->setBusy(false);
    // Reloaded after a failure too, since the backend may have ended the share even though its
    // answer did not arrive in time.
    co_await self->loadShares();
}

} // namespace orvanta
