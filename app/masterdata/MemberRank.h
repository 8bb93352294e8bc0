#pragma once
// TfmMemberRank: a member rank: its code and name, the points a new member
// of it starts with, the points that lift a member to it, and its discount
// on the scale of 10 (10 is full price).
#include "SaveButtonsForm.h"

class QLabel;
class QLineEdit;
class QSpinBox;

class TfmMemberRank : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmMemberRank(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* edtCode;
    QLineEdit* edtName;
    QSpinBox* edtInitConsumeCount;
    QSpinBox* edtRankCount;
    QLineEdit* edtDiscount;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    QString FCode;
};
