#pragma once
// TfmBusinessTime: one business period (breakfast, lunch, ...): its name and
// the time of day it starts. A period runs until the next one starts.
#include "SaveButtonsForm.h"

#include <QTime>

class QLabel;
class QLineEdit;

class TfmBusinessTime : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmBusinessTime(QWidget* parent = nullptr);

    // The time of day typed ("6:00", "06:00", "06:00:00"); invalid for any
    // other text.
    static QTime ParseStartTime(const QString& text);

    QLabel* lblTitle;
    QLineEdit* cxTextName;
    QLineEdit* cxTimeStart;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
};
