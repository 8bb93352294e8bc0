#pragma once
// Merging bills: the bills of several dining tables are put under the bill
// of one master table, whose checkout then settles them all, or taken out
// again (splitting).
//
// TfmDiningMergeTableSelect ("选择合并的主餐台") picks the master table: the
// dining tables whose bills are not merged under another, each with the
// tables merged under it. TfmDiningMergeTable ("合并账单"/"拆分账单") shows
// the bills merged under the master and, when merging, the bills that could
// join; the first map is the whole new set on saving. The save keeps to
// what the window showed: a master bill changed elsewhere since the window
// loaded, or a listed bill settled or merged elsewhere meanwhile, saves
// nothing.
#include "DiningModalChild.h"

#include <QByteArray>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class TDiningGrid;

class TfmDiningMergeTableSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningMergeTableSelect(QWidget* parent = nullptr);
    ~TfmDiningMergeTableSelect() override;

    static QString NoMergeText() { return QStringLiteral("[无合并账单]"); }

    // mergeType "M" (merge) or "S" (split); the chosen master table's ID,
    // empty when cancelled.
    static QString LoadTableSelect(const QString& mergeType, QWidget* parent = nullptr);

    // Fills the grid: masters first, then (mode "M") the unmerged dining
    // tables, each master with its merged tables. False, having said why,
    // when the read failed.
    bool LoadMasterTables();
    // "选择(&S)": the focused row's table is the answer.
    void Choose();

    QTableView* Grid() const { return cxGridViewMerge; }
    QStandardItemModel* Model() const { return m_model; }
    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QString Title() const;

    // The model's columns.
    enum Column { colTableID, colCodeName, colSubTables, colTypeName, colBillID, colIsMaster };

private:
    QString FMergeType;
    QString FSelectTable;
    QLabel* lblTitle;
    QTableView* cxGridViewMerge;
    QStandardItemModel* m_model;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCancel;
};

class TfmDiningMergeTable : public TfmDiningModalChild {
    Q_OBJECT
public:
    explicit TfmDiningMergeTable(QWidget* parent = nullptr);
    ~TfmDiningMergeTable() override;

    static QString ConflictMessage()
    {
        return QStringLiteral("多人修改冲突：主消费单在你打开窗口后已经被其他人修改，不能保存，"
                              "请重新打开窗口后再修改！");
    }
    static QString NoOpenBillMessage(const QString& tableName)
    {
        return QStringLiteral("餐台[") + tableName +
               QStringLiteral("]没有未结账的消费单，不能合并或拆分账单！");
    }

    // Opens the window on the master table, modally, with subTableID's cell
    // selected when it is merged under it; a master table without an open
    // bill is refused with a message. Always an empty text.
    static QString LoadMergeTable(const QString& mergeType, const QString& masterTableID,
                                  const QString& subTableID, QWidget* parent = nullptr);

    // Reads the master table, its bill's version and both maps. False,
    // having said why and changing nothing shown, when the master has no
    // open bill or the read failed.
    bool LoadTables(const QString& masterTableID);
    // "<": the selected cell of the second map to the end of the first;
    // ">": the other way.
    void AddToMerge();
    void RemoveFromMerge();
    // "选择其他主餐台...".
    void SelectOtherMaster();
    // "确定(&O)": stores the first map as the master's merged bills; the
    // window closes only when that succeeded.
    bool SaveMerge();

    TDiningGrid* MergedGrid() const { return DiningGridMerge; }
    TDiningGrid* UnmergedGrid() const { return DiningGridUnMerge; }
    QPushButton* AddButton() const { return cxBtnAdd; }
    QPushButton* DeleteButton() const { return cxBtnDelete; }
    QPushButton* SelectButton() const { return cxBtnSelect; }
    QPushButton* OkButton() const { return cxBtnOk; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QString MasterText() const;
    QString UnmergedCaption() const;
    QString MasterBillID() const { return FMasterBillID; }

private:
    void setMergeType(const QString& mergeType);
    static void moveCell(TDiningGrid* from, TDiningGrid* to);

    QString FMergeType;
    QString FMasterTableID;
    QString FMasterBillID;
    QString FSubTableID;
    QByteArray FTimeStamp;
    QLabel* lblTitle;
    QLineEdit* cxTextMasterTable;
    QPushButton* cxBtnSelect;
    TDiningGrid* DiningGridMerge;
    TDiningGrid* DiningGridUnMerge;
    QLabel* lblUnMerge;
    // Which way the bills go: into the master, or out of it.
    QLabel* imgArrow;
    QPushButton* cxBtnAdd;
    QPushButton* cxBtnDelete;
    QPushButton* cxBtnOk;
    QPushButton* cxBtnCancel;
};
