/*
 * Builds and drives the page on which a tour is created or changed. The edited stops, notes, texts
 * and busy flag live in a TourEditorController, while the widgets here show that state and report
 * back to it. A change of the busy flag runs refreshAll(), which sets the buttons and fields and
 * then replaces the timeline rows. Rows are described first and built later, so they hold keys and
 * look the stop or note up again when built. Questions, searches and saving run as coroutines, so
 * code after a wait has to check that the editor still exists. openTourEditor() prepares the
 * content, pushes the page and guards the way back.
 */
#include "tours/ui/tour_editor.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "models/photo_draft.h"
#include "models/tour_timeline.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tour_notes.h"
#include "tours/ui/tour_stop_tile.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// Someone else changed the group since the editor read it: shows the group as it stands now and,
// when the user agrees, writes the next save against it. The edited content stays either way, so
// the user saves again by hand.
QCoro::Task<void> offerReloadedGroup(QPointer<QWidget> editor, GroupTourStore* store)
{
    std::optional<Json> reloaded;
    // A reload that throws leaves `reloaded` empty, so it ends in the same message below as an
    // answer that is not an object.
    try {
        reloaded = co_await store->reloadGroup();
    } catch (const std::exception&) { }
    // The editor may have been closed while the reload ran; the guarded pointer is then null and
    // there is no widget left to show anything on.
    if (!editor)
        co_return;
    const AppLocalizations& texts = textsOf(editor);
    if (!reloaded || !reloaded->is_object()) {
        showSnackBar(editor, texts.operationFailed());
        co_return;
    }
    // The dialog names the group by the tour's name inside `body`. If that is absent, not a string
    // or empty, the name on the top level is used, and if that is missing too the text stays
    // empty.
    QString name;
    const auto body = reloaded->find("body");
    if (body != reloaded->end() && body->is_object()) {
        const auto tour = body->find("tour");
        if (tour != body->end() && tour->is_object() && tour->contains("name") && (*tour)["name"].is_string())
            name = QString::fromStdString((*tour)["name"].get<std::string>());
    }
    if (name.isEmpty() && reloaded->contains("name") && (*reloaded)["name"].is_string())
        name = QString::fromStdString((*reloaded)["name"].get<std::string>());
    auto* dialog = new AppDialog(texts.journeyConflict());
    dialog->setObjectName(QStringLiteral("tour-group-conflict-dialog"));
    dialog->setText(name);
    dialog->addAction(texts.cancel(), false, int(ButtonVariant::text))
        ->setObjectName(QStringLiteral("tour-group-conflict-cancel"));
    dialog->addAction(texts.confirm(), true)->setObjectName(QStringLiteral("tour-group-conflict-confirm"));
    // The second wait needs a second check of the editor. The answer counts as a yes when it holds
    // a bool that is true; any other type or value leaves the store's group as it was, so the next
    // save meets the same conflict.
    const QVariant answer = co_await showAppDialog(editor, dialog);
    if (editor && answer.metaType() == QMetaType::fromType<bool>() && answer.toBool())
        store->replaceGroup(std::move(*reloaded));
}

constexpr char32_t kSavedMapIcon = 0xe55b; // map

} // namespace

// --- TourEditor ---

TourEditor::TourEditor(TourEditorArgs args, TourEditorContent content, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("tour-editor"));
    // The options are filled from m_args, which already owns what the caller passed; the parameter
    // `args` has been moved from and must not be read here. Without a tour there is no id.
    TourEditorControllerOptions options;
    options.store = m_args.store;
    options.tourId = m_args.tour ? optionalString(*m_args.tour, "id") : std::nullopt;
    options.savedPlaces = m_args.savedPlaces;
    options.onSaved = m_args.onSaved;
    // The link is looked up when the controller asks for it, not now, so it gets what
    // NeighbourLinks holds at that moment.
    options.groupTourCreation
        = [this] { return GroupTourCreation(NeighbourLinks::of(this).createGroupTour); };
    options.language = [this] { return language(); };
    m_controller = std::make_unique<TourEditorController>(std::move(content), std::move(options));
    // refreshAll() uses the buttons, fields and body without null checks, and these are made by
    // build() further down. Nothing before that call may therefore change the busy state.
    connect(m_controller.get(), &TourEditorController::busyChanged, this, [this] { refreshAll(); });
    // Has to be set before build(), whose refresh() decides from m_pages which buttons are shown.
    m_pages = tourEditorPages(NeighbourLinks::of(this));
    // The cache arrives through callbacks. Until then m_routes is empty and the functions in
    // m_routeControl are unset, which is why each of them is tested before it is called.
    if (const NeighbourLinks& links = NeighbourLinks::of(this); links.tourRouteCache) {
        TourRouteCacheArgs cache;
        cache.store = m_args.store;
        cache.onCreated = [this](std::shared_ptr<TourRouteCache> created) { m_routes = std::move(created); };
        cache.onControl = [this](TourRouteCacheControl control) { m_routeControl = std::move(control); };
        runDetached(links.tourRouteCache(cache), QStringLiteral("tour route cache"));
    }
    build();
    m_controller->markOpened();
}

