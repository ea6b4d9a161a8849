// The window's language: Czech, the language its texts are written in, or
// English from the translation the build makes (merovin_en.qm).
#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

// "en" or "cs": the --language option's value when given, else "en" when the
// desktop's first language is English and "cs" for any other.
QString WindowLanguage(const QString& option, const QLocale& desktop = QLocale::system());

// Where the translations are looked for: translations/ beside the program (a
// build tree) and ../share/merovin/translations from it (an install).
QStringList TranslationDirs();

// Installs the translation into language ("cs" needs none) from the first of
// dirs that holds it. Returns false, and leaves the texts Czech, when none does.
bool InstallTranslation(QCoreApplication& app, const QString& language, const QStringList& dirs = TranslationDirs());
