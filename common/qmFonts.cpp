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

namespace {

// Words of Qt's file dialogs that Qt's own Chinese translations leave in
// English (the type column names a folder "Folder").
class TqmQtTextsBeyondQt : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        if (qstrcmp(sourceText, "Folder") == 0 || qstrcmp(sourceText, "File Folder") == 0)
            return QStringLiteral("文件夹");
        if (qstrcmp(sourceText, "Drive") == 0)
            return QStringLiteral("驱动器");
        return QString();
    }
};

} // namespace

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
    QCoreApplication::installTranslator(new TqmQtTextsBeyondQt(QCoreApplication::instance()));
    installed = qt;
    return true;
}