TourEditor::~TourEditor()
{
    // Waiting legs fail now, not when the last row lets the cache go.
    if (m_routeControl.dispose)
        m_routeControl.dispose();
    // The tiles point into the stop and note lists: they go before the lists do.
    m_listeners.clear();
    // QWidget's own destructor would delete the children too, but it runs after the members of
    // this class are destroyed, the controller among them. Deleting the direct children here takes
    // all widgets below them while the controller's lists still exist.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Room for two title lines of 20 at the text scale plus 16 of padding, kept between 56 and 140.
// Scale 1 gives 40 + 16 = 56, scale 1.5 gives 60 + 16 = 76, and from about 3.1 on the upper limit
// holds.
int TourEditor::barHeight(double textScale)
{
    return std::clamp(int(std::lround(2 * 20 * textScale + 16)), 56, 140);
}

// The order matters: the body takes the fields and action row as its header, so they must exist
// first, and the closing refresh() touches nearly every widget made before it.
void TourEditor::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildBar();
    column->addWidget(m_bar);
    buildFields();

    auto* gap = new QWidget(this);
    gap->setFixedHeight(AppearanceScope::isCompact(this) ? 10 : 30);
    m_feedback = new QLabel(this);
    m_feedback->setObjectName(QStringLiteral("tour-ai-feedback"));
    m_feedback->setWordWrap(true);
    m_feedback->setContentsMargins(16, 0, 16, 10);
    {
        QPalette palette = m_feedback->palette();
        palette.setColor(QPalette::WindowText, Theme::of(this).colors.error);
        m_feedback->setPalette(palette);
    }
    m_feedback->setAccessibleName(QString());
    m_feedback->hide();
    // Made without actions; refreshCreationActions() supplies them through the refresh() at the
    // end of this method.
    m_creationActions = new TourCreationActions({}, {}, m_controller->aiWorking(), this);
    // A layout asks the buttons' own layout for the height and gets none: keep the row's height in
    // step with its width here.
    m_creationActions->setFixedHeight(m_creationActions->sizeHint().height());
    m_creationActions->installEventFilter(this);

    m_progress = new LinearProgress(this);
    m_progress->setObjectName(QStringLiteral("tour-editor-progress"));

    TourActionsViewport::Options body;
    body.header = { m_fields, gap, m_feedback, m_creationActions };
    body.footer = { m_progress };
    body.revealCount = m_controller->revealCount();
    m_body = new TourActionsViewport(std::move(body), this);
    column->addWidget(m_body, 1);

    // Typing a name may change the icon, and refreshIconButton() returns early when it does not. A
    // change of the days text rebuilds the rows, since each stop row is given the number of days.
    // The destructor drops these listeners before the widgets they touch.
    m_listeners.emplace_back(m_controller->nameText(), [this] { refreshIconButton(); });
    m_listeners.emplace_back(m_controller->daysText(), [this] { rebuildTimeline(); });
    refresh();
    rebuildTimeline();
}

