#include "tours/ui/tour_editor.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "models/photo_draft.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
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
#include "models/tour_timeline.h"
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
    try {
        reloaded = co_await store->reloadGroup();
    } catch (const std::exception&) {
    }
    if (!editor)
        co_return;
    const AppLocalizations& texts = textsOf(editor);
    if (!reloaded || !reloaded->is_object()) {
        showSnackBar(editor, texts.operationFailed());
        co_return;
    }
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
    const QVariant answer = co_await showAppDialog(editor, dialog);
    if (editor && answer.metaType() == QMetaType::fromType<bool>() && answer.toBool())
        store->replaceGroup(std::move(*reloaded));
}

const QString kInvalidTour = QStringLiteral("Invalid tour");
constexpr char32_t kSavedMapIcon = 0xe55b; // map

// A text field of a stored tour: absent or null reads as `absent`, another type is refused.
QString tourText(const TourRecord& tour, const char* key, const QString& absent)
{
    const auto found = tour.find(key);
    if (found == tour.end() || found->is_null())
        return absent;
    if (!found->is_string())
        throw TypeError(kInvalidTour);
    return toQString(*found);
}

// The text form of the stored day count: whatever it holds is shown as it is, so that a wrong value
// is seen and fixed by the user rather than silently replaced (saving refuses it until then).
QString tourDaysText(const TourRecord& tour)
{
    const auto found = tour.find("duration_days");
    if (found == tour.end() || found->is_null())
        return {};
    if (found->is_number_integer())
        return QString::number(found->get<qint64>());
    if (found->is_number_float())
        return numberText(found->get<double>());
    if (found->is_string())
        return toQString(*found);
    throw TypeError(kInvalidTour);
}

QStringList withoutRepeats(const QStringList& values)
{
    QStringList kept;
    for (const QString& value : values)
        if (!kept.contains(value))
            kept.append(value);
    return kept;
}

// A copy that shares no storage with `notes`: the note tiles hold pointers into the editor's own
// list, which must never be made to copy itself away from them by a shared copy elsewhere.
QList<TourInlineNote> separateCopy(const QList<TourInlineNote>& notes)
{
    QList<TourInlineNote> copy;
    copy.reserve(notes.size());
    for (const TourInlineNote& note : notes)
        copy.append(note);
    return copy;
}

// The request value with every pending photo replaced by its fingerprint.
Json fingerprinted(const Json& value)
{
    if (value.is_binary())
        throw FormatError(QStringLiteral("Invalid draft"));
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json& element : value)
            list.push_back(fingerprinted(element));
        return list;
    }
    if (!value.is_object())
        return value;
    Json map = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() != "pending_photo" || it.value().is_null()) {
            map[it.key()] = fingerprinted(it.value());
            continue;
        }
        const std::optional<PhotoDraft> draft = PhotoDraft::fromPendingValue(it.value());
        if (!draft)
            throw FormatError(QStringLiteral("Invalid draft"));
        Json print = Json::object();
        print["photo"] = toJson(sha256Hex(draft->bytes));
        print["extension"] = toJson(draft->extension);
        print["captured_at"] = draft->capturedAt ? toJson(*draft->capturedAt) : Json(nullptr);
        print["latitude"] = draft->point ? Json(draft->point->latitude) : Json(nullptr);
        print["longitude"] = draft->point ? Json(draft->point->longitude) : Json(nullptr);
        map[it.key()] = print;
    }
    return map;
}

} // namespace

