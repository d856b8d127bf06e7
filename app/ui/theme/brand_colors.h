#pragma once

#include "models/appearance.h"
#include "toolkit/theme.h"

#include <QColor>

namespace orvanta {

// The header colours of a layout, carried by the theme for the brand banner and the layout previews.
class BrandColors : public ThemeExtension {
public:
    BrandColors(QColor headerStart, QColor headerEnd, QColor headerForeground, QColor headerMuted)
        : headerStart(headerStart)
        , headerEnd(headerEnd)
        , headerForeground(headerForeground)
        , headerMuted(headerMuted)
    { }

    static BrandColors forLayout(AppLayout layout);
    // The extension of `theme`, or null.
    static const BrandColors* of(const ThemeData& theme) { return theme.extension<BrandColors>(); }

    // This one when `other` is absent; otherwise each colour blended towards other's at t.
    std::shared_ptr<const ThemeExtension> lerp(const ThemeExtension* other, double t) const override;
    bool equals(const ThemeExtension& other) const override;

    QColor headerStart;
    QColor headerEnd;
    QColor headerForeground;
    QColor headerMuted;
};

} // namespace orvanta
