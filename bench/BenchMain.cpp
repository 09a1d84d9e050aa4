// The main of every benchmark program that does not write its own: the application, a
// home of its own for settings and data, the measured runs, then the program's lines.
// Programs that draw are built with CORVANE_BENCH_WIDGETS and draw offscreen unless told
// otherwise.

#include <QDir>
#include <QTemporaryDir>

#include "app/platform/Defaults.h"
#include "bench/BenchSupport.h"

#ifdef CORVANE_BENCH_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

int main(int argc, char **argv) {
#ifdef CORVANE_BENCH_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    Application app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QDir(home.path()).mkpath("data/Corvane");
    corvane::Defaults::Scope settings(
        std::make_shared<corvane::Defaults>(corvane::Defaults::standardFile(), [](const QString &) {}));
    bench::runBenchmarks(argc, argv);
    bench::reportFigures();
}
