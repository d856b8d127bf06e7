#pragma once

#include "toolkit/theme.h"
#include "ui/shared/sign_in_artwork.h"

#include <QPushButton>
#include <functional>
#include <optional>

namespace orvanta {

// A button of the sign-in screens that draws its own look (the strong form button, the provider
// buttons), optionally with a leading mark: a drawing or a Material icon in a 24 by 24 box, 10 to
// the text, and 34 after the text so that the text sits in the middle of the button.
class AccessButton : public QPushButton {
    Q_OBJECT
public:
    using StylePick = std::function<ButtonStyle(const ThemeData&)>;
    using FontPick = std::function<QFont(const ThemeData&)>;

    AccessButton(const QString& text, StylePick style, QWidget* parent = nullptr);

    void setArtwork(Artwork artwork, int size = 24);
    void setIconCodePoint(char32_t icon);
    // The mark starts the row and the text is centred in the rest (the access label); otherwise
    // mark and text are centred together.
    void setBalancedLabel(bool balanced);
    void setFontPick(FontPick font);
    void setMinimumHeightHint(int height);
    void setStylePick(StylePick style);

    ButtonStyle currentStyle() const;
    std::optional<char32_t> iconCodePoint() const { return m_icon; }
    std::optional<Artwork> artwork() const { return m_artwork; }

    // Where the mark and the text are drawn (the text's own extent), mirrored in right-to-left
    // layouts so that the mark leads and the text follows it.
    struct LabelGeometry {
        QRect mark; // empty without a mark
        QRect text;
    };
    LabelGeometry labelGeometry() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    // The label's advance in `font`, shaped once per text and font: layouts ask for the size hint
    // many times while a screen settles, and each measure shapes the label anew.
    int labelAdvance(const QFont& font) const;

    StylePick m_style;
    FontPick m_font;
    std::optional<Artwork> m_artwork;
    std::optional<char32_t> m_icon;
    int m_markSize = 24;
    bool m_balanced = false;
    int m_minimumHeight = 48;
    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
    mutable int m_measuredAdvance = -1;
};

} // namespace orvanta
