#pragma once

#include "engine/engine.h"

#include <QPointer>
#include <QWidget>
#include <future>
#include <memory>
#include <optional>

namespace orvanta {

class SingleInstance;
class SystemColorScheme;

// A top-level window of the host: created at a scaled position and size, one child filling its client
// area, a title bar that follows the desktop's light or dark preference.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    HostWindow();
    ~HostWindow() override;

    // Creates the (hidden) window at `origin` with `size`, both in logical pixels of a 96-dpi screen.
    bool create(const QString& title, QPoint origin, QSize size);
    void setChildContent(QWidget* child);
    QWidget* childContent() const { return m_child; }
    // Closing the window then ends the program's event loop.
    void setQuitOnClose(bool quit);
    // Shows the window in front, restored when it was minimised.
    void bringToFront();

    // Sets the title bar to the dark or light variant of the desktop's decorations (X11 window managers
    // read the _GTK_THEME_VARIANT property); elsewhere the system default stays.
    void applyTheme(bool dark);

    QString errorText() const { return m_error; }

protected:
    virtual bool windowCreated() { return true; }
    virtual void windowDestroyed() { }
    void closeEvent(QCloseEvent* event) override;
    void setErrorText(const QString& text) { m_error = text; }

private:
    QPointer<QWidget> m_child;
    SystemColorScheme* m_colorScheme = nullptr;
    bool m_destroyed = false;
    bool m_quitOnClose = false;
    QString m_error;
};

// What the host passes to the deep-link plug-in.
struct HostLinks {
    std::optional<QString> initialLink;
    SingleInstance* channel = nullptr;
};

// Registers the nine platform plug-ins in their fixed order.
void registerPlatformPlugins(Engine& engine, const HostLinks& links);

// Reports the window's focus, visibility and the application state to the engine's lifecycle.
class ForegroundFocusTracker : public QObject {
    Q_OBJECT
public:
    ForegroundFocusTracker(QWidget* window, Lifecycle& lifecycle);
    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    Lifecycle& m_lifecycle;
};

// The main window: hosts the engine view, registers the plug-ins and shows itself after the first frame.
class EngineHostWindow : public HostWindow {
    Q_OBJECT
public:
    EngineHostWindow(EngineProject project, HostLinks links);
    ~EngineHostWindow() override;

    Engine* engine() const;

    // The application's window icon (a file or resource path), set once the window's first frame
    // on screen is drawn: the image reader looks through every image format plug-in on first use,
    // which held that frame back.
    void setApplicationIcon(const QString& path) { m_applicationIcon = path; }

protected:
    bool windowCreated() override;
    void windowDestroyed() override;

private:
    void firstFrameShown();

    EngineProject m_project;
    HostLinks m_links;
    std::unique_ptr<EngineViewController> m_viewController;
    std::unique_ptr<ForegroundFocusTracker> m_focusTracker;
    QString m_applicationIcon;
};

} // namespace orvanta
