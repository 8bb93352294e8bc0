/*
 * Switches the book between automatic and manual costing, and in manual mode runs the costing on a
 * thread of its own. ShowMode reads the station's copy of the mode and shows either the manual
 * panel or the background task's state. startCalculation shuts the buttons and starts the worker,
 * which posts its result to the window thread, where calculationEnded joins it and opens the
 * buttons again. A set m_worker means a run is under way: it blocks a second start and the closing
 * of the window, and only the window thread touches it.
 */
#include "CostCalculate.h"

#include "qmAppEnv.h"
#include "qmCostCalcTaskThread.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmStockService.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Without an application environment the mode counts as manual.
bool autoMode()
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    return env && env->IsAutoCalcCost;
}

// The station's copy of the costing mode as the book holds it now: another
// station may have switched it since this one logged in.
void followBookMode()
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    TqmDataSetPtr business = TSettingService::GetBusinessSetting();
    // An absent or empty setting leaves the station's copy as it was.
    if (env && business && !business->Eof())
        env->IsAutoCalcCost = business->AsBoolean(QStringLiteral("IsAutCalculateCost"));
}

// A label that answers a click, for the state panel.
class TClickPanel : public QWidget {
public:
    std::function<void()> OnClick;
    using QWidget::QWidget;

protected:
    // Plain labels leave mouse events to their parent, so a click on one of the texts inside the
    // panel arrives here too.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (OnClick)
            OnClick();
    }
};

} // namespace

TfmCostCalculate::TfmCostCalculate(QWidget* parent)
    : TqmChildForm(parent)
{
    setObjectName(QStringLiteral("fmCostCalculate"));
    setWindowTitle(QStringLiteral("货品成本计算"));
    FPermissionID = QStringLiteral("_STOCK_COST_CALC");
    SetMdiChild(false);
    setMinimumWidth(520);
    auto* box = new QVBoxLayout(this);
    auto* what = new QLabel(
        QStringLiteral(
            "一、什么是成本计算？\n"
            "货品的成本按“移动平均法”计算：每一笔入库后，结存金额除以结存数量即为新的成本单价。\n"
            "二、什么自动计算与手动计算成本？\n"
            "自动计算：单据保存后，后台立即重新计算相关货品的成本；"
            "手动计算：单据只记下需要计算的货品，由你在本窗口开始计算。"),
        this);
    what->setWordWrap(true);
    box->addWidget(what);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(QStringLiteral("当前成本计算模式："), this));
    lblMode = new QLabel(this);
    lblMode->setObjectName(QStringLiteral("lblMode"));
    modeRow->addWidget(lblMode, 1);
    btnMode = new QPushButton(this);
    btnMode->setObjectName(QStringLiteral("btnMode"));
    btnMode->setMinimumHeight(44);
    modeRow->addWidget(btnMode);
    box->addLayout(modeRow);

    // The manual controls share one parent, so ShowMode can show or hide them together.
    pnlManual = new QWidget(this);
    auto* manual = new QVBoxLayout(pnlManual);
    manual->addWidget(new QLabel(QStringLiteral("手动计算货品的成本价和结存数量"), pnlManual));
    auto* checkRow = new QHBoxLayout;
    cxCheckAll = new QCheckBox(QStringLiteral("计算所进销存数据"), pnlManual);
    cxCheckAll->setObjectName(QStringLiteral("cxCheckAll"));
    checkRow->addWidget(cxCheckAll);
    checkRow->addWidget(new QLabel(QStringLiteral("(自动补全遗漏的登帐记录)"), pnlManual));
    checkRow->addStretch(1);
    manual->addLayout(checkRow);
    btnCalc = new QPushButton(QStringLiteral("开始手动计算"), pnlManual);
    btnCalc->setObjectName(QStringLiteral("btnCalc"));
    btnCalc->setMinimumHeight(44);
    manual->addWidget(btnCalc);
    pbRunning = new QProgressBar(pnlManual);
    pbRunning->setObjectName(QStringLiteral("pbRunning"));
    pbRunning->setRange(0, 0); // how long it takes is not known beforehand
    pbRunning->setVisible(false);
    manual->addWidget(pbRunning);
    box->addWidget(pnlManual);

    auto* state = new TClickPanel(this);
    pnlState = state;
    auto* stateRow = new QHBoxLayout(pnlState);
    stateRow->addWidget(new QLabel(QStringLiteral("后台自动运行状态:"), pnlState));
    stateRow->addWidget(new QLabel(QStringLiteral("启动后已计算了"), pnlState));
    lblCount = new QLabel(pnlState);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    stateRow->addWidget(lblCount);
    lblState = new QLabel(pnlState);
    lblState->setObjectName(QStringLiteral("lblState"));
    stateRow->addWidget(lblState, 1);
    box->addWidget(pnlState);
    // The count and state are a snapshot; a click on the panel reads them again from the
    // background task.
    state->OnClick = [this] { ShowTaskState(); };

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setMinimumSize(100, 44);
    buttons->addWidget(btnClose);
    box->addLayout(buttons);

    connect(btnMode, &QPushButton::clicked, this, [this] {
        // Reads the book first, so that the switch turns round the mode now in force and not a
        // copy another station has made stale.
        TqmGuarded(this, [this] {
            followBookMode();
            SetAutoMode(!autoMode());
        });
    });
    connect(btnCalc, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { startCalculation(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // A book that cannot be read now leaves the station's own copy shown;
    // the mode button reads the book again before it switches.
    try {
        followBookMode();
    } catch (const TqmException&) {
    }
    ShowMode();
}

TfmCostCalculate::~TfmCostCalculate()
{
    // A window is only let go once its calculation ended; a program that
    // ends meanwhile waits for it here rather than leave it running alone.
    if (m_worker && m_worker->joinable())
        m_worker->join();
}

void TfmCostCalculate::ShowMode()
{
    // Texts, panels and height all follow from this one reading, so the method has to be called
    // again after each change of the mode, as SetAutoMode does.
    const bool automatic = autoMode();
    btnMode->setText(automatic ? QStringLiteral("切换到手动方式")
                               : QStringLiteral("切换到自动方式"));
    lblMode->setText(automatic ? QStringLiteral("自动计算") : QStringLiteral("手动计算"));
    pnlManual->setVisible(!automatic);
    pnlState->setVisible(automatic);
    if (automatic)
        ShowTaskState();
    resize(width(), automatic ? 340 : 480);
}

void TfmCostCalculate::ShowTaskState()
{
    // There may be no background task; then the count shows 0 and the state stays blank. The
    // finished text appears only once something has been calculated.
    TCostCalcTaskThread* task = TCostCalcTaskThread::GetTask();
    const int count = task ? task->CalcCount() : 0;
    lblCount->setText(QString::number(count) + QStringLiteral("次"));
    if (task && task->IsCalcing())
        lblState->setText(QStringLiteral("正在计算中..."));
    else
        lblState->setText(count == 0 ? QString() : QStringLiteral("内容计算完成"));
}

void TfmCostCalculate::SetAutoMode(bool value)
{
    TqmDataSetPtr setting = TSettingService::GetBusinessSetting();
    // A book without a setting record gets one here; otherwise the existing record is changed.
    if (setting->IsEmpty())
        setting->Append();
    else
        setting->Edit();
    setting->SetValue(QStringLiteral("IsAutCalculateCost"), value ? 1 : 0);
    setting->Post();
    // The book first: when it refuses, the station keeps the mode it had.
    TSettingService::SaveBusinessSetting(setting.get());
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
        env->IsAutoCalcCost = value;
    ShowMode();
}

void TfmCostCalculate::startCalculation()
{
    // One run at a time: assigning over a thread that is still joinable would end the program.
    if (m_worker)
        return;
    // Read here because widgets belong to the window thread; the worker gets only the plain value.
    const bool all = cxCheckAll->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{btnCalc, btnMode, btnClose, cxCheckAll})
        w->setEnabled(false);
    pbRunning->setVisible(true);
    // Turns null when the window is destroyed, so a result that arrives later finds no window and
    // is dropped.
    QPointer<TfmCostCalculate> self(this);
    // The thread's own session: a book connection belongs to one thread.
    m_worker = std::make_unique<std::thread>([self, all] {
        bool succeeded = false;
        QString error;
        // Errors are carried out as text, because an exception that leaves a thread function ends
        // the whole program.
        try {
            // The missing ledger entries are filled in before the costing, which then counts them.
            // If this throws, the costing is skipped and error is set.
            if (all)
                TStockService::RebuildBillLineFlow();
            succeeded = TStockService::CalculateAllProductCost(all);
        } catch (const TqmException& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Has to run on this thread, whose session it frees, and comes after the try block so that
        // it happens after a caught error too.
        TqmSession::FreeCurrentThreadSession();
        // Queued to the application object and not to the window, which may be gone by then. The
        // window is touched only inside the posted function, on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, succeeded, error] {
                if (self)
                    self->calculationEnded(succeeded, error);
            },
            Qt::QueuedConnection);
    });
}

