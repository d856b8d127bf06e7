/*
 * Shows short messages one after another at the bottom of a host widget. show() puts an entry in
 * the queue, showNext moves the first one into m_current, fills the label and button and starts
 * the slide-in and the timer, and close ends it and calls showNext again. A set m_current means a
 * message is up, and nothing else is shown until it is cleared. Time-out, action, Escape and code
 * all end a message through close, so its completion gets one reason.
 */
#include "toolkit/snackbar.h"

#include "core/scope.h"
#include "toolkit/motion.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace orvanta {

SnackbarMessenger::SnackbarMessenger(QWidget* host, Clock* clock)
    : QWidget(host)
    , m_clock(clock ? clock : &Clock::system())
    , m_host(host)
{
    setObjectName(QStringLiteral("snackbar"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(8);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("snackbar-text"));
    m_label->setWordWrap(true);
    m_label->setMinimumHeight(36);
    layout->addWidget(m_label, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("snackbar-action"));
    OrvantaStyle::setVariant(m_action, ButtonVariant::text);
    m_action->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_action);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (!m_current)
            return;
        // Copied out first, since close destroys the entry that holds it. The action runs last,
        // when the next waiting message may already be on screen.
        auto onAction = m_current->snackBar.onAction;
        close(SnackBarClosedReason::action);
        if (onAction)
            onAction();
    });
    hide();
    Scope<SnackbarMessenger>::install(host, this);
    // The host's resizes and new children are watched, to keep the bar in position and on top.
    host->installEventFilter(this);
}

SnackbarMessenger::~SnackbarMessenger()
{
    // The timer goes first so that it can't fire during teardown; then each message still showing
    // or waiting is reported as removed, leaving no completion unanswered.
    m_timer.reset();
    if (m_current)
        m_current->closed.setValue(SnackBarClosedReason::remove);
    for (auto& entry : m_queue)
        entry->closed.setValue(SnackBarClosedReason::remove);
}

SnackbarMessenger* SnackbarMessenger::maybeOf(const QObject* context)
{
    return Scope<SnackbarMessenger>::maybeOf(context);
}

Completion<SnackBarClosedReason> SnackbarMessenger::show(SnackBar snackBar)
{
    auto entry = std::make_unique<Entry>();
    entry->snackBar = std::move(snackBar);
    // Taken before the entry moves into the queue, because the entry may be closed and gone by the
    // time the caller looks at it.
    Completion<SnackBarClosedReason> closed = entry->closed;
    m_queue.push_back(std::move(entry));
    if (!m_current)
        showNext();
    return closed;
}

QString SnackbarMessenger::currentText() const
{
    return m_current ? m_current->snackBar.text : QString();
}

void SnackbarMessenger::showNext()
{
    if (m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    const SnackBar& bar = m_current->snackBar;
    const ThemeData& theme = Theme::of(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, theme.colors.onInverseSurface);
    m_label->setPalette(palette);
    m_label->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
    m_label->setText(bar.text);
    // Set for each message, so a key from the one before doesn't stay on the widget.
    setObjectName(bar.key.isEmpty() ? QStringLiteral("snackbar") : bar.key);
    // The label decides whether there is a button: an onAction without an actionLabel can't be
    // reached.
    m_action->setVisible(!bar.actionLabel.isEmpty());
    m_action->setProperty("foregroundColor", theme.colors.inversePrimary);
    m_action->setText(bar.actionLabel);
    setAccessibleName(bar.text);
    place();
    QWidget::show();
    raise();
    m_progress = 0.0;
    // Both the animation and the timer hold this guarded pointer, so a callback that comes after
    // the messenger is deleted does nothing.
    QPointer<SnackbarMessenger> self(this);
    Motion::animate(this, "enter", 0.0, 1.0, Motion::snackbarEnter, [self](const QVariant& v) {
        if (self) {
            self->m_progress = v.toDouble();
            self->place();
        }
    });
    m_timer = m_clock->start(std::max(0, bar.durationMs), [self] {
        if (self)
            self->close(SnackBarClosedReason::timeout);
    });
}

void SnackbarMessenger::close(SnackBarClosedReason reason)
{
    if (!m_current)
        return;
    m_timer.reset();
    // m_current is emptied before the completion is told. Code reacting to it may call show(),
    // which then finds the place free and puts up the next message itself; the check below keeps
    // that one.
    auto entry = std::move(m_current);
    QWidget::hide();
    entry->closed.setValue(reason);
    // The next one waits for its turn; a closing completion may itself have queued one.
    if (!m_current)
        showNext();
}

void SnackbarMessenger::hideCurrent()
{
    close(SnackBarClosedReason::hide);
}

void SnackbarMessenger::removeCurrent()
{
    close(SnackBarClosedReason::remove);
}

void SnackbarMessenger::clear()
{
    // The queue is emptied before anything is closed, otherwise closing the current message would
    // bring up the next waiting one.
    auto queue = std::move(m_queue);
    m_queue.clear();
    for (auto& entry : queue)
        entry->closed.setValue(SnackBarClosedReason::remove);
    removeCurrent();
}

void SnackbarMessenger::place()
{
    if (!m_host)
        return;
    const QRect area = m_host->rect();
    // Leaves 12 pixels on either side up to a width of 560: a host 400 wide gives 376, one 800
    // wide gives 560.
    const int width = std::min(area.width() - 24, 560);
    const int height = std::max(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    const int bottom = area.bottom() - 12;
    // Slides the bar up from below the host. In a host 600 high with a bar 48 high, progress 0
    // gives an offset of 60 and a top at 600, just out of sight; progress 1 gives a top at 540,
    // with 12 pixels free beneath.
    const int offset = int((1.0 - m_progress) * (height + 12));
    setGeometry(area.x() + (area.width() - width) / 2, bottom - height + 1 + offset, width, height);
}

bool SnackbarMessenger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_current)
        place();
    // A new child is stacked above its siblings and would cover the message.
    if (watched == m_host && event->type() == QEvent::ChildAdded && m_current)
        raise();
    return QWidget::eventFilter(watched, event);
}

void SnackbarMessenger::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.inverseSurface);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

void SnackbarMessenger::keyPressEvent(QKeyEvent* event)
{
    // The bar itself takes no focus; Escape arrives here from the action button, which passes on
    // keys it doesn't use.
    if (event->key() == Qt::Key_Escape && m_current) {
        close(SnackBarClosedReason::dismiss);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SnackbarMessenger::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
}

bool showSnackBar(const QObject* context, const QString& text)
{
    auto* messenger = SnackbarMessenger::maybeOf(context);
    if (!messenger)
        return false;
    messenger->show(SnackBar { text, {}, {}, 4000, {} });
    return true;
}

} // namespace orvanta
