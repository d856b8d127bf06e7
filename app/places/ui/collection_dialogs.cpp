/*
 * Builds the forms that create, rename and delete a collection, and the functions that show them
 * and await the answer. The creation form hands its values to onSaved just before it closes, and
 * showCollectionNameDialog() reads them from shared storage afterwards. Rename and delete do their
 * work while still open: they set a busy flag, await the opener's callback, then close with true
 * or show the failure line and accept another try. State is changed first and refresh() called
 * after it, which brings the widgets in line.
 */
#include "places/ui/collection_dialogs.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/text.h"
#include "models/collection_presentation.h"
#include "toolkit/buttons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_styles.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

constexpr int kIconSize = 26;

// A round palette button: a filled circle, with a check mark in place of the fill's centre when chosen.
class ColorSwatch : public QPushButton {
public:
    // The object name carries the whole ARGB value in capitals and the accessible name only the
    // RGB part: 0xFF2463EB gives "collection-color-FF2463EB" and "#2463eb".
    ColorSwatch(qint64 argb, QWidget* parent)
        : QPushButton(parent)
        , m_color(QColor::fromRgba(QRgb(argb)))
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
        setObjectName(QStringLiteral("collection-color-") + QString::number(quint32(argb), 16).toUpper());
        setAccessibleName(m_color.name(QColor::HexRgb));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 3 turns the 40 by 40 button into a circle 34 across, centred on (20, 20).
        // It leaves room for the focus ring, whose pen of width 2 reaches 1 beyond the circle's
        // edge.
        const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(hasFocus() ? QPen(Theme::of(this).colors.onSurface, 2) : Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(circle);
        if (!isChecked())
            return;
        QPen tick(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF c = circle.center();
        // The offsets are relative to the centre, so with the fixed size the tick runs from (13,
        // 20) down to (18, 25) and up to (28, 14).
        const QPointF points[] = { c + QPointF(-7, 0), c + QPointF(-2, 5), c + QPointF(8, -6) };
        painter.drawPolyline(points, 3);
    }

private:
    QColor m_color;
};

// Adds an action whose click does nothing yet. The disconnect drops every connection from the
// button's clicked signal to the dialog, so callers must connect their own handlers after this
// returns: those have the dialog as receiver too and would be dropped with the rest.
QPushButton* actionButton(AppDialog* dialog, const QString& text, ButtonVariant variant, const QString& key)
{
    QPushButton* button = dialog->addAction(text, QVariant(), int(variant));
    // The dialog decides itself when these close it.
    QObject::disconnect(button, &QPushButton::clicked, dialog, nullptr);
    button->setObjectName(key);
    return button;
}

// Starts hidden; the owning dialog's refresh() shows it when its last attempt failed. The parent
// supplies both the text and the error colour, so it must not be null.
QLabel* failureLabel(QWidget* parent)
{
    auto* label = new QLabel(textsOf(parent).operationFailed(), parent);
    label->setObjectName(QStringLiteral("operation-failed"));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::of(parent).colors.error);
    label->setPalette(palette);
    label->hide();
    return label;
}

// Busy dialogs refuse the back action and closing by the system; they close themselves when done.
void setRouteClosable(QWidget* content, bool closable)
{
    // Content that sits in no route has nothing to allow or refuse.
    if (Route* route = Navigator::routeOf(content))
        route->setPopAllowed(closable);
}

} // namespace

// With a limit of 5, going from 5 to 6 code points gives back the old value, while going from 8 to
// 7 is accepted although 7 is still too many. Without that second case a name stored over the
// limit could not be shortened one character at a time.
TextEditingValue CodePointLimit::formatEditUpdate(
    const TextEditingValue& oldValue, const TextEditingValue& newValue) const
{
    // A limit of zero or less means no limit.
    if (m_maxLength <= 0 || codePointCount(newValue.text) <= m_maxLength)
        return newValue;
    // Text set by code over the limit may shrink but not grow.
    if (codePointCount(oldValue.text) > m_maxLength && newValue.text.size() < oldValue.text.size())
        return newValue;
    return oldValue;
}

