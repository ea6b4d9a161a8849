// A captioned group of radio items in one column with an item index.
// The click signal comes whenever the index changes: from an operator's
// click on another item and from SetItemIndex. Clicking the item that is
// already selected raises nothing. Index -1: no item selected.
#pragma once
#include <QGroupBox>
#include <QStringList>

#include <vector>

class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const { return index_; }
    // Above the last item means the last, below -1 means -1.
    void SetItemIndex(int index);
    int Count() const { return int(buttons_.size()); }
    QRadioButton* Item(int index) const { return buttons_.at(size_t(index)); }

signals:
    void Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceItems();

    std::vector<QRadioButton*> buttons_;
    int index_ = -1;
};
