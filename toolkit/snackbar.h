#pragma once

#include "core/async.h"
#include "core/clock.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace orvanta {

enum class SnackBarClosedReason { action, dismiss, hide, remove, timeout };

// One short message at the bottom of the window, with an optional action.
struct SnackBar {
    QString text;
    QString actionLabel;
    std::function<void()> onAction;
    int durationMs = 4000;
    // Component key of the snackbar (its objectName).
    QString key;
};

// Shows snackbars one at a time over a host widget: a new one waits until the one showing closes
// (time-out, its action, dismissal, or code hiding it). Lives as a scope on its host, so any widget
// below finds it with of().
class SnackbarMessenger : public QWidget {
    Q_OBJECT
public:
    explicit SnackbarMessenger(QWidget* host, Clock* clock = nullptr);
    ~SnackbarMessenger() override;

    static SnackbarMessenger* maybeOf(const QObject* context);

    // Queues `snackBar`; the completion tells how it closed (also when it never showed because the
    // queue was cleared: remove).
    Completion<SnackBarClosedReason> show(SnackBar snackBar);
    void hideCurrent();
    void removeCurrent();
    // Drops the waiting ones and closes the one showing.
    void clear();

    bool isShowing() const { return m_current != nullptr; }
    QString currentText() const;
    int queuedCount() const { return int(m_queue.size()); }

    void setClock(Clock* clock) { m_clock = clock; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Entry {
        SnackBar snackBar;
        Completion<SnackBarClosedReason> closed;
    };
    void showNext();
    void close(SnackBarClosedReason reason);
    void place();

    Clock* m_clock;
    std::deque<std::unique_ptr<Entry>> m_queue;
    std::unique_ptr<Entry> m_current;
    std::unique_ptr<Timer> m_timer;
    QLabel* m_label;
    QPushButton* m_action;
    QPointer<QWidget> m_host;
    double m_progress = 1.0;
};

// Shows `text` on the messenger above `context`; false when there is none.
bool showSnackBar(const QObject* context, const QString& text);

} // namespace orvanta
