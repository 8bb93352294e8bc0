/*
 * Edits one product category in a window shared by dish and raw-material categories. FProductType
 * picks the kind: it selects the tree of possible parents, limits the code numbering, and goes
 * into the code check and the saved row, so DoNewEntity and DoLoadEntity set it before they load
 * the parent list. FCode keeps the stored code beside the one being typed. On saving,
 * ValidateEntity keeps the tree free of loops, then WriteEntity stores the row and has the printer
 * caches cleared.
 */
#include "ProductCategory.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmException.h"
#include "qmLookupTreeView.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString kEntity = QStringLiteral("ProductCategory");
const QString kProductType = QStringLiteral("ProductType");
// The parent list's row for "no parent".
const QString kNoParent = QStringLiteral("NULL");

} // namespace

TfmProductCategory::TfmProductCategory(QWidget* parent)
    : TqmSaveButtonsForm(parent)
    , FProductType(TProductService::DishProduct)
{
    setObjectName(QStringLiteral("fmProductCategory"));
    setWindowTitle(QStringLiteral("菜品类别"));
    FPermissionID = QStringLiteral("_SETTING_PRODUCT");
    resize(440, 260);

    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    qmTreeParent = new TqmLookupTreeView(this);
    qmTreeParent->setObjectName(QStringLiteral("qmTreeParent"));
    // The tree's key is CategoryID, so the value parentID() reads can be compared with FEntityID
    // and stored as ParentID without translation.
    qmTreeParent->KeyField = QStringLiteral("CategoryID");
    qmTreeParent->ParentField = QStringLiteral("ParentID");
    qmTreeParent->ListField = QStringLiteral("CodeName");
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextCode, cxTextName, qmTreeParent})
        w->setMinimumHeight(36);
    form->addRow(QStringLiteral("类别编号:"), cxTextCode);
    form->addRow(QStringLiteral("类别名称:"), cxTextName);
    form->addRow(QStringLiteral("上级类别:"), qmTreeParent);
    column->addLayout(form, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
    TqmLimitTextsToColumns(
        QStringLiteral("ProductCategory"),
        {{cxTextCode, QStringLiteral("Code")}, {cxTextName, QStringLiteral("Name")}});
}

void TfmProductCategory::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxTextCode);
    FDataChangeMonitor->AddMonitorItem(cxTextName);
    MonitorLookup(qmTreeParent);
}

// Fetches the tree for the current FProductType, which must be set first. m_parents owns the data
// set and the tree view only gets a bare pointer to it, so the data must stay in m_parents while
// the tree uses it.
void TfmProductCategory::loadParents()
{
    m_parents.DataSet = TProductCategoryService::GetProductCategorysTree(FProductType);
    if (!m_parents.DataSet) {
        // The list stays empty; the window goes on.
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("上级类别没有读取成功!"), this);
        return;
    }
    qmTreeParent->SetListSource(m_parents.DataSet.get());
}

// Turns the "NULL" key of the no-parent row into an empty string, in whatever letter case it
// comes. Validation and saving can then test for a top-level category with isEmpty().
QString TfmProductCategory::parentID() const
{
    const QString parent = qmTreeParent->KeyFieldValue();
    return parent.compare(kNoParent, Qt::CaseInsensitive) == 0 ? QString() : parent;
}

// Takes two optional parameters: ProductType, where a missing value means a dish category, and
// CategoryID, the parent to preselect.
bool TfmProductCategory::DoNewEntity(const QStringList* params)
{
    const QString kind = DataParamValue(params, kProductType);
    FProductType = kind.isEmpty() ? TProductService::DishProduct : kind.toUpper();
    const bool dish = FProductType != TProductService::RawProduct;
    lblTitle->setText(dish ? QStringLiteral("新增菜品类别") : QStringLiteral("新增原料类别"));
    {
        // The previous monitor state is saved and put back, not simply switched on, so a caller
        // that had already turned monitoring off keeps it off.
        const bool was = FDataChangeMonitor->EnableMonitor();
        FDataChangeMonitor->SetEnableMonitor(false);
        loadParents();
        FDataChangeMonitor->SetEnableMonitor(was);
    }
    const bool result = TqmSaveButtonsForm::DoNewEntity(params);
    const QString parent = DataParamValue(params, QStringLiteral("CategoryID"));
    // The preselection follows the base call because ClearEntity puts the tree back on the
    // no-parent row; set earlier, the requested parent could be overwritten.
    if (!parent.isEmpty()) {
        const bool was = FDataChangeMonitor->EnableMonitor();
        FDataChangeMonitor->SetEnableMonitor(false);
        qmTreeParent->SetKeyFieldValue(parent);
        FDataChangeMonitor->SetEnableMonitor(was);
    }
    return result;
}

