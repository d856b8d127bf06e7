/*
 * Shows the activity history as a list that loads page by page, next to an optional tab for the
 * sharing history. ActivityFeed asks the store for a page, the model drops known entries and turns
 * the others into texts once, and the delegate paints those texts. Loading, failure and the offer
 * of more are flags of the feed, and refreshControls() must follow a change to them. A load that
 * outlives its session or the feed is recognised after its wait and dropped.
 */
#include "home/ui/activity_log_page.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/date_format.h"
#include "links/neighbour_links.h"
#include "links/sharing.h"
#include "services/travel_operation.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kActivityHistoryIcon = 0xe889;
constexpr char32_t kActivityErrorOutlineIcon = 0xe001;
constexpr int kMaxFeedWidth = 900;
const QString kActivitySeparator = QStringLiteral(" \u00B7 ");

QString textMember(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Ids are passed back as the backend gave them: compare them as JSON.
bool sameActivityId(const Json& a, const Json& b)
{
    // An entry without an id equals nothing, so it is not dropped as a duplicate.
    const auto x = a.find("id");
    const auto y = b.find("id");
    return x != a.end() && y != b.end() && *x == *y;
}

// Each row in a bordered card: icon, title and the lines below it. Rows are drawn, never built as
// widgets, so only the visible ones cost anything.
class ActivityRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Shared by paint() and sizeHint(): the two must agree on the layout, or rows are clipped or
    // leave a hole.
    static constexpr int kPadding = 12, kGap = 8, kIcon = 22;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ThemeData& theme = Theme::of(option.widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The half pixel puts the one-pixel border on whole pixels, and kGap stays free below the
        // card as the space between rows. A row from 0 to 100 gets a card from 0.5 to 91.5.
        const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5 - kGap);
        painter->setBrush(theme.colors.surface);
        painter->setPen(QPen(
            option.state & QStyle::State_HasFocus ? theme.colors.primary : theme.colors.outlineVariant, 1));
        painter->drawRoundedRect(card, 14, 14);
        const bool failed = index.data(ActivityFeedModel::FailedRole).toBool();
        // Rendered for the device's pixel ratio so that the icon stays sharp on scaled screens.
        const QPixmap icon = materialIconPixmap(failed ? kActivityErrorOutlineIcon : kActivityHistoryIcon,
            failed ? theme.colors.error : theme.colors.onSurfaceVariant, kIcon,
            painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPointF(card.left() + kPadding, card.top() + kPadding), icon);
        // Text begins 46 pixels into the card: padding, icon, padding. Title and lines are elided
        // to the width left, so each takes exactly one line, as sizeHint() assumes.
        const qreal left = card.left() + kPadding * 2 + kIcon;
        const qreal width = card.right() - kPadding - left;
        qreal y = card.top() + kPadding;
        const QFont titleFont = theme.text.titleSmall.font(theme.fontFamilies);
        const QFont lineFont = theme.text.bodySmall.font(theme.fontFamilies);
        painter->setFont(titleFont);
        painter->setPen(theme.colors.onSurface);
        const int titleHeight = QFontMetrics(titleFont).height();
        painter->drawText(QRectF(left, y, width, titleHeight), Qt::AlignLeading | Qt::AlignVCenter,
            QFontMetrics(titleFont).elidedText(
                index.data(ActivityFeedModel::TitleRole).toString(), Qt::ElideRight, int(width)));
        y += titleHeight + 2;
        painter->setFont(lineFont);
        painter->setPen(theme.colors.onSurfaceVariant);
        const QFontMetrics lineMetrics(lineFont);
        for (const QString& line : index.data(ActivityFeedModel::LinesRole).toStringList()) {
            painter->drawText(QRectF(left, y, width, lineMetrics.height()),
                Qt::AlignLeading | Qt::AlignVCenter,
                lineMetrics.elidedText(line, Qt::ElideRight, int(width)));
            y += lineMetrics.height();
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ThemeData& theme = Theme::of(option.widget);
        const int title = QFontMetrics(theme.text.titleSmall.font(theme.fontFamilies)).height();
        const int line = QFontMetrics(theme.text.bodySmall.font(theme.fontFamilies)).height();
        const int lines = int(index.data(ActivityFeedModel::LinesRole).toStringList().size());
        // With a title of 20, lines of 16 and two of them, the content is 20 + 2 + 32 = 54, and
        // the row 54 + 24 + 8 = 86. The icon's height is the least the content can have.
        return { option.rect.width(), std::max(kIcon, title + 2 + lines * line) + 2 * kPadding + kGap };
    }
};

} // namespace

