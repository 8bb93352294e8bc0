/*
 * Shows reservations as a month grid, with tables down the side and a column for each business
 * period of each day, and on a second page as a list of records. LoadForDate reads the tables,
 * builds twelve month tabs and calls LoadOneMonth, which makes the period columns and puts the
 * reservations into cells. One model feeds two views, a fixed one for the table columns and a
 * scrolling one for the periods, which share selection and vertical scrolling. Maps lead from a
 * cell back to its reservation id, on which the action buttons work. The table rows must be loaded
 * before a month, because reservations find their row by table id.
 */
#include "DiningReserveSheet.h"

#include "DiningReserveArrive.h"
#include "qmClock.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmEntityForm.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmSettingService.h"
#include "qmWindows.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kReserveWindow = QStringLiteral("TfmDiningReserve");
// Must equal what TfmDiningReserveArrive returns from GetEntityFormClass, which is the same text.
const QString kArriveWindow = QStringLiteral("TfmDiningReserveArrive");
const QString kReserveChange = QStringLiteral("wmDiningReserve");
constexpr int kPeriodWidth = 70;
const QColor kFixedHead(0, 128, 64);
const QColor kTypeCell(239, 247, 254);
const QColor kWeekdayHead(254, 218, 186);
const QColor kAlternateRow(194, 219, 245);
const QColor kFocusedCell(128, 255, 128);

// The letter opens the cell's text, and updateCellButtons reads the status back from it, so a
// changed letter must be changed there too. An unknown status gives no letter, and the cell's text
// then starts with the colon.
QString statusLetter(const QString& status)
{
    if (status == TDiningService::ReserveBooked)
        return QStringLiteral("订");
    if (status == TDiningService::ReserveArrived)
        return QStringLiteral("到");
    if (status == TDiningService::ReserveCancelled)
        return QStringLiteral("取");
    return QString();
}

QPushButton* barButton(const QString& caption, QWidget* parent, QHBoxLayout* bar)
{
    auto* b = new QPushButton(caption, parent);
    b->setMinimumHeight(44);
    bar->addWidget(b);
    return b;
}

// The colon keeps positions apart that would otherwise run together: row 1, column 23 gives "1:23"
// and row 12, column 3 gives "12:3". The keys hold positions, so they are good only until rows or
// columns are rebuilt.
QString cellKey(int row, int column)
{
    return QString::number(row) + QLatin1Char(':') + QString::number(column);
}

// Used both when the period columns are made and when a reservation looks for its column; the two
// sides meet only because they format the day alike.
QString dayKey(const QDate& day, const QString& timeID)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(':') + timeID;
}

} // namespace

// The day bands over the period columns of the grid, following its
// horizontal scrolling.
class TReserveBandBar : public QWidget {
public:
    TReserveBandBar(TfmDiningReserveSheet* sheet, QWidget* parent)
        : QWidget(parent)
        , m_sheet(sheet)
    {
        // The same height as the label over the fixed columns, so that both heads line up and the
        // two views start at the same level.
        setFixedHeight(26);
    }

protected:
    // Takes positions and widths from the view at each paint and stores none, so a repaint is
    // enough to follow scrolling or a changed column width.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QTableView* view = m_sheet->cxTableViewTimeSpan;
        // The left edge of the view's cells in this bar's coordinates, which differs from 0 by the
        // view's frame. Both origins are mapped to the screen and subtracted: cells starting at
        // 305 and a bar starting at 304 give 1.
        const int offset =
            view->viewport()->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
        QFont bold = font();
        bold.setBold(true);
        for (const auto& band : m_sheet->m_bands) {
            // Columns scrolled out to the left have negative positions. A band that begins there
            // is still drawn while its last column starts inside the view, so its caption slides
            // along with the columns.
            const int x = view->columnViewportPosition(band.FirstColumn);
            if (x < 0 && view->columnViewportPosition(band.FirstColumn + band.Count - 1) < 0)
                continue;
            // The band is as wide as its period columns together: three periods of 70 give 210.
            int width = 0;
            for (int c = band.FirstColumn; c < band.FirstColumn + band.Count; ++c)
                width += view->columnWidth(c);
            const QRect rect(offset + x, 0, width, height());
            p.fillRect(rect, band.Weekend ? QColor(Qt::darkCyan) : kWeekdayHead);
            p.setPen(band.Weekend ? Qt::white : Qt::black);
            p.setFont(band.Weekend ? bold : font());
            p.drawText(rect, Qt::AlignCenter, band.Caption);
            p.setPen(Qt::gray);
            // drawRect with a thin pen draws one pixel beyond the rectangle's width and height, so
            // it is shrunk by one to keep the right and bottom lines inside.
            p.drawRect(rect.adjusted(0, 0, -1, -1));
        }
    }

