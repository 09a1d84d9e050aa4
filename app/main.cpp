#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane");

    QMainWindow window;
    window.setWindowTitle("Corvane");
    window.resize(900, 600);
    QMenu *menu = window.menuBar()->addMenu("Corvane");
    menu->addAction("Quit Corvane", QKeySequence::Quit, &app, &QApplication::quit);
    window.show();
    return QApplication::exec();
}
