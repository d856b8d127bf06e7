#include "platform/file_selector.h"

#include "platform/preferences.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

namespace orvanta {

namespace {

// Qt's own dialog takes several quoted names typed into its name field even when it is asked for
// one file, and answers them all; a caller that wants one would keep the first and drop the rest
// unseen. This one offers Open only while a single file is named and accepts nothing else.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* parent, const QString& title)
        : QFileDialog(parent, title)
    { }

    // After open(): Qt builds its own widgets only when it shows no system dialog.
    void offerOpenForOneFileOnly()
    {
        if (fileMode() != ExistingFile)
            return;
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!name || !buttons)
            return; // a system dialog, which lets one file be chosen only
        // Connected after the dialog's own check of the name, so this one has the last word.
        connect(name, &QLineEdit::textChanged, this, [this, buttons] {
            if (QPushButton* open = buttons->button(QDialogButtonBox::Open); open && namesSeveral())
                open->setEnabled(false);
        });
    }

    void accept() override
    {
        if (namesSeveral())
            return;
        QFileDialog::accept();
    }

private:
    bool namesSeveral() const { return fileMode() == ExistingFile && selectedFiles().size() > 1; }
};

} // namespace

QString dialogFilterText(const QList<FileTypeFilter>& filters)
{
    QStringList parts;
    for (const FileTypeFilter& filter : filters) {
        const QString patterns = filter.patterns.isEmpty() ? QStringLiteral("*") : filter.patterns.join(u' ');
        parts.append(QStringLiteral("%1 (%2)").arg(filter.label, patterns));
    }
    return parts.join(QStringLiteral(";;"));
}

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QSize fileDialogSize(const QSize& available)
{
    // Room for the places list, the file list with its columns and the preview of a name, while a
    // small screen keeps the dialog's edges on it.
    const QSize wanted(960, 640);
    if (!available.isValid())
        return wanted;
    return wanted.boundedTo(QSize(available.width() * 9 / 10, available.height() * 9 / 10));
}

DialogFileSelector::DialogFileSelector(QWidget* parent, PreferencesStore* preferences)
    : m_parent(parent)
    , m_preferences(preferences)
{ }

namespace {

// Gives the keyboard back to the window and the control that held it before a dialog. Without a
// window manager that activates the dialog's parent again (and under some that do not), the window
// stays inactive once the dialog is gone: Escape and every shortcut go nowhere until a click.
void restoreKeyboard(QWidget* owner, const QPointer<QWidget>& focused)
{
    if (!owner || !owner->isVisible())
        return;
    if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != owner)
        return; // another dialog stands in front and keeps the keyboard
    owner->activateWindow();
    if (focused && focused->isVisible() && focused->window() == owner)
        focused->setFocus(Qt::OtherFocusReason);
}

} // namespace