bool TfmProductCategory::ClearEntity()
{
    FCode.clear();
    // The condition and its bound parameter restrict the numbering to categories of the same kind,
    // so FProductType must already be right here.
    cxTextCode->setText(TCommonService::NewEntityCode(
        kEntity, cxTextCode->text(), QStringLiteral("ProductType = :ProductType"),
        TqmParameters().Add(kProductType, FProductType)));
    cxTextName->clear();
    qmTreeParent->SetKeyFieldValue(kNoParent);
    return true;
}

bool TfmProductCategory::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr category = TProductCategoryService::GetProductCategoryByID(entityID);
    if (!category || category->IsEmpty())
        return false;
    // From here on the controls are filled by code, which must not count as a user's change. The
    // kind is set before loadParents(), which reads it, and the parent is selected only after its
    // list is in place.
    const bool was = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    FEntityID = entityID;
    FProductType = category->AsString(kProductType);
    lblTitle->setText(FProductType == TProductService::RawProduct ? QStringLiteral("编辑原料类别")
                                                                  : QStringLiteral("编辑菜品类别"));
    loadParents();
    FCode = category->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(category->AsString(QStringLiteral("Name")));
    qmTreeParent->SetKeyFieldValue(category->AsString(QStringLiteral("ParentID")));
    FDataChangeMonitor->SetEnableMonitor(was);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TfmProductCategory::ValidateEntity()
{
    // The result is kept rather than returned at once, so the parent checks below still run and
    // can add their own hint to the tree.
    const bool ok = ValidateCodeAndName(
        cxTextCode, kEntity, FCode, QStringLiteral("请录入菜品类别编号!"), cxTextName,
        QStringLiteral("请录入菜品类别名称!"), kProductType, FProductType);
    // Only a stored category can have descendants, so a new one skips these checks. With A above B
    // and B above C, editing A refuses A itself and also B and C; accepting C would close a loop
    // that no longer hangs from the top level.
    if (FEditStyle == TqmEditStyle::essLoad && !FEntityID.isEmpty()) {
        const QString parent = parentID();
        if (parent == FEntityID) {
            qmValidate->AddHint(qmTreeParent, QStringLiteral("不能选择自己为上级部门!"));
            return false;
        }
        if (!parent.isEmpty() && TProductCategoryService::IsChildCategory(FEntityID, parent)) {
            qmValidate->AddHint(qmTreeParent, QStringLiteral("不能选择子类别为上级类别!"));
            return false;
        }
    }
    return ok;
}

bool TfmProductCategory::WriteEntity()
{
    TqmDataSetPtr category = TProductCategoryService::GetProductCategoryByID(FEntityID);
    EditCodeNameRow(*category, cxTextCode, cxTextName);
    category->SetValue(kProductType, FProductType);
    category->SetValue(QStringLiteral("ParentID"), parentID());
    category->Post();
    const bool saved = TProductCategoryService::SaveProductCategory(*category);
    TakeSavedRow(*category, QStringLiteral("CategoryID"), FCode);
    // "保存并新增(&N)" starts the next category of the kind at the top.
    const QStringList next{QStringLiteral("ProductType=") + FProductType};
    // Only ProductType is passed on, without a CategoryID, so DoNewEntity keeps the kind and finds
    // no parent to preselect.
    SetDataParam(&next);
    // Kitchen tickets are routed by category.
    TSettingService::ClearBackPrinterCache();
    TSettingService::WirelessClearBackPrinterCache();
    return saved;
}

void TfmProductCategory::ReleaseEntityData()
{
    m_parents.DataSet.reset();
    TqmSaveButtonsForm::ReleaseEntityData();
}

void TfmProductCategory::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmProductCategory");
}
