#pragma once

#include <QObject>

namespace orvanta {

// The user's text scale: how much larger than the design sizes text is drawn. Layout rules that must
// leave room for large text ask it through scale(); a subtree may have its own (tests, previews).
struct TextScaler {
    double factor = 1.0;

    double scale(double size) const { return size * factor; }

    // The nearest scaler published at or above `context`, else the program-wide one.
    static TextScaler of(const QObject* context);
    static void setDefault(double factor);
    // Publishes `factor` for everything below `host`.
    static void install(QObject* host, double factor);
};

} // namespace orvanta
