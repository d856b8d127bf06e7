#pragma once

#include "models/appearance.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppearanceState;
class AppearanceWallpaperSettings;
class CircularProgress;
class SegmentedChoice;

// One colour layout to choose, drawn in that layout's own theme with the current typeface so the
// user sees the result before choosing it.
class LayoutChoiceCard : public QAbstractButton {
    Q_OBJECT
public:
    LayoutChoiceCard(AppLayout layout, QWidget* parent = nullptr);
    AppLayout layout() const { return m_layout; }
    void setAppearance(const Appearance& current);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppLayout m_layout;
    Appearance m_current;
};

// Density, colour layout and typeface of the signed-in user. Every choice goes to the appearance
// state, which applies it everywhere at once and restores the previous one when saving fails.
class AppearancePage : public QWidget {
    Q_OBJECT
public:
    // `state` none: the appearance published above `parent`.
    explicit AppearancePage(AppearanceState* state = nullptr, QWidget* parent = nullptr);

    // Side by side when the width, measured in unscaled text, leaves room for both segments.
    static bool densitySideBySide(int windowWidth, double textScale)
    {
        return windowWidth / textScale >= 300;
    }

    SegmentedChoice* densityChoice() const { return m_density; }
    QList<LayoutChoiceCard*> layoutCards() const { return m_layouts; }
    QList<QAbstractButton*> typefaceButtons() const { return m_typefaces; }
    bool progressShown() const;
    AppearanceWallpaperSettings* wallpaperSettings() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshWallpaperCard();
    void chooseCompact(bool compact);
    void choose(const Appearance& appearance);

    AppearanceState* m_state = nullptr;
    SegmentedChoice* m_density = nullptr;
    QList<LayoutChoiceCard*> m_layouts;
    QList<QAbstractButton*> m_typefaces;
    QList<QLabel*> m_typefaceChecks;
    CircularProgress* m_progress = nullptr;
    QVBoxLayout* m_wallpaperSlot = nullptr;
    QPointer<AppearanceWallpaperSettings> m_wallpaper;
    QPointer<QWidget> m_focusWhileBusy; // the control that had the keyboard when a choice began
};

} // namespace orvanta
