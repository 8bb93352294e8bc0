#pragma once
// TfmStock: one warehouse (stock room): code, name and notes.
#include "SaveButtonsForm.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TfmStock : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmStock(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    QPlainTextEdit* cxMemoNotes;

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
