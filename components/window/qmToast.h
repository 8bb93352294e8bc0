#pragma once
// TfmToast: a short tip that floats above the program's windows for a while
// ("保存成功" after a save). The main window keeps one and shows every tip
// through it: a tip shown while another is up takes its place. The toast
// never takes the focus, so the window the user works in stays active.
//
// A tip's time counts from when it is on the screen: the window system
// shows a new window only once the program's thread gets back to it, and a
// save that goes on working after its tip (the lists it refreshes, a slow
// book) would otherwise use the tip's whole time up before it is ever seen.
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QWindow;

class TfmToast : public QWidget {
    Q_OBJECT
public:
    // How long the windows show their tips.
    static constexpr int DefaultKeepTime = 1650;

    explicit TfmToast(QWidget* parent = nullptr);

    // Shows the text for keepTime milliseconds, painted at once; an earlier
    // tip still up is replaced and its time starts again.
    void ShowText(const QString& text, int keepTime = DefaultKeepTime);

    QString Text() const;
    const QTimer& HideTimer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the tip's window stands on the screen now.
    bool onScreen() const;

    QLabel* m_label;
    QTimer m_timer;
    // The tip shown last has been on the screen.
    bool m_seen = false;
    // How often its time ran out before it was seen.
    int m_unseenRounds = 0;
    QPointer<QWindow> m_watched;
};