private:
    TfmDiningReserveSheet* m_sheet;
};

TfmDiningReserveSheet::TfmDiningReserveSheet(QWidget* parent)
    : TqmChildForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningReserveSheet"));
    setWindowTitle(QStringLiteral("顾客预定"));
    FPermissionID = QStringLiteral("_DINING_RESERVE");
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\ReserveList.xml");
    FMasterNotityDataType = kReserveChange;
    // "wmDiningTable" is what the arrival window broadcasts after opening bills.
    FSubscriptNotityDataTypes = {QStringLiteral("wmDiningTableType"),
                                 QStringLiteral("wmDiningTable")};
    FEntityName = QStringLiteral("Reserve");

    // Only the controls are built here; the data waits for CreateSheet at the first show.
    m_pages = new QTabWidget(this);
    auto* timePage = new QWidget(m_pages);
    buildTimeSpanPage(timePage);
    m_pages->addTab(timePage, QStringLiteral("按时段查看预定"));
    auto* listPage = new QWidget(m_pages);
    buildListPage(listPage);
    m_pages->addTab(listPage, QStringLiteral("预定记录"));
    m_pages->setCurrentIndex(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    resize(1100, 700);
}

TfmDiningReserveSheet::~TfmDiningReserveSheet() = default;

// Builds the same row of buttons for both pages. reserveID is a function and not a value, so it is
// asked at the click and gives the cell or row focused then; the handlers hold copies because they
// outlive this call. The new button is left unconnected, since each page opens a new reservation
// in its own way.
void TfmDiningReserveSheet::addActionButtons(QWidget* page, QHBoxLayout* bar,
                                             const QString& resumeCaption,
                                             const std::function<QString()>& reserveID,
                                             QPushButton*& newButton, QPushButton*& editButton,
                                             QPushButton*& cancelButton, QPushButton*& arriveButton,
                                             QPushButton*& resumeButton, QPushButton*& memberButton,
                                             QAction*& currentAction, QAction*& allAction)
{
    newButton = barButton(QStringLiteral("新增预定"), page, bar);
    editButton = barButton(QStringLiteral("修改预定"), page, bar);
    cancelButton = barButton(QStringLiteral("取消预定"), page, bar);
    arriveButton = barButton(QStringLiteral("顾客到达"), page, bar);
    resumeButton = barButton(resumeCaption, page, bar);
    memberButton = barButton(QStringLiteral("转为会员"), page, bar);
    auto* menu = new QMenu(memberButton);
    currentAction = menu->addAction(QStringLiteral("当前预定信息转为会员"));
    allAction = menu->addAction(QStringLiteral("全部预定信息转为会员"));
    memberButton->setMenu(menu);
    bar->addStretch();
    connect(editButton, &QPushButton::clicked, this,
            [this, reserveID] { editReserve(reserveID()); });
    connect(cancelButton, &QPushButton::clicked, this,
            [this, reserveID] { cancelReserve(reserveID()); });
    connect(arriveButton, &QPushButton::clicked, this,
            [this, reserveID] { arriveReserve(reserveID()); });
    connect(resumeButton, &QPushButton::clicked, this,
            [this, reserveID] { resumeReserve(reserveID()); });
    connect(currentAction, &QAction::triggered, this, [reserveID] {
        const QString id = reserveID();
        if (!id.isEmpty())
            TfmReserveToMember::Load(QStringLiteral("O"), id);
    });
    // Load takes any type other than "O" as the request for all reservations, so no id is needed.
    connect(allAction, &QAction::triggered, this,
            [] { TfmReserveToMember::Load(QStringLiteral("A"), QString()); });
}

