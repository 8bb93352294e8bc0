#pragma once
// The ranks of the service staff ("服务人员等级"): waiters earn dish bonuses by
// rank. TfmEmployeeRank edits one rank; TfmEmployeeRankList lists them.
#include "BaseListForm.h"
#include "SaveButtonsForm.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfmEmployeeRank : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmEmployeeRank(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    QPlainTextEdit* cxMemoNotes;
    QPushButton* btnPrev;
    QPushButton* btnNext;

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

class TfmEmployeeRankList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmEmployeeRankList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
};
