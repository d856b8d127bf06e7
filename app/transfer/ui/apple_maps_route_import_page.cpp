/*
 * Turns a pasted or handed-in Apple Maps link into a list of places the user can check, then open
 * as a tour, add to the map or preview. load() reads the link into m_draft, apply() builds
 * m_places, m_selected and m_reviewed with one entry per draft point, and resolveGuide() fills in
 * a guide's places one by one. The setters change this state and call showState(), which derives
 * the widgets from it. Coroutines that touch the page after a wait check an alive token first, as
 * the page may have closed; m_loading and m_saving keep reading and saving from overlapping.
 */
#include "transfer/ui/apple_maps_route_import_page.h"

#include "app_localizations.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "links/places.h"
#include "links/tours.h"
#include "services/activity_journal.h"
#include "services/place_geography_service.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "transfer/apple_maps_link_client.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const QString kImport = QStringLiteral("import");
const QString kGuidePreview = QStringLiteral("guide_preview");
constexpr char32_t kAddLocationIcon = 0xe567;
constexpr char32_t kRouteIcon = 0xe157; // link
constexpr char32_t kMapIcon = 0xe55b;

QLabel* routeLabel(const QString& text, const TextStyle& style, const ThemeData& theme, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style.font(theme.fontFamilies));
    label->setWordWrap(true);
    return label;
}

// Leaves the switch without a default, so a compiler that checks enum switches can point out an
// error added later. The unavailable case shares the final return, which also covers a value
// outside the enum.
QString errorText(AppleRouteError error, const AppLocalizations& texts)
{
    switch (error) {
    case AppleRouteError::notRoute:
        return texts.appleRouteNotFound();
    case AppleRouteError::tooLarge:
        return texts.appleRouteTooLarge();
    case AppleRouteError::invalidLink:
        return texts.appleRouteInvalid();
    case AppleRouteError::unavailable:
        break;
    }
    return texts.appleRouteUnavailable();
}

// The link field: one line for a short link, up to four for a long one (links break anywhere, as
// they hold no spaces); beyond that it scrolls.
class LinkField : public QPlainTextEdit {
public:
    explicit LinkField(QWidget* parent)
        : QPlainTextEdit(parent)
    {
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The field refits itself on each change of its text, width or font, since all three
        // decide how many lines the link takes.
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent* event) override
    {
        QPlainTextEdit::changeEvent(event);
        // Line spacing and wrapping both follow the font, so the height worked out for the old one
        // no longer holds.
        if (event->type() == QEvent::FontChange)
            fit();
    }

private:
    // Lays the text out a second time, with the field's own font, width and wrap mode, to count
    // the lines it takes, from 1 to 4. Line breaks start a new block and the count runs on across
    // blocks: a first block of one line and a second that wraps into five give 1, then 2, 3, 4,
    // and the counting stops there. An empty text still counts as one line.
    int lines() const
    {
        const int width = viewport()->width() - 2 * int(document()->documentMargin());
        // Before the field has a usable width there is nothing to wrap against, so one line stands
        // in until resizeEvent() fits it again.
        if (width <= 0)
            return 1;
        QTextOption option;
        // Must match the wrap mode set in the constructor, or the count would differ from what the
        // field draws.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        int count = 0;
        for (const QString& block : toPlainText().split(u'\n')) {
            QTextLayout layout(block, font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid() && count < 4;
                 line = layout.createLine()) {
                line.setLineWidth(width);
                ++count;
            }
            layout.endLayout();
            if (count >= 4)
                break;
        }
        return std::clamp(count, 1, 4);
    }

    // Height is the text lines plus the document margin above and below plus the widget's own
    // margins. With 3 lines at a spacing of 20, a document margin of 4 and widget margins of 1 and
    // 1, that is 60 + 8 + 2 = 70.
    void fit()
    {
        const QMargins margins = contentsMargins();
        const int height = lines() * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin())
            + margins.top() + margins.bottom();
        // setFixedHeight() can lead to a resize event, which calls fit() again; skipping an
        // unchanged height ends that loop.
        if (height != this->height())
            setFixedHeight(height);
    }
};

} // namespace

