/*
 * Shows one report in a window of its own: the view chosen is prepared by the report processor,
 * one page of it is laid out into the screen sheet, and the whole of it into a second sheet for
 * printing, preview and the workbook. A change of view, filter, unit or design ends in the report
 * being prepared again and page one shown. The total of rows is counted after the first paint, and
 * far pages are read away from the window; both come back through signals. Preparing again forgets
 * what is still under way, and a serial number stops slices already queued. The page buttons, the
 * page list and the sheet must therefore be brought in line together after each such change.
 */
#include "ReportForm.h"

#include "CommonList.h"
#include "ReportOutput.h"
#include "ReportSetting.h"
#include "qmAppEnv.h"
#include "qmDataMessage.h"
#include "qmDataSet.h"
#include "qmDeleteService.h"
#include "qmFlowLayout.h"
#include "qmLongText.h"
#include "qmQuickFilterItem.h"
#include "qmReportEngine.h"
#include "qmReportPainter.h"
#include "qmSheetView.h"
#include "qmStockService.h"
#include "qmTemplatePrinter.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// At most six page buttons.
constexpr int PageButtonSpan = 5;

// With Qt::NoFocus a click leaves the keyboard focus where it was, for example in a filter box of
// the bar above.
QPushButton* commandButton(const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setMinimumHeight(44);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A bar of the window: its controls wrap to a further line where the screen
// is narrow, so none of them lies past its right edge.
QWidget* barOf(QVBoxLayout* layout, QWidget* parent, const QString& name, TqmFlowLayout*& row)
{
    // The caller's row pointer is set anew on each call, so a widget added to row afterwards lands
    // in the bar made last. The constructor uses one variable for its three bars in turn.
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    row = new TqmFlowLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(bar);
    return bar;
}

// A box with its caption before it, kept together on one line of a bar.
QHBoxLayout* captioned(const QString& caption, QWidget* box, QWidget* bar)
{
    // The pair has no parent yet: the caller must add it to a bar's layout, which then owns it.
    // The label is made a child of the bar straight away.
    auto* pair = new QHBoxLayout;
    pair->setContentsMargins(0, 0, 0, 0);
    pair->addWidget(new QLabel(caption, bar));
    pair->addWidget(box);
    return pair;
}

// A failure to get the environment becomes a null pointer, so a report can still open without it.
// Callers have to test the result: the constructor then keeps the default page setup, InitControl
// leaves the store name unset and SavePageSetup writes nothing.
TqmAppEnv* appEnv()
{
    try {
        return TqmAppEnv::getAppEnv();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Decides whether SavePageSetup has anything to write. A page setting missing from this comparison
// would be lost on closing when it was the only one changed, so a new setting has to be added here
// too.
bool samePage(const TqmPageSetupInfo& a, const TqmPageSetupInfo& b)
{
    return a.PageSizeX == b.PageSizeX && a.PageSizeY == b.PageSizeY &&
           a.LeftMargin == b.LeftMargin && a.RightMargin == b.RightMargin &&
           a.Orientation == b.Orientation && a.ScaleFactor == b.ScaleFactor &&
           a.ScaleMode == b.ScaleMode;
}

} // namespace

TfmReportForm::TfmReportForm(QWidget* parent)
    : TqmChildForm(parent)
{
    SetMdiChild(false);
    setWindowTitle(QStringLiteral("报表"));
    resize(1100, 690);
    auto* layout = new QVBoxLayout(this);

    TqmFlowLayout* row = nullptr;
    QWidget* filterBar = barOf(layout, this, QStringLiteral("查询条件"), row);
    row->addWidget(new QLabel(QStringLiteral("快速查询"), filterBar));
    FQuickFilterContainer = new TqmQuickFilterContainer(this, filterBar);
    FQuickFilterContainer->ReferRowsLoader = &TqmCommonList::ReportFilterRows;
    // The stock rooms, categories and entry types are read when the user
    // opens their list, not before the report shows.
    FQuickFilterContainer->ReadReferRowsWhenWanted = true;
    row->addWidget(FQuickFilterContainer->Panel());
    m_btnQuery = commandButton(QStringLiteral("立即查询"), filterBar);
    m_btnAdvanced = commandButton(QStringLiteral("高级查询"), filterBar);
    row->addWidget(m_btnQuery);
    row->addWidget(m_btnAdvanced);
    row->addStretch();

    QWidget* pageBar = barOf(layout, this, QStringLiteral("页面导航"), row);
    m_btnFirst = commandButton(QStringLiteral("首页"), pageBar);
    m_btnPrev = commandButton(QStringLiteral("上一页"), pageBar);
    m_btnNext = commandButton(QStringLiteral("下一页"), pageBar);
    m_btnLast = commandButton(QStringLiteral("尾页"), pageBar);
    m_pageCombo = new QComboBox(pageBar);
    m_pageCombo->setMinimumHeight(44);
    m_pageCombo->setMinimumWidth(100);
    row->addWidget(m_btnFirst);
    row->addWidget(m_btnPrev);
    m_pageBar = new QHBoxLayout;
    m_pageBar->setSpacing(2);
    row->addLayout(m_pageBar);
    row->addWidget(m_btnNext);
    row->addWidget(m_btnLast);
    row->addLayout(captioned(QStringLiteral("转到"), m_pageCombo, pageBar));
    row->addStretch();

    QWidget* reportBar = barOf(layout, this, QStringLiteral("报表"), row);
    row->addWidget(new QLabel(QStringLiteral("报表:"), reportBar));
    m_btnFields = commandButton(QStringLiteral("报表栏目"), reportBar);
    m_btnSum = commandButton(QStringLiteral("汇总项"), reportBar);
    m_btnSort = commandButton(QStringLiteral("报表排序"), reportBar);
    m_btnPrint = commandButton(QStringLiteral("立即打印"), reportBar);
    m_btnPreview = commandButton(QStringLiteral("打印预览"), reportBar);
    m_btnPageSetup = commandButton(QStringLiteral("页面设置"), reportBar);
    m_btnEdit = commandButton(QStringLiteral("编辑报表"), reportBar);
    m_btnExport = commandButton(QStringLiteral("另存为 Excel"), reportBar);
    m_btnSaveAsNew = commandButton(QStringLiteral("另存为新报表"), reportBar);
    m_btnDelete = commandButton(QStringLiteral("删除"), reportBar);
    for (QPushButton* b : {m_btnFields, m_btnSum, m_btnSort, m_btnPrint, m_btnPreview,
                           m_btnPageSetup, m_btnEdit, m_btnExport, m_btnSaveAsNew, m_btnDelete})
        row->addWidget(b);
    m_viewCombo = new QComboBox(reportBar);
    m_viewCombo->setMinimumWidth(122);
    // The views' names, however long, never widen the bar.
    TqmKeepComboWidth(m_viewCombo, 8);
    m_viewCombo->setMinimumHeight(44);
    row->addLayout(captioned(QStringLiteral("更多:"), m_viewCombo, reportBar));
    m_btnMultiUnit = new QToolButton(reportBar);
    m_btnMultiUnit->setText(QStringLiteral("多计量单位"));
    m_btnMultiUnit->setMinimumHeight(44);
    // A press opens the menu at once; the button has no action of its own. The three entries are
    // checkable one by one and form no exclusive group, so setMultiUnit and UpdateMultiUnitMenu
    // see to it that one at most is checked.
    m_btnMultiUnit->setPopupMode(QToolButton::InstantPopup);
    auto* units = new QMenu(m_btnMultiUnit);
    m_unitMin = units->addAction(QStringLiteral("按最小计量单位显示"));
    m_unitOccur = units->addAction(QStringLiteral("按发生时计量单位显示"));
    m_unitNormal = units->addAction(QStringLiteral("按常用计量单位显示"));
    for (QAction* a : {m_unitMin, m_unitOccur, m_unitNormal})
        a->setCheckable(true);
    m_btnMultiUnit->setMenu(units);
    row->addWidget(m_btnMultiUnit);
    m_btnClose = commandButton(QStringLiteral("关闭"), reportBar);
    row->addWidget(m_btnClose);
    row->addStretch();

    m_costNote = new QLabel(TStockService::CostAwaitedText(), this);
    m_costNote->setObjectName(QStringLiteral("lblCostAwaited"));
    m_costNote->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_costNote->setWordWrap(true);
    m_costNote->setVisible(false);
    layout->addWidget(m_costNote);
    m_view = new TqmSheetView(this);
    layout->addWidget(m_view, 1);
    // The sheet is drawn on the viewport, not on the view itself, so it is the viewport's paint
    // event that eventFilter has to wait for.
    m_view->viewport()->installEventFilter(this);
    m_counter = new TqmReportRowCounter(this);
    connect(m_counter, &TqmReportRowCounter::Counted, this, [this](quint64 prepared, qint64 rows) {
        guarded([this, prepared, rows] { pagesCounted(prepared, rows); });
    });
    m_reader = new TqmReportRowReader(this);
    connect(
        m_reader, &TqmReportRowReader::Read, this,
        [this](const TqmReportRowReadQuery& query, const std::shared_ptr<const TqmDataSet>& rows) {
            // The rows are kept first, starting at row 0, and the new serial makes this read the
            // current one. buildRead then takes them over slice by slice.
            m_read = TReadRows{query, rows, 0};
            guarded([this] { buildRead(++m_readSerial); });
        });
    // No rows were stored, so the page on the screen stays; only the busy cursor that showPage set
    // has to be taken back.
    connect(m_reader, &TqmReportRowReader::ReadFailed, this, [this](const QString& message) {
        unsetCursor();
        TqmWindows::GetWindows().ShowMessage(message, this);
    });

    // Wires a button so that its work runs inside guarded. The work is captured by value because
    // the click comes long after the constructor has returned.
    auto on = [this](QAbstractButton* b, auto work) {
        connect(b, &QAbstractButton::clicked, this, [this, work] { guarded(work); });
    };
    on(m_btnQuery, [this] { query(); });
    on(m_btnFirst, [this] {
        if (PageIndex() != 0 && FSheetStuffer->ReportDataRowCount() > 0)
            showPage(0);
    });
    on(m_btnPrev, [this] {
        if (PageIndex() != 0)
            showPage(PageIndex() - 1);
    });
    // While rows remain unread the page count may stop short of the report's end, so the next page
    // is tried even from the last one counted. With page index 3 of 4 and no further rows found,
    // showPage is asked for 4, finds 3 to be the last and shows that again.
    on(m_btnNext, [this] {
        if (PageIndex() < PageCount() - 1 || FReportProcessor->HasRowsToRead())
            showPage(PageIndex() + 1);
    });
    // LastPage is a marker, not an index: which page it means is known only after the remaining
    // rows have been read, so showPage works it out.
    on(m_btnLast, [this] {
        if (FReportProcessor->HasRowsToRead() || PageIndex() < PageCount() - 1)
            showPage(LastPage);
    });
    on(m_btnPrint, [this] { print(); });
    on(m_btnPreview, [this] { preview(); });
    on(m_btnPageSetup, [this] { pageSetup(); });
    on(m_btnExport, [this] { exportExcel(); });
    on(m_btnDelete, [this] { deleteView(); });
    // The buttons that open the designer are wired without guarded, because design catches a
    // failure to load by itself and guards what follows an accepted dialog.
    connect(m_btnAdvanced, &QPushButton::clicked, this,
            [this] { design(TqmSettingEditStyle::hssTemp, QStringLiteral("FILTER")); });
    connect(m_btnFields, &QPushButton::clicked, this,
            [this] { design(TqmSettingEditStyle::hssTemp, QStringLiteral("FIELD")); });
    connect(m_btnSum, &QPushButton::clicked, this,
            [this] { design(TqmSettingEditStyle::hssTemp, QStringLiteral("SUM")); });
    connect(m_btnSort, &QPushButton::clicked, this,
            [this] { design(TqmSettingEditStyle::hssTemp, QStringLiteral("SORT")); });
    connect(m_btnEdit, &QPushButton::clicked, this,
            [this] { design(TqmSettingEditStyle::hssEdit, QString()); });
    connect(m_btnSaveAsNew, &QPushButton::clicked, this,
            [this] { design(TqmSettingEditStyle::hssSavaAs, QString()); });
    connect(m_btnClose, &QPushButton::clicked, this, &QWidget::close);
    // Changes made by the code itself are kept out by the lock, and clearing the list gives -1.
    // Choosing the page already shown does nothing.
    connect(m_pageCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FLockComboPageChange || index < 0 || index == PageIndex())
            return;
        guarded([this, index] { showPage(index); });
    });
    connect(m_viewCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FLockdxBarComboReport || index < 0 || !FReportProcessor)
            return;
        // The entry carries a plain pointer to a view that the report info owns. It is good only
        // as long as the list is filled again after a view was removed.
        auto* view = static_cast<TqmReportViewInfo*>(m_viewCombo->itemData(index).value<void*>());
        ChangeReportView(view);
    });
    connect(m_unitMin, &QAction::triggered, this, [this] { setMultiUnit(TqmMulitUnit::mulutMin); });
    connect(m_unitNormal, &QAction::triggered, this,
            [this] { setMultiUnit(TqmMulitUnit::mulutNormal); });
    connect(m_unitOccur, &QAction::triggered, this,
            [this] { setMultiUnit(TqmMulitUnit::mulutOccur); });

    // m_storedPage remembers what the environment held, m_page what this window uses. The two are
    // compared on closing to see whether the user changed anything.
    if (TqmAppEnv* env = appEnv())
        m_storedPage = env->PageSetupInfo;
    m_page = m_storedPage;
    applyPageSetup();
}

