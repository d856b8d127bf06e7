#pragma once

#include "toolkit/theme.h"
#include "toolkit/wrapped_label.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QScrollArea;

namespace orvanta {

class ArtworkView;
class ContoursLayer;
class IconButton;

// A label in one text style and colour of the theme, re-read whenever the theme changes. Several
// lines of the sign-in frames ask for their own line height; the text keeps it.
class ThemedText : public WrappedLabel {
    Q_OBJECT
public:
    using StylePick = std::function<TextStyle(const ThemeData&)>;
    using ColorPick = std::function<QColor(const ThemeData&)>;

    ThemedText(const QString& text, StylePick style, ColorPick color, QWidget* parent = nullptr);

    QString plainText() const { return m_text; }
    void setPlainText(const QString& text);
    // Line height as a factor of the font size (0: the style's own).
    void setLineHeight(qreal factor);
    void setStyle(StylePick style);

    void setVisible(bool visible) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applyIfLaidOut();
    void apply();

    QString m_text;
    StylePick m_style;
    ColorPick m_color;
    qreal m_lineHeight = 0;
    bool m_refreshing = false;
    bool m_polished = false;
    // Text, style or theme changed since the paragraph was last made.
    bool m_stale = false;
};

// The "or" between the e-mail form and the other ways to sign in.
class EssentialAccessSeparator : public QWidget {
    Q_OBJECT
public:
    explicit EssentialAccessSeparator(QWidget* parent = nullptr);
    QString text() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    ThemedText* m_text;
};

// The strong button of the sign-in forms: filled in the primary colour; disabled, a faint primary
// fill with muted text and an outline.
ButtonStyle essentialAccessButtonStyle(const ThemeData& theme);

// The frame around the sign-in screens: the product's mark, the screen's content and the legal
// line, laid out for wide (at least 900 wide) and narrow windows and an open on-screen keyboard.
//
// Essential (the sign-in page): a compact header of logo, name and tagline beside (wide) or above
// (narrow) the content; title and back action are not shown. Otherwise (a form on a page of its
// own): a brand panel beside the content column when wide, a small brand above it when narrow,
// with the title and a back button over the content.
class AuthHorizon : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideWidth = 900;
    static constexpr int contentMaxWidth = 400;

    AuthHorizon(const QString& title, QWidget* child, std::function<void()> back, bool essential,
        QWidget* parent = nullptr);

    bool essential() const { return m_essential; }
    QWidget* child() const { return m_child; }
    QString title() const;
    void setTitle(const QString& title);
    // The back button (full frame with a back action); the form disables it while it works.
    IconButton* backButton() const { return m_back; }

    bool isWide() const { return width() >= wideWidth; }
    // The height the on-screen keyboard covers at the bottom; 0 when none is open (the desktop's
    // usual case). The frame follows the input method by itself; the root may also set it.
    void setBottomInset(int inset);
    bool keyboardOpen() const { return m_bottomInset > 0; }

    // The parts tests and screenshots look at.
    QWidget* contentColumn() const { return m_content; }
    QWidget* brandPanel() const { return m_brandWide; }
    ArtworkView* logo() const;
    ThemedText* tagline() const { return m_headerTagline; }
    ThemedText* legalLine() const { return m_legal; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFull(const QString& title);
    void buildEssential();
    void arrange();
    void refreshColors();
    static QColor backdrop(const ThemeData& theme);
    void refreshTexts();
    void followInputMethod();

    bool m_essential;
    QPointer<QWidget> m_child;
    std::function<void()> m_backAction;
    int m_bottomInset = 0;
    int m_arrangedWide = -1;
    int m_arrangedKeyboard = -1;

    ContoursLayer* m_contours = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    ThemedText* m_legal = nullptr;
    ThemedText* m_title = nullptr;
    IconButton* m_back = nullptr;

    // Full frame.
    QWidget* m_brandWide = nullptr;
    ContoursLayer* m_brandContours = nullptr;
    QWidget* m_brandNarrow = nullptr;
    QBoxLayout* m_brandNarrowLayout = nullptr;
    ArtworkView* m_brandNarrowLogo = nullptr;
    ThemedText* m_brandNarrowName = nullptr;

    // Compact frame.
    QBoxLayout* m_essentialRow = nullptr;
    QWidget* m_header = nullptr;
    ArtworkView* m_headerLogo = nullptr;
    ThemedText* m_headerTagline = nullptr;
};

} // namespace orvanta
