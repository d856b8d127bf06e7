/*
 * Asks how a saved tour should become a group tour and then carries the conversion out.
 * convertTourToGroupTour first looks up the group already linked to the tour, and that result
 * decides between a plain confirmation and the form with overwrite or copy. Both dialogs close
 * with the same answer type, in which a missing copy name means no copy, and another kind of
 * result counts as a cancel. The form keeps its choice in one flag, and its radio buttons, name
 * field and height follow that flag. The steps are coroutines, so the widget that asked may be
 * gone after a wait and is checked again before it is used.
 */
#include "journeys/ui/group_tour_conversion.h"

#include "app_localizations.h"
#include "core/ids.h"
#include "journeys/journey_groups.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/texts_of.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The common form for comparing names: " Rome " and "rome" both become "rome".
QString folded(const QString& text)
{
    return text.trimmed().toLower();
}

// Scrolls only when the dialog cannot grow to its form's height: a plain scroll area would ask for
// a fixed small height and hide the name field below the options.
class FittedScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        // The form's own wish plus the frame on both sides, so that a dialog with enough room
        // shows the form without scrolling.
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return content + QSize(2 * frameWidth(), 2 * frameWidth());
    }
    // A least height of 0 lets the layout press the area below the form's height, which is when
    // scrolling starts. The width keeps its usual minimum.
    QSize minimumSizeHint() const override { return { QScrollArea::minimumSizeHint().width(), 0 }; }
};

} // namespace

std::optional<QString> groupConversionNameError(
    const QString& text, const QString& tourName, const QString& groupName, const AppLocalizations& texts)
{
    const QString name = folded(text);
    // Tested before the comparison: if the tour or group had a blank name, a blank entry would
    // otherwise be reported as taken and not as missing.
    if (name.isEmpty())
        return texts.nameRequired();
    if (name == folded(tourName) || name == folded(groupName))
        return texts.groupConversionNameTaken();
    return std::nullopt;
}

ExistingGroupConversion::ExistingGroupConversion(QString tourName, QString groupName, QWidget* parent)
    : QWidget(parent)
    , m_tourName(std::move(tourName))
    , m_groupName(std::move(groupName))
{
    setObjectName(QStringLiteral("tour-conversion-form"));
    const AppLocalizations& texts = textsOf(this);
    const auto& theme = Theme::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new FittedScrollArea(this);
    // The form follows the width of the area, so the wrapped label breaks its lines to fit. This
    // matters because the horizontal bar is switched off and could not reveal wider content.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    m_scroll = scroll;
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* choices = new QButtonGroup(this);
    m_overwriteRadio = new QRadioButton(texts.groupConversionOverwrite(), form);
    m_overwriteRadio->setObjectName(QStringLiteral("tour-conversion-overwrite"));
    // Checked before the toggled handlers are connected below: setCopy() does not run while the
    // name field is still null, and the mark agrees with m_copy's initial false.
    m_overwriteRadio->setChecked(true);
    choices->addButton(m_overwriteRadio);
    column->addWidget(m_overwriteRadio);
    auto* keeps = new QLabel(texts.groupConversionKeepsExpenses(), form);
    keeps->setObjectName(QStringLiteral("tour-conversion-keeps-expenses"));
    keeps->setWordWrap(true);
    keeps->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    QPalette palette = keeps->palette();
    palette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    keeps->setPalette(palette);
    // Under the option's title, past its mark.
    keeps->setContentsMargins(28, 0, 0, 8);
    column->addWidget(keeps);
    m_copyRadio = new QRadioButton(texts.groupConversionCopy(), form);
    m_copyRadio->setObjectName(QStringLiteral("tour-conversion-copy"));
    choices->addButton(m_copyRadio);
    column->addWidget(m_copyRadio);
    // A change of choice makes one button toggle off and the other on. Only the one going on is
    // acted upon, so each change arrives once.
    connect(m_overwriteRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setCopy(false);
    });
    connect(m_copyRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setCopy(true);
    });

    m_name = new TextField(form);
    m_name->setObjectName(QStringLiteral("tour-conversion-copy-name-field"));
    m_name->input()->setObjectName(QStringLiteral("tour-conversion-copy-name"));
    m_name->setLabel(texts.name());
    m_name->input()->setAccessibleName(texts.name());
    m_name->setMaxLength(kNameMaxLength);
    // A refusal holds until the name is changed.
    connect(m_name, &TextField::textChanged, this, [this] { m_name->setErrorText({}); });
    connect(m_name, &TextField::submitted, this, [this] { confirm(); });
    column->addSpacing(8);
    column->addWidget(m_name);
    column->addStretch(1);
    scroll->setWidget(form);
    // setWidget fills the form's background; the dialog's surface should show instead.
    form->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Comes last because it needs both the scroll area and the name field; it hides the field for
    // the initial overwrite choice.
    refresh();
}

void ExistingGroupConversion::setCopy(bool copy)
{
    // Also ends the round trip with the buttons: setChecked() below emits toggled, whose handler
    // calls back here with the same value. m_copy must therefore be set before the button is
    // checked.
    if (m_copy == copy)
        return;
    m_copy = copy;
    (copy ? m_copyRadio : m_overwriteRadio)->setChecked(true);
    refresh();
    // Follows refresh(), which has made the field visible by then.
    if (copy)
        m_name->input()->setFocus();
}

