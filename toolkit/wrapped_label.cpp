/*
 * Caches label heights by width. Each query first compares the label's present inputs with those
 * the cache was filled for, so no setter has to clear it.
 */
#include "toolkit/wrapped_label.h"

namespace orvanta {

WrappedLabel::WrappedLabel(QWidget* parent)
    : QLabel(parent)
{ }

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{ }

WrappedLabel::Measured WrappedLabel::measured() const
{
    return Measured { text(), textFormat(), font(), wordWrap(), alignment(), contentsMargins(), margin(),
        indent() };
}

int WrappedLabel::heightForWidth(int width) const
{
    if (Measured now = measured(); !(now == m_measuredFor)) {
        // The stored heights share one set of inputs, so they are dropped together.
        m_heights.clear();
        m_measuredFor = std::move(now);
    }
    if (const auto known = m_heights.constFind(width); known != m_heights.cend())
        return *known;
    const int height = QLabel::heightForWidth(width);
    m_heights.insert(width, height);
    return height;
}

} // namespace orvanta