void TfmDiningReserveSheet::buildTimeSpanPage(QWidget* page)
{
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("查看预定："), page));
    cxDateEdit = new QDateEdit(page);
    cxDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxDateEdit->setCalendarPopup(true);
    TqmTypeDate(cxDateEdit);
    cxDateEdit->setMinimumHeight(44);
    bar->addWidget(cxDateEdit);
    btnQuery = barButton(QStringLiteral("查询"), page, bar);
    addActionButtons(
        page, bar, QStringLiteral("恢复预定"), [this] { return focusedReserveID(); }, btnNew,
        btnEdit, btnCancel, btnArrive, btnResume, btnMember, actCurrentToMember, actAllToMember);
    btnClose = barButton(QStringLiteral("关闭"), page, bar);

    m_monthTabs = new QTabBar(page);
    // The fixed columns come first and the period columns are added behind them, so a column
    // number of fcCount or more means a period cell. The double click handler and the button
    // states depend on this.
    m_model = new QStandardItemModel(0, fcCount, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("TableID"), QStringLiteral("餐台类型"),
                                        QStringLiteral("餐台"), QStringLiteral("容纳人数")});
    for (int c = 0; c < fcCount; ++c) {
        m_model->setHeaderData(c, Qt::Horizontal, QBrush(kFixedHead), Qt::BackgroundRole);
        m_model->setHeaderData(c, Qt::Horizontal, QBrush(Qt::white), Qt::ForegroundRole);
    }

    // Both views get the same settings, as they have to look like one grid.
    auto setUpView = [this](QTableView* view) {
        view->setModel(m_model);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectItems);
        view->setAlternatingRowColors(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::AlternateBase, kAlternateRow);
        palette.setColor(QPalette::Highlight, kFocusedCell);
        palette.setColor(QPalette::HighlightedText, Qt::black);
        view->setPalette(palette);
        // The equal row height in both views keeps a table's name level with its cells.
        view->verticalHeader()->setDefaultSectionSize(34);
        view->verticalHeader()->hide();
    };
    m_fixedView = new QTableView(page);
    setUpView(m_fixedView);
    // Hidden but kept in the model: cellDoubleClicked reads the table id of the row from it.
    m_fixedView->setColumnHidden(fcTableID, true);
    m_fixedView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixedView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixedView->setColumnWidth(fcTypeName, 80);
    m_fixedView->setColumnWidth(fcTable, 110);
    m_fixedView->setColumnWidth(fcCapability, 80);
    // The three visible columns take 270 pixels, with 4 to spare.
    m_fixedView->setFixedWidth(80 + 110 + 80 + 4);
    QFont headFont = m_fixedView->horizontalHeader()->font();
    headFont.setBold(true);
    m_fixedView->horizontalHeader()->setFont(headFont);

    cxTableViewTimeSpan = new QTableView(page);
    setUpView(cxTableViewTimeSpan);
    // The model's column numbers stay the same in both views; each view merely hides the part that
    // the other one shows.
    for (int c = 0; c < fcCount; ++c)
        cxTableViewTimeSpan->setColumnHidden(c, true);
    // One selection for both halves: the focused cell is one cell.
    m_fixedView->setSelectionModel(cxTableViewTimeSpan->selectionModel());
    // The two connections do not chase each other, because setValue emits valueChanged only when
    // the value really changes.
    connect(cxTableViewTimeSpan->verticalScrollBar(), &QScrollBar::valueChanged,
            m_fixedView->verticalScrollBar(), &QScrollBar::setValue);
    connect(m_fixedView->verticalScrollBar(), &QScrollBar::valueChanged,
            cxTableViewTimeSpan->verticalScrollBar(), &QScrollBar::setValue);

    m_bandBar = new TReserveBandBar(this, page);
    connect(cxTableViewTimeSpan->horizontalScrollBar(), &QScrollBar::valueChanged, m_bandBar,
            qOverload<>(&QWidget::update));

    auto* fixedBand = new QLabel(QStringLiteral("餐台信息"), page);
    fixedBand->setAlignment(Qt::AlignCenter);
    fixedBand->setFixedHeight(26);
    fixedBand->setStyleSheet(QStringLiteral("background: rgb(0,128,64); color: white; "
                                            "font-weight: bold;"));
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(fixedBand);
    left->addWidget(m_fixedView);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(m_bandBar);
    right->addWidget(cxTableViewTimeSpan);
    auto* grids = new QHBoxLayout;
    grids->setSpacing(0);
    grids->addLayout(left);
    grids->addLayout(right, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(bar);
    layout->addWidget(m_monthTabs);
    layout->addLayout(grids, 1);

    // Before the sheet is created a change of date loads nothing; CreateSheet makes the first load
    // itself.
    connect(cxDateEdit, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (m_created)
            TqmGuarded(this, [&] { LoadForDate(date); });
    });
    // Reloads even when the date is unchanged, a case in which dateChanged sends no signal.
    connect(btnQuery, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { LoadForDate(cxDateEdit->date()); }); });
    // The lock is set while LoadForDate rebuilds the tabs, since removing, adding and selecting
    // tabs fires this signal too and would load months nobody asked for. The index is -1 when no
    // tab is left.
    connect(m_monthTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (FLockLoadOneMonthSpan || index < 0 || index >= int(FTabViews.size()))
            return;
        TqmGuarded(this, [&] { LoadOneMonth(FTabViews.at(std::size_t(index))->Month); });
    });
    connect(cxTableViewTimeSpan->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateCellButtons(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { TqmGuarded(this, [&] { newClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // Either view can send the double click, but only period cells react; a table's own columns
    // have no reservation to open.
    for (QTableView* view : {m_fixedView, cxTableViewTimeSpan})
        connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
            if (index.column() >= fcCount)
                cellDoubleClicked(index.row(), index.column());
        });
}

void TfmDiningReserveSheet::buildListPage(QWidget* page)
{
    m_listPage = new TqmListPage(page, true);
    // The sheet's own buttons stand in for the generic command bar.
    m_listPage->CommandBar()->hide();
    auto* bar = new QHBoxLayout;
    lbtnFind = barButton(QStringLiteral("查找"), page, bar);
    addActionButtons(
        page, bar, QStringLiteral("恢复预订"), [this] { return listReserveID(); }, lbtnNew,
        lbtnEdit, lbtnCancel, lbtnArrive, lbtnResume, lbtnMember, lactCurrentToMember,
        lactAllToMember);
    // Off until a row is focused and updateListButtons knows its status; finding and adding need
    // no row.
    for (QPushButton* b : {lbtnArrive, lbtnEdit, lbtnCancel, lbtnResume})
        b->setEnabled(false);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(bar);
    layout->addWidget(m_listPage, 1);

    connect(lbtnFind, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { m_listPage->Search(); }); });
    // No parameters are passed: unlike a grid cell, the list has no table, day or period to
    // propose.
    connect(lbtnNew, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [&] { TqmEntityForm::NewEntity(kReserveWindow, nullptr, IntanceSign()); });
    });
    connect(m_listPage, &TqmListPage::RowDoubleClicked, this, [this](const QString& key) {
        if (!key.isEmpty())
            editReserve(key);
    });
    connect(m_listPage, &TqmListPage::FocusedRowChanged, this, [this] { updateListButtons(); });
}

