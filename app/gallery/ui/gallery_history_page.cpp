/*
 * Lists archived analyses in pages fetched from the store, and lets the user open or delete each
 * one. load(), open() and remove() are coroutines that share m_busy: load() and remove() set it
 * and call rebuild() at their start and end, and all three do nothing while it is set. After a
 * wait they check an alive token before touching members, as the page may be gone by then. A
 * successful open() that saved places sets m_changed, which leave() hands to whoever awaits
 * openGalleryHistory().
 */
#include "gallery/ui/gallery_history_page.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/date_format.h"
#include "core/errors.h"
#include "gallery/gallery_session.h"
#include "gallery/ui/gallery_import_page.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/confirmation_dialog.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// Reads a count from an archived header without trusting its shape: a missing key, a non-number or
// a header that is no object gives 0. A fraction is cut off, so 12.7 becomes 12.
int countOf(const Json& header, const char* key)
{
    if (!header.is_object())
        return 0;
    const auto found = header.find(key);
    if (found == header.end() || !found->is_number())
        return 0;
    return found->is_number_integer() ? int(found->get<qint64>()) : int(found->get<double>());
}

} // namespace

// Needs a started_at string that parses as an ISO date, first tried with milliseconds and then
// without. If that fails at any step, `started` stays invalid and the general title is used.
QString galleryHistoryTitle(const Json& header, const QLocale& locale, const AppLocalizations& texts)
{
    QDateTime started;
    if (header.is_object()) {
        const auto found = header.find("started_at");
        if (found != header.end() && found->is_string()) {
            const QString text = toQString(*found).trimmed();
            started = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!started.isValid())
                started = QDateTime::fromString(text, Qt::ISODate);
        }
    }
    if (!started.isValid())
        return texts.galleryHistoryPreviousAnalysis();
    return formatDateTimeSkeleton(started, u"yMMMd", locale) + QLatin1Char(' ')
        + formatDateTimeSkeleton(started, u"Hm", locale);
}

// Builds the lines from top to bottom: what was selected, whether the analysis was stopped, and
// the progress. The first two depend on the header; the progress line is added in every case, as 0
// of 0 if need be.
QStringList galleryHistorySubtitle(const Json& header, const QLocale& locale, const AppLocalizations& texts)
{
    QStringList lines;
    const bool object = header.is_object();
    // Comparing Json values lets a missing key or a wrong type simply count as unequal. The object
    // test has to come first, since value() throws on anything but an object.
    if (object && header.value("selection_kind", Json()) == Json("selected_photos")) {
        lines << texts.galleryHistorySelectedPhotos();
    } else if (object && header.contains("years") && header["years"].is_array()) {
        // Years read as years, never with a thousands separator.
        QLocale years = locale;
        years.setNumberOptions(QLocale::OmitGroupSeparator);
        QStringList names;
        // A null entry stands for photos of unknown year, and entries of other types are skipped:
        // [2021, null, "x"] gives "2021" and the unknown text. If nothing usable remains, no line
        // is added.
        for (const Json& year : header["years"]) {
            if (year.is_null())
                names << texts.galleryUnknownYear();
            else if (year.is_number_integer())
                names << years.toString(year.get<qint64>());
        }
        if (!names.isEmpty())
            lines << names.join(QStringLiteral(", "));
    }
    if (object && header.value("interrupted", Json()) == Json(true))
        lines << texts.galleryStopped();
    lines << texts.galleryProgress(countOf(header, "done"), countOf(header, "total"));
    return lines;
}

GalleryHistoryPage::GalleryHistoryPage(
    GalleryImportArgs args, GalleryHistoryEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("gallery-history-page"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The bar's own back button pops the route, which the guard below turns into leaving with the
    // changed flag.
    m_layout->addWidget(new AppBar(textsOf(this).galleryHistory(), this));
    // Needs m_layout. load() then runs up to its first wait and rebuilds again with the progress
    // bar.
    rebuild();
    runDetached(load(), QStringLiteral("gallery history"));
}

Clock& GalleryHistoryPage::clock() const
{
    return m_environment.clock ? *m_environment.clock : Clock::system();
}

// Installs the pop guard here because the route is made around a finished page, so the constructor
// can't find it. If there is no route yet, the flag stays unset and the next show tries again.
void GalleryHistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_guardInstalled)
        return;
    Route* own = route();
    if (!own)
        return;
    m_guardInstalled = true;
    // Every way out answers whether places were saved from an opened analysis.
    own->setWillPop([this, alive = m_alive.token()]() -> QCoro::Task<bool> {
        // The token is tested first, since m_leaving may not be read once the page is gone. While
        // leave() has not run, the pop is refused and leave() is queued; afterwards the guard lets
        // the route go.
        if (alive && !m_leaving) {
            // Once the pop that asked has ended: the route goes with its result instead.
            QTimer::singleShot(0, this, [this] { leave(); });
            return []() -> QCoro::Task<bool> { co_return false; }();
        }
        return []() -> QCoro::Task<bool> { co_return true; }();
    });
}

