#pragma once
// TfmDiningRePrintPos, "补打收银小票": the receipt of a bill printed again,
// with a reason. The window lists the pay rows the receipt prints (the
// tenders, and the refunds after checkout per tender), each whole.
#include "DiningRePrint.h"

class QTreeWidget;

class TfmDiningRePrintPos : public TfmDiningRePrint {
    Q_OBJECT
public:
    explicit TfmDiningRePrintPos(QWidget* parent = nullptr);

    QString GetEntityFormClass() const override;

    // The receipt's pay rows: "支付方式" and "支付金额".
    QTreeWidget* PayRowsGrid() const { return cxTreePays; }

protected:
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    QString PrintTickets() override;

private:
    QTreeWidget* cxTreePays;
};