void TfmDiningReserveSheet::CreateSheet()
{
    if (m_created)
        return;
    // Set before the loading, so a load that throws is not started again at each further show; the
    // query button remains for another try.
    m_created = true;
    LoadListAndSubscribe(m_listPage, this);
    const QDate today = TqmClock::Now().date();
    // With m_created already true, setDate could load through dateChanged, or not at all if the
    // date is the same. Blocking the signal and loading below gives exactly one load in both
    // cases.
    cxDateEdit->blockSignals(true);
    cxDateEdit->setDate(today);
    cxDateEdit->blockSignals(false);
    LoadForDate(today);
}

// The data is loaded on the first show and not in the constructor, so a sheet that is built but
// not shown runs no queries.
void TfmDiningReserveSheet::showEvent(QShowEvent* event)
{
    if (!m_created)
        TqmGuarded(this, [this] { CreateSheet(); });
    TqmChildForm::showEvent(event);
}

// ---- the month grid

QString TfmDiningReserveSheet::CellText(const QString& status, const QString& name,
                                        const QString& mobile, const QString& phone,
                                        const QDateTime& reserveTime, const QString& docNo)
{
    // Name, the phone numbers that are filled in, time and document number. A booked guest with
    // mobile 138, no telephone, 18:30 and number R7 reads "订:Guest,138,18:30 [R7]".
    QString text = statusLetter(status) + QLatin1Char(':') + name;
    if (!mobile.isEmpty())
        text += QLatin1Char(',') + mobile;
    if (!phone.isEmpty())
        text += QLatin1Char(',') + phone;
    return text + QLatin1Char(',') + reserveTime.toString(QStringLiteral("HH:mm")) +
           QStringLiteral(" [") + docNo + QLatin1Char(']');
}

// Rebuilds the table rows and the map from table id to row. If the query throws a TqmException
// there are no table rows, and LoadOneMonth then puts the reservations into unassigned rows.
void TfmDiningReserveSheet::loadRows()
{
    m_model->setRowCount(0);
    FRowTableKeys.clear();
    FTableRowCount = 0;
    TqmDataSetPtr tables;
    try {
        tables = TDiningTableService::GetDiningTableAllView();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    // Row numbers are sorted and the data set is left as it came.
    QList<int> order;
    for (int row = 0; row < tables->RecordCount(); ++row)
        order.append(row);
    auto text = [&](int row, const char* field) {
        return VarToString(tables->ValueAt(row, QString::fromLatin1(field)));
    };
    // Sorted by type and then by name. Tables of one type must be neighbours, because
    // mergeTypeCells joins only adjacent rows; equal entries keep the order in which the service
    // gave them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int byType = QString::compare(text(a, "TableTypeName"), text(b, "TableTypeName"));
        if (byType != 0)
            return byType < 0;
        return QString::compare(text(a, "CodeName"), text(b, "CodeName")) < 0;
    });
    for (int row : order) {
        QList<QStandardItem*> cells;
        cells << new QStandardItem(text(row, "TableID"))
              << new QStandardItem(text(row, "TableTypeName"))
              << new QStandardItem(text(row, "CodeName"))
              << new QStandardItem(text(row, "IFCapability"));
        cells.at(fcTypeName)->setBackground(kTypeCell);
        m_model->appendRow(cells);
        // The row just appended is the last one, hence the count less one.
        FRowTableKeys.insert(text(row, "TableID"), m_model->rowCount() - 1);
    }
    // The border between the two kinds of rows: below this number are tables, from it on the
    // unassigned rows that LoadOneMonth adds and drops again.
    FTableRowCount = m_model->rowCount();
}

