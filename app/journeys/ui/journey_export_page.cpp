/*
 * Offers a journey as a PDF, a spreadsheet or a printout, with a preview of the PDF below the
 * buttons. The first showing or the first output starts the PDF build, and its one pending result
 * feeds both the preview and the PDF outputs, so a press made during the build simply waits for
 * it. Each change of the busy flag, the error or the preview state is followed by a call that
 * brings the widgets in line with them. Since the page can close while a coroutine is suspended,
 * the coroutines check that it still exists before they touch it again.
 */
#include "journeys/ui/journey_export_page.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "journeys/journey_export.h"
#include "platform/file_selector.h"
#include "platform/printing.h"
#include "platform/share.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "ui/shared/action_group.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/texts_of.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcJourneyExport, "orvanta.journeys.export")

constexpr int kExportButtonWidth = 180;
const QString kSpreadsheetType
    = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");

QLabel* exportFailureLabel(const QString& text, QWidget* parent)
{
    const ThemeData& theme = Theme::of(parent);
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.colors.error);
    label->setPalette(palette);
    return label;
}

} // namespace

JourneyExportPage::JourneyExportPage(
    JourneyExportArgs args, JourneyExportEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_group(std::move(args.group))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("journey-export-page"));
    const AppLocalizations& texts = textsOf(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(texts.exportArchive(), this));

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    // Each button carries its output kind by value in the click handler, because the parameter is
    // gone by the time of the click. The coroutine runs detached, as a click handler has nothing
    // to await it with.
    const auto button = [this, body](const QString& text, const char* name, const QString& kind) {
        auto* control = new AppButton(ButtonVariant::filled, text, body);
        control->setObjectName(QString::fromLatin1(name));
        connect(control, &QPushButton::clicked, this,
            [this, kind] { runDetached(output(kind), QStringLiteral("journey export")); });
        return static_cast<QWidget*>(control);
    };
    // "PDF" and "Excel" name the formats and stay untranslated.
    m_actions
        = new ActionGroup({ button(QStringLiteral("PDF"), "journey-export-pdf", QStringLiteral("pdf")),
                              button(QStringLiteral("Excel"), "journey-export-xlsx", QStringLiteral("xlsx")),
                              button(texts.journeyPrint(), "journey-export-print", QStringLiteral("print")) },
            std::nullopt, kExportButtonWidth, body);
    m_actions->setObjectName(QStringLiteral("journey-export-actions"));
    column->addWidget(m_actions);
    m_progress = new LinearProgress(body);
    m_progress->setObjectName(QStringLiteral("journey-export-busy"));
    column->addWidget(m_progress);
    m_failure = exportFailureLabel(texts.operationFailed(), body);
    m_failure->setObjectName(QStringLiteral("journey-export-failed"));
    column->addWidget(m_failure);
    layout->addWidget(body);

    m_previewArea = new QWidget(this);
    m_previewArea->setObjectName(QStringLiteral("journey-export-preview"));
    auto* preview = new QVBoxLayout(m_previewArea);
    preview->setContentsMargins(0, 12, 0, 0);
    m_previewBusy = new CircularProgress(m_previewArea);
    m_previewBusy->setObjectName(QStringLiteral("journey-export-preview-busy"));
    preview->addWidget(m_previewBusy, 0, Qt::AlignCenter);
    m_previewFailed = exportFailureLabel(texts.operationFailed(), m_previewArea);
    m_previewFailed->setObjectName(QStringLiteral("journey-export-preview-failed"));
    m_previewFailed->setAlignment(Qt::AlignCenter);
    preview->addWidget(m_previewFailed, 0, Qt::AlignCenter);
    layout->addWidget(m_previewArea, 1);
    // Brings the new widgets into the starting state: the progress line and both failure texts
    // hidden, the preview's busy circle showing.
    showState();
}

void JourneyExportPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    prepare();
}

