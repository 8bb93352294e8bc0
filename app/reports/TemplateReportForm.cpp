/*
 * Shows a template report in a window with a filter bar, and prints it on a page made as tall as
 * its content. One report object writes into two sheets in turn. The screen sheet gets a blank
 * margin around the report, so its cell (r + 1, c + 1) matches cell (r, c) of the print sheet,
 * which has no margin and borrows its column widths. A query copies the filters into the report's
 * condition fields and refills the screen; print, preview and export each refill the print sheet
 * first. The paper chosen by the user is read at construction and stored on closing.
 */
#include "TemplateReportForm.h"

#include "ReportOutput.h"

#include "CommonList.h"
#include "qmAppEnv.h"
#include "qmException.h"
#include "qmFlowLayout.h"
#include "qmQuickFilterItem.h"
#include "qmReportPainter.h"
#include "qmSheetLayout.h"
#include "qmSheetPalette.h"
#include "qmSheetView.h"
#include "qmTemplatePrinter.h"
#include "qmTemplateReportDataSource.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

using namespace qmSheetPalette;

// The print engine's constants: a sheet pixel prints 1.1388... times as
// tall as on screen, and 0.37795... pixels make a tenth of a millimetre.
constexpr double PrintPixelScale = 1.1388888888888888889;
constexpr double PixelsPerTenthMm = 0.37795275590551181104;
// A strip that still needs two pages grows 4 mm at a time, 200 mm at most.
constexpr qint64 GrowStepUm = 4000;
constexpr qint64 GrowLimitUm = 200000;

// Rounds half to even, as the print engine's lengths were rounded.
qint64 roundEven(double value)
{
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2 and 3.5 gives 4, where lround would give 3 and 4.
    return static_cast<qint64>(std::nearbyint(value));
}

