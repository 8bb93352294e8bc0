#pragma once
// Supplier payments: the payment window, whose lines are audited receipts
// and returns of one supplier with the amount paid (or refunded) now, picked
// with the documents still open (`TfmForPayReceiveList`). The payment service
// writes a payment and recomputes every touched document's paid amount in
// one transaction, refusing a document paid beyond its amount.
#include "StockDocForm.h"
#include "qmCurrency.h"

#include <QStringList>
#include <optional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmLookupComboBox;

class TfmPayment : public TfmSupplierDocForm {
    Q_OBJECT
public:
    enum Column {
        cDocNo,
        cDocDate,
        cTypeName,
        cAmount,
        cPaid,
        cOpen,
        cPayNow,
        cLeft,
        cNotes,
        cLineID,
        cReceiveID,
        cEntryType
    };

    explicit TfmPayment(QWidget* parent = nullptr);
    ~TfmPayment() override;

    QString GetEntityFormClass() const override;
    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;
    const QStringList& ReceiveIDs() const { return FReceiveIDs; }

    TqmLookupComboBox* qmLookupPayMethod;
    QLineEdit* cxTextBillNo;
    QLineEdit* cxCurrencyPaid; // "实付款额："
    QLabel* lblPayable;        // "付款合计:"
    QTableWidget* cxGrid;
    QPushButton* btnAddLine;
    QPushButton* btnDeleteLine;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    TqmDataSetPtr ReadView(const QString& id) override;
    void LoadDocumentHead(const TqmDataSet& view) override;
    void LoadDocumentLines(const QString& id, const TqmDataSet& view) override;
    bool WriteEntity() override;
    bool ValidateEntity() override;
    void AfterFormCreate() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void InitListConfig() override;
    bool DeleteDocumentData(const QString& id) override;
    void CheckDocument(const QString& id, bool checked) override;
    void SetReadOnly(bool readOnly) override;
    void ReloadLookups() override;
    // Asks before a supplier change drops the lines.
    void SupplierChosen() override;

private:
    void buildWindow();
    void LoadLookups();
    void LoadLines(const QString& paymentID);
    void AddReceipts(const QStringList& ids);
    void UpdateTotals();
    // What the line pays now, to the cent the cell shows ("100.005" pays
    // 100.01).
    TqmCurrency payNow(int row) const;

    int appendLine();
    void cellEdited(int row, int column);
    void addLineClicked();

    QStringList FReceiveIDs; // sorted, no duplicates
    QString FHightLightReceiveID;
    bool FLookupSupplierLock = false;
    QString FPrevSupperiID;

    TqmDataSource m_payMethods;
};
