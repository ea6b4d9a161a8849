/*
 * Both functions share one process-wide handler, looked up at each message, so a replacement takes
 * effect from the next error on.
 */
#include "window/ErrorBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {
TErrorBoxHandler& Handler()
{
    static TErrorBoxHandler handler;
    return handler;
}
}  // namespace

void ShowErrorBox(QWidget* parent, const QString& message)
{
    const QString text = message + QLatin1Char('.');
    if (Handler()) {
        Handler()(text);
        return;
    }
    QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
}

TErrorBoxHandler SetErrorBoxHandler(TErrorBoxHandler handler)
{
    // Moving leaves the stored handler unspecified until the next line assigns it.
    TErrorBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}
