#include "qmFonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

QString DefaultCjkFamily()
{
    return QStringLiteral("WenQuanYi Micro Hei");
}

void InstallFontSubstitutions()
{
    static const QStringList windowsFonts = {
        QStringLiteral("宋体"),     QStringLiteral("SimSun"),
        QStringLiteral("新宋体"),   QStringLiteral("NSimSun"),
        QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("黑体"),     QStringLiteral("SimHei"),
        QStringLiteral("楷体"),     QStringLiteral("KaiTi"),
        QStringLiteral("仿宋"),     QStringLiteral("FangSong"),
        QStringLiteral("Tahoma"),   QStringLiteral("Arial"),
        QStringLiteral("Segoe UI"), QStringLiteral("MS Sans Serif"),
    };
    const QString family = DefaultCjkFamily();
    for (const QString& name : windowsFonts)
        if (!QFont::substitutes(name).contains(family))
            QFont::insertSubstitution(name, family);
}

bool InstallQtTranslations()
{
    // Whatever the session's language: the calendar of a date box, the
    // dates of the file dialog and every date and number Qt writes by the
    // locale read as the cashier reads them.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                  QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    installed = qt;
    return true;
}
