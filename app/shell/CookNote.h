#pragma once
// The cook notes, the ready-made cooking instructions a waiter attaches to
// an ordered dish, kept by note type: the master-detail window with the
// types as masters, the type window and the note window. All three need
// "_SETTING_DATA".
#include "CodeNameForm.h"
#include "MasterList.h"
#include "SaveButtonsForm.h"

#include <QVariant>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TqmLookupComboBox;

class TfmCookNoteMasterList : public TfmMasterList {
    Q_OBJECT
public:
    explicit TfmCookNoteMasterList(QWidget* parent = nullptr);

protected:
    void InitListConfig() override;
};

class TfmCookNoteType : public TqmCodeNameForm {
    Q_OBJECT
public:
    explicit TfmCookNoteType(QWidget* parent = nullptr);
};

class TfmCookNote : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmCookNote(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QPlainTextEdit* cxTextName;
    TqmLookupComboBox* qmLookupType;
    QLineEdit* cxCurrencyAddPrice;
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
    // The live types plus the chosen one, even from the recycle bin; the
    // chosen one is chosen.
    void loadTypes(const QString& chosen);

    TqmDataSetPtr dsType;
    // The surcharge as stored; the window does not offer it for editing.
    QVariant m_addPrice;
};
