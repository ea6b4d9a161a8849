// The log page: a read-only multi-line text field whose lines are the lines
// the log console writes. A memo with no lines counts 0 (an empty document
// still holds one empty block, so "no lines" is kept apart from "one empty
// line"). Appending keeps the view at the end only when it was at the end.
#pragma once
#include <QPlainTextEdit>

#include "support/CRTmemo.h"

class TMemo : public QPlainTextEdit, public TMemoLines {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    int Count() const override;
    void DeleteFirst() override;
    void Append(const std::string& line) override;
    void Clear();

    // The text of one line, 0 first.
    QString Line(int index) const;

    // The 8-bit log text as shown: control characters that would break the
    // line (LF, CR, ...) become their visible symbols.
    static QString ShownText(const std::string& line);

private:
    bool empty_ = true;
};
