#pragma once
// The window of a dining table type: code, name, seats and the fees; it needs
// "_SETTING_TABLE".
#include "SaveButtonsForm.h"

#include <QVariant>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TfmDiningTableType : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmDiningTableType(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    QSpinBox* cxCapability;
    QDoubleSpinBox* cxMinFee;
    QCheckBox* chkFixFee;
    QDoubleSpinBox* cxFixFee;

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

protected:
    void InitForm() override;
    void AfterFormCreate() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void ReleaseEntityData() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void loadFeeMethods();

    QString FCode;
    // The timed room fee and its four fee methods are not offered here; they
    // are carried through a save as they were read.
    QVariant m_isTimeFee;
    QVariantList m_feeMethodIDs;
    TqmDataSetPtr dsFeeMethod;
};
