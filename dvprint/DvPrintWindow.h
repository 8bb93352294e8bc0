#pragma once
// The print program's main window: the tasks still queued, with the error of
// any that failed or why CUPS holds it, a button that tries the failed ones
// again, and for the chosen tasks one that sends them to another printer
// (a printer name that was wrong) and one that deletes them. Closing it only
// hides it; the program goes on printing.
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
    QPushButton* RedirectButton() const { return m_redirect; }
    QPushButton* RemoveButton() const { return m_remove; }
    // "待打印：… 打印失败：…".
    QLabel* StatusLabel() const { return m_status; }
    // The printers the redirect offers: the installed ones and the PDF
    // targets.
    static QStringList PrinterChoices();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QList<qint64> chosen() const;
    void redirect();
    void remove();

    TDvPrintSpool& m_spool;
    QTreeWidget* m_list;
    QLabel* m_status;
    QPushButton* m_retry;
    QPushButton* m_redirect;
    QPushButton* m_remove;
};