TfmReportForm::~TfmReportForm()
{
    // The bar's items hold widgets of its panel, which the bar (an earlier
    // child) would free first.
    delete FQuickFilterContainer;
    // The stuffers were given plain pointers to the sheets and the processor, so they go first.
    // All of this is released here rather than left to the members' own destruction, which comes
    // after this body: the memory has to be free before malloc_trim runs.
    FSheetPrintStuffer.reset();
    FSheetStuffer.reset();
    FReportProcessor.reset();
    m_screen.Clear();
    m_print.Clear();
    // A month's rows are tens of megabytes in small pieces, which the C
    // library would keep for this program's next allocations: the system
    // gets them back when the window goes.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Only the file's name counts, in upper case: "reports/DiningMenu.xml" is looked up as
// "DININGMENU.XML" and gives _SETTING_PRODUCT. A name in none of the lists gives an empty string,
// so a new report file has to be entered here to get a permission.
QString TfmReportForm::PermissionOf(const QString& reportFile)
{
    static const QStringList dining = {
        "DININGBILLRPT.XML",   "DININGBILLLINERPT.XML",   "STOCKDININGBILLLINERPT.XML",
        "MEMBERDININGRPT.XML", "DININGBILLPAYRPT.XML",    "MEMBERICCARDRPT.XML",
        "MEMBERRPT.XML",       "DININGBILLINCOMERPT.XML", "RESERVERPT.XML",
        "PRODUCTTOP.XML"};
    static const QStringList stock = {"PURCHASERPT.XML",        "PURCHASERETURNRPT.XML",
                                      "STOCKTAKERPT.XML",       "STOCKTAKERETURNRPT.XML",
                                      "STOCKCHECKRPT.XML",      "STOCKCHECKLOSERPT.XML",
                                      "STOCKBALANCERPT.XML",    "STOCKFLOWDETAILRPT.XML",
                                      "STOCKFLOWTOTALRPT.XML",  "STOCKFLOWCATEGORYTOTALRPT.XML",
                                      "DININGBILLBOMRPT.XML",   "DININGBILLBOMTOTALRPT.XML",
                                      "PURCHASEPAYABLERPT.XML", "PAYMENTRPT.XML",
                                      "STOCKTRANSFERRPT.XML",   "DININGBILLBOMDAILYTOTALRPT.XML"};
    const QString name = QFileInfo(reportFile).fileName().toUpper();
    if (dining.contains(name))
        return QStringLiteral("_DINING_REPORT");
    if (stock.contains(name))
        return QStringLiteral("_STOCK_REPORT");
    if (name == QStringLiteral("DININGMENU.XML"))
        return QStringLiteral("_SETTING_PRODUCT");
    return {};
}

bool TfmReportForm::IsOpenToEveryone(const QString& reportFile)
{
    static const QStringList open = {"STOCKSAFERPT.XML", "STOCKTAKEBOMRPT.XML"};
    return open.contains(QFileInfo(reportFile).fileName().toUpper());
}

QString TfmReportForm::ViewNotFoundText(const QString& viewID)
{
    return QStringLiteral("报表视图[ ") + viewID + QStringLiteral("]未找到");
}

TfmReportForm* TfmReportForm::OpenReport(const QString& reportFile, const QString& reportViewID)
{
    // No value stands for a report open to everyone, while an unlisted report gives a value
    // holding an empty name. The two cases are different and must not be merged.
    const std::optional<QString> permission =
        IsOpenToEveryone(reportFile) ? std::nullopt : std::optional(PermissionOf(reportFile));
    // The lambda refers to this call's own arguments, so it has to run before OpenReport returns.
    return TqmOpenReportWindow<TfmReportForm>(
        permission, [&](TfmReportForm& form) { return form.load(reportFile, reportViewID); });
}

// An exception must not leave a Qt slot, so slots, timers and queued calls hand their work over
// through here. Callers go on normally afterwards: load still returns true when the first view
// could not be run.
void TfmReportForm::guarded(const std::function<void()>& work)
{
    TqmRunReportCommand(this, work);
}

// Returns false when the window is not to open: the file could not be read or the view asked for
// is not in it. An empty view ID keeps the view the report info already has as its current one.
// The processor must exist before InitControl, and the current view must be set before the title,
// the view list and the report itself are made from it.
bool TfmReportForm::load(const QString& reportFile, const QString& reportViewID)
{
    static const QStringList costed = {"STOCKBALANCERPT.XML", "STOCKFLOWDETAILRPT.XML",
                                       "STOCKFLOWTOTALRPT.XML", "STOCKFLOWCATEGORYTOTALRPT.XML"};
    m_showsCosts = costed.contains(QFileInfo(reportFile).fileName().toUpper());
    try {
        FReportProcessor = TqmReportEngine::LoadReport(reportFile);
        FReportProcessor->SetReadInChunks(true);
    } catch (const std::exception& e) {
        // A report that cannot be read opens no window.
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return false;
    }
    TqmReportInfo* info = FReportProcessor->ReportInfo();
    if (!reportViewID.isEmpty()) {
        TqmReportViewInfo* view = info->GetReportViewByID(reportViewID);
        if (!view) {
            TqmWindows::GetWindows().ShowMessage(ViewNotFoundText(reportViewID), this);
            return false;
        }
        info->CurrentReportView = view;
    }
    showTitle();
    InitControl();
    FillViewCombo();
    // What the view could not show is told; the window opens all the same.
    guarded([this] { runView(); });
    return true;
}

// The stuffers keep the addresses passed here, so the sheets, the print link and the processor
// must outlive them. A processor loaded anew would need this method again, or the stuffers would
// go on using the old one.
void TfmReportForm::InitControl()
{
    FSheetStuffer = std::make_unique<TqmReportSheetStuffer>(&m_screen, FReportProcessor.get());
    FSheetPrintStuffer = std::make_unique<TqmReportSheetPrintStuffer>(&m_print, &m_screen, &m_link,
                                                                      FReportProcessor.get());
    if (TqmAppEnv* env = appEnv())
        FSheetPrintStuffer->StoreName = env->StoreName;
    m_view->SetSheet(&m_screen);
}

// The view run anew and everything that follows it.
void TfmReportForm::runView()
{
    // The items are made before the conditions are shown, since ClearItems would take the values
    // shown in them away again.
    BuildQuickFilterItems();
    ShowViewConditions();
    UpdateMultiUnitMenu();
    FReportProcessor->PrepareReport();
    // A count, or a page being read, of the report shown before is of no
    // use any more (a view that could not run left that report, and its
    // count, as they were).
    forgetAway();
    OutputReportPage(0);
    BuildPageButtons(0, 0);
    FillPageCombo();
    // A negative row count means that the total is not known yet. The flag only asks for the
    // count; eventFilter starts it after the first page was painted.
    m_countAfterPaint = FReportProcessor->ReportRowCount() < 0;
    updateCostNote();
}

// Reports that show no costs do not ask the stock service at all, because m_showsCosts is tested
// first.
void TfmReportForm::updateCostNote()
{
    // The stock's costs are the cost run's: until it has run, they read as
    // they stood before the movements that wait for it.
    m_costNote->setVisible(m_showsCosts && TStockService::AnyCostAwaited());
}

// Lays one page, counted from 0, into the screen sheet. The rows up to the end of that page are
// fetched first: if a page held 50 rows, index 2 would ask for 150. The cast comes before the
// multiplication so that a high page number does not overflow an int.
void TfmReportForm::OutputReportPage(int pageIndex)
{
    FReportProcessor->FetchRows(static_cast<qint64>(pageIndex + 1) *
                                TqmReportSheetStuffer::RowsPerPage);
    FSheetStuffer->FPageIndex = pageIndex;
    FSheetStuffer->StufferReport();
    // The column count is read after the page was laid out, because the heading painter and the
    // limits of the view both depend on it. The view is told of the change last, when all of it
    // fits together.
    const int n = FSheetStuffer->ReportColoumCount();
    m_view->SetHeadingPainter(std::make_unique<TqmReportPainter>(2, n));
    m_view->SetCellLimits(FSheetStuffer->ReportDefineRowCountPage() + 10, n + 5);
    m_view->SheetChanged();
}

// Fills the print sheet with the whole report; print, preview and exportExcel all call it first.
void TfmReportForm::PrintReport()
{
    // A page still being read away from the window ("尾页" on a busy month)
    // is shown from the rows printing reads anyway.
    const bool pageWaited = m_reader->IsReading() || m_read;
    // Printing and the workbook take every row.
    FReportProcessor->FetchAll();
    FSheetPrintStuffer->StufferReport();
    // A page the user is still waiting for can be shown now. The read under way is forgotten
    // first, so that its rows are not added to a report that has them already and the busy cursor
    // goes.
    if (pageWaited) {
        forgetRead();
        showPageWanted();
    }
}

// Prepares the current view again after its conditions or settings changed. The filter items, the
// unit menu and the view list are left alone, which is how it differs from runView. Any count or
// read of the earlier rows is forgotten before the new page is shown.
void TfmReportForm::ReLoadReport()
{
    FReportProcessor->PrepareReport();
    forgetAway();
    BuildPageButtons(0, 0);
    FillPageCombo();
    OutputReportPage(0);
    m_countAfterPaint = FReportProcessor->ReportRowCount() < 0;
    updateCostNote();
}

bool TfmReportForm::eventFilter(QObject* watched, QEvent* event)
{
    // The count costs about what the first page did: it starts once that
    // page is on the screen.
    if (m_countAfterPaint && watched == m_view->viewport() && event->type() == QEvent::Paint) {
        // The flag is cleared at once, so later paints do not start the count again. The call is
        // queued to run after this paint event is through, not in the middle of it.
        m_countAfterPaint = false;
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { countPages(); }); }, Qt::QueuedConnection);
    }
    return TqmChildForm::eventFilter(watched, event);
}