// The app bar: the connections toggle when its feature is there, the saved-places map and Save (also
// on the platform's save key).
void TourEditor::buildBar()
{
    const AppLocalizations& texts = textsOf(this);
    m_bar = new AppBar(m_args.tour ? texts.edit() : texts.newTour(), this);
    // Two lines at most, which is what barHeight() leaves room for.
    m_bar->setTitleWraps(true, 2);
    m_bar->setBarHeight(barHeight(TextScaler::of(this).factor));
    if (const NeighbourLinks& links = NeighbourLinks::of(this); links.tourConnectionsToggle) {
        TourConnectionsToggleArgs toggle;
        toggle.shown = m_showConnections;
        toggle.onPressed = [this] {
            m_showConnections = !m_showConnections;
            // The rebuild waits for the next turn of the event loop, so the toggle's own handler
            // has returned by then.
            QTimer::singleShot(0, this, [this] { rebuildTimeline(); });
        };
        // The feature may return no button; the bar then simply goes without one.
        if (QWidget* button = links.tourConnectionsToggle(toggle)) {
            button->setParent(m_bar);
            m_bar->addAction(button);
        }
    }
    auto* mapButton = new IconButton(kSavedMapIcon, texts.savedTourPlacesMap(), m_bar);
    mapButton->setObjectName(QStringLiteral("saved-tour-places-map"));
    connect(mapButton, &QAbstractButton::clicked, this,
        [this] { runDetached(savedMap(), QStringLiteral("saved places map")); });
    m_mapButton = mapButton;
    m_bar->addAction(mapButton);
    auto* saveButton = new IconButton(MaterialIcons::check, texts.saveTour(), m_bar);
    saveButton->setObjectName(QStringLiteral("save-tour"));
    connect(saveButton, &QAbstractButton::clicked, this,
        [this] { runDetached(save(), QStringLiteral("save tour")); });
    m_saveButton = saveButton;
    m_bar->addAction(saveButton);
    // With this context the key works while the focus is in the editor or one of its children, not
    // from another page.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        // The shortcut is not tied to the button, so a disabled Save button would not stop it by
        // itself.
        if (m_saveButton->isEnabled())
            runDetached(save(), QStringLiteral("save tour"));
    });
}

// The icon button and the creation fields, with the group switch and invite picker when group tours
// are offered.
void TourEditor::buildFields()
{
    const AppLocalizations& texts = textsOf(this);
    auto* iconButton = new QToolButton(this);
    iconButton->setObjectName(QStringLiteral("choose-tour-icon"));
    iconButton->setToolTip(texts.iconLibrary());
    iconButton->setAccessibleName(texts.iconLibrary());
    iconButton->setAutoRaise(true);
    iconButton->setFixedSize(48, 48);
    // The tool button gets a layout because its picture is a TourIcon widget, which
    // refreshIconButton() puts in and exchanges.
    m_iconBox = new QHBoxLayout(iconButton);
    m_iconBox->setContentsMargins(0, 0, 0, 0);
    connect(iconButton, &QAbstractButton::clicked, this,
        [this] { runDetached(chooseIcon(), QStringLiteral("tour icon")); });
    m_iconButton = iconButton;

    TourCreationFields::Options fields;
    fields.nameText = m_controller->nameText();
    fields.daysText = m_controller->daysText();
    fields.destinationText = m_controller->destinationText();
    fields.notesText = m_controller->notesText();
    fields.enabled = !m_controller->busy();
    fields.startsOn = m_controller->startsOn();
    fields.startName
        = m_controller->start() ? std::optional<QString>(m_controller->start()->name) : std::nullopt;
    fields.onDaysChanged = [this] { rebuildTimeline(); };
    fields.onChooseDate = [this] { runDetached(chooseDate(), QStringLiteral("tour date")); };
    fields.onChooseStart = [this] { runDetached(chooseStart(), QStringLiteral("tour start")); };
    // The controller is changed first and the field is then set from what the controller holds, so
    // the two agree. The rows are rebuilt because stop tiles show a date; clearing the start below
    // needs no rebuild.
    fields.onClearDate = [this] {
        m_controller->setStartsOn(std::nullopt);
        m_fields->setStartsOn(m_controller->startsOn());
        rebuildTimeline();
    };
    fields.onClearStart = [this] {
        m_controller->setStart(std::nullopt);
        m_fields->setStartName(std::nullopt);
    };
    fields.iconButton = iconButton;
    // A group's own tour keeps the group's name limit; its switch is not offered.
    fields.group = m_controller->groupTour() || m_controller->editsGroupStore();
    // Both links are required, the picker to choose people and the creation to make the group
    // tour. Otherwise m_groupSwitch and m_pickerBox stay null, and refreshGroupTour() tests for
    // that.
    if (const NeighbourLinks& links = NeighbourLinks::of(this);
        links.groupTourInvitePicker && links.createGroupTour && !m_controller->editsGroupStore()) {
        auto* groupRow = new QWidget(this);
        auto* groupLayout = new QHBoxLayout(groupRow);
        groupLayout->setContentsMargins(0, 0, 0, 0);
        groupLayout->setSpacing(6);
        auto* groupLabel = new QLabel(texts.groupTourSwitch(), groupRow);
        const auto& theme = Theme::of(this);
        groupLabel->setFont(theme.text.labelMedium.font(theme.fontFamilies));
        groupLayout->addWidget(groupLabel);
        m_groupSwitch = new Switch(groupRow);
        m_groupSwitch->setObjectName(QStringLiteral("group-tour-switch"));
        m_groupSwitch->setAccessibleName(texts.groupTourSwitch());
        m_groupSwitch->setChecked(m_controller->groupTour());
        groupLabel->setBuddy(m_groupSwitch);
        // `clicked` comes from the user's press and not from setChecked(), so putting the switch
        // back in the handler does not call the handler again. `on` still carries the state the
        // user asked for.
        connect(m_groupSwitch, &QAbstractButton::clicked, this, [this](bool on) {
            // The switch shows the editor's state: turning it on may still be refused.
            m_groupSwitch->setChecked(m_controller->groupTour());
            runDetached(setGroupTour(on), QStringLiteral("group tour switch"));
        });
        groupLayout->addWidget(m_groupSwitch);
        fields.nameTrailing = groupRow;
        m_pickerBox = new QWidget(this);
        m_pickerBox->setObjectName(QStringLiteral("group-tour-invite-box"));
        auto* pickerLayout = new QVBoxLayout(m_pickerBox);
        pickerLayout->setContentsMargins(0, 0, 0, 0);
        fields.invitePicker = m_pickerBox;
    }
    m_fields = new TourCreationFields(std::move(fields), this);
}

