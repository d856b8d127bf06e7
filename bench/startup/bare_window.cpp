// The yardstick of the start-up benchmark: a bare Qt Widgets main window of the program's size. It
// reports its first frame the way the program reports its first page: a line on its log once the
// window's first paint has been flushed.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

namespace {

class BareWindow : public QMainWindow {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QMainWindow::paintEvent(event);
        if (m_drawn)
            return;
        m_drawn = true;
        // The paint is flushed when the event that asked for it ends.
        QTimer::singleShot(0, this, [] {
            std::fputs("First frame drawn\n", stderr);
            std::fflush(stderr);
        });
    }

private:
    bool m_drawn = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    return application.exec();
}