// One point of the draft: its check box, what stands for it, and the search that settles its place.
class AppleRoutePointRow : public QWidget {
public:
    // Builds the row with empty labels and no behaviour of its own. rebuildRows() connects the
    // check box and the search button, and showState() writes the texts, so the row holds no copy
    // of the page's state. The index goes only into the object name.
    AppleRoutePointRow(int index, const ThemeData& theme, const AppLocalizations& texts, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("apple-route-point-%1").arg(index));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        check = new QCheckBox(this);
        check->setObjectName(QStringLiteral("apple-route-point-check"));
        row->addWidget(check, 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        title = routeLabel({}, theme.text.bodyLarge, theme, this);
        title->setObjectName(QStringLiteral("apple-route-point-title"));
        subtitle = routeLabel({}, theme.text.bodyMedium, theme, this);
        subtitle->setObjectName(QStringLiteral("apple-route-point-subtitle"));
        lines->addWidget(title);
        lines->addWidget(subtitle);
        row->addLayout(lines, 1);
        search = new IconButton(MaterialIcons::search, texts.verifyPlace(), this);
        search->setObjectName(QStringLiteral("apple-route-point-search"));
        row->addWidget(search, 0, Qt::AlignTop);
    }

    QCheckBox* check;
    QLabel* title;
    QLabel* subtitle;
    IconButton* search;
};

