#pragma once

#include <QPointer>
#include <QWidget>

namespace orvanta {

class CircularProgress;

// Covers a host widget while work runs: the host's controls take no clicks or keys, and a spinner
// shows in the middle. Nested users count: the overlay goes when the last one is done.
class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget* host);

    // The overlay of `host`, made on first use.
    static BusyOverlay* of(QWidget* host);

    void acquire();
    void release();
    bool isBusy() const { return m_count > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_previousFocus;
    CircularProgress* m_spinner;
    int m_count = 0;
};

// Holds the overlay of a host for as long as it lives.
class BusyGuard {
public:
    explicit BusyGuard(QWidget* host);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    QPointer<BusyOverlay> m_overlay;
};

} // namespace orvanta
