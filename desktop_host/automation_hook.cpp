#include "desktop_host/automation_hook.h"

#include "core/async.h"
#include "platform/web_view.h"

// One JSON object a line each way. Requests: {"op": …, …}; answers: {"ok": true, …} or
// {"ok": false, "error": …}. Widgets are named by their object names; among several visible
// ones of one name, "index" picks one in the order of the "widgets" listing. "script" runs a
// function body in the web page shown inside the named widget and answers its value once the
// page has; the next request is read only then.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace orvanta {

namespace {

QMutex g_warningsLock;
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QMutexLocker lock(&g_warningsLock);
        g_warnings.append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

QString visibleText(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(widget))
        return rich->toPlainText();
    return QString();
}

// Shown now: visible itself and in a visible window, and not wholly covered by something else. Qt's
// visible region leaves out what the widget's own opaque children cover: a sheet whose scrolling
// content fills it has none, and is still on screen where its content is.
bool shown(QWidget* widget)
{
    if (!widget->isVisible() || !widget->window()->isVisible())
        return false;
    if (!widget->visibleRegion().isEmpty())
        return true;
    QWidget* window = widget->window();
    const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()) & window->rect();
    if (area.isEmpty())
        return false;
    QWidget* front = window->childAt(area.center());
    return front && (front == widget || widget->isAncestorOf(front));
}

QList<QWidget*> shownWidgets()
{
    QList<QWidget*> result;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->isVisible())
            continue;
        if (shown(window))
            result.append(window);
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (shown(widget))
                result.append(widget);
    }
    return result;
}

// The main window: the active one, else the largest visible one (a virtual display without a
// window manager activates nothing).
QWidget* frontWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // A modal dialog stands in front of the window it blocks, which takes no keys meanwhile.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* best = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() != Qt::ToolTip && window->windowType() != Qt::Popup
            && (!best || window->width() * window->height() > best->width() * best->height()))
            best = window;
    return best;
}

// The rows a view shows, in its order: in a tree, the rows below an open row follow it (the
// headings of a grouped list, then their entries). At most `limit`.
QList<QModelIndex> shownRows(const QAbstractItemView* view, int limit)
{
    QList<QModelIndex> rows;
    const QAbstractItemModel* model = view->model();
    const auto* tree = qobject_cast<const QTreeView*>(view);
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent) && rows.size() < limit; ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            rows.append(index);
            if (tree && tree->isExpanded(index))
                walk(index);
        }
    };
    if (model)
        walk(view->rootIndex());
    return rows;
}

QJsonObject describe(QWidget* widget)
{
    const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    QJsonObject entry;
    entry[QStringLiteral("name")] = widget->objectName();
    entry[QStringLiteral("class")] = QString::fromLatin1(widget->metaObject()->className());
    if (QWidget* parent = widget->parentWidget())
        entry[QStringLiteral("parent")] = parent->objectName().isEmpty()
            ? QString::fromLatin1(parent->metaObject()->className())
            : parent->objectName();
    const QString text = visibleText(widget);
    if (!text.isEmpty())
        entry[QStringLiteral("text")] = text;
    entry[QStringLiteral("enabled")] = widget->isEnabled();
    entry[QStringLiteral("focused")] = widget->hasFocus();
    entry[QStringLiteral("rect")] = QJsonArray { area.x(), area.y(), area.width(), area.height() };
    entry[QStringLiteral("rtl")] = widget->layoutDirection() == Qt::RightToLeft;
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
        entry[QStringLiteral("checked")] = button->isChecked();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        entry[QStringLiteral("fontHeight")] = label->fontMetrics().height();
        entry[QStringLiteral("height")] = label->height();
        // Where the text is drawn when it is narrower than the label: Qt mirrors a relative
        // alignment by the text's own direction, an absolute one never.
        const Qt::Alignment alignment = label->alignment();
        Qt::Alignment horizontal = alignment & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
        if (!(alignment & Qt::AlignAbsolute) && label->text().isRightToLeft())
            horizontal = horizontal == Qt::AlignLeft ? Qt::AlignRight
                : horizontal == Qt::AlignRight       ? Qt::AlignLeft
                                                     : horizontal;
        const bool room = label->textFormat() != Qt::RichText && label->pixmap().isNull()
            && label->fontMetrics().horizontalAdvance(label->text()) + 4 < label->contentsRect().width();
        if (room)
            entry[QStringLiteral("drawn")] = horizontal == Qt::AlignLeft ? QStringLiteral("left")
                : horizontal == Qt::AlignRight                           ? QStringLiteral("right")
                                                                         : QStringLiteral("centre");
    }
    // The first rows a list holds, as its model words them (what its delegate draws), and every
    // text each of them paints where the model says ("paintedTexts": dates, counts, statuses,
    // subtitles), so that they are read as labels are.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
        QJsonArray rows;
        QJsonArray rowTexts;
        const int paintedRole = view->model()->roleNames().key(QByteArrayLiteral("paintedTexts"), -1);
        for (const QModelIndex& index : shownRows(view, 200)) {
            rows.append(index.data(Qt::DisplayRole).toString());
            if (paintedRole >= 0)
                rowTexts.append(QJsonArray::fromStringList(index.data(paintedRole).toStringList()));
        }
        entry[QStringLiteral("rows")] = rows;
        if (paintedRole >= 0)
            entry[QStringLiteral("rowTexts")] = rowTexts;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QJsonArray items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(QJsonObject { { QStringLiteral("text"), combo->itemText(i) },
                { QStringLiteral("data"), combo->itemData(i).toString() } });
        entry[QStringLiteral("items")] = items;
    }
    return entry;
}

double luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Text a reader is meant to read: some letter or digit (an emoji, a symbol font's glyph or a
// picture is no text to contrast).
bool readableText(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

struct Contrast {
    double ratio = 1;
    QRgb ink = 0;
    QRgb behind = 0;
};

// How text stands out from what is drawn behind it in `area` of `shot`: the background is the
// colour most of the pixels have, the text the pixel that differs from it most (the core of a
// glyph's stem, which smoothing leaves at the text's own colour).
Contrast measureContrast(const QImage& shot, QRect area)
{
    area = area.intersected(shot.rect());
    Contrast result;
    if (area.width() < 4 || area.height() < 4)
        return result;
    // Colours counted in 4096 bins of 4 bits a channel; a bin's colour is the mean of its pixels.
    std::array<int, 4096> counts {};
    std::array<std::array<qint64, 3>, 4096> sums {};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = line[x];
            const auto bin = size_t((qRed(pixel) >> 4) << 8 | (qGreen(pixel) >> 4) << 4 | qBlue(pixel) >> 4);
            ++counts[bin];
            sums[bin][0] += qRed(pixel);
            sums[bin][1] += qGreen(pixel);
            sums[bin][2] += qBlue(pixel);
        }
    }
    const auto most = size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
    result.behind = qRgb(int(sums[most][0] / counts[most]), int(sums[most][1] / counts[most]),
        int(sums[most][2] / counts[most]));
    result.ink = result.behind;
    const double behind = luminance(result.behind);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if (const double ratio = contrast(behind, luminance(line[x])); ratio > result.ratio) {
                result.ratio = ratio;
                result.ink = line[x];
            }
    }
    return result;
}

QJsonObject contrastEntry(const Contrast& measured, double needed)
{
    return QJsonObject { { QStringLiteral("contrast"), std::round(measured.ratio * 100) / 100 },
        { QStringLiteral("contrastNeeded"), needed }, { QStringLiteral("ink"), QColor(measured.ink).name() },
        { QStringLiteral("behind"), QColor(measured.behind).name() } };
}

// `rect` of `widget` in the pixels of `shot`, the picture of the window's region `shotArea`.
QRect inShot(QWidget* widget, const QRect& rect, const QImage& shot, const QRect& shotArea)
{
    const QRect area
        = QRect(widget->mapTo(widget->window(), rect.topLeft()), rect.size()).intersected(shotArea);
    const qreal scale = shot.devicePixelRatio();
    return QRect((area.topLeft() - shotArea.topLeft()) * scale, area.size() * scale);
}