// The document is built once, in the language of the page's first showing.
void JourneyExportPage::prepare()
{
    if (m_pdf)
        return;
    const AppLocalizations& texts = textsOf(this);
    const QString language = texts.localeName();
    Completion<QByteArray> pdf;
    // Stored before the builder is called, so that a further call of prepare() returns at the
    // guard above instead of starting a second build. The copies stand for one result: the build
    // settles it, and the preview and output() each wait on it.
    m_pdf = pdf;
    QCoro::Task<QByteArray> build = m_environment.pdf ? m_environment.pdf(m_group, texts, language)
                                                      : journeyPdf(m_group, texts, language);
    settleInto(std::move(build), pdf);
    // Page and result are passed as parameters, not captured: the lambda object dies at the end of
    // this statement, while a coroutine's parameters live on in its own frame. The QPointer turns
    // null if the page is destroyed during the build.
    runDetached(
        [](QPointer<JourneyExportPage> page, Completion<QByteArray> pdf) -> QCoro::Task<void> {
            std::optional<QByteArray> bytes;
            try {
                bytes = co_await pdf;
            } catch (...) {
                qCWarning(lcJourneyExport)
                    << "The journey's PDF could not be built:" << errorMessage(std::current_exception());
                bytes.reset();
            }
            if (!page)
                co_return;
            // Failure is assumed first and replaced only once a preview widget is in place, so a
            // failed build, an absent printing service and a null preview all end in the same
            // text.
            page->m_previewState = PreviewState::failed;
            if (bytes && page->m_environment.printing) {
                PdfPreviewOptions options;
                options.fileName = journeyExportName(page->m_group.name(), QStringLiteral("pdf"));
                page->m_preview
                    = page->m_environment.printing->createPreview(*bytes, options, page->m_previewArea);
                if (page->m_preview) {
                    page->m_preview->setObjectName(QStringLiteral("journey-export-pages"));
                    static_cast<QVBoxLayout*>(page->m_previewArea->layout())->addWidget(page->m_preview, 1);
                    page->m_previewState = PreviewState::ready;
                }
            }
            page->showState();
        }(QPointer<JourneyExportPage>(this), pdf),
        QStringLiteral("journey export preview"));
}

void JourneyExportPage::showState()
{
    for (QWidget* control : m_actions->children())
        if (control)
            control->setEnabled(!m_busy);
    m_progress->setVisible(m_busy);
    m_failure->setVisible(m_error.has_value());
    m_previewBusy->setVisible(m_previewState == PreviewState::building);
    m_previewFailed->setVisible(m_previewState == PreviewState::failed);
}

// The screen area of the buttons, handed to the share calls as the place they start from; an empty
// rectangle when the buttons are hidden or have no width yet.
QRect JourneyExportPage::anchor() const
{
    if (!m_actions->isVisible() || m_actions->width() <= 0)
        return {};
    return QRect(m_actions->mapToGlobal(QPoint(0, 0)), m_actions->size());
}

QCoro::Task<void> JourneyExportPage::output(QString kind)
{
    // Nothing suspends between this check and setting the flag, so of two quick presses the second
    // finds the page busy and ends here.
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    m_busy = true;
    showState();
    // Covers an output requested before the page was ever shown; without it m_pdf could be empty
    // when it is dereferenced below.
    prepare();
    bool failed = false;
    try {
        const QRect at = anchor();
        const AppLocalizations& texts = textsOf(this);
        if (kind == QLatin1String("xlsx")) {
            if (!m_environment.share)
                throw StateError(QStringLiteral("Sharing unavailable"));
            SharedFile file { journeyXlsx(m_group, texts),
                journeyExportName(m_group.name(), QStringLiteral("xlsx")), kSpreadsheetType };
            co_await m_environment.share->shareFile(std::move(file), at);
        } else {
            // A copy in the coroutine's frame, so the wait does not depend on a member that goes
            // away with the page.
            Completion<QByteArray> pending = *m_pdf;
            const QByteArray pdf = co_await pending;
            if (!alive)
                co_return;
            if (!m_environment.printing)
                throw StateError(QStringLiteral("Printing unavailable"));
            const QString name = journeyExportName(m_group.name(), QStringLiteral("pdf"));
            // Any kind other than "xlsx" and "print" ends up as a shared PDF.
            if (kind == QLatin1String("print"))
                co_await m_environment.printing->printPdf(pdf, name);
            else
                co_await m_environment.printing->sharePdf(pdf, name, at);
        }
    } catch (...) {
        // Only noted here: the error text is looked up through the page, which may be gone, so
        // that has to wait for the check below.
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed)
        m_error = textsOf(this).operationFailed();
    m_busy = false;
    showState();
}

// Without a navigator around `context` it completes at once and opens nothing. The file dialogs
// and the page are tied to the navigator rather than to `context`.
QCoro::Task<void> openJourneyExport(
    QWidget* context, JourneyExportArgs args, std::shared_ptr<Printing> printing)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    JourneyExportEnvironment environment;
    environment.printing = std::move(printing);
    environment.share = std::make_shared<DesktopShare>(desktopFileDialogs(navigator));
    auto* page = new JourneyExportPage(std::move(args), std::move(environment), navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("journey-export")));
}

} // namespace orvanta
