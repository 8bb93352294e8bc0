#pragma once
// Material issues and their returns (TfmStockTakeReturn, the same window
// for the other direction of the ledger): the room the goods leave or come
// back to, and the kind of issue.
#include "StockGoodsDocForm.h"

class QLineEdit;
class TqmLookupComboBox;

class TfmStockTake : public TfmStockGoodsDocForm {
    Q_OBJECT
public:
    explicit TfmStockTake(QWidget* parent = nullptr);
    QString GetEntityFormClass() const override;

    TqmLookupComboBox* qmLookupStock;
    QLineEdit* cxTextTakeType; // "领料类型:"

protected:
    TfmStockTake(QWidget* parent, const QString& entryType, const QString& permission,
                 const TCaptions& captions, const TKind& kind, const QString& departmentCaption,
                 const QString& employeeCaption);

    void AddRooms(QGridLayout* grid) override;
    QStringList ChosenRooms() const override;
    void ClearRooms() override;
    void LoadRooms(const TqmDataSet& view) override;
    void ReloadRooms() override;
    bool ValidateRooms() override;
    void WriteRooms(TqmDataSet& head) const override;
    QString LogTail() const override;
    double LedgerSign() const override { return -1; }
    void WriteOwn(TqmDataSet& head, const TqmCurrency& total) const override;
    void LoadOwn(const TqmDataSet& view) override;
    void ClearOwn() override;
    void LoadLineOwn(int row, const TqmDataSet& line) override;
    void WriteLineOwn(int row, TqmDataSet& line) const override;
    void SetReadOnly(bool readOnly) override;

    // "N" an ordinary issue, "A" the day's issue of the sales.
    QString FTakeType = QStringLiteral("N");

private:
    void showTakeType();

    TqmDataSource m_stocks;
};

class TfmStockTakeReturn : public TfmStockTake {
    Q_OBJECT
public:
    explicit TfmStockTakeReturn(QWidget* parent = nullptr);
    QString GetEntityFormClass() const override;

protected:
    double LedgerSign() const override { return 1; }
};
