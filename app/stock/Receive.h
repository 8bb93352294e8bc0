#pragma once
// The purchase receipt window and the purchase return built on it: each is
// the editor of one document (header, goods lines, audit, print, the link to
// the supplier payments) and, on its second page, the history list of its
// kind. The document is written in one transaction with its ledger postings
// by the receipt service; the save refuses a number its kind already holds
// and a document another station audited meanwhile.
#include "StockDocForm.h"
#include "qmCurrency.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class TqmLookupComboBox;
class TqmLookupTreeView;
class TStockGoodsLines;

class TfmReceive : public TfmSupplierDocForm {
    Q_OBJECT
public:
    // Grid columns; the last two are hidden.
    enum Column { cProduct, cUnit, cPrice, cQuantity, cAmount, cExpiration, cLineID, cMultiUnit };

    explicit TfmReceive(QWidget* parent = nullptr);
    ~TfmReceive() override;

    QString GetEntityFormClass() const override;
    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

    TqmLookupComboBox* qmLookupStock;
    TqmLookupTreeView* qmTreeDept;
    QPushButton* btnPayAmount; // "已付款额:" and the amount
    QTableWidget* cxGrid;
    QLabel* lblTotal;
    QPushButton* btnAddLine;
    QPushButton* btnDeleteLine;
    QPushButton* btnPay;
    QPushButton* btnListPay; // "付款" on the list page

protected:
    // The return sets its own entry type, permission and captions.
    TfmReceive(QWidget* parent, const QString& entryType, const QString& permission,
               const TCaptions& captions);

    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    TqmDataSetPtr ReadView(const QString& id) override;
    void LoadDocumentHead(const TqmDataSet& view) override;
    void LoadDocumentLines(const QString& id, const TqmDataSet& view) override;
    bool WriteEntity() override;
    bool ValidateEntity() override;
    void AfterFormCreate() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void InitListConfig() override;
    bool DeleteDocumentData(const QString& id) override;
    bool CanDeleteDocument(const QString& id) override;
    void CheckDocument(const QString& id, bool checked) override;
    void SetReadOnly(bool readOnly) override;
    void ReloadLookups() override;
    // Prints the saved document (preview in this process).
    virtual void PrintDocument(const QString& id);

    QString FDataMessage;

private:
    void buildWindow();
    void ShowPayAmount(const TqmCurrency& paymentAmount, const TqmCurrency& amount);
    void LoadLookups();
    void LoadLines(const QString& receiveID);
    void LoadProducts();
    void OpenPayment(const QString& receiveID, const QString& supplierID);

    void productPicked(int row);
    void unitChanged(int row);
    void setLinePrice(int row, const QString& product, int factor);
    void cellEdited(int row, int column);
    void updateTotal();

    void addLineClicked();
    void printClicked();
    void payClicked();
    void listPayClicked();

    QStringList FLoadProductIDs;
    bool FHasPayPermission = false;

    TqmDataSource m_stocks;
    TqmDataSource m_departments;
    TStockGoodsLines* m_goods = nullptr;
};

class TfmReceiveReturn : public TfmReceive {
    Q_OBJECT
public:
    explicit TfmReceiveReturn(QWidget* parent = nullptr);
    QString GetEntityFormClass() const override;

protected:
    void InitListConfig() override;
    void PrintDocument(const QString& id) override;
};
