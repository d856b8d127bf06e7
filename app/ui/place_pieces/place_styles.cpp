/*
 * Provides the emoji font, emoji drawn as icons, and a button for choosing an icon from the
 * library. The button draws its symbol through emojiIcon(), which in turn uses emojiFont(). A
 * click starts a detached coroutine that waits for the library's answer, then updates the button
 * and calls the owner's callback.
 */
#include "ui/place_pieces/place_styles.h"

#include "app_localizations.h"
#include "core/async.h"
#include "toolkit/buttons.h"
#include "ui/place_pieces/icon_library_page.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace orvanta {

namespace {

constexpr int chooserIconSize = 26;

// Keeps the chooser's text in the language of the screen it ends up in.
class IconChooserButton : public AppButton {
public:
    IconChooserButton(const QString& icon, std::function<void(const QString&)> onChanged, QWidget* parent)
        : AppButton(ButtonVariant::outlined, QString(), parent)
        , m_onChanged(std::move(onChanged))
    {
        setObjectName(QStringLiteral("icon-chooser"));
        setIconSize(QSize(chooserIconSize, chooserIconSize));
        showIcon(icon);
        setText(textsOf(this).iconLibrary());
        connect(this, &QAbstractButton::clicked, this,
            [this] { runDetached(choose(), QStringLiteral("icon chooser")); });
    }

    void showIcon(const QString& icon)
    {
        m_icon = icon;
        setIcon(emojiIcon(icon, chooserIconSize));
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = AppButton::event(event);
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange)
            setText(textsOf(this).iconLibrary());
        return handled;
    }

private:
    QCoro::Task<void> choose()
    {
        // The button can be destroyed while the library is open. After the wait, self must
        // therefore be tested before any member is touched.
        QPointer<IconChooserButton> self(this);
        const std::optional<QString> chosen = co_await chooseLibraryIcon(this);
        // No choice leaves the icon as it was and does not call the callback.
        if (!self || !chosen)
            co_return;
        // The new icon is set first, so the callback finds the button already showing it.
        self->showIcon(*chosen);
        if (self->m_onChanged)
            self->m_onChanged(*chosen);
    }

    std::function<void(const QString&)> m_onChanged;
    QString m_icon;
};

} // namespace

QFont emojiFont(int pixelSize)
{
    QFont font = QGuiApplication::font();
    font.setFamilies(QStringList { QStringLiteral("Noto Color Emoji") } + font.families());
    // Qt accepts only pixel sizes above zero, so smaller requests become 1.
    font.setPixelSize(qMax(1, pixelSize));
    return font;
}

QIcon emojiIcon(const QString& emoji, int size)
{
    QIcon icon;
    // One pixmap is made for each scale: a size of 26 gives 26 and 52 device pixels. Drawing stays
    // in logical units, so both use the same rectangle and a font of int(22.1) = 22 pixels.
    for (const qreal dpr : { 1.0, 2.0 }) {
        QPixmap pixmap(QSize(size, size) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // Emoji glyphs run a little wider than their nominal size.
        painter.setFont(emojiFont(int(size * 0.85)));
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, emoji);
        // Painting must end before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

AppButton* iconChooser(const QString& icon, std::function<void(const QString&)> onChanged, QWidget* parent)
{
    return new IconChooserButton(icon, std::move(onChanged), parent);
}

} // namespace orvanta
