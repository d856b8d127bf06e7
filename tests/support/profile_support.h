#pragma once

// A stub data layer and screen host for the sharing profile and profile photo screens: answers of
// the generic operations can be held back and released by the test, the way slow backend answers
// arrive.

#include "l10n/localization_scope.h"
#include "services/places_store_fake.h"
#include "spin_until.h"
#include "supabase.h"
#include "task_capture.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QBuffer>
#include <QImage>
#include <QWidget>
#include <deque>
#include <map>

namespace orvanta::test {

using supabase::test::await;
using supabase::test::J;

struct HeldStore : InMemoryPlacesStore {
    // Per operation, the answers still to come: each call takes the first and waits for it.
    std::map<TravelOperation, std::deque<Completion<Json>>> held;

    Completion<Json> hold(TravelOperation operation)
    {
        Completion<Json> answer;
        held[operation].push_back(answer);
        return answer;
    }
    int count(TravelOperation operation) const
    {
        int n = 0;
        for (const auto& [op, arguments] : travels)
            n += op == operation;
        return n;
    }
    Json lastArguments(TravelOperation operation) const
    {
        for (auto it = travels.rbegin(); it != travels.rend(); ++it)
            if (it->first == operation)
                return it->second;
        return nullptr;
    }

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override
    {
        auto queue = held.find(operation);
        if (queue != held.end() && !queue->second.empty()) {
            Completion<Json> answer = queue->second.front();
            queue->second.pop_front();
            travels.emplace_back(operation, arguments);
            co_return co_await answer;
        }
        co_return co_await InMemoryPlacesStore::travel(operation, std::move(arguments), std::move(callbacks));
    }
};

// A window with texts, a snackbar messenger and a navigator whose first page is the calling screen.
struct ScreenHost {
    QWidget window;
    SnackbarMessenger* messenger;
    Navigator* navigator;
    QWidget* caller;

    ScreenHost()
    {
        installLocalizations(&window);
        window.resize(520, 900);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        messenger = new SnackbarMessenger(&window);
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        caller = new QWidget;
        navigator->pushRoute(new Route(caller, Route::Kind::page, QStringLiteral("caller")));
        window.show();
    }

    // The calling screen goes away (its route is taken out of the stack).
    void closeCaller() { navigator->removeRoute(Navigator::routeOf(caller)); }

    template <typename T = QWidget> T* find(const char* name) const
    {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    // The named widget that is on screen (closed routes linger until their deferred deletion).
    template <typename T = QWidget> T* visible(const char* name) const
    {
        for (T* widget : window.findChildren<T*>(QString::fromLatin1(name)))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    // Clicks the named button once it is on screen and enabled.
    bool click(const char* name)
    {
        QAbstractButton* button = nullptr;
        const bool ready = spinUntil(
            [&] {
                button = visible<QAbstractButton>(name);
                return button && button->isEnabled();
            },
            3000);
        if (!ready)
            return false;
        button->click();
        QCoreApplication::processEvents();
        return true;
    }
};

inline Json binaryOf(const QByteArray& bytes)
{
    return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// A real PNG of a plain image.
inline QByteArray solidPng(int width, int height, QColor color = QColor(30, 120, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace orvanta::test
