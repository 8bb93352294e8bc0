#pragma once
// TfmLogsSetting: how many days of operation log the book keeps (the
// shared setting "LOG"/"MAX_LOG_DAY"; 3 when unset). Opened without a key.
#include "qmEntityForm.h"

class QPushButton;
class QSpinBox;

class TfmLogsSetting : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmLogsSetting(QWidget* parent = nullptr);

    static constexpr int kMaxDays = 180;

    QSpinBox* edtMaxLogDay;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void InitForm() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
};
