// The yardstick of the restored start: a bare Qt main window holding a QWebEngineView that loads the
// program's map page, served the way the program serves it, and hands it the same scene. It reports
// "Map drawn" on its log once the page has taken the scene, as the program does, "Markers in view
// drawn" once the page has drawn every place of a scene with places, and "First frame drawn" once its
// first paint is flushed.
//
//     startup_bare_web_window PAGE_FOLDER [SCENE_FILE]
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdio>

namespace {

void log(const char* line)
{
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

class PageFolder : public QWebEngineUrlSchemeHandler {
public:
    explicit PageFolder(QString folder)
        : m_folder(std::move(folder))
    { }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString path = job->requestUrl().path();
        QFile file(m_folder + path);
        if (path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString suffix = QFileInfo(path).suffix();
        const QByteArray type = suffix == u"html" ? "text/html"
            : suffix == u"js"                     ? "application/javascript"
            : suffix == u"css"                    ? "text/css"
                                                  : "application/octet-stream";
        QByteArray content = file.readAll();
        if (path.endsWith(QLatin1String("index.html"))) {
            // The page's head carries its policy and tile address, filled in as the program does for
            // a build without a map provider.
            content.replace("{{content-security-policy}}",
                "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src "
                "'none'; "
                "img-src data: blob:; font-src data:; worker-src blob:; frame-src 'none'; object-src 'none'; "
                "base-uri 'none'");
            content.replace(
                "{{tile-url}}", qEnvironmentVariable("ORVANTA_MAP_TILE_URL").toHtmlEscaped().toUtf8());
        }
        auto* body = new QBuffer(job);
        body->setData(content);
        body->open(QIODevice::ReadOnly);
        job->reply(type + "; charset=utf-8", body);
    }

private:
    QString m_folder;
};

class BareWebWindow : public QMainWindow {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QMainWindow::paintEvent(event);
        if (m_drawn)
            return;
        m_drawn = true;
        QTimer::singleShot(0, this, [] { log("First frame drawn"); });
    }

private:
    bool m_drawn = false;
};

} // namespace

int main(int argc, char** argv)
{
    // The program's choices for the map: its own scheme, no graphics processor, software Qt Quick.
    QWebEngineUrlScheme scheme("orvanta-app");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--disable-gpu")))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --disable-gpu");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: startup_bare_web_window PAGE_FOLDER [SCENE_FILE]\n");
        return 2;
    }
    QByteArray scene
        = R"({"dark":false,"unconfiguredMessage":"","selectable":false,"selectablePOIs":false,)"
          R"("expandable":true,"preferInlinePlaceSelection":false,"category":"all","tour":false,)"
          R"("showUserLocation":false,"places":[]})";
    if (arguments.size() > 2) {
        QFile file(arguments[2]);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        scene = file.readAll();
    }

    PageFolder pages(arguments[1]);
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("orvanta-app", &pages);
    BareWebWindow window;
    auto* view = new QWebEngineView(&window);
    window.setCentralWidget(view);
    QObject::connect(view, &QWebEngineView::loadFinished, view, [view, scene](bool ok) {
        if (!ok) {
            log("Map page failed");
            return;
        }
        const QString config = QStringLiteral("{\"render\":true,\"language\":\"en\",\"scene\":%1}")
                                   .arg(QString::fromUtf8(scene));
        view->page()->runJavaScript(
            QStringLiteral("window.orvanta.boot(%1).then(() => { document.title = 'drawn'; "
                           "if (orvanta.page.markerCount() > 0) return orvanta.page.whenDrawn().then("
                           "() => setTimeout(() => document.title = 'markers', 0)); }, "
                           "() => document.title = 'failed')")
                .arg(config));
    });
    QObject::connect(view, &QWebEngineView::titleChanged, view, [](const QString& title) {
        if (title == u"drawn")
            log("Map drawn");
        else if (title == u"markers")
            log("Markers in view drawn");
        else if (title == u"failed")
            log("Map page failed");
    });
    view->load(QUrl(QStringLiteral("orvanta-app://maps/index.html")));
    window.setWindowTitle(QStringLiteral("Bare"));
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    return application.exec();
}
