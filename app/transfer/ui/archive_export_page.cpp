/*
 * Shows one page that exports the archive and saves it where the user chooses. A click starts
 * exportNow, which has exportArchive write the ZIP, asks for a target, copies the file there on a
 * worker and ends with a snackbar. The page's state is m_exporting, m_failed, m_done and m_total;
 * showState turns them into widgets and locks the way back, so it has to be called after a change
 * to them. The coroutine may outlive the page, so it tests its alive token before it touches a
 * member again after a wait.
 */
#include "transfer/ui/archive_export_page.h"

#include "app_localizations.h"
#include "core/worker.h"
#include "platform/file_selector.h"
#include "platform/url_launcher.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "transfer/archive_export_native.h"
#include "ui/shared/file_dialogs.h"
#include "ui/shared/settings_body.h"
#include "ui/shared/texts_of.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr char32_t kUploadIcon = 0xe2c6;

// Copies the archive onto the chosen file, replacing it only once the copy is whole.
void copyArchive(const QString& from, const QString& to)
{
    // The partial copy lies beside its target, as "a.zip.part" for "a.zip", so the final rename
    // stays within one folder. A leftover of an earlier run goes first, because QFile::copy
    // refuses to overwrite.
    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(from, partial))
        throw StateError(QStringLiteral("Cannot save the archive"));
    // QFile::rename does not replace an existing file, so the old one has to go first. The result
    // is not checked: there may be no old file, and one that cannot be removed makes the rename
    // below fail.
    QFile::remove(to);
    if (!QFile::rename(partial, to)) {
        QFile::remove(partial);
        throw StateError(QStringLiteral("Cannot save the archive"));
    }
}

} // namespace

ArchiveExportPage::ArchiveExportPage(
    ArchiveExportArgs args, ArchiveExportEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("archive-export-page"));
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new AppBar(texts.exportArchive(), this);
    m_bar = bar;
    layout->addWidget(bar);

    auto* card = new QWidget(this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_progress = new LinearProgress(card);
    m_progress->setObjectName(QStringLiteral("archive-export-progress"));
    column->addWidget(m_progress);
    m_count = new QLabel(card);
    m_count->setObjectName(QStringLiteral("archive-export-count"));
    m_count->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
    column->addWidget(m_count);
    m_failure = new QLabel(texts.operationFailed(), card);
    m_failure->setObjectName(QStringLiteral("archive-export-failed"));
    m_failure->setWordWrap(true);
    m_failure->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
    QPalette palette = m_failure->palette();
    palette.setColor(QPalette::WindowText, theme.colors.error);
    m_failure->setPalette(palette);
    column->addWidget(m_failure);
    m_button = new AppButton(ButtonVariant::filled, kUploadIcon, texts.exportArchive(), card);
    m_button->setObjectName(QStringLiteral("create-archive-export"));
    connect(m_button, &QPushButton::clicked, this,
        [this] { runDetached(exportNow(), QStringLiteral("archive export")); });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    layout->addWidget(new SettingsBody({ card }, this), 1);
    showState();
}

// The constructor runs before openArchiveExport wraps the page in its Route, so showState is
// repeated here, where the route can be found and told whether it may be popped.
void ArchiveExportPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showState();
}

void ArchiveExportPage::showState()
{
    m_progress->setVisible(m_exporting);
    // Until the first progress report the total is 0 and the bar gets no value, which also avoids
    // a division by zero. After it, 3 of 12 gives 0.25.
    m_progress->setValue(m_total > 0
            ? std::optional<double>(std::clamp(double(m_done) / double(m_total), 0.0, 1.0))
            : std::nullopt);
    m_count->setVisible(m_exporting);
    const QLocale locale = displayLocale(textsOf(this));
    m_count->setText(locale.toString(m_done) + QStringLiteral(" / ") + locale.toString(m_total));
    m_failure->setVisible(m_failed);
    m_button->setEnabled(!m_exporting);
    // The back action and the back button are gone while the export runs.
    if (Route* route = Navigator::routeOf(this))
        route->setPopAllowed(!m_exporting);
    // m_bar is declared as a plain QWidget, but the constructor stores nothing but an AppBar in
    // it, so the cast holds.
    static_cast<AppBar*>(m_bar)->setAutomaticBack(!m_exporting);
}