QPushButton* commandButton(const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setMinimumHeight(44);
    // Without focus of its own, a clicked button leaves the keyboard focus in the filter the user
    // was editing.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Turns a failure to get the environment into null, so the form still opens with default page
// settings. Both callers test for null: reading then keeps the defaults and saving does nothing.
TqmAppEnv* appEnv()
{
    try {
        return TqmAppEnv::getAppEnv();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

TfmTemplateReportForm::TfmTemplateReportForm(QWidget* parent)
    : TqmChildForm(parent)
{
    SetMdiChild(false);
    setWindowTitle(QStringLiteral("报表"));
    resize(900, 700);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("报表"));
    // The bar's controls wrap to a further line where the screen is narrow.
    auto* barLayout = new TqmFlowLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    m_caption = new QLabel(QStringLiteral("报表:"), bar);
    barLayout->addWidget(m_caption);
    m_quickFilter = new TqmQuickFilterContainer(this, bar);
    m_quickFilter->ReferRowsLoader = &TqmCommonList::ReportFilterRows;
    barLayout->addWidget(m_quickFilter->Panel());
    m_btnQuery = commandButton(QStringLiteral("立即查询"), bar);
    m_btnPrint = commandButton(QStringLiteral("立即打印"), bar);
    m_btnPreview = commandButton(QStringLiteral("打印预览"), bar);
    m_btnPageSetup = commandButton(QStringLiteral("页面设置"), bar);
    m_btnExport = commandButton(QStringLiteral("另存(Excel)"), bar);
    m_btnClose = commandButton(QStringLiteral("关闭"), bar);
    for (QPushButton* b :
         {m_btnQuery, m_btnPrint, m_btnPreview, m_btnPageSetup, m_btnExport, m_btnClose})
        barLayout->addWidget(b);
    barLayout->addStretch();
    layout->addWidget(bar);

    m_view = new TqmSheetView(this);
    // No report is loaded yet. Counted like the later (1, LC + 1), which runs from the first to
    // the last report column, (1, 0) covers no column.
    m_view->SetHeadingPainter(std::make_unique<TqmReportPainter>(1, 0));
    layout->addWidget(m_view, 1);

    connect(m_btnQuery, &QPushButton::clicked, this, [this] { guarded([this] { query(); }); });
    connect(m_btnPrint, &QPushButton::clicked, this, [this] { guarded([this] { print(); }); });
    connect(m_btnPreview, &QPushButton::clicked, this, [this] { guarded([this] { preview(); }); });
    connect(m_btnPageSetup, &QPushButton::clicked, this,
            [this] { guarded([this] { pageSetup(); }); });
    connect(m_btnExport, &QPushButton::clicked, this,
            [this] { guarded([this] { exportExcel(); }); });
    connect(m_btnClose, &QPushButton::clicked, this, &QWidget::close);

    m_print.DefaultRowHeight = 24;
    readPageSetup();
}

TfmTemplateReportForm::~TfmTemplateReportForm()
{
    // The bar's items hold widgets of its panel, which the bar (an earlier
    // child) would free first.
    delete m_quickFilter;
}

// Compares the bare file name in upper case, so neither the folder nor the letter case matters.
// Any report not listed gets an empty string.
QString TfmTemplateReportForm::PermissionOf(const QString& reportFile)
{
    const QString name = QFileInfo(reportFile).fileName().toUpper();
    if (name == QStringLiteral("ZHONGHETONGJIRPT.XML") ||
        name == QStringLiteral("YINGYELIRENRPT.XML") ||
        name == QStringLiteral("DININGPRODUCTRPT.XML"))
        return QStringLiteral("_DINING_REPORT");
    return {};
}

TfmTemplateReportForm* TfmTemplateReportForm::OpenReport(const QString& reportFile,
                                                         const QString& /*templateID*/)
{
    return TqmOpenReportWindow<TfmTemplateReportForm>(
        PermissionOf(reportFile),
        [&](TfmTemplateReportForm& form) { return form.loadReport(reportFile); });
}

void TfmTemplateReportForm::guarded(const std::function<void()>& work)
{
    TqmRunReportCommand(this, work);
}

// Catches its own errors because it runs while the window is being opened, not through guarded as
// the buttons do; false tells the opener that loading failed. The title is set only on success.
bool TfmTemplateReportForm::loadReport(const QString& reportFile)
{
    m_reportFile = reportFile;
    try {
        m_report.OutputReport(reportFile, &m_screen, TemplateReportDatasourceClass(reportFile));
        // The screen's extent is kept apart from the report's, because filling the print sheet
        // works on the report's LastRow and LastCol as well.
        m_lastRow = m_report.LastRow;
        m_lastCol = m_report.LastCol;
        setShowSheetStyle();
        buildQuickFilterItems();
        // Must follow buildQuickFilterItems: it looks up each field's item by ID and passes over
        // fields that have none.
        showConditions();
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return false;
    }
    const QString name = m_report.TemplateReportInfo().Name;
    setWindowTitle(name);
    m_caption->setText(QStringLiteral("报表:") + name);
    m_link.Title = name;
    return true;
}

void TfmTemplateReportForm::buildQuickFilterItems()
{
    m_quickFilter->ClearItems();
    for (const auto& field : m_report.TemplateReportInfo().ConditionFields()) {
        switch (field->ConditionType) {
        case TqmConditonType::ctReferList:
            m_quickFilter->AddReferListFilterItem(field->Name, field->ID,
                                                  field->ReferListKeyFieldNames,
                                                  field->ReferListColumns, field->ReferSql);
            break;
        case TqmConditonType::ctReferListCheck:
            m_quickFilter->AddReferListCheckFilterItem(field->Name, field->ID,
                                                       field->ReferListKeyFieldNames,
                                                       field->ReferListNameField, field->ReferSql);
            break;
        case TqmConditonType::ctDate:
            m_quickFilter->AddDateFilterItem(field->Name, field->ID);
            break;
        // Other condition types get no filter item. As applyConditions walks the items and not the
        // fields, such a field keeps the operator and values it already has.
        default:
            break;
        }
    }
    m_quickFilter->LayoutItem();
    m_quickFilter->Panel()->update();
}

void TfmTemplateReportForm::showConditions()
{
    for (const auto& field : m_report.TemplateReportInfo().ConditionFields())
        if (TqmQuickFilterItem* item = m_quickFilter->GetQuickFilterItemByID(field->ID))
            item->SetCondition(field->Operator, field->Values);
}

// Only a query calls this, so printing and exporting use the conditions of the last query and not
// filters edited since.
void TfmTemplateReportForm::applyConditions()
{
    for (const auto& item : m_quickFilter->QuickFilterItems()) {
        TtpConditionFieldInfo* field =
            m_report.TemplateReportInfo().GetConditionFieldByID(item->ColumnID());
        if (!field)
            continue;
        // Cleared first, so values do not pile up from query to query and an emptied filter leaves
        // the field with no values.
        field->Values.clear();
        for (int i = 0; i < item->ValueCount(); ++i)
            field->Values.append(item->GetValue(i));
        field->Operator = item->Operator();
    }
}

void TfmTemplateReportForm::query()
{
    applyConditions();
    ReLoadReport();
}

void TfmTemplateReportForm::ReLoadReport()
{
    m_report.SpreadSheet = &m_screen;
    m_report.OutputStuffer();
    m_lastRow = m_report.LastRow;
    m_lastCol = m_report.LastCol;
    setShowSheetStyle();
}

// Must run exactly once after each fill of the screen sheet, since every call inserts another row
// and column at 0. LC and LR are last indexes from before that shift. With LC = 4 the report's
// columns 0 to 4 become 1 to 5, and column 6 is the right margin.
void TfmTemplateReportForm::setShowSheetStyle()
{
    const int LC = m_lastCol;
    const int LR = m_lastRow;
    m_screen.InsertColumns(0);
    m_screen.InsertRows(0);
    // Done before the trimming, as a selection left from the former content could point at rows or
    // columns that are about to go.
    m_view->ClearSelection();
    const int cols = m_screen.ColumnCount();
    // Drops whatever lies beyond the report. With LC = 4 and 10 columns after the insertion, 4
    // columns are deleted from column 6 on; setShowBorder then colours column 6 as margin.
    if (cols > LC + 2)
        m_screen.DeleteColumns(LC + 2, cols - (LC + 2));
    const int rows = m_screen.RowCount();
    if (rows > LR + 2)
        m_screen.DeleteRows(LR + 2, rows - (LR + 2));
    setShowBorder();
    m_screen.DefaultStyle.FillColor = Color(PageBackground);
    auto* painter = new TqmReportPainter(1, LC + 1);
    m_view->SetHeadingPainter(std::unique_ptr<TqmSheetHeadingPainter>(painter));
    m_view->SetCellLimits(LR + 1, LC + 1);
    m_view->SetSheet(&m_screen);
}

// Expects the sheet already shifted by one. With LR = 9 and LC = 4 the page is rows 1 to 10 and
// columns 1 to 5; the line runs along its outer cells, while rows 0 and 11 and columns 0 and 6
// take the background colour.
void TfmTemplateReportForm::setShowBorder()
{
    const int LC = m_lastCol;
    const int LR = m_lastRow;
    const TqmCellBorder line{TqmBorderStyle::Thin, Color(PageLine)};
    const QColor background = Color(PageBackground);
    for (int row = 1; row <= LR + 1; ++row) {
        m_screen.CellAt(row, 1).Style.Left = line;
        m_screen.CellAt(row, 0).Style.FillColor = background;
        m_screen.CellAt(row, LC + 1).Style.Right = line;
        m_screen.CellAt(row, LC + 2).Style.FillColor = background;
    }
    for (int col = 1; col <= LC + 1; ++col) {
        m_screen.CellAt(1, col).Style.Top = line;
        m_screen.CellAt(0, col).Style.FillColor = background;
        m_screen.CellAt(LR + 1, col).Style.Bottom = line;
        m_screen.CellAt(LR + 2, col).Style.FillColor = background;
    }
    // The page itself is white paper.
    for (int row = 1; row <= LR + 1; ++row)
        for (int col = 1; col <= LC + 1; ++col) {
            TqmCellStyle& s = m_screen.CellAt(row, col).Style;
            // The background colour counts as no fill, because setShowSheetStyle makes it the
            // sheet's default and a cell may start out with it on a later fill. Any other colour
            // set by the template stays.
            if (!s.FillColor.isValid() || s.FillColor == background)
                s.FillColor = Color(White);
        }
}

bool TfmTemplateReportForm::PrintReport()
{
    QPrinter printer(QPrinter::HighResolution);
    return printReport(printer);
}

// Fills and sizes the print sheet, then prepares the printer and m_link; the callers do the
// output. The order matters: trimming comes before the row fitting, and the page height is summed
// from the fitted rows. False means that no printer was chosen, yet the print sheet is complete by
// then, which exportExcel relies on.
bool TfmTemplateReportForm::printReport(QPrinter& printer)
{
    bool printed = false;
    try {
        m_report.SpreadSheet = &m_print;
        m_report.OutputStuffer();
        setPrintSheetStyle();
        setColumnWidth();
        printed = setPosPrinter(printer);
    } catch (...) {
        // After a failure the report points at the screen sheet again, with the extent of what is
        // still shown there, before the error goes on to the caller.
        m_report.SpreadSheet = &m_screen;
        m_report.LastRow = m_lastRow;
        m_report.LastCol = m_lastCol;
        throw;
    }
    // The next query refreshes the screen, whatever the print did.
    m_report.SpreadSheet = &m_screen;
    return printed;
}

// Keeps rows 0 to LastRow and columns 0 to LastCol. Unlike on the screen there is no margin, so
// the cut is at LastCol + 1: with LastCol = 4, from column 5 on.
void TfmTemplateReportForm::setPrintSheetStyle()
{
    const int cols = m_print.ColumnCount();
    if (cols > m_report.LastCol + 1)
        m_print.DeleteColumns(m_report.LastCol + 1, cols - (m_report.LastCol + 1));
    const int rows = m_print.RowCount();
    if (rows > m_report.LastRow + 1)
        m_print.DeleteRows(m_report.LastRow + 1, rows - (m_report.LastRow + 1));
}

void TfmTemplateReportForm::setColumnWidth()
{
    // The + 1 skips the screen's left margin column. Widths are set before the rows are fitted,
    // since the height of wrapped text depends on the width it has.
    for (int k = 0; k <= m_report.LastCol; ++k)
        m_print.SetColumnWidth(k, m_screen.ColumnWidth(k + 1));
    for (int row = 0; row <= m_report.LastRow; ++row)
        AutoFitRowHeight(m_print, row);
}

// Works in micrometres; the offsets are the printer's unprintable edges in tenths of a millimetre.
// For 240 pixels and offsets 30 and 20: 240 scales to 273 pixels, which make 72231, and twice the
// vertical offset brings the content to 76231. Top and bottom margins are 2200 each, the side
// margin 3100 and the header distance 2100, so the page is 80631 high, about 80.6 mm.
TfmTemplateReportForm::PosPage TfmTemplateReportForm::PosPageFor(int rowPixels, int offsetXTenthMm,
                                                                 int offsetYTenthMm)
{
    PosPage page;
    page.ContentHeight =
        roundEven(roundEven(rowPixels * PrintPixelScale) / PixelsPerTenthMm * 100) +
        static_cast<qint64>(offsetYTenthMm) * 2 * 100;
    const qint64 dy = static_cast<qint64>(offsetYTenthMm) * 100;
    page.HeaderDistance = dy + 100;
    page.TopMargin = page.BottomMargin = dy + 200;
    page.SideMargin = static_cast<qint64>(offsetXTenthMm) * 100 + 100;
    page.PageHeight = page.TopMargin + page.ContentHeight + page.BottomMargin;
    return page;
}

bool TfmTemplateReportForm::setPosPrinter(QPrinter& printer)
{
    m_link.Title = m_report.TemplateReportInfo().Name;
    if (!TqmReportOutput::ChoosePrinter(printer))
        return false;
    // Hidden rows add nothing to the height. The loop goes one row past LastRow, so that row's
    // height is counted as well.
    int pixels = 0;
    for (int row = 0; row <= m_report.LastRow + 1; ++row)
        pixels += m_print.IsRowHidden(row) ? 0 : m_print.RowHeight(row);
    const QMarginsF device = printer.pageLayout().minimumMargins();
    // Margins not given in millimetres are converted as points, 72 to the inch: 12 points are
    // 4.233 mm, which rounds to 42 tenths.
    const double mmPer = printer.pageLayout().units() == QPageLayout::Millimeter ? 1 : 25.4 / 72;
    const int offsetX = static_cast<int>(roundEven(device.left() * mmPer * 10));
    const int offsetY = static_cast<int>(roundEven(device.top() * mmPer * 10));
    const PosPage pos = PosPageFor(pixels, offsetX, offsetY);

    // Only the width comes from the user's page setup, and fullRect has already applied the
    // orientation to it. The page below is therefore built as portrait, which keeps width and
    // height from being swapped again.
    const double widthMm = m_pageLayout.fullRect(QPageLayout::Millimeter).width();
    const QMarginsF margins(pos.SideMargin / 1000.0, pos.TopMargin / 1000.0,
                            pos.SideMargin / 1000.0, pos.BottomMargin / 1000.0);
    m_link.Parts = TqmSheetPageParts();
    m_link.RepeatHeadRows = 0;
    m_link.LastRow = m_report.LastRow;
    m_link.LastCol = m_report.LastCol;
    m_link.PixelScale = PrintPixelScale;
    TqmSheetPrinter sheetPrinter(m_print, m_link);
    // Tries the computed height first, then adds 4 mm per round until the sheet fits on one page:
    // 80.631 mm, 84.631 mm and so on. At 200 mm of growth it stops without paginating again, and
    // the result is still true, so a very long report may take several pages.
    for (qint64 growth = 0;; growth += GrowStepUm) {
        const double heightMm = (pos.PageHeight + growth) / 1000.0;
        m_link.PageLayout =
            QPageLayout(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter),
                        QPageLayout::Portrait, margins, QPageLayout::Millimeter, QMarginsF());
        if (growth >= GrowLimitUm || sheetPrinter.Paginate(printer).size() <= 1)
            break;
    }
    return true;
}

// The caller's printer is passed by reference, so the one chosen here is the one that print and
// preview then use.
bool TfmTemplateReportForm::readyPrinter(QPrinter& printer)
{
    if (printReport(printer))
        return true;
    TqmReportOutput::TellNoPrinter(this);
    return false;
}

void TfmTemplateReportForm::print()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!readyPrinter(printer))
        return;
    TqmReportOutput::PrintSheet(m_print, m_link, printer, this);
}

