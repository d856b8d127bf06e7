#pragma once

#include "core/json.h"
#include "links/places.h"
#include "toolkit/dialogs.h"
#include "toolkit/text_field.h"

#include <QCoroTask>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvanta {

class AppButton;
class CircularProgress;
class LinearProgress;

// The description limit in Unicode code points, like the name limits (links/places.h).
inline constexpr int kCollectionDescriptionMaxLength = 2000;
// The colours a new collection can take, the first being the default.
inline constexpr std::array<qint64, 4> kCollectionPalette
    = { 0xFF2463EB, 0xFF16825D, 0xFFB56A00, 0xFFAB3567 };

// Keeps at most `maxLength` code points; an edit that would exceed it keeps the old value.
class CodePointLimit : public TextInputFormatter {
public:
    explicit CodePointLimit(int maxLength)
        : m_maxLength(maxLength)
    { }
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;

private:
    int m_maxLength;
};

// A dialog's name field: the label above, the initial capital, the code-point limit and the focus.
TextField* dialogNameField(const QString& text, int maxLength, const QString& key, QWidget* parent);
// The name after trimming, or none after showing "Enter a name." on the field.
std::optional<QString> validatedName(TextField* field);

// Collects a new collection: name, description, icon (chosen, else the one suggested for the name)
// and one of the palette colours.
class CollectionNameDialog : public AppDialog {
    Q_OBJECT
public:
    explicit CollectionNameDialog(QWidget* parent = nullptr);

    TextField* nameField() const { return m_name; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    qint64 color() const { return m_color; }
    void selectColor(qint64 color);
    void chooseIcon(const QString& icon);
    QString currentIcon() const;
    // The result when the form is valid: {"name", "description", "icon", "color"} in that order.
    std::optional<Json> result();
    // Closes with the result when the form is valid; the result also reaches `onSaved`.
    void save();

    std::function<void(const Json&)> onSaved;

private:
    void refresh();

    TextField* m_name;
    QPlainTextEdit* m_description;
    AppButton* m_icon;
    QList<QPushButton*> m_colors;
    qint64 m_color = kCollectionPalette[0];
    std::optional<QString> m_chosenIcon;
};

// Renames a collection or a tag through `onSave` (the trimmed name and the icon to store), staying
// open with "Operation failed. Try again." when that fails. Closes with true after a save, false
// on Cancel.
class RenameCollectionDialog : public AppDialog {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<void>(QString name, QString icon)>;

    RenameCollectionDialog(QString name, QString icon, int maxLength, Save onSave, QWidget* parent = nullptr);

    TextField* nameField() const { return m_name; }
    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }
    // The chosen icon, else the stored one or the suggestion for the typed name when that is the pin
    // or blank: renaming "📍" to "Beach days" stores the beach.
    QString icon() const;
    void chooseIcon(const QString& icon);
    QCoro::Task<void> save();

private:
    void refresh();

    QString m_storedIcon;
    Save m_onSave;
    TextField* m_name;
    AppButton* m_iconButton;
    QLabel* m_failure;
    LinearProgress* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    std::optional<QString> m_chosenIcon;
    bool m_busy = false;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Asks before deleting a collection or tag, runs `onDelete` and stays open on failure. Closes with
// true after the deletion, false on Cancel.
class DeleteCollectionDialog : public AppDialog {
    Q_OBJECT
public:
    using Delete = std::function<QCoro::Task<void>()>;

    DeleteCollectionDialog(const QString& name, Delete onDelete, QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }
    QCoro::Task<void> remove();

private:
    void refresh();

    Delete m_onDelete;
    QLabel* m_failure;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    CircularProgress* m_spinner;
    bool m_busy = false;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The dialogs shown the way the collections tab shows them: the new-collection form in a sheet that
// may take the full height; rename and delete in dialogs that a tap outside does not close.
QCoro::Task<std::optional<Json>> showCollectionNameDialog(QWidget* context);
QCoro::Task<std::optional<bool>> showRenameCollectionDialog(
    QWidget* context, QString name, QString icon, int maxLength, RenameCollectionDialog::Save onSave);
QCoro::Task<std::optional<bool>> showDeleteCollectionDialog(
    QWidget* context, QString name, DeleteCollectionDialog::Delete onDelete);

} // namespace orvanta