// Keeps the height of the creation buttons in step with their width. Setting the height causes
// another resize event; the comparison ends the cycle, as the second pass finds the height already
// right. The event is passed on in either case.
bool TourEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_creationActions && event->type() == QEvent::Resize) {
        const int height = m_creationActions->heightForWidth(m_creationActions->width());
        if (height != m_creationActions->height())
            m_creationActions->setFixedHeight(height);
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the group switch, the name limit and the invite picker in line with the controller.
// `redrawPicker` is for changes of people or role, which the picker would otherwise not show
// because its enabled state stays the same.
void TourEditor::refreshGroupTour(bool redrawPicker)
{
    if (m_groupSwitch) {
        m_groupSwitch->setChecked(m_controller->groupTour());
        m_groupSwitch->setEnabled(!m_controller->busy());
    }
    m_fields->setGroup(m_controller->groupTour() || m_controller->editsGroupStore());
    const auto makePicker = NeighbourLinks::of(this).groupTourInvitePicker;
    if (!m_pickerBox || !makePicker)
        return;
    if (!m_controller->groupTour()) {
        // Deleting the picker also clears m_picker, so switching the group tour on again builds a
        // new one from the controller's people and role. With no picker present the delete does
        // nothing.
        delete m_picker.data();
        return;
    }
    GroupTourInvitePickerArgs args;
    args.store = m_args.store;
    args.people = m_controller->recipients();
    args.enabled = !m_controller->busy();
    args.role = m_controller->participantRole();
    const QPointer<TourEditor> self(this);
    // The picker reports from its own handlers: the redraw waits until they have returned.
    args.onPeopleChanged = [self](QList<Json> people) {
        if (!self)
            return;
        self->m_controller->setRecipients(std::move(people));
        self->refreshGroupTour(true);
    };
    args.onRoleChanged = [self](QString role) {
        if (!self)
            return;
        self->m_controller->setParticipantRole(std::move(role));
        self->refreshGroupTour(true);
    };
    // A missing picker is made; an existing one is redrawn on request or when its enabled state
    // flips. When a save starts, for example, args.enabled is false while m_pickerEnabled is still
    // true, so it is redrawn. A refresh that changes neither leaves it alone.
    if (!m_picker) {
        m_picker = makePicker(args);
        m_pickerBox->layout()->addWidget(m_picker);
    } else if (redrawPicker || m_pickerEnabled != args.enabled) {
        if (auto* view = dynamic_cast<GroupTourInvitePickerView*>(m_picker.data()))
            view->redraw(args);
    }
    m_pickerEnabled = args.enabled;
}

// Sets everything outside the timeline from the controller's present state. It does not touch the
// rows, which carry the busy state they were described with; use refreshAll() when that state or
// the stops have changed.
void TourEditor::refresh()
{
    m_saveButton->setEnabled(!m_controller->busy());
    m_mapButton->setVisible(bool(m_pages.savedPlacesMap));
    m_mapButton->setEnabled(!m_controller->busy());
    m_iconButton->setEnabled(!m_controller->busy());
    m_fields->setEnabledFields(!m_controller->busy());
    refreshCreationActions();
    m_progress->setVisible(m_controller->busy());
    // An empty action means that the step is not on offer at present. The preview needs at least
    // one stop, and reads the stops when pressed rather than now.
    TourAction preview;
    if (!m_controller->busy() && !m_controller->stops().isEmpty())
        preview = [this] {
            previewTour(this, m_controller->stops(), m_args.mapBuilder, m_controller->mode(), m_routes);
        };
    const NeighbourLinks& links = NeighbourLinks::of(this);
    TourAction addStop;
    // Adding a stop takes both the search and the place editor; with one of them missing the
    // action stays empty.
    if (!m_controller->busy() && links.placeSearch && links.placeEditor)
        addStop = [this] { runDetached(newStop(), QStringLiteral("tour stop")); };
    // This local has the same name as the method addNote(), so the lambda must call the method
    // through `this`. Once the tour holds kMaxInlineNotes notes the action stays empty.
    TourAction addNote;
    if (!m_controller->busy() && m_controller->inlineNotes().size() < kMaxInlineNotes)
        addNote = [this] { this->addNote(); };
    m_body->setActions(preview, addStop, addNote);
    m_body->setRevealCount(m_controller->revealCount());
    refreshIconButton();
    refreshGroupTour();
}

// Drawing needs the map editor page, while the AI button needs both the preferences and the
// proposal page. With neither action the whole row is hidden.
void TourEditor::refreshCreationActions()
{
    TourAction draw;
    if (m_pages.mapEditor)
        draw = [this] { runDetached(drawTour(), QStringLiteral("draw tour")); };
    TourAction ai;
    if (m_pages.preferences && m_pages.aiProposal)
        ai = [this] { runDetached(configureAi(), QStringLiteral("tour ai")); };
    m_creationActions->drawButton()->setVisible(bool(draw));
    m_creationActions->aiButton()->setVisible(bool(ai));
    m_creationActions->setVisible(draw || ai);
    m_creationActions->setActions(draw, ai);
    m_creationActions->setEnabled(!m_controller->busy());
    m_creationActions->setAiWorking(m_controller->aiWorking());
}

void TourEditor::refreshIconButton()
{
    const QString icon = currentIcon();
    // The count covers the first call, when the box is still empty and even an icon equal to
    // m_shownIcon has to be put in.
    if (icon == m_shownIcon && m_iconBox->count() > 0)
        return;
    m_shownIcon = icon;
    // takeAt() hands over the layout item but leaves its widget alive on the button, so both are
    // deleted.
    while (QLayoutItem* item = m_iconBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* view = new TourIcon(toJson(icon), m_iconButton);
    // Lets a press on the icon reach the tool button beneath it; otherwise the icon widget would
    // receive it.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconBox->addWidget(view, 0, Qt::AlignCenter);
}

void TourEditor::rebuildTimeline()
{
    m_body->setEntries(timelineEntries());
}

QWidget* TourEditor::transferRow(const TourStop& from, const TourStop& to)
{
    const NeighbourLinks& links = NeighbourLinks::of(this);
    if (!links.tourConnectionRow)
        return nullptr;
    // `from` refers to a stop in the controller's list, which may change before a callback runs.
    // The callback keeps the key and finds the stop again.
    const QString key = from.key;
    TourConnectionRowArgs row;
    row.from = from;
    row.to = to;
    row.mode = m_controller->mode();
    row.routes = m_routes;
    row.store = m_args.store;
    row.editable = !m_controller->busy();
    row.arrivalDay = planning().dateForDay(to.day);
    const QPointer<TourEditor> self(this);
    row.onChanged = [self, key](TourConnection connection) -> QCoro::Task<void> {
        // Kept with the stop until the tour is saved; the row follows the rebuilt stop list.
        if (!self)
            co_return;
        // If the stop was removed meanwhile the lookup gives null and the change is dropped.
        if (TourStop* stop = self->m_controller->stopByKey(key))
            stop->connection = std::move(connection);
        // The rebuild replaces the very row that is reporting, so it waits until this handler is
        // done.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->rebuildTimeline();
        });
        co_return;
    };
    if (links.researchTourConnection) {
        // Copies, as the research can start long after this row was made. It works on the two
        // stops as they were then, with the connection passed in by the row.
        const TourStop fromStop = from;
        const TourStop toStop = to;
        row.onResearch = [self, fromStop, toStop](TourConnection connection) -> QCoro::Task<void> {
            if (!self)
                co_return;
            TourConnectionResearchArgs research;
            research.store = self->m_args.store;
            research.from = fromStop;
            research.to = toStop;
            research.connection = std::move(connection);
            co_await NeighbourLinks::of(self).researchTourConnection(self, research);
        };
    }
    QWidget* widget = links.tourConnectionRow(row);
    if (widget)
        widget->setObjectName(QStringLiteral("editor-connection-") + from.key + QLatin1Char('-') + to.key);
    return widget;
}

