#pragma once
// Answers a modal window the way a user does: the test says what to do once
// the window is up, then calls what shows it.
#include <QApplication>
#include <QTimer>
#include <functional>

// Runs answer on the top modal window of type Window once it is up (shown
// and laid out); once only. A watch that owner outlives (a test that ended
// before the window came) goes with the owner.
template <class Window>
void WhenShown(std::function<void(Window*)> answer, QObject* owner = nullptr)
{
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(window);
    });
    poll->start();
}
