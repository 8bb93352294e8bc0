/*
 * Lets the user tick business days, runs the raw material consumption for them on a worker thread
 * and shows the resulting stock issues. LoadDates fills the day grid, and the ticks there, read
 * through checkedDates, decide what LoadSales, LoadTakes and run work on. run holds back the cost
 * thread, disables the controls and starts the worker, which touches no widget itself but queues
 * dayDone and runEnded to the GUI thread. runEnded joins the worker, undoes what run set up and
 * reloads the days. A non-null m_worker marks a run in progress, during which the window refuses
 * to close.
 */
#include "BOMCalculate.h"

#include "EntryListForm.h"
#include "StockLookups.h"
#include "StockTake.h"
#include "qmAppEnv.h"
#include "qmCostCalcTaskThread.h"
#include "qmCurrency.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"
#include "qmStockConsumeService.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QTableWidget* makeGrid(QWidget* parent, const char* name, const QStringList& headers)
{
    auto* grid = new QTableWidget(0, int(headers.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setDefaultSectionSize(36);
    return grid;
}

// Fills a grid with the fields of a dataset, one column each.
void fillGrid(QTableWidget* grid, const TqmDataSet* rows, const QStringList& fields)
{
    // Emptied before the null check, so a missing dataset leaves an empty grid and not the rows of
    // the last query.
    grid->setRowCount(0);
    if (!rows)
        return;
    int row = 0;
    for (int r = 0; r < rows->RecordCount(); ++r, ++row) {
        grid->insertRow(row);
        for (int c = 0; c < fields.size(); ++c)
            grid->setItem(
                row, c,
                new QTableWidgetItem(VarToString(rows->ValueAt(r, rows->FindField(fields[c])))));
    }
}

QPushButton* button(QWidget* parent, QBoxLayout* row, const QString& text, const char* name)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(44);
    row->addWidget(b);
    return b;
}

} // namespace