// The contrast of the text of `widget` (or of each row an item view shows) against what is drawn
// behind it. Large text (24 px, or 19 px bold) needs 3:1, the rest 4.5:1; a disabled control
// needs none.
void describeContrast(
    QWidget* widget, const QString& text, const QImage& shot, const QRect& shotArea, QJsonObject* entry)
{
    if (!widget->isEnabled())
        return;
    const QRect visible = widget->visibleRegion().boundingRect();
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        QWidget* viewport = view->viewport();
        const QRect seen = viewport->visibleRegion().boundingRect();
        QJsonArray rows;
        for (const QModelIndex& index : shownRows(view, 1000)) {
            if (rows.size() >= 40)
                break;
            const QRect cell = view->visualRect(index).intersected(seen);
            const QString shownText = index.data(Qt::DisplayRole).toString();
            if (cell.height() < 4 || !readableText(shownText))
                continue;
            QJsonObject measured
                = contrastEntry(measureContrast(shot, inShot(viewport, cell, shot, shotArea)), 4.5);
            measured[QStringLiteral("text")] = shownText;
            rows.append(measured);
        }
        if (!rows.isEmpty())
            (*entry)[QStringLiteral("rowContrast")] = rows;
        return;
    }
    if (!readableText(text))
        return;
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull())
        return;
    // Half scrolled out, or still sliding in: the text may lie in the part not shown.
    if (visible != widget->rect())
        return;
    const Contrast measured = measureContrast(shot, inShot(widget, visible, shot, shotArea));
    if (measured.ratio <= 1)
        return;
    const QFontInfo font(widget->font());
    const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.weight() >= QFont::Bold);
    const QJsonObject measuredEntry = contrastEntry(measured, large ? 3.0 : 4.5);
    for (auto it = measuredEntry.begin(); it != measuredEntry.end(); ++it)
        (*entry)[it.key()] = it.value();
}

// "name" matches a whole object name, "prefix" its beginning (rows named after their record).
// "within" keeps only widgets below an ancestor of that name (a row's own header, say).
bool matches(QWidget* widget, const QJsonObject& request)
{
    if (request.contains(QStringLiteral("within"))) {
        const QString within = request.value(QStringLiteral("within")).toString();
        QWidget* up = widget->parentWidget();
        while (up && up->objectName() != within)
            up = up->parentWidget();
        if (!up)
            return false;
    }
    if (request.contains(QStringLiteral("prefix")))
        return widget->objectName().startsWith(request.value(QStringLiteral("prefix")).toString());
    return widget->objectName() == request.value(QStringLiteral("name")).toString();
}

bool revealViewRow(const QJsonObject& request);

// A user scrolls to a control below the fold: a match that is visible but scrolled out of its scroll
// area is brought into view, and the search runs again; so is a row a list paints.
bool revealScrolledOut(const QJsonObject& request)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->visibleRegion().isEmpty()
                || !orvanta::matches(widget, request))
                continue;
            for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    area->ensureWidgetVisible(widget);
                    return true;
                }
                // A widget laid over the rows of an item view that scrolls them itself (a block above
                // or below them) scrolls with them: the view's bar brings it in, as a user's wheel
                // would. A view as tall as its rows leaves that to the scroll area around it.
                if (auto* view = qobject_cast<QAbstractItemView*>(up);
                    view && view->verticalScrollBar()->maximum() > 0) {
                    const QRect at(widget->mapTo(view->viewport(), QPoint(0, 0)), widget->size());
                    QScrollBar* bar = view->verticalScrollBar();
                    if (at.bottom() >= view->viewport()->height())
                        bar->setValue(bar->value() + at.bottom() - view->viewport()->height() + 1);
                    else if (at.top() < 0)
                        bar->setValue(bar->value() + at.top());
                    return true;
                }
            }
        }
    }
    return revealViewRow(request);
}

