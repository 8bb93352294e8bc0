#pragma once
// What the window tests of the front of house share: acting on a modal
// window once it shows, and the screenshots windows are reviewed by.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs action on the modal window of the class once it is shown and its
// input lock is over.
template <class T>
void whenShown(std::function<void(T*)> action)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<T*>(w);
            if (form && form->isVisible() && form->isEnabled()) {
                poll->stop();
                poll->deleteLater();
                action(form);
                return;
            }
        }
    });
    poll->start();
}

// Types text as the keyboard would, Chinese included.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Windows are reviewed by looking at them: a picture of each under the
// build folder (build/screenshots/).
inline void saveScreenshot(QWidget* window, const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
