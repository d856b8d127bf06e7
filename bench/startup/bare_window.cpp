// The yardstick of the start-up benchmark: a bare Qt Widgets main window of the program's size.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    return application.exec();
}
