// Thumbnails of the photo strip: decoding a camera photo at the strip's 500 px width against a full
// decode followed by a smooth scale to the same width (what a naive view would do), for a 12 MP and a
// 40 MP photo. Decoding at size should cost a fraction of the naive path and hold far less memory.
#include "ui/shared/image_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QByteArray cameraJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(13)) - 6;
            line[x] = qRgb(qBound(0, x * 255 / width + grain, 255), qBound(0, y * 255 / height + grain, 255),
                qBound(0, 128 + grain, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

const QByteArray& photo(int megapixels)
{
    static const QByteArray twelve = cameraJpeg(4000, 3000);
    static const QByteArray forty = cameraJpeg(7744, 5163);
    return megapixels == 12 ? twelve : forty;
}

void DecodeAtWidth(benchmark::State& state)
{
    const QByteArray& bytes = photo(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeImage(bytes, 500));
}

void DecodeFullThenScale(benchmark::State& state)
{
    const QByteArray& bytes = photo(int(state.range(0)));
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(1024);
        const QImage full = reader.read();
        benchmark::DoNotOptimize(full.scaledToWidth(500, Qt::SmoothTransformation));
    }
}

BENCHMARK(DecodeAtWidth)->Arg(12)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeFullThenScale)->Arg(12)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
