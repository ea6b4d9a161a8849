// The application of a benchmark that runs the console's window in its own
// process: offscreen unless QT_QPA_PLATFORM names a platform, the program's
// units started, its event dispatcher, and the event pump installed.
#pragma once
#include <QApplication>

#include "channels/Units.h"
#include "platform/Events.h"
#include "window/QtEventPump.h"

class BenchApplication {
public:
    BenchApplication(int& argc, char** argv)
        : app_((Prepare(), argc), argv)
    {
        QApplication::setApplicationName(QStringLiteral("Merovin"));
        platform::SetEventPump(&pump_);
    }
    ~BenchApplication() { platform::SetEventPump(nullptr); }
    BenchApplication(const BenchApplication&) = delete;
    BenchApplication& operator=(const BenchApplication&) = delete;

private:
    // What must come before the application object, as at the program's start.
    static void Prepare()
    {
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        InitUnits();
        TQtEventPump::ChooseEventDispatcher();
    }

    QApplication app_;
    TQtEventPump pump_;
};
