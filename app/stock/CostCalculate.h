#pragma once
// TfmCostCalculate: the costing mode of the station (automatic: the cost
// thread follows every ledger change; manual: changes only queue their
// products) and the manual calculation. The calculation runs on a thread of
// its own with a session of its own; while it runs the buttons are shut and
// the window does not close. A calculation that failed says so and does not
// offer the automatic mode as if it had succeeded.
#include "qmChildForm.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class TfmCostCalculate : public TqmChildForm {
    Q_OBJECT
public:
    static QString SuccessQuestion()
    {
        return QStringLiteral("你已经成功完成了成本计算,是否退出本窗口,并切换到“自动计算模式”？");
    }
    static QString FailedMessage()
    {
        return QStringLiteral(
            "成本计算没有全部完成，未计算的货品已记入错误日志，请检查后重新计算！");
    }

    explicit TfmCostCalculate(QWidget* parent = nullptr);
    ~TfmCostCalculate() override;

    // Saves the mode in the book first, then in the station's environment:
    // a mode the book refused is not taken.
    void SetAutoMode(bool value);
    bool IsRunning() const { return m_worker != nullptr; }

    QLabel* lblMode;
    QPushButton* btnMode;
    QWidget* pnlManual;
    QCheckBox* cxCheckAll;
    QPushButton* btnCalc;
    QProgressBar* pbRunning;
    QWidget* pnlState;
    QLabel* lblCount;
    QLabel* lblState;
    QPushButton* btnClose;

protected:
    // Held while the calculation runs; in automatic mode the cost thread is
    // woken as the window goes.
    void FormClose(TqmCloseAction& action) override;

private:
    void ShowMode();
    void ShowTaskState();
    void startCalculation();
    // Back on the window thread: the outcome of the worker.
    void calculationEnded(bool succeeded, const QString& error);

    std::unique_ptr<std::thread> m_worker;
};
