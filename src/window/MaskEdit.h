// A masked edit field of letters and digits, every position required.
// Leaving it after an edit with an empty position is refused: a beep, the
// focus goes back to the first empty position and an error box says
// "Invalid input value.  Use escape key to abandon changes." Escape puts back
// the text from before the edit.
#pragma once
#include <QLineEdit>

class TMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    // positions: how many letters or digits; blank: shown in an empty position.
    explicit TMaskEdit(int positions = 2, QChar blank = QLatin1Char('_'), QWidget* parent = nullptr);

    // The characters of the field; an empty position gives a space.
    QString Text() const;
    void SetText(const QString& text);

    static constexpr const char* InvalidInputMessage
        = QT_TRANSLATE_NOOP("TMaskEdit", "Invalid input value.  Use escape key to abandon changes");

    // What leaving the field checks: true when it may be left.
    bool ValidateEdit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Refuse();

    int positions_;
    QChar blank_;
    QString saved_;  // the text before the edit, for Escape
    bool refusing_ = false;
};