// Joins neighbouring rows of the same type into one tall cell. The loop runs one step past the
// last row to close the last run: types A, A, B give a span of 2 at row 2, and at row 3 a run of
// 1, which needs none.
void TfmDiningReserveSheet::mergeTypeCells()
{
    m_fixedView->clearSpans();
    int start = 0;
    for (int row = 1; row <= m_model->rowCount(); ++row) {
        const bool same = row < m_model->rowCount() && m_model->index(row, fcTypeName).data() ==
                                                           m_model->index(start, fcTypeName).data();
        if (same)
            continue;
        // A span of a single cell has no effect and Qt warns about it, so runs of one are left
        // out.
        if (row - start > 1)
            m_fixedView->setSpan(start, fcTypeName, row - start, 1);
        start = row;
    }
}

// Reads the tables again, makes the year's tabs, loads the date's month and brings the day into
// view. The order matters: the month needs the table rows, and the scrolling needs the month's
// bands.
void TfmDiningReserveSheet::LoadForDate(const QDate& date)
{
    loadRows();
    FLockLoadOneMonthSpan = true;
    while (m_monthTabs->count() > 0)
        m_monthTabs->removeTab(0);
    FTabViews.clear();
    // Tabs and FTabViews are emptied and filled together, so a tab's index is also the index of
    // its month. The handler of the tabs and NotityDataUpdate rely on that.
    for (int month = 1; month <= 12; ++month) {
        auto view = std::make_unique<TReserveTimeSpanTabView>();
        view->Month = QDate(date.year(), month, 1);
        view->Index = m_monthTabs->addTab(view->Month.toString(QStringLiteral("yyyy年MM月")));
        FTabViews.push_back(std::move(view));
    }
    FLockLoadOneMonthSpan = false;
    LoadOneMonth(QDate(date.year(), date.month(), 1));
    // The month is already loaded, so selecting its tab must not load it a second time. Tabs count
    // from 0: May is tab 4.
    FLockLoadOneMonthSpan = true;
    m_monthTabs->setCurrentIndex(date.month() - 1);
    FLockLoadOneMonthSpan = false;
    scrollToDate(date);
}

// The pixels to the left of a period column. With three periods a day at width 70, the tenth day
// starts 27 columns in, which gives 1890. The fixed columns are hidden in this view and do not
// count.
int TfmDiningReserveSheet::scrollOffsetOf(int column) const
{
    int left = 0;
    for (int c = fcCount; c < column && c < m_model->columnCount(); ++c)
        left += cxTableViewTimeSpan->columnWidth(c);
    return left;
}

// Finds the day by the date at the start of its band's caption. A date outside the loaded month
// matches no band, and then focus and scrolling stay as they are.
void TfmDiningReserveSheet::scrollToDate(const QDate& date)
{
    for (const auto& band : m_bands)
        if (band.Caption.startsWith(date.toString(QStringLiteral("yyyy-MM-dd")))) {
            // The day shown is the day chosen: "新增预定" proposes it, not the
            // month's first day out of sight.
            if (m_model->rowCount() > 0 && band.Count > 0)
                FocusCell(0, band.FirstColumn);
            // The scroll bar counts pixels once the view scrolls per pixel.
            cxTableViewTimeSpan->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            // Set after FocusCell, because a new current cell can make the view scroll by itself;
            // this value then puts the day at the left edge, or as near to it as the end of the
            // month allows.
            cxTableViewTimeSpan->horizontalScrollBar()->setValue(scrollOffsetOf(band.FirstColumn));
            break;
        }
    m_bandBar->update();
}

