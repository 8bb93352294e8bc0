#pragma once
// The report viewer: one report definition shown page by page (38 rows) on a
// sheet dressed as paper, filtered through the quick filter bar, switched
// between its views, printed with the page header and footer on every page,
// previewed, and saved as a workbook. Every plain report of the system opens
// here.
#include "ReportSetting.h"
#include "qmAppEnv.h"
#include "qmChildForm.h"
#include "qmReportProcessor.h"
#include "qmReportRowCounter.h"
#include "qmReportSheetStuffer.h"
#include "qmSheet.h"
#include "qmSheetPrinter.h"

#include <QList>
#include <QPointer>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class TqmAppEnv;
class TqmQuickFilterContainer;
class TqmSheetView;

class TfmReportForm : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmReportForm(QWidget* parent = nullptr);
    ~TfmReportForm() override;

    // Opens a report definition (its full path) on one of its views (empty:
    // the definition's default view), shown modally. Nothing opens without
    // the report's permission (unless it is open to everyone) or for a view
    // the definition lacks (the user is told). Returns the window shown, or nullptr.
    static TfmReportForm* OpenReport(const QString& reportFile, const QString& reportViewID = {});
    // The permission a definition file needs, by its name (any letter case):
    // "_DINING_REPORT", "_STOCK_REPORT", "_SETTING_PRODUCT", or the empty code
    // (administrators) for a file of no row.
    static QString PermissionOf(const QString& reportFile);
    // The low-stock alarm and the recipe-consumption comparison, which the
    // stock hub offers to every user: they open without any right.
    static bool IsOpenToEveryone(const QString& reportFile);
    static QString ViewNotFoundText(const QString& viewID);

    // Shows a page of the report.
    void OutputReportPage(int pageIndex);
    // Fills the print sheet with every row.
    void PrintReport();
    // Runs the view again and shows its first page.
    void ReLoadReport();

    int PageIndex() const { return FSheetStuffer ? FSheetStuffer->FPageIndex : 0; }
    int PageCount() const { return FSheetStuffer ? FSheetStuffer->PageCount() : 0; }
    const TqmNormalReportProcessor* Processor() const { return FReportProcessor.get(); }

    // The controls, for tests and reviews.
    TqmSheetView* SheetView() const { return m_view; }
    const TqmSheet& ScreenSheet() const { return m_screen; }
    const TqmSheet& PrintSheet() const { return m_print; }
    const QList<QPushButton*>& PageButtons() const { return m_pageButtons; }
    // Counts the pages of a report read in chunks, away from the window.
    TqmReportRowCounter* RowCounter() const { return m_counter; }
    // Reads the rows of a page far on (the last page of a busy month), away
    // from the window.
    TqmReportRowReader* RowReader() const { return m_reader; }
    QPushButton* FirstPageButton() const { return m_btnFirst; }
    QPushButton* PrevPageButton() const { return m_btnPrev; }
    QPushButton* NextPageButton() const { return m_btnNext; }
    QPushButton* LastPageButton() const { return m_btnLast; }
    QComboBox* PageCombo() const { return m_pageCombo; }
    QComboBox* ViewCombo() const { return m_viewCombo; }
    QPushButton* QueryButton() const { return m_btnQuery; }
    QPushButton* PrintButton() const { return m_btnPrint; }
    QPushButton* PreviewButton() const { return m_btnPreview; }
    QPushButton* ExportButton() const { return m_btnExport; }
    QPushButton* EditReportButton() const { return m_btnEdit; }
    QPushButton* SaveAsNewButton() const { return m_btnSaveAsNew; }
    QPushButton* FieldsButton() const { return m_btnFields; }
    // The view designer while it is open.
    TfmReportSetting* Designer() const { return m_designer; }
    QPushButton* DeleteButton() const { return m_btnDelete; }
    QPushButton* CloseButton() const { return m_btnClose; }
    QToolButton* MultiUnitButton() const { return m_btnMultiUnit; }
    TqmQuickFilterContainer* QuickFilter() const { return FQuickFilterContainer; }
    // The note that the stock's costs wait for the cost run (shown by the
    // reports of stock costs while some do).
    QLabel* CostNote() const { return m_costNote; }

    // The seven page-setup integers as read from App.ini, and as they stand
    // now (they change only through the page setup).
    const TqmPageSetupInfo& StoredPageSetup() const { return m_storedPage; }
    const TqmPageSetupInfo& PageSetup() const { return m_page; }
    // Takes a page setup as the page setup dialog would hand it.
    void SetPageSetup(const TqmPageSetupInfo& page);

