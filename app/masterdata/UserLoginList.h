#pragma once
// TfmUserLoginList: the operators of the book. A delete that would leave no
// valid administrator is refused, before the prompt and again inside the
// delete's transaction.
#include "BaseListForm.h"

class TfmUserLoginList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmUserLoginList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
    bool RefuseDelete(const QString& id) override;
    bool AllowInsideDelete(const QString& id) override;
};
