#pragma once

// An image loader for photo views under test: every load waits until the test answers it, so the
// order, the batches and the time-outs of loads can be observed.
#include "core/async.h"
#include "core/errors.h"
#include "ui/shared/image_loader.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace orvanta::test {

inline QImage tile(QColor colour = Qt::darkCyan)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct ScriptedLoader : ImageLoader {
    struct Call {
        ImageRequest request;
        Completion<QImage> result;
    };
    std::vector<Call> calls;
    int maxPendingSeen = 0;

    QCoro::Task<QImage> load(ImageRequest request) override
    {
        Completion<QImage> result;
        calls.push_back({ request, result });
        co_return co_await result;
    }
    int pending() const
    {
        return int(
            std::count_if(calls.begin(), calls.end(), [](const Call& c) { return !c.result.isDone(); }));
    }
    QStringList keys() const
    {
        QStringList keys;
        for (const Call& call : calls)
            keys.append(call.request.key);
        return keys;
    }
    static void fail(Completion<QImage> result)
    {
        result.setError(std::make_exception_ptr(FormatError(QStringLiteral("Not an image"))));
    }
    // Answers every pending load in turn (new batches included) with `image`, or fails the keys listed.
    void answerAll(const QStringList& failing = {}, const QImage& image = tile())
    {
        for (bool progressed = true; progressed;) {
            progressed = false;
            QCoreApplication::processEvents();
            maxPendingSeen = std::max(maxPendingSeen, pending());
            for (size_t i = 0; i < calls.size(); ++i) {
                Call call = calls[i];
                if (call.result.isDone())
                    continue;
                progressed = true;
                if (failing.contains(call.request.key))
                    fail(call.result);
                else
                    call.result.setValue(image);
            }
        }
    }
};

} // namespace orvanta::test
