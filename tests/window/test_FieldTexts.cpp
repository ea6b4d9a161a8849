// The display fields' texts: set at once outside a tick; during one gathered
// and set together when it ends, the newest per field, so that the answers of
// one tick are painted in one pass.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStringList>

#include "window/FieldTexts.h"

namespace {

struct FieldTextsTest : ::testing::Test {
    QLineEdit temp{"EditTemp"};
    QLineEdit clock{"EditCasDeska"};
    QStringList changes;  // "field=text" in the order the fields changed
    TFieldTexts texts;
    void SetUp() override
    {
        for (QLineEdit* f : {&temp, &clock})
            QObject::connect(
                f, &QLineEdit::textChanged, [this, f](const QString& t) { changes << f->objectName() + "=" + t; });
        temp.setObjectName("temp");
        clock.setObjectName("clock");
    }
};

TEST_F(FieldTextsTest, OutsideATickATextIsSetAtOnceAndAnUnchangedOneIsNotTouched)
{
    texts.Show(&temp, "22.90");
    EXPECT_EQ(temp.text(), "22.90");
    texts.Show(&temp, "22.90");
    EXPECT_EQ(changes, QStringList{"temp=22.90"});
}

TEST_F(FieldTextsTest, DuringATickTextsWaitForItsEndAndTheNewestPerFieldWins)
{
    texts.Hold();
    texts.Show(&clock, "16.12.26 11:55:24");
    texts.Show(&temp, "22.88");
    texts.Show(&clock, "16.12.26 11:55:25");  // a second answer in the same tick
    EXPECT_EQ(temp.text(), "EditTemp");
    EXPECT_EQ(clock.text(), "EditCasDeska");
    EXPECT_TRUE(changes.isEmpty());

    texts.Release();
    EXPECT_EQ(changes, (QStringList{"clock=16.12.26 11:55:25", "temp=22.88"}));

    // The next tick holds again; what it gathered and did not change is not set anew.
    texts.Hold();
    texts.Show(&temp, "22.88");
    texts.Release();
    EXPECT_EQ(changes.size(), 2);
    texts.Show(&temp, "22.86");  // between ticks: at once
    EXPECT_EQ(temp.text(), "22.86");
}

// Decimal fields carry whatever characters the board sent: they are read in
// the board's character set, Windows-1250.
TEST_F(FieldTextsTest, TheBoardsBytesShowInItsCharacterSet)
{
    texts.Show(&temp, "2\x8A.9\xE8");
    EXPECT_EQ(temp.text(), QString::fromUtf8("2Š.9č"));
}

}  // namespace
