// Preparing a profile photo from a large camera picture: `prepareProfilePhoto` of an 8000 × 5000
// JPEG (40 MP, the largest accepted) against a bare QImageReader decode of the same file at
// 1024 × 640, both measured in this run. Budget: at most 1.3 times the bare decode. The same work
// on the calling thread is measured too, to tell the work from the hop to the worker and back.
#include "../figure_main.h"
#include "account/profile_photo_picker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace orvanta;

namespace {

// A picture with gradients and fine grain, so the decoder has the work a camera file gives it.
const QByteArray& cameraJpeg()
{
    static const QByteArray bytes = [] {
        QImage image(8000, 5000, QImage::Format_RGB32);
        QRandomGenerator grain(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int noise = int(grain.bounded(24));
                line[x]
                    = qRgb((x / 32 + noise) & 0xff, (y / 20 + noise) & 0xff, ((x + y) / 52 + noise) & 0xff);
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return out;
    }();
    return bytes;
}

void PrepareProfilePhoto(benchmark::State& state)
{
    const QByteArray& jpeg = cameraJpeg();
    for (auto _ : state) {
        QByteArray png;
        QEventLoop loop;
        auto run = [&]() -> QCoro::Task<void> {
            png = co_await prepareProfilePhoto(jpeg);
            loop.quit();
        };
        QCoro::Task<void> task = run();
        if (png.isEmpty())
            loop.exec();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["input_mb"] = double(jpeg.size()) / (1 << 20);
}

void PrepareOnThisThread(benchmark::State& state)
{
    const QByteArray& jpeg = cameraJpeg();
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareProfilePhotoNow(jpeg).data());
}

void BareScaledDecode(benchmark::State& state)
{
    const QByteArray& jpeg = cameraJpeg();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setScaledSize(QSize(1024, 640));
        const QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
    }
}

class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_ms[run.benchmark_name()]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }
    void printFigures() const
    {
        const auto prepare = find("PrepareProfilePhoto");
        const auto here = find("PrepareOnThisThread");
        const auto bare = find("BareScaledDecode");
        if (bare == m_ms.end() || bare->second <= 0)
            return;
        std::printf("\n");
        if (prepare != m_ms.end())
            std::printf(
                "prepareProfilePhoto of 8000 x 5000 JPEG: %.1f ms, bare decode at 1024 x 640: %.1f ms: "
                "%.2f of it (budget 1.30)\n",
                prepare->second, bare->second, prepare->second / bare->second);
        // The same work without the hop to the worker and back: what is left is the wait for the
        // caller's thread to wake, which a loaded machine stretches.
        if (here != m_ms.end())
            std::printf("the same work on the calling thread: %.1f ms: %.2f of the bare decode\n",
                here->second, here->second / bare->second);
    }

private:
    // Names carry their run settings ("PrepareProfilePhoto/min_time:2.000").
    std::map<std::string, double>::const_iterator find(const std::string& name) const
    {
        for (auto it = m_ms.begin(); it != m_ms.end(); ++it)
            if (it->first == name || it->first.rfind(name + "/", 0) == 0)
                return it;
        return m_ms.end();
    }

    std::map<std::string, double> m_ms;
};

} // namespace

// Real time: the preparation runs on a worker thread while this one waits.
BENCHMARK(BareScaledDecode)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(PrepareOnThisThread)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(PrepareProfilePhoto)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarksWithFigures<FigureReporter>(argc, argv);
}