// Rebuilds the period columns for one month and fills in its reservations. It uses the rows and
// the map left by loadRows, so changing months does not read the tables again.
void TfmDiningReserveSheet::LoadOneMonth(const QDate& month)
{
    FColumnTimeSpanKeys.clear();
    FReserveIDKeys.clear();
    m_cellStatus.clear();
    m_bands.clear();
    // Cutting the columns removes the former month's period cells with them, and cutting the rows
    // removes its unassigned rows. The table rows themselves stay.
    m_model->setColumnCount(fcCount);
    m_model->setRowCount(FTableRowCount);

    const QDate first(month.year(), month.month(), 1);
    // One month on and one day back gives the right end for any length of month: for February it
    // is the day before the first of March.
    const QDate last = first.addMonths(1).addDays(-1);
    const TqmDataSetPtr periods = TSettingService::GetBusinessTimes();
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        Band band;
        band.Caption = day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                       GetDayOfTheWeekName(day);
        // Read before the day's columns are added, when the count is exactly the number its first
        // column will get.
        band.FirstColumn = m_model->columnCount();
        // Qt counts Monday as 1, so 6 and 7 are Saturday and Sunday.
        band.Weekend = day.dayOfWeek() >= 6;
        // Without business periods no column is made: the bands stay empty and each reservation is
        // passed over below for want of a column.
        for (int p = 0; p < periods->RecordCount(); ++p) {
            const int column = m_model->columnCount();
            m_model->insertColumn(column);
            m_model->setHeaderData(column, Qt::Horizontal,
                                   periods->ValueAt(p, QStringLiteral("Name")));
            m_model->setHeaderData(column, Qt::Horizontal,
                                   QBrush(band.Weekend ? QColor(Qt::darkCyan) : kWeekdayHead),
                                   Qt::BackgroundRole);
            if (band.Weekend)
                m_model->setHeaderData(column, Qt::Horizontal, QBrush(Qt::white),
                                       Qt::ForegroundRole);
            FColumnTimeSpanKeys.insert(
                dayKey(day, VarToString(periods->ValueAt(p, QStringLiteral("TimeID")))), column);
            ++band.Count;
        }
        m_bands.append(band);
    }
    // Both views see the new columns through the shared model, so they have to be hidden in the
    // fixed one each time they are made.
    for (int c = fcCount; c < m_model->columnCount(); ++c) {
        cxTableViewTimeSpan->setColumnWidth(c, kPeriodWidth);
        m_fixedView->setColumnHidden(c, true);
    }

    const TqmDataSetPtr rows = TDiningService::GetDiningReserveTimeSpan(first, last);
    QFont bold = font();
    bold.setBold(true);
    for (int r = 0; r < rows->RecordCount(); ++r) {
        auto value = [&](const char* field) {
            return rows->ValueAt(r, QString::fromLatin1(field));
        };
        // Reservations in the recycle bin are gone from the sheet.
        if (VarToBoolean(value("IsDelete")))
            continue;
        const QDateTime reserveTime = VarToDateTime1(value("ReserveTime"));
        const int column =
            FColumnTimeSpanKeys.value(dayKey(reserveTime.date(), VarToString(value("TimeID"))), -1);
        // The reservation's period is not among the current business periods, so the grid has no
        // place for it.
        if (column < 0)
            continue;
        const QString status = VarToString(value("ReserveStatus"));
        const QString tableID = VarToString(value("TableID"));
        int row = FRowTableKeys.value(tableID, -1);
        // A reservation without a table, or with a table that has no row here, goes into a row
        // below the tables.
        if (tableID.isEmpty() || row < 0) {
            row = -1;
            // Reuses an unassigned row whose cell in this column is still free. Two such
            // reservations in one period take two rows, while two in different periods share one.
            for (int candidate = FTableRowCount; candidate < m_model->rowCount(); ++candidate)
                if (m_model->index(candidate, column).data().toString().isEmpty()) {
                    row = candidate;
                    break;
                }
            if (row < 0) {
                QList<QStandardItem*> cells;
                // The table id cell stays empty, so a new reservation started from a free cell of
                // this row proposes no table.
                cells << new QStandardItem() << new QStandardItem(UnassignedTypeName())
                      << new QStandardItem() << new QStandardItem();
                cells.at(fcTypeName)->setBackground(kTypeCell);
                m_model->appendRow(cells);
                row = m_model->rowCount() - 1;
            }
        } else {
            // A booked reservation keeps its cell against a later one that
            // was cancelled or has arrived.
            const QString held = m_cellStatus.value(cellKey(row, column));
            // In the other cases the record read later takes the cell, with its text, id and
            // status together.
            if (held == TDiningService::ReserveBooked && status != TDiningService::ReserveBooked)
                continue;
        }
        auto* item = new QStandardItem(
            CellText(status, VarToString(value("CustomerName")), VarToString(value("MobilePhone")),
                     VarToString(value("TelePhone")), reserveTime, VarToString(value("DocNo"))));
        item->setFont(bold);
        item->setForeground(QColor(Qt::darkGreen));
        // setItem hands the item to the model and deletes the one that stood in the cell before.
        m_model->setItem(row, column, item);
        FReserveIDKeys.insert(cellKey(row, column), VarToString(value("ReserveID")));
        m_cellStatus.insert(cellKey(row, column), status);
    }
    // Done last, when the unassigned rows are known: they share one type name and are merged like
    // a type of their own.
    mergeTypeCells();
    // The first period of the first row, or the table's name when the month has no period columns.
    if (m_model->rowCount() > 0)
        FocusCell(0, m_model->columnCount() > fcCount ? fcCount : fcTable);
    // Called directly as well, because the focused position may be the same as before, which sends
    // no signal although the cell's text is new.
    updateCellButtons();
    m_bandBar->update();
}

