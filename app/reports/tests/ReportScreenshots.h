#pragma once
// Windows are reviewed by looking at them: a picture of each under the
// build folder (build/screenshots/).
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

inline void saveScreenshot(QWidget* window, const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