void TfmTemplateReportForm::preview()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!readyPrinter(printer))
        return;
    TqmSheetPrinter(m_print, m_link).Preview(printer, this);
}

void TfmTemplateReportForm::pageSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_pageLayout);
    QPageSetupDialog dialog(&printer, this);
    // Cancelling leaves the layout alone. An accepted change applies from the next print or
    // preview and reaches the stored configuration only when the form closes.
    if (dialog.exec() == QDialog::Accepted)
        m_pageLayout = printer.pageLayout();
}

void TfmTemplateReportForm::exportExcel()
{
    // The print sheet is filled even when no printer is there.
    PrintReport();
    TqmReportOutput::ExportSheet(m_print, this);
}

void TfmTemplateReportForm::readPageSetup()
{
    TqmAppEnv* env = appEnv();
    if (env) {
        const TqmPageSetupInfo& info = env->PageSetupInfo;
        // Stored sizes are in micrometres, so 80000 becomes 80 mm. A width of zero or less counts
        // as not set and keeps the layout's own size.
        if (info.PageSizeX > 0)
            m_pageLayout.setPageSize(QPageSize(
                QSizeF(info.PageSizeX / 1000.0, info.PageSizeY / 1000.0), QPageSize::Millimeter));
        m_pageLayout.setOrientation(info.Orientation == 1 ? QPageLayout::Landscape
                                                          : QPageLayout::Portrait);
        m_link.ScaleFactor = info.ScaleFactor;
        m_link.ScaleMode = info.ScaleMode;
    }
    // Taken after the stored values are applied, and also without an environment, so savePageSetup
    // can tell a user's change from what was loaded.
    m_storedLayout = m_pageLayout;
    m_storedScaleFactor = m_link.ScaleFactor;
    m_storedScaleMode = m_link.ScaleMode;
}

