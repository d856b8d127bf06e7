/*
 * Lets the user choose which parts of a tour to print, builds one PDF for that choice and uses the
 * same bytes for the preview, for printing and for sharing. openTourPrint() shows the options and
 * pushes the page; build() then starts buildDocument(), which joins the tour data, the country
 * labels and, where the choice needs them, the leg distances. The result settles a completion that
 * both the preview coroutine and output() await. A new build makes the previous one stale, while
 * computed distances are kept across builds. The page can be deleted during an await, so its
 * coroutines check a token or a QPointer before touching it again.
 */
#include "routes/ui/tour_print_page.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "platform/printing.h"
#include "routes/tour_pdf.h"
#include "routes/tour_route_cache.h"
#include "services/activity_journal.h"
#include "state/appearance_state.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr char32_t kPrintIcon = 0xe8ad;
constexpr char32_t kTuneIcon = 0xe429;
constexpr char32_t kPdfIcon = 0xe415;
constexpr char32_t kDocumentIcon = 0xe873;
constexpr char32_t kNumberedListIcon = 0xe242;
constexpr char32_t kPrintRouteIcon = 0xe52e;
constexpr char32_t kNotesIcon = 0xe26c;

const QList<TourPrintContent>& allContents()
{
    // The order here is the order of the buttons in the options.
    static const QList<TourPrintContent> contents { TourPrintContent::all, TourPrintContent::itinerary,
        TourPrintContent::routes, TourPrintContent::notes };
    return contents;
}

char32_t contentIcon(TourPrintContent content)
{
    switch (content) {
    case TourPrintContent::all:
        return kDocumentIcon;
    case TourPrintContent::itinerary:
        return kNumberedListIcon;
    case TourPrintContent::routes:
        return kPrintRouteIcon;
    case TourPrintContent::notes:
        return kNotesIcon;
    }
    // Reached only by a value outside the four enumerators, such as one cast from a stray int.
    return kDocumentIcon;
}

// A distance computation holding the cache it runs on, so that closing the page frees nothing under it.
QCoro::Task<TourDistanceResult> detailsHolding(
    QList<TourStop> stops, QString mode, std::shared_ptr<TourRouteCache> cache)
{
    // The by-value shared pointer lives in this coroutine's frame until the computation ends,
    // while details() receives only a reference to the cache.
    co_return co_await TourDistance::details(std::move(stops), std::move(mode), *cache);
}

} // namespace

QString tourPrintContentName(TourPrintContent content)
{
    switch (content) {
    case TourPrintContent::all:
        return QStringLiteral("all");
    case TourPrintContent::itinerary:
        return QStringLiteral("itinerary");
    case TourPrintContent::routes:
        return QStringLiteral("routes");
    case TourPrintContent::notes:
        return QStringLiteral("notes");
    }
    return {};
}

QString tourPrintContentLabel(const AppLocalizations& texts, TourPrintContent content)
{
    switch (content) {
    case TourPrintContent::all:
        return texts.printEverything();
    case TourPrintContent::itinerary:
        return texts.printItinerary();
    case TourPrintContent::routes:
        return texts.printItineraryRoutes();
    case TourPrintContent::notes:
        return texts.printItineraryNotes();
    }
    return {};
}

TourPrintSwitches tourPrintSwitches(TourPrintContent content)
{
    // The values follow the field order placeNotes, routes, tourNotes, distances. Routes and
    // distances are switched together: the routes choice gives { false, true, false, true }, so
    // only it and "all" wait for routed legs.
    switch (content) {
    case TourPrintContent::all:
        return { true, true, true, true };
    case TourPrintContent::itinerary:
        return {};
    case TourPrintContent::routes:
        return { false, true, false, true };
    case TourPrintContent::notes:
        return { true, false, true, false };
    }
    return {};
}

bool tourPrintOptionsAsDialog(int windowWidth)
{
    // The limit itself counts as wide: 600 gives a dialog, 599 a bottom sheet.
    return windowWidth >= 600;
}

