#pragma once
// The ranks of the service staff ("服务人员等级"): waiters earn dish bonuses by
// rank. TfmEmployeeRank edits one rank; TfmEmployeeRankList lists them.
#include "BaseListForm.h"
#include "CodeNameForm.h"

class QPushButton;

class TfmEmployeeRank : public TqmCodeNameForm {
    Q_OBJECT
public:
    explicit TfmEmployeeRank(QWidget* parent = nullptr);

    QPushButton* btnPrev;
    QPushButton* btnNext;
};

class TfmEmployeeRankList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmEmployeeRankList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
};
