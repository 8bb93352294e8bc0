#pragma once
// TfmLogsList: the operation log, newest first, with the clearing dialog and
// the retention setting. Rows open nothing.
#include "ListForm.h"

class QPushButton;

class TfmLogsList : public TfmListForm {
    Q_OBJECT
public:
    explicit TfmLogsList(QWidget* parent = nullptr);

    QPushButton* btnClean;
    QPushButton* btnSetting;

protected:
    void InitListConfig() override;
};
