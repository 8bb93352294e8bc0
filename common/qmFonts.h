#pragma once
// The controls and templates name Windows fonts ("宋体", "微软雅黑", ...).
// Linux has none of them and fontconfig does not alias them, so every program
// maps them to the one CJK font the set-up installs, before any window shows.
#include <QString>

// The family every named Windows font falls back to.
QString DefaultCjkFamily();
// Maps the Windows font names to DefaultCjkFamily(); safe to call repeatedly.
void InstallFontSubstitutions();

// The Chinese locale as the program's default (month and day names of the
// date pop-ups, the file dialog's dates), whatever the session's LANG, and
// Qt's own texts (the buttons of a message box, the menus of an edit field)
// in Chinese, from the system's Qt translations, in every program of the
// system; false when the translations are not installed
// (qt6-translations-l10n), and the program goes on with Qt's texts in
// English. Safe to call repeatedly.
bool InstallQtTranslations();
