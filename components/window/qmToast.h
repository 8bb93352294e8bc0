#pragma once
// TfmToast: a short tip that floats above the program's windows for a while
// ("保存成功" after a save). The main window keeps one and shows every tip
// through it: a tip shown while another is up takes its place. The toast
// never takes the focus, so the window the user works in stays active.
#include <QTimer>
#include <QWidget>

class QLabel;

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

private:
    QLabel* m_label;
    QTimer m_timer;
};
