#pragma once

#include "localization_scope.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QVBoxLayout>
#include <QWidget>

namespace orvanta::tour_test {

// A window with texts, a snackbar messenger and a navigator on a first page, for the tour pages that
// push themselves and close.
struct PageHost {
    QWidget window;
    Navigator* navigator;
    SnackbarMessenger* messenger;

    PageHost()
    {
        installLocalizations(&window);
        window.resize(700, 900);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        auto* first = new QWidget;
        new QVBoxLayout(first);
        navigator->pushRoute(new Route(first, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&window);
        window.show();
    }
};

} // namespace orvanta::tour_test
