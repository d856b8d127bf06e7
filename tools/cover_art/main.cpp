// orvanta_cover_art svg IN.svg OUT.jpg WIDTH HEIGHT
//     renders a drawing to a JPEG of the given size;
// orvanta_cover_art labels LIST OUT_DIR WIDTH HEIGHT
//     writes one landscape JPEG per line "file name|caption" of LIST, each a plain scene with the
//     caption written across it, so a reader sees at once which fixture a picture stands for.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>

namespace {

int fail(const char* message)
{
    std::fprintf(stderr, "orvanta_cover_art: %s\n", message);
    return 1;
}

bool renderSvg(const QString& input, const QString& output, QSize size)
{
    QSvgRenderer renderer(input);
    if (!renderer.isValid())
        return false;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image.save(output, "JPG", 86);
}

bool renderLabel(const QString& caption, const QString& output, QSize size, int index)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A sky, hills and water whose hues turn with the index, so neighbouring fixtures differ.
    const int hue = (index * 47) % 360;
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 150));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 235));
    painter.fillRect(image.rect(), sky);
    QPainterPath hills;
    hills.moveTo(0, size.height() * 0.72);
    hills.cubicTo(size.width() * 0.25, size.height() * 0.5, size.width() * 0.55, size.height() * 0.8,
        size.width(), size.height() * 0.6);
    hills.lineTo(size.width(), size.height());
    hills.lineTo(0, size.height());
    painter.fillPath(hills, QColor::fromHsv((hue + 180) % 360, 90, 110));
    QFont font;
    font.setPixelSize(size.height() / 9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, caption);
    painter.end();
    return image.save(output, "JPG", 80);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return fail("usage: svg IN OUT WIDTH HEIGHT | labels LIST OUT_DIR WIDTH HEIGHT");
    const QSize size(args[4].toInt(), args[5].toInt());
    if (size.isEmpty())
        return fail("bad size");
    if (args[1] == QLatin1String("svg"))
        return renderSvg(args[2], args[3], size) ? 0 : fail("cannot render the drawing");
    if (args[1] != QLatin1String("labels"))
        return fail("unknown mode");
    QFile list(args[2]);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail("cannot read the list");
    QTextStream in(&list);
    int index = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString file = line.section(QLatin1Char('|'), 0, 0);
        const QString caption = line.section(QLatin1Char('|'), 1);
        if (!renderLabel(caption, args[3] + QLatin1Char('/') + file, size, index++))
            return fail("cannot write a picture");
    }
    return 0;
}