void TfmReportForm::countPages()
{
    if (!FReportProcessor)
        return;
    // The processor gives no query when there is nothing to count, and the counter is then not
    // started.
    if (std::optional<TqmReportRowCountQuery> query = FReportProcessor->RowCountQuery())
        m_counter->Start(std::move(*query));
}

void TfmReportForm::pagesCounted(quint64 prepared, qint64 rows)
{
    // A count of a report prepared again since, or read to its end, is not
    // taken.
    if (!FReportProcessor || !FReportProcessor->TakeRowCount(prepared, rows))
        return;
    pagesChanged(PageIndex());
}

// Used when the number of pages may have changed. FillPageCombo leaves the list at its first
// entry, so SelectPageButton has to come last to set it to the page shown. It also mends the
// button range: if the buttons began at index 10 and only 3 pages are left, none is built at
// first; then 2 <= 10 makes SelectPageButton build them from 0.
void TfmReportForm::pagesChanged(int page)
{
    OutputReportPage(page);
    FillPageCombo();
    BuildPageButtons(FStartPageIndex, page);
    SelectPageButton(page);
}

void TfmReportForm::forgetAway()
{
    m_counter->Forget();
    forgetRead();
}

// Raising the serial is what stops a slice already waiting in the event loop: it arrives with the
// old number and buildRead returns at once.
void TfmReportForm::forgetRead()
{
    m_reader->Forget();
    m_read.reset();
    ++m_readSerial;
    unsetCursor();
}

