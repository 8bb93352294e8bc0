#pragma once
// TfmMain: the main window of the cashier program. For now it holds the area
// the child windows open in, a caption and status line naming the operator,
// the station and the book, and the commands to switch the operator and to
// leave; the full caption bar, menus and the cashier home screen come later.
//
// While it is open the program answers on the local socket named after the
// main window, so the print program and the ordering server know that a
// station runs on this machine.
#include "qmLocalChannel.h"

#include <QLockFile>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class TqmAppEnv;

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(TqmAppEnv& env, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Asked before the window closes; false keeps it open.
    std::function<bool()> CloseQuery;
    // Runs once the window has closed.
    std::function<void()> OnClosed;
    // The command "切换操作员".
    std::function<void()> SwitchOperator;

    // Closes without CloseQuery (the program restarts).
    void CloseWithoutQuery();

    QMdiArea* MdiArea() const { return m_mdiArea; }
    QAction* actSwitchOperator = nullptr;
    QAction* actExit = nullptr;
    QLabel* lblStatus = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* m_mdiArea = nullptr;
    bool m_skipQuery = false;
    bool m_closed = false;
    std::unique_ptr<QLockFile> m_instanceLock;
    TqmLocalListener m_window;
};
