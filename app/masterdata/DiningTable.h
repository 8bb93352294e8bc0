#pragma once
// The dining tables and their types: the master-detail window with the types
// as masters, the type window and the table window with the QR code that
// tablets scan to order for the table. All three need "_SETTING_TABLE".
//
// A table that holds an open bill is neither deleted nor moved to another
// type, and a type that still has tables is not deleted; each check runs
// again inside the transaction that writes, so another station's bill opened
// meanwhile is never lost.
#include "MasterList.h"
#include "SaveButtonsForm.h"

#include <QImage>
#include <QVariant>
#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TqmLookupComboBox;

// The picture of a table's QR code as it is printed and put on the table:
// 180 x 220 pixels, the code of "table:" + code over the top square, a
// dotted line, the table's name and the maker's line below. A null picture
// for an empty code.
QImage DiningTableQrPicture(const QString& code, const QString& name);
// The text the QR code of a table holds.
QString DiningTableQrText(const QString& code);

class TfmDiningTableMasterList : public TfmMasterList {
    Q_OBJECT
public:
    explicit TfmDiningTableMasterList(QWidget* parent = nullptr);

    static QString TypeHasTablesMessage(const QString& typeName);
    static QString TableInUseMessage() { return QStringLiteral("餐台正在使用中，不能删除!"); }

protected:
    void InitListConfig() override;
    bool PrepareDelete(bool master, TqmListDeleteParam& param) override;
};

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

class TfmDiningTable : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmDiningTable(QWidget* parent = nullptr);

    static QString TypeChangeInUseMessage()
    {
        return QStringLiteral("餐台正在使用中，不能更改餐台类型!");
    }
    // The save dialog and the file manager, replaced by tests: the first
    // gets the proposed file name and returns the chosen one (empty when
    // cancelled), the second shows a folder.
    using SaveFileNameHook = std::function<QString(QWidget* parent, const QString& proposed)>;
    using OpenFolderHook = std::function<void(const QString& folder)>;
    static void SetSaveFileNameHook(SaveFileNameHook hook);
    static void SetOpenFolderHook(OpenFolderHook hook);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    TqmLookupComboBox* qmLookupType;
    QCheckBox* chkCapability;
    QSpinBox* cxCapability;
    TqmLookupComboBox* qmLookupWaiter;
    QLineEdit* cxTextArea;
    QLabel* imgQrCode;
    QPushButton* btnDownload;
    QPushButton* btnPrev;
    QPushButton* btnNext;

    const QImage& QrPicture() const { return m_qrPicture; }

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void loadChoosers(const QString& typeID, const QString& waiterID);
    void showTypeCapability();
    void redrawQrCode();
    void download();

    QString FCode;
    QImage m_qrPicture;
    TqmDataSetPtr dsType;
    TqmDataSetPtr dsWaiter;
};