void TfmReportForm::showPage(int page)
{
    // A page asked for before and still being read is not wanted any more.
    forgetRead();
    // Taken before any rows are read, to notice below that the reading changed the number of
    // pages.
    const int pagesBefore = PageCount();
    const qint64 wanted =
        page == LastPage ? std::numeric_limits<qint64>::max()
                         : (static_cast<qint64>(page) + 1) * TqmReportSheetStuffer::RowsPerPage;
    // The query says which rows are missing for the page; none means that the page can be laid out
    // right away. A negative Count fails the test for a short read, so it goes to the reader in
    // the background too.
    if (std::optional<TqmReportRowReadQuery> query = FReportProcessor->RowReadQuery(wanted)) {
        // A chunk on is read at once, as the next page needs; what lies
        // further (the last page of a busy month: the whole month) is read
        // away from the window, which answers meanwhile.
        if (query->Count >= 0 && query->Count <= TqmNormalReportProcessor::FirstChunkRows) {
            FReportProcessor->ReadRows(*query, false);
            // The book moved under the rows shown: all of them again, from
            // the first, away from the window unless they are few.
            if (FReportProcessor->ReadsAgain()) {
                showPage(page);
                return;
            }
        } else {
            // The old page stays on the screen until the rows are there. m_pageWanted may hold
            // LastPage, which showPageWanted resolves once the page count is known.
            m_pageWanted = page;
            setCursor(Qt::BusyCursor);
            m_reader->Start(std::move(*query));
            return;
        }
    }
    const int last = std::max(0, PageCount() - 1);
    if (page == LastPage)
        page = last;
    // The book may have lost rows since they were counted: the report then
    // ended before the page asked for, and has fewer pages.
    if (page > last || PageCount() != pagesBefore) {
        pagesChanged(std::min(page, last));
        return;
    }
    OutputReportPage(page);
    SelectPageButton(page);
}

