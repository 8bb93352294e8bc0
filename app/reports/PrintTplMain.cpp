/*
 * Lets the user pick a print template from a tree, edit its workbook in a sheet view, and save,
 * preview or restore it. A change to cells or sheets is made on a copy of the whole book and
 * pushed on the undo stack, whose commands put one book or another in place. After that
 * sheetChanged recomputes the formulas and builds m_display, the copy the view draws, and
 * refreshControls brings the boxes and buttons in line with the selection. Opening or saving
 * clears the stack, so an undoable step means unsaved work. The menus must exist before the first
 * template opens, because opening reads their check marks.
 */
#include "PrintTplMain.h"

#include "SheetFormat.h"
#include "SheetModify.h"
#include "qmAppPaths.h"
#include "qmException.h"
#include "qmFlowLayout.h"
#include "qmSheetFormula.h"
#include "qmSheetPrinter.h"
#include "qmSheetView.h"
#include "qmWindows.h"
#include "qmXlsxFile.h"

#include <QAction>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <optional>

namespace {

// Tree items carry the template's file name under this role; group headings have none, and
// itemClicked uses that to ignore a click on them.
constexpr int FileRole = Qt::UserRole;
// Set on backup items alone. A template item has no value here, which toInt reads as 0, so
// BackupTag has to differ from 0.
constexpr int TagRole = Qt::UserRole + 1;

const QString kSaveQuestion = QStringLiteral("你已经修改了模版，关闭前要保存吗？");
// Marks the older of the two backups kept for a template: "DiningTpl_58.xlsx" is the latest,
// "DiningTpl_58.xlsx.1" the one before it. OpenTemplate strips it again to find the template a
// backup belongs to.
const QString kBackupSuffix = QStringLiteral(".1");

// One edit of the template: the whole book before and after it, with the
// sheet shown at each end, so undoing an edit shows the sheet it changed.
// Templates are small, and a copy is right for every command, merges,
// borders and added sheets included.
class TBookEdit : public QUndoCommand {
public:
    using Apply = std::function<void(const TqmWorkbook&, int)>;
    TBookEdit(TqmWorkbook before, int beforeSheet, TqmWorkbook after, int afterSheet,
              const QString& text, Apply apply)
        : QUndoCommand(text)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_beforeSheet(beforeSheet)
        , m_afterSheet(afterSheet)
        , m_apply(std::move(apply))
    {
    }
    // Both directions go through the same function, which replaces the book and the shown sheet,
    // so a command never has to know what the edit did.
    void undo() override { m_apply(m_before, m_beforeSheet); }
    // QUndoStack::push calls this at once. The first run is therefore what makes the edit take
    // effect, and nothing may apply the change before pushing it.
    void redo() override { m_apply(m_after, m_afterSheet); }

private:
    TqmWorkbook m_before;
    TqmWorkbook m_after;
    int m_beforeSheet;
    int m_afterSheet;
    Apply m_apply;
};

// Names a range in letters and digits from zero-based bounds: rows 1 to 4 of column 1 give
// "B2:B5", and a single cell gives "B2" without a colon.
QString rangeName(const TqmCellRange& r)
{
    const QString first = TqmXlsxFile::CellName(r.Top, r.Left);
    return r.IsSingleCell() ? first
                            : first + QLatin1Char(':') + TqmXlsxFile::CellName(r.Bottom, r.Right);
}

QString r1c1Name(int row, int col)
{
    return QStringLiteral("R%1C%2").arg(row + 1).arg(col + 1);
}

// A cell reference in either style: "B3" or "R3C2".
bool parseReference(QStringView text, bool r1c1, int& row, int& col)
{
    // Either way row and col come back zero-based: "R3C2" gives row 2 and column 1.
    if (!r1c1)
        return TqmXlsxFile::ParseCellName(text, row, col);
    static const QRegularExpression re(QStringLiteral("^[Rr](\\d+)[Cc](\\d+)$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    // toInt gives 0 for a number too large for an int, so such a reference becomes -1 here and is
    // refused below, as "R0C1" is.
    row = m.captured(1).toInt() - 1;
    col = m.captured(2).toInt() - 1;
    return row >= 0 && col >= 0;
}

// Turns the style numbers of BorderEntries into the sheet's line styles. Numbers other than 1, 5
// and 6 give no line; applyBorders filters out the -1 for "leave as it is" before calling this.
TqmBorderStyle borderStyle(int style)
{
    switch (style) {
    case 1:
        return TqmBorderStyle::Thin;
    case 5:
        return TqmBorderStyle::Thick;
    case 6:
        return TqmBorderStyle::Double;
    default:
        return TqmBorderStyle::None;
    }
}

} // namespace

// The sheet view with the designer's selection: drawn over the cells, and
// stretched from its first cell by a tap with Shift held.
class TPrintTplSheetView : public TqmSheetView {
public:
    // The form keeps the selection. The view asks for it at each paint and hands a stretch back
    // through extend, so there is no second copy here that could fall out of step.
    explicit TPrintTplSheetView(TPrintTplMainForm* form, std::function<TqmCellRange()> selection,
                                std::function<void(int, int)> extend)
        : TqmSheetView(form)
        , m_form(form)
        , m_selection(std::move(selection))
        , m_extend(std::move(extend))
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The cells are painted first, since the tint is laid over them and would otherwise be
        // covered.
        TqmSheetView::paintEvent(event);
        const TqmCellRange sel = m_selection();
        // A selection of one cell gets no tint or frame here; only the base class's painting
        // shows.
        if (sel.IsSingleCell())
            return;
        QPainter painter(viewport());
        // The two opposite corners are enough to span the area, as a selection's Top and Left
        // never exceed its Bottom and Right.
        const QRect area = CellRect(sel.Top, sel.Left).united(CellRect(sel.Bottom, sel.Right));
        painter.fillRect(area, QColor(0, 120, 215, 40));
        painter.setPen(QPen(QColor(0, 120, 215), 2));
        // The pen is two pixels wide and drawn around its line, so the frame is pulled in by one
        // pixel to stay within the selected cells.
        painter.drawRect(area.adjusted(1, 1, -1, -1));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        int row = -1;
        int col = -1;
        if ((event->modifiers() & Qt::ShiftModifier) && event->button() == Qt::LeftButton &&
            CellAt(event->position().toPoint(), row, col)) {
            // The base class is not told of a Shift press. It would make the tapped cell the
            // current one, and the form's handler for that moves the anchor and shrinks the
            // selection to that cell.
            m_extend(row, col);
            viewport()->update();
            return;
        }
        TqmSheetView::mousePressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override { m_form->contextMenu(event); }

private:
    TPrintTplMainForm* m_form;
    std::function<TqmCellRange()> m_selection;
    std::function<void(int, int)> m_extend;
};

// Each row gives the line for left, top, right, bottom and the inner lines, in that order. 1 is
// thin, 5 thick, 6 double, -1 leaves the side as it is, and 0 clears. {-1, 1, -1, 5, -1} draws a
// thin line on top and a thick one below and touches nothing else. The rows stand in the order of
// BorderEntryNames.
const int TPrintTplMainForm::BorderEntries[12][5] = {
    {0, 0, 0, 0, 0},     {-1, -1, -1, 6, -1}, {-1, 1, -1, 5, -1},  {-1, -1, -1, 1, -1},
    {-1, -1, -1, 5, -1}, {1, 1, 1, 1, 1},     {1, -1, -1, -1, -1}, {-1, 1, -1, 1, -1},
    {1, 1, 1, 1, -1},    {-1, -1, 1, -1, -1}, {-1, 1, -1, 6, -1},  {5, 5, 5, 5, -1},
};

// Captions matched to BorderEntries by position alone: an entry added, removed or moved in one
// list needs the same change in the other and in the menu loop that counts to 12.
const QStringList& TPrintTplMainForm::BorderEntryNames()
{
    static const QStringList names = {
        QStringLiteral("无框线"),           QStringLiteral("双底框线"),
        QStringLiteral("上框线和粗下框线"), QStringLiteral("下框线"),
        QStringLiteral("粗下框线"),         QStringLiteral("所有框线"),
        QStringLiteral("左框线"),           QStringLiteral("上下框线"),
        QStringLiteral("外侧框线"),         QStringLiteral("右框线"),
        QStringLiteral("上框线和双下框线"), QStringLiteral("粗外侧框线")};
    return names;
}

namespace {

// The picture of a borders entry: a block of two by two cells in faint
// dots, with the lines the entry draws over it as they print (thin, thick
// or double); an entry that clears shows the bare dots.
QIcon borderEntryIcon(const int* styles)
{
    constexpr int side = 16;
    QPixmap picture(side, side);
    picture.fill(Qt::white);
    QPainter p(&picture);
    // The lines keep one pixel away from the edge of the picture, which leaves room for the
    // two-pixel pen of a thick line.
    const QLine left(1, 1, 1, side - 2), top(1, 1, side - 2, 1),
        right(side - 2, 1, side - 2, side - 2), bottom(1, side - 2, side - 2, side - 2);
    const QLine innerV(side / 2, 1, side / 2, side - 2), innerH(1, side / 2, side - 2, side / 2);
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1, Qt::DotLine));
    for (const QLine& l : {left, top, right, bottom, innerV, innerH})
        p.drawLine(l);
    const auto draw = [&p](const QLine& line, int style, QPoint inward) {
        if (style <= 0)
            return;
        p.setPen(QPen(Qt::black, style == 5 ? 2 : 1));
        p.drawLine(line);
        // A double line is the same line drawn again two pixels further in, leaving one pixel
        // between them: the left one runs at x 1 and x 3, the bottom one at y 14 and y 12.
        if (style == 6)
            p.drawLine(line.translated(inward * 2));
    };
    draw(left, styles[0], {1, 0});
    draw(top, styles[1], {0, 1});
    draw(right, styles[2], {-1, 0});
    draw(bottom, styles[3], {0, -1});
    // The inner lines get no inward direction, which only a double line needs; no entry of the
    // table has a double inner line.
    draw(innerV, styles[4], {});
    draw(innerH, styles[4], {});
    return QIcon(picture);
}

} // namespace

