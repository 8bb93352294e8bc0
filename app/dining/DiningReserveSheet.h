#pragma once
// TfmDiningReserveSheet ("顾客预定"): where reservations are planned and
// worked. The page "按时段查看预定" is a month grid, one row per table and one
// column per business period of each day (the days as bands over their
// periods, the table columns frozen on the left); its cells show the
// reservations. The page "预定记录" lists every reservation record with the
// quick filter bar. From either page the cashier opens the reservation
// editor, the arrival, the cancel dialog, resumes a cancelled reservation
// and turns reservations into members.
//
// The month is read with typed day bounds. A cell two reservations share
// shows the booked one, else the later one.
#include "ListPage.h"
#include "qmChildForm.h"
#include "qmListNavigator.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDateEdit;
class QHBoxLayout;
class QStandardItemModel;
class QTabBar;
class QTabWidget;
class QTableView;
class QPushButton;
class TqmDataSet;
class TReserveBandBar;

// One month tab.
struct TReserveTimeSpanTabView {
    int Index = 0;
    QDate Month; // the first day of the tab's month
};

class TfmDiningReserveSheet : public TqmChildForm,
                              public TqmListWindowConfig,
                              public TqmListNavigator {
    Q_OBJECT
public:
    explicit TfmDiningReserveSheet(QWidget* parent = nullptr);
    ~TfmDiningReserveSheet() override;

    // The text of a cell: letter, ":", name, ",mobile", ",phone", ",hh:mm
    // [number]".
    static QString CellText(const QString& status, const QString& name, const QString& mobile,
                            const QString& phone, const QDateTime& reserveTime,
                            const QString& docNo);
    static QString UnassignedTypeName() { return QStringLiteral("未指定餐台"); }
    // Grid columns of the frozen band; period columns follow.
    enum FixedColumn { fcTableID, fcTypeName, fcTable, fcCapability, fcCount };

    // Builds the list page and loads the sheet for today, once. Errors reach
    // the caller.
    void CreateSheet();
    // Loading for a date: the rows, the year's month tabs, the month of the
    // date, scrolled to its first period.
    void LoadForDate(const QDate& date);
    void LoadOneMonth(const QDate& month);

    // What the tests and the review read.
    QTabWidget* Pages() const { return m_pages; }
    QDateEdit* DateEdit() const { return cxDateEdit; }
    QTabBar* MonthTabs() const { return m_monthTabs; }
    QTableView* FixedGrid() const { return m_fixedView; }
    QTableView* Grid() const { return cxTableViewTimeSpan; }
    QStandardItemModel* Model() const { return m_model; }
    int TableRowCount() const { return FTableRowCount; }
    int PeriodColumnCount() const;
    // "yyyy-mm-dd 星期x" of each day shown.
    QStringList BandCaptions() const;
    bool IsWeekendColumn(int column) const;
    QString Cell(int row, int column) const;
    QString ReserveIDAt(int row, int column) const;
    // The column of a day and period; -1 when not shown.
    int ColumnOf(const QDate& day, const QString& timeID) const;
    int RowOfTable(const QString& tableID) const { return FRowTableKeys.value(tableID, -1); }
    // Focuses a cell of the grid as a click would.
    void FocusCell(int row, int column);

    QPushButton* btnQuery;
    QPushButton* btnNew;
    QPushButton* btnEdit;
    QPushButton* btnCancel;
    QPushButton* btnArrive;
    QPushButton* btnResume;
    QPushButton* btnMember;
    QAction* actCurrentToMember;
    QAction* actAllToMember;
    QPushButton* btnClose;

    TqmListPage* ListPage() const { return m_listPage; }
    QPushButton* lbtnFind;
    QPushButton* lbtnNew;
    QPushButton* lbtnEdit;
    QPushButton* lbtnCancel;
    QPushButton* lbtnArrive;
    QPushButton* lbtnResume;
    QPushButton* lbtnMember;
    QAction* lactCurrentToMember;
    QAction* lactAllToMember;

    QString GotoNextList(bool& isEof) override;
    QString GotoPrevList(bool& isBof) override;
    QString GotoNext(bool& isEof) { return GotoNextList(isEof); }
    QString GotoPrev(bool& isBof) { return GotoPrevList(isBof); }

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Band {
        QString Caption;
        int FirstColumn = 0;
        int Count = 0;
        bool Weekend = false;
    };
    friend class TReserveBandBar;

    // The buttons both pages share, wired to the reservation reserveID gives.
    void addActionButtons(QWidget* page, QHBoxLayout* bar, const QString& resumeCaption,
                          const std::function<QString()>& reserveID, QPushButton*& newButton,
                          QPushButton*& editButton, QPushButton*& cancelButton,
                          QPushButton*& arriveButton, QPushButton*& resumeButton,
                          QPushButton*& memberButton, QAction*& currentAction, QAction*& allAction);
    void buildTimeSpanPage(QWidget* page);
    void buildListPage(QWidget* page);
    void loadRows();
    void mergeTypeCells();
    void scrollToDate(const QDate& date);
    int scrollOffsetOf(int column) const;
    void updateCellButtons();
    void updateListButtons();
    QString focusedReserveID() const;
    QString listReserveID() const;

    void newClick();
    void editReserve(const QString& id);
    // Runs work on the reservation read again; nothing when it is gone.
    void withReserve(const QString& id, const std::function<void(const TqmDataSet&)>& work);
    void cancelReserve(const QString& id);
    void arriveReserve(const QString& id);
    void resumeReserve(const QString& id);
    void cellDoubleClicked(int row, int column);

    std::vector<std::unique_ptr<TReserveTimeSpanTabView>> FTabViews;
    QHash<QString, int> FRowTableKeys;
    QHash<QString, int> FColumnTimeSpanKeys;
    QHash<QString, QString> FReserveIDKeys;
    QHash<QString, QString> m_cellStatus;
    int FTableRowCount = 0;
    bool FLockLoadOneMonthSpan = false;
    bool m_created = false;
    QList<Band> m_bands;

    QTabWidget* m_pages;
    QDateEdit* cxDateEdit;
    QTabBar* m_monthTabs;
    QStandardItemModel* m_model;
    QTableView* m_fixedView;
    QTableView* cxTableViewTimeSpan;
    TReserveBandBar* m_bandBar;
    TqmListPage* m_listPage;
};