// Runs one export from start to end. A failure is not thrown to the caller: it ends up in m_failed
// and in the activity journal.
QCoro::Task<void> ArchiveExportPage::exportNow()
{
    if (m_exporting)
        co_return;
    const AliveToken alive = m_alive.token();
    m_exporting = true;
    m_failed = false;
    m_done = 0;
    m_total = 0;
    showState();
    emit exportingChanged(true);
    // Copied out of m_args because the journal entries below are written even when the page is
    // gone by then.
    PlacesStore* store = m_args.store;
    recordActivityDetached(
        store, QStringLiteral("export"), QStringLiteral("started"), QStringLiteral("archive"));

    // Declared outside the try block so that the archive can still be disposed of when the dialog
    // or the copy fails after it was made.
    std::optional<ArchiveExportResult> result;
    bool failed = false;
    try {
        // Owned by this block, while exportArchive gets a reference: it has to stay alive until
        // that call completes. A store that offers no source ends in the AuthError and so in the
        // failure text.
        std::unique_ptr<ArchiveExportSource> source;
        if (m_environment.source)
            source = m_environment.source();
        else if (auto* supabase = dynamic_cast<SupabasePlacesStore*>(store))
            source = storeExportSource(supabase);
        if (!source)
            throw AuthError(QStringLiteral("Sign in required"));
        result = co_await exportArchive(
            *source,
            [this, alive](int done, int total) {
                if (!alive)
                    return;
                m_done = done;
                m_total = total;
                showState();
            },
            m_environment.tempRoot);
        // With the page gone nobody can be asked for a target, so the archive goes straight to its
        // disposal below.
        if (alive) {
            std::shared_ptr<FileSelector> files
                = m_environment.files ? m_environment.files : desktopFileDialogs(this);
            FileDialogOptions options;
            options.title = textsOf(this).exportArchive();
            options.filters = { FileTypeFilter { QStringLiteral("ZIP"), { QStringLiteral("*.zip") } } };
            options.suggestedName = archiveExportName(QDate::currentDate());
            const std::optional<QString> target = co_await files->saveFile(options);
            if (target && alive) {
                // An archive of many photos takes a while to copy: not on the screen's thread.
                const QString from = result->file;
                const QString to = *target;
                co_await runInWorker([from, to] { copyArchive(from, to); });
                if (alive)
                    confirmSaved(to);
            }
        }
        // Recorded once the archive is where the user wanted it, or the save was declined.
        recordActivityDetached(
            store, QStringLiteral("export"), QStringLiteral("completed"), QStringLiteral("archive"));
    } catch (...) {
        // Just a flag, so that success and failure share the steps below: disposing of the archive
        // and unlocking the page.
        failed = true;
    }
    if (failed)
        recordActivityDetached(store, QStringLiteral("export"), QStringLiteral("failed"),
            QStringLiteral("archive"), std::nullopt, false);
    // Comes before the alive test, or a page closed during the export would leave its archive
    // behind.
    if (result)
        result->dispose();
    if (!alive)
        co_return;
    m_failed = failed;
    m_exporting = false;
    showState();
    emit exportingChanged(false);
}

// The ISO form puts the year first and pads with zeros, so names sort by date. Two exports of one
// day get the same suggestion.
QString archiveExportName(const QDate& day)
{
    return QStringLiteral("Orvanta ") + day.toString(Qt::ISODate) + QStringLiteral(".zip");
}

void ArchiveExportPage::confirmSaved(const QString& path)
{
    const AppLocalizations& texts = textsOf(this);
    const QString folder = QFileInfo(path).absolutePath();
    // Without a messenger above the page the archive is saved all the same, just without a notice.
    SnackbarMessenger* messenger = SnackbarMessenger::maybeOf(this);
    if (!messenger)
        return;
    SnackBar snackBar;
    snackBar.key = QStringLiteral("archive-export-saved");
    snackBar.text = texts.archiveExportSaved(QDir::toNativeSeparators(path));
    snackBar.actionLabel = texts.showInFolder();
    snackBar.durationMs = 10000;
    // The snackbar may outlive the page: it holds the launcher it uses.
    std::shared_ptr<UrlLauncher> owned;
    // A launcher from the environment is used as a bare pointer and `owned` stays empty, so it has
    // to live as long as the snackbar can be clicked.
    UrlLauncher* launcher = m_environment.launcher;
    if (!launcher) {
        owned = std::make_shared<DesktopUrlLauncher>();
        launcher = owned.get();
    }
    snackBar.onAction = [launcher, owned, folder] {
        // The empty continuation drops the bool, leaving a task without a result for runDetached.
        runDetached(launcher->openExternal(QUrl::fromLocalFile(folder)).then([](bool) {}),
            QStringLiteral("archive export folder"));
    };
    messenger->show(std::move(snackBar));
}

QCoro::Task<void> openArchiveExport(QWidget* context, ArchiveExportArgs args)
{
    Navigator* navigator = Navigator::of(context);
    // Without a navigator the task completes at once and no page is made.
    if (!navigator)
        co_return;
    auto* page = new ArchiveExportPage(std::move(args), {}, navigator);
    co_await navigator->push(new Route(page, Route::Kind::page, QStringLiteral("archive-export")));
}

} // namespace orvanta