// Stays long: a straight list of the page's widgets, top to bottom.
AppleMapsRouteImportPage::AppleMapsRouteImportPage(
    AppleMapsRouteImportArgs args, AppleRouteImportEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("apple-route-import-page"));
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(texts.importAppleRoute(), this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("apple-route-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_linkField = new LinkField(body);
    m_linkField->setObjectName(QStringLiteral("apple-route-link"));
    m_linkField->setTabChangesFocus(true);
    m_linkField->setInputMethodHints(
        Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // Filled before the connection below is made, so the handed-in text does not count as an edit
    // by the user.
    m_linkField->setPlainText(m_args.text);
    m_linkField->setPlaceholderText(QStringLiteral("https://maps.apple.com/…"));
    connect(m_linkField, &QPlainTextEdit::textChanged, this, [this] { linkEdited(); });
    column->addWidget(new LabeledInput(texts.appleRouteLink(), m_linkField, {}, nullptr, false, body));

    m_read = new AppButton(ButtonVariant::filled, kRouteIcon, texts.readAppleRoute(), body);
    m_read->setObjectName(QStringLiteral("read-apple-route"));
    connect(m_read, &QPushButton::clicked, this,
        [this] { runDetached(load(), QStringLiteral("apple route read")); });
    column->addWidget(m_read, 0, Qt::AlignLeft);
    // Return adds a line to the field; Ctrl+Return reads it, as the button does.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto* readKey = new QShortcut(keys, m_linkField);
        // With the widget context the keys work only while the link field itself has the focus.
        readKey->setContext(Qt::WidgetShortcut);
        connect(readKey, &QShortcut::activated, this, [this] {
            // Follows the button's state, which showState() turns off while the page is loading or
            // saving; load() checks the same flags again.
            if (m_read->isEnabled())
                runDetached(load(), QStringLiteral("apple route read"));
        });
    }

    m_progress = new LinearProgress(body);
    m_progress->setObjectName(QStringLiteral("apple-route-loading"));
    column->addWidget(m_progress);
    m_errorLabel = routeLabel({}, theme.text.bodyMedium, theme, body);
    m_errorLabel->setObjectName(QStringLiteral("apple-route-error"));
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::WindowText, theme.colors.error);
    m_errorLabel->setPalette(palette);
    column->addWidget(m_errorLabel);

    m_draftBox = new QWidget(body);
    auto* draft = new QVBoxLayout(m_draftBox);
    draft->setContentsMargins(0, 0, 0, 0);
    draft->setSpacing(12);
    m_addAll = new AppButton(ButtonVariant::tonal, kAddLocationIcon, texts.addAllToMap(), m_draftBox);
    m_addAll->setObjectName(QStringLiteral("apple-route-add-all"));
    connect(m_addAll, &QPushButton::clicked, this,
        [this] { runDetached(addAllToMap(), QStringLiteral("apple route add")); });
    draft->addWidget(m_addAll, 0, Qt::AlignLeft);
    m_guideName = routeLabel({}, theme.text.headlineSmall, theme, m_draftBox);
    m_guideName->setObjectName(QStringLiteral("apple-route-guide-name"));
    draft->addWidget(m_guideName);
    auto* hint = routeLabel(texts.appleRouteImportHint(), theme.text.bodyMedium, theme, m_draftBox);
    hint->setObjectName(QStringLiteral("apple-route-hint"));
    draft->addWidget(hint);

    m_review = new QWidget(m_draftBox);
    m_review->setObjectName(QStringLiteral("apple-route-review"));
    auto* review = new QVBoxLayout(m_review);
    review->setContentsMargins(0, 0, 0, 0);
    review->setSpacing(8);
    review->addWidget(routeLabel(texts.guideSourceReviewRequired(), theme.text.bodyMedium, theme, m_review));
    m_confirm = new AppButton(ButtonVariant::outlined, texts.confirmGuidePlaces(), m_review);
    m_confirm->setObjectName(QStringLiteral("confirm-guide-places"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmPlaces(); });
    review->addWidget(m_confirm, 0, Qt::AlignLeft);
    draft->addWidget(m_review);

    m_currentOrigin = routeLabel(texts.appleRouteCurrentOrigin(), theme.text.bodyMedium, theme, m_draftBox);
    m_currentOrigin->setObjectName(QStringLiteral("apple-route-current-origin"));
    draft->addWidget(m_currentOrigin);

    m_modeChoice = new QComboBox(m_draftBox);
    m_modeChoice->setObjectName(QStringLiteral("apple-route-mode"));
    m_modeChoice->setPlaceholderText(texts.appleRouteChooseMode());
    // The data strings are the values m_mode holds. showState() looks the current mode up among
    // them, and a mode that is not listed leaves the box without a selection, showing its
    // placeholder.
    m_modeChoice->addItem(texts.driving(), QStringLiteral("driving"));
    m_modeChoice->addItem(texts.walking(), QStringLiteral("walking"));
    m_modeChoice->addItem(texts.transit(), QStringLiteral("transit"));
    m_modeChoice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires for a choice by the user and not for setCurrentIndex(), so showState() can
    // set the box without calling back into setMode(). The order box below relies on the same
    // thing.
    connect(m_modeChoice, &QComboBox::activated, this,
        [this](int index) { setMode(m_modeChoice->itemData(index).toString()); });
    draft->addWidget(new LabeledInput(texts.transport(), m_modeChoice, {}, nullptr, false, m_draftBox));

    m_orderBox = new QWidget(m_draftBox);
    auto* order = new QVBoxLayout(m_orderBox);
    order->setContentsMargins(0, 0, 0, 0);
    order->setSpacing(4);
    m_orderChoice = new QComboBox(m_orderBox);
    m_orderChoice->setObjectName(QStringLiteral("apple-route-order"));
    // The order travels as an int in the item data and is cast back when chosen.
    // TourOrder::original is not offered here; continueToEditor() uses it for a draft that is not
    // a guide.
    m_orderChoice->addItem(texts.clockwiseOrder(), int(TourOrder::clockwise));
    m_orderChoice->addItem(texts.counterclockwiseOrder(), int(TourOrder::counterclockwise));
    m_orderChoice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_orderChoice, &QComboBox::activated, this,
        [this](int index) { setOrder(TourOrder(m_orderChoice->itemData(index).toInt())); });
    order->addWidget(new LabeledInput(texts.guideOrder(), m_orderChoice, {}, nullptr, false, m_orderBox));
    order->addWidget(routeLabel(texts.guideOrderHint(), theme.text.bodySmall, theme, m_orderBox));
    draft->addWidget(m_orderBox);

    auto* rows = new QWidget(m_draftBox);
    rows->setObjectName(QStringLiteral("apple-route-points"));
    // Starts empty. rebuildRows() creates the row widgets as children of this layout's parent, and
    // showState() puts them into the layout in the order rowOrder() gives.
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    draft->addWidget(rows);

    m_preview = new AppButton(ButtonVariant::outlined, kMapIcon, texts.previewTour(), m_draftBox);
    m_preview->setObjectName(QStringLiteral("apple-route-preview"));
    connect(m_preview, &QPushButton::clicked, this,
        [this] { runDetached(preview(), QStringLiteral("apple route preview")); });
    draft->addWidget(m_preview, 0, Qt::AlignLeft);
    column->addWidget(m_draftBox);
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* bottomBar = new QWidget(this);
    auto* bottom = new QHBoxLayout(bottomBar);
    bottom->setContentsMargins(16, 8, 16, 16);
    m_continue = new AppButton(
        ButtonVariant::filled, MaterialIcons::chevronRight, texts.appleRouteContinue(), bottomBar);
    m_continue->setObjectName(QStringLiteral("apple-route-continue"));
    connect(m_continue, &QPushButton::clicked, this,
        [this] { runDetached(continueToEditor(), QStringLiteral("apple route continue")); });
    bottom->addWidget(m_continue, 0, Qt::AlignRight);
    layout->addWidget(bottomBar);

    // Needs all the widgets above to exist, as it sets nearly every one of them. With no draft yet
    // it hides the draft box and disables the continue button.
    showState();
    // A handed text is read once the page is on screen.
    if (!m_args.text.isEmpty())
        QTimer::singleShot(0, this, [this] { runDetached(load(), QStringLiteral("apple route read")); });
}