// The item views a user can scroll to: on screen, or standing below the fold of a scroll area that
// is (a view as tall as its rows, under a page's head, scrolls with the page).
QList<QAbstractItemView*> viewsToReveal()
{
    QList<QAbstractItemView*> views;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible())
                continue;
            bool reachable = shown(view);
            for (QWidget* up = view->parentWidget(); !reachable && up; up = up->parentWidget())
                if (qobject_cast<QScrollArea*>(up)) {
                    reachable = shown(up);
                    break;
                }
            if (reachable)
                views.append(view);
        }
    }
    return views;
}

// A list that paints its rows gives a row a widget only while the user works with it. A row's name
// is the one its live widget takes: the model's "rowName" role, or the view's property
// "rowNamePrefix" followed by the row's "id" role. A row sought by that name (or as the row a part
// lies "within") is scrolled into view and pointed at, as a user would, so that the view puts the
// row's widget there; a view that does not answer the pointer is asked to open the row itself.
bool revealViewRow(const QJsonObject& request)
{
    const QString wanted = request.contains(QStringLiteral("within"))
        ? request.value(QStringLiteral("within")).toString()
        : request.value(QStringLiteral("name")).toString();
    const QString wantedPrefix = request.contains(QStringLiteral("within"))
        ? QString()
        : request.value(QStringLiteral("prefix")).toString();
    if (wanted.isEmpty() && wantedPrefix.isEmpty())
        return false;
    for (QAbstractItemView* view : viewsToReveal()) {
        QAbstractItemModel* model = view ? view->model() : nullptr;
        if (!model || model->rowCount(view->rootIndex()) == 0)
            continue;
        const QString prefix = view->property("rowNamePrefix").toString();
        const int nameRole = model->roleNames().key(QByteArrayLiteral("rowName"), -1);
        const int idRole = model->roleNames().key(QByteArrayLiteral("id"), -1);
        const auto nameOf = [&](const QModelIndex& index) {
            if (nameRole >= 0)
                return index.data(nameRole).toString();
            return prefix.isEmpty() || idRole < 0 ? QString() : prefix + index.data(idRole).toString();
        };
        if (nameRole < 0 && (prefix.isEmpty() || idRole < 0))
            continue;
        QModelIndex row;
        for (const QModelIndex& index : shownRows(view, std::numeric_limits<int>::max())) {
            const QString name = nameOf(index);
            if (wantedPrefix.isEmpty() ? name == wanted : name.startsWith(wantedPrefix)) {
                row = index;
                break;
            }
        }
        if (!row.isValid())
            continue;
        view->scrollTo(row);
        QApplication::processEvents();
        QWidget* window = view->window();
        if (window->windowHandle())
            QTest::mouseMove(
                window->windowHandle(), view->viewport()->mapTo(window, view->visualRect(row).center()));
        QApplication::processEvents();
        QMetaObject::invokeMethod(view, "openRow", Q_ARG(QModelIndex, row));
        QApplication::processEvents();
        return true;
    }
    return false;
}

// Rows sought by a prefix are taken in the order the screen shows them: a list that paints its rows
// and stands before every widget of that prefix has its first row pointed at, so that the row's
// live widget is found first, as its widget was when every row had one.
void revealPaintedRowsFirst(const QJsonObject& request)
{
    const QString wanted = request.value(QStringLiteral("prefix")).toString();
    if (wanted.isEmpty() || request.contains(QStringLiteral("within")))
        return;
    for (QWidget* widget : shownWidgets()) {
        if (orvanta::matches(widget, request))
            return;
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        QAbstractItemModel* model = view ? view->model() : nullptr;
        if (!model || model->rowCount(view->rootIndex()) == 0)
            continue;
        // Rows of one list share their names' beginning: the first row tells.
        const int nameRole = model->roleNames().key(QByteArrayLiteral("rowName"), -1);
        const QString prefix = nameRole >= 0 ? model->index(0, 0, view->rootIndex()).data(nameRole).toString()
                                             : view->property("rowNamePrefix").toString();
        if (!prefix.isEmpty() && prefix.startsWith(wanted)) {
            revealViewRow(request);
            return;
        }
    }
}

