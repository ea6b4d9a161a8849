// An integer field with up and down buttons. Unlike a QSpinBox it lets the
// operator type freely: the limits are applied only when the field is left,
// and the change signal comes on every change of the text, so a half-typed
// "12" is the value 12 until the field is left.
#pragma once
#include <QLineEdit>

class QToolButton;

class TSpinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    void SetLimits(int minValue, int maxValue);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }

    // The text read as an integer; 0 when it is not one (also when empty).
    int Value() const;
    // Brings the value into the limits and shows it.
    void SetValue(int value);

    // Up and down buttons and arrow keys.
    void StepBy(int steps);

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Clamp(int value) const;
    void PlaceButtons();

    int min_ = 0;
    int max_ = 100;
    QToolButton* up_;
    QToolButton* down_;
};