int TfmDiningReserveSheet::PeriodColumnCount() const
{
    return m_model->columnCount() - fcCount;
}

QStringList TfmDiningReserveSheet::BandCaptions() const
{
    QStringList out;
    for (const auto& band : m_bands)
        out.append(band.Caption);
    return out;
}

// False for the fixed columns too, as they lie in no band.
bool TfmDiningReserveSheet::IsWeekendColumn(int column) const
{
    for (const auto& band : m_bands)
        if (column >= band.FirstColumn && column < band.FirstColumn + band.Count)
            return band.Weekend;
    return false;
}

// A position outside the grid gives an empty text, the same as a free cell.
QString TfmDiningReserveSheet::Cell(int row, int column) const
{
    return m_model->index(row, column).data().toString();
}

// Empty for a free cell, which the callers take to mean that there is no reservation.
QString TfmDiningReserveSheet::ReserveIDAt(int row, int column) const
{
    return FReserveIDKeys.value(cellKey(row, column));
}

// Gives -1 for a day outside the loaded month or an unknown period.
int TfmDiningReserveSheet::ColumnOf(const QDate& day, const QString& timeID) const
{
    return FColumnTimeSpanKeys.value(dayKey(day, timeID), -1);
}

// Moves the focus in both views, since they share the selection model, and a changed position also
// updates the buttons.
void TfmDiningReserveSheet::FocusCell(int row, int column)
{
    cxTableViewTimeSpan->selectionModel()->setCurrentIndex(m_model->index(row, column),
                                                           QItemSelectionModel::ClearAndSelect);
}

QString TfmDiningReserveSheet::focusedReserveID() const
{
    const QModelIndex current = cxTableViewTimeSpan->selectionModel()->currentIndex();
    return current.isValid() ? ReserveIDAt(current.row(), current.column()) : QString();
}

// The status comes from the first letter of the text: "订" allows editing, cancelling and arrival,
// "取" only resuming, and "到" none of these. A free period cell allows only a new reservation;
// conversion to a member needs a filled one.
void TfmDiningReserveSheet::updateCellButtons()
{
    const QModelIndex current = cxTableViewTimeSpan->selectionModel()->currentIndex();
    const QString text = current.isValid() ? Cell(current.row(), current.column()) : QString();
    const bool inFixedBand = !current.isValid() || current.column() < fcCount;
    const bool booked = text.startsWith(QStringLiteral("订"));
    const bool cancelled = text.startsWith(QStringLiteral("取"));
    btnNew->setEnabled(text.isEmpty() && !inFixedBand);
    btnEdit->setEnabled(booked);
    btnCancel->setEnabled(booked);
    btnArrive->setEnabled(booked);
    btnResume->setEnabled(cancelled);
    actCurrentToMember->setEnabled(!text.isEmpty() && !inFixedBand);
}

void TfmDiningReserveSheet::newClick()
{
    const QModelIndex current = cxTableViewTimeSpan->selectionModel()->currentIndex();
    if (!current.isValid() || current.row() < 0) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有选择餐台！"), this);
        return;
    }
    // Takes the double click's path. The button is enabled only on a free period cell, so this
    // ends in a new reservation.
    cellDoubleClicked(current.row(), current.column());
}

// A taken cell opens its reservation; a free one opens a new reservation with the cell's day,
// table and period proposed.
void TfmDiningReserveSheet::cellDoubleClicked(int row, int column)
{
    TqmGuarded(this, [&] {
        const QString id = ReserveIDAt(row, column);
        if (!id.isEmpty()) {
            editReserve(id);
            return;
        }
        QString bandCaption;
        for (const auto& band : m_bands)
            if (column >= band.FirstColumn && column < band.FirstColumn + band.Count)
                bandCaption = band.Caption;
        // The first ten characters of the caption are the date, as in "yyyy-MM-dd" followed by the
        // weekday. The period is passed by its name from the column's head, not by its TimeID.
        const QStringList params{QStringLiteral("ReserveTime=") + bandCaption.left(10),
                                 QStringLiteral("ReserveTableID=") + Cell(row, fcTableID),
                                 QStringLiteral("TimeSpan=") +
                                     m_model->headerData(column, Qt::Horizontal).toString()};
        TqmEntityForm::NewEntity(kReserveWindow, &params, IntanceSign());
    });
}

void TfmDiningReserveSheet::editReserve(const QString& id)
{
    if (id.isEmpty())
        return;
    TqmGuarded(this, [&] { TqmEntityForm::LoadEntity(kReserveWindow, id, nullptr, this); });
}

