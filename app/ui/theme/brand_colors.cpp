/*
 * Supplies a layout's header colours as a theme extension that can be blended with, and compared
 * to, another one.
 */
#include "ui/theme/brand_colors.h"

#include "ui/theme/orvanta_theme.h"

namespace orvanta {

BrandColors BrandColors::forLayout(AppLayout layout)
{
    const LayoutPalette palette = layoutPalette(layout);
    const bool classic = layout == AppLayout::classic;
    // Classic alone has a separate end colour and a dark foreground; the other layouts repeat the
    // palette's header colour and use white.
    return BrandColors(palette.header, classic ? QColor(0xE4, 0xEF, 0xFF) : palette.header,
        classic ? QColor(0x17, 0x3F, 0x6C) : QColor(0xFF, 0xFF, 0xFF), palette.headerTagline);
}

std::shared_ptr<const ThemeExtension> BrandColors::lerp(const ThemeExtension* other, double t) const
{
    // The cast gives null for a null pointer and for an extension of another type alike, so both
    // cases return a plain copy.
    auto* brand = dynamic_cast<const BrandColors*>(other);
    if (!brand)
        return std::make_shared<BrandColors>(*this);
    return std::make_shared<BrandColors>(lerpColor(headerStart, brand->headerStart, t),
        lerpColor(headerEnd, brand->headerEnd, t), lerpColor(headerForeground, brand->headerForeground, t),
        lerpColor(headerMuted, brand->headerMuted, t));
}

bool BrandColors::equals(const ThemeExtension& other) const
{
    auto* brand = dynamic_cast<const BrandColors*>(&other);
    return brand && brand->headerStart == headerStart && brand->headerEnd == headerEnd
        && brand->headerForeground == headerForeground && brand->headerMuted == headerMuted;
}

} // namespace orvanta