// The list drives the tree, the backup list and the copying of the template folder. Entries of one
// group must stand next to each other, since buildNavigation starts a new heading whenever the
// group name changes. The first entry is the one opened with the window, so the list cannot be
// empty.
const QList<TPrintTplItem>& TPrintTplMainForm::Templates()
{
    static const QList<TPrintTplItem> items = {
        {QStringLiteral("收银小票"), QStringLiteral("消费收银小票(48mm,58mm)"),
         QStringLiteral("DiningTpl_58.xlsx")},
        {QStringLiteral("收银小票"), QStringLiteral("消费收银小票(72mm,76mm)"),
         QStringLiteral("DiningTpl_76.xlsx")},
        {QStringLiteral("收银小票"), QStringLiteral("消费收银小票(80mm及以上)"),
         QStringLiteral("DiningTpl_80.xlsx")},
        {QStringLiteral("后厨总单小票"), QStringLiteral("后厨总单小票(48mm,58mm)"),
         QStringLiteral("DiningBackTotalTpl_58.xlsx")},
        {QStringLiteral("后厨总单小票"), QStringLiteral("后厨总单小票(72mm,76mm)"),
         QStringLiteral("DiningBackTotalTpl_76.xlsx")},
        {QStringLiteral("后厨总单小票"), QStringLiteral("后厨总单小票(80mm及以上)"),
         QStringLiteral("DiningBackTotalTpl_80.xlsx")},
        {QStringLiteral("后厨分单小票"), QStringLiteral("后厨分单小票(48mm,58mm)"),
         QStringLiteral("DiningBackPartTpl_58.xlsx")},
        {QStringLiteral("后厨分单小票"), QStringLiteral("后厨分单小票(72mm,76mm)"),
         QStringLiteral("DiningBackPartTpl_76.xlsx")},
        {QStringLiteral("后厨分单小票"), QStringLiteral("后厨分单小票(80mm及以上)"),
         QStringLiteral("DiningBackPartTpl_80.xlsx")},
        {QStringLiteral("交班小票"), QStringLiteral("交班小票(48mm,58mm)"),
         QStringLiteral("WorkShiftTpl_58.xlsx")},
        {QStringLiteral("交班小票"), QStringLiteral("交班小票(72mm,76mm)"),
         QStringLiteral("WorkShiftTpl_76.xlsx")},
        {QStringLiteral("交班小票"), QStringLiteral("交班小票(80mm及以上)"),
         QStringLiteral("WorkShiftTpl_80.xlsx")},
        {QStringLiteral("充值小票"), QStringLiteral("充值小票"),
         QStringLiteral("ICCardSaveCash_58.xlsx")},
        {QStringLiteral("采购单"), QStringLiteral("采购入库"),
         QStringLiteral("PurchaseReceive.xlsx")},
        {QStringLiteral("采购单"), QStringLiteral("采购退货"),
         QStringLiteral("PurchaseReceiveReturn.xlsx")},
    };
    return items;
}

TPrintTplMainForm::TPrintTplMainForm(QWidget* parent)
    : TqmChildForm(parent)
    , m_undo(new QUndoStack(this))
{
    setObjectName(QStringLiteral("PrintTplMainForm"));
    setWindowTitle(QStringLiteral("打印模版设计工具"));
    resize(1000, 700);
    auto* row = new QHBoxLayout(this);
    navTpl = new QTreeWidget(this);
    navTpl->setObjectName(QStringLiteral("navTpl"));
    navTpl->setHeaderHidden(true);
    navTpl->setFixedWidth(240);
    row->addWidget(navTpl);

    auto* column = new QVBoxLayout;
    // Two rows of buttons, the template's and the cells' own, each wrapping
    // to a further line where the screen is narrow, so the window fits a
    // 1024x768 screen.
    auto* tools = new TqmFlowLayout;
    auto* cellTools = new TqmFlowLayout;
    // The button helper adds to whichever row this points at. It is switched to the cells' row
    // after the redo list and back again for the exit button, so the order of the calls below is
    // the order on the screen.
    TqmFlowLayout* into = tools;
    const auto button = [&](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        into->addWidget(b);
        return b;
    };
    btnSave = button(QStringLiteral("保存模版(&S)"), QStringLiteral("btnSave"));
    btnRestore = button(QStringLiteral("恢复默认模版"), QStringLiteral("cxBtnRestore"));
    btnRestoreBack = button(QStringLiteral("恢复备份模版"), QStringLiteral("cxBtnRestoreBack"));
    btnPreview = button(QStringLiteral("打印预览"), QStringLiteral("btnPreview"));
    // Each list drops down from beside its button.
    const auto history = [&](const QString& name, QMenu*& menu) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setArrowType(Qt::DownArrow);
        b->setPopupMode(QToolButton::InstantPopup);
        // The menu starts empty and is filled by fillHistory each time it is about to show.
        menu = new QMenu(b);
        b->setMenu(menu);
        tools->addWidget(b);
        return b;
    };
    btnUndo = button(QStringLiteral("撤销"), QStringLiteral("btnUndo"));
    btnUndoList = history(QStringLiteral("btnUndoList"), mnuUndo);
    btnRedo = button(QStringLiteral("重做"), QStringLiteral("btnRedo"));
    btnRedoList = history(QStringLiteral("btnRedoList"), mnuRedo);
    into = cellTools;
    btnBold = button(QStringLiteral("粗体"), QStringLiteral("btnBold"));
    btnBold->setCheckable(true);
    btnItalic = button(QStringLiteral("斜体"), QStringLiteral("btnItalic"));
    btnUnderline = button(QStringLiteral("下划线"), QStringLiteral("btnUnderline"));
    btnStrikeOut = button(QStringLiteral("删除线"), QStringLiteral("btnStrikeOut"));
    for (QPushButton* b : {btnItalic, btnUnderline, btnStrikeOut})
        b->setCheckable(true);
    btnAlignLeft = button(QStringLiteral("左对齐"), QStringLiteral("btnAlignLeft"));
    btnAlignCenter = button(QStringLiteral("居中"), QStringLiteral("btnAlignCenter"));
    btnAlignRight = button(QStringLiteral("右对齐"), QStringLiteral("btnAlignRight"));
    btnMerge = button(QStringLiteral("合并单元格"), QStringLiteral("btnMerge"));
    btnSplit = button(QStringLiteral("拆分单元格"), QStringLiteral("btnSplit"));
    btnBorders = new QToolButton(this);
    btnBorders->setObjectName(QStringLiteral("btnBorders"));
    btnBorders->setText(QStringLiteral("边框线"));
    btnBorders->setPopupMode(QToolButton::InstantPopup);
    mnuBorders = new QMenu(btnBorders);
    for (int entry = 0; entry < 12; ++entry) {
        QAction* a = mnuBorders->addAction(borderEntryIcon(BorderEntries[entry]),
                                           BorderEntryNames().at(entry));
        a->setObjectName(QStringLiteral("actBorder%1").arg(entry));
        // The entry number is captured by value, as the loop variable is gone by the time the
        // action fires.
        connect(a, &QAction::triggered, this, [this, entry] { applyBorders(entry); });
    }
    btnBorders->setMenu(mnuBorders);
    cellTools->addWidget(btnBorders);
    btnTotals = new QToolButton(this);
    btnTotals->setObjectName(QStringLiteral("btnTotals"));
    btnTotals->setText(QStringLiteral("Sum"));
    // The button has two parts: a press on the button itself writes a sum, a press on its arrow
    // drops down all the totals.
    btnTotals->setPopupMode(QToolButton::MenuButtonPopup);
    mnuTotals = new QMenu(btnTotals);
    const QList<std::pair<QString, TTotal>> totals = {{QStringLiteral("Sum"), TTotal::Sum},
                                                      {QStringLiteral("Average"), TTotal::Average},
                                                      {QStringLiteral("Count"), TTotal::Count},
                                                      {QStringLiteral("Max"), TTotal::Max},
                                                      {QStringLiteral("Min"), TTotal::Min}};
    for (const auto& [caption, total] : totals) {
        QAction* a = mnuTotals->addAction(caption);
        a->setObjectName(QStringLiteral("act") + caption);
        connect(a, &QAction::triggered, this, [this, t = total] { writeTotal(t); });
    }
    btnTotals->setMenu(mnuTotals);
    connect(btnTotals, &QToolButton::clicked, this, [this] { writeTotal(TTotal::Sum); });
    cellTools->addWidget(btnTotals);
    cellTools->addStretch();
    into = tools;
    tools->addStretch();
    btnExit = button(QStringLiteral("退出"), QStringLiteral("btnExit"));
    column->addLayout(tools);
    column->addLayout(cellTools);
    auto* fontRow = new QHBoxLayout;
    cbFontName = new QFontComboBox(this);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    cbFontName->setCurrentFont(QFont(QStringLiteral("Tahoma")));
    fontRow->addWidget(cbFontName);
    cbFontSize = new QComboBox(this);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setEditable(true);
    // Up to three digits can be typed. An empty box is still possible, and applySize ignores it.
    cbFontSize->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{1,3}")), cbFontSize));
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        cbFontSize->addItem(QString::number(size));
    cbFontSize->setCurrentText(QStringLiteral("10"));
    fontRow->addWidget(cbFontSize);
    btnInsert = new QPushButton(QStringLiteral("插入..."), this);
    btnInsert->setObjectName(QStringLiteral("btnInsert"));
    btnDelete = new QPushButton(QStringLiteral("删除..."), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    fontRow->addWidget(btnInsert);
    fontRow->addWidget(btnDelete);
    fontRow->addStretch(1);
    column->addLayout(fontRow);

    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("cxlblCaption"));
    column->addWidget(lblCaption);
    for (const char* note :
         {"1.可调整打印内容、布局、尺寸等。",
          "2.调整时注意不要动到“{}”内的文字，“{}”内的文字是打印参数，会自动填充。",
          "3.行高,如设置单元格为自动换行,打印时将自动调整行高,不设置只保证显示内容的最小行高。",
          "4.页宽,如设置内容宽超过了打印机页面宽度，打印时会折页"})
        column->addWidget(new QLabel(QString::fromUtf8(note), this));
    auto* cellRow = new QHBoxLayout;
    edtCellRect = new QLineEdit(QStringLiteral("A1"), this);
    edtCellRect->setObjectName(QStringLiteral("pnCellRect"));
    edtCellRect->setFixedWidth(110);
    cellRow->addWidget(edtCellRect);
    cellRow->addWidget(new QLabel(QStringLiteral("单元格文本 = "), this));
    edtCellText = new QLineEdit(this);
    edtCellText->setObjectName(QStringLiteral("edtCellText"));
    cellRow->addWidget(edtCellText, 1);
    column->addLayout(cellRow);
    sheetView = new TPrintTplSheetView(
        this, [this] { return m_selection; },
        [this](int r, int c) {
            // The anchor stays put while the selection is stretched, in whichever direction. With
            // the anchor at C3, a Shift tap on A5 selects A3:C5, and a further one on D1 selects
            // C1:D3.
            const int top = m_anchorRow, left = m_anchorCol;
            setSelection({qMin(top, r), qMin(left, c), qMax(top, r), qMax(left, c)});
        });
    sheetView->setObjectName(QStringLiteral("cxSSBPrintTpl"));
    // The view draws m_display, not the book. A change to m_book shows only after sheetChanged has
    // rebuilt that copy.
    sheetView->SetSheet(&m_display);
    sheetView->SetShowGrid(true);
    column->addWidget(sheetView, 1);
    // The book's sheets, one tab each, as in a spreadsheet program.
    tabSheets = new QTabBar(this);
    tabSheets->setObjectName(QStringLiteral("tabSheets"));
    tabSheets->setShape(QTabBar::RoundedSouth);
    tabSheets->setExpanding(false);
    tabSheets->setDrawBase(false);
    column->addWidget(tabSheets);
    connect(tabSheets, &QTabBar::currentChanged, this, [this](int index) { showSheet(index); });
    row->addLayout(column, 1);

    // The tree and the menus are built before the signals are connected and the first template
    // opens: itemClicked leads to OpenTemplate, which sets the view actions' check marks.
    buildNavigation();
    buildMenus();
    row->setMenuBar(menuBar);

    connect(navTpl, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { itemClicked(item); });
    connect(sheetView, &TqmSheetView::CurrentCellChanged, this, [this](int r, int c) {
        // A negative row or column means there is no current cell; the selection then stays as it
        // was, because its bounds are used as cell indexes throughout.
        if (r < 0 || c < 0)
            return;
        // A plain tap moves the anchor as well, so the next Shift tap stretches from here.
        m_anchorRow = r;
        m_anchorCol = c;
        setSelection({r, c, r, c});
    });
    // Enter or leaving the box takes the text: a typed cell is never lost to
    // a click elsewhere.
    connect(edtCellText, &QLineEdit::editingFinished, this, [this] { setCellText(); });
    connect(edtCellRect, &QLineEdit::returnPressed, this, [this] { selectTyped(); });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        // The check is needed although the button is hidden for a backup: the menu's save command
        // clicks the button by code, which works on a hidden one too.
        if (FIsBackupTpl || FOpenTplName.isEmpty())
            return;
        try {
            saveOpen();
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("打印模版已保存成功！"), this);
        } catch (const TqmException& e) {
            TqmWindows::GetWindows().ShowMessage(e.message(), this);
        }
    });
    connect(btnRestore, &QPushButton::clicked, this, [this] { RestoreDefaultTemplate(); });
    connect(btnPreview, &QPushButton::clicked, this, [this] {
        // The template as it stands, markers and all, as the print sheet
        // lays it out.
        TqmSheetPrintLink link;
        link.Title = lblCaption->text();
        QPrinter printer(QPrinter::ScreenResolution);
        // The preview takes the sheet marked active in the book, the one the printing reads,
        // whichever tab is being shown at the moment.
        TqmSheetPrinter(m_book.Sheets.at(m_book.ActiveSheet), link).Preview(printer, this);
    });
    connect(btnRestoreBack, &QPushButton::clicked, this, [this] { RestoreBackupTemplate(); });
    connect(btnUndo, &QPushButton::clicked, m_undo, &QUndoStack::undo);
    connect(btnRedo, &QPushButton::clicked, m_undo, &QUndoStack::redo);
    connect(mnuUndo, &QMenu::aboutToShow, this, [this] { fillHistory(mnuUndo, true); });
    connect(mnuRedo, &QMenu::aboutToShow, this, [this] { fillHistory(mnuRedo, false); });
    // A command applies its book before the stack moves its index, so the refresh made while
    // applying still sees the old undo and redo state. This later signal is what sets those
    // buttons right, and it also covers the clearing of the stack.
    connect(m_undo, &QUndoStack::indexChanged, this, [this] { refreshControls(); });
    // clicked comes from a press and not from setChecked, so refreshControls can set these buttons
    // to the style of a cell without starting an edit.
    connect(btnBold, &QPushButton::clicked, this, [this](bool down) {
        editStyle(QStringLiteral("粗体"), [&](TqmCellStyle& st) { st.Bold = down; });
    });
    const QList<std::pair<QPushButton*, bool TqmCellStyle::*>> fontStyles = {
        {btnItalic, &TqmCellStyle::Italic},
        {btnUnderline, &TqmCellStyle::Underline},
        {btnStrikeOut, &TqmCellStyle::StrikeOut}};
    // The pointer to the member picks the style field each button switches, so the three buttons
    // share one handler, and the caption becomes the name of the step in the history.
    for (const auto& [b, field] : fontStyles)
        connect(b, &QPushButton::clicked, this, [this, b = b, field = field](bool down) {
            editStyle(b->text(), [&](TqmCellStyle& st) { st.*field = down; });
        });
    const QList<std::pair<QPushButton*, TqmHAlign>> aligns = {{btnAlignLeft, TqmHAlign::Left},
                                                              {btnAlignCenter, TqmHAlign::Center},
                                                              {btnAlignRight, TqmHAlign::Right}};
    for (const auto& [b, align] : aligns)
        connect(b, &QPushButton::clicked, this, [this, b = b, align = align] {
            editStyle(b->text(), [&](TqmCellStyle& st) { st.HAlign = align; });
        });
    // A font is taken when it is chosen (Enter or a tap in the list), not at
    // every key of a name being typed: one step of the history per choice.
    connect(cbFontName, &QComboBox::activated, this, [this] {
        const QString family = cbFontName->currentFont().family();
        if (!FIsUpdate)
            editStyle(QStringLiteral("字体"), [&](TqmCellStyle& st) { st.FontName = family; });
    });
    const auto applySize = [this] {
        // An empty box reads as 0 and is passed over, so a font size of 0 never reaches a cell.
        const int size = cbFontSize->currentText().toInt();
        if (!FIsUpdate && size > 0)
            editStyle(QStringLiteral("字号"), [&](TqmCellStyle& st) { st.FontSize = size; });
    };
    connect(cbFontSize, &QComboBox::textActivated, this, applySize);
    connect(btnInsert, &QPushButton::clicked, this, [this] { modifyCells(1); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { modifyCells(0); });
    connect(btnMerge, &QPushButton::clicked, this, [this] {
        edit(QStringLiteral("合并单元格"), [&](TqmSheet& s) { s.MergeCells(m_selection); });
    });
    connect(btnSplit, &QPushButton::clicked, this, [this] {
        edit(QStringLiteral("拆分单元格"), [&](TqmSheet& s) { s.UnmergeCells(m_selection); });
    });
    connect(btnExit, &QPushButton::clicked, this, [this] { close(); });

    // The first template opens as a tap on it would.
    QTreeWidgetItem* first = navTpl->topLevelItem(0)->child(0);
    // Making an item current does not count as a click on it, so itemClicked is called by hand on
    // the next line.
    navTpl->setCurrentItem(first);
    itemClicked(first);
    LoadBackupList();
}