// Builds the row's title and then its lines in a fixed order: subject, detail, changed fields,
// time. A part without data adds no line, so rows differ in height.
ActivityRowText activityRowText(const Json& entry, const AppLocalizations& texts, const QLocale& locale)
{
    ActivityRowText row;
    const auto succeeded = entry.find("succeeded");
    // Only an explicit false marks a failure; a missing or non-boolean value reads as success.
    row.failed = succeeded != entry.end() && succeeded->is_boolean() && !succeeded->get<bool>();
    QString kind = textMember(entry, "kind");
    QString verb = textMember(entry, "verb");
    // contains() must come first: on a const Json, operator[] needs the key to exist. Only a
    // missing or null kind gets the default; a value of another type stays an empty text.
    if (!entry.contains("kind") || entry["kind"].is_null())
        kind = QStringLiteral("app");
    if (!entry.contains("verb") || entry["verb"].is_null())
        verb = QStringLiteral("opened");
    row.title = texts.activityKind(kind) + kActivitySeparator + texts.activityVerb(verb);
    const QString subject = textMember(entry, "subject_name");
    if (!subject.isEmpty())
        row.lines << subject;
    const QString detail = textMember(entry, "detail");
    if (!detail.isEmpty())
        row.lines << texts.activityDetail(detail);
    const auto fields = entry.find("fields");
    if (fields != entry.end() && fields->is_array() && !fields->empty()) {
        QStringList names;
        // An element that is not text is still passed on, as an empty name, so the line keeps one
        // part per field.
        for (const Json& field : *fields)
            names << texts.activityField(
                field.is_string() ? QString::fromStdString(field.get<std::string>()) : QString());
        row.lines << names.join(kActivitySeparator);
    }
    // A missing or unreadable time leaves the line out and keeps the rest of the row.
    if (const std::optional<QDateTime> at = parseIso8601(textMember(entry, "occurred_at"));
        at && at->isValid()) {
        const QDateTime local = at->toLocalTime();
        row.lines << formatDateTimeSkeleton(local, u"yMd", locale) + kActivitySeparator
                + formatDateTimeSkeleton(local, u"jm", locale);
    }
    return row;
}

ActivityFeedModel::ActivityFeedModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int ActivityFeedModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ActivityFeedModel::data(const QModelIndex& index, int role) const
{
    // m_rows runs parallel to m_entries: append() and clear() must change both together, or a row
    // would show another entry's text.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ActivityRowText& row = m_rows[index.row()];
    switch (role) {
    case TitleRole:
        return row.title;
    case LinesRole:
        return row.lines;
    case FailedRole:
        return row.failed;
    case PaintedTextsRole:
        return QStringList { row.title } + row.lines;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // One sentence-like text for the whole row, since the painted card has no child widgets
        // that a screen reader could read.
        return (QStringList { row.title } + row.lines).join(QStringLiteral(", "));
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityFeedModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

void ActivityFeedModel::clear()
{
    // Nothing to clear means no model reset, which would make the view drop its state for no
    // change.
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    m_rows.clear();
    endResetModel();
}

void ActivityFeedModel::append(const QList<Json>& rows)
{
    // Duplicates are sorted out before the insertion is announced, because beginInsertRows() needs
    // the exact count. The batch is also compared with itself, so an id repeated within one page
    // is taken once.
    QList<Json> fresh;
    for (const Json& row : rows) {
        const auto seen = [&row](const Json& other) { return sameActivityId(row, other); };
        if (std::any_of(m_entries.cbegin(), m_entries.cend(), seen)
            || std::any_of(fresh.cbegin(), fresh.cend(), seen))
            continue;
        fresh << row;
    }
    if (fresh.isEmpty())
        return;
    // The last row is inclusive: 50 entries and 3 fresh ones announce rows 50 to 52.
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size() + fresh.size()) - 1);
    for (const Json& row : fresh) {
        m_entries << row;
        // The texts are made here, once per entry. setTexts() must therefore run before the first
        // append(); it does not rewrite rows already added.
        m_rows << (m_texts ? activityRowText(row, *m_texts, m_locale) : ActivityRowText {});
    }
    endInsertRows();
}

