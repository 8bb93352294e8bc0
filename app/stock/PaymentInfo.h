#pragma once
// The small chooser among the payments of a partly or fully paid receipt or
// return.
#include <QDialog>

class QPushButton;
class QTreeWidget;

// The payments of one receipt or return; the result is a payment's key,
// "_NEW" for a new payment, or empty.
class TfmPaymentInfo : public QDialog {
    Q_OBJECT
public:
    static QString LoadPayment(const QString& receiveID, bool isView, QWidget* parent = nullptr);

    explicit TfmPaymentInfo(QWidget* parent = nullptr);

    QTreeWidget* lvPayments;
    QPushButton* btnView;
    QPushButton* btnNewPayment;
    QPushButton* btnCancel;
    QString Result;

private:
    void viewClicked();
};