TPrintTplMainForm::~TPrintTplMainForm()
{
    // The history is cleared as it goes, after the controls it would
    // refresh are gone.
    m_undo->disconnect(this);
}

// Builds one heading per run of equal group names in Templates, with the templates below it, and
// adds the backup heading last. The headings are enabled but not selectable; the backup heading
// stays empty until LoadBackupList fills it.
void TPrintTplMainForm::buildNavigation()
{
    QTreeWidgetItem* group = nullptr;
    for (const TPrintTplItem& t : Templates()) {
        if (!group || group->text(0) != t.Group) {
            group = new QTreeWidgetItem(navTpl, {t.Group});
            group->setFlags(Qt::ItemIsEnabled);
            group->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(group, {t.Caption});
        item->setToolTip(0, t.FileName);
        item->setData(0, FileRole, t.FileName);
    }
    navGroupBackup = new QTreeWidgetItem(navTpl, {QStringLiteral("自动备份的历史模版")});
    navGroupBackup->setFlags(Qt::ItemIsEnabled);
    navGroupBackup->setExpanded(true);
}

// The folder is asked for at each call and not kept, since editableFolder may create a template
// folder while the window is open.
QString TPrintTplMainForm::workingFile(const QString& fileName) const
{
    return QDir(TqmAppPaths::WorkingPrintTemplateDir()).filePath(fileName);
}

// The stack is cleared when a template is opened or saved, so whatever can be undone was done
// since then. Undoing every step makes the template unmodified again. Ticking a view option is no
// step of the history and does not count.
bool TPrintTplMainForm::IsModified() const
{
    return m_undo->canUndo();
}

// Loads a template or backup and resets all that hangs on the open book: shown sheet, view
// options, history and selection. When the file cannot be read, an empty one-sheet book takes its
// place, so current() stays valid, and the exception follows only after the window is consistent.
// Edits still in the history are dropped without a question; asking is up to the caller.
void TPrintTplMainForm::OpenTemplate(const QString& fileName, bool fromBackup)
{
    const QString path = fromBackup ? QDir(TqmAppPaths::PrintTemplateBackupDir()).filePath(fileName)
                                    : workingFile(fileName);
    QString error;
    try {
        m_book = TqmXlsxFile::LoadBook(path);
    } catch (const TqmException&) {
        m_book = TqmWorkbook();
        // The book must hold at least one sheet, because current() and the tabs index into it
        // right afterwards.
        m_book.Sheets.append(TqmSheet());
        error = QStringLiteral("Invalid data in file %1").arg(fileName);
    }
    // It opens on the sheet the printing reads.
    m_current = m_book.ActiveSheet;
    // The view settings saved with it, as a spreadsheet program shows them.
    const TqmSheetViewSettings& view = current().View;
    // setChecked does not fire triggered, the signal the view commands listen to. The four marks
    // can be set one by one, and setViewOption then applies them together.
    actShowGrid->setChecked(view.ShowGridLines);
    actShowHeaders->setChecked(view.ShowHeadings);
    actShowFormulas->setChecked(view.ShowFormulas);
    actR1C1->setChecked(m_book.R1C1);
    setViewOption();
    FOpenTplName =
        fileName.endsWith(kBackupSuffix) ? fileName.chopped(kBackupSuffix.size()) : fileName;
    // Whatever happened, the view shows the sheet and the history starts
    // afresh.
    m_undo->clear();
    // The calculation is forced even with automatic calculation off: the results kept so far
    // belong to the book that was open before.
    sheetChanged(true);
    setSelection({0, 0, 0, 0});
    if (!error.isEmpty())
        throw TqmException(error);
}

// QSaveFile writes to a temporary file and puts it in place on commit. When opening, writing or
// committing fails, the old file stays untouched and the caller gets an exception, so a template
// is never left half written.
void TPrintTplMainForm::writeWhole(const QByteArray& data, const QString& fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw TqmException(QStringLiteral("无法写入文件 ") + fileName);
}

// Returns the folder that edits are written to, creating it on first use. It throws when the
// folder cannot be made or a template cannot be copied, and then leaves no partly filled folder
// behind.
QString TPrintTplMainForm::editableFolder()
{
    // A station whose programs are installed read-only edits a copy of the
    // whole template folder: once the copy exists the stations print from it
    // alone, so it holds every template or it is not there. It is filled
    // beside its place and then takes it.
    const QString editable = TqmAppPaths::EditablePrintTemplateDir();
    if (QFileInfo(editable).isDir())
        return editable;
    // The new folder lies beside the final one, so taking its place is a mere rename and not
    // another copy that could stop halfway.
    const QString filling = editable + QStringLiteral(".new");
    // An earlier run may have been cut off while filling; its leftovers go first, as they could
    // hold outdated files.
    QDir(filling).removeRecursively();
    if (!QDir().mkpath(filling))
        throw TqmException(QStringLiteral("无法建立文件夹：") + editable);
    try {
        const QDir shipped(TqmAppPaths::PrintTemplateDir());
        // A template that the shipped folder lacks is passed over, while one that is there but
        // cannot be read ends the whole copy.
        for (const TPrintTplItem& t : Templates())
            if (QFileInfo::exists(shipped.filePath(t.FileName))) {
                QFile in(shipped.filePath(t.FileName));
                if (!in.open(QIODevice::ReadOnly))
                    throw TqmException(QStringLiteral("无法读取文件 ") + in.fileName());
                writeWhole(in.readAll(), QDir(filling).filePath(t.FileName));
            }
        if (!QDir().rename(filling, editable))
            throw TqmException(QStringLiteral("无法建立文件夹：") + editable);
    } catch (...) {
        // Every failure, the rename's included, clears the half-filled folder before the exception
        // goes on to the caller.
        QDir(filling).removeRecursively();
        throw;
    }
    return editable;
}

// Writes the template, then its backup, and only then clears the history. If either write throws,
// the steps remain, so the template still counts as modified and the user is asked again. It
// returns true or throws. The backup goes by FOpenTplName and not by fileName, so the two have to
// be the same, as they are in saveOpen.
bool TPrintTplMainForm::SaveTemplate(const QString& fileName)
{
    TqmXlsxFile::SaveBook(bookToSave(), QDir(editableFolder()).filePath(fileName));
    BackupTemplate();
    m_undo->clear();
    refreshControls();
    return true;
}

// Keeps the two latest saved states of the open template. After saving A, B and C in turn, the
// plain name holds C, the name with ".1" holds B, and A is gone.
void TPrintTplMainForm::BackupTemplate()
{
    const QDir dir(TqmAppPaths::PrintTemplateBackupDir());
    if (!dir.mkpath(QStringLiteral(".")))
        throw TqmException(QStringLiteral("无法建立文件夹：") + dir.path());
    const QString last = dir.filePath(FOpenTplName);
    const QString before = last + kBackupSuffix;
    if (QFileInfo::exists(last)) {
        // QFile::rename does not overwrite an existing file, so the older backup has to go before
        // the last one can take its name.
        QFile::remove(before);
        if (!QFile::rename(last, before))
            throw TqmException(QStringLiteral("无法写入文件 ") + before);
    }
    TqmXlsxFile::SaveBook(bookToSave(), last);
}

// Rebuilds the backup branch from the files on disk, the latest backup of each template before the
// older one, each captioned with its file's time. It deletes the old items, so m_openItem must not
// be one of them: it runs at construction and from saveOpen, whose callers all make sure that no
// backup is open.
void TPrintTplMainForm::LoadBackupList()
{
    qDeleteAll(navGroupBackup->takeChildren());
    const QDir dir(TqmAppPaths::PrintTemplateBackupDir());
    for (const TPrintTplItem& t : Templates())
        for (const QString& name : {t.FileName, t.FileName + kBackupSuffix}) {
            const QFileInfo info(dir.filePath(name));
            if (!info.exists())
                continue;
            auto* item = new QTreeWidgetItem(
                navGroupBackup,
                {t.Caption + QLatin1Char('[') +
                 info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                 QLatin1Char(']')});
            item->setToolTip(0, name);
            item->setData(0, FileRole, name);
            item->setData(0, TagRole, BackupTag);
        }
}

// Marks the open template's item in the tree and returns it, or null when no template has that
// name. It does not open the template; the caller does that with itemClicked.
QTreeWidgetItem* TPrintTplMainForm::SelectTemplateItem()
{
    for (int g = 0; g < navTpl->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = navTpl->topLevelItem(g);
        // The latest backup carries the same file name as its template, so the backup branch has
        // to be left out or it could match as well.
        if (group == navGroupBackup)
            continue;
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)
                    ->data(0, FileRole)
                    .toString()
                    .compare(FOpenTplName, Qt::CaseInsensitive) == 0) {
                navTpl->setCurrentItem(group->child(i));
                return group->child(i);
            }
    }
    return nullptr;
}