QCoro::Task<QStringList> DialogFileSelector::run(Kind kind, FileDialogOptions options)
{
    QWidget* owner = m_parent ? m_parent->window() : nullptr;
    const QPointer<QWidget> ownerGuard(owner);
    const QPointer<QWidget> focused(QApplication::focusWidget());
    QPointer<FileDialog> dialog = new FileDialog(owner, options.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    // Where the user last chose something, else where the caller asks; never the process's working
    // directory, which means nothing to the user.
    PreferencesStore* const preferences = m_preferences;
    QString start = options.initialDirectory;
    if (preferences)
        if (const std::optional<QString> last = preferences->getString(QLatin1String(kLastDialogFolderKey));
            last && !last->isEmpty() && QFileInfo(*last).isDir())
            start = *last;
    dialog->setDirectory(start.isEmpty() ? QDir::homePath() : start);
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    dialog->resize(fileDialogSize(screen ? screen->availableSize() : QSize()));
    if (!options.filters.isEmpty())
        dialog->setNameFilter(dialogFilterText(options.filters));
    if (!options.confirmButtonText.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.confirmButtonText);
    switch (kind) {
    case Kind::openOne:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Kind::openMany:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case Kind::save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!options.suggestedName.isEmpty())
            dialog->selectFile(options.suggestedName);
        break;
    case Kind::folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    dialog->open();
    dialog->offerOpenForOneFileOnly();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    restoreKeyboard(ownerGuard, focused);
    if (!dialog)
        co_return QStringList();
    const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    const QString folder = dialog->directory().absolutePath();
    dialog->deleteLater();
    if (preferences && !files.isEmpty() && !folder.isEmpty())
        co_await preferences->setString(QLatin1String(kLastDialogFolderKey), folder);
    co_return files;
}

QCoro::Task<std::optional<QString>> DialogFileSelector::openFile(FileDialogOptions options)
{
    const QStringList files = co_await run(Kind::openOne, std::move(options));
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<QStringList> DialogFileSelector::openFiles(FileDialogOptions options)
{
    return run(Kind::openMany, std::move(options));
}

QCoro::Task<std::optional<QString>> DialogFileSelector::saveFile(FileDialogOptions options)
{
    const QStringList files = co_await run(Kind::save, std::move(options));
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<std::optional<QString>> DialogFileSelector::selectFolder(FileDialogOptions options)
{
    const QStringList files = co_await run(Kind::folder, std::move(options));
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

QStringList FakeFileSelector::next(const QString& kind, FileDialogOptions options)
{
    m_requests.append({ kind, std::move(options) });
    if (m_answers.empty())
        return {};
    QStringList paths = std::move(m_answers.front());
    m_answers.pop_front();
    return paths;
}

QCoro::Task<std::optional<QString>> FakeFileSelector::openFile(FileDialogOptions options)
{
    const QStringList paths = next(QStringLiteral("open"), std::move(options));
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

QCoro::Task<QStringList> FakeFileSelector::openFiles(FileDialogOptions options)
{
    co_return next(QStringLiteral("openMany"), std::move(options));
}

QCoro::Task<std::optional<QString>> FakeFileSelector::saveFile(FileDialogOptions options)
{
    const QStringList paths = next(QStringLiteral("save"), std::move(options));
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

QCoro::Task<std::optional<QString>> FakeFileSelector::selectFolder(FileDialogOptions options)
{
    const QStringList paths = next(QStringLiteral("folder"), std::move(options));
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

FileImagePicker::FileImagePicker(std::shared_ptr<FileSelector> selector)
    : m_selector(std::move(selector))
{ }

FileTypeFilter FileImagePicker::imageFilter()
{
    // Only what this system's image readers decode: a HEIC photo offered here would fail only after
    // it was chosen. Cameras write upper-case names, and the dialog matches names case-sensitively.
    static const char* const candidates[]
        = { "jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif", "tif", "tiff" };
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList lower;
    QStringList upper;
    for (const char* extension : candidates) {
        if (!readable.contains(QByteArray(extension)))
            continue;
        lower.append(QStringLiteral("*.") + QString::fromLatin1(extension));
        upper.append(QStringLiteral("*.") + QString::fromLatin1(extension).toUpper());
    }
    return { QStringLiteral("Images"), lower + upper };
}

QCoro::Task<std::optional<QString>> FileImagePicker::pickImage(QString title)
{
    FileDialogOptions options;
    options.title = title;
    options.filters = { imageFilter() };
    options.initialDirectory = picturesFolder();
    co_return co_await m_selector->openFile(std::move(options));
}

QCoro::Task<std::optional<QString>> FakeImagePicker::pickImage(QString)
{
    ++m_requests;
    if (m_answers.empty())
        co_return std::nullopt;
    auto answer = std::move(m_answers.front());
    m_answers.pop_front();
    co_return answer;
}

void registerFileSelectorPlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<DialogFileSelector>(registrar.view()));
}

} // namespace orvanta