// Describes the rows in order: a caption, then stops and notes, with a connection row after a stop
// where connections are shown. An empty timeline gives no rows, not even the caption.
QList<LazyColumn::Entry> TourEditor::timelineEntries()
{
    if (m_routeControl.plan)
        m_routeControl.plan(m_controller->stops(), m_controller->mode());
    const TourTimeline timeline = m_controller->timeline();
    if (timeline.isEmpty())
        return {};
    // Each row is made only when it comes near the visible part of the body, from what the editor
    // holds then: stops and notes are found again by key, as the lists may have grown meanwhile.
    const bool compact = AppearanceScope::isCompact(this);
    // The number of days, the compact flag and the busy flag are fixed in the entries here, so a
    // change of any of them shows after the next rebuild.
    const int days = dayCount();
    const bool busy = m_controller->busy();
    const QPointer<TourEditor> self(this);
    QList<LazyColumn::Entry> entries;
    entries.append({ [self]() -> QWidget* {
                        if (!self)
                            return nullptr;
                        auto* caption = new QLabel(textsOf(self).tourOrder());
                        caption->setObjectName(QStringLiteral("tour-order"));
                        caption->setContentsMargins(16, 12, 16, 4);
                        return caption;
                    },
        kCaptionEntry });
    // Counts stops alone, as a note leaves the loop body before the increment. For stop, note,
    // stop the two stops get positions 1 and 2.
    int index = 0;
    for (const TourTimelineEntry& entry : timeline) {
        if (entry.isNote()) {
            const QString id = entry.note->id;
            const bool autofocus = m_controller->focusNoteId() == id;
            entries.append({ [self, id, busy, autofocus]() -> QWidget* {
                                return self ? self->noteRow(id, busy, autofocus) : nullptr;
                            },
                kNoteEntry });
            continue;
        }
        const QString key = entry.stop->key;
        const int position = index + 1;
        entries.append({ [self, key, position, days, compact, busy]() -> QWidget* {
                            return self ? self->stopRow(key, position, days, compact, busy) : nullptr;
                        },
            kStopEntry });
        // entry.stop points into the controller's own stop list, so the distance to its start is
        // the index there. The list must not change during this loop. The last stop has no
        // successor and gets no connection row: with three stops, indexes 0 and 1 get one and
        // index 2 does not.
        const int stopIndex = int(entry.stop - m_controller->stops().constData());
        if (m_showConnections && stopIndex + 1 < m_controller->stops().size()
            && NeighbourLinks::of(this).tourConnectionRow) {
            const QString next = m_controller->stops()[stopIndex + 1].key;
            entries.append({ [self, key, next]() -> QWidget* {
                                if (!self)
                                    return nullptr;
                                const TourStop* from = self->m_controller->stopByKey(key);
                                const TourStop* to = self->m_controller->stopByKey(next);
                                // Either stop may have gone between describing and building the
                                // row; it is then left out.
                                return from && to ? self->transferRow(*from, *to) : nullptr;
                            },
                kTransferEntry });
        }
        ++index;
    }
    return entries;
}

