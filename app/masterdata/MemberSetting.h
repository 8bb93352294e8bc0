#pragma once
// TfmMemberSetting: the store's points options of the business settings row
// (points on, money per point, automatic rank upgrade). The row's other
// member options are written back exactly as they were read.
#include "qmEntityForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmMemberSetting : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmMemberSetting(QWidget* parent = nullptr);

    // Opens the window on the settings row; true when it was saved.
    static bool LoadSetting();
    // The hint on an amount below zero.
    static QString NegativeAmountHint() { return QStringLiteral("金额不能小于零！"); }

    QCheckBox* chkConsumeCount;
    QLineEdit* edtCountPerRMB;
    QLabel* lblPerPoint;
    QCheckBox* chkAutoUpdateRank;
    QLabel* lblNoDowngrade;
    QPushButton* btnSave;
    QPushButton* btnCancel;

protected:
    void InitForm() override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;

private:
    void enableCountControls();
};