void TfmReportForm::buildRead(quint64 serial)
{
    // A slice of what was read, then the event loop: the window answers
    // while a busy month's rows are built.
    if (serial != m_readSerial || !m_read || !FReportProcessor)
        return;
    // This refers to what m_read holds, so it must not be touched after forgetRead or
    // m_read.reset(). The last slice is cut to what remains, and a read without rows passes
    // through once with a count of 0.
    TReadRows& read = *m_read;
    const int count = std::min(BuildSliceRows, read.Rows->RecordCount() - read.Next);
    // Rows of a report prepared again, or read on, since are not taken.
    if (!FReportProcessor->TakeRows(read.Query, *read.Rows, read.Next, count)) {
        forgetRead();
        // The book moved under the rows shown: the page is read again from
        // the report's first row.
        if (FReportProcessor->ReadsAgain())
            showPage(m_pageWanted);
        return;
    }
    read.Next += count;
    if (read.Next < read.Rows->RecordCount()) {
        // The next slice gets its turn after the events now waiting. As the timer is bound to this
        // window, it does not fire once the window is gone.
        QTimer::singleShot(0, this,
                           [this, serial] { guarded([this, serial] { buildRead(serial); }); });
        return;
    }
    m_read.reset();
    unsetCursor();
    showPageWanted();
}

