/*
 * Declares a start-up window whose owner reports each step through SetProgress; the accessors hand
 * out child widgets that die with the window.
 */
#pragma once
// The picture shown while the server program starts.
#include <QColor>
#include <QWidget>

class QLabel;
class QProgressBar;

class TfmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfmSplash(QWidget* parent = nullptr);

    void SetProgress(int progress, const QString& note, const QColor& fontColor = Qt::white);

    QLabel* NoteText() const { return m_note; }
    QProgressBar* ProgressBar() const { return m_progress; }

private:
    QLabel* m_note = nullptr;
    QProgressBar* m_progress = nullptr;
};
