// The texts the polling cycle puts in the window's display fields. During a
// tick they are gathered, and set together when the tick ends: the fields
// that changed are then painted in one pass of the window's painting, between
// ticks, instead of one pass per answer inside the tick's waits. Outside a
// tick a text is set at once.
#pragma once
#include <string>
#include <utility>
#include <vector>

class QLineEdit;

class TFieldTexts {
public:
    // From now on texts are gathered; the newest one per field is kept.
    void Hold();
    // Sets the gathered texts in the order their fields were first given one,
    // and sets texts at once again.
    void Release();
    // A field whose text stays is not touched, so that it is not repainted
    // for nothing.
    void Show(QLineEdit* field, const std::string& text);

private:
    static void Set(QLineEdit* field, const std::string& text);

    bool holding_ = false;
    std::vector<std::pair<QLineEdit*, std::string>> held_;
};
