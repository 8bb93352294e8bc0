#pragma once
// The picker of the payment window: the receipts and returns of one supplier
// still open for payment.
#include <QDialog>
#include <QStringList>
#include <optional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The audited, not fully paid receipts and returns of one supplier.
class TfmForPayReceiveList : public QDialog {
    Q_OBJECT
public:
    // The documents chosen, in key order; nothing when cancelled.
    static std::optional<QStringList> LoadForPay(const QString& supplierID,
                                                 const QStringList& hadSelectIDs,
                                                 QWidget* parent = nullptr);

    TfmForPayReceiveList(const QString& supplierID, const QStringList& hadSelectIDs,
                         QWidget* parent = nullptr);

    void Search();

    QLabel* lblSupplier;
    QDateEdit* cxDateFirst;
    QDateEdit* cxDateLast;
    QLineEdit* cxTextKeyword;
    QPushButton* btnSearch;
    QTableWidget* cxGrid;
    QPushButton* btnAll;
    QPushButton* btnNone;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    const QStringList& SelectsIDs() const { return FSelectsIDs; }

private:
    void rowChecked(int row);
    void checkAll(bool checked);
    void updateCaption();

    QString FSupplierID;
    QStringList FHadSelectIDs;
    QStringList FSelectsIDs;
    bool m_filling = false;
};
