#pragma once
// The POS sites: the stations and devices that sell. Stations register
// themselves at their first login; here an administrator looks after them.
//
// TfmPosSite edits one site: code and name, department, the stock room it
// sells from, the table types it serves (all of them, or those ticked) and
// the device. TfmPosSiteList lists the sites with this station's own at its
// head.
#include "BaseListForm.h"
#include "CommonList.h"
#include "SaveButtonsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TqmLookupComboBox;
class TqmLookupTreeView;

class TfmPosSite : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmPosSite(QWidget* parent = nullptr);
    ~TfmPosSite() override;

    // Told when the table types could not be read: saving then would drop
    // every type the list does not show.
    static QString TableTypesUnreadHint()
    {
        return QStringLiteral("餐台类型没有读取成功，不能保存，请关闭后重新打开!");
    }

    QLabel* dxLayoutLabeledItemTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    TqmLookupTreeView* qmTreeDept;
    TqmLookupComboBox* qmLookupStock;
    QListWidget* cxCheckListTableType;
    QCheckBox* cxCheckAll;
    QPlainTextEdit* cxMemoNotes;
    QLineEdit* cxTexTDeviceID;
    QLineEdit* cxTexTDeviceName;
    QComboBox* cxComboDeviceType;

    // The ids of the check list's items, in their order.
    const QStringList& TableTypeIDs() const { return FTableTypeIDs; }
    // The department list the drop-down offers.
    const TqmDataSource& DepartmentSource() const { return m_dept; }

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void loadTableTypes();
    void applyCheckAll();
    void loadDepartments(const QString& departmentID);

    QStringList FPosSiteSelectedTableTypes;
    QStringList FTableTypeIDs;
    QStringList FDeviceTypeKeyValue;
    QString FCode;
    bool m_tableTypesLoaded = false;
    TqmDataSource m_dept;
    TqmDataSource m_stock;
};

class TfmPosSiteList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmPosSiteList(QWidget* parent = nullptr);

    QLabel* lblLocalSite;
    QLabel* lblLocalDevice;

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
};