AppleMapsRouteImportPage::~AppleMapsRouteImportPage()
{
    // A guide's resolution still running stops at its next step; the map page drops its pending one.
    ++m_generation;
    // The service is handed over as a coroutine parameter held by value, so the frame keeps it
    // alive after the page is gone. A page that never searched makes one just for this call.
    // Failures are swallowed, as no page is left to show them.
    auto search = m_search ? m_search : std::make_shared<PlaceSearchService>(m_environment.mapRequest);
    runDetached(
        [](std::shared_ptr<PlaceSearchService> service) -> QCoro::Task<void> {
            co_await service->cancelAppleResolution();
        }(std::move(search)),
        [](std::exception_ptr) {});
}

// True when the page is idle and at least one point is selected, with every selected point both
// placed and reviewed. Unselected points do not count: with two points, the first settled and the
// second without a place, the result is false until the second is unticked, then true. With
// nothing selected it is false.
bool AppleMapsRouteImportPage::placesReady() const
{
    if (m_loading || m_saving || !m_draft)
        return false;
    bool any = false;
    for (int i = 0; i < m_selected.size(); ++i) {
        if (!m_selected[i])
            continue;
        if (!m_places[i] || !m_reviewed[i])
            return false;
        any = true;
    }
    return any;
}

// The tour and its preview also need a travel mode; addAllToMap() does without one and asks
// placesReady() alone.
bool AppleMapsRouteImportPage::ready() const
{
    return placesReady() && m_mode.has_value();
}

// Collects the selected points that have a place, in point order; continueToEditor() does the
// sorting. Points without a place are skipped, so the result can be shorter than the selection
// when placesReady() has not been checked first.
QList<TourStop> AppleMapsRouteImportPage::stops() const
{
    QSet<QString> savedIds;
    for (const SavedPlace& place : m_args.places)
        if (place.id)
            savedIds.insert(*place.id);
    QList<TourStop> result;
    for (int i = 0; i < m_places.size(); ++i) {
        if (!m_selected.value(i) || !m_places[i])
            continue;
        const SavedPlace& place = *m_places[i];
        std::optional<QString> placeId;
        // A stop is tied to a saved place only when that id is among the places handed to the
        // page. An id from elsewhere is dropped from the link, while the stop still carries the
        // place itself.
        if (place.id && savedIds.contains(*place.id))
            placeId = place.id;
        result.append(TourStop(place, std::nullopt, placeId));
    }
    return result;
}

// Gives the draft's point indices in the order the rows are shown, each index standing for the
// same entry in the parallel lists. A route keeps 0, 1, 2 and so on. For a guide of four points
// where point 1 has no place and the tour order puts 3 before 2, the result is 0, 3, 2, 1.
QList<int> AppleMapsRouteImportPage::rowOrder() const
{
    QList<int> order;
    if (!m_draft)
        return order;
    if (!m_draft->isGuide) {
        for (int i = 0; i < m_draft->points.size(); ++i)
            order << i;
        return order;
    }
    // Placed, selected points first, as the tour would visit them; the rest after, in point order.
    QList<TourStop> placed;
    // Sorting moves the stops about, so each stop's key is kept to lead back to the point it came
    // from.
    QHash<QString, int> pointOfStop;
    for (int i = 0; i < m_places.size(); ++i) {
        if (!m_selected.value(i) || !m_places[i])
            continue;
        placed.append(TourStop(*m_places[i]));
        pointOfStop.insert(placed.last().key, i);
    }
    try {
        // When this throws, the assignment does not happen and placed keeps the point order it was
        // filled in.
        placed = orderTourStops(placed, m_order);
    } catch (const Error&) {
        // A place without a valid point keeps its point order.
    }
    QSet<int> shown;
    for (const TourStop& stop : placed) {
        order << pointOfStop.value(stop.key);
        shown.insert(order.last());
    }
    for (int i = 0; i < m_draft->points.size(); ++i)
        if (!shown.contains(i))
            order << i;
    return order;
}

void AppleMapsRouteImportPage::setLinkText(const QString& text)
{
    m_linkField->setPlainText(text);
}

// Called by the row's check box and open to callers with any index: one out of range is ignored,
// as is any change while saving, when the selection is already on its way to the editor or the
// map.
void AppleMapsRouteImportPage::setSelected(int index, bool selected)
{
    if (m_saving || index < 0 || index >= m_selected.size())
        return;
    m_selected[index] = selected;
    showState();
}

