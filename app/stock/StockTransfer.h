#pragma once
// Transfers between rooms: the room the goods leave and the one they reach.
#include "StockGoodsDocForm.h"

class QLineEdit;
class TqmLookupComboBox;

class TfmStockTransfer : public TfmStockGoodsDocForm {
    Q_OBJECT
public:
    explicit TfmStockTransfer(QWidget* parent = nullptr);
    QString GetEntityFormClass() const override;

    TqmLookupComboBox* qmLookupStockFrom;
    TqmLookupComboBox* qmLookupStockTo;

protected:
    void AddRooms(QGridLayout* grid) override;
    QStringList ChosenRooms() const override;
    void ClearRooms() override;
    void LoadRooms(const TqmDataSet& view) override;
    void ReloadRooms() override;
    bool ValidateRooms() override;
    void WriteRooms(TqmDataSet& head) const override;
    QString LogTail() const override;
    // A transfer's header holds no amount.
    void WriteOwn(TqmDataSet& head, const TqmCurrency& total) const override;

private:
    TqmDataSource m_from;
    TqmDataSource m_to;
};
