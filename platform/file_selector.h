#pragma once

#include "platform/platform_service.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

// Declared only: the interface serves code without widgets (the data layer's photo import); the
// dialogs below are built where widgets are.
class QWidget;

namespace orvanta {

class PreferencesStore;

// One entry of a dialog's type list: "Images" with {"*.jpg", "*.png"}.
struct FileTypeFilter {
    QString label;
    QStringList patterns;
};

struct FileDialogOptions {
    QString title;
    QList<FileTypeFilter> filters;
    QString initialDirectory;
    // Save dialogs: the proposed file name.
    QString suggestedName;
    QString confirmButtonText;
};

// The system's open, save and folder dialogs. Each answers none (or an empty list) when the user cancels.
class FileSelector : public PlatformService {
public:
    virtual QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) = 0;
    virtual QCoro::Task<QStringList> openFiles(FileDialogOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> selectFolder(FileDialogOptions options) = 0;
};

// Where the desktop's dialogs last left the user (a folder), remembered across runs.
inline constexpr char kLastDialogFolderKey[] = "orvanta.files.lastFolder";

// Dialogs on the desktop (the portal's when one is available), window-modal to `parent`'s window.
// With `preferences` a dialog opens in the folder the last chosen one was in (while it exists), and
// remembers its own; without, where the caller asks.
class DialogFileSelector : public FileSelector {
public:
    explicit DialogFileSelector(QWidget* parent = nullptr, PreferencesStore* preferences = nullptr);
    QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) override;
    QCoro::Task<QStringList> openFiles(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> selectFolder(FileDialogOptions options) override;

private:
    enum class Kind { openOne, openMany, save, folder };
    QCoro::Task<QStringList> run(Kind kind, FileDialogOptions options);
    QPointer<QWidget> m_parent;
    PreferencesStore* m_preferences;
};

// Answers from a queue the test fills and records every request.
class FakeFileSelector : public FileSelector {
public:
    struct Request {
        QString kind; // "open", "openMany", "save", "folder"
        FileDialogOptions options;
    };

    // The next dialog answers these paths; an empty list means the user cancelled.
    void answer(QStringList paths) { m_answers.push_back(std::move(paths)); }
    const QList<Request>& requests() const { return m_requests; }

    QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) override;
    QCoro::Task<QStringList> openFiles(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> selectFolder(FileDialogOptions options) override;

private:
    QStringList next(const QString& kind, FileDialogOptions options);
    std::deque<QStringList> m_answers;
    QList<Request> m_requests;
};

// The filter text Qt's dialogs take: "Images (*.jpg *.png);;All files (*)".
QString dialogFilterText(const QList<FileTypeFilter>& filters);

// The user's pictures folder, or the home folder when the system names none that exists.
QString picturesFolder();
// The size an open or save dialog starts at on a screen whose free area is `available`.
QSize fileDialogSize(const QSize& available);

// Picks one image file.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    virtual QCoro::Task<std::optional<QString>> pickImage(QString title = {}) = 0;
};

// An open dialog limited to the image files this system can read, in the pictures folder.
class FileImagePicker : public ImagePicker {
public:
    explicit FileImagePicker(std::shared_ptr<FileSelector> selector);
    QCoro::Task<std::optional<QString>> pickImage(QString title = {}) override;
    static FileTypeFilter imageFilter();

private:
    std::shared_ptr<FileSelector> m_selector;
};

class FakeImagePicker : public ImagePicker {
public:
    void answer(std::optional<QString> path) { m_answers.push_back(std::move(path)); }
    int requests() const { return m_requests; }
    QCoro::Task<std::optional<QString>> pickImage(QString title = {}) override;

private:
    std::deque<std::optional<QString>> m_answers;
    int m_requests = 0;
};

void registerFileSelectorPlugin(PluginRegistrar& registrar);

} // namespace orvanta
