/*
 * Looks up the text scale by walking from an object through its parents to the first published
 * factor, else the program-wide one; a factor that is zero, negative or not a number is stored as
 * 1.0.
 */
#include "toolkit/text_scale.h"

#include <QVariant>

namespace orvanta {

namespace {
double g_default = 1.0;
constexpr const char* kProperty = "orvanta.textScale";
} // namespace

TextScaler TextScaler::of(const QObject* context)
{
    for (const QObject* object = context; object; object = object->parent()) {
        const QVariant v = object->property(kProperty);
        if (v.isValid())
            return TextScaler { v.toDouble() };
    }
    return TextScaler { g_default };
}

void TextScaler::setDefault(double factor)
{
    g_default = factor > 0 ? factor : 1.0;
}

void TextScaler::install(QObject* host, double factor)
{
    host->setProperty(kProperty, factor > 0 ? factor : 1.0);
}

} // namespace orvanta