QWidget* TourEditor::noteRow(const QString& id, bool busy, bool autofocus)
{
    TourInlineNote* found = m_controller->noteById(id);
    if (!found)
        return nullptr;
    TourInlineNoteTile::Options note;
    // The tile gets the controller's note itself and not a copy, so what is typed needs no further
    // step to reach it.
    note.note = found;
    // The tile writes the note's text and colour itself; nothing else depends on them.
    note.onChanged = [] {};
    note.enabled = !busy;
    note.autofocus = autofocus;
    // While busy the tile gets no move or remove callback, so the note list is not changed from
    // here during a save.
    if (!busy) {
        note.onMove = [this, id] { runDetached(moveNote(id), QStringLiteral("move tour note")); };
        note.onRemove = [this, id] { runDetached(removeNote(id), QStringLiteral("remove tour note")); };
    }
    auto* tile = new TourInlineNoteTile(std::move(note));
    tile->setObjectName(QStringLiteral("inline-note-") + id);
    return tile;
}

QWidget* TourEditor::stopRow(const QString& key, int position, int days, bool compact, bool busy)
{
    const TourStop* stop = m_controller->stopByKey(key);
    if (!stop)
        return nullptr;
    TourStopNotes::Options notesOptions;
    notesOptions.notes = stop->tourNotes;
    notesOptions.enabled = !busy;
    // Typing writes to the stop found by key and rebuilds nothing, so the row being typed in stays
    // in place.
    notesOptions.onChanged = [this, key](const QString& text) {
        if (TourStop* changed = m_controller->stopByKey(key))
            changed->tourNotes = text;
    };
    auto* notes = new TourStopNotes(std::move(notesOptions));
    notes->setObjectName(QStringLiteral("stop-notes-") + key);

    TourStopTile::Options tile;
    tile.place = stop->place;
    tile.notes = notes;
    tile.day = stop->day;
    tile.days = days;
    tile.position = position;
    tile.editable = true;
    tile.showAddToMap = false;
    // Notes of nothing but spaces or line breaks count as none. The value is taken when the row is
    // built and does not follow the typing.
    tile.hasNotes = !stop->tourNotes.trimmed().isEmpty();
    tile.compact = compact;
    tile.date = stopDate(*stop);
    if (!busy) {
        tile.onDayChanged = [this, key](int day) {
            m_controller->setStopDay(key, day);
            // The day button that reported is still on the stack; let it return first.
            QTimer::singleShot(0, this, [this] { rebuildTimeline(); });
        };
        // The whole removal is put off, not just the rebuild, because removeStop() refreshes at
        // once and would replace the tile whose handler is still running.
        tile.onRemove = [this, key] { QTimer::singleShot(0, this, [this, key] { removeStop(key); }); };
        // The index is looked up when pressed, since stops may have been moved or removed after
        // this row was described.
        tile.onMove = [this, key] {
            for (int i = 0; i < m_controller->stops().size(); ++i)
                if (m_controller->stops()[i].key == key)
                    runDetached(moveStop(i), QStringLiteral("move tour stop"));
        };
        if (NeighbourLinks::of(this).placeEditor) {
            tile.onDetails = [this, key] {
                for (int i = 0; i < m_controller->stops().size(); ++i)
                    if (m_controller->stops()[i].key == key)
                        runDetached(
                            editStop(m_controller->stops()[i].place, i), QStringLiteral("edit tour stop"));
            };
        }
        // The first stop in the timeline also offers to choose its date.
        if (position == 1)
            tile.onFirstStopDate
                = [this] { runDetached(chooseFirstStopDate(), QStringLiteral("first stop date")); };
    }
    auto* view = new TourStopTile(std::move(tile));
    view->setObjectName(QStringLiteral("tour-stop-") + key);
    return view;
}