Route* GalleryHistoryPage::route() const
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return nullptr;
    for (Route* candidate : navigator->routes())
        if (candidate->content() == this)
            return candidate;
    return nullptr;
}

// Takes the route away with m_changed as its result. m_leaving is set before the removal, so the
// guard would let it pass, and a second queued call, as after two quick presses of back, ends at
// the test above it.
void GalleryHistoryPage::leave()
{
    Route* own = route();
    if (!own || !own->navigator() || m_leaving)
        return;
    m_leaving = true;
    own->navigator()->removeRoute(own, QVariant(m_changed));
}

// Sends both the "list" and the "delete" request, limited to twelve seconds on the page's clock. A
// missing store is thrown as an error like any other, and both callers catch it and show a
// failure.
QCoro::Task<Json> GalleryHistoryPage::call(Json arguments)
{
    if (!m_args.store)
        throw StateError(QStringLiteral("Sign in required"));
    return withTimeout(m_args.store->travel(TravelOperation::galleryCheckpoint, std::move(arguments)),
        kTimeoutMs, {}, clock());
}

// Fetches the page that starts at m_offset and appends it. The busy test keeps a second call from
// asking for the same offset and adding its rows twice.
QCoro::Task<void> GalleryHistoryPage::load()
{
    if (m_busy)
        co_return;
    m_busy = true;
    m_failed = false;
    rebuild();
    // Taken before the wait, because the page can be destroyed while the request runs; asking the
    // page itself afterwards would be too late.
    const AliveToken alive = m_alive.token();
    bool failed = false;
    Json rows;
    try {
        rows = co_await call(Json { { "action", "list" }, { "offset", m_offset } });
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return;
    // A null answer counts as an empty page; any other answer that is not a list is a failure.
    if (!failed && !rows.is_null() && !rows.is_array())
        failed = true;
    if (failed) {
        // Entries and offset stay as they are, so a retry asks for the same page again.
        m_failed = true;
    } else {
        const int count = rows.is_array() ? int(rows.size()) : 0;
        for (int i = 0; i < count; ++i) {
            const Json& row = rows[i];
            const Json id = row.is_object() ? row.value("device_id", Json()) : Json();
            // A row without an id could be neither opened nor removed.
            if (!id.is_string())
                continue;
            m_entries.append(Entry { toQString(id), row.value("header", Json()) });
        }
        // Counts the rows received, not those kept, to stay in step with the store: 50 rows of
        // which 2 lack an id add 48 entries but move the offset by 50.
        m_offset += count;
        // Only a full page suggests that more follow. With exactly 50 analyses, one more request
        // returns no rows and ends the paging.
        m_more = count == kPageSize;
    }
    m_busy = false;
    rebuild();
}

QCoro::Task<void> GalleryHistoryPage::open(QString id)
{
    if (m_busy || m_leaving)
        co_return;
    const AliveToken alive = m_alive.token();
    // A copy, because it is moved into the call while the page needs its own arguments for the
    // next open() or request. Only one branch below runs, so it is moved once.
    GalleryImportArgs args = m_args;
    const bool saved = m_environment.openEntry ? co_await m_environment.openEntry(this, std::move(args), id)
                                               : co_await openGalleryImport(this, std::move(args), id);
    // Only ever set, never cleared: opening a second analysis without saving must not hide that
    // the first one saved places.
    if (alive && saved)
        m_changed = true;
}

// Asks first, then waits for pending writes, deletes in the store and only then drops the row, so
// a failed delete leaves the list unchanged and shows a message.
QCoro::Task<void> GalleryHistoryPage::remove(QString id)
{
    if (m_busy || m_leaving)
        co_return;
    const AppLocalizations& texts = textsOf(this);
    const AliveToken alive = m_alive.token();
    ConfirmationQuestion question;
    question.title = texts.remove();
    question.text = texts.galleryRemoveHistory();
    question.confirmLabel = texts.remove();
    question.cancelLabel = texts.cancel();
    question.dialogName = QStringLiteral("gallery-remove-dialog");
    question.cancelName = QStringLiteral("gallery-remove-cancel");
    question.confirmName = QStringLiteral("gallery-remove-confirm");
    const bool yes = co_await askConfirmation(this, question);
    // The page is not busy while the question is open, so a load may have started meanwhile; hence
    // the second test of m_busy.
    if (!yes || !alive || m_busy)
        co_return;
    m_busy = true;
    rebuild();
    bool removed = true;
    try {
        // A page of this analysis that just closed may still be writing it.
        co_await GallerySession::archivedWrites(id);
        // The page may have closed during that wait, and call() reads its members.
        if (!alive)
            co_return;
        co_await call(Json { { "action", "delete" }, { "checkpoint_id", toJson(id) } });
    } catch (...) {
        removed = false;
    }
    if (!alive)
        co_return;
    if (removed) {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].id == id) {
                // With 50 rows loaded, the store's row at offset 50 now sits at 49, so asking from
                // 50 would skip it.
                m_entries.removeAt(i);
                // The rows after it moved up by one: the next page starts one earlier.
                m_offset = std::max(0, m_offset - 1);
                break;
            }
        }
    } else if (SnackbarMessenger* messenger = SnackbarMessenger::maybeOf(this)) {
        messenger->show(
            SnackBar { texts.operationFailed(), {}, {}, 4000, QStringLiteral("gallery-history-message") });
    }
    m_busy = false;
    rebuild();
}