void TfmTemplateReportForm::savePageSetup()
{
    TqmAppEnv* env = appEnv();
    if (!env)
        return;
    // The receipt page is worked out per print; what the user chose in the
    // page setup is the paper's size, orientation and scale.
    const QSizeF size = m_pageLayout.pageSize().size(QPageSize::Millimeter);
    const QSizeF stored = m_storedLayout.pageSize().size(QPageSize::Millimeter);
    // Writes nothing when size, orientation and scale are as loaded, so merely opening and closing
    // a report leaves the shared settings untouched.
    if (size == stored && m_pageLayout.orientation() == m_storedLayout.orientation() &&
        m_link.ScaleFactor == m_storedScaleFactor && m_link.ScaleMode == m_storedScaleMode)
        return;
    TqmPageSetupInfo& info = env->PageSetupInfo;
    // Rounded and not truncated, since a size that went through other units may come back as
    // 79.9999 mm and should still be stored as 80000.
    info.PageSizeX = static_cast<int>(std::lround(size.width() * 1000));
    info.PageSizeY = static_cast<int>(std::lround(size.height() * 1000));
    info.Orientation = m_pageLayout.orientation() == QPageLayout::Landscape ? 1 : 0;
    info.ScaleFactor = m_link.ScaleFactor;
    info.ScaleMode = m_link.ScaleMode;
    env->SavePageSetupConfig();
}

void TfmTemplateReportForm::FormClose(TqmCloseAction& action)
{
    try {
        // An error while saving is shown but goes no further, so the base class still gets to
        // close the form.
        savePageSetup();
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
    TqmChildForm::FormClose(action);
}