// Builds the field with its text already in place, then adds the formatters and the handlers.
// Callers connect to textChanged after this returns, so setting the first text does not reach
// their refresh().
TextField* dialogNameField(const QString& text, int maxLength, const QString& key, QWidget* parent)
{
    auto* field = new TextField(parent);
    field->setObjectName(key);
    field->input()->setObjectName(key + QStringLiteral("-input"));
    field->setText(text);
    field->addFormatter(std::make_shared<InitialCapitalization>());
    field->addFormatter(std::make_shared<CodePointLimit>(maxLength));
    field->setSupportLineReserved(true);
    field->setFocusProxy(field->input());
    QPointer<TextField> guard(field);
    // Focus once the dialog is on screen; a field that is not yet shown cannot take it.
    QTimer::singleShot(0, field, [guard] {
        if (guard)
            guard->input()->setFocus(Qt::OtherFocusReason);
    });
    // Any edit withdraws the error that validatedName() may have left on the field.
    QObject::connect(field, &TextField::textChanged, field, [field] { field->setErrorText({}); });
    return field;
}

// A name of spaces alone counts as empty. Only the returned copy is trimmed: the field goes on
// showing "  Beach " while the caller gets "Beach".
std::optional<QString> validatedName(TextField* field)
{
    const QString name = field->text().trimmed();
    if (name.isEmpty()) {
        field->setErrorText(textsOf(field).nameRequired());
        return std::nullopt;
    }
    field->setErrorText({});
    return name;
}

// --- New collection ---

CollectionNameDialog::CollectionNameDialog(QWidget* parent)
    : AppDialog(textsOf(parent).newCollection(), parent)
{
    setObjectName(QStringLiteral("collection-name-dialog"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_name = dialogNameField({}, kCollectionNameMaxLength, QStringLiteral("collection-name"), body);
    column->addWidget(new LabeledInput(texts.name(), m_name, {}, nullptr, false, body));
    // Each edit refreshes the form, so the suggested icon follows the name until the user picks
    // one.
    connect(m_name, &TextField::textChanged, this, [this] { refresh(); });
    connect(m_name, &TextField::submitted, this, [this] { save(); });

    m_description = new QPlainTextEdit(body);
    m_description->setObjectName(QStringLiteral("collection-description"));
    // Tab moves on to the next control instead of typing a tab character into the description.
    m_description->setTabChangesFocus(true);
    const int line = m_description->fontMetrics().lineSpacing();
    // The box is two to three lines high plus 16 for the frame and margins: with a line spacing of
    // 18 that is 52 to 70. Longer text scrolls inside it.
    m_description->setMinimumHeight(2 * line + 16);
    m_description->setMaximumHeight(3 * line + 16);
    // The cut is made at the end of the whole text, wherever the paste went in: 30 code points
    // pasted into 1990 make 2020, and the last 20 are lost. setPlainText() emits textChanged
    // again, but the nested call finds the text within the limit and returns, so this does not
    // loop.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_description->toPlainText();
        if (codePointCount(text) <= kCollectionDescriptionMaxLength)
            return;
        // Pasting past the limit keeps what fits rather than refusing the whole paste.
        m_description->setPlainText(leftCodePoints(text, kCollectionDescriptionMaxLength));
        // setPlainText() puts the cursor at the start, which would make the user go on typing in
        // front of the text.
        m_description->moveCursor(QTextCursor::End);
    });
    column->addWidget(new LabeledInput(texts.description(), m_description, {}, nullptr, false, body));

    auto* iconLabel = new QLabel(texts.markerIcon(), body);
    column->addWidget(iconLabel);
    // currentIcon() reads the name field, so that field has to be created before this button.
    m_icon = iconChooser(
        currentIcon(), [this](const QString& icon) { chooseIcon(icon); }, body);
    m_icon->setObjectName(QStringLiteral("collection-icon-library"));
    column->addWidget(m_icon, 0, Qt::AlignLeft);

    column->addWidget(new QLabel(texts.color(), body));
    auto* swatches = new QHBoxLayout();
    swatches->setSpacing(8);
    // Swatches are appended in palette order, because refresh() matches m_colors[i] with
    // kCollectionPalette[i].
    for (const qint64 argb : kCollectionPalette) {
        auto* swatch = new ColorSwatch(argb, body);
        // A checkable button toggles itself before it emits clicked, so a click on the chosen
        // swatch unchecks it. The refresh() inside selectColor() checks it again and unchecks the
        // others, which is what keeps one choice at a time.
        connect(swatch, &QPushButton::clicked, this, [this, argb] { selectColor(argb); });
        m_colors.append(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    column->addLayout(swatches);
    setBody(body);

    QPushButton* cancel
        = actionButton(this, texts.cancel(), ButtonVariant::text, QStringLiteral("cancel-collection"));
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this); });
    QPushButton* saveButton
        = actionButton(this, texts.save(), ButtonVariant::filled, QStringLiteral("save-collection"));
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    // Runs once all the widgets exist, and checks the swatch of the default colour.
    refresh();
}