void AppleMapsRouteImportPage::setMode(std::optional<QString> mode)
{
    if (m_saving)
        return;
    m_mode = std::move(mode);
    showState();
}

void AppleMapsRouteImportPage::setOrder(TourOrder order)
{
    if (m_saving)
        return;
    m_order = order;
    showState();
}

void AppleMapsRouteImportPage::confirmPlaces()
{
    // Marks only the selected points. A point left out keeps its need for review, so ticking it
    // later brings the request back.
    for (int i = 0; i < m_reviewed.size(); ++i)
        if (m_selected[i])
            m_reviewed[i] = true;
    showState();
}

void AppleMapsRouteImportPage::linkEdited()
{
    // With neither a draft nor an error on screen there is nothing to take back, so plain typing
    // does not redraw the page.
    if (!m_draft && !m_error)
        return;
    // The lists stay until the next reading replaces them; without a draft they are not shown.
    m_draft.reset();
    m_error.reset();
    showState();
}

// Needs m_draft to be set and point.point to hold a value. A labelled guide point takes its label
// as name; other points get a numbered name counted from one, so index 0 reads as stop 1. The
// label goes into the address either way, which lets showState() show it below a numbered name.
SavedPlace AppleMapsRouteImportPage::madePlace(const AppleRoutePoint& point, int index) const
{
    SavedPlace place;
    place.name
        = m_draft->isGuide && !point.label.isEmpty() ? point.label : textsOf(this).appleRouteStop(index + 1);
    place.point = *point.point;
    place.address = point.label;
    place.provider = QStringLiteral("apple");
    place.category = QStringLiteral("other");
    place.icon = QStringLiteral("📍");
    return place;
}

// Replaces the draft and everything that hangs on it. All three lists get one entry per point,
// whether or not it has a place, so one index fits them and the rows alike. Each point starts
// selected, and counts as reviewed unless the draft asks for a review.
void AppleMapsRouteImportPage::apply(const AppleRouteDraft& draft)
{
    // Comes before the loop because madePlace() reads m_draft.
    m_draft = draft;
    m_mode = draft.mode;
    m_places.clear();
    m_selected.clear();
    m_reviewed.clear();
    for (int i = 0; i < draft.points.size(); ++i) {
        const AppleRoutePoint& point = draft.points[i];
        m_places.append(point.point ? std::optional<SavedPlace>(madePlace(point, i)) : std::nullopt);
        m_selected.append(true);
        m_reviewed.append(!point.needsReview);
    }
    // The rows must match the new points before showState() looks them up by index.
    rebuildRows();
    showState();
}

// Made on first use and then shared. Callers hold their own pointer while they wait, so the
// service outlives a page that closes in the meantime.
std::shared_ptr<PlaceSearchService> AppleMapsRouteImportPage::searchService()
{
    if (!m_search)
        m_search = std::make_shared<PlaceSearchService>(m_environment.mapRequest);
    return m_search;
}

std::shared_ptr<PlaceGeographyService> AppleMapsRouteImportPage::geographyService()
{
    if (!m_geography)
        m_geography = std::make_shared<PlaceGeographyService>(m_environment.mapRequest);
    return m_geography;
}

// Reads the link field into a new draft, and for a guide goes on to settle its places. The draft
// is applied before that second step, so the user sees the points while their places are still
// arriving. A failure is kept in a local value and dealt with after the catch blocks, where the
// page may already be gone. A call during loading or saving does nothing.
QCoro::Task<void> AppleMapsRouteImportPage::load()
{
    if (m_loading || m_saving)
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = ++m_generation;
    // Copied out of m_args because the failure record below is written even when the page no
    // longer exists.
    PlacesStore* store = m_args.store;
    recordActivityDetached(store, kImport, QStringLiteral("started"), kGuidePreview);
    m_loading = true;
    m_error.reset();
    m_draft.reset();
    showState();
    const QString text = m_linkField->toPlainText();
    std::optional<AppleRouteError> failure;
    try {
        // A text cut on its way here is not read until the user changes it.
        if (m_args.truncated && text == m_args.text)
            throw AppleRouteException(AppleRouteError::tooLarge);
        AppleMapsRouteImport::ClientFactory clients = m_environment.clients;
        // The environment can supply its own client factory; an empty one means the standard
        // client.
        if (!clients)
            clients = [] { return makeAppleLinkClient(); };
        AppleMapsRouteImport reader(std::move(clients));
        const AppleRouteDraft draft = co_await reader.read(text);
        if (!alive)
            co_return;
        apply(draft);
        if (draft.isGuide)
            co_await resolveGuide(generation, alive);
        if (!alive)
            co_return;
        recordActivityDetached(store, kImport, QStringLiteral("completed"), kGuidePreview);
    } catch (const AppleRouteException& error) {
        failure = error.error;
    } catch (...) {
        failure = AppleRouteError::unavailable;
    }
    if (failure)
        recordActivityDetached(store, kImport, QStringLiteral("failed"), kGuidePreview, std::nullopt, false);
    if (!alive)
        co_return;
    m_loading = false;
    // A caller that asked for it gets the page closed with notRoute instead of an error on screen.
    // Any other failure, or the same one without that wish, stays visible so the user can correct
    // the link.
    if (failure && *failure == AppleRouteError::notRoute && m_args.answerNotRoute) {
        finish(AppleRouteImportResult::notRoute);
        co_return;
    }
    m_error = failure;
    showState();
}

