// Helpers of the window tests: typing and focus
// changes sent to widgets, and a recorder that takes the error box's place.
#pragma once
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "window/ErrorBox.h"

class QWidget;

// Records what the error box would show, for as long as it lives.
class ErrorBoxRecorder {
public:
    ErrorBoxRecorder();
    ~ErrorBoxRecorder();
    QStringList shown;

private:
    TErrorBoxHandler previous_;
};

// The window's language for as long as it lives: "en" installs the English
// translation the build made, "cs" (the texts as written) installs nothing.
class WindowLanguageInUse {
public:
    explicit WindowLanguageInUse(const QString& language);
    ~WindowLanguageInUse();
    bool installed = false;
};

// Key presses as the operator makes them, to the widget that has the focus
// (or to w when given).
void TypeText(QWidget* w, const QString& text);
void PressKey(QWidget* w, int key);

// Shows a top-level widget and makes it the active window, so that focus
// changes inside it reach its widgets as they do on a desktop.
bool ShowActive(QWidget* window);

// Moves the focus to w with the reason of a Tab press.
void TabTo(QWidget* w);