// The value is not compared with the palette. One from outside it would leave every swatch
// unchecked and still be stored by result().
void CollectionNameDialog::selectColor(qint64 color)
{
    m_color = color;
    refresh();
}

// From here on the choice wins over the suggestion, and further typing leaves the icon alone. Even
// an empty string counts as a choice, since the optional then holds a value.
void CollectionNameDialog::chooseIcon(const QString& icon)
{
    m_chosenIcon = icon;
    refresh();
}

QString CollectionNameDialog::currentIcon() const
{
    return m_chosenIcon ? *m_chosenIcon : suggestedCollectionIcon(m_name ? m_name->text() : QString());
}

void CollectionNameDialog::refresh()
{
    for (int i = 0; i < m_colors.size(); ++i)
        m_colors[i]->setChecked(kCollectionPalette[size_t(i)] == m_color);
    if (m_icon)
        m_icon->setIcon(emojiIcon(currentIcon(), kIconSize));
}

// Has a visible effect when the form is invalid: validatedName() puts the error on the name field.
// The description is only trimmed and may be empty.
std::optional<Json> CollectionNameDialog::result()
{
    const std::optional<QString> name = validatedName(m_name);
    if (!name)
        return std::nullopt;
    Json map = Json::object();
    map["name"] = name->toStdString();
    map["description"] = m_description->toPlainText().trimmed().toStdString();
    map["icon"] = currentIcon().toStdString();
    map["color"] = m_color;
    return map;
}

// The values leave through onSaved and the route closes with a plain true. The callback has to run
// first, because whoever awaits the route reads the stored values as soon as it ends.
void CollectionNameDialog::save()
{
    const std::optional<Json> map = result();
    if (!map)
        return;
    if (onSaved)
        onSaved(*map);
    closeRoute(this, true);
}

// --- Rename ---

RenameCollectionDialog::RenameCollectionDialog(
    QString name, QString icon, int maxLength, Save onSave, QWidget* parent)
    : AppDialog(textsOf(parent).renameCollection(), parent)
    , m_storedIcon(std::move(icon))
    , m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("rename-collection-dialog"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Comes before the icon button, because icon() looks at the typed name.
    m_name = dialogNameField(name, maxLength, QStringLiteral("collection-rename-name"), body);
    column->addWidget(new LabeledInput(texts.name(), m_name, {}, nullptr, false, body));
    connect(m_name, &TextField::textChanged, this, [this] { refresh(); });
    connect(m_name, &TextField::submitted, this,
        [this] { runDetached(save(), QStringLiteral("rename collection")); });

    // The parameter named icon hides the method and has already been moved into m_storedIcon,
    // hence the explicit this.
    m_iconButton = iconChooser(
        this->icon(), [this](const QString& chosen) { chooseIcon(chosen); }, body);
    m_iconButton->setObjectName(QStringLiteral("collection-icon-library"));
    column->addWidget(m_iconButton, 0, Qt::AlignLeft);
    m_failure = failureLabel(body);
    column->addWidget(m_failure);
    m_progress = new LinearProgress(body);
    m_progress->hide();
    column->addWidget(m_progress);
    setBody(body);

    m_cancel
        = actionButton(this, texts.cancel(), ButtonVariant::text, QStringLiteral("cancel-collection-rename"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            closeRoute(this, false);
    });
    m_confirm = actionButton(
        this, texts.save(), ButtonVariant::filled, QStringLiteral("confirm-collection-rename"));
    // Enter in the field and this button start the same task. A second start while one is running
    // returns at once on the busy flag.
    connect(m_confirm, &QPushButton::clicked, this,
        [this] { runDetached(save(), QStringLiteral("rename collection")); });
    refresh();
}

