#pragma once
// The template report viewer: a template report (a spreadsheet template
// filled by its data source) shown as a white page framed on a coloured
// background, filtered through a quick filter bar, printed on a receipt roll
// as one strip as tall as its content, previewed, and saved as a workbook.
#include "qmChildForm.h"
#include "qmSheet.h"
#include "qmSheetPrinter.h"
#include "qmTemplateReport.h"

#include <QSizeF>
#include <functional>
#include <memory>

class QLabel;
class QPrinter;
class QPushButton;
class TqmQuickFilterContainer;
class TqmSheetView;

class TfmTemplateReportForm : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmTemplateReportForm(QWidget* parent = nullptr);
    ~TfmTemplateReportForm() override;

    // Opens the template report of a definition file (its full path) in the
    // one template report window, shown modally; the template is the
    // definition's current one (templateID is taken and not used). Nothing
    // opens without the report's permission or when the report cannot be
    // read (the user is told). Returns the window shown, or nullptr.
    static TfmTemplateReportForm* OpenReport(const QString& reportFile,
                                             const QString& templateID = {});
    // The permission a definition file needs: "_DINING_REPORT" for the three
    // daily summaries, the empty code (administrators) for any other.
    static QString PermissionOf(const QString& reportFile);

    // Fills the screen sheet again with fresh data and dresses it.
    void ReLoadReport();
    // Fills the print sheet and sets up the receipt page; false when no
    // printer is usable.
    bool PrintReport();

    // The receipt page for print rows of these pixel heights (sum), in µm:
    // content height by the print engine's constants, the device's top
    // offset twice, and the margins from the device offsets (0.1 mm).
    struct PosPage {
        qint64 ContentHeight = 0;
        qint64 TopMargin = 0;
        qint64 BottomMargin = 0;
        qint64 SideMargin = 0;
        qint64 HeaderDistance = 0;
        qint64 PageHeight = 0;
    };
    static PosPage PosPageFor(int rowPixels, int offsetXTenthMm, int offsetYTenthMm);

    // What the window shows, for tests and reviews.
    TqmSheetView* SheetView() const { return m_view; }
    const TqmSheet& ScreenSheet() const { return m_screen; }
    const TqmSheet& PrintSheet() const { return m_print; }
    const TqmSheetPrintLink& PrintLink() const { return m_link; }
    TqmQuickFilterContainer* QuickFilter() const { return m_quickFilter; }
    QPushButton* QueryButton() const { return m_btnQuery; }
    QPushButton* PrintButton() const { return m_btnPrint; }
    QPushButton* PreviewButton() const { return m_btnPreview; }
    QPushButton* PageSetupButton() const { return m_btnPageSetup; }
    QPushButton* ExportButton() const { return m_btnExport; }
    QPushButton* CloseButton() const { return m_btnClose; }
    // The report's last row and column as filled on screen (before dressing).
    int LastRow() const { return m_lastRow; }
    int LastCol() const { return m_lastCol; }

protected:
    void FormClose(TqmCloseAction& action) override;

private:
    bool loadReport(const QString& reportFile);
    void buildQuickFilterItems();
    void showConditions();
    void applyConditions();
    void setShowSheetStyle();
    void setShowBorder();
    void setPrintSheetStyle();
    void setColumnWidth();
    bool setPosPrinter(QPrinter& printer);
    bool printReport(QPrinter& printer);
    // The print sheet filled and the printer chosen; false, the user told,
    // when there is no printer.
    bool readyPrinter(QPrinter& printer);
    void readPageSetup();
    void savePageSetup();
    // Runs a command, showing any error in the system's words.
    void guarded(const std::function<void()>& work);

    void query();
    void print();
    void preview();
    void pageSetup();
    void exportExcel();

    QString m_reportFile;
    TtpTemplateReport m_report;
    TqmSheet m_screen;
    TqmSheet m_print;
    TqmSheetPrintLink m_link;
    TqmSheetView* m_view;
    TqmQuickFilterContainer* m_quickFilter;
    QLabel* m_caption;
    QPushButton* m_btnQuery;
    QPushButton* m_btnPrint;
    QPushButton* m_btnPreview;
    QPushButton* m_btnPageSetup;
    QPushButton* m_btnExport;
    QPushButton* m_btnClose;
    int m_lastRow = 0;
    int m_lastCol = 0;
    // The paper of the page setup (its width is the receipt's), and as it
    // was read, to write it back only after a change.
    QPageLayout m_pageLayout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()};
    QPageLayout m_storedLayout;
    int m_storedScaleFactor = 100;
    int m_storedScaleMode = 0;
};
