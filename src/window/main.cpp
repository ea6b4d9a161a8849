// Program start: the units, the application, the window and its message
// loop; at the end the shutdown steps.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "platform/ProgramDir.h"
#include "platform/Shutdown.h"
#include "protocol/Units.h"
#include "window/QtEventPump.h"
#include "window/UHlav.h"

namespace {

// Saves both pages of the window as DIR/page1.png and DIR/page2.png.
void SaveScreenshots(TForm1& form, const QString& dir)
{
    QDir().mkpath(dir);
    QWidget* const shown = form.PageControl1->currentWidget();
    const QWidget* pages[] = {form.TabSheet1, form.TabSheet2};
    for (int i = 0; i < 2; ++i) {
        form.PageControl1->setCurrentWidget(const_cast<QWidget*>(pages[i]));
        const QString path = QDir(dir).absoluteFilePath(QStringLiteral("page%1.png").arg(i + 1));
        if (form.grab().save(path))
            std::printf("%s\n", path.toLocal8Bit().constData());
        else
            std::fprintf(stderr, "Could not save %s\n", path.toLocal8Bit().constData());
    }
    form.PageControl1->setCurrentWidget(shown);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    const platform::ProgramOptions options = platform::ParseOptions(argc, argv);
    const std::string program
        = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString() : "merovin";
    if (!options.error.empty()) {
        std::fprintf(
            stderr, "%s: %s\n\n%s", program.c_str(), options.error.c_str(), platform::UsageText(program).c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", platform::UsageText(program).c_str());
        return 0;
    }

    InitUnits();

    TQtEventPump::ChooseEventDispatcher();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Merovin"));
    TQtEventPump pump;
    platform::SetEventPump(&pump);

    TForm1 form(options.settingsPath);
    Form1 = &form;
    form.show();

    if (!options.screenshotDir.empty()) {
        const QString dir = QString::fromLocal8Bit(options.screenshotDir.c_str());
        QTimer::singleShot(3000, &form, [&form, dir] { SaveScreenshots(form, dir); });
    }

    const int result = app.exec();
    platform::SetEventPump(nullptr);
    Form1 = nullptr;
    platform::RunShutdownSteps();
    return result;
}