QString RenameCollectionDialog::icon() const
{
    return m_chosenIcon ? *m_chosenIcon
                        : collectionDisplayIcon(m_name ? m_name->text() : QString(), m_storedIcon);
}

void RenameCollectionDialog::chooseIcon(const QString& icon)
{
    m_chosenIcon = icon;
    refresh();
}

// Derives the whole look from m_busy, m_failed and the current icon, so callers set those before
// calling it. While a save runs the controls are disabled and the route refuses to be popped.
void RenameCollectionDialog::refresh()
{
    m_iconButton->setIcon(emojiIcon(icon(), kIconSize));
    m_failure->setVisible(m_failed);
    m_progress->setVisible(m_busy);
    for (QWidget* control : { static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_iconButton),
             static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_confirm) })
        control->setEnabled(!m_busy);
    setRouteClosable(this, !m_busy);
}

// Moves from idle to busy, and from there to closed or to failed, from where it can be called
// again. An invalid name stops it before the busy state, with only the field's error showing.
QCoro::Task<void> RenameCollectionDialog::save()
{
    if (m_busy)
        co_return;
    const std::optional<QString> name = validatedName(m_name);
    if (!name)
        co_return;
    m_busy = true;
    m_failed = false;
    refresh();
    // Taken before the wait, since the dialog can be destroyed while the callback runs and its
    // members must not be read to find that out.
    const std::weak_ptr<bool> alive = m_alive;
    QPointer<RenameCollectionDialog> self(this);
    bool saved = false;
    try {
        // The copy lives in the coroutine's frame, so the callback and what it captured outlive
        // the dialog if that goes away during the wait. An empty callback throws when called and
        // ends up as a failure like any other.
        const Save onSave = m_onSave;
        co_await onSave(*name, icon());
        saved = true;
    } catch (...) { }
    // Nothing of the dialog may be touched before this check, not even to record the outcome.
    if (alive.expired() || !self)
        co_return;
    m_busy = false;
    if (saved) {
        // refresh() made the route refuse pops when the save began and is not called on this path,
        // so the refusal is lifted here before closing.
        setRouteClosable(this, true);
        closeRoute(this, true);
        co_return;
    }
    m_failed = true;
    refresh();
}

// --- Delete ---

DeleteCollectionDialog::DeleteCollectionDialog(const QString& name, Delete onDelete, QWidget* parent)
    : AppDialog(textsOf(parent).deleteCollectionTitle(name), parent)
    , m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("delete-collection-dialog"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setText(texts.deleteCollectionPreservePlaces());
    // The body holds nothing but the failure line, which is why refresh() can hide it as a whole.
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 12, 0, 0);
    m_failure = failureLabel(body);
    column->addWidget(m_failure);
    setBody(body);

    m_cancel
        = actionButton(this, texts.cancel(), ButtonVariant::text, QStringLiteral("cancel-delete-collection"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            closeRoute(this, false);
    });
    m_confirm = actionButton(
        this, texts.deleteCollection(), ButtonVariant::outlined, QStringLiteral("confirm-delete-collection"));
    // The destructive look: no fill, error-coloured text and outline.
    const QColor error = Theme::of(parent ? static_cast<QObject*>(parent) : this).colors.error;
    m_confirm->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                       "border-radius: 20px; padding: 8px 20px; }")
            .arg(error.name()));
    // The spinner is a child of the button and in no layout, so refresh() places it by hand.
    m_spinner = new CircularProgress(m_confirm, 18);
    m_spinner->hide();
    connect(m_confirm, &QPushButton::clicked, this,
        [this] { runDetached(remove(), QStringLiteral("delete collection")); });
    refresh();
}

