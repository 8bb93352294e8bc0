#pragma once
// TfmFeeMethod: one table-time fee method, the flat charge of the first
// minutes, four time-of-day bands, the cap and the rule for the remainder
// that does not fill a charging unit. It only stores these values; the
// checkout computes the fee from them. Reached from the fee-method list of
// the station settings.
#include "SaveButtonsForm.h"

#include <array>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

class TfmFeeMethod : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmFeeMethod(QWidget* parent = nullptr);

    static constexpr int BandCount = 4;
    struct TBand {
        QTimeEdit* Start = nullptr;
        QTimeEdit* End = nullptr;
        QSpinBox* Hours = nullptr;
        QDoubleSpinBox* Fee = nullptr;
    };

    QLabel* lblTitle;
    QLineEdit* cxTextFeeName;
    QCheckBox* chkMaxFee;
    QDoubleSpinBox* cxMaxFee;
    QSpinBox* cxCustomerMinute;
    QDoubleSpinBox* cxCustomerFee;
    std::array<TBand, BandCount> Bands;
    QCheckBox* chkMergeFirstAndEnd;
    QRadioButton* rbTimeSlice;
    QRadioButton* rbFeeUnit;
    QSpinBox* cxMinutesPerTimeSlice;
    QCheckBox* chkHalfHourFree;
    QCheckBox* chkHalfHourFee;
    QCheckBox* chkOverHalfHour;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void applyEnabling();
};
