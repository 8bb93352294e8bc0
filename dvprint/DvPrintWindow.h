#pragma once
// The print program's main window: the tasks still queued, with the error of
// any that failed, and a button that tries the failed ones again. Closing it
// only hides it; the program goes on printing.
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class TDvPrintSpool;

class TDvPrintWindow : public QWidget {
    Q_OBJECT
public:
    explicit TDvPrintWindow(TDvPrintSpool& spool, QWidget* parent = nullptr);

    // Shows the window in front.
    void ShowMain();
    void Refresh();

    QTreeWidget* TaskList() const { return m_list; }
    QPushButton* RetryButton() const { return m_retry; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TDvPrintSpool& m_spool;
    QTreeWidget* m_list;
    QLabel* m_status;
    QPushButton* m_retry;
};
