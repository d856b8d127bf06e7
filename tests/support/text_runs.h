#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <utility>

namespace orvanta::test {

// A paint engine that keeps each run of text it is given with where the run starts. A line that
// mixes directions reaches the engine run by run, so the runs' places show the order a reader sees
// and the side a text was drawn on, whatever the font draws.
class TextRuns : public QPaintEngine {
public:
    TextRuns()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }
    QList<std::pair<QString, qreal>> runs;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        runs.append({ item.text(), at.x() });
    }
    Type type() const override { return QPaintEngine::User; }
};

// A 400 × 200 surface at 96 dpi that paints nothing and records the runs of text drawn on it.
class TextRunDevice : public QPaintDevice {
public:
    mutable TextRuns engine;
    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 400;
        case PdmHeight:
            return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

} // namespace orvanta::test
