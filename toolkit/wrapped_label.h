#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QMargins>

namespace orvanta {

// A label that keeps its height for each width it was asked for, for as long as what that height
// depends on (text and its format, font, wrapping, alignment, margins) stays the same. Layouts ask a wrapped
// label for the same widths many times over while a screen settles, and a label lays its paragraph out (and
// shapes its text) anew for each answer.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);
    explicit WrappedLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    struct Measured {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QFont font;
        bool wordWrap = false;
        Qt::Alignment alignment;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        bool operator==(const Measured&) const = default;
    };
    Measured measured() const;

    mutable Measured m_measuredFor;
    mutable QHash<int, int> m_heights;
};

} // namespace orvanta
