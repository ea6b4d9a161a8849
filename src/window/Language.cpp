/*
 * Turns the option or the desktop's locale into a language code, which then forms the name of the
 * translation file searched for in each directory in turn.
 */
#include "window/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

#include "platform/ProgramDir.h"

QString WindowLanguage(const QString& option, const QLocale& desktop)
{
    if (!option.isEmpty())
        return option;
    // The first of the desktop's languages (LANGUAGE, LC_MESSAGES, LANG ...).
    const QStringList preferred = desktop.uiLanguages();
    const QLocale first = preferred.isEmpty() ? desktop : QLocale(preferred.first());
    return first.language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("cs");
}

QStringList TranslationDirs()
{
    const QDir program(QString::fromStdString(platform::ProgramDirectory()));
    // For a program in /usr/bin the second entry becomes /usr/share/merovin/translations:
    // cleanPath folds the ".." by text alone.
    return {program.filePath(QStringLiteral("translations")),
        QDir::cleanPath(program.filePath(QStringLiteral("../share/merovin/translations")))};
}

bool InstallTranslation(QCoreApplication& app, const QString& language, const QStringList& dirs)
{
    if (language == QLatin1String("cs"))
        return true;
    // Owned by the application, since an installed translator must outlive this call: Qt keeps
    // only a pointer to it.
    auto* translator = new QTranslator(&app);
    for (const QString& dir : dirs) {
        if (translator->load(QStringLiteral("merovin_") + language, dir)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}