void TfmReportForm::showPageWanted()
{
    const int last = std::max(0, PageCount() - 1);
    // The report may have ended before the page asked for.
    pagesChanged(m_pageWanted == LastPage ? last : std::min(m_pageWanted, last));
}

// Builds the buttons from firstPage on, which may be negative or too high, and records the range
// really used for SelectPageButton. The last button reads "..." when pages follow it, yet it opens
// its own page like the others. With 20 pages and firstPage 2 the buttons are [3] to [7] and
// "...", which opens page 8. Without pages, last is -1 and no button is made.
void TfmReportForm::BuildPageButtons(int firstPage, int selectedPage)
{
    const int pages = PageCount();
    const int first = qMax(0, firstPage);
    const int last = qMin(pages - 1, first + PageButtonSpan);
    for (QPushButton* b : m_pageButtons)
        delete b;
    m_pageButtons.clear();
    for (int p = first; p <= last; ++p) {
        const QString caption = p == last && last < pages - 1 ? QStringLiteral("...")
                                                              : QStringLiteral("[%1]").arg(p + 1);
        auto* button = new QPushButton(caption, m_pageBar->parentWidget());
        button->setCheckable(true);
        button->setMinimumSize(44, 44);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("page", p);
        button->setChecked(p == selectedPage);
        // A click on the page already shown would leave its checkable button unchecked, so
        // SelectPageButton checks it again.
        connect(button, &QPushButton::clicked, this, [this, p] {
            guarded([this, p] {
                if (p != PageIndex())
                    showPage(p);
                else
                    SelectPageButton(p);
            });
        });
        m_pageBar->addWidget(button);
        m_pageButtons.append(button);
    }
    FStartPageIndex = first;
    FEndPageIndex = last;
}

// Moves the button range when the page lies at or before its start, or close to its end with more
// pages behind it, so that neighbouring pages can be reached. With 20 pages and buttons for 0 to
// 5, page 4 meets 4 >= 5 - 1, and the range becomes 2 to 7.
void TfmReportForm::SelectPageButton(int pageIndex)
{
    const int pages = PageCount();
    if ((pageIndex <= FStartPageIndex && pageIndex >= 0) ||
        (pageIndex >= FEndPageIndex - 1 && FEndPageIndex < pages - 1))
        BuildPageButtons(pageIndex - 2, pageIndex);
    for (QPushButton* b : m_pageButtons)
        b->setChecked(b->property("page").toInt() == pageIndex);
    // Without the lock the list's signal would be taken for a choice of the user.
    FLockComboPageChange = true;
    m_pageCombo->setCurrentIndex(pageIndex);
    FLockComboPageChange = false;
}

void TfmReportForm::FillPageCombo()
{
    FLockComboPageChange = true;
    m_pageCombo->clear();
    for (int p = 0; p < PageCount(); ++p)
        m_pageCombo->addItem(QStringLiteral("第%1页").arg(p + 1));
    if (m_pageCombo->count() > 0)
        m_pageCombo->setCurrentIndex(0);
    FLockComboPageChange = false;
}

void TfmReportForm::FillViewCombo()
{
    // Adding the first entry to an empty combo box selects it, which would run that view; the lock
    // holds this back while the list is filled.
    FLockdxBarComboReport = true;
    m_viewCombo->clear();
    TqmReportInfo* info = FReportProcessor->ReportInfo();
    for (const auto& view : info->ReportViews()) {
        m_viewCombo->addItem(view->Name, QVariant::fromValue(static_cast<void*>(view.get())));
        if (view.get() == info->CurrentReportView)
            m_viewCombo->setCurrentIndex(m_viewCombo->count() - 1);
    }
    FLockdxBarComboReport = false;
    updateViewButtons();
}

// Only a view of the user's own can be edited or deleted. Without a processor or a current view
// both buttons are off.
void TfmReportForm::updateViewButtons()
{
    const TqmReportViewInfo* view =
        FReportProcessor ? FReportProcessor->ReportInfo()->CurrentReportView : nullptr;
    const bool userView = view && !view->IsSystem;
    m_btnEdit->setEnabled(userView);
    m_btnDelete->setEnabled(userView);
}

// The title changes before the view is run, so it names the chosen view even when running it
// fails. The buttons follow after guarded for the same reason.
void TfmReportForm::ChangeReportView(TqmReportViewInfo* view)
{
    if (!view)
        return;
    FReportProcessor->ReportInfo()->CurrentReportView = view;
    showTitle();
    guarded([this] { runView(); });
    updateViewButtons();
}

void TfmReportForm::showTitle()
{
    // The view shown names the window: one report file holds views as
    // different as a day's summary and its details.
    const TqmReportInfo* info = FReportProcessor->ReportInfo();
    const TqmReportViewInfo* view = info->CurrentReportView;
    setWindowTitle(view && !view->Name.isEmpty() ? view->Name : info->Name);
}

// A field with any other condition type gets no item, and its conditions can then be set only in
// the designer.
void TfmReportForm::addQuickFilterItem(const TqmRptField& field)
{
    switch (field.ConditionType) {
    case TqmConditonType::ctReferList:
        FQuickFilterContainer->AddReferListFilterItem(field.Name, field.FieldID,
                                                      field.ReferListKeyFieldNames,
                                                      field.ReferListColumns, field.ReferSql);
        break;
    case TqmConditonType::ctReferListCheck:
        FQuickFilterContainer->AddReferListCheckFilterItem(
            field.Name, field.FieldID, field.ReferListKeyFieldNames, field.ReferListNameField,
            field.ReferSql);
        break;
    case TqmConditonType::ctDate:
        FQuickFilterContainer->AddDateFilterItem(field.Name, field.FieldID);
        break;
    default:
        break;
    }
}