void ExistingGroupConversion::refresh()
{
    // The field only hides while overwrite is chosen, so its text is there again for the copy.
    m_name->setVisible(m_copy);
    // Showing or hiding the field changes the height the form asks for, so the layouts around the
    // scroll area and around this widget must ask for their size hints anew.
    m_scroll->updateGeometry();
    updateGeometry();
    // A dialog takes its height when it is shown: it grows or shrinks with the field on the next
    // turn, once the layouts have taken the change in.
    if (Navigator* navigator = Navigator::of(this)) {
        const QPointer<Navigator> guard(navigator);
        QMetaObject::invokeMethod(
            navigator,
            [guard] {
                if (guard)
                    guard->relayout();
            },
            Qt::QueuedConnection);
    }
}

void ExistingGroupConversion::confirm()
{
    // Overwriting needs no name, so text left in the hidden field is neither checked nor sent.
    if (!m_copy) {
        closeRoute(this, QVariant::fromValue(GroupTourConversionAnswer {}));
        return;
    }
    // A refused name keeps the dialog open, with the reason at the field and the cursor back in
    // it.
    if (const std::optional<QString> error
        = groupConversionNameError(m_name->text(), m_tourName, m_groupName, textsOf(this))) {
        m_name->setErrorText(*error);
        m_name->input()->setFocus();
        return;
    }
    // The name goes out trimmed but in the letter case typed; folding serves the comparison only.
    closeRoute(this, QVariant::fromValue(GroupTourConversionAnswer { m_name->text().trimmed() }));
}

QCoro::Task<std::optional<GroupTourConversionAnswer>> confirmGroupTourConversion(
    QWidget* context, std::optional<Json> existing, QString tourName)
{
    const AppLocalizations& texts = textsOf(context);
    QVariant answer;
    if (!existing) {
        auto* dialog = new AppDialog(texts.groupConversionTitle());
        dialog->setObjectName(QStringLiteral("tour-conversion-dialog"));
        dialog->setText(texts.groupConversionAutomaticExpenses());
        // The empty variant carries no answer type, which is how the check at the end tells a
        // cancel from a confirmation.
        dialog->addAction(texts.cancel(), QVariant())
            ->setObjectName(QStringLiteral("tour-conversion-cancel"));
        QPushButton* confirm = dialog->addAction(
            texts.confirm(), QVariant::fromValue(GroupTourConversionAnswer {}), int(ButtonVariant::filled));
        confirm->setObjectName(QStringLiteral("confirm-tour-conversion"));
        confirm->setDefault(true);
        answer = co_await showAppDialog(context, dialog);
    } else {
        auto* dialog = new AppDialog(texts.groupConversionExists());
        dialog->setObjectName(QStringLiteral("tour-conversion-existing-dialog"));
        auto* form = new ExistingGroupConversion(tourName, stringOrEmpty(*existing, "name"), dialog);
        dialog->setBody(form);
        auto* actions = new QWidget(dialog);
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 8, 0, 0);
        row->setSpacing(8);
        row->addStretch(1);
        auto* cancel = new AppButton(ButtonVariant::text, texts.cancel(), actions);
        cancel->setObjectName(QStringLiteral("tour-conversion-cancel"));
        QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { closeRoute(dialog); });
        auto* confirm = new AppButton(ButtonVariant::filled, texts.confirm(), actions);
        confirm->setObjectName(QStringLiteral("confirm-tour-conversion"));
        confirm->setDefault(true);
        // The button hands over to the form instead of closing the dialog itself, since a refused
        // name must keep it open. Submitting the name field takes the same path.
        QObject::connect(confirm, &QAbstractButton::clicked, form, [form] { form->confirm(); });
        row->addWidget(cancel);
        row->addWidget(confirm);
        dialog->setActionsWidget(actions);
        answer = co_await showAppDialog(context, dialog);
    }
    // The type is what counts, not the content: a confirmed answer without a copy name is valid
    // and must not be mistaken for a cancel.
    if (answer.metaType() != QMetaType::fromType<GroupTourConversionAnswer>())
        co_return std::nullopt;
    co_return answer.value<GroupTourConversionAnswer>();
}

// The arguments are taken by value, so the coroutine has its own copy across the waits. An error
// in a step passes on to whoever awaits the task, and onConverted is then not called.
QCoro::Task<bool> convertTourToGroupTour(GroupTourConversionArgs args)
{
    // The widget can be destroyed while the task waits. The guarded pointer turns null then, and
    // the task ends with false before anything is converted.
    const QPointer<QWidget> context(args.context);
    const JourneyGroups client(args.store, args.clock);
    const std::optional<Json> existing = co_await client.linkedTourGroup(args.tourId);
    if (!context)
        co_return false;
    const std::optional<GroupTourConversionAnswer> answer
        = co_await confirmGroupTourConversion(context, existing, args.tourName);
    if (!answer || !context)
        co_return false;
    // Called once, after the answer and before the conversion starts, so the caller can tie its
    // own id to this request. Without the callback a fresh id is made.
    const QString request = args.onConfirmed ? args.onConfirmed(existing, answer->copyName) : uuidV4();
    // From here on the widget is no longer used, so its closing does not stop the conversion or
    // the report that follows.
    const JourneyGroup group
        = co_await client.convertSavedTour(args.tourId, answer->copyName, existing, request);
    if (args.onConverted)
        args.onConverted(group.json());
    co_return true;
}

} // namespace orvanta