void ActivityFeedModel::setTexts(const AppLocalizations* texts, QLocale locale)
{
    // Kept as a pointer, so the texts must stay alive as long as entries are appended.
    m_texts = texts;
    m_locale = std::move(locale);
}

ActivityFeed::ActivityFeed(PlacesStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(new ActivityFeedModel(this))
{
    setObjectName(QStringLiteral("activity-feed"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    m_model->setTexts(&texts, displayLocale(texts));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(this);
    column->setMaximumWidth(kMaxFeedWidth);
    outer->addStretch(1);
    // The large stretch gives the column nearly all the width until it reaches its maximum of 900;
    // beyond that the two outer stretches share the rest and centre it.
    outer->addWidget(column, 1000);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    m_progress = new LinearProgress(column);
    layout->addWidget(m_progress);
    m_retry = new AppButton(ButtonVariant::text, texts.retry(), column);
    m_retry->setObjectName(QStringLiteral("activity-retry"));
    // Loads from the first page, even if the failed call was for a later one.
    connect(m_retry, &QPushButton::clicked, this, [this] { load(true); });
    layout->addWidget(m_retry, 0, Qt::AlignLeft);
    m_empty = new QLabel(texts.noActivityYet(), column);
    m_empty->setObjectName(QStringLiteral("activity-empty"));
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);
    m_view = new QListView(column);
    m_view->setObjectName(QStringLiteral("activity-list"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new ActivityRowDelegate(m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are measured in batches as they come into view, not all at once.
    m_view->setLayoutMode(QListView::Batched);
    m_view->setBatchSize(50);
    m_view->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_view, 1);
    m_more = new AppButton(ButtonVariant::outlined, texts.loadMore(), column);
    m_more->setObjectName(QStringLiteral("activity-load-more"));
    connect(m_more, &QPushButton::clicked, this, [this] { load(); });
    layout->addWidget(m_more, 0, Qt::AlignHCenter);

    // The desktop's pull to refresh: F5 anywhere in the feed, or the list's context menu.
    auto* refreshAction = new QAction(texts.retry(), this);
    refreshAction->setShortcut(QKeySequence::Refresh);
    // The shortcut works only while the focus is in the feed or one of its children, so it does
    // not fire from another tab.
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshAction, &QAction::triggered, this, [this] { refresh(); });
    addAction(refreshAction);
    // This policy builds the menu from the view's own actions, hence the same action is added to
    // the view as well as to the feed.
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_view->addAction(refreshAction);

    if (m_store) {
        m_subscription
            = m_store->sessionChanges().listen([this](bool signedIn) { sessionChanged(signedIn); });
    }
    // Needed for a feed without a store: load() then returns before it sets any control.
    refreshControls();
    load();
}

// The flag is shared with a load still waiting, which reads it before it touches the feed.
ActivityFeed::~ActivityFeed()
{
    *m_alive = false;
}

bool ActivityFeed::showsMore() const
{
    return m_moreAvailable && !m_loading;
}

bool ActivityFeed::showsRetry() const
{
    return m_failed;
}

bool ActivityFeed::showsEmptyText() const
{
    // Empty means known to be empty: while a page loads or after a failure the text would claim
    // too much.
    return !m_loading && !m_failed && m_model->entries().isEmpty();
}

void ActivityFeed::refreshControls()
{
    m_progress->setVisible(m_loading);
    m_retry->setVisible(showsRetry());
    m_empty->setVisible(showsEmptyText());
    m_more->setVisible(showsMore());
}

bool ActivityFeed::refresh()
{
    // load() would ignore the call anyway; the answer tells the caller that nothing new was
    // started.
    if (m_loading)
        return false;
    load(true);
    return true;
}

void ActivityFeed::sessionChanged(bool signedIn)
{
    // Makes a load still waiting for the former session stale, so its rows cannot land in the new
    // one's list. Because that load will no longer clear m_loading, it is cleared here, and this
    // must happen before load(), which returns at once while it is set.
    ++m_generation;
    m_model->clear();
    m_failed = false;
    m_loading = false;
    m_moreAvailable = signedIn;
    refreshControls();
    if (signedIn)
        load();
}

// Loads one page: the next one after the last entry, or the first one with `reset`. The present
// entries stay in place during the wait and after a failure.
void ActivityFeed::load(bool reset)
{
    if (m_loading || !m_store)
        return;
    const quint64 generation = m_generation;
    m_loading = true;
    m_failed = false;
    refreshControls();
    Json arguments = Json::object();
    const QList<Json>& entries = m_model->entries();
    if (!reset && !entries.isEmpty()) {
        // The last entry is the cursor: the next page is asked for by its time and id, both passed
        // on as they came. A key the entry lacks is sent as null.
        const Json& cursor = entries.last();
        arguments["before_at"] = cursor.value("occurred_at", Json());
        arguments["before_id"] = cursor.value("id", Json());
    }
    // The lambda captures nothing on purpose: the closure is gone when load() returns, while
    // parameters are kept in the coroutine's frame until it ends.
    auto run = [](ActivityFeed* feed, std::shared_ptr<bool> alive, PlacesStore* store, Json arguments,
                   quint64 generation, bool reset) -> QCoro::Task<void> {
        std::optional<QList<Json>> rows;
        try {
            // The history has no time limit of its own: opening the page again recovers a hung call.
            const Json answer
                = co_await store->travel(TravelOperation::activityHistory, std::move(arguments));
            // Null is accepted as an empty page; any other answer that is not a list counts as a
            // failure.
            if (!answer.is_null() && !answer.is_array())
                throw std::runtime_error("not a list");
            QList<Json> list;
            if (answer.is_array())
                for (const Json& element : answer) {
                    // One malformed element fails the whole page. `rows` is set only after the
                    // loop, so no partial page is shown.
                    if (!element.is_object())
                        throw std::runtime_error("not an object");
                    list << element;
                }
            rows = std::move(list);
        } catch (...) { }
        // The flag is tested first, since a destroyed feed has no generation to read. A stale load
        // also leaves m_loading alone: it belongs to the newer session by now.
        if (!*alive || feed->m_generation != generation)
            co_return;
        if (rows) {
            // Cleared only now that the new rows are here, so a failed refresh keeps the old list.
            if (reset)
                feed->m_model->clear();
            feed->m_model->append(*rows);
            // A full page suggests that more follow. If the history ends exactly there, the next
            // load brings an empty page and the button goes. The received rows count, not those
            // left after dropping duplicates.
            feed->m_moreAvailable = rows->size() == kPageSize;
        } else {
            feed->m_failed = true;
        }
        feed->m_loading = false;
        feed->refreshControls();
    };
    runDetached(run(this, m_alive, m_store, std::move(arguments), generation, reset),
        QStringLiteral("activity history"));
}

ActivityLogPage::ActivityLogPage(PlacesStore* store, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("activity-log-page"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(texts.activityLog(), this));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("activity-log-tabs"));
    m_tabs->setDocumentMode(true);
    m_feed = new ActivityFeed(store, this);
    m_tabs->addTab(m_feed, texts.activityLog());
    const NeighbourLinks& links = NeighbourLinks::of(parent ? static_cast<QObject*>(parent) : this);
    // The second tab needs both the link to be set and a page to come back from it; otherwise the
    // log stands as the only tab. addTab() takes the page over as a child.
    if (links.sharingHistoryPage)
        if (QWidget* history = links.sharingHistoryPage(SharingHistoryArgs { store, true }))
            m_tabs->addTab(history, texts.sharingHistory());
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs, 1);
}

} // namespace orvanta
