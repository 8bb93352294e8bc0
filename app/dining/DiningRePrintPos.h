#pragma once
// TfmDiningRePrintPos, "补打收银小票": the receipt of a bill printed again,
// with a reason.
#include "DiningRePrint.h"

class TfmDiningRePrintPos : public TfmDiningRePrint {
    Q_OBJECT
public:
    explicit TfmDiningRePrintPos(QWidget* parent = nullptr);

    QString GetEntityFormClass() const override;

protected:
    QString PrintTickets() override;
};
