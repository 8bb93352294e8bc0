#pragma once
// Cost adjustments: new unit prices for products under an approval number.
// The editor TfmCostAdjust is a single document window (no list page, no
// audit, no log) opened from its list window TfmCostAdjustList; saving
// stores the document and posts nothing to the ledger. A line shows the
// product's stock on hand at the document's date over every room, and the
// amounts before and after are that quantity at each price.
#include "CommonList.h"
#include "EntryListForm.h"
#include "ListForm.h"

class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmLookupComboBox;
class TqmLookupTreeView;
class TStockGoodsLines;
namespace StockLookups {
class TLookupAdds;
}

class TfmCostAdjust : public TqmEntryForm {
    Q_OBJECT
public:
    enum Column {
        cProduct,
        cUnit,
        cPriceBefore,
        cPriceAfter,
        cQuantity,
        cAmountBefore,
        cAmountAfter,
        cLineID,
        cMultiUnit
    };

    explicit TfmCostAdjust(QWidget* parent = nullptr);

    QLineEdit* cxTextCode;
    QDateTimeEdit* cxDate;
    QLineEdit* cxTextApproveNo;
    TqmLookupTreeView* qmTreeDept;
    TqmLookupComboBox* qmLookupEmployee;
    QLineEdit* cxTextNotes;
    QTableWidget* cxGrid;
    QPushButton* btnAddLine;
    QPushButton* btnSave;
    QPushButton* btnSaveNew;
    QPushButton* btnNew;
    QPushButton* btnOK;
    QPushButton* btnClose;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void AfterFormCreate() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

private:
    void LoadLookups();
    void productPicked(int row);
    void fillQuantity(int row);
    void fillAmount(int row, int priceColumn, int amountColumn);
    void cellEdited(int row, int column);
    void newClicked();

    TStockGoodsLines* m_goods;
    QStringList FLoadProductIDs;
    TqmDataSource m_employees;
    TqmDataSource m_departments;
    bool m_filling = false;
    StockLookups::TLookupAdds* m_lookupAdds;
};

class TfmCostAdjustList : public TfmListForm {
    Q_OBJECT
public:
    explicit TfmCostAdjustList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
    void OpenNewEntity() override;
    void OpenEntity(const QString& id) override;
};
