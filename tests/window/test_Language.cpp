// The window's language: chosen by --language or the desktop, and every
// text of the window in English when English is chosen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "TempDir.h"
#include "WindowTestSupport.h"
#include "window/Language.h"
#include "window/RadioGroup.h"
#include "window/UHlav.h"
#include "window/WindowTimer.h"

namespace {

TEST(WindowLanguage, OptionElseTheDesktopsFirstLanguage)
{
    struct Case {
        const char* option;
        const char* desktop;
        const char* language;
    };
    // An option wins over the desktop. Without one, an English desktop of any country gives
    // English, and everything else, German and the neutral "C" locale included, falls back to
    // Czech.
    const Case cases[] = {
        {"", "en_US", "en"},
        {"", "en_GB", "en"},
        {"", "cs_CZ", "cs"},
        {"", "de_DE", "cs"},
        {"", "C", "cs"},
        {"cs", "en_US", "cs"},
        {"en", "cs_CZ", "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowLanguage(QLatin1String(c.option), QLocale(QLatin1String(c.desktop))), QLatin1String(c.language))
            << c.option << " on " << c.desktop;
}

TEST(WindowLanguage, InstallTranslation)
{
    TempDir empty;
    const QString source = QStringLiteral("Nacitat");
    // A function rather than a stored string: the lookup has to be repeated after each change of
    // language, in the context the window's own texts use.
    auto shown = [&] { return QCoreApplication::translate("TForm1", "Nacitat"); };
    {
        // The language is in use for as long as this object lives, hence the separate blocks.
        // Czech is the language of the source texts, so the lookup returns its input.
        const WindowLanguageInUse czech(QStringLiteral("cs"));
        EXPECT_TRUE(czech.installed);
        EXPECT_EQ(shown(), source);
    }
    {
        // One directory exists but is empty, the other does not exist. Both count as not found:
        // the call returns false and changes no text.
        EXPECT_FALSE(InstallTranslation(*QCoreApplication::instance(), QStringLiteral("en"),
            {QString::fromStdString(empty.Dir()), QStringLiteral("/nonexistent")}));
        EXPECT_EQ(shown(), source) << "no translation found: the texts stay Czech";
    }
    {
        const WindowLanguageInUse english(QStringLiteral("en"));
        EXPECT_TRUE(english.installed);
        EXPECT_EQ(shown(), "Read");
    }
    // The English object went out of scope with its block, and the source text is back, so one
    // test's language does not leak into the next.
    EXPECT_EQ(shown(), source);
}

// Every text a window shows or hands to assistive technology, by where it is.
std::map<QString, QString> WindowTexts(TForm1& form)
{
    std::map<QString, QString> texts;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (qobject_cast<QTabBar*>(w->parentWidget()))
            continue;  // the tab bar's scroll buttons: Qt's own texts
        QString where = w->objectName();
        // Widgets without a name, such as radio items, are keyed by their parent's name and their
        // position among its children. Two windows built the same way give the same keys, whatever
        // the language.
        if (where.isEmpty())
            where = w->parentWidget()->objectName() + QLatin1Char('/')
                + QString::number(w->parentWidget()->children().indexOf(w));
        // Empty texts are not stored, so a hint present in one language but missing in the other
        // changes the size of the map.
        auto add = [&](const char* what, const QString& text) {
            if (!text.isEmpty())
                texts[where + QLatin1Char(' ') + QLatin1String(what)] = text;
        };
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add("caption", b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add("caption", g->title());
        if (auto* l = qobject_cast<QLabel*>(w))
            add("caption", l->text());
        add("name", w->accessibleName());
        add("description", w->accessibleDescription());
        add("hint", w->toolTip());
    }
    for (int i = 0; i < form.PageControl1->count(); ++i) {
        texts[QStringLiteral("tab %1").arg(i)] = form.PageControl1->tabText(i);
        // Stored even when empty, unlike the widgets' texts. A tab without a hint would therefore
        // be equal in both languages and fail the comparison as untranslated.
        texts[QStringLiteral("tab hint %1").arg(i)] = form.PageControl1->tabToolTip(i);
    }
    return texts;
}

// Texts that English writes as Czech does.
bool SameInBoth(const QString& text)
{
    // Whole texts, compared exactly. A text added to the window that reads the same in both
    // languages must be listed here, or the test below reports it as left in Czech.
    static const QStringList same
        = {"Start 0", "Start 1", "PC", "Stop", "Start", "1x", "Clear", "STOP", "A PC", "Com1", "Com2", "Com3", "Com4"};
    return same.contains(text);
}

TEST(WindowLanguage, EveryTextOfTheWindowHasItsEnglish)
{
    TempDir dir;
    const std::string settings = dir.Path("Merovin.ini");
    auto texts = [&](const QString& language) {
        // Declared before the form, so the language is in use while the window is built and is
        // given back after the window is destroyed. The returned map holds copies and outlives
        // both.
        const WindowLanguageInUse inUse(language);
        EXPECT_TRUE(inUse.installed);
        TForm1 form(settings);
        form.Timer1->SetEnabled(false);
        return WindowTexts(form);
    };
    const auto czech = texts(QStringLiteral("cs"));
    const auto english = texts(QStringLiteral("en"));
    // Equal sizes, together with each Czech key being found in the English map below, mean that
    // both windows have exactly the same places.
    ASSERT_EQ(czech.size(), english.size());
    EXPECT_EQ(czech.at("ButtonMezi01 caption"), "Mezi 01");
    EXPECT_EQ(english.at("ButtonMezi01 caption"), "Lap 01");
    EXPECT_EQ(english.at("GroupBox3 caption"), "Manual lap capture");
    EXPECT_EQ(english.at("tab 0"), "Board");
    for (const auto& [where, text] : czech) {
        SCOPED_TRACE(where.toStdString() + ": " + text.toStdString());
        ASSERT_EQ(english.count(where), 1u);
        if (!SameInBoth(text)) {
            EXPECT_NE(english.at(where), text) << "left in Czech";
        }
    }
}

// The browser console names its controls with the window's captions, in
// both languages: src/web/captions.json must say what the window says.
TEST(WindowLanguage, TheBrowserConsoleCarriesTheWindowsCaptions)
{
    // Read from the source tree, whose path is set at build time, so the test does not depend on
    // the directory it is started in.
    const nlohmann::json captions
        = nlohmann::json::parse(ReadFile(std::string(MEROVIN_SOURCE_DIR) + "/src/web/captions.json"));
    TempDir dir;
    for (const char* language : {"cs", "en"}) {
        SCOPED_TRACE(language);
        const WindowLanguageInUse inUse{QLatin1String(language)};
        ASSERT_TRUE(inUse.installed);
        TForm1 form(dir.Path("Merovin.ini"));
        form.Timer1->SetEnabled(false);
        const auto texts = WindowTexts(form);
        const nlohmann::json& page = captions.at(language);
        // Keeps the loop below from passing on a page that is nearly empty.
        ASSERT_GT(page.size(), 20u);
        for (const auto& [name, caption] : page.items()) {
            // Arrays hold the items of radio groups, which have no single caption; they are
            // compared after this loop.
            if (caption.is_array())
                continue;
            // Goes from the file to the window: each name must belong to a control with a caption,
            // while the file may name fewer controls than the window has.
            const auto it = texts.find(QString::fromStdString(name) + QStringLiteral(" caption"));
            ASSERT_NE(it, texts.end()) << name;
            EXPECT_EQ(it->second.toStdString(), caption.get<std::string>()) << name;
        }
        // The file has one list for the stopwatch states, compared here with the first of the two
        // groups.
        const std::pair<const char*, TRadioGroup*> groups[]
            = {{"RadioGroupModZobr.items", form.RadioGroupModZobr}, {"RadioGroupStop.items", form.RadioGroupStop0}};
        for (const auto& [name, group] : groups) {
            const auto& items = page.at(name);
            // Fatal, because the loop below uses the group's count to index the file's list.
            ASSERT_EQ(int(items.size()), group->Count()) << name;
            for (int i = 0; i < group->Count(); ++i)
                EXPECT_EQ(group->Item(i)->text().toStdString(), items[size_t(i)].get<std::string>()) << name << " " << i;
        }
    }
}

}  // namespace