void TfmReportForm::BuildQuickFilterItems()
{
    FQuickFilterContainer->ClearItems();
    TqmReportInfo* info = FReportProcessor->ReportInfo();
    const TqmReportViewInfo* view = info->CurrentReportView;
    if (view) {
        // The report's required filters come first. One that the view also marks as a quick filter
        // is left to the loop below, so that it does not get two items.
        for (const QString& id : view->MustQuickFilters) {
            const TqmRptViewField* vf = view->GetFieldByID(id);
            if (vf && vf->IsQuickFilter)
                continue;
            if (const TqmRptField* field = info->GetFieldByID(id))
                addQuickFilterItem(*field);
        }
        for (const auto& vf : view->ViewFields())
            if (vf->IsQuickFilter && vf->Field)
                addQuickFilterItem(*vf->Field);
    }
    FQuickFilterContainer->LayoutItem();
    FQuickFilterContainer->Panel()->update();
}

// Copies the view's conditions into the filter items. A condition whose field has no item stays in
// the view unseen and still takes part when the report is prepared.
void TfmReportForm::ShowViewConditions()
{
    const TqmReportViewInfo* view = FReportProcessor->ReportInfo()->CurrentReportView;
    if (!view)
        return;
    for (const auto& c : view->Conditions())
        if (c->Field)
            if (TqmQuickFilterItem* item =
                    FQuickFilterContainer->GetQuickFilterItemByID(c->Field->FieldID))
                item->SetCondition(c->Operator, c->Values);
    FQuickFilterContainer->Panel()->update();
}

// The reverse of ShowViewConditions: the view's conditions are replaced by those of the items that
// have a value. An emptied item thus lifts its condition, and conditions on fields without an item
// are dropped as well.
void TfmReportForm::ApplyQuickFilter()
{
    TqmReportInfo* info = FReportProcessor->ReportInfo();
    TqmReportViewInfo* view = info->CurrentReportView;
    if (!view)
        return;
    view->ClearConditions();
    for (const auto& item : FQuickFilterContainer->QuickFilterItems()) {
        if (item->ValueIsNull())
            continue;
        auto condition = std::make_unique<TqmRptCondition>();
        condition->Field = info->GetFieldByID(item->ColumnID());
        condition->ConditionType = item->ConditionType();
        for (int i = 0; i < item->ValueCount(); ++i)
            condition->Values.append(item->GetValue(i));
        condition->Operator = item->Operator();
        view->AddCondition(std::move(condition));
    }
}

void TfmReportForm::query()
{
    ApplyQuickFilter();
    ReLoadReport();
}

void TfmReportForm::setMultiUnit(TqmMulitUnit unit)
{
    // The click has already toggled the entry, so choosing the mode in use would uncheck it; all
    // three are set anew. setChecked does not emit triggered, so this does not call itself. The
    // query that follows also takes filter values entered but not yet applied.
    m_unitMin->setChecked(unit == TqmMulitUnit::mulutMin);
    m_unitNormal->setChecked(unit == TqmMulitUnit::mulutNormal);
    m_unitOccur->setChecked(unit == TqmMulitUnit::mulutOccur);
    if (TqmReportViewInfo* view = FReportProcessor->ReportInfo()->CurrentReportView)
        view->MulitUnit = unit;
    guarded([this] { query(); });
}

void TfmReportForm::UpdateMultiUnitMenu()
{
    const TqmReportInfo* info = FReportProcessor->ReportInfo();
    m_btnMultiUnit->setVisible(info->IsMulitUnit());
    // Without a current view the mode is mulutNone, which matches none of the three entries, so
    // none is checked.
    const TqmMulitUnit current =
        info->CurrentReportView ? info->CurrentReportView->MulitUnit : TqmMulitUnit::mulutNone;
    const QList<QPair<QAction*, TqmMulitUnit>> modes = {{m_unitMin, TqmMulitUnit::mulutMin},
                                                        {m_unitNormal, TqmMulitUnit::mulutNormal},
                                                        {m_unitOccur, TqmMulitUnit::mulutOccur}};
    for (const auto& [action, mode] : modes) {
        action->setVisible(info->MulitUnits.contains(mode));
        action->setChecked(mode == current);
    }
}

void TfmReportForm::NotifyReportChanged()
{
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        this, TqmDataMessage(this, QStringLiteral("wmReport")), false);
}

void TfmReportForm::deleteView()
{
    const int index = m_viewCombo->currentIndex();
    if (index < 0)
        return;
    auto* view = static_cast<TqmReportViewInfo*>(m_viewCombo->itemData(index).value<void*>());
    // A view of the definition file is not the user's to delete.
    if (!view || view->IsSystem)
        return;
    // The stored view is deleted first, while its ID can still be read. If that throws, the view
    // stays in the report and in the list.
    TDeleteService::DeleteEntityData(QStringLiteral("MyReportView"), view->ViewID);
    FReportProcessor->ReportInfo()->RemoveReportView(view);
    FillViewCombo();
    if (m_viewCombo->count() > 0) {
        // After filling, the list may already stand at 0, and setting 0 again would give no
        // signal. Going through -1, which the handler ignores, makes the change to 0 a real one,
        // so the first view left is run.
        m_viewCombo->setCurrentIndex(-1);
        m_viewCombo->setCurrentIndex(0);
    }
    NotifyReportChanged();
}

void TfmReportForm::print()
{
    PrintReport();
    QPrinter printer(QPrinter::HighResolution);
    if (!TqmReportOutput::ChoosePrinter(printer)) {
        TqmReportOutput::TellNoPrinter(this);
        return;
    }
    TqmReportOutput::PrintSheet(m_print, m_link, printer, this);
}

