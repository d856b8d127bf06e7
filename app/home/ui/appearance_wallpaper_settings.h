#pragma once

#include "core/async.h"
#include "models/appearance.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QSlider;

namespace orvanta {

class AppearanceState;
class AppearanceWallpaperBackdrop;
class LinearProgress;
class Switch;

// The background photo card of the appearance page: switches the faded photo on and off, picks,
// replaces and removes it, and sets how strongly it shows. It belongs to the user signed in when it
// was made (the page makes a new one for another user); every save is for that user, or for the user
// signed in when a pick began.
class AppearanceWallpaperSettings : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceWallpaperSettings(AppearanceState* state, QWidget* parent = nullptr);
    ~AppearanceWallpaperSettings() override;

    const std::optional<QString>& owner() const { return m_owner; }
    bool picking() const { return m_picking; }
    // The intensity the slider shows while it is dragged.
    std::optional<int> dragIntensity() const { return m_dragIntensity; }
    // Every control is inert while nobody is signed in, a photo is being picked or saved, or the state
    // writes a background photo.
    bool inert() const;

    Switch* toggle() const { return m_toggle; }
    QSlider* intensitySlider() const { return m_slider; }
    QAbstractButton* photoButton() const { return m_photoButton; }
    QAbstractButton* removeButton() const { return m_removeButton; }
    QWidget* preview() const { return m_preview; }
    QLabel* intensityLabel() const { return m_intensityLabel; }

private:
    void refresh();
    void toggled(bool enabled);
    void dragged(int value);
    void released();
    void stepped(int value);
    void startPick(bool enabled);
    QCoro::Task<void> pick(bool enabled);
    void save(AppearanceWallpaper wallpaper, std::optional<QString> owner, bool endsDrag = false);
    QString intensityText(int intensity) const;

    AppearanceState* m_state;
    std::optional<QString> m_owner;
    bool m_picking = false;
    std::optional<int> m_dragIntensity;
    bool m_refreshing = false;

    Switch* m_toggle = nullptr;
    LinearProgress* m_progress = nullptr;
    QWidget* m_preview = nullptr;
    AppearanceWallpaperBackdrop* m_backdrop = nullptr;
    QLabel* m_intensityLabel = nullptr;
    QSlider* m_slider = nullptr;
    QWidget* m_photoGap = nullptr;
    QAbstractButton* m_photoButton = nullptr;
    QAbstractButton* m_removeButton = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