void DeleteCollectionDialog::refresh()
{
    m_failure->setVisible(m_failed);
    // The failure line's box takes no room until there is a failure to show.
    m_failure->parentWidget()->setVisible(m_failed);
    m_cancel->setEnabled(!m_busy);
    m_confirm->setEnabled(!m_busy);
    // The label gives way to the spinner while the deletion runs; the button keeps its size.
    const QSize size = m_confirm->size();
    if (m_busy) {
        m_confirm->setMinimumSize(size);
        m_confirm->setText(QString());
        // Centres the spinner: in a button of 140 by 40 its corner lands at (61, 11).
        m_spinner->setGeometry(
            QRect(QPoint((size.width() - 18) / 2, (size.height() - 18) / 2), QSize(18, 18)));
        m_spinner->show();
    } else {
        m_confirm->setText(textsOf(this).deleteCollection());
        m_spinner->hide();
    }
    setRouteClosable(this, !m_busy);
}

// Follows the same course as the rename dialog's save(), without a name to validate: the flag
// refuses a second run, the callback is copied into the frame, and the dialog is checked for being
// alive before its state changes.
QCoro::Task<void> DeleteCollectionDialog::remove()
{
    if (m_busy)
        co_return;
    m_busy = true;
    m_failed = false;
    refresh();
    const std::weak_ptr<bool> alive = m_alive;
    QPointer<DeleteCollectionDialog> self(this);
    bool deleted = false;
    try {
        const Delete onDelete = m_onDelete;
        co_await onDelete();
        deleted = true;
    } catch (...) { }
    if (alive.expired() || !self)
        co_return;
    m_busy = false;
    if (deleted) {
        setRouteClosable(this, true);
        closeRoute(this, true);
        co_return;
    }
    m_failed = true;
    refresh();
}

// --- Showing them ---

QCoro::Task<std::optional<Json>> showCollectionNameDialog(QWidget* context)
{
    // Shared between this coroutine and the dialog's callback, so the storage lasts as long as
    // either of them needs it.
    auto outcome = std::make_shared<std::optional<Json>>();
    auto* dialog = new CollectionNameDialog(context);
    dialog->onSaved = [outcome](const Json& result) { *outcome = result; };
    SheetOptions options;
    options.heightFactor = std::nullopt;
    options.name = QStringLiteral("collection-name-sheet");
    const QVariant answer = co_await showBottomSheet(context, dialog, options);
    // Only save() closes with true, and it has filled the storage by then. Cancel closes without a
    // value and so yields none here.
    if (answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return std::nullopt;
    co_return *outcome;
}

namespace {

// Keeps three outcomes apart: true when the work was done, false on Cancel, and none when the
// route ended with anything that is not a bool. A plain toBool() would turn that last case into
// false.
std::optional<bool> boolAnswer(const QVariant& answer)
{
    if (answer.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return answer.toBool();
}

} // namespace

QCoro::Task<std::optional<bool>> showRenameCollectionDialog(
    QWidget* context, QString name, QString icon, int maxLength, RenameCollectionDialog::Save onSave)
{
    auto* dialog
        = new RenameCollectionDialog(std::move(name), std::move(icon), maxLength, std::move(onSave), context);
    co_return boolAnswer(co_await showAppDialog(context, dialog, false));
}

QCoro::Task<std::optional<bool>> showDeleteCollectionDialog(
    QWidget* context, QString name, DeleteCollectionDialog::Delete onDelete)
{
    auto* dialog = new DeleteCollectionDialog(name, std::move(onDelete), context);
    co_return boolAnswer(co_await showAppDialog(context, dialog, false));
}

} // namespace orvanta