// A backup can only be restored, and a template can be saved, previewed or reset. The buttons are
// hidden, not disabled, so a click made by code still reaches them, and their handlers check
// FIsBackupTpl where it matters.
void TPrintTplMainForm::ShowTemplateButtons(bool isBackup)
{
    btnRestoreBack->setVisible(isBackup);
    btnSave->setVisible(!isBackup);
    btnPreview->setVisible(!isBackup);
    btnRestore->setVisible(!isBackup);
}

// The backup list is read again after the save, because saving renames the old backup and writes a
// new one with a new time.
void TPrintTplMainForm::saveOpen()
{
    SaveTemplate(FOpenTplName);
    LoadBackupList();
}

// The single way into a template or backup, for a click as for the calls made by the constructor
// and after a restore. Exceptions of saving and loading end here as a message, since they must not
// travel on through Qt's signal handling.
void TPrintTplMainForm::itemClicked(QTreeWidgetItem* item)
{
    if (!item || item->data(0, FileRole).toString().isEmpty())
        return;
    try {
        if (item->data(0, TagRole).toInt() == BackupTag)
            chooseBackup(item);
        else
            chooseTemplate(item);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

void TPrintTplMainForm::chooseTemplate(QTreeWidgetItem* item)
{
    // The open template's own item asks too: opening it again would drop
    // the edits.
    if (!FIsBackupTpl && IsModified()) {
        switch (TqmWindows::GetWindows().ShowQuestion(
            kSaveQuestion, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this)) {
        case QMessageBox::Yes:
            // If the save fails, the exception leaves the method here, before m_openItem and the
            // book are touched, so the edited template stays open with its history.
            saveOpen();
            break;
        case QMessageBox::No:
            break;
        default:
            // Cancel, or the question closed without an answer, keeps the open template. The click
            // has already moved the mark in the tree, so it is set back.
            navTpl->setCurrentItem(m_openItem);
            return;
        }
    }
    // The mark, buttons and titles are set before the file is read. Should loading fail, they
    // already name the item whose empty sheet is then shown.
    m_openItem = item;
    FIsBackupTpl = false;
    ShowTemplateButtons(false);
    lblCaption->setText(item->text(0));
    setWindowTitle(QStringLiteral("打印模版设计工具-[") + item->text(0) + QLatin1Char(']'));
    OpenTemplate(item->data(0, FileRole).toString(), false);
}

// Opens a backup for viewing and restoring. Afterwards FOpenTplName holds the template's own name
// without ".1", so RestoreBackupTemplate knows which file to overwrite, while FIsBackupTpl keeps
// the save button's handler from writing.
void TPrintTplMainForm::chooseBackup(QTreeWidgetItem* item)
{
    m_openItem = item;
    FIsBackupTpl = true;
    ShowTemplateButtons(true);
    lblCaption->setText(item->text(0));
    setWindowTitle(QStringLiteral("打印模版设计工具-[") + item->text(0) + QLatin1Char(']'));
    OpenTemplate(item->data(0, FileRole).toString(), true);
}

// Replaces the working template with the factory one after a question. The bytes are copied as
// they are, not loaded and saved again, so the result is identical to the factory file. No backup
// is written on this way.
void TPrintTplMainForm::RestoreDefaultTemplate()
{
    if (FIsBackupTpl || FOpenTplName.isEmpty())
        return;
    if (TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral("确认要将本小票模版恢复成默认的打印模版吗？"),
            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    try {
        QFile factory(QDir(TqmAppPaths::DefaultPrintTemplateDir()).filePath(FOpenTplName));
        if (!factory.open(QIODevice::ReadOnly))
            throw TqmException(QStringLiteral("无法读取文件 ") + factory.fileName());
        const QByteArray data = factory.readAll();
        // Checked before it replaces anything: a broken factory file must
        // not become the receipt template.
        (void)TqmXlsxFile::LoadBookFromData(data, factory.fileName());
        writeWhole(data, QDir(editableFolder()).filePath(FOpenTplName));
        // OpenTemplate is called directly: going through itemClicked would ask whether to save the
        // edits that the user has just agreed to give up.
        OpenTemplate(FOpenTplName, false);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

// Writes the backup shown, with whatever was edited in it since it was opened, over the working
// template, and then opens that template.
void TPrintTplMainForm::RestoreBackupTemplate()
{
    if (!FIsBackupTpl || FOpenTplName.isEmpty())
        return;
    if (TqmWindows::GetWindows().ShowQuestion(
            QStringLiteral("你确定要使用这个自动备份的模版覆盖当前模版吗？"),
            QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    try {
        TqmXlsxFile::SaveBook(bookToSave(), QDir(editableFolder()).filePath(FOpenTplName));
        m_undo->clear();
        // FIsBackupTpl is still set at this point, so chooseTemplate opens the template without
        // the question about unsaved changes and only then clears the flag.
        if (QTreeWidgetItem* item = SelectTemplateItem())
            itemClicked(item);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

// Asks about unsaved edits of a template. Cancel keeps the window open, and so does a save that
// fails, so that the edits are not lost with the window. In the other cases the base class decides
// how the window closes.
void TPrintTplMainForm::FormClose(TqmCloseAction& action)
{
    if (!FIsBackupTpl && IsModified()) {
        const auto answer = TqmWindows::GetWindows().ShowQuestion(
            kSaveQuestion, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        if (answer == QMessageBox::Cancel) {
            action = TqmCloseAction::caNone;
            return;
        }
        if (answer == QMessageBox::Yes) {
            try {
                saveOpen();
            } catch (const TqmException& e) {
                TqmWindows::GetWindows().ShowMessage(e.message(), this);
                action = TqmCloseAction::caNone;
                return;
            }
        }
    }
    TqmChildForm::FormClose(action);
}

// Callers pass a range with Top and Left not above Bottom and Right, since the loops over the
// selection run from one to the other. The anchor is not touched here; callers that start a new
// selection set it themselves. The view is repainted because it draws the selection itself.
void TPrintTplMainForm::setSelection(const TqmCellRange& range)
{
    m_selection = range;
    sheetView->viewport()->update();
    refreshControls();
}

// Copies the state of the selection's top left cell and of the history into the controls.
// FIsUpdate is up meanwhile, so a control's handler can tell such a change from one made by the
// user.
void TPrintTplMainForm::refreshControls()
{
    FIsUpdate = true;
    edtCellRect->setText(rangeText(m_selection));
    const TqmSheetCell* cell = current().Cell(m_selection.Top, m_selection.Left);
    // Formulas are stored without their "=", so it is added for editing and taken off again in
    // setCellText. An absent cell shows an empty box.
    edtCellText->setText(!cell                     ? QString()
                         : cell->Formula.isEmpty() ? cell->Text
                                                   : QLatin1Char('=') + cell->Formula);
    const TqmCellStyle style = current().Style(m_selection.Top, m_selection.Left);
    btnBold->setChecked(style.Bold);
    btnItalic->setChecked(style.Italic);
    btnUnderline->setChecked(style.Underline);
    btnStrikeOut->setChecked(style.StrikeOut);
    cbFontName->setCurrentFont(QFont(style.FontName));
    cbFontSize->setCurrentText(QString::number(style.FontSize));
    btnUndo->setEnabled(m_undo->canUndo());
    btnRedo->setEnabled(m_undo->canRedo());
    btnUndoList->setEnabled(m_undo->canUndo());
    btnRedoList->setEnabled(m_undo->canRedo());
    actUndo->setEnabled(m_undo->canUndo());
    actRedo->setEnabled(m_undo->canRedo());
    FIsUpdate = false;
}

// Lets change work on a copy of the shown sheet and pushes the result as one undo step. If change
// throws, the open book is untouched. The function given must alter only the sheet it is handed.
void TPrintTplMainForm::edit(const QString& text, const std::function<void(TqmSheet&)>& change)
{
    TqmWorkbook after = m_book;
    change(after.Sheets[m_current]);
    // A change without effect leaves no step. The text box relies on this: editingFinished comes
    // on Enter and again when the focus leaves, and the second one finds nothing different.
    if (after.Sheets.at(m_current) == current())
        return;
    editBook(text, std::move(after), m_current);
}

// Pushing runs the command at once, and the function given to it installs the new book. The same
// function serves every later undo and redo, so what has to follow a change of the book belongs in
// it.
void TPrintTplMainForm::editBook(const QString& text, TqmWorkbook after, int afterSheet)
{
    m_undo->push(new TBookEdit(m_book, m_current, std::move(after), afterSheet, text,
                               [this](const TqmWorkbook& book, int sheet) {
                                   // Worked out before m_current is overwritten. Undoing an
                                   // inserted sheet leads from sheet 1 back to sheet 0, for
                                   // example, and counts as a switch just as the insertion did.
                                   const bool switched = sheet != m_current;
                                   m_book = book;
                                   m_current = sheet;
                                   // Another sheet's results are computed
                                   // afresh, its selection starts at A1.
                                   sheetChanged(switched);
                                   if (switched)
                                       selectFirstCell();
                                   refreshControls();
                               }));
}

void TPrintTplMainForm::addSheet()
{
    // The next free "SheetN" after the sheets there are, as spreadsheet
    // programs name a new sheet; it comes last, so the sheet the printing
    // reads stays where it is.
    const auto taken = [this](const QString& name) {
        // Names are compared without regard to case, so an existing "sheet2" also blocks "Sheet2".
        for (const TqmSheet& s : m_book.Sheets)
            if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // Counting starts one above the number of sheets. With "Sheet3" and another sheet in the book,
    // it starts at 3, finds that taken and settles on "Sheet4".
    int n = m_book.Sheets.size() + 1;
    while (taken(QStringLiteral("Sheet%1").arg(n)))
        ++n;
    const TqmSheet& first = m_book.Sheets.first();
    TqmSheet sheet;
    sheet.Name = QStringLiteral("Sheet%1").arg(n);
    // The new sheet takes its default font, row height and column width from the first sheet, so
    // it looks like the rest of the template.
    sheet.DefaultStyle = first.DefaultStyle;
    sheet.DefaultRowHeight = first.DefaultRowHeight;
    sheet.DefaultColumnWidth = first.DefaultColumnWidth;
    TqmWorkbook after = m_book;
    after.Sheets.append(sheet);
    editBook(QStringLiteral("插入工作表"), std::move(after), after.Sheets.size() - 1);
}

// Shows another sheet without making an undo step, since nothing in the book changes. The
// calculation is forced because m_results holds the results of one sheet only. An index that is
// out of range or already shown is ignored.
void TPrintTplMainForm::showSheet(int index)
{
    if (index < 0 || index >= m_book.Sheets.size() || index == m_current)
        return;
    m_current = index;
    sheetChanged(true);
    selectFirstCell();
}

void TPrintTplMainForm::selectFirstCell()
{
    m_anchorRow = 0;
    m_anchorCol = 0;
    setSelection({0, 0, 0, 0});
}

// Matches the tabs to the book by renaming, adding or removing only what differs, so tabs are
// reused from one call to the next.
void TPrintTplMainForm::refreshTabs()
{
    // Adding, removing and selecting tabs can emit currentChanged, which would run showSheet in
    // the middle of the update and come back here through sheetChanged.
    const QSignalBlocker block(tabSheets);
    while (tabSheets->count() > m_book.Sheets.size())
        tabSheets->removeTab(tabSheets->count() - 1);
    for (int i = 0; i < m_book.Sheets.size(); ++i) {
        if (i < tabSheets->count())
            tabSheets->setTabText(i, m_book.Sheets.at(i).Name);
        else
            tabSheets->addTab(m_book.Sheets.at(i).Name);
    }
    tabSheets->setCurrentIndex(m_current);
}

// Saves from a copy, so the view settings get into the file without changing m_book or its
// history. ActiveSheet stays as it was loaded: showing another tab does not change which sheet is
// printed.
TqmWorkbook TPrintTplMainForm::bookToSave() const
{
    // The view commands are the book's: every sheet opens with them.
    TqmWorkbook book = m_book;
    for (TqmSheet& sheet : book.Sheets) {
        sheet.View.ShowGridLines = actShowGrid->isChecked();
        sheet.View.ShowHeadings = actShowHeaders->isChecked();
        sheet.View.ShowFormulas = actShowFormulas->isChecked();
    }
    book.R1C1 = actR1C1->isChecked();
    return book;
}

// Writes the box's text to the top left cell of the selection, however large that is.
// "=SUM(B2:B5)" becomes the formula "SUM(B2:B5)" with an empty text; a lone "=" is kept as
// ordinary text.
void TPrintTplMainForm::setCellText()
{
    if (FIsUpdate)
        return;
    const QString text = edtCellText->text();
    const int row = m_selection.Top;
    const int col = m_selection.Left;
    edit(QStringLiteral("单元格文本"), [&](TqmSheet& s) {
        if (text.startsWith(QLatin1Char('=')) && text.size() > 1) {
            TqmSheetCell& cell = s.CellAt(row, col);
            cell.Text.clear();
            cell.Kind = TqmCellKind::Text;
            cell.Formula = text.mid(1);
        } else {
            s.SetText(row, col, text);
            // A typed number counts as one, as in any spreadsheet: formulas
            // over it add it up.
            bool number = false;
            text.trimmed().toDouble(&number);
            if (!text.isEmpty())
                s.CellAt(row, col).Kind = number ? TqmCellKind::Number : TqmCellKind::Text;
        }
    });
    // Enter goes back to the sheet; a box left for elsewhere leaves the
    // focus where it went.
    if (edtCellText->hasFocus())
        sheetView->setFocus();
}

// Selects the cell or range typed into the reference box, in the style that is switched on. The
// corners may come in either order: "C4:A2" selects A2:C4 with the anchor at C4. A single
// reference serves as both corners.
void TPrintTplMainForm::selectTyped()
{
    const QStringList parts = edtCellRect->text().trimmed().split(QLatin1Char(':'));
    const bool r1c1 = actR1C1->isChecked();
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (parts.size() > 2 || !parseReference(parts.first(), r1c1, r1, c1) ||
        !parseReference(parts.last(), r1c1, r2, c2)) {
        // Input that cannot be read changes nothing; the refresh puts the present selection back
        // into the box.
        refreshControls();
        return;
    }
    m_anchorRow = r1;
    m_anchorCol = c1;
    setSelection({qMin(r1, r2), qMin(c1, c2), qMax(r1, r2), qMax(c1, c2)});
}

// Draws one entry of BorderEntries on the selection as a single undo step: first the left and
// right edges, then top and bottom, then the lines between the cells. The outside frame on B2:C3
// sets Left on B2 and B3, Right on C2 and C3, Top on B2 and C2, and Bottom on B3 and C3.
void TPrintTplMainForm::applyBorders(int entry)
{
    const int* styles = BorderEntries[entry];
    const TqmCellRange sel = m_selection;
    edit(QStringLiteral("边框线"), [&](TqmSheet& s) {
        // 0 clears only in the entry that clears everything; elsewhere it
        // leaves the side as it is.
        const auto set = [&](TqmCellBorder TqmCellStyle::*side, int r, int c, int style) {
            // The negative indexes come from the neighbours above or to the left of a selection
            // that starts in the first row or column; there is no cell to change there.
            if (style < 0 || (style == 0 && entry != 0) || r < 0 || c < 0)
                return;
            // A cell that does not exist has no line to clear, and setting a style would create it
            // for nothing.
            if (style == 0 && !s.Cell(r, c))
                return;
            TqmCellStyle st = s.Style(r, c);
            (st.*side).Style = borderStyle(style);
            s.SetStyle(r, c, st);
        };
        // An edge between two cells can be held by either of them. Clearing therefore also removes
        // the touching side of the neighbour outside the selection, or the line would remain;
        // drawing passes -1 and leaves the neighbour alone.
        for (int r = sel.Top; r <= sel.Bottom; ++r) {
            set(&TqmCellStyle::Left, r, sel.Left, styles[0]);
            set(&TqmCellStyle::Right, r, sel.Left - 1, styles[0] == 0 ? 0 : -1);
            set(&TqmCellStyle::Right, r, sel.Right, styles[2]);
            set(&TqmCellStyle::Left, r, sel.Right + 1, styles[2] == 0 ? 0 : -1);
        }
        for (int c = sel.Left; c <= sel.Right; ++c) {
            set(&TqmCellStyle::Top, sel.Top, c, styles[1]);
            set(&TqmCellStyle::Bottom, sel.Top - 1, c, styles[1] == 0 ? 0 : -1);
            set(&TqmCellStyle::Bottom, sel.Bottom, c, styles[3]);
            set(&TqmCellStyle::Top, sel.Bottom + 1, c, styles[3] == 0 ? 0 : -1);
        }
        // Each inner line is set on both cells that share it, and the comparisons keep the outer
        // edges out, as these have their own entries in the table.
        for (int r = sel.Top; r <= sel.Bottom; ++r)
            for (int c = sel.Left; c <= sel.Right; ++c) {
                if (c > sel.Left)
                    set(&TqmCellStyle::Left, r, c, styles[4]);
                if (c < sel.Right)
                    set(&TqmCellStyle::Right, r, c, styles[4]);
                if (r > sel.Top)
                    set(&TqmCellStyle::Top, r, c, styles[4]);
                if (r < sel.Bottom)
                    set(&TqmCellStyle::Bottom, r, c, styles[4]);
            }
    });
}

// Writes a formula over the selection into the cell under its bottom right corner. With B2:B5
// selected, "SUM(B2:B5)" goes into B6, replacing what was there.
void TPrintTplMainForm::writeTotal(TTotal total)
{
    // Indexed by the value of TTotal, so the names have to keep the order of its enumerators.
    static const char* names[] = {"SUM", "AVERAGE", "COUNT", "MAX", "MIN"};
    const TqmCellRange sel = m_selection;
    // The range is named in the A1 style whatever the view shows, because this text is stored as
    // the formula; R1C1 only changes how the reference box reads and shows cells.
    const QString formula = QLatin1String(names[static_cast<int>(total)]) + QLatin1Char('(') +
                            rangeName(sel) + QLatin1Char(')');
    edit(QStringLiteral("公式"), [&](TqmSheet& s) {
        TqmSheetCell& cell = s.CellAt(sel.Bottom + 1, sel.Right);
        cell.Text.clear();
        cell.Kind = TqmCellKind::Text;
        cell.Formula = formula;
    });
}

// Runs change on the style of each selected cell, starting from that cell's own style. What change
// leaves alone keeps its value per cell, and the whole selection is one undo step. Empty cells get
// a style too.
void TPrintTplMainForm::editStyle(const QString& text,
                                  const std::function<void(TqmCellStyle&)>& change)
{
    const TqmCellRange sel = m_selection;
    edit(text, [&](TqmSheet& s) {
        for (int r = sel.Top; r <= sel.Bottom; ++r)
            for (int c = sel.Left; c <= sel.Right; ++c) {
                TqmCellStyle style = s.Style(r, c);
                change(style);
                s.SetStyle(r, c, style);
            }
    });
}

namespace {

// Moves the cells beside (sideways) or below (vertical) the selection by its
// size: out of the way on insert, into its place on delete, which first
// drops the selected cells.
void shiftCells(TqmSheet& s, const TqmCellRange& sel, bool insert, bool vertical)
{
    // With B2:C3 selected, a sideways insert moves the cells of rows 2 and 3 from column B on by
    // two, so B2 goes to D2. A sideways delete drops columns B and C of those rows and brings D2
    // to B2.
    const int by = vertical ? sel.Bottom - sel.Top + 1 : sel.Right - sel.Left + 1;
    // The cells are copied out first: the sheet must not change while its cells are being walked,
    // and removing them all before any is put back keeps one moved cell from overwriting another
    // that has not moved yet.
    std::vector<std::pair<std::pair<int, int>, TqmSheetCell>> moved;
    for (const auto& [at, cell] : s.Cells()) {
        const int r = at.first, c = at.second;
        const bool inBand =
            vertical ? (c >= sel.Left && c <= sel.Right) : (r >= sel.Top && r <= sel.Bottom);
        const int pos = vertical ? r : c;
        const int first = vertical ? sel.Top : sel.Left;
        if (inBand && pos >= first)
            moved.push_back({at, cell});
    }
    for (const auto& m : moved)
        s.RemoveCell(m.first.first, m.first.second);
    for (const auto& [at, cell] : moved) {
        int r = at.first, c = at.second;
        // A reference to the coordinate that moves, so the arithmetic below is the same for both
        // directions.
        int& pos = vertical ? r : c;
        const int last = vertical ? sel.Bottom : sel.Right;
        if (insert)
            pos += by;
        else if (pos > last)
            pos -= by;
        else
            continue;
        s.CellAt(r, c) = cell;
    }
}

} // namespace

// insert is 1 for inserting and 0 for deleting, and the dialog asks which way. Whole rows or
// columns are inserted before the selection, as many as it spans. Nothing is changed if the dialog
// is cancelled.
void TPrintTplMainForm::modifyCells(int insert)
{
    TSheetModifyForm dialog(this);
    dialog.move(pos().x() + (width() - dialog.sizeHint().width()) / 2,
                pos().y() + (height() - dialog.sizeHint().height()) / 2);
    if (!dialog.Execute(insert))
        return;
    const TqmCellRange sel = m_selection;
    const int rows = sel.Bottom - sel.Top + 1;
    const int cols = sel.Right - sel.Left + 1;
    edit(insert ? QStringLiteral("插入") : QStringLiteral("删除"), [&](TqmSheet& s) {
        switch (dialog.FModifySheet) {
        case TSheetModifyForm::WholeRows:
            insert ? s.InsertRows(sel.Top, rows) : s.DeleteRows(sel.Top, rows);
            break;
        case TSheetModifyForm::WholeColumns:
            insert ? s.InsertColumns(sel.Left, cols) : s.DeleteColumns(sel.Left, cols);
            break;
        default:
            shiftCells(s, sel, insert == 1, dialog.FModifySheet == TSheetModifyForm::ShiftVertical);
        }
    });
}

// ---- menus and the commands only they reach

QAction* TPrintTplMainForm::addCommand(QMenu* menu, const QString& text, const QString& name,
                                       const std::function<void()>& run)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    // The commands run inside a Qt signal, which an exception must not leave. Catching it here
    // lets a command such as sortSelection refuse by simply throwing. run is copied into the
    // handler, because the reference is gone once this method returns.
    connect(action, &QAction::triggered, this, [this, run] {
        try {
            run();
        } catch (const TqmException& e) {
            TqmWindows::GetWindows().ShowMessage(e.message(), this);
        }
    });
    menu->addAction(action);
    return action;
}

void TPrintTplMainForm::buildMenus()
{
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    const auto menu = [&](QMenu* parent, const QString& title, const QString& name) {
        QMenu* m = parent ? parent->addMenu(title) : menuBar->addMenu(title);
        m->setObjectName(name);
        return m;
    };

    mnuFile = menu(nullptr, QStringLiteral("文件(&F)"), QStringLiteral("mnuFile"));
    // The command presses the button, so the menu, the shortcut and the button share one path with
    // its checks and messages. The buttons must therefore exist before a command runs.
    actSave = addCommand(mnuFile, QStringLiteral("保存模版(&S)"), QStringLiteral("actSave"),
                         [this] { btnSave->click(); });
    actSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    actPreview = addCommand(mnuFile, QStringLiteral("打印预览"), QStringLiteral("actPreview"),
                            [this] { btnPreview->click(); });
    mnuFile->addSeparator();
    actExit =
        addCommand(mnuFile, QStringLiteral("退出"), QStringLiteral("actExit"), [this] { close(); });
    actExit->setShortcut(QKeySequence(QStringLiteral("Alt+X")));

    mnuEdit = menu(nullptr, QStringLiteral("编辑(&E)"), QStringLiteral("mnuEdit"));
    actUndo = addCommand(mnuEdit, QStringLiteral("撤销"), QStringLiteral("actUndo"),
                         [this] { m_undo->undo(); });
    actRedo = addCommand(mnuEdit, QStringLiteral("重做"), QStringLiteral("actRedo"),
                         [this] { m_undo->redo(); });
    mnuEdit->addSeparator();
    actCut = addCommand(mnuEdit, QStringLiteral("剪切(&T)"), QStringLiteral("actCut"),
                        [this] { copySelection(true); });
    actCopy = addCommand(mnuEdit, QStringLiteral("复制(&C)"), QStringLiteral("actCopy"),
                         [this] { copySelection(false); });
    actPaste = addCommand(mnuEdit, QStringLiteral("粘贴(&P)"), QStringLiteral("actPaste"),
                          [this] { paste(); });
    // The standard keys reach the sheet; a text box that has the focus
    // takes them for its own text first.
    for (auto [a, key] : {std::pair{actCut, QKeySequence::Cut},
                          {actCopy, QKeySequence::Copy},
                          {actPaste, QKeySequence::Paste},
                          {actUndo, QKeySequence::Undo},
                          {actRedo, QKeySequence::Redo}})
        a->setShortcut(key);
    mnuEdit->addSeparator();
    actDelete = addCommand(mnuEdit, QStringLiteral("删除..."), QStringLiteral("actDelete"),
                           [this] { modifyCells(0); });

    mnuView = menu(nullptr, QStringLiteral("视图(&V)"), QStringLiteral("mnuView"));
    const auto toggle = [&](const QString& text, const QString& name, bool on) {
        // triggered fires after the check mark has changed, so setViewOption already reads the new
        // state. It reads all the options each time, and so one handler serves every entry.
        QAction* a = addCommand(mnuView, text, name, [this] { setViewOption(); });
        a->setCheckable(true);
        a->setChecked(on);
        return a;
    };
    actShowCaption = toggle(QStringLiteral("显示标题(&c)"), QStringLiteral("actShowCaption"), true);
    actShowGrid = toggle(QStringLiteral("显示网格线 (&g)"), QStringLiteral("actShowGrid"), true);
    actShowHeaders = toggle(QStringLiteral("显示表头(&h)"), QStringLiteral("actShowHeaders"), true);
    actShowFormulas =
        toggle(QStringLiteral("显示公式(&f)"), QStringLiteral("actShowFormulas"), false);
    actR1C1 = toggle(QStringLiteral("R1C1 引用风格"), QStringLiteral("actR1C1"), false);
    actBeveled =
        toggle(QStringLiteral("&Beveled Look and Feel"), QStringLiteral("actBeveled"), false);
    actBuffered = toggle(QStringLiteral("B&uffered paint"), QStringLiteral("actBuffered"), true);

    mnuInsert = menu(nullptr, QStringLiteral("插入(&I)"), QStringLiteral("mnuInsert"));
    actInsertCells = addCommand(mnuInsert, QStringLiteral("单元格(&C)..."),
                                QStringLiteral("actInsertCells"), [this] { modifyCells(1); });
    actInsertRows = addCommand(mnuInsert, QStringLiteral("行(&R)"), QStringLiteral("actInsertRows"),
                               [this] { insertLines(true); });
    actInsertColumns =
        addCommand(mnuInsert, QStringLiteral("列(&C)"), QStringLiteral("actInsertColumns"),
                   [this] { insertLines(false); });
    actInsert = addCommand(mnuInsert, QStringLiteral("插入..."), QStringLiteral("actInsert"),
                           [this] { modifyCells(1); });
    actInsertSheet = addCommand(mnuInsert, QStringLiteral("&Sheet"),
                                QStringLiteral("actInsertSheet"), [this] { addSheet(); });

    mnuFormat = menu(nullptr, QStringLiteral("格式(&O)"), QStringLiteral("mnuFormat"));
    actFormatCells = addCommand(mnuFormat, QStringLiteral("单元格格式..."),
                                QStringLiteral("actFormatCells"), [this] { formatCells(); });
    mnuFormatCells = menu(mnuFormat, QStringLiteral("单元格"), QStringLiteral("mnuFormatCells"));
    // The first argument of setHidden says what is hidden: 0 the cells' content, 1 the rows, 2 the
    // columns.
    actHideCells = addCommand(mnuFormatCells, QStringLiteral("隐藏"),
                              QStringLiteral("actHideCells"), [this] { setHidden(0, true); });
    actShowCells = addCommand(mnuFormatCells, QStringLiteral("显示"),
                              QStringLiteral("actShowCells"), [this] { setHidden(0, false); });
    mnuFormatRows = menu(mnuFormat, QStringLiteral("行"), QStringLiteral("mnuFormatRows"));
    actRowHeight = addCommand(mnuFormatRows, QStringLiteral("行高..."),
                              QStringLiteral("actRowHeight"), [this] { resizeLines(false); });
    actHideRows = addCommand(mnuFormatRows, QStringLiteral("隐藏"), QStringLiteral("actHideRows"),
                             [this] { setHidden(1, true); });
    actShowRows = addCommand(mnuFormatRows, QStringLiteral("显示"), QStringLiteral("actShowRows"),
                             [this] { setHidden(1, false); });
    mnuFormatColumns = menu(mnuFormat, QStringLiteral("列"), QStringLiteral("mnuFormatColumns"));
    actColumnWidth = addCommand(mnuFormatColumns, QStringLiteral("列宽..."),
                                QStringLiteral("actColumnWidth"), [this] { resizeLines(true); });
    actHideColumns = addCommand(mnuFormatColumns, QStringLiteral("隐藏"),
                                QStringLiteral("actHideColumns"), [this] { setHidden(2, true); });
    actShowColumns = addCommand(mnuFormatColumns, QStringLiteral("显示"),
                                QStringLiteral("actShowColumns"), [this] { setHidden(2, false); });

    mnuData = menu(nullptr, QStringLiteral("数据(&D)"), QStringLiteral("mnuData"));
    actSortAscending =
        addCommand(mnuData, QStringLiteral("升序"), QStringLiteral("actSortAscending"),
                   [this] { sortSelection(true); });
    actSortDescending =
        addCommand(mnuData, QStringLiteral("降序"), QStringLiteral("actSortDescending"),
                   [this] { sortSelection(false); });
    mnuData->addSeparator();
    actAutoCalc =
        addCommand(mnuData, QStringLiteral("自动计算(&A)"), QStringLiteral("actAutoCalc"), [this] {
            // Turned on, it computes at once.
            if (actAutoCalc->isChecked())
                sheetChanged(true);
        });
    actAutoCalc->setCheckable(true);
    // Starts ticked, so formulas follow each edit until the user turns this off; after that only a
    // recalculation, a switch of sheet or a newly opened template computes them.
    actAutoCalc->setChecked(true);
    actRecalc = addCommand(mnuData, QStringLiteral("重新计算公式"), QStringLiteral("actRecalc"),
                           [this] { sheetChanged(true); });

    // The sheet's own menu: the commands that act on the cells under it.
    mnuContext = new QMenu(this);
    mnuContext->setObjectName(QStringLiteral("mnuContext"));
    // These are the same action objects as in the menu bar, so state, shortcut and handler are
    // shared, and the menu does not own them.
    mnuContext->addActions({actCut, actCopy, actPaste});
    mnuContext->addSeparator();
    mnuContext->addActions({actInsert, actDelete, actInsertRows, actInsertColumns});
    mnuContext->addSeparator();
    mnuContext->addActions({actFormatCells, actRowHeight, actColumnWidth});
    mnuContext->addSeparator();
    mnuContext->addActions({actHideRows, actShowRows, actHideColumns, actShowColumns});
    mnuContext->addSeparator();
    mnuContext->addActions({actSortAscending, actSortDescending});
}

void TPrintTplMainForm::contextMenu(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // A menu asked for from the keyboard points at no cell, so the selection stays and the
        // menu opens at the window's corner.
        mnuContext->popup(mapToGlobal(QPoint(0, 0)));
        return;
    }
    // A click outside the selection selects the cell under it first, so the
    // menu acts on what the user pointed at.
    int row = -1;
    int col = -1;
    // The sheet's events come in the coordinates of its viewport.
    if (sheetView->CellAt(event->pos(), row, col) && !m_selection.Contains(row, col)) {
        m_anchorRow = row;
        m_anchorCol = col;
        setSelection({row, col, row, col});
    }
    mnuContext->popup(event->globalPos());
}

// Rebuilds the list each time it opens. Steps below the stack's index can be undone and the others
// redone: with five steps and the index at 3, the undo list shows steps 2, 1, 0 and the redo list
// 3, 4.
void TPrintTplMainForm::fillHistory(QMenu* menu, bool undo)
{
    // clear deletes the actions the menu owns, and their connections go with them, so no handler
    // of an earlier filling remains.
    menu->clear();
    const int index = m_undo->index();
    QList<QAction*> entries;
    // Newest first: the undo list walks back from the current step, the redo
    // list forward from it.
    const int count = undo ? index : m_undo->count() - index;
    for (int i = 0; i < count; ++i) {
        const int step = undo ? index - 1 - i : index + i;
        QAction* a = menu->addAction(m_undo->text(step));
        a->setObjectName(QStringLiteral("%1%2").arg(undo ? "actUndoStep" : "actRedoStep").arg(i));
        a->setCheckable(true);
        entries << a;
    }
    menu->addSeparator();
    const QString footer =
        undo ? QStringLiteral("Undo %1 Actions") : QStringLiteral("Redo %1 Actions");
    QAction* summary = menu->addAction(footer.arg(0));
    summary->setObjectName(undo ? QStringLiteral("actUndoSummary")
                                : QStringLiteral("actRedoSummary"));
    summary->setEnabled(false);
    for (int i = 0; i < entries.size(); ++i) {
        // Every entry from the first to the one under the mouse is marked,
        // and the footer counts them.
        connect(entries[i], &QAction::hovered, menu, [entries, summary, footer, i] {
            for (int j = 0; j < entries.size(); ++j)
                entries[j]->setChecked(j <= i);
            summary->setText(footer.arg(i + 1));
        });
        connect(entries[i], &QAction::triggered, this, [this, undo, i] {
            // Choosing an entry takes every step down to and including it. With the index at 3,
            // the second undo entry sets it to 1 and undoes two steps; the second redo entry sets
            // it to 5.
            m_undo->setIndex(undo ? m_undo->index() - (i + 1) : m_undo->index() + i + 1);
        });
    }
}

QString TPrintTplMainForm::rangeText(const TqmCellRange& r) const
{
    // The null check covers a call made before buildMenus has created the action; the A1 style
    // applies until then.
    if (!actR1C1 || !actR1C1->isChecked())
        return rangeName(r);
    const QString first = r1c1Name(r.Top, r.Left);
    return r.IsSingleCell() ? first : first + QLatin1Char(':') + r1c1Name(r.Bottom, r.Right);
}

// Applies all the view options at once, read from their check marks. It runs after any of them is
// ticked and when a template is opened.
void TPrintTplMainForm::setViewOption()
{
    lblCaption->setVisible(actShowCaption->isChecked());
    sheetView->SetShowGrid(actShowGrid->isChecked());
    sheetView->SetShowHeadings(actShowHeaders->isChecked());
    // A sunken, raised heading strip or the flat one.
    class Beveled : public TqmSheetHeadingPainter {
    public:
        void PaintHeading(QPainter& painter, const QRect& rect, int col,
                          bool selected) const override
        {
            // The base class paints the strip first. White lines at the top and left with grey
            // ones at the bottom and right then make it look raised.
            TqmSheetHeadingPainter::PaintHeading(painter, rect, col, selected);
            painter.setPen(Qt::white);
            painter.drawLine(rect.topLeft(), rect.topRight());
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
            painter.setPen(QColor(0x80, 0x80, 0x80));
            painter.drawLine(rect.bottomLeft(), rect.bottomRight());
            painter.drawLine(rect.topRight(), rect.bottomRight());
        }
    };
    sheetView->SetHeadingPainter(actBeveled->isChecked() ? std::make_unique<Beveled>() : nullptr);
    // Qt paints every widget through a back buffer, so buffered painting is
    // a setting without anything left to switch.
    sheetChanged();
    refreshControls();
}

// Rebuilds what the view shows after any change to the book, the sheet or the options. Results are
// kept in m_results and put only into m_display, so the book holds the formulas as typed and undo
// steps compare without computed values. With calculate, the formulas are computed even when
// automatic calculation is off.
void TPrintTplMainForm::sheetChanged(bool calculate)
{
    if (calculate || !actAutoCalc || actAutoCalc->isChecked()) {
        // The calculation works on a copy, as it writes its results into the cells.
        TqmSheet computed = current();
        TqmSheetFormula::Calculate(computed);
        m_results.clear();
        for (const auto& [at, cell] : computed.Cells())
            if (!cell.Formula.isEmpty())
                m_results[at] = cell;
    }
    m_display = current();
    const bool formulas = actShowFormulas && actShowFormulas->isChecked();
    // Walks the book's cells and writes to m_display, a separate copy, so the walk is not
    // disturbed.
    for (const auto& [at, cell] : current().Cells()) {
        if (cell.Formula.isEmpty())
            continue;
        TqmSheetCell& shown = m_display.CellAt(at.first, at.second);
        if (formulas) {
            shown.Text = QLatin1Char('=') + cell.Formula;
            shown.Kind = TqmCellKind::Text;
            continue;
        }
        // A formula written since the last calculation shows nothing yet.
        const auto result = m_results.find(at);
        // A result counts only while its cell still has the formula it was computed for. Changing
        // SUM(B2:B5) to MAX(B2:B5) with automatic calculation off blanks the cell instead of
        // showing the old sum.
        const bool current = result != m_results.end() && result->second.Formula == cell.Formula;
        shown.Text = current ? result->second.Text : QString();
        shown.Kind = current ? result->second.Kind : TqmCellKind::Text;
    }
    sheetView->SheetChanged();
    refreshTabs();
}

// Copies the selection twice: as cells with styles and merges into m_clip for pasting here, and as
// tab-separated lines on the system clipboard for other programs. Cut then clears the same cells
// as one undo step.
void TPrintTplMainForm::copySelection(bool cut)
{
    const TqmCellRange sel = m_selection;
    Clip clip;
    clip.Source = sel;
    clip.Valid = true;
    QStringList lines;
    for (int r = sel.Top; r <= sel.Bottom; ++r) {
        QStringList fields;
        for (int c = sel.Left; c <= sel.Right; ++c) {
            const TqmSheetCell* cell = current().Cell(r, c);
            if (cell)
                clip.Cells.CellAt(r - sel.Top, c - sel.Left) = *cell;
            fields << (!cell                     ? QString()
                       : cell->Formula.isEmpty() ? cell->Text
                                                 : QLatin1Char('=') + cell->Formula);
        }
        lines << fields.join(QLatin1Char('\t'));
    }
    for (const TqmCellRange& m : current().MergedRanges())
        if (m.Top >= sel.Top && m.Bottom <= sel.Bottom && m.Left >= sel.Left &&
            m.Right <= sel.Right)
            clip.Cells.MergeCells(
                {m.Top - sel.Top, m.Left - sel.Left, m.Bottom - sel.Top, m.Right - sel.Left});
    clip.Text = lines.join(QLatin1Char('\n'));
    m_clip = clip;
    QGuiApplication::clipboard()->setText(clip.Text);
    if (!cut)
        return;
    edit(QStringLiteral("剪切"), [&](TqmSheet& s) {
        // The merges are undone before the cells go, so no merged range is left over empty cells.
        s.UnmergeCells(sel);
        for (int r = sel.Top; r <= sel.Bottom; ++r)
            for (int c = sel.Left; c <= sel.Right; ++c)
                s.RemoveCell(r, c);
    });
}

// Pastes from the top left cell of the selection on; how much is filled depends on what was copied
// and not on the size of the selection.
void TPrintTplMainForm::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    const int top = m_selection.Top;
    const int left = m_selection.Left;
    // Equal texts mean the clipboard still holds what copySelection put there, so the full cells
    // can be used. Once another text has been copied, they differ and the plain text is taken.
    if (m_clip.Valid && text == m_clip.Text) {
        // Cells copied here come with their styles and merges; formulas
        // follow the place they are pasted to.
        const TqmCellRange& src = m_clip.Source;
        const int rows = src.Bottom - src.Top + 1;
        const int cols = src.Right - src.Left + 1;
        edit(QStringLiteral("粘贴"), [&](TqmSheet& s) {
            // Merges at the target are undone first, so the pasted cells and the merges copied
            // with them do not meet old ones.
            s.UnmergeCells({top, left, top + rows - 1, left + cols - 1});
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const TqmSheetCell* cell = m_clip.Cells.Cell(r, c);
                    if (!cell) {
                        s.RemoveCell(top + r, left + c);
                        continue;
                    }
                    TqmSheetCell pasted = *cell;
                    if (!pasted.Formula.isEmpty())
                        pasted.Formula = TqmSheetFormula::CopyCells(pasted.Formula, top - src.Top,
                                                                    left - src.Left);
                    s.CellAt(top + r, left + c) = pasted;
                }
            for (const TqmCellRange& m : m_clip.Cells.MergedRanges())
                s.MergeCells({m.Top + top, m.Left + left, m.Bottom + top, m.Right + left});
        });
        return;
    }
    // This check comes after the one for cells copied here, because a copied blank cell also has
    // an empty text and still has to clear its target.
    if (text.isEmpty())
        return;
    // Text from another program: one cell per tab-separated field, the
    // cells keeping their styles.
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A closing line break ends the last row and does not start another. "a\tb\r\n1\t2\r\n" fills
    // two rows of two cells, with 1 and 2 as numbers.
    if (plain.endsWith(QLatin1Char('\n')))
        plain.chop(1);
    const QStringList lines = plain.split(QLatin1Char('\n'));
    edit(QStringLiteral("粘贴"), [&](TqmSheet& s) {
        for (int r = 0; r < lines.size(); ++r) {
            const QStringList fields = lines[r].split(QLatin1Char('\t'));
            for (int c = 0; c < fields.size(); ++c) {
                s.SetText(top + r, left + c, fields[c]);
                bool number = false;
                fields[c].trimmed().toDouble(&number);
                if (number)
                    s.CellAt(top + r, left + c).Kind = TqmCellKind::Number;
            }
        }
    });
}

// Gives all selected columns or rows one size. The dialog starts from the size of the first of
// them and hands the chosen one back in pixels.
void TPrintTplMainForm::resizeLines(bool columns)
{
    const TqmCellRange sel = m_selection;
    TSheetSizeForm dialog(columns ? TSheetSizeForm::ColumnWidth : TSheetSizeForm::RowHeight, this);
    int pixels = columns ? current().ColumnWidth(sel.Left) : current().RowHeight(sel.Top);
    if (!dialog.Execute(pixels))
        return;
    edit(columns ? QStringLiteral("列宽") : QStringLiteral("行高"), [&](TqmSheet& s) {
        if (columns)
            for (int c = sel.Left; c <= sel.Right; ++c)
                s.SetColumnWidth(c, pixels);
        else
            for (int r = sel.Top; r <= sel.Bottom; ++r)
                s.SetRowHeight(r, pixels);
    });
}

void TPrintTplMainForm::setHidden(int what, bool hidden)
{
    const TqmCellRange sel = m_selection;
    static const char* texts[2][3] = {{"显示单元格", "显示行", "显示列"},
                                      {"隐藏单元格", "隐藏行", "隐藏列"}};
    // The first index is the flag itself, 0 for showing and 1 for hiding; the text becomes the
    // name of the step in the history.
    edit(QString::fromUtf8(texts[hidden][what]), [&](TqmSheet& s) {
        if (what == 1) {
            for (int r = sel.Top; r <= sel.Bottom; ++r)
                s.SetRowHidden(r, hidden);
        } else if (what == 2) {
            for (int c = sel.Left; c <= sel.Right; ++c)
                s.SetColumnHidden(c, hidden);
        } else {
            for (int r = sel.Top; r <= sel.Bottom; ++r)
                for (int c = sel.Left; c <= sel.Right; ++c) {
                    TqmCellStyle style = s.Style(r, c);
                    // A cell's content is hidden through a number format. Showing clears the
                    // format only where it is that one, so cells with a format of their own keep
                    // it.
                    if (hidden)
                        style.NumberFormat = HiddenCellFormat;
                    else if (style.NumberFormat == HiddenCellFormat)
                        style.NumberFormat.clear();
                    s.SetStyle(r, c, style);
                }
        }
    });
}

// Sorts whole rows of the selection by what its first column shows; cells outside the selection
// stay in place. A merge that touches the selection makes it throw, and addCommand shows that as a
// message.
void TPrintTplMainForm::sortSelection(bool ascending)
{
    const TqmCellRange sel = m_selection;
    for (const TqmCellRange& m : current().MergedRanges())
        if (m.Intersects(sel))
            throw TqmException(QStringLiteral("合并的单元格不能排序。"));
    // The rows of the selection ordered by its first column: numbers before
    // texts, empty cells last whichever the direction.
    struct Line {
        QList<std::optional<TqmSheetCell>> Cells;
        bool Empty = true;
        bool IsNumber = false;
        double Number = 0;
        QString Text;
    };
    QList<Line> lines;
    for (int r = sel.Top; r <= sel.Bottom; ++r) {
        Line line;
        for (int c = sel.Left; c <= sel.Right; ++c) {
            const TqmSheetCell* cell = current().Cell(r, c);
            // An absent cell is remembered as such, so it moves with its row and removes whatever
            // stood at its new place.
            line.Cells << (cell ? std::optional<TqmSheetCell>(*cell) : std::nullopt);
        }
        const TqmSheet& shown = m_display;
        // The key is taken from m_display, so a formula is sorted by the result shown and not by
        // the text of the formula.
        line.Text = shown.Text(r, sel.Left);
        line.Empty = line.Text.isEmpty();
        line.Number = line.Text.trimmed().toDouble(&line.IsNumber);
        lines << line;
    }
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    // Ascending, the keys 10, b, blank, 9 become 9, 10, b, blank; descending they become b, 10, 9,
    // blank. The sort is stable, so rows with equal keys keep their order.
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) {
        if (a.Empty != b.Empty)
            return b.Empty;
        // Two blank keys count as equal. Returning true for either order would break the strict
        // ordering that the sort requires.
        if (a.Empty)
            return false;
        if (a.IsNumber != b.IsNumber)
            return a.IsNumber == ascending;
        const int order = a.IsNumber ? (a.Number < b.Number   ? -1
                                        : a.Number > b.Number ? 1
                                                              : 0)
                                     : collator.compare(a.Text, b.Text);
        return ascending ? order < 0 : order > 0;
    });
    edit(ascending ? QStringLiteral("升序") : QStringLiteral("降序"), [&](TqmSheet& s) {
        for (int i = 0; i < lines.size(); ++i)
            for (int c = 0; c < lines[i].Cells.size(); ++c) {
                const auto& cell = lines[i].Cells[c];
                if (cell)
                    s.CellAt(sel.Top + i, sel.Left + c) = *cell;
                else
                    s.RemoveCell(sel.Top + i, sel.Left + c);
            }
    });
}

// Inserts as many rows or columns as are selected, before the selection: with rows 2 to 4
// selected, three rows are added above row 2.
void TPrintTplMainForm::insertLines(bool rows)
{
    const TqmCellRange sel = m_selection;
    edit(rows ? QStringLiteral("插入行") : QStringLiteral("插入列"), [&](TqmSheet& s) {
        if (rows)
            s.InsertRows(sel.Top, sel.Bottom - sel.Top + 1);
        else
            s.InsertColumns(sel.Left, sel.Right - sel.Left + 1);
    });
}

// The dialog starts with the style of the top left cell, and before keeps that style for
// comparison. If only the size is changed to 14, the other selected cells get size 14 and keep the
// rest of their style.
void TPrintTplMainForm::formatCells()
{
    const TqmCellRange sel = m_selection;
    const TqmCellStyle before = current().Style(sel.Top, sel.Left);
    TqmCellStyle after = before;
    TSheetFormatForm dialog(this);
    if (!dialog.Execute(after))
        return;
    // Only what was changed in the dialog reaches the other selected cells,
    // which keep their own fonts and borders.
    editStyle(QStringLiteral("单元格格式"), [&](TqmCellStyle& st) {
        // Copies a field when the dialog changed it. A style field takes part only if it is listed
        // below, so one newly offered by the dialog needs its own line here.
        const auto take = [&](auto TqmCellStyle::*field) {
            if (!(after.*field == before.*field))
                st.*field = after.*field;
        };
        take(&TqmCellStyle::NumberFormat);
        take(&TqmCellStyle::HAlign);
        take(&TqmCellStyle::VAlign);
        take(&TqmCellStyle::WrapText);
        take(&TqmCellStyle::FontName);
        take(&TqmCellStyle::FontSize);
        take(&TqmCellStyle::Bold);
        take(&TqmCellStyle::Italic);
    });
}
