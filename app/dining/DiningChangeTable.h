#pragma once
// TfmDiningChangeTable ("更换餐台"): moves the open bill of a dining table to
// a free table. The move is decided by the book inside its own transaction
// (a table taken by another station meanwhile refuses it); once it is
// stored, the kitchen gets a table-change ticket and the other stations a
// "notifyChangeTable", and a ticket or notice that fails only warns.
#include "DiningModalChild.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TDiningGrid;

class TfmDiningChangeTable : public TfmDiningModalChild {
    Q_OBJECT
public:
    explicit TfmDiningChangeTable(QWidget* parent = nullptr);
    ~TfmDiningChangeTable() override;

    static inline const QString Caption = QStringLiteral("餐桌换台");
    static QString NoTableMessage() { return QStringLiteral("请选择要换台的餐桌!"); }
    static QString NotFreeMessage(const QString& tableID)
    {
        return QStringLiteral("餐台ID:") + tableID + QStringLiteral("不是可换台的目标餐台!");
    }
    static QString NoBillMessage()
    {
        return QStringLiteral("当前餐台已经没有未结账的消费单，不能换台!");
    }

    // Offers the free tables other than tableID, modally; the table the
    // bill moved to, empty when cancelled, refused or not permitted.
    static QString LoadChangeTable(const QString& tableID, const QString& tableName,
                                   QWidget* parent = nullptr);

    // Fills the map with the free tables other than the source, by table
    // type code and then table code; the first is selected. False, having
    // said why, when they could not be read.
    bool LoadTables();
    // "确定(&O)" or a double-click on a cell: moves the bill; the window
    // stays open when the move was refused.
    void SaveChangeTable();

    TDiningGrid* DiningGrid() const { return m_grid; }
    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QString SourceText() const;
    QString TargetText() const;
    QString TargetTableID() const { return FTargetTableID; }

private:
    // After the move is stored: the ticket, the notice and the broadcast.
    // What failed, for one warning.
    QStringList tellAfterMove(const QString& targetTableID, const QString& targetName);

    QString FTableID;
    QString FTableName;
    QString FTargetTableID;
    QLineEdit* cxTextTable;
    TDiningGrid* m_grid;
    QLabel* dxLayoutTableCaption;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCancel;
};