TourPrintOptions::TourPrintOptions(const QString& tourName, std::function<void(TourPrintContent)> onChoice,
    std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tour-print-options"));
    // Texts and compactness are read from the parent when there is one, because the caller may
    // detach this widget right after construction.
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const bool compact = AppearanceScope::isCompact(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(compact ? 16 : 24, compact ? 12 : 20, compact ? 16 : 24, compact ? 12 : 20);
    layout->setSpacing(compact ? 8 : 12);

    auto* heading = new QHBoxLayout;
    // In the text colour of the title beside it.
    auto* icon = new ThemedGlyphLabel(kPrintIcon, &ColorScheme::onSurface, 24, this);
    heading->addWidget(icon);
    auto* title = new QLabel(texts.printChooseContent(), this);
    title->setWordWrap(true);
    // The title is 1.15 times the label's size. A pixel size is rounded to a whole number, so 16
    // px gives 18.4 and becomes 18; a point size keeps its fraction, so 10 pt becomes 11.5.
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // The theme sizes fonts in pixels or in points.
    if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(qRound(titleFont.pixelSize() * 1.15));
    else
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    heading->addWidget(title, 1);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), this);
    close->setObjectName(QStringLiteral("tour-print-options-close"));
    connect(close, &QAbstractButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    heading->addWidget(close);
    layout->addLayout(heading);

    auto* name = new QLabel(tourName, this);
    name->setWordWrap(true);
    name->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(name);

    for (TourPrintContent content : allContents()) {
        // The chevron points the way the page reads.
        const QString chevron = isRightToLeft() || (parent && parent->isRightToLeft())
            ? QStringLiteral("  \u2039")
            : QStringLiteral("  \u203A");
        auto* button = new AppButton(ButtonVariant::outlined, contentIcon(content),
            tourPrintContentLabel(texts, content) + chevron, this);
        // Gives names such as "tour-print-content-routes", which do not change with the language
        // as the label does.
        button->setObjectName(QStringLiteral("tour-print-content-") + tourPrintContentName(content));
        connect(button, &QAbstractButton::clicked, this, [onChoice, content] {
            if (onChoice)
                onChoice(content);
        });
        layout->addWidget(button);
    }
    layout->addStretch(1);
}

QCoro::Task<std::optional<TourPrintContent>> showTourPrintOptions(QWidget* context, QString tourName)
{
    // Read once before the wait, so resizing the window while the options are open does not switch
    // between dialog and sheet.
    const bool asDialog = tourPrintOptionsAsDialog(context->window()->width());
    // The callbacks are needed to construct the options but must also close them, so they share a
    // pointer that is filled in afterwards. The QPointer turns null when the options are deleted,
    // and a late click then does nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto choose = [holder](TourPrintContent content) {
        if (*holder)
            closeRoute(*holder, int(content));
    };
    auto close = [holder] {
        if (*holder)
            closeRoute(*holder, QVariant());
    };
    auto* options = new TourPrintOptions(tourName, choose, close, context);
    // The context served as parent only so the constructor could read its texts, compactness and
    // direction. From here the scroll area takes the widget over.
    options->setParent(nullptr);
    *holder = options;
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(options);
    QVariant result;
    if (asDialog) {
        scroll->setMaximumWidth(420);
        auto* dialog = new AppDialog;
        dialog->setObjectName(QStringLiteral("tour-print-options-dialog"));
        dialog->setMaximumWidth(420);
        dialog->setBody(scroll);
        result = co_await showAppDialog(context, dialog);
    } else {
        scroll->setMaximumWidth(440);
        SheetOptions sheet;
        sheet.name = QStringLiteral("tour-print-options-sheet");
        result = co_await showBottomSheet(context, scroll, sheet);
    }
    // Closing passes an invalid QVariant, whereas a choice passes its number. "All" is number 0
    // and still a valid, non-null value, so it is not mistaken for a dismissal; the test must not
    // become a check for zero.
    if (!result.isValid() || result.isNull())
        co_return std::nullopt;
    co_return TourPrintContent(result.toInt());
}

// --- The page ---

