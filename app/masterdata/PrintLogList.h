#pragma once
// TfmPrintLogList: the reprints of receipts and kitchen tickets, newest
// first; export and close only.
#include "ListForm.h"

class TfmPrintLogList : public TfmListForm {
    Q_OBJECT
public:
    explicit TfmPrintLogList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
};
