#pragma once
// Where the tests of the program leave pictures of its windows for review:
// QM_SCREENSHOT_DIR when set, else screenshots/ in the build folder.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

inline bool SaveScreenshot(QWidget& window, const QString& name)
{
    QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    const QImage picture = window.grab().toImage();
    return !picture.isNull() && picture.save(QDir(folder).filePath(name));
}
