// Program start: the units, the application, the window and its message
// loop; at the end the shutdown steps.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "channels/Units.h"
#include "platform/EndSignals.h"
#include "platform/FileReplace.h"
#include "platform/ProgramStart.h"
#include "platform/SerialPorts.h"
#include "platform/Shutdown.h"
#include "shell/Shell.h"
#include "support/TerminalText.h"
#include "window/Language.h"
#include "window/QtEventPump.h"
#include "window/SessionEnd.h"
#include "window/UHlav.h"
#include "window/WindowOptions.h"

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
        // Written as the settings are: another user's link planted in a
        // shared directory is not followed.
        const std::string file = path.toStdString();
        QByteArray png;
        QBuffer buffer(&png);
        const platform::Status saved = buffer.open(QIODevice::WriteOnly) && form.grab().save(&buffer, "PNG")
            ? platform::ReplaceFileContents(file, png.toStdString())
            : platform::Failure{"the picture was not made"};
        const std::string& failure = saved.Reason();
        if (saved)
            std::printf("%s\n", TerminalText(file).c_str());
        else
            std::fprintf(stderr, "Could not save %s\n",
                TerminalText(failure.rfind(file, 0) == 0 ? failure : file + ": " + failure).c_str());
    }
    form.PageControl1->setCurrentWidget(shown);
    std::fflush(stdout);
}

// The program's end, after its window has closed: the shutdown steps (the
// open link is closed there) run in the reverse order of the units' start.
int EndProgram(int status)
{
    platform::SetEventPump(nullptr);
    Form1 = nullptr;
    platform::RunShutdownSteps();
    return status;
}

}  // namespace

int main(int argc, char* argv[])
{
    platform::IgnoreBrokenPipes();
    // The options as UTF-8 on every system (Windows hands main() its ANSI
    // code page); Qt reads its own from the system.
    std::vector<std::string> args = platform::StartProgram(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& arg : args)
        pointers.push_back(arg.c_str());
    pointers.push_back(nullptr);
    const WindowOptions options = ParseWindowOptions(int(args.size()), pointers.data());
    const std::string program
        = args.empty() ? "merovin" : QFileInfo(QString::fromStdString(args[0])).completeBaseName().toStdString();
    // One line, before anything is opened: a mistyped --settings must not
    // start the console on other settings.
    if (!options.error.empty())
        return shell::UsageError(program, TerminalText(options.error));
    if (options.help || options.version || options.listPorts) {
        if (options.help)
            std::printf("%s", WindowUsageText(program, options.settingsPath).c_str());
        else if (options.version)
            std::printf("%s", shell::VersionText(program).c_str());
        else {
            const platform::MachinePorts machine = platform::ListMachinePorts(options.settingsPath);
            if (!machine.settings)
                std::fprintf(stderr, "%s: %s\n", program.c_str(), TerminalText(machine.settings.Reason()).c_str());
            for (const std::string& line : platform::PortListLines(machine.ports))
                std::printf("%s\n", TerminalText(line).c_str());
        }
        return shell::EndOutput(program, 0);
    }

    InitUnits();

    TQtEventPump::ChooseEventDispatcher();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Merovin"));
    const QString language = WindowLanguage(QString::fromStdString(options.language));
    if (!InstallTranslation(app, language))
        std::fprintf(stderr, "%s: no translation into \"%s\" found; the window stays Czech\n", program.c_str(),
            language.toLocal8Bit().constData());
    TQtEventPump pump;
    platform::SetEventPump(&pump);

    TForm1 form(options.settingsPath, options.logPath);
    Form1 = &form;
    if (!options.metricsPath.empty())
        if (const platform::Status written = form.Health.WriteMetricsTo(options.metricsPath); !written)
            std::fprintf(stderr, "%s: the metrics file cannot be written: %s\n", program.c_str(),
                TerminalText(written.Reason()).c_str());
    form.show();

    if (!options.screenshotDir.empty()) {
        const QString dir = QString::fromStdString(options.screenshotDir);
        QTimer::singleShot(3000, &form, [&form, dir] { SaveScreenshots(form, dir); });
    }

    // A signal that finds the window inside a wait ends the program there: the
    // settings are written and the shutdown steps run, the same as below;
    // what is left on the stack is the operating system's to release.
    TSessionEnd sessionEnd(form, [&program](int status) {
        status = shell::EndOutput(program, EndProgram(status));
        std::fflush(nullptr);
        std::_Exit(status);
    });

    const int result = app.exec();
    return shell::EndOutput(program, EndProgram(sessionEnd.ExitStatus().value_or(result)));
}