void TfmReportForm::preview()
{
    PrintReport();
    QPrinter printer(QPrinter::HighResolution);
    if (!TqmReportOutput::ChoosePrinter(printer)) {
        TqmReportOutput::TellNoPrinter(this);
        return;
    }
    TqmSheetPrinter(m_print, m_link).Preview(printer, this);
}

void TfmReportForm::exportExcel()
{
    PrintReport();
    TqmReportOutput::ExportSheet(m_print, this);
}

// Carries m_page over to the print link. Sizes and margins are in thousandths of a millimetre:
// 210000 becomes 210 mm. A width of 0 or less keeps the layout's paper, and the side margins are
// taken only when neither is negative. Top and bottom margins stay as the layout has them.
void TfmReportForm::applyPageSetup()
{
    QPageLayout layout = m_link.PageLayout;
    if (m_page.PageSizeX > 0)
        layout.setPageSize(QPageSize(QSizeF(m_page.PageSizeX / 1000.0, m_page.PageSizeY / 1000.0),
                                     QPageSize::Millimeter));
    QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    if (m_page.LeftMargin >= 0 && m_page.RightMargin >= 0) {
        margins.setLeft(m_page.LeftMargin / 1000.0);
        margins.setRight(m_page.RightMargin / 1000.0);
    }
    layout.setOrientation(m_page.Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    // setMargins reads its values in the layout's current unit, so millimetres are set first. The
    // margins come last because Qt checks them against limits that depend on the paper and its
    // orientation.
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(margins);
    m_link.PageLayout = layout;
    m_link.ScaleFactor = m_page.ScaleFactor;
    m_link.ScaleMode = m_page.ScaleMode;
}

void TfmReportForm::SetPageSetup(const TqmPageSetupInfo& page)
{
    m_page = page;
    applyPageSetup();
}

void TfmReportForm::pageSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_link.PageLayout);
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QPageLayout layout = printer.pageLayout();
    // The page size is that of the paper before it is turned, so landscape does not swap width and
    // height; Orientation alone records it.
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    TqmPageSetupInfo page = m_page;
    // Rounded, not cut off: a product that comes out as 209999.9999 is stored as 210000, not
    // 209999.
    page.PageSizeX = static_cast<int>(std::lround(size.width() * 1000));
    page.PageSizeY = static_cast<int>(std::lround(size.height() * 1000));
    page.LeftMargin = static_cast<int>(std::lround(margins.left() * 1000));
    page.RightMargin = static_cast<int>(std::lround(margins.right() * 1000));
    page.Orientation = layout.orientation() == QPageLayout::Landscape ? 1 : 0;
    SetPageSetup(page);
}

void TfmReportForm::SavePageSetup()
{
    // App.ini is written only after the user changed the page setup.
    if (samePage(m_page, m_storedPage))
        return;
    TqmAppEnv* env = appEnv();
    if (!env)
        return;
    // The environment is shared, so a report window opened later starts with this setup.
    // m_storedPage follows only after the file was written: if writing throws, the setup still
    // counts as changed.
    env->PageSetupInfo = m_page;
    env->SavePageSetupConfig();
    m_storedPage = m_page;
}

void TfmReportForm::FormClose(TqmCloseAction& action)
{
    guarded([this] { SavePageSetup(); });
    TqmChildForm::FormClose(action);
}

// Opens the designer on the current view and returns while it is still open; the rest happens when
// the dialog finishes. What that needs is captured by value.
void TfmReportForm::design(TqmSettingEditStyle style, const QString& page)
{
    if (!FReportProcessor || !FReportProcessor->ReportInfo()->CurrentReportView)
        return;
    TqmReportInfo* info = FReportProcessor->ReportInfo();
    TqmReportViewInfo* view = info->CurrentReportView;
    // A new view is a copy of the one shown; it stays only when saved.
    if (style == TqmSettingEditStyle::hssSavaAs) {
        // The copy joins the report's views at once, so each way out without saving has to remove
        // it: a failed load below and a dialog not accepted.
        TqmReportViewInfo* copy = info->AddReportView();
        copy->Assign(*view);
        view = copy;
    }
    auto* dialog = new TfmReportSetting(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_designer = dialog;
    try {
        dialog->LoadSetting(info, view, style, page);
    } catch (const std::exception& e) {
        if (style == TqmSettingEditStyle::hssSavaAs)
            info->RemoveReportView(view);
        delete dialog;
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return;
    }
    connect(dialog, &QDialog::finished, this, [this, style, view, page](int result) {
        TqmReportInfo* reportInfo = FReportProcessor->ReportInfo();
        if (result != QDialog::Accepted) {
            if (style == TqmSettingEditStyle::hssSavaAs)
                reportInfo->RemoveReportView(view);
            return;
        }
        // ReLoadReport is called and not query, because query would first replace the view's
        // conditions by those of the filter items and so lose what the designer set for other
        // fields. The inner lambda may take references, as guarded runs it before the slot ends.
        guarded([&] {
            if (style == TqmSettingEditStyle::hssSavaAs)
                reportInfo->CurrentReportView = view;
            if (style == TqmSettingEditStyle::hssTemp && page != QStringLiteral("FILTER"))
                BuildQuickFilterItems();
            ShowViewConditions();
            ReLoadReport();
            // A temporary change adds or renames no view, so the list and the other windows need
            // no news of it.
            if (style != TqmSettingEditStyle::hssTemp) {
                FillViewCombo();
                NotifyReportChanged();
            }
        });
    });
    dialog->open();
}
