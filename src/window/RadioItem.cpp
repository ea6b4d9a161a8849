#include "window/RadioItem.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// Qt's own interface of a button that is not auto-exclusive calls it a check
// box, and its toggle action flips the state without the click the group
// listens to. This one reports a radio button and clicks.
class TRadioItemAccessible : public QAccessibleWidget {
public:
    explicit TRadioItemAccessible(TRadioItem* item)
        : QAccessibleWidget(item, QAccessible::RadioButton)
    {
    }

    // The caption, not the group's, which Qt gives a widget inside a group box.
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!Item()->accessibleName().isEmpty())
            return Item()->accessibleName();
        return Item()->text().remove(QLatin1Char('&'));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Item()->isChecked();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    // As a click does: a disabled item or the one already chosen does nothing.
    void doAction(const QString& action) override
    {
        if (action == pressAction() || action == toggleAction())
            Item()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TRadioItem* Item() const { return static_cast<TRadioItem*>(widget()); }
};

QAccessibleInterface* RadioItemAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TRadioItem") && object && object->isWidgetType())
        return new TRadioItemAccessible(static_cast<TRadioItem*>(object));
    return nullptr;
}

}  // namespace

TRadioItem::TRadioItem(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(RadioItemAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setAutoExclusive(false);
}

void TRadioItem::nextCheckState()
{
    if (!isChecked())
        setChecked(true);
}

// moc's code for the Qt class of RadioItem.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_RadioItem.cpp"