TourEditorContent tourEditorContent(const TourEditorArgs& args)
{
    TourEditorContent content;
    if (!args.tour) {
        content.name = args.initialName;
        content.mode = args.initialMode.value_or(QStringLiteral("walking"));
        if (!args.initialStops.isEmpty()) {
            int days = args.initialStops.first().day;
            for (const TourStop& stop : args.initialStops) {
                days = std::max(days, stop.day);
                content.stops.append(
                    TourStop(stop.place, stop.key, stop.placeId, stop.day, stop.connection, stop.tourNotes));
            }
            content.days = QString::number(days);
        }
        return content;
    }
    const TourRecord& tour = *args.tour;
    if (!tour.is_object())
        throw TypeError(kInvalidTour);
    content.name = tourText(tour, "name", {});
    content.days = tourDaysText(tour);
    content.mode = tourText(tour, "mode", content.mode);
    content.icon = tourText(tour, "icon", content.icon);
    content.iconChosen = true;
    content.stops = tourStops(tour);
    const TourPlanning planning = TourPlanning::fromTour(tour);
    content.inlineNotes = planning.inlineNotes;
    content.destination = planning.destination;
    content.preferences = planning.preferences;
    content.notes = planning.notes;
    content.source = planning.source;
    content.pace = planning.pace;
    content.interests = withoutRepeats(planning.interests);
    content.startsOn = planning.startsOn;
    content.firstStopOn = planning.firstStopOn;
    content.start = planning.start;
    return content;
}

int tourEditorDayCount(const QString& daysText)
{
    return std::clamp(tourSaveDays(daysText).value_or(1), kTourMinDays, kTourMaxDays);
}

std::optional<int> tourSaveDays(const QString& daysText)
{
    bool ok = false;
    const int days = daysText.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return days;
}

Json tourPlanningPayload(const TourPlanning& planning, QList<TourStop>& stops, QList<TourInlineNote>& notes)
{
    indexTourNotes(tourTimeline(stops, notes));
    Json payload = planning.toJson();
    Json stored = Json::array();
    for (const TourInlineNote& note : notes)
        stored.push_back(note.toJson());
    payload["inline_notes"] = stored;
    return payload;
}

bool tourEditorValid(
    const Json& planningPayload, const QString& name, const QString& daysText, const QList<TourStop>& stops)
{
    if (planningPayload.dump().size() > std::size_t(kTourPlanningMaxBytes))
        return false;
    if (name.trimmed().isEmpty())
        return false;
    const std::optional<int> days = tourSaveDays(daysText);
    if (!days || *days < kTourMinDays || *days > kTourMaxDays)
        return false;
    if (stops.isEmpty())
        return false;
    return std::none_of(
        stops.begin(), stops.end(), [&days](const TourStop& stop) { return stop.day > *days; });
}

bool tourGroupValid(bool groupTour, int recipientCount, const QString& name)
{
    if (!groupTour)
        return true;
    return recipientCount > 0 && name.trimmed().size() <= kGroupTourNameMaxLength;
}

QString groupTourRequestText(
    const Json& tour, const QStringList& recipientIds, const QString& participantRole)
{
    Json recipients = Json::array();
    for (const QString& id : recipientIds)
        recipients.push_back(toJson(id));
    Json request = Json::object();
    request["tour"] = fingerprinted(tour);
    request["recipients"] = recipients;
    request["participant_role"] = toJson(participantRole);
    return dumpJson(request);
}

QString GroupTourRequestId::forRequest(const QString& requestText)
{
    if (!m_id || m_fingerprint != requestText) {
        m_id = uuidV4();
        m_fingerprint = requestText;
    }
    return *m_id;
}

// --- TourEditor ---

