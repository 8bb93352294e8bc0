#pragma once
// The ways a bill is settled. TfmPayMethod edits one; TfmPayMethodList lists
// them. The rows built into every book (cash "_CASE", the member card
// "_SAVE_CARD" and the like, marked IsSys) are named by the program itself:
// the list neither edits nor deletes them, and their code and kind stay.
#include "BaseListForm.h"
#include "CodeNameForm.h"

class QCheckBox;

class TfmPayMethod : public TqmCodeNameForm {
    Q_OBJECT
public:
    explicit TfmPayMethod(QWidget* parent = nullptr);

    QCheckBox* cxCheckFaceAmout;
    QCheckBox* cxCheckOnlyDish;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    void ClearFields() override;
    void LoadFields(const TqmDataSet& method) override;
    void WriteFields(TqmDataSet& method) override;

private:
    // A method that pays only discountable dishes has a face value.
    void applyOnlyDish();

    bool FIsSys = false;
};

class TfmPayMethodList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmPayMethodList(QWidget* parent = nullptr);

    static QString SysEditMessage()
    {
        return QStringLiteral("抱歉，系统内置的支付方式，不能修改!");
    }
    static QString SysDeleteMessage()
    {
        return QStringLiteral("抱歉，系统内置的支付方式，不能删除!");
    }

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
    bool RefuseEdit(const QString& id) override;
    bool RefuseDelete(const QString& id) override;
};