// Runs the work on a fresh copy of the record, inside the guard, so exceptions thrown by the work
// are handled there as well. No id, or a record that is gone, ends without doing anything. The
// data set is lent for the length of the call only.
void TfmDiningReserveSheet::withReserve(const QString& id,
                                        const std::function<void(const TqmDataSet&)>& work)
{
    if (id.isEmpty())
        return;
    TqmGuarded(this, [&] {
        // Read again: the cell or the list row may be older than the record.
        const TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(id);
        if (reserve->IsEmpty())
            return;
        reserve->First();
        work(*reserve);
    });
}

// Needs no refresh of its own, because OpenCancelReserve broadcasts the change when it succeeds.
void TfmDiningReserveSheet::cancelReserve(const QString& id)
{
    withReserve(id, [&](const TqmDataSet& reserve) {
        TfmDiningReserveCancel::OpenCancelReserve(id, reserve.AsString(QStringLiteral("DocNo")),
                                                  reserve.AsString(QStringLiteral("CustomerName")));
    });
}

void TfmDiningReserveSheet::arriveReserve(const QString& id)
{
    if (id.isEmpty())
        return;
    // Does not go through withReserve: the arrival window reads the reservation itself and refuses
    // to open when it is gone.
    TqmGuarded(this, [&] { TqmEntityForm::LoadEntity(kArriveWindow, id); });
}

void TfmDiningReserveSheet::resumeReserve(const QString& id)
{
    withReserve(id, [&](const TqmDataSet& reserve) {
        TDiningService::ResumeDiningReserve(id);
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("你已成功恢复预订单:") +
                                                 reserve.AsString(QStringLiteral("DocNo")),
                                             this);
        // Sent after the reservation has been resumed, so that windows reading again find the new
        // status.
        TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
            this, TqmDataMessage(this, kReserveChange), false);
    });
}

// ---- the list page

QString TfmDiningReserveSheet::listReserveID() const
{
    return m_listPage->FocusedKey();
}

// Takes the status from the focused row's field, where the grid page reads it from the cell's
// letter. A status other than these three leaves the buttons as they were.
void TfmDiningReserveSheet::updateListButtons()
{
    if (!m_listPage->ListView())
        return;
    const QString status = VarToString(
        m_listPage->ListView()->GetSelectedRecordItemValue(QStringLiteral("ReserveStatusID")));
    if (status == TDiningService::ReserveBooked) {
        for (QPushButton* b : {lbtnNew, lbtnArrive, lbtnEdit, lbtnCancel})
            b->setEnabled(true);
        lbtnResume->setEnabled(false);
    } else if (status == TDiningService::ReserveCancelled) {
        for (QPushButton* b : {lbtnArrive, lbtnEdit, lbtnCancel})
            b->setEnabled(false);
        lbtnNew->setEnabled(true);
        lbtnResume->setEnabled(true);
    } else if (status == TDiningService::ReserveArrived) {
        for (QPushButton* b : {lbtnArrive, lbtnEdit, lbtnCancel, lbtnResume})
            b->setEnabled(false);
        lbtnNew->setEnabled(true);
    }
}

QString TfmDiningReserveSheet::GotoNextList(bool& isEof)
{
    return m_listPage->ListView()->GotoNext(isEof);
}

QString TfmDiningReserveSheet::GotoPrevList(bool& isBof)
{
    return m_listPage->ListView()->GotoPrev(isBof);
}

// Refreshes the list and the shown month after a change elsewhere. Before the first show there is
// nothing to refresh, as CreateSheet will read current data anyway.
void TfmDiningReserveSheet::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    if (!m_created || !FollowsDataType(dataMessage))
        return;
    TqmGuarded(this, [&] {
        m_listPage->ListView()->Refresh();
        // After an edit the message's Data is used as the key to find the row again in the
        // refreshed list.
        if (dataMessage.OperatorType == QStringLiteral("EDIT") && !dataMessage.Data.isEmpty())
            m_listPage->Locate(dataMessage.Data);
        // Remembered before the reload, which removes the period columns and puts the focus on the
        // first cell.
        const int left = cxTableViewTimeSpan->horizontalScrollBar()->value();
        const int tab = m_monthTabs->currentIndex();
        // The tables are read again first, since the change may concern them and the month's
        // placement depends on their rows.
        loadRows();
        if (tab >= 0 && tab < int(FTabViews.size()))
            LoadOneMonth(FTabViews.at(std::size_t(tab))->Month);
        // Only the scroll position comes back; the focus stays on the first period cell where
        // LoadOneMonth put it.
        cxTableViewTimeSpan->horizontalScrollBar()->setValue(left);
    });
}
