#pragma once
// TfmWelcome: the small window the program shows while it starts: a progress
// bar with a note on the step it is at, and the program's version.
#include <QList>
#include <QPair>
#include <QWidget>

class QLabel;
class QProgressBar;

class TfmWelcome : public QWidget {
    Q_OBJECT
public:
    explicit TfmWelcome(QWidget* parent = nullptr);

    // Sets the bar (0 to 100) and the note, and repaints at once.
    void SetProgress(int progress, const QString& note);
    // Every step shown so far, in order, so a start that went wrong can be
    // told by where it stopped.
    const QList<QPair<int, QString>>& Steps() const { return m_steps; }

    QProgressBar* cxProgressBar = nullptr;
    QLabel* cxLabelNote = nullptr;
    QLabel* cxLabelVersion = nullptr;

private:
    QList<QPair<int, QString>> m_steps;
};
