#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace orvanta {

// The widget the application's root mounts into; it fills the host window's client area. Frames are
// produced only once a root is mounted, so nothing half-built is ever shown.
class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);
    ~EngineView() override;

    // Mounts `root` (the view takes ownership; a previous root is deleted) and schedules a frame.
    void setRoot(QWidget* root);
    QWidget* root() const { return m_root; }

    // Calls `callback` once, right after the next frame has been drawn. While the view is not on
    // screen, the frame is an off-screen one: the root polished and laid out, not painted.
    void addNextFrameCallback(std::function<void()> callback);

    // Asks for a new frame (a redraw) without waiting for a change.
    void scheduleFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frameDrawn();
    void drawOffScreen();

    QPointer<QWidget> m_root;
    QPointer<QWidget> m_watchedWindow;
    std::vector<std::function<void()>> m_frameCallbacks;
    bool m_frameScheduled = false;
};

} // namespace orvanta