void TfmCostCalculate::calculationEnded(bool succeeded, const QString& error)
{
    // The wait is short, since posting this call was the worker's last step. Joining must come
    // before the reset: destroying a joinable thread ends the program.
    if (m_worker && m_worker->joinable())
        m_worker->join();
    // Has to be cleared before the close() further down, because FormClose refuses as long as it
    // is set.
    m_worker.reset();
    pbRunning->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{btnCalc, btnMode, btnClose, cxCheckAll})
        w->setEnabled(true);
    TqmWindows& windows = TqmWindows::GetWindows();
    if (!error.isEmpty()) {
        // The ledger could not be rebuilt: nothing was calculated.
        windows.ShowMessage(error, this);
        return;
    }
    // No exception, yet the costing reported failure: this gets its own message, and the mode
    // stays manual.
    if (!succeeded) {
        windows.ShowMessage(FailedMessage(), this);
        return;
    }
    // After a successful run the user may go over to automatic costing; any answer but OK leaves
    // both mode and window as they are.
    if (windows.ShowQuestion(SuccessQuestion(), QMessageBox::Ok | QMessageBox::Cancel, this) !=
        QMessageBox::Ok)
        return;
    TqmGuarded(this, [this] {
        // Closes only after the switch has gone through; if saving the setting throws, close() is
        // not reached.
        SetAutoMode(true);
        close();
    });
}

void TfmCostCalculate::FormClose(TqmCloseAction& action)
{
    // The disabled button covers only one way of closing; this also stops the others, such as the
    // title bar, until the run is over.
    if (m_worker) {
        action = TqmCloseAction::caNone;
        return;
    }
    // In automatic mode closing wakes the background costing, whether or not the mode was changed
    // in this window.
    if (autoMode())
        TCostCalcTaskThread::WakeUp();
    TqmChildForm::FormClose(action);
}