// Throws away the whole scroll area and builds a new one from the members, so callers set m_busy,
// m_failed and m_entries first. The focus is carried over by object name; names contain the
// entry's id, so it finds the same row again, or nothing if that row was removed.
void GalleryHistoryPage::rebuild()
{
    const AppLocalizations& texts = textsOf(this);
    int position = 0;
    QWidget* focused = focusWidget();
    const QString focusName = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    if (m_body) {
        if (auto* scroll = qobject_cast<QScrollArea*>(m_body.data()))
            position = scroll->verticalScrollBar()->value();
        m_body->hide();
        // Deleted later because this can run inside a click from the old body: the button at the
        // end of the list calls load(), which rebuilds before its first wait.
        m_body->deleteLater();
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("gallery-history-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(AppearanceScope::pageInsets(this));
    column->setSpacing(0);
    // The bar goes above the rows, which stay visible but disabled while a request runs. The empty
    // text is held back after a failure, when it isn't known whether there are analyses.
    if (m_busy) {
        auto* bar = new LinearProgress(body);
        bar->setObjectName(QStringLiteral("gallery-history-progress"));
        bar->setValue(std::nullopt);
        column->addWidget(bar);
    } else if (m_entries.isEmpty() && !m_failed) {
        auto* none = new QLabel(texts.galleryNoHistory(), body);
        none->setObjectName(QStringLiteral("gallery-history-empty"));
        none->setWordWrap(true);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    }
    for (const Entry& entry : m_entries) {
        auto* row = new ListRow();
        row->setObjectName(QStringLiteral("gallery-history-") + entry.id);
        row->setTitle(galleryHistoryTitle(entry.header, locale(), texts));
        row->setSubtitle(galleryHistorySubtitle(entry.header, locale(), texts).join(QLatin1Char('\n')));
        auto* remove = new IconButton(MaterialIcons::deleteOutline, texts.remove(), row);
        remove->setObjectName(QStringLiteral("gallery-delete-") + entry.id);
        remove->setEnabled(!m_busy);
        // A copy for the handlers, since `entry` refers into m_entries, which can change before a
        // click. In the handler, this->remove names the method because the local button hides it.
        const QString id = entry.id;
        connect(remove, &IconButton::clicked, this,
            [this, id] { runDetached(this->remove(id), QStringLiteral("gallery history remove")); });
        row->setTrailing(remove);
        if (!m_busy)
            row->setOnTap([this, id] { runDetached(open(id), QStringLiteral("gallery history open")); });
        row->setEnabled(!m_busy);
        column->addWidget(new BorderedListEntry(row, 8, std::nullopt, body));
    }
    // Also offered after a failure when m_more is false, so that a failed load can be repeated.
    if (!m_busy && (m_more || m_failed)) {
        // "Show more" says what the button does; after a failure it offers to try again.
        auto* more = new AppButton(ButtonVariant::text, m_failed ? texts.retry() : texts.loadMore(), body);
        more->setObjectName(QStringLiteral("gallery-history-more"));
        connect(more, &AppButton::clicked, this,
            [this] { runDetached(load(), QStringLiteral("gallery history")); });
        column->addWidget(more, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    m_layout->addWidget(scroll, 1);
    m_body = scroll;
    scroll->verticalScrollBar()->setValue(position);
    if (!focusName.isEmpty()) {
        if (QWidget* again = body->findChild<QWidget*>(focusName))
            again->setFocus();
    }
}

QCoro::Task<bool> openGalleryHistory(
    QWidget* context, GalleryImportArgs args, GalleryHistoryEnvironment environment)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return false;
    auto* page = new GalleryHistoryPage(std::move(args), std::move(environment), navigator);
    const QVariant result
        = co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("gallery-history")));
    // A route that closes without a bool result counts as nothing saved; the type is checked
    // because toBool() would also convert other values.
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

} // namespace orvanta
