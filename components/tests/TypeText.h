#pragma once
// A finger on the keyboard of an entry window: Chinese text as the input
// method commits it, and a line edit typed over.
#include "qmHintBalloon.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

inline void TypeText(QWidget* editor, const QString& text)
{
    editor->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(editor, &commit);
}

inline void ReplaceText(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The widget a key pressed now reaches: an open drop-down takes the keyboard
// from its window.
inline QWidget* KeyTarget()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

// Keys pressed one after another, each where the keyboard is at that moment;
// a character beyond ASCII as an input method commits it there.
inline void PressKeys(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClicks(KeyTarget(), QString(c));
            continue;
        }
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QCoreApplication::sendEvent(KeyTarget(), &commit);
    }
}

inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(KeyTarget(), key, modifiers);
}

// The text of the hint balloon shown now; empty when none shows.
inline QString ShownHintText()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* balloon = qobject_cast<TqmHintBalloon*>(w); balloon && balloon->isVisible())
            return balloon->Text();
    return QString();
}

// A day typed into a date box by keys, then Tab: over its whole text (Ctrl+A
// first), or into it as it shows (a box shown empty).
inline void TypeDay(QWidget* box, const QString& text, bool overWholeText = true)
{
    box->activateWindow();
    box->setFocus();
    if (overWholeText)
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}
