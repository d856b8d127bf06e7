/*
 * Shows the credit and the warnings for a set of route legs, building all of its content once in
 * the constructor. Legs are filtered by provider twice: first to decide whether there is anything
 * to show, then again while distinctWarnings() gathers the texts. There is no setter, so changed
 * routes need a new widget.
 */
#include "routes/ui/google_route_attribution.h"

#include "toolkit/theme.h"
#include "ui/shared/styled_text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

namespace {

bool routedByGoogle(const TravelRoute& route)
{
    // The provider is optional, so it is tested before it is read, and a leg without one does not
    // count. The match is exact and case-sensitive.
    return route.provider() && *route.provider() == QLatin1String("google");
}

} // namespace

QStringList GoogleRouteAttribution::distinctWarnings(const QList<TravelRoute>& routes)
{
    QStringList warnings;
    // Legs with the warnings A, B and then B, C yield A, B, C; the list keeps the order that a set
    // would lose.
    for (const TravelRoute& route : routes)
        if (routedByGoogle(route))
            for (const QString& warning : route.warnings())
                if (!warnings.contains(warning))
                    warnings.append(warning);
    return warnings;
}

GoogleRouteAttribution::GoogleRouteAttribution(const QList<TravelRoute>& routes, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("google-route-attribution"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_attributes = std::any_of(routes.begin(), routes.end(), routedByGoogle);
    if (!m_attributes) {
        // An explicit hide keeps the empty widget hidden when its parent is shown later.
        hide();
        return;
    }
    auto* mark = new QLabel(QStringLiteral("Google Maps"), this);
    mark->setObjectName(QStringLiteral("google-route-mark"));
    // The provider's attribution style, whatever the app's own type.
    QFont font(QStringLiteral("OrvantaRoboto"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    mark->setFont(font);
    mark->setWordWrap(false);
    const QColor color = Theme::of(this).isDark() ? QColor(Qt::white) : QColor::fromRgba(0xFF5E5E5Eu);
    QPalette palette = mark->palette();
    palette.setColor(QPalette::WindowText, color);
    mark->setPalette(palette);
    column->addWidget(mark);
    m_warnings = distinctWarnings(routes);
    for (const QString& warning : m_warnings) {
        auto* label = styledText(warning, &TextTheme::bodySmall, this);
        label->setWordWrap(true);
        column->addWidget(label);
    }
}

} // namespace orvanta
