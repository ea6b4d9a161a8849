// The console's window started as the program starts it, with a bench's hand
// on it: "Stop" pressed after a while, or a shorter polling interval that
// compresses time, or its painting switched off to tell what painting costs.
// bench/compare.sh runs it where build/merovin cannot be driven.
//
//   build/bench/bench_console --settings FILE [--stop-after SECONDS] [--interval MS] [--paint off]
//
// Prints "stopped" when it has pressed "Stop"; runs until it is killed.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchApplication.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

int main(int argc, char** argv)
{
    std::string settings;
    int stopAfter = 0;
    int interval = 0;
    bool paint = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--settings"))
            settings = argv[i + 1];
        else if (!std::strcmp(argv[i], "--stop-after"))
            stopAfter = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--interval"))
            interval = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--paint"))
            paint = std::strcmp(argv[i + 1], "off") != 0;
    }
    if (settings.empty()) {
        std::fprintf(
            stderr, "usage: %s --settings FILE [--stop-after SECONDS] [--interval MS] [--paint off]\n", argv[0]);
        return 2;
    }

    BenchApplication app(argc, argv);
    TForm1 form(settings);
    Form1 = &form;
    form.show();
    if (!paint)
        form.setUpdatesEnabled(false);  // the fields change as before; nothing is painted
    if (interval > 0)
        form.Timer1->SetInterval(interval);
    if (stopAfter > 0)
        QTimer::singleShot(stopAfter * 1000, &form, [&form] {
            form.Button3->click();  // the operator's "Stop"
            std::printf("stopped\n");
            std::fflush(stdout);
        });
    const int result = QApplication::exec();
    Form1 = nullptr;
    return result;
}
