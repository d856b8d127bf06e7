/*
 * Stacks a painted label above an input and gives the input the label's text as its accessible
 * name. The label wraps its text and reports a height for each width, so a layout can make room
 * for more lines. The gap between the two is set at construction, then again on each show and
 * whenever the appearance state in scope notifies.
 */
#include "ui/shared/labeled_input.h"

#include "state/appearance_state.h"
#include "toolkit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace orvanta {

SilentLabel::SilentLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SilentLabel::setText(const QString& text)
{
    m_text = text;
    // Makes the parent layout ask for the size again; a repaint alone would draw longer text in
    // the old box.
    updateGeometry();
    update();
}

QSize SilentLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text), metrics.height());
}

int SilentLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    // The tall rectangle leaves the width as the only limit on wrapping, and the lower bound of 1
    // covers a zero or negative width. Word wrap must match paintEvent, or the measured height
    // would not fit the drawn text.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, m_text).height();
}

void SilentLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeading | Qt::AlignTop, m_text);
}

LabeledInput::LabeledInput(const QString& label, QWidget* input, QMargins padding, QWidget* trailing,
    bool trailingLeftToRight, QWidget* parent)
    : QWidget(parent)
    , m_input(input)
    , m_trailing(trailing)
{
    setObjectName(QStringLiteral("labeled-input"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(10);
    m_label = new SilentLabel(label, this);
    const ThemeData& theme = Theme::of(this);
    m_label->setFont(theme.text.labelLarge.font(theme.fontFamilies));
    if (trailing) {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // The stretch gives the label all spare width, which holds the trailing control at the end
        // of the line.
        row->addWidget(m_label, 1);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
        // Fixes the label on the left and the control on the right, even in a right-to-left
        // interface.
        if (trailingLeftToRight)
            line->setLayoutDirection(Qt::LeftToRight);
        layout->addWidget(line);
    } else {
        layout->addWidget(m_label);
    }
    layout->addWidget(input);
    // Read once, with its field: the label's text goes on the input.
    input->setAccessibleName(label);
    refreshGap();
}

int LabeledInput::gap() const
{
    return AppearanceScope::isCompact(this) ? 4 : 10;
}

void LabeledInput::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Placed in the tree by now: follow the density of the appearance in scope.
    if (!m_watching)
        if (AppearanceState* state = AppearanceScope::of(this)) {
            m_watching = true;
            listenWhileAlive(state, this, [this] { refreshGap(); });
        }
    refreshGap();
}

void LabeledInput::refreshGap()
{
    // The cast relies on the constructor having installed a QVBoxLayout; changing that layout's
    // type means changing this line.
    static_cast<QVBoxLayout*>(layout())->setSpacing(gap());
}

} // namespace orvanta
