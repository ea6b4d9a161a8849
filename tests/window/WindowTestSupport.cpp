/*
 * Gives the window tests one shared QApplication and lets them act as the operator. A GoogleTest
 * environment, registered while statics are initialised, makes the application before the first
 * test and deletes it after the last. Two scope objects change program-wide state, the error box
 * handler and the translators, and undo it when destroyed. Keys go out through sendEvent, so a
 * widget has handled them when the call returns.
 */
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTranslator>
#include <QWidget>

#include <sstream>

#include "channels/Units.h"
#include "window/Language.h"
#include "window/QtEventPump.h"

namespace {

// The application object of the window tests, made once before the first test.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        InitUnits();
        // QApplication keeps references to argc and argv for its whole life, so they must outlast
        // SetUp.
        static int argc = 1;
        static char name[] = "window_tests";
        static char* argv[] = {name, nullptr};
        TQtEventPump::ChooseEventDispatcher();  // as the program does
        app_ = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Merovin"));
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

ErrorBoxRecorder::ErrorBoxRecorder()
{
    // The handler captures this, so it must not stay installed once the recorder is gone.
    previous_ = SetErrorBoxHandler([this](const QString& text) { shown << text; });
}

ErrorBoxRecorder::~ErrorBoxRecorder() { SetErrorBoxHandler(std::move(previous_)); }

WindowLanguageInUse::WindowLanguageInUse(const QString& language)
{
    installed = InstallTranslation(*QCoreApplication::instance(), language, {QStringLiteral(MEROVIN_TRANSLATIONS_DIR)});
}

WindowLanguageInUse::~WindowLanguageInUse()
{
    // No pointer to the translator is kept; it is found again as a direct child of the
    // application.
    for (auto* t : QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

void TypeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // Looked up for each character, because a key may move the focus.
        QWidget* target = w ? w : QApplication::focusWidget();
        // Qt's letter keys have upper-case codes: "a" is sent as key 0x41, with "a" as its text.
        const int key = c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

void PressKey(QWidget* w, int key)
{
    QWidget* target = w ? w : QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

bool ShowActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    return QApplication::activeWindow() == window;
}

void TabTo(QWidget* w) { w->setFocus(Qt::TabFocusReason); }