TourEditor::TourEditor(TourEditorArgs args, TourEditorContent content, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_nameText(std::make_unique<TourTextController>(content.name))
    , m_daysText(std::make_unique<TourTextController>(content.days))
    , m_destinationText(std::make_unique<TourTextController>(content.destination))
    , m_notesText(std::make_unique<TourTextController>(content.notes))
    , m_preferencesText(content.preferences)
    , m_stops(std::move(content.stops))
    , m_inlineNotes(std::move(content.inlineNotes))
    , m_mode(content.mode)
    , m_icon(content.icon)
    , m_iconChosen(content.iconChosen)
    , m_source(content.source)
    , m_pace(content.pace)
    , m_interests(content.interests)
    , m_startsOn(content.startsOn)
    , m_firstStopOn(content.firstStopOn)
    , m_start(content.start)
{
    setObjectName(QStringLiteral("tour-editor"));
    m_pages = tourEditorPages(NeighbourLinks::of(this));
    if (const NeighbourLinks& links = NeighbourLinks::of(this); links.tourRouteCache) {
        TourRouteCacheArgs cache;
        cache.store = m_args.store;
        cache.onCreated = [this](std::shared_ptr<TourRouteCache> created) { m_routes = std::move(created); };
        cache.onControl = [this](TourRouteCacheControl control) { m_routeControl = std::move(control); };
        runDetached(links.tourRouteCache(cache), QStringLiteral("tour route cache"));
    }
    build();
    m_opened = savedForm();
}

Json TourEditor::savedForm() const
{
    Json form = Json::object();
    form["name"] = m_nameText->value().trimmed().toStdString();
    form["days"] = m_daysText->value().trimmed().toStdString();
    form["mode"] = m_mode.toStdString();
    form["icon"] = currentIcon().toStdString();
    form["group"] = m_groupTour;
    // Copies: the payload numbers the notes in place, which is Save's business, not a comparison's.
    QList<TourStop> stops = m_stops;
    QList<TourInlineNote> notes = m_inlineNotes;
    Json rows = Json::array();
    for (int i = 0; i < stops.size(); ++i)
        rows.push_back(stops[i].toJson(i));
    form["stops"] = std::move(rows);
    form["planning"] = tourPlanningPayload(planning(), stops, notes);
    return form;
}

bool TourEditor::hasUnsavedChanges() const
{
    return !m_saved && !m_busy && savedForm() != m_opened;
}

TourEditor::~TourEditor()
{
    // Waiting legs fail now, not when the last row lets the cache go.
    if (m_routeControl.dispose)
        m_routeControl.dispose();
    // The tiles point into the stop and note lists: they go before the lists do.
    m_listeners.clear();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

int TourEditor::barHeight(double textScale)
{
    return std::clamp(int(std::lround(2 * 20 * textScale + 16)), 56, 140);
}

TourPlanning TourEditor::planning() const
{
    TourPlanning planning;
    const QString destination = m_destinationText->value().trimmed();
    planning.destination = destination.isEmpty() ? m_nameText->value().trimmed() : destination;
    planning.source = m_source;
    planning.pace = m_pace;
    planning.interests = m_interests;
    planning.preferences = m_preferencesText.trimmed();
    planning.notes = m_notesText->value();
    planning.inlineNotes = separateCopy(m_inlineNotes);
    planning.startsOn = m_startsOn;
    planning.firstStopOn = m_firstStopOn;
    planning.start = m_start;
    return planning;
}

QString TourEditor::currentIcon() const
{
    if (m_iconChosen)
        return m_icon;
    return tourTitleIcon(m_nameText->value(), m_icon);
}

int TourEditor::dayCount() const
{
    return tourEditorDayCount(m_daysText->value());
}

std::optional<QDate> TourEditor::stopDate(const TourStop& stop) const
{
    if (m_stops.isEmpty())
        return std::nullopt;
    TourPlanning dates;
    dates.startsOn = m_startsOn;
    dates.firstStopOn = m_firstStopOn;
    return dates.dateForDay(stop.day, m_stops.first().day);
}

void TourEditor::build()
{
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new AppBar(m_args.tour ? texts.edit() : texts.newTour(), this);
    m_bar->setTitleWraps(true, 2);
    m_bar->setBarHeight(barHeight(TextScaler::of(this).factor));
    if (const NeighbourLinks& links = NeighbourLinks::of(this); links.tourConnectionsToggle) {
        TourConnectionsToggleArgs toggle;
        toggle.shown = m_showConnections;
        toggle.onPressed = [this] {
            m_showConnections = !m_showConnections;
            QTimer::singleShot(0, this, [this] { rebuildTimeline(); });
        };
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
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (m_saveButton->isEnabled())
            runDetached(save(), QStringLiteral("save tour"));
    });
    column->addWidget(m_bar);

    auto* iconButton = new QToolButton(this);
    iconButton->setObjectName(QStringLiteral("choose-tour-icon"));
    iconButton->setToolTip(texts.iconLibrary());
    iconButton->setAccessibleName(texts.iconLibrary());
    iconButton->setAutoRaise(true);
    iconButton->setFixedSize(48, 48);
    m_iconBox = new QHBoxLayout(iconButton);
    m_iconBox->setContentsMargins(0, 0, 0, 0);
    connect(iconButton, &QAbstractButton::clicked, this,
        [this] { runDetached(chooseIcon(), QStringLiteral("tour icon")); });
    m_iconButton = iconButton;

    TourCreationFields::Options fields;
    fields.nameText = m_nameText.get();
    fields.daysText = m_daysText.get();
    fields.destinationText = m_destinationText.get();
    fields.notesText = m_notesText.get();
    fields.enabled = !m_busy;
    fields.startsOn = m_startsOn;
    fields.startName = m_start ? std::optional<QString>(m_start->name) : std::nullopt;
    fields.onDaysChanged = [this] { rebuildTimeline(); };
    fields.onChooseDate = [this] { runDetached(chooseDate(), QStringLiteral("tour date")); };
    fields.onChooseStart = [this] { runDetached(chooseStart(), QStringLiteral("tour start")); };
    fields.onClearDate = [this] {
        m_startsOn.reset();
        m_fields->setStartsOn(m_startsOn);
        rebuildTimeline();
    };
    fields.onClearStart = [this] {
        m_start.reset();
        m_fields->setStartName(std::nullopt);
    };
    fields.iconButton = iconButton;
    // A group's own tour keeps the group's name limit; its switch is not offered.
    fields.group = m_groupTour || editsGroupStore();
    if (const NeighbourLinks& links = NeighbourLinks::of(this);
        links.groupTourInvitePicker && links.createGroupTour && !editsGroupStore()) {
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
        m_groupSwitch->setChecked(m_groupTour);
        groupLabel->setBuddy(m_groupSwitch);
        connect(m_groupSwitch, &QAbstractButton::clicked, this, [this](bool on) {
            // The switch shows the editor's state: turning it on may still be refused.
            m_groupSwitch->setChecked(m_groupTour);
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
    m_creationActions = new TourCreationActions({}, {}, m_aiWorking, this);
    // A layout asks the buttons' own layout for the height and gets none: keep the row's height in
    // step with its width here.
    m_creationActions->setFixedHeight(m_creationActions->sizeHint().height());
    m_creationActions->installEventFilter(this);

    m_progress = new LinearProgress(this);
    m_progress->setObjectName(QStringLiteral("tour-editor-progress"));

    TourActionsViewport::Options body;
    body.header = { m_fields, gap, m_feedback, m_creationActions };
    body.footer = { m_progress };
    body.revealCount = m_revealCount;
    m_body = new TourActionsViewport(std::move(body), this);
    column->addWidget(m_body, 1);

    m_listeners.emplace_back(m_nameText.get(), [this] { refreshIconButton(); });
    m_listeners.emplace_back(m_daysText.get(), [this] { rebuildTimeline(); });
    refresh();
    rebuildTimeline();
}

bool TourEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_creationActions && event->type() == QEvent::Resize) {
        const int height = m_creationActions->heightForWidth(m_creationActions->width());
        if (height != m_creationActions->height())
            m_creationActions->setFixedHeight(height);
    }
    return QWidget::eventFilter(watched, event);
}

bool TourEditor::editsGroupStore() const
{
    return dynamic_cast<GroupTourStore*>(m_args.store) != nullptr;
}

void TourEditor::refreshGroupTour(bool redrawPicker)
{
    if (m_groupSwitch) {
        m_groupSwitch->setChecked(m_groupTour);
        m_groupSwitch->setEnabled(!m_busy);
    }
    m_fields->setGroup(m_groupTour || editsGroupStore());
    const auto makePicker = NeighbourLinks::of(this).groupTourInvitePicker;
    if (!m_pickerBox || !makePicker)
        return;
    if (!m_groupTour) {
        delete m_picker.data();
        return;
    }
    GroupTourInvitePickerArgs args;
    args.store = m_args.store;
    args.people = m_recipients;
    args.enabled = !m_busy;
    args.role = m_participantRole;
    const QPointer<TourEditor> self(this);
    // The picker reports from its own handlers: the redraw waits until they have returned.
    args.onPeopleChanged = [self](QList<Json> people) {
        if (!self)
            return;
        self->m_recipients = std::move(people);
        self->refreshGroupTour(true);
    };
    args.onRoleChanged = [self](QString role) {
        if (!self)
            return;
        self->m_participantRole = std::move(role);
        self->refreshGroupTour(true);
    };
    if (!m_picker) {
        m_picker = makePicker(args);
        m_pickerBox->layout()->addWidget(m_picker);
    } else if (redrawPicker || m_pickerEnabled != args.enabled) {
        if (auto* view = dynamic_cast<GroupTourInvitePickerView*>(m_picker.data()))
            view->redraw(args);
    }
    m_pickerEnabled = args.enabled;
}

void TourEditor::refresh()
{
    m_saveButton->setEnabled(!m_busy);
    m_mapButton->setVisible(bool(m_pages.savedPlacesMap));
    m_mapButton->setEnabled(!m_busy);
    m_iconButton->setEnabled(!m_busy);
    m_fields->setEnabledFields(!m_busy);
    refreshCreationActions();
    m_progress->setVisible(m_busy);
    TourAction preview;
    if (!m_busy && !m_stops.isEmpty())
        preview = [this] { previewTour(this, m_stops, m_args.mapBuilder, m_mode, m_routes); };
    const NeighbourLinks& links = NeighbourLinks::of(this);
    TourAction addStop;
    if (!m_busy && links.placeSearch && links.placeEditor)
        addStop = [this] { runDetached(newStop(), QStringLiteral("tour stop")); };
    TourAction addNote;
    if (!m_busy && m_inlineNotes.size() < kMaxInlineNotes)
        addNote = [this] { this->addNote(); };
    m_body->setActions(preview, addStop, addNote);
    m_body->setRevealCount(m_revealCount);
    refreshIconButton();
    refreshGroupTour();
}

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
    m_creationActions->setEnabled(!m_busy);
    m_creationActions->setAiWorking(m_aiWorking);
}

void TourEditor::refreshIconButton()
{
    const QString icon = currentIcon();
    if (icon == m_shownIcon && m_iconBox->count() > 0)
        return;
    m_shownIcon = icon;
    while (QLayoutItem* item = m_iconBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* view = new TourIcon(toJson(icon), m_iconButton);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconBox->addWidget(view, 0, Qt::AlignCenter);
}

void TourEditor::rebuildTimeline()
{
    m_body->setEntries(timelineEntries());
}

TourStop* TourEditor::stopByKey(const QString& key)
{
    for (TourStop& stop : m_stops)
        if (stop.key == key)
            return &stop;
    return nullptr;
}

QWidget* TourEditor::transferRow(const TourStop& from, const TourStop& to)
{
    const NeighbourLinks& links = NeighbourLinks::of(this);
    if (!links.tourConnectionRow)
        return nullptr;
    const QString key = from.key;
    TourConnectionRowArgs row;
    row.from = from;
    row.to = to;
    row.mode = m_mode;
    row.routes = m_routes;
    row.store = m_args.store;
    row.editable = !m_busy;
    row.arrivalDay = planning().dateForDay(to.day);
    const QPointer<TourEditor> self(this);
    row.onChanged = [self, key](TourConnection connection) -> QCoro::Task<void> {
        // Kept with the stop until the tour is saved; the row follows the rebuilt stop list.
        if (!self)
            co_return;
        if (TourStop* stop = self->stopByKey(key))
            stop->connection = std::move(connection);
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->rebuildTimeline();
        });
        co_return;
    };
    if (links.researchTourConnection) {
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

QList<LazyColumn::Entry> TourEditor::timelineEntries()
{
    if (m_routeControl.plan)
        m_routeControl.plan(m_stops, m_mode);
    const TourTimeline timeline = tourTimeline(m_stops, m_inlineNotes);
    if (timeline.isEmpty())
        return {};
    // Each row is made only when it comes near the visible part of the body, from what the editor
    // holds then: stops and notes are found again by key, as the lists may have grown meanwhile.
    const bool compact = AppearanceScope::isCompact(this);
    const int days = dayCount();
    const bool busy = m_busy;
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
    int index = 0;
    for (const TourTimelineEntry& entry : timeline) {
        if (entry.isNote()) {
            const QString id = entry.note->id;
            const bool autofocus = m_focusNoteId == id;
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
        const int stopIndex = int(entry.stop - m_stops.constData());
        if (m_showConnections && stopIndex + 1 < m_stops.size() && NeighbourLinks::of(this).tourConnectionRow) {
            const QString next = m_stops[stopIndex + 1].key;
            entries.append({ [self, key, next]() -> QWidget* {
                                if (!self)
                                    return nullptr;
                                const TourStop* from = self->stopByKey(key);
                                const TourStop* to = self->stopByKey(next);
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
    TourInlineNote* found = nullptr;
    for (TourInlineNote& note : m_inlineNotes)
        if (note.id == id)
            found = &note;
    if (!found)
        return nullptr;
    TourInlineNoteTile::Options note;
    note.note = found;
    // The tile writes the note's text and colour itself; nothing else depends on them.
    note.onChanged = [] {};
    note.enabled = !busy;
    note.autofocus = autofocus;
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
    const TourStop* stop = stopByKey(key);
    if (!stop)
        return nullptr;
    TourStopNotes::Options notesOptions;
    notesOptions.notes = stop->tourNotes;
    notesOptions.enabled = !busy;
    notesOptions.onChanged = [this, key](const QString& text) {
        if (TourStop* changed = stopByKey(key))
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
    tile.hasNotes = !stop->tourNotes.trimmed().isEmpty();
    tile.compact = compact;
    tile.date = stopDate(*stop);
    if (!busy) {
        tile.onDayChanged = [this, key](int day) {
            if (TourStop* changed = stopByKey(key))
                changed->day = day;
            // The day button that reported is still on the stack; let it return first.
            QTimer::singleShot(0, this, [this] { rebuildTimeline(); });
        };
        tile.onRemove = [this, key] { QTimer::singleShot(0, this, [this, key] { removeStop(key); }); };
        tile.onMove = [this, key] {
            for (int i = 0; i < m_stops.size(); ++i)
                if (m_stops[i].key == key)
                    runDetached(moveStop(i), QStringLiteral("move tour stop"));
        };
        if (NeighbourLinks::of(this).placeEditor) {
            tile.onDetails = [this, key] {
                for (int i = 0; i < m_stops.size(); ++i)
                    if (m_stops[i].key == key)
                        runDetached(editStop(m_stops[i].place, i), QStringLiteral("edit tour stop"));
            };
        }
        if (position == 1)
            tile.onFirstStopDate = [this] { runDetached(chooseFirstStopDate(), QStringLiteral("first stop date")); };
    }
    auto* view = new TourStopTile(std::move(tile));
    view->setObjectName(QStringLiteral("tour-stop-") + key);
    return view;
}

void TourEditor::removeStop(const QString& key)
{
    if (m_busy)
        return;
    TourTimeline timeline = tourTimeline(m_stops, m_inlineNotes);
    timeline.removeIf(
        [&key](const TourTimelineEntry& entry) { return entry.isStop() && entry.stop->key == key; });
    indexTourNotes(timeline);
    QList<TourStop> stops;
    for (const TourTimelineEntry& entry : timeline)
        if (entry.isStop())
            stops.append(*entry.stop);
    m_stops = std::move(stops);
    refresh();
    rebuildTimeline();
}

void TourEditor::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
    rebuildTimeline();
}

QCoro::Task<void> TourEditor::chooseIcon()
{
    if (m_busy)
        co_return;
    QPointer<TourEditor> self(this);
    const std::optional<QString> chosen = co_await chooseTourIcon(this);
    if (!self || !chosen)
        co_return;
    m_icon = *chosen;
    m_iconChosen = true;
    refreshIconButton();
}

QCoro::Task<void> TourEditor::save()
{
    if (m_busy)
        co_return;
    const Json payload = tourPlanningPayload(planning(), m_stops, m_inlineNotes);
    if (!tourEditorValid(payload, m_nameText->value(), m_daysText->value(), m_stops)) {
        showSnackBar(this, textsOf(this).tourValidation());
        co_return;
    }
    if (!tourGroupValid(m_groupTour, int(m_recipients.size()), m_nameText->value())) {
        showSnackBar(this, textsOf(this).groupInviteRequired());
        co_return;
    }
    // What the end of the save needs even when the user has left the editor meanwhile.
    QPointer<TourEditor> self(this);
    const std::function<void()> onSaved = m_args.onSaved;
    PlacesStore* store = m_args.store;
    const std::optional<QString> tourId = m_args.tour ? optionalString(*m_args.tour, "id") : std::nullopt;

    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await storeTour(m_stops);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (onSaved)
            onSaved();
        if (self) {
            self->m_saved = true;
            showSnackBar(self, textsOf(self).tourSaved());
            self->setBusy(false);
            closeRoute(self);
        }
        co_return;
    }
    bool conflict = false;
    try {
        std::rethrow_exception(failure);
    } catch (const JourneyConflict&) {
        conflict = true;
    } catch (...) {
    }
    if (conflict) {
        // Only a group's tour can meet a changed group; any other store has nothing to offer.
        if (auto* groupStore = dynamic_cast<GroupTourStore*>(store); groupStore && self)
            co_await offerReloadedGroup(QPointer<QWidget>(self.data()), groupStore);
        if (self)
            self->setBusy(false);
        co_return;
    }
    recordActivityDetached(store, QStringLiteral("tour"), QStringLiteral("failed"), {}, tourId, false);
    if (self) {
        showSnackBar(self, textsOf(self).operationFailed());
        self->setBusy(false);
    }
}

QCoro::Task<void> TourEditor::storeTour(QList<TourStop> stops, std::optional<TourPlanning> planning)
{
    const TourPlanning used = planning ? *planning : this->planning();
    const Json planningJson = tourPlanningPayload(used, stops, m_inlineNotes);
    QList<Json> rows;
    rows.reserve(stops.size());
    for (int i = 0; i < stops.size(); ++i)
        rows.append(stops[i].toJson(i));
    PlacesStore* store = m_args.store;
    if (!store)
        throw StateError(QStringLiteral("Sign in required"));
    const std::optional<QString> id = m_args.tour ? optionalString(*m_args.tour, "id") : std::nullopt;
    const int days = tourSaveDays(m_daysText->value()).value_or(kTourMinDays);
    if (m_groupTour && !editsGroupStore()) {
        const auto create = NeighbourLinks::of(this).createGroupTour;
        if (!create)
            throw StateError(QStringLiteral("Group tours unavailable"));
        Json tour = Json::object();
        tour["name"] = toJson(m_nameText->value().trimmed());
        tour["duration_days"] = days;
        tour["mode"] = toJson(m_mode);
        tour["icon"] = toJson(currentIcon());
        Json stopRows = Json::array();
        for (const Json& row : rows)
            stopRows.push_back(row);
        tour["tour_stops"] = std::move(stopRows);
        tour["planning"] = planningJson;
        QStringList recipients;
        for (const Json& person : std::as_const(m_recipients))
            recipients.append(optionalString(person, "id").value_or(QString()));
        JourneyGroupCreateTourArgs request;
        request.store = store;
        request.recipients = recipients;
        request.participantRole = m_participantRole;
        // A retry of the same tour, invitees and role is recognised by its unchanged id.
        request.request = m_groupRequest.forRequest(groupTourRequestText(tour, recipients, m_participantRole));
        request.tour = std::move(tour);
        request.sourceTourId = id;
        request.language = language();
        co_await create(request);
        co_return;
    }
    co_await store->saveTour(m_nameText->value().trimmed(),
        days, m_mode, currentIcon(), std::move(rows), id,
        planningJson);
}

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
    route->setWillPop([guard]() -> QCoro::Task<bool> {
        if (!guard || !guard->hasUnsavedChanges())
            co_return true;
        co_return co_await askToDiscardChanges(guard);
    });
    co_await navigator->push(route);
}

} // namespace orvanta
