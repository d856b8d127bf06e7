#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <functional>

class QWidget;

namespace orvanta {

class AppButton;

// A font that draws emoji in colour at `pixelSize`: the colour emoji face first, so that faces and
// symbols which plain text faces also hold (☺, ✈) still come out as emoji.
QFont emojiFont(int pixelSize);

// An emoji drawn as an icon of `size` logical pixels, for buttons that show a place's or a
// collection's symbol.
QIcon emojiIcon(const QString& emoji, int size);

// An outlined button showing `icon` (26 logical pixels) and "Icon library". Pressing it opens the
// library; an emoji chosen there reaches `onChanged` while the button still exists, and the button
// then shows it.
AppButton* iconChooser(
    const QString& icon, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

} // namespace orvanta