QWidget* findShown(const QJsonObject& request, QString* error, bool revealed = false)
{
    if (!revealed)
        revealPaintedRowsFirst(request);
    const QString name = request.value(QStringLiteral("name")).toString()
        + request.value(QStringLiteral("prefix")).toString();
    int index = request.value(QStringLiteral("index")).toInt(0);
    QList<QWidget*> matches;
    for (QWidget* widget : shownWidgets())
        if (orvanta::matches(widget, request))
            matches.append(widget);
    // -1: the last one, which belongs to the newest page when pages are stacked.
    if (index < 0)
        index += matches.size();
    if (matches.isEmpty() && !revealed && revealScrolledOut(request))
        return findShown(request, error, true);
    if (index < 0 || index >= matches.size()) {
        *error = QStringLiteral("no shown widget named \"%1\" at index %2 (%3 shown)")
                     .arg(name)
                     .arg(index)
                     .arg(matches.size());
        return nullptr;
    }
    return matches[index];
}

void tap(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->click();
        return;
    }
    // Rows and surfaces of our own: a click at the middle, found by the window as a pointer's is.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

class AutomationServer : public QObject {
public:
    explicit AutomationServer(const QString& path)
    {
        QLocalServer::removeServer(path);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(path)) {
            std::fprintf(stderr, "automation: cannot listen on %s\n", qPrintable(path));
            return;
        }
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    void serve(QLocalSocket* socket)
    {
        while (!m_scriptRunning && socket->canReadLine()) {
            const QByteArray line = socket->readLine();
            QJsonObject answer;
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
            if (!document.isObject()) {
                answer = failure(QStringLiteral("not a JSON object: ") + parseError.errorString());
            } else if (document.object().value(QStringLiteral("op")).toString() == QLatin1String("script")) {
                QString error;
                WebViewWidget* view = pageWithin(document.object(), &error);
                if (!view) {
                    answer = failure(error);
                } else {
                    m_scriptRunning = true;
                    runDetached(
                        answerScript(socket, view, document.object()), QStringLiteral("automation script"));
                    return;
                }
            } else {
                answer = run(document.object());
            }
            write(socket, answer);
        }
    }

    static void write(QLocalSocket* socket, const QJsonObject& answer)
    {
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }

    static WebViewWidget* pageWithin(const QJsonObject& request, QString* error)
    {
        QWidget* host = findShown(request, error);
        if (!host)
            return nullptr;
        if (auto* view = qobject_cast<WebViewWidget*>(host))
            return view;
        // The page's own drawing covers the view, which so has no region of its own left.
        for (auto* view : host->findChildren<WebViewWidget*>())
            if (view->isVisible())
                return view;
        *error = QStringLiteral("no web page shown in \"%1\"").arg(host->objectName());
        return nullptr;
    }

    QCoro::Task<void> answerScript(QLocalSocket* socket, WebViewWidget* view, QJsonObject request)
    {
        const QPointer<QLocalSocket> alive(socket);
        QJsonObject answer { { QStringLiteral("ok"), true } };
        const QByteArray arguments
            = QJsonDocument(request.value(QStringLiteral("arguments")).toObject()).toJson();
        try {
            const ScriptResult result
                = co_await view->controller().callAsync(request.value(QStringLiteral("body")).toString(),
                    Json::parse(arguments.toStdString()), 20000);
            if (!result.ok()) {
                answer = failure(*result.error);
            } else {
                // Wrapped in an array, since a JSON document cannot be a bare value.
                const std::string value = Json::array({ result.value.value_or(Json()) }).dump();
                answer[QStringLiteral("value")]
                    = QJsonDocument::fromJson(QByteArray::fromStdString(value)).array().at(0);
            }
        } catch (const std::exception& error) {
            answer = failure(QString::fromUtf8(error.what()));
        }
        m_scriptRunning = false;
        if (!alive)
            co_return;
        write(alive, answer);
        serve(alive);
    }