// Walks the guide's points in order. A point with coordinates gains city and country; one with
// only an Apple id is looked up among the saved places first and then through the search service.
// showState() runs after each handled point, so results appear as they come. A point with neither
// is left for the user to settle with the search.
QCoro::Task<void> AppleMapsRouteImportPage::resolveGuide(quint64 generation, AliveToken alive)
{
    // alive is tested first, so a closed page ends the check before any member is read. The
    // generation and the draft catch a page that lives on but has moved to another reading or lost
    // its draft to an edit.
    const auto current
        = [this, generation, &alive] { return alive && generation == m_generation && m_draft; };
    // A copy, because linkEdited() or a new reading can replace m_draft while the loop waits.
    const QList<AppleRoutePoint> points = m_draft->points;
    int misses = 0;
    bool remote = true;
    for (int i = 0; i < points.size() && current(); ++i) {
        const AppleRoutePoint& point = points[i];
        if (point.point) {
            std::optional<PlaceGeography> geography;
            try {
                const std::shared_ptr<PlaceGeographyService> service = geographyService();
                geography = co_await service->resolve(*point.point);
            } catch (...) {
                // The point keeps its place without city and country.
            }
            if (!current())
                co_return;
            if (geography && m_places[i])
                m_places[i] = m_places[i]->withGeography(geography->city, geography->country);
        } else if (point.appleId) {
            std::optional<SavedPlace> found;
            for (const SavedPlace& saved : m_args.places) {
                // A match here needs no request, and it works even after remote lookups have been
                // given up.
                if (saved.provider == u"apple" && saved.providerId == *point.appleId) {
                    found = saved;
                    break;
                }
            }
            if (!found && remote) {
                try {
                    const std::shared_ptr<PlaceSearchService> service = searchService();
                    found = co_await service->resolveApplePlace(*point.appleId);
                } catch (...) {
                    // Left unresolved: the user settles it with the search.
                }
                if (!current())
                    co_return;
            }
            if (found) {
                misses = 0;
                // The user may have picked a place with the row's search during the wait; that
                // choice is kept.
                if (!m_places[i])
                    m_places[i] = found;
            } else if (++misses >= kRemoteMissLimit) {
                // The map page does not know these; asking on would keep the user waiting for each.
                remote = false;
            }
        } else {
            continue;
        }
        showState();
    }
}

// Opens the place search for one point, starting from its label. A chosen place replaces what the
// point had and counts as reviewed, as the user picked it; closing the search without a choice
// leaves the point alone. It may run while a guide is still resolving, but not during saving.
QCoro::Task<void> AppleMapsRouteImportPage::choose(int index)
{
    if (m_saving || !m_draft || index < 0 || index >= m_draft->points.size())
        co_return;
    const auto open = NeighbourLinks::of(this).placeSearch;
    if (!open)
        co_return;
    const AliveToken alive = m_alive.token();
    const AppleRouteDraft* draft = &*m_draft;
    // Shared with the callback, so the answer has a home even if the callback outlives this
    // coroutine.
    auto answer = std::make_shared<std::optional<SavedPlace>>();
    PlaceSearchArgs args;
    args.initialQuery = draft->points[index].label;
    args.savedPlaces = m_args.places;
    args.mapBuilder = m_args.mapBuilder;
    args.onClosed = [answer](const std::optional<SavedPlace>& chosen) { *answer = chosen; };
    co_await open(this, args);
    // Everything may have changed during the search: the page closed, the link edited, or a
    // shorter draft read, for which the index would run past the list.
    if (!alive || !*answer || !m_draft || index >= m_places.size())
        co_return;
    m_places[index] = **answer;
    m_reviewed[index] = true;
    showState();
}