// A full refresh and not just new rows, since removing the last stop also takes away the preview
// action. Nothing is redrawn when the controller reports that it removed nothing.
void TourEditor::removeStop(const QString& key)
{
    if (m_controller->removeStop(key))
        refreshAll();
}

void TourEditor::refreshAll()
{
    refresh();
    rebuildTimeline();
}

QCoro::Task<void> TourEditor::chooseIcon()
{
    if (m_controller->busy())
        co_return;
    QPointer<TourEditor> self(this);
    const std::optional<QString> chosen = co_await chooseTourIcon(this);
    // The editor may be gone after the wait, and an empty choice leaves the icon as it is.
    if (!self || !chosen)
        co_return;
    m_controller->chooseIcon(*chosen);
    refreshIconButton();
}

// Saves through the controller and closes the page on success. Both refusals of checkSave() end
// here with a message before anything is sent to a store.
QCoro::Task<void> TourEditor::save()
{
    if (m_controller->busy())
        co_return;
    switch (m_controller->checkSave()) {
    case TourEditorController::SaveCheck::invalid:
        showSnackBar(this, textsOf(this).tourValidation());
        co_return;
    case TourEditorController::SaveCheck::groupInviteRequired:
        showSnackBar(this, textsOf(this).groupInviteRequired());
        co_return;
    case TourEditorController::SaveCheck::ready:
        break;
    }
    QPointer<TourEditor> self(this);
    // Handed to the controller, which can call it with the store whose group has changed. The
    // editor goes along as a guarded pointer, so offerReloadedGroup() notices if the page was
    // closed.
    const auto offerGroup = [self](GroupTourStore* store) -> QCoro::Task<void> {
        return offerReloadedGroup(QPointer<QWidget>(self.data()), store);
    };
    const TourEditorController::SaveOutcome outcome = co_await m_controller->save(offerGroup);
    if (!self)
        co_return;
    // The message comes before closing, while the editor is still there to show it from. An
    // outcome other than saved or failed leaves the page open without a message here.
    if (outcome == TourEditorController::SaveOutcome::saved) {
        showSnackBar(self, textsOf(self).tourSaved());
        closeRoute(self);
    } else if (outcome == TourEditorController::SaveOutcome::failed) {
        showSnackBar(self, textsOf(self).operationFailed());
    }
}

