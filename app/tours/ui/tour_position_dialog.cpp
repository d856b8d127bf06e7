/*
 * Asks for a new 1-based place for a timeline entry and names, while the user types, the entry it
 * would then follow. Each change of the field's text runs refresh(), which works out a hint from
 * the labels, the entry's index and that text, and sets both the hint line and the confirm button
 * from it. Confirming takes the place from a fresh hint, not from the raw text, so a place outside
 * the list is not returned. The coroutine at the end turns the dialog's answer into a number or
 * none.
 */
#include "tours/ui/tour_position_dialog.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/clamped_text.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

// Refuses any edit that would leave something other than ASCII digits in the field.
class TourPositionDigits : public TextInputFormatter {
public:
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override
    {
        // An empty text passes, as all_of is true for an empty range, so the user can clear the
        // field before typing. Comparing with '0' to '9' also keeps out the digits of other
        // scripts.
        const bool digits = std::all_of(
            newValue.text.begin(), newValue.text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        return digits ? newValue : oldValue;
    }
};

// Checks the digits itself because tourPositionHint() accepts a text from any caller, not just the
// filtered field, and toInt() alone would take "+3" or " 3 " as 3.
std::optional<int> typedTourPosition(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

TourPositionHint tourPositionHint(const QStringList& labels, int index, const QString& text)
{
    // Starts as `range` without a position. The early return below keeps that state but with the
    // count filled in, which the range text needs. With no labels the count is 0 and every number
    // ends there.
    TourPositionHint hint;
    hint.count = int(labels.size());
    const std::optional<int> p = typedTourPosition(text);
    if (!p || *p < 1 || *p > hint.count)
        return hint;
    hint.position = p;
    // Tested before the last place, so in a list of one entry place 1 reads as first.
    if (*p == 1) {
        hint.kind = TourPositionHint::Kind::first;
    } else if (*p == hint.count) {
        hint.kind = TourPositionHint::Kind::last;
    } else {
        QStringList others = labels;
        if (index >= 0 && index < others.size())
            others.removeAt(index);
        hint.kind = TourPositionHint::Kind::after;
        // Here the place lies in 2..count-1, so the lookup stays inside the shortened list. With
        // A, B, C, D, moving A to 3 leaves B, C, D and picks index 1, C, for the order B, C, A, D.
        // Moving D to 2 leaves A, B, C and picks index 0, A.
        hint.name = others.value(*p - 2);
    }
    return hint;
}

QString tourPositionHintText(const TourPositionHint& hint, const AppLocalizations& texts)
{
    switch (hint.kind) {
    case TourPositionHint::Kind::first:
        return texts.moveFirst();
    case TourPositionHint::Kind::last:
        return texts.moveLast();
    case TourPositionHint::Kind::after:
        return texts.moveAfter(hint.name);
    case TourPositionHint::Kind::range:
        break;
    }
    return texts.positionRange(hint.count);
}

// Stays long: a straight list of the dialog's widgets, top to bottom.
TourPositionDialog::TourPositionDialog(QStringList labels, int index, QWidget* context)
    : AppDialog(textsOf(context).moveStop())
    , m_context(context)
    , m_labels(std::move(labels))
    , m_index(index)
{
    const AppLocalizations& texts = textsOf(context);
    const ThemeData& theme = Theme::of(context);

    // Large text or a long label must not push the buttons off a small window.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Reads m_labels because the parameter was moved from above; an index outside the list gives
    // an empty text.
    auto* moved = new ClampedText(m_labels.value(m_index));
    moved->setObjectName(QStringLiteral("tour-moved-entry"));
    moved->setMaxLines(3);
    moved->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    column->addWidget(moved);
    column->addSpacing(16);

    m_position = new FormattedLineEdit;
    m_position->setObjectName(QStringLiteral("tour-new-position"));
    m_position->setInputMethodHints(Qt::ImhDigitsOnly);
    m_position->addFormatter(std::make_shared<TourPositionDigits>());
    // Filled in before textChanged is connected: refresh() uses m_hint and m_confirm, which do not
    // exist yet. The call at the end of the constructor sets the first hint instead.
    m_position->setText(QString::number(m_index + 1));
    m_position->selectAll();
    auto* fieldBox = new QWidget;
    auto* fieldColumn = new QVBoxLayout(fieldBox);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(4);
    fieldColumn->addWidget(new LabeledInput(texts.newPosition(), m_position));
    m_range = new QLabel(texts.positionRange(int(m_labels.size())));
    m_range->setObjectName(QStringLiteral("tour-position-range"));
    m_range->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    fieldColumn->addWidget(m_range);
    column->addWidget(fieldBox);
    column->addSpacing(16);

    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("tour-position-hint"));
    m_hint->setWordWrap(true);
    // Labels are shown literally, even when they contain something that looks like markup.
    m_hint->setTextFormat(Qt::PlainText);
    column->addWidget(m_hint);
    column->addStretch(1);
    scroll->setWidget(body);
    // setWidget paints the body in the window colour; the dialog's own surface should show.
    body->setAutoFillBackground(false);
    setBody(scroll);

    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* cancel = new AppButton(ButtonVariant::text, texts.cancel());
    cancel->setObjectName(QStringLiteral("cancel-tour-move"));
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this); });
    m_confirm = new AppButton(ButtonVariant::filled, texts.moveHere());
    m_confirm->setObjectName(QStringLiteral("confirm-tour-move"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (const std::optional<int> p = hint().position)
            closeRoute(this, *p);
    });
    row->addWidget(cancel);
    row->addWidget(m_confirm);
    setActionsWidget(actions);

    // Enter in the field confirms, as the filled button would.
    connect(m_position, &QLineEdit::returnPressed, m_confirm, [this] {
        if (m_confirm->isEnabled())
            m_confirm->click();
    });
    connect(m_position, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Whoever gives the dialog the focus gives it to the field: the user types at once.
    setFocusProxy(m_position);
    refresh();
}

TourPositionHint TourPositionDialog::hint() const
{
    return tourPositionHint(m_labels, m_index, m_position->text());
}

void TourPositionDialog::refresh()
{
    const TourPositionHint current = hint();
    // The asking page may be destroyed while the dialog lives; the QPointer is then null and the
    // dialog itself serves for the lookup.
    m_hint->setText(tourPositionHintText(current, textsOf(m_context ? m_context.data() : this)));
    m_confirm->setEnabled(current.position.has_value());
}

void TourPositionDialog::showEvent(QShowEvent* event)
{
    // Selecting the text on each show lets the first typed digit replace the place already there.
    AppDialog::showEvent(event);
    m_position->setFocus(Qt::OtherFocusReason);
    m_position->selectAll();
}

QCoro::Task<std::optional<int>> showTourPositionDialog(QWidget* context, QStringList labels, int index)
{
    auto* dialog = new TourPositionDialog(std::move(labels), index, context);
    const QVariant answer = co_await showAppDialog(context, dialog);
    // The type is checked first because toInt() turns an empty answer into 0, which would look
    // like a chosen place.
    if (answer.metaType() != QMetaType::fromType<int>())
        co_return std::nullopt;
    co_return answer.toInt();
}

} // namespace orvanta