TfmBOMCalculate::TfmBOMCalculate(QWidget* parent)
    : TqmChildForm(parent)
{
    setObjectName(QStringLiteral("fmBOMCalculate"));
    setWindowTitle(QStringLiteral("计算原料消耗"));
    SetMdiChild(false);
    resize(860, 600);
    auto* box = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    box->addWidget(pages, 1);

    auto* calcPage = new QWidget;
    auto* calc = new QVBoxLayout(calcPage);
    auto* top = new QHBoxLayout;
    cxCheckPending = new QCheckBox(QStringLiteral("只显示待计算日期"), calcPage);
    cxCheckPending->setObjectName(QStringLiteral("cxCheckPending"));
    // Ticked before its toggled signal is connected below, so building the window does not query
    // the book. LoadData does the first load.
    cxCheckPending->setChecked(true);
    top->addWidget(cxCheckPending);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("消耗原料所在仓库:"), calcPage));
    qmLookupStock = new TqmLookupComboBox(calcPage);
    qmLookupStock->setObjectName(QStringLiteral("qmLookupStock"));
    StockLookups::SetupCodeName(qmLookupStock, QStringLiteral("StockID"), QStringLiteral("仓库"));
    qmLookupStock->setMinimumWidth(200);
    top->addWidget(qmLookupStock);
    calc->addLayout(top);
    auto* grids = new QHBoxLayout;
    grdDates = makeGrid(calcPage, "grdDates",
                        {QStringLiteral("选择"), QStringLiteral("日期"), QStringLiteral("已生成")});
    grdDates->setMaximumWidth(300);
    grids->addWidget(grdDates);
    grdSales = makeGrid(calcPage, "grdSales",
                        {QStringLiteral("菜品名称"), QStringLiteral("菜品分类"),
                         QStringLiteral("实际消费金额"), QStringLiteral("实际消费数量"),
                         QStringLiteral("消费日期"), QStringLiteral("单位")});
    grids->addWidget(grdSales, 1);
    calc->addLayout(grids, 1);
    pages->addTab(calcPage, QStringLiteral("  计算原料消耗   "));

    auto* resultPage = new QWidget;
    auto* result = new QVBoxLayout(resultPage);
    grdTakes =
        makeGrid(resultPage, "grdTakes",
                 {QStringLiteral("领料消耗日期"), QStringLiteral("原料"), QStringLiteral("单位"),
                  QStringLiteral("数量"), QStringLiteral("平均成本价"), QStringLiteral("成本额"),
                  QStringLiteral("领料消耗单号")});
    result->addWidget(grdTakes);
    pages->addTab(resultPage, QStringLiteral("   查看计算结果  "));

    pbRun = new QProgressBar(this);
    pbRun->setObjectName(QStringLiteral("pbRun"));
    // Shown only while a run is going on.
    pbRun->setVisible(false);
    box->addWidget(pbRun);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    box->addWidget(lblStatus);
    auto* buttons = new QHBoxLayout;
    btnAll = button(this, buttons, QStringLiteral("全选"), "btnAll");
    btnNone = button(this, buttons, QStringLiteral("不选"), "btnNone");
    buttons->addStretch(1);
    btnRun = button(this, buttons, QStringLiteral("开始计算"), "btnRun");
    btnOpenTake = button(this, buttons, QStringLiteral("查看生成单据"), "btnOpenTake");
    // Stays disabled until a run has ended without error, as only then does runEnded enable it.
    btnOpenTake->setEnabled(false);
    btnClose = button(this, buttons, QStringLiteral("退出"), "btnClose");
    box->addLayout(buttons);

    connect(cxCheckPending, &QCheckBox::toggled, this,
            [this] { TqmGuarded(this, [this] { LoadDates(false); }); });
    // Only the tick column changes what is selected. m_filling silences the signal while code
    // fills or ticks the grid: a half-built row has no date item yet, and checkedDates would
    // dereference a null pointer.
    connect(grdDates, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == 0)
            TqmGuarded(this, [this] { LoadSales(); });
    });
    connect(btnAll, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(btnNone, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(btnRun, &QPushButton::clicked, this, [this] { TqmGuarded(this, [this] { run(); }); });
    connect(btnOpenTake, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { openTake(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
}

// Destroying a std::thread that is still joinable ends the program, so the worker is waited for
// first. Calls it has queued by then find their QPointer null and do nothing.
TfmBOMCalculate::~TfmBOMCalculate()
{
    if (m_worker && m_worker->joinable())
        m_worker->join();
}

void TfmBOMCalculate::LoadForm()
{
    TqmChildForm* child = nullptr;
    if (!TqmWindows::GetWindows().CreateForm(QStringLiteral("TfmBOMCalculate"), child) || !child)
        return;
    // The cast gives null if the name created some other class; the child is then deleted, as it
    // is when loading fails. The QPointer also notices if the form is gone after LoadData.
    QPointer<TfmBOMCalculate> form = qobject_cast<TfmBOMCalculate*>(child);
    if (!form || !TqmGuarded(nullptr, [&] { form->LoadData(); })) {
        delete child;
        return;
    }
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    // Keeps the caller waiting as a modal dialog would. The loop ends on the form's destruction,
    // not on its hiding, so closing must lead to its deletion.
    QEventLoop loop;
    connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
}

void TfmBOMCalculate::LoadData()
{
    LoadDates(true);
    // Without an application environment there is no remembered warehouse, and an empty ID is
    // passed on.
    const QString remembered =
        TqmAppEnv::getAppEnv() ? TqmAppEnv::getAppEnv()->AppSettingInfo.RawStockID() : QString();
    StockLookups::LoadRooms(qmLookupStock, m_stocks, remembered);
    pages->setCurrentIndex(0);
}

// Gives the ticked days once each, sorted as text; run calculates them in this order. Each row
// must already have its tick and date items.
QStringList TfmBOMCalculate::checkedDates() const
{
    QStringList days;
    for (int row = 0; row < grdDates->rowCount(); ++row)
        if (grdDates->item(row, 0)->checkState() == Qt::Checked)
            days.append(grdDates->item(row, 1)->text());
    days.removeDuplicates();
    days.sort();
    return days;
}

// Rebuilds the day grid. With firstLoad the ticks are set afresh, on days not yet calculated that
// have dishes; otherwise days ticked before stay ticked, and days new to the list come unticked.
void TfmBOMCalculate::LoadDates(bool firstLoad)
{
    // Read before the grid is emptied, or the ticks would be lost.
    const QStringList before = checkedDates();
    TqmDataSetPtr days;
    try {
        // The argument is true when the box is unticked, that is, when calculated days are wanted
        // too.
        days = TStockConsumeService::GetCalcDate(!cxCheckPending->isChecked());
    } catch (const TqmException& e) {
        // The grid has not been touched yet, so after a failed query it keeps its old days and
        // ticks.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    m_filling = true;
    grdDates->setRowCount(0);
    int row = 0;
    for (days->First(); !days->Eof(); days->Next(), ++row) {
        const QString day = days->AsString(QStringLiteral("DocDate"));
        const bool calculated = days->AsBoolean(QStringLiteral("IsCalc"));
        const bool hasDishes = days->AsBoolean(QStringLiteral("IsHadProduct"));
        grdDates->insertRow(row);
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // On a first load, a day with IsCalc false and IsHadProduct true is ticked; with both
        // false it is not.
        const bool checked = firstLoad ? (!calculated && hasDishes) : before.contains(day);
        check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        grdDates->setItem(row, 0, check);
        grdDates->setItem(row, 1, new QTableWidgetItem(day));
        grdDates->setItem(row, 2,
                          new QTableWidgetItem(days->AsString(QStringLiteral("IsCalcName"))));
        // Pending days brown, days without recipe dishes silver.
        const QColor colour = !hasDishes    ? QColor(192, 192, 192)
                              : !calculated ? QColor(183, 91, 0)
                                            : QColor();
        // A calculated day with dishes has an invalid colour here and keeps the grid's default
        // text colour.
        if (colour.isValid())
            for (int c = 0; c < 3; ++c)
                grdDates->item(row, c)->setForeground(colour);
    }
    // Signals were ignored during the fill, so the sales are loaded once now for the final set of
    // ticks.
    m_filling = false;
    LoadSales();
}

void TfmBOMCalculate::LoadSales()
{
    const QStringList days = checkedDates();
    // With no day ticked the service is not asked at all; the grid is just emptied.
    if (days.isEmpty()) {
        grdSales->setRowCount(0);
        return;
    }
    try {
        // The grid is refilled only after the query has succeeded, so an error leaves the former
        // rows standing.
        TqmDataSetPtr sales = TStockConsumeService::GetDiningBill(days);
        fillGrid(grdSales, sales.get(),
                 {QStringLiteral("ProductName"), QStringLiteral("CategoryName"),
                  QStringLiteral("Amount"), QStringLiteral("Qty"), QStringLiteral("DocDate"),
                  QStringLiteral("UnitName")});
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

void TfmBOMCalculate::LoadTakes()
{
    try {
        TqmDataSetPtr takes = TStockConsumeService::GetStockTake(checkedDates());
        fillGrid(grdTakes, takes.get(),
                 {QStringLiteral("DocDate"), QStringLiteral("ProductName"),
                  QStringLiteral("UnitName"), QStringLiteral("Qty"), QStringLiteral("Price"),
                  QStringLiteral("Amount"), QStringLiteral("DocNo")});
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

// Holds the tick signal back so that the sales are queried once and not once per row: 30 days cost
// one query, not up to 30.
void TfmBOMCalculate::checkAll(bool checked)
{
    m_filling = true;
    for (int row = 0; row < grdDates->rowCount(); ++row)
        grdDates->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
    TqmGuarded(this, [this] { LoadSales(); });
}

void TfmBOMCalculate::run()
{
    // Set from the start of a run until runEnded resets it, so a second run cannot begin
    // meanwhile.
    if (m_worker)
        return;
    const QString stock = VarToString(qmLookupStock->EditValue());
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (stock.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(NoStockMessage(), this);
        qmLookupStock->LineEdit()->setFocus();
        if (env)
            TqmGuarded(this, [&] { env->AppSettingInfo.SetRawStockID(stock); });
        return;
    }
    const QStringList days = checkedDates();
    // Nothing ticked, nothing calculated: not a run that says it is done.
    if (days.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(NoDayMessage(), this);
        if (env)
            TqmGuarded(this, [&] { env->AppSettingInfo.SetRawStockID(stock); });
        return;
    }
    // The run's ledger changes do not wake the cost thread one by one.
    m_savedAutoCalc = env && env->IsAutoCalcCost;
    if (env)
        env->IsAutoCalcCost = false;
    // Must be matched by HoldWakeUps(false), which runEnded calls whether or not the run failed.
    TCostCalcTaskThread::HoldWakeUps(true);
    // The list holds the documents of one run only; openTake opens its first.
    FCalcluatTakeIDs.clear();
    // The run's thread has no logged-in user of its own: the issues and the
    // log name the user who started it.
    const QString user = TUserLoginService::GetCurrentUserLoginID().isEmpty() && env
                             ? env->UserLoginID
                             : TUserLoginService::GetCurrentUserLoginID();
    // For three days the range is 0 to 6: the dayDone calls bring the bar to 3, and runEnded sets
    // it to 6 before hiding it.
    pbRun->setRange(0, int(days.size()) * 2);
    pbRun->setValue(0);
    pbRun->setVisible(true);
    lblStatus->setText(QStringLiteral("正在计算..."));
    // The ticks and filters must not change under a run. runEnded enables these again, except
    // btnOpenTake, which also needs success.
    for (QWidget* w : std::initializer_list<QWidget*>{btnRun, btnOpenTake, btnAll, btnNone,
                                                      btnClose, cxCheckPending, grdDates})
        w->setEnabled(false);
    QPointer<TfmBOMCalculate> self(this);
    // Days, warehouse and user are captured as copies, so the worker never reads the window's
    // fields. Widgets may be used only on the GUI thread, so each update is queued to qApp, and
    // the QPointer is tested there, where the form is also destroyed.
    m_worker = std::make_unique<std::thread>([self, days, stock, user] {
        QString error;
        for (const QString& day : days) {
            QMetaObject::invokeMethod(
                qApp,
                [self, day] {
                    if (self)
                        self->lblStatus->setText(QStringLiteral("正在计算\"") + day +
                                                 QStringLiteral("\" 的数据..."));
                },
                Qt::QueuedConnection);
            try {
                const QString takeID = TStockConsumeService::CalculateConsume(day, stock, user);
                QMetaObject::invokeMethod(
                    qApp,
                    [self, takeID] {
                        if (self)
                            self->dayDone(takeID);
                    },
                    Qt::QueuedConnection);
            } catch (const TqmException& e) {
                // The first failing day ends the run; later days are not tried. The text is
                // carried to runEnded, since an exception leaving the thread's function would end
                // the program.
                error = e.message();
                break;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                break;
            }
        }
        // Has to run on the worker itself, as it frees the session of the calling thread; it is
        // reached after success and after a caught error.
        TqmSession::FreeCurrentThreadSession();
        // Posted last. Queued calls from one thread to one receiver arrive in order, so each
        // dayDone has run before runEnded.
        QMetaObject::invokeMethod(
            qApp,
            [self, error] {
                if (self)
                    self->runEnded(error);
            },
            Qt::QueuedConnection);
    });
}

void TfmBOMCalculate::dayDone(const QString& takeID)
{
    FCalcluatTakeIDs.append(takeID);
    pbRun->setValue(pbRun->value() + 1);
}

void TfmBOMCalculate::runEnded(const QString& error)
{
    // The worker posts this call as its final step, so the join hardly waits. The reset comes
    // before any message is shown, because FormClose refuses to close while m_worker is set.
    if (m_worker && m_worker->joinable())
        m_worker->join();
    m_worker.reset();
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    // The cost flag back, also after an error; woken once for the run.
    TCostCalcTaskThread::HoldWakeUps(false);
    if (env) {
        env->IsAutoCalcCost = m_savedAutoCalc;
        TqmGuarded(this, [&] {
            env->AppSettingInfo.SetRawStockID(VarToString(qmLookupStock->EditValue()));
        });
    }
    // One wake-up stands in for those held back during the run, and only if costs are calculated
    // automatically by the saved flag or by the book's setting.
    if (m_savedAutoCalc || TCostCalcTaskThread::BookCostsAutomatically())
        TCostCalcTaskThread::WakeUp();
    for (QWidget* w : std::initializer_list<QWidget*>{btnRun, btnAll, btnNone, btnClose,
                                                      cxCheckPending, grdDates})
        w->setEnabled(true);
    pbRun->setValue(pbRun->maximum());
    pbRun->setVisible(false);
    // The days as the run left them (a failed run may have done some).
    LoadDates(true);
    // After an error the window stays on the calculation page and btnOpenTake remains disabled.
    if (!error.isEmpty()) {
        lblStatus->clear();
        TqmWindows::GetWindows().ShowMessage(error, this);
        return;
    }
    lblStatus->setText(QStringLiteral("计算完成！"));
    pages->setCurrentIndex(1);
    LoadTakes();
    btnOpenTake->setEnabled(true);
}

void TfmBOMCalculate::openTake()
{
    // Copied before close(), which may destroy the form and its list with it; nothing after that
    // call uses a member.
    const QStringList ids = FCalcluatTakeIDs;
    close();
    if (!ids.isEmpty())
        TfmEntryListForm::LoadEntity<TfmStockTake>(ids.first(), nullptr,
                                                   QStringLiteral("TfmStockTake"));
}

void TfmBOMCalculate::FormClose(TqmCloseAction& action)
{
    // Disabling btnClose does not cover the window's own close button, so a close during a run is
    // answered with caNone here.
    if (m_worker) {
        action = TqmCloseAction::caNone;
        return;
    }
    TqmChildForm::FormClose(action);
}