    static QJsonObject failure(const QString& error)
    {
        return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } };
    }

    QJsonObject run(const QJsonObject& request)
    {
        const QString op = request.value(QStringLiteral("op")).toString();
        QJsonObject answer { { QStringLiteral("ok"), true } };
        QString error;
        if (op == QLatin1String("widgets")) {
            QJsonArray list;
            for (QWidget* widget : shownWidgets())
                list.append(describe(widget));
            answer[QStringLiteral("widgets")] = list;
        } else if (op == QLatin1String("find")) {
            revealPaintedRowsFirst(request);
            QJsonArray list;
            for (int pass = 0; pass < 2 && list.isEmpty(); ++pass) {
                if (pass == 1 && !revealScrolledOut(request))
                    break;
                for (QWidget* widget : shownWidgets())
                    if (orvanta::matches(widget, request))
                        list.append(describe(widget));
            }
            answer[QStringLiteral("widgets")] = list;
        } else if (op == QLatin1String("inside")) {
            // What a page shows: its shown descendants.
            QWidget* page = findShown(request, &error);
            if (!page)
                return failure(error);
            // With "contrast", each text is measured against what is drawn behind it, on one
            // picture of the page as the window shows it.
            const bool measure = request.value(QStringLiteral("contrast")).toBool();
            QImage shot;
            QRect shotArea;
            if (measure) {
                QWidget* window = page->window();
                shotArea = QRect(page->mapTo(window, QPoint(0, 0)), page->size()).intersected(window->rect());
                shot = window->grab(shotArea).toImage().convertToFormat(QImage::Format_RGB32);
            }
            QJsonArray list;
            for (QWidget* widget : page->findChildren<QWidget*>()) {
                if (!shown(widget))
                    continue;
                QJsonObject entry = describe(widget);
                if (measure && !shot.isNull())
                    describeContrast(
                        widget, entry.value(QStringLiteral("text")).toString(), shot, shotArea, &entry);
                list.append(entry);
            }
            answer[QStringLiteral("widgets")] = list;
        } else if (op == QLatin1String("click")) {
            QWidget* widget = findShown(request, &error);
            if (!widget)
                return failure(error);
            if (!widget->isEnabled())
                return failure(QStringLiteral("\"%1\" is disabled").arg(widget->objectName()));
            tap(widget);
        } else if (op == QLatin1String("type")) {
            QWidget* widget = findShown(request, &error);
            if (!widget)
                return failure(error);
            auto* line = qobject_cast<QLineEdit*>(widget);
            if (!line)
                line = widget->findChild<QLineEdit*>();
            // Fields of several lines take the text as a paste would.
            auto* lines = line ? nullptr : qobject_cast<QPlainTextEdit*>(widget);
            if (!line && !lines)
                return failure(QStringLiteral("\"%1\" takes no text").arg(widget->objectName()));
            if (lines) {
                lines->setFocus(Qt::OtherFocusReason);
                lines->selectAll();
                lines->insertPlainText(request.value(QStringLiteral("text")).toString());
            } else {
                line->setFocus(Qt::OtherFocusReason);
                line->selectAll();
                line->insert(request.value(QStringLiteral("text")).toString());
            }
        } else if (op == QLatin1String("choose")) {
            QWidget* widget = findShown(request, &error);
            auto* combo = qobject_cast<QComboBox*>(widget);
            if (!combo)
                combo = widget ? widget->findChild<QComboBox*>() : nullptr;
            if (!combo)
                return failure(error.isEmpty() ? QStringLiteral("no choice box") : error);
            const QString data = request.value(QStringLiteral("data")).toString();
            const int item = combo->findData(data);
            if (item < 0)
                return failure(QStringLiteral("no item with data \"%1\"").arg(data));
            combo->setCurrentIndex(item);
            emit combo->activated(item);
        } else if (op == QLatin1String("key")) {
            const QKeySequence sequence
                = QKeySequence::fromString(request.value(QStringLiteral("key")).toString());
            if (sequence.isEmpty())
                return failure(QStringLiteral("unknown key"));
            // As a window system would: to the front window's focus widget (a virtual display
            // without a window manager activates no window, so the application knows none).
            QWidget* window = frontWindow();
            // The window the user types into is the active one, which is what lets its shortcuts
            // answer; without a window manager nothing makes it so but this.
            if (!QApplication::activeWindow() && window)
                QApplication::setActiveWindow(window);
            QWidget* target = QApplication::focusWidget();
            if (!target && window)
                target = window->focusWidget() ? window->focusWidget() : window;
            if (!target)
                return failure(QStringLiteral("no window takes keys"));
            // As the window system delivers it: shortcuts first, then the focused widget.
            const QKeyCombination combination = sequence[0];
            QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        } else if (op == QLatin1String("menu")) {
            // A right click on the widget, then the menu's entry at "index" chosen with the keyboard:
            // entries are named by translated texts only, so the walk picks them by place.
            QWidget* widget = findShown(request, &error);
            if (!widget)
                return failure(error);
            const QPoint centre = widget->rect().center();
            QContextMenuEvent click(QContextMenuEvent::Mouse, centre, widget->mapToGlobal(centre));
            QApplication::sendEvent(widget, &click);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return failure(QStringLiteral("\"%1\" opened no menu").arg(widget->objectName()));
            QList<QAction*> entries = menu->actions();
            entries.removeIf(
                [](const QAction* action) { return action->isSeparator() || !action->isVisible(); });
            const int index = request.value(QStringLiteral("index")).toInt(0);
            if (index < 0 || index >= entries.size()) {
                menu->close();
                return failure(QStringLiteral("the menu holds %1 entries").arg(entries.size()));
            }
            answer[QStringLiteral("text")] = entries[index]->text();
            menu->setActiveAction(entries[index]);
            QTest::keyClick(menu, Qt::Key_Return);
        } else if (op == QLatin1String("hover")) {
            // The pointer moves over (x, y) of the widget, as the window system reports a mouse.
            QWidget* widget = request.value(QStringLiteral("page")).toBool() ? pageWithin(request, &error)
                                                                             : findShown(request, &error);
            if (!widget)
                return failure(error);
            const QPoint at(
                request.value(QStringLiteral("x")).toInt(), request.value(QStringLiteral("y")).toInt());
            QWidget* window = widget->window();
            if (!window->windowHandle())
                return failure(QStringLiteral("no window under the pointer"));
            QTest::mouseMove(window->windowHandle(), widget->mapTo(window, at));
        } else if (op == QLatin1String("refocus")) {
            // The window loses the focus to another window and gets it back, as when the user
            // switches away and returns. A display that activates nothing says so in the answer.
            QWidget* window = frontWindow();
            if (!window || !window->windowHandle())
                return failure(QStringLiteral("no window"));
            QWidget other;
            other.setObjectName(QStringLiteral("automation-other-window"));
            other.resize(160, 100);
            other.show();
            other.activateWindow();
            answer[QStringLiteral("left")] = QTest::qWaitForWindowActive(&other, 2000);
            other.close();
            window->activateWindow();
            answer[QStringLiteral("back")] = QTest::qWaitForWindowActive(window, 2000);
        } else if (op == QLatin1String("resize")) {
            QWidget* window = frontWindow();
            if (!window)
                return failure(QStringLiteral("no window"));
            window->resize(request.value(QStringLiteral("width")).toInt(),
                request.value(QStringLiteral("height")).toInt());
        } else if (op == QLatin1String("grab")) {
            QWidget* window = frontWindow();
            if (!window || !window->grab().save(request.value(QStringLiteral("path")).toString()))
                return failure(QStringLiteral("no picture saved"));
        } else if (op == QLatin1String("warnings")) {
            QMutexLocker lock(&g_warningsLock);
            answer[QStringLiteral("warnings")] = QJsonArray::fromStringList(g_warnings);
            g_warnings.clear();
        } else {
            return failure(QStringLiteral("unknown op \"%1\"").arg(op));
        }
        return answer;
    }

    QLocalServer m_server;
    bool m_scriptRunning = false;
};

} // namespace

void startAutomationHook()
{
    const QString path = qEnvironmentVariable("ORVANTA_AUTOMATION_SOCKET");
    if (path.isEmpty())
        return;
    g_previousHandler = qInstallMessageHandler(recordMessage);
    new AutomationServer(path); // lives as long as the process
    std::fprintf(stderr, "automation: listening on %s\n", qPrintable(path));
}

} // namespace orvanta
