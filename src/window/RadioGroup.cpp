#include "window/RadioGroup.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

#include "window/RadioItem.h"

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent)
{
    // Inside another group Qt would name it by that group's caption.
    setAccessibleName(caption);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new TRadioItem(items[i], this);
        connect(item, &QAbstractButton::clicked, this, [this, i] { SetItemIndex(i); });
        buttons_.push_back(item);
    }
    PlaceItems();
}

void TRadioGroup::SetItemIndex(int index)
{
    index = std::clamp(index, -1, Count() - 1);
    if (index == index_) {
        if (index >= 0)
            buttons_[size_t(index)]->setChecked(true);
        return;
    }
    index_ = index;
    for (int i = 0; i < Count(); ++i)
        buttons_[size_t(i)]->setChecked(i == index);
    emit Click();
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    PlaceItems();
}

void TRadioGroup::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        PlaceItems();
}

// The items share the height below the caption in equal rows.
void TRadioGroup::PlaceItems()
{
    if (buttons_.empty())
        return;
    const QFontMetrics fm(font());
    const int top = fm.height();
    const int left = std::max(4, fm.height() / 2);
    const int bottom = 2;
    const int rows = Count();
    const int avail = std::max(rows, height() - top - bottom);
    for (int i = 0; i < rows; ++i) {
        const int y0 = top + avail * i / rows;
        const int y1 = top + avail * (i + 1) / rows;
        buttons_[size_t(i)]->setGeometry(left, y0, std::max(0, width() - left - 4), y1 - y0);
    }
}

// moc's code for the Qt class of RadioGroup.h, compiled with this file (cmake/BuildSpeed.cmake).
#include "moc_RadioGroup.cpp"
