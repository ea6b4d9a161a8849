// The error box of the window: an error's message with a full stop appended,
// titled with the application's title. A handler can take the place of the
// box (tests record the messages instead of waiting for a click).
#pragma once
#include <QString>

#include <functional>

class QWidget;

using TErrorBoxHandler = std::function<void(const QString& text)>;

// Shows "<message>." in a modal error box (or hands it to the handler).
void ShowErrorBox(QWidget* parent, const QString& message);

// Replaces the box; an empty handler brings the box back. Returns the previous one.
TErrorBoxHandler SetErrorBoxHandler(TErrorBoxHandler handler);