QCoro::Task<void> AppleMapsRouteImportPage::continueToEditor()
{
    if (!ready())
        co_return;
    const auto open = NeighbourLinks::of(this).tourEditor;
    if (!open)
        co_return;
    const AliveToken alive = m_alive.token();
    // Locks selection, mode, order and search until the editor is done, so the stops handed over
    // stay the ones on the page.
    m_saving = true;
    showState();
    auto saved = std::make_shared<bool>(false);
    try {
        PlacesStore* store = m_args.store;
        TourEditorArgs args;
        args.store = store;
        args.savedPlaces = m_args.places;
        args.mapBuilder = m_args.mapBuilder;
        // A guide is sorted by the order chosen on the page; a route keeps the sequence of its
        // points.
        args.initialStops = orderTourStops(stops(), m_draft->isGuide ? m_order : TourOrder::original);
        args.initialMode = m_mode;
        args.initialName = m_draft->guideName.value_or(textsOf(this).appleRouteDefaultName());
        // Captures the flag and the store instead of the page, so a save is still recorded after
        // the page has gone.
        args.onSaved = [saved, store] {
            *saved = true;
            recordActivityDetached(
                store, kImport, QStringLiteral("completed"), QStringLiteral("apple_guide"));
        };
        co_await open(this, args);
    } catch (...) {
        // The editor reports its own failures; the page stays as it was.
    }
    if (!alive)
        co_return;
    m_saving = false;
    showState();
    // Leaving the editor without saving keeps the page open with its draft, so the user can change
    // something and continue again.
    if (*saved)
        finish(AppleRouteImportResult::saved);
}

// Hands the selected places to the map without a tour, so no travel mode is needed. It locks the
// page like continueToEditor() and closes it only when places were added; otherwise the page is
// unlocked with its state as before.
QCoro::Task<void> AppleMapsRouteImportPage::addAllToMap()
{
    if (!placesReady())
        co_return;
    const auto add = NeighbourLinks::of(this).addPlacesToMap;
    if (!add)
        co_return;
    const AliveToken alive = m_alive.token();
    m_saving = true;
    showState();
    bool added = false;
    try {
        AddPlacesToMapArgs args;
        args.context = this;
        args.store = m_args.store;
        for (const TourStop& stop : stops())
            args.places.append(stop.place);
        added = co_await add(args);
    } catch (...) {
        // Adding shows its own failures.
    }
    if (!alive)
        co_return;
    m_saving = false;
    showState();
    if (added)
        finish(AppleRouteImportResult::placesSaved);
}

QCoro::Task<void> AppleMapsRouteImportPage::preview()
{
    if (!ready())
        co_return;
    const auto open = NeighbourLinks::of(this).fullMap;
    if (!open)
        co_return;
    FullMapArgs args;
    for (const TourStop& stop : stops())
        args.scene.places.append(stop.place);
    // The centre below is taken from the first place, which needs a list that is not empty.
    if (args.scene.places.isEmpty())
        co_return;
    args.scene.center = args.scene.places.first().point;
    args.scene.tour = true;
    args.scene.category = QStringLiteral("all");
    args.scene.showUserLocation = false;
    args.scene.revision = 0;
    args.scene.preferInlinePlaceSelection = false;
    args.scene.locateOnOpen = false;
    args.builder = m_args.mapBuilder;
    co_await open(this, args);
}

// Ends the page once, with one result. The flag is set before onFinished runs, so a call that
// comes back here from the callback does nothing. The callback hears the result before the route
// is removed, and the route carries the same result as an int. Each caller in this class makes
// this its last step on the page.
void AppleMapsRouteImportPage::finish(AppleRouteImportResult result)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_args.onFinished)
        m_args.onFinished(result);
    if (Route* route = Navigator::routeOf(this))
        if (Navigator* navigator = route->navigator())
            navigator->removeRoute(route, QVariant(int(result)));
}

void AppleMapsRouteImportPage::rebuildRows()
{
    // Deleting a widget also takes it out of its parent and layout, so no entry for an old row is
    // left behind.
    for (AppleRoutePointRow* row : std::as_const(m_rowWidgets))
        delete row;
    m_rowWidgets.clear();
    if (!m_draft)
        return;
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    QWidget* host = m_rows->parentWidget();
    for (int i = 0; i < m_draft->points.size(); ++i) {
        auto* row = new AppleRoutePointRow(i, theme, texts, host);
        connect(row->check, &QCheckBox::toggled, this, [this, i](bool on) {
            // showState() ticks the box from m_selected, which fires toggled as well. The values
            // are then equal, so only a click by the user goes on to setSelected() and the two do
            // not call each other in turn.
            if (m_selected.value(i) != on)
                setSelected(i, on);
        });
        connect(row->search, &QToolButton::clicked, this,
            [this, i] { runDetached(choose(i), QStringLiteral("apple route choose")); });
        m_rowWidgets.append(row);
    }
}