TourPrintPage::TourPrintPage(
    TourPrintArgs args, TourPrintContent content, std::shared_ptr<Printing> printing, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_content(content)
    , m_printing(std::move(printing))
    , m_routeCache(m_args.routeCache)
{
    setObjectName(QStringLiteral("tour-print-page"));
    // A cache handed in by the caller is preferred, so legs it already holds can be reused.
    // Without one the page makes its own from the store; with neither, the cache stays null and
    // distances() yields an empty result.
    if (!m_routeCache && m_args.store)
        m_routeCache = std::make_shared<TourRouteCache>(TravelServices::forStore(*m_args.store));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(texts.printPreview(), this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(12);
    m_change
        = new AppButton(ButtonVariant::outlined, kTuneIcon, tourPrintContentLabel(texts, m_content), this);
    m_change->setObjectName(QStringLiteral("tour-print-change-content"));
    connect(m_change, &QAbstractButton::clicked, this, [this] {
        // The page may be closed while the options are open. The pointer is passed to the inner
        // lambda as a parameter, not captured, because a coroutine keeps its parameters in its
        // frame but not the captures of a lambda that has already been destroyed.
        const QPointer<TourPrintPage> self(this);
        runDetached(
            [](QPointer<TourPrintPage> page) -> QCoro::Task<void> {
                const std::optional<TourPrintContent> choice
                    = co_await showTourPrintOptions(page, page->m_args.tourName);
                // The state is checked again after the wait, since an output may have started in
                // the meantime.
                if (page && choice && !page->m_busy)
                    page->changeContent(*choice);
            }(self),
            QStringLiteral("tour print options"));
    });
    body->addWidget(m_change, 0, Qt::AlignLeading);

    m_previewArea = new QWidget(this);
    m_previewStack = new QStackedLayout(m_previewArea);
    body->addWidget(m_previewArea, 1);

    m_print = new AppButton(ButtonVariant::outlined, kPrintIcon, texts.printTour(), this);
    m_print->setObjectName(QStringLiteral("print-tour-document"));
    m_export = new AppButton(ButtonVariant::outlined, kPdfIcon, texts.exportTourPdf(), this);
    m_export->setObjectName(QStringLiteral("export-tour-pdf"));
    // The flag is what output() receives: true prints, false shares the PDF file.
    for (const std::pair<QPushButton*, bool>& entry :
        { std::pair { m_print, true }, std::pair { m_export, false } }) {
        QPushButton* button = entry.first;
        const bool print = entry.second;
        connect(button, &QAbstractButton::clicked, this,
            [this, print] { runDetached(output(print), QStringLiteral("tour print output")); });
        body->addWidget(button);
    }
    layout->addLayout(body, 1);
    // Must come last: build() calls showState(), which uses the preview stack and all three
    // buttons.
    build();
}

// An output still running when the page goes away records nothing more: "cancelled" stands for a
// print dialog or share sheet the user dismissed, which leaving the page is not.
TourPrintPage::~TourPrintPage() = default;

void TourPrintPage::build()
{
    // From here on, a build still running is stale and its result will not reach the page.
    const quint64 generation = m_generation.next();
    // Copies of a completion refer to the same result, so the member, the running build and the
    // preview coroutine below all see one document. output() awaits it too, and the PDF is not
    // built twice.
    Completion<QByteArray> document;
    m_document = document;
    m_state = PreviewState::building;
    settleInto<QByteArray>(buildDocument(m_content), document);
    showState();
    runDetached(
        [](QPointer<TourPrintPage> page, Completion<QByteArray> pending,
            quint64 generation) -> QCoro::Task<void> {
            // Stays empty when the build throws, and this alone decides between ready and failed.
            // The error itself is not shown; the failed state offers Retry.
            std::optional<QByteArray> bytes;
            try {
                bytes = co_await pending;
            } catch (...) { }
            // If the user switches from routes to notes while the routes document is being built,
            // that document arrives with the older generation and is dropped here instead of
            // replacing the notes preview.
            if (!page || !page->m_generation.isCurrent(generation))
                co_return;
            // Without a printing service the state is still ready, but no preview widget exists
            // and the area stays empty.
            page->m_state = bytes ? PreviewState::ready : PreviewState::failed;
            if (bytes && page->m_printing) {
                PdfPreviewOptions options;
                options.fileName = tourPdfFilename(page->m_args.tourName);
                options.maxPageWidth = 720;
                page->m_preview = page->m_printing->createPreview(*bytes, options, page->m_previewArea);
            }
            page->showState();
        }(QPointer<TourPrintPage>(this), document, generation),
        QStringLiteral("tour print preview"));
}

QCoro::Task<TourDistanceResult> TourPrintPage::distances()
{
    // The first caller starts the computation and later ones join it, even after it has finished.
    // Switching from "routes" to "all" therefore leaves the run count at 1.
    if (!m_distances) {
        Completion<TourDistanceResult> running;
        m_distances = running;
        ++m_distanceRuns;
        if (m_routeCache)
            settleInto<TourDistanceResult>(
                detailsHolding(m_args.stops, m_args.travelMode, m_routeCache), running);
        else
            running.setValue(TourDistanceResult {});
    }
    // A local copy keeps the awaited computation reachable even if the member is reset or replaced
    // during the wait. The token is taken now because the page may be gone by the time the wait
    // ends.
    Completion<TourDistanceResult> running = *m_distances;
    const AliveToken alive = m_alive.token();
    try {
        co_return co_await running;
    } catch (...) {
        // A failed computation is not kept: the next build (Retry) computes again.
        if (alive && m_distances && m_distances->sameAs(running))
            m_distances.reset();
        throw;
    }
}

QCoro::Task<QByteArray> TourPrintPage::buildDocument(TourPrintContent content)
{
    // Taken before the first wait, and everything needed from the tour is copied into the input
    // there as well.
    const AliveToken alive = m_alive.token();
    const QString language = textsOf(this).localeName();
    TourPdfInput input;
    input.days = m_args.days;
    input.inlineNotes = m_args.inlineNotes;
    input.language = language;
    input.name = m_args.tourName;
    input.planning = m_args.planning;
    input.stops = m_args.stops;
    input.notes = m_args.tourNotes;
    const TourPrintSwitches switches = tourPrintSwitches(content);
    input.includePlaceNotes = switches.placeNotes;
    input.includeRoutes = switches.routes;
    input.includeTourNotes = switches.tourNotes;

    const CountryLabels labels = co_await loadCountryLabels();
    // Throwing, rather than returning empty bytes, makes the completion fail, so nobody waiting on
    // it takes an empty document for a real one.
    if (!alive)
        throw StateError(QStringLiteral("Print page closed"));
    // The full locale is looked up first, then its language part: "pt_BR" or "pt-BR" falls back to
    // "pt". If neither has labels, the map's default value is used.
    const QString shortLanguage = language.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    input.countryLabels = labels.value(language, labels.value(shortLanguage));
    // The itinerary and notes choices skip this, so they start no routing and do not wait for it.
    if (switches.distances) {
        try {
            input.distances = co_await distances();
        } catch (...) {
            // Without its legs the document still prints, with the distance marked unavailable.
        }
        if (!alive)
            throw StateError(QStringLiteral("Print page closed"));
    }
    co_return co_await buildTourPdf(std::move(input), textsOf(this));
}

void TourPrintPage::showState()
{
    const AppLocalizations& texts = textsOf(this);
    // Empties the stack from the front before the page for the current state is added, so it holds
    // at most one widget. The preview is only taken out, since retry() is what disposes of it.
    while (m_previewStack->count() > 0) {
        QWidget* old = m_previewStack->widget(0);
        m_previewStack->removeWidget(old);
        if (old != m_preview)
            old->deleteLater();
    }
    switch (m_state) {
    case PreviewState::building: {
        auto* box = new QWidget(m_previewArea);
        box->setObjectName(QStringLiteral("tour-print-building"));
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        column->addWidget(new CircularProgress(box), 0, Qt::AlignHCenter);
        // The choices that compute distances can take longer, so they get their own waiting text.
        auto* label = new QLabel(
            tourPrintSwitches(m_content).distances ? texts.printPreparing() : texts.loading(), box);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
        column->addStretch(1);
        m_previewStack->addWidget(box);
        break;
    }
    case PreviewState::ready:
        if (m_preview)
            m_previewStack->addWidget(m_preview);
        break;
    case PreviewState::failed: {
        auto* box = new QWidget(m_previewArea);
        auto* column = new QVBoxLayout(box);
        auto* retryButton = new AppButton(ButtonVariant::text, texts.retry(), box);
        retryButton->setObjectName(QStringLiteral("tour-print-retry"));
        connect(retryButton, &QAbstractButton::clicked, this, [this] { retry(); });
        column->addStretch(1);
        column->addWidget(retryButton, 0, Qt::AlignHCenter);
        column->addStretch(1);
        m_previewStack->addWidget(box);
        break;
    }
    }
    updateButtons();
}

void TourPrintPage::updateButtons()
{
    // The Retry button is not included: it belongs to the failed box and stays usable during an
    // output.
    for (QPushButton* button : { m_change, m_print, m_export })
        button->setEnabled(!m_busy);
}

void TourPrintPage::retry()
{
    // The pointer is cleared before building so the old preview cannot be shown for the new
    // document. Distances are left in place, so a retry after a failed PDF build reuses those
    // already computed.
    if (m_preview) {
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    build();
}

void TourPrintPage::changeContent(TourPrintContent content)
{
    // Picking the current content again keeps the finished document and preview instead of
    // rebuilding them.
    if (content == m_content || m_busy)
        return;
    m_content = content;
    m_change->setText(tourPrintContentLabel(textsOf(this), content));
    retry();
}

QCoro::Task<void> TourPrintPage::output(bool print)
{
    // The flag is set before the first wait, so a second click that arrives while the document is
    // still building returns here and records nothing.
    if (m_busy)
        co_return;
    m_busy = true;
    updateButtons();
    const QString detail = print ? QStringLiteral("tour_print") : QStringLiteral("tour_pdf");
    const QString kind = QStringLiteral("export");
    PlacesStore* store = m_args.store;
    recordActivityDetached(store, kind, QStringLiteral("started"), detail);
    const AliveToken alive = m_alive.token();
    const QPointer<TourPrintPage> self(this);
    // Held locally so the service outlives the page if that is closed while a print dialog or
    // share sheet is open.
    const std::shared_ptr<Printing> printing = m_printing;
    const QString fileName = tourPdfFilename(m_args.tourName);
    bool failed = false;
    try {
        if (!m_document)
            build();
        // If the preview is still building, this waits for it; if it is ready, the bytes come at
        // once; if it failed, the same error is thrown here. A retry in the meantime replaces the
        // member but not this copy.
        Completion<QByteArray> document = *m_document;
        const QByteArray bytes = co_await document;
        if (!alive)
            co_return;
        // A missing service takes the same path as other failures: a "failed" entry and the snack
        // bar.
        if (!printing)
            throw StateError(QStringLiteral("Printing unavailable"));
        bool done = false;
        if (print) {
            done = co_await printing->printPdf(bytes, fileName);
        } else {
            // The export button's rectangle in window coordinates, so the share sheet can be
            // placed by it. It stays empty when the button is not visible.
            QRect anchor;
            if (m_export->isVisible())
                anchor = QRect(m_export->mapTo(window(), QPoint(0, 0)), m_export->size());
            done = co_await printing->sharePdf(bytes, fileName, anchor);
        }
        if (!alive)
            co_return;
        recordActivityDetached(
            store, kind, done ? QStringLiteral("completed") : QStringLiteral("cancelled"), detail);
    } catch (...) {
        // Only noted here, because the error may arrive after the page is gone; reporting it needs
        // the page and so waits for the check below.
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed) {
        recordActivityDetached(store, kind, QStringLiteral("failed"), detail, std::nullopt, false);
        showSnackBar(this, textsOf(this).operationFailed());
    }
    // Completed, cancelled and failed outputs all reach this point, so the buttons come back after
    // each of them.
    m_busy = false;
    updateButtons();
}

QCoro::Task<void> openTourPrint(QWidget* context, TourPrintArgs args, std::shared_ptr<Printing> printing)
{
    // The context can be deleted while the options are open, which would leave the plain pointer
    // dangling.
    const QPointer<QWidget> shown(context);
    const std::optional<TourPrintContent> choice = co_await showTourPrintOptions(context, args.tourName);
    if (!choice || !shown)
        co_return;
    Navigator* navigator = Navigator::of(shown);
    if (!navigator)
        co_return;
    // The parent is given so the constructor finds its texts, then removed before the navigator
    // receives the page. The first build has already started by then.
    auto* page = new TourPrintPage(std::move(args), *choice, std::move(printing), shown);
    page->setParent(nullptr);
    co_await navigator->pushPage(page, QStringLiteral("tour-print"));
}

} // namespace orvanta