protected:
    void FormClose(TqmCloseAction& action) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool load(const QString& reportFile, const QString& reportViewID);
    void runView();
    void guarded(const std::function<void()>& work);
    void InitControl();
    void SelectPageButton(int pageIndex);
    void BuildPageButtons(int firstPage, int selectedPage);
    void FillPageCombo();
    void FillViewCombo();
    void BuildQuickFilterItems();
    void ShowViewConditions();
    void ApplyQuickFilter();
    void ChangeReportView(TqmReportViewInfo* view);
    void NotifyReportChanged();
    void UpdateMultiUnitMenu();
    void SavePageSetup();
    void applyPageSetup();
    // Once the first page of a report read in chunks is on the screen: its
    // pages counted by the row counter; when the count comes back, the page
    // label, buttons and list brought up to date.
    void countPages();
    void pagesCounted(quint64 prepared, qint64 rows);
    // The page shown after the report's rows or count changed, with the page
    // label, buttons and list brought up to date.
    void pagesChanged(int page);
    // Shows a page (LastPage: the last); one whose rows are far from those
    // read is read away from the window and shown when they come back.
    void showPage(int page);
    // Builds the next slice of the rows read away from the window; once all
    // are built, shows the page they were read for.
    void buildRead(quint64 serial);
    // Shows the page last asked for, or the report's last where it ended
    // before it.
    void showPageWanted();
    // Neither the page being read nor the rows being built are wanted any
    // more.
    void forgetRead();
    // Neither the count nor a page being read is wanted any more.
    void forgetAway();
    void updateCostNote();
    void addQuickFilterItem(const TqmRptField& field);
    void updateViewButtons();
    // The window's title: the name of the view shown.
    void showTitle();

    void query();
    void print();
    void preview();
    void pageSetup();
    void exportExcel();
    void deleteView();
    void setMultiUnit(TqmMulitUnit unit);
    // Opens the view designer on the view shown (a copy of it for a new
    // view); what follows its OK depends on the style.
    void design(TqmSettingEditStyle style, const QString& page);

    std::unique_ptr<TqmNormalReportProcessor> FReportProcessor;
    std::unique_ptr<TqmReportSheetStuffer> FSheetStuffer;
    std::unique_ptr<TqmReportSheetPrintStuffer> FSheetPrintStuffer;
    TqmQuickFilterContainer* FQuickFilterContainer;
    int FStartPageIndex = 0;
    int FEndPageIndex = -1;
    bool FLockComboPageChange = false;
    bool FLockdxBarComboReport = false;
    // The pages are counted after the next paint of the sheet.
    bool m_countAfterPaint = false;
    TqmReportRowCounter* m_counter;
    TqmReportRowReader* m_reader;
    static constexpr int LastPage = -1;
    // The page whose rows are being read away from the window, and the rows
    // read, built a slice at a time.
    int m_pageWanted = 0;
    struct TReadRows {
        TqmReportRowReadQuery Query;
        std::shared_ptr<const TqmDataSet> Rows;
        int Next = 0;
    };
    std::optional<TReadRows> m_read;
    quint64 m_readSerial = 0;
    static constexpr int BuildSliceRows = 2000;

    TqmSheet m_screen;
    TqmSheet m_print;
    TqmSheetPrintLink m_link;
    TqmPageSetupInfo m_storedPage;
    TqmPageSetupInfo m_page;
    TqmSheetView* m_view;
    QLabel* m_costNote;
    bool m_showsCosts = false;
    QHBoxLayout* m_pageBar;
    QList<QPushButton*> m_pageButtons;
    QPushButton* m_btnQuery;
    QPushButton* m_btnAdvanced;
    QPushButton* m_btnFirst;
    QPushButton* m_btnPrev;
    QPushButton* m_btnNext;
    QPushButton* m_btnLast;
    QComboBox* m_pageCombo;
    QComboBox* m_viewCombo;
    QPushButton* m_btnFields;
    QPushButton* m_btnSum;
    QPushButton* m_btnSort;
    QPushButton* m_btnPrint;
    QPushButton* m_btnPreview;
    QPushButton* m_btnPageSetup;
    QPushButton* m_btnEdit;
    QPushButton* m_btnSaveAsNew;
    QPushButton* m_btnExport;
    QPushButton* m_btnDelete;
    QPushButton* m_btnClose;
    QToolButton* m_btnMultiUnit;
    QAction* m_unitMin;
    QAction* m_unitOccur;
    QAction* m_unitNormal;
    QPointer<TfmReportSetting> m_designer;
};