QCoro::Task<void> TourEditor::storeTour(QList<TourStop> stops, std::optional<TourPlanning> planning)
{
    co_await m_controller->storeTour(std::move(stops), std::move(planning));
}

// Turns the locale name into the form with a hyphen, so a name such as `de_DE` becomes `de-DE`.
QString TourEditor::language() const
{
    QString name = textsOf(this).localeName();
    return name.replace(QLatin1Char('_'), QLatin1Char('-'));
}

QCoro::Task<void> openTourEditor(QWidget* context, TourEditorArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // The content is prepared before any widget exists, so a tour that cannot be read ends in a
    // message on the calling page. It also has to come before `args` is moved into the editor.
    std::optional<TourEditorContent> content;
    try {
        content = tourEditorContent(args);
    } catch (const std::exception&) {
        showSnackBar(context, textsOf(context).operationFailed());
        co_return;
    }
    auto* editor = new TourEditor(std::move(args), std::move(*content), context);
    auto* route = new Route(editor, Route::Kind::page, QStringLiteral("tour-editor"));
    // Escape and the back arrow ask before unsaved edits are thrown away.
    const QPointer<TourEditor> guard(editor);
    // True lets the page close. That is the answer when the editor is already gone or holds no
    // unsaved changes; otherwise the user's reply decides.
    route->setWillPop([guard]() -> QCoro::Task<bool> {
        if (!guard || !guard->hasUnsavedChanges())
            co_return true;
        co_return co_await askToDiscardChanges(guard);
    });
    co_await navigator->push(route);
}

} // namespace orvanta
