#pragma once
// The report hub: five pages of reports (收银报表, 营业分析, 采购分析,
// 盘点领料, 库存分析), each a fixed list of reports and, under
// "自定义报表视图", the views users saved for the page's reports. A click
// opens the report in the report viewer or the template report viewer. The
// page is built again whenever a viewer announces a saved or deleted view
// ("wmReport").
#include "qmChildForm.h"

#include <QList>
#include <QString>

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

// One entry of a page.
struct TReportButtonItem {
    QString ViewID;       // the view to open, or the template ID
    QString ReportName;   // the caption
    QString FileName;     // the definition file
    QString ReportType;   // "P" a template report, "N" (or empty) a plain one
    QString PermissionID; // what enables the entry
};

class TfmReportHome : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmReportHome(QWidget* parent = nullptr);
    ~TfmReportHome() override;

    // Builds the page of a navigation tag (1 to 5).
    void ShowPage(int tag);
    // Opens an entry's report.
    static void OpenReportItem(const TReportButtonItem& item);

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

    int CurrentPage() const { return FCurrentNaviButton; }
    const QList<TReportButtonItem>& ReportItems() const { return FReportItems; }
    const QList<TReportButtonItem>& UserReportItems() const { return FUserReportItems; }
    // The controls, for tests and reviews.
    QPushButton* NaviButton(int tag) const { return FNaviButtonArray[tag - 1]; }
    const QList<QPushButton*>& ReportButtons() const { return m_reportButtons; }
    const QList<QPushButton*>& UserReportButtons() const { return m_userButtons; }
    QLabel* Title() const { return LabelTitle; }

    // Where entry index of a list sits: its row and its column (0 left, 1 right).
    static QPair<int, int> EntryPlace(int index) { return {index / 2, index % 2}; }

private:
    void LoadUserViews(const QString& reportID, const QString& fileName,
                       const QString& permissionID);
    void layoutList(const QList<TReportButtonItem>& items, QGridLayout* grid,
                    QList<QPushButton*>& buttons);

    QPushButton* FNaviButtonArray[5];
    QList<TReportButtonItem> FReportItems;
    QList<TReportButtonItem> FUserReportItems;
    int FCurrentNaviButton = 0;
    QLabel* LabelTitle;
    QLabel* LabelComment;
    QGridLayout* m_reportGrid;
    QGridLayout* m_userGrid;
    QList<QPushButton*> m_reportButtons;
    QList<QPushButton*> m_userButtons;
};
