#pragma once
// TfmDiningRePrint: what the receipt and kitchen ticket reprints share. A
// ticket that goes out again after the fact must leave a trace: each
// reprint demands a written reason, and only a ticket the print program
// took counts: then, and only then, the reprint log and the operation log
// get their rows and the reason is remembered. A reprint that did not go
// out is told to the cashier and leaves no row.
//
// Opened by class name with the bill's ID; "补打" or F5 prints, "取消",
// Esc or F12 closes.
#include "qmCurrency.h"
#include "qmEntityForm.h"

#include <QHash>
#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TqmDataSet;

class TfmDiningRePrint : public TqmEntityForm {
    Q_OBJECT
public:
    static QString SaveTip() { return QStringLiteral("补打成功..."); }
    static QString ReasonHint() { return QStringLiteral("请录入补打说明!"); }

    QComboBox* ReasonBox() const { return cxComboReason; }
    QPushButton* PrintButton() const { return cxBtnPrint; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    // The value shown beside a caption of the header ("单号:").
    QString FieldText(const QString& caption) const;
    // The header field, on the receipt's reprint, that tells what was given
    // back after checkout ("无" when nothing was).
    static QString RefundCaption() { return QStringLiteral("结账后退款:"); }

protected:
    // The amount of a bill the header shows.
    using TAmountOf = std::function<TqmCurrency(const TqmDataSet& bill)>;
    // caption: the window's; amountCaption and amountOf: the amount the
    // header shows (the ticket's own figure); printType and action: what the
    // logs record.
    TfmDiningRePrint(const QString& caption, const QString& permissionID,
                     const QString& amountCaption, TAmountOf amountOf, const QString& printType,
                     const QString& action, QWidget* parent);

    // Reads the bill and the reasons; false for a bill that is not there.
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ClearEntity() override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void keyPressEvent(QKeyEvent* event) override;

    // Asked before anything prints: false when the cashier chose not to
    // reprint after all (nothing is printed or logged then).
    virtual bool ConfirmPrint() { return true; }
    // Prints the reprint; raises what the cashier is told when it did not go
    // out. The notes of the reprint log.
    virtual QString PrintTickets() = 0;
    // Adds a header field of the window's own.
    QLabel* addField(const QString& caption);

    // "#,##0.00元" after the currency symbol.
    static QString AmountText(const TqmCurrency& value);
    // Checks that the print program runs (starting it when not).
    void needPrintProgram() const;

    QVBoxLayout* m_body;
    QString FDocNo;
    QString FAmountText;

private:
    void print();

    QGridLayout* m_header;
    QComboBox* cxComboReason;
    QPushButton* cxBtnPrint;
    QPushButton* cxBtnCancel;
    QHash<QString, QLabel*> m_fields;
    QString m_amountCaption;
    TAmountOf m_amountOf;
    QString m_printType;
    QString m_action;
};
