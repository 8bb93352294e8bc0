#pragma once
// The print program's main window: the tasks still queued, with the error of
// any that failed or why CUPS holds it (one whose fate is unknown with its
// table, bill and dishes), the last ticket it could not take, a button that
// tries the failed ones again, and for the chosen tasks one that sends them
// to another printer (a printer name that was wrong) and one that deletes
// them. Closing it (its
// close box or Esc) only hides it; the program goes on printing. Shown at a
// station's request, it stands over the station's window as a dialog of the
// station would.
#include <QWidget>
#include <memory>

class QLabel;
class QWindow;
class QPushButton;
class QTreeWidget;
class TDvPrintSpool;

class TDvPrintWindow : public QWidget {
    Q_OBJECT
public:
    explicit TDvPrintWindow(TDvPrintSpool& spool, QWidget* parent = nullptr);

    ~TDvPrintWindow() override;

    // Shows the window in front; over the window of another program whose
    // native id owner is, when one is given.
    void ShowMain(quintptr owner = 0);
    // The native id of the window it was last shown over; 0 for none.
    quintptr Owner() const { return m_ownerId; }
    void Refresh();

    QTreeWidget* TaskList() const { return m_list; }
    QPushButton* RetryButton() const { return m_retry; }
    QPushButton* RedirectButton() const { return m_redirect; }
    QPushButton* RemoveButton() const { return m_remove; }
    // "待打印：… 打印失败：…".
    QLabel* StatusLabel() const { return m_status; }
    // The last ticket the program could not take, and why; hidden while
    // none.
    QLabel* RefusalLabel() const { return m_refusal; }
    // The printers the redirect offers: the installed ones and the PDF
    // targets.
    static QStringList PrinterChoices();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<qint64> chosen() const;
    void redirect();
    void remove();

    TDvPrintSpool& m_spool;
    QTreeWidget* m_list;
    QLabel* m_status;
    QLabel* m_refusal;
    QPushButton* m_retry;
    QPushButton* m_redirect;
    QPushButton* m_remove;
    // The other program's window it stands over.
    std::unique_ptr<QWindow> m_owner;
    quintptr m_ownerId = 0;
};