// Brings the widgets in line with the page's state; each change of state ends with a call to it.
// It can be called at any time after construction, and without a draft it stops once the draft box
// is hidden, leaving the rows as they are.
void AppleMapsRouteImportPage::showState()
{
    const AppLocalizations& texts = textsOf(this);
    const bool busy = m_loading || m_saving;
    m_linkField->setEnabled(!busy);
    m_read->setEnabled(!busy);
    m_progress->setVisible(m_loading);
    m_errorLabel->setVisible(m_error.has_value());
    if (m_error)
        m_errorLabel->setText(errorText(*m_error, texts));
    m_draftBox->setVisible(m_draft.has_value());
    m_continue->setEnabled(ready());
    if (!m_draft)
        return;

    const AppleRouteDraft& draft = *m_draft;
    m_addAll->setEnabled(placesReady());
    m_guideName->setVisible(draft.isGuide);
    m_guideName->setText(draft.guideName.value_or(QString()));
    bool unreviewed = false;
    bool allPlaced = true;
    for (int i = 0; i < m_selected.size(); ++i) {
        if (!m_selected[i])
            continue;
        unreviewed = unreviewed || !m_reviewed[i];
        allPlaced = allPlaced && m_places[i].has_value();
    }
    m_review->setVisible(unreviewed);
    // Confirming asks for a place on each selected point, so the user cannot confirm a point that
    // has yet to be located.
    m_confirm->setEnabled(!m_loading && allPlaced);
    m_currentOrigin->setVisible(draft.fromCurrentLocation);
    m_modeChoice->setCurrentIndex(m_mode ? m_modeChoice->findData(*m_mode) : -1);
    m_modeChoice->setEnabled(!m_saving);
    m_orderBox->setVisible(draft.isGuide);
    m_orderChoice->setCurrentIndex(m_orderChoice->findData(int(m_order)));
    m_orderChoice->setEnabled(!m_saving);
    m_preview->setEnabled(ready());

    while (m_rows->count() > 0)
        delete m_rows->takeAt(0);
    for (const int i : rowOrder()) {
        AppleRoutePointRow* row = m_rowWidgets.value(i);
        if (!row)
            continue;
        const AppleRoutePoint& point = draft.points[i];
        const std::optional<SavedPlace>& place = m_places[i];
        // Takes the place's name, then the point's label, then a numbered name, so the row always
        // has a title and the check box a spoken name.
        QString title = place && !place->name.isEmpty() ? place->name : point.label;
        if (title.isEmpty())
            title = texts.appleRouteStop(i + 1);
        row->title->setText(title);
        row->check->setAccessibleName(title);
        QString subtitle;
        if (!place)
            subtitle = texts.appleRouteResolvePoint();
        else if (!place->address.isEmpty() && place->address != place->name)
            subtitle = place->address;
        row->subtitle->setText(subtitle);
        row->subtitle->setVisible(!subtitle.isEmpty());
        row->check->setChecked(m_selected[i]);
        row->check->setEnabled(!m_saving);
        row->search->setEnabled(!m_saving);
        m_rows->addWidget(row);
    }
}

// Describes a link from its text alone, through the static parse() and without the client that
// load() uses. A text without a link, or a link that parse() turns down, gives no summary, so
// callers need no error handling for those cases.
std::optional<AppleLinkSummary> appleLinkSummary(const QString& text)
{
    const std::optional<QUrl> link = AppleMapsRouteImport::linkInText(text);
    if (!link)
        return std::nullopt;
    try {
        const AppleRouteDraft draft = AppleMapsRouteImport::parse(*link);
        return AppleLinkSummary { draft.isGuide, draft.guideName.value_or(QString()) };
    } catch (const AppleRouteException&) {
        return std::nullopt;
    }
}

// Takes args by value, so they live in the coroutine until they are moved into the page. The empty
// environment makes load() fall back to the standard client. Without a navigator around context it
// returns before a page is built.
QCoro::Task<void> openAppleMapsRouteImport(QWidget* context, AppleMapsRouteImportArgs args)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    auto* page = new AppleMapsRouteImportPage(std::move(args), {}, navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("apple-route-import")));
}

} // namespace orvanta
