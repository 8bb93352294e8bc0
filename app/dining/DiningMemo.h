#pragma once
// TfmDiningMemo: the edit window of one memo text (a ready-made reason or
// note of the front desk): its text, the pinyin initials cashiers find it by,
// its order and the step it belongs to. The short code follows the text
// until the user types one of their own.
#include "qmEntityForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfmDiningMemo : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmDiningMemo(QWidget* parent = nullptr);

    QString GetEntityFormClass() const override;

    // The type whose radio button is checked, in the order the save reads
    // them; empty when none is.
    QString CheckedMemoType() const;
    QRadioButton* RadioOf(const QString& memoType) const;
    bool IsAutoSpell() const { return FIsAutoSpell; }

    QLabel* TitleLabel() const { return m_title; }
    QLineEdit* cxTextName;
    QLineEdit* cxTextShortCode;
    QLineEdit* cxMaskOrder;
    QRadioButton* cxRadioReturn;
    QRadioButton* cxRadioBtnRePrint;
    QRadioButton* cxRadioSignHangup;
    QRadioButton* cxRadioTaste;
    QRadioButton* cxRadioAllDiscount;
    QRadioButton* cxRadioCheckReturn;
    QRadioButton* cxRadioTempHangup;
    QPushButton* cxBtnPrev;
    QPushButton* cxBtnNext;
    QPushButton* cxBtnSaveNew;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCancel;

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textEntered();
    void textLeft();
    QLabel* m_title;
    bool FIsAutoSpell = true;
};
