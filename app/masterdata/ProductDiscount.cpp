/*
 * Edits the discounts of one dish: a rate for non-members and, per member rank, a rate or a fixed
 * price. Rates are on a scale of ten, where 10.0 is the full price and 8.5 means paying 85
 * percent. The rank grid is also the working store: fillRank writes each row as text on loading
 * and after an edit, and editRank and WriteEntity read those texts back. FAllDiscount and
 * FProductPrice feed the calculations, so DoLoadEntity sets them before filling anything. Rank
 * edits reach the database only through WriteEntity.
 */
#include "ProductDiscount.h"

#include "CommonFunc.h"
#include "DiscountCopyPrompt.h"
#include "DiscountItemEdit.h"
#include "ProductDiscountCalc.h"
#include "ProductLines.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSettingService.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace ProductDiscountCalc;

namespace {

// Makes a read-only item, so that a rank row changes through fillRank alone and its type, rates
// and price stay in step.
QStandardItem* cell(const QString& text = QString())
{
    auto* item = new QStandardItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

TfmProductDiscount::TfmProductDiscount(QWidget* parent)
    : TqmEntityForm(parent)
    , m_ranks(new QStandardItemModel(0, colCount, this))
{
    setObjectName(QStringLiteral("fmProductDiscount"));
    setWindowTitle(QStringLiteral("菜品折扣设置"));
    FPermissionID = QStringLiteral("_SETTING_PRODUCT");
    resize(760, 560);
    auto* column = new QVBoxLayout(this);
    // The dish's name is cut to the window's width.
    lblProduct = new TqmElidedLabel(this);
    QFont bold = lblProduct->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    lblProduct->setFont(bold);
    lblPrice = new QLabel(this);
    lblAllDiscount = new QLabel(this);
    auto* head = new QHBoxLayout;
    head->addWidget(lblProduct, 1);
    head->addWidget(lblPrice);
    head->addWidget(lblAllDiscount);
    column->addLayout(head);

    auto* nonMember = new QHBoxLayout;
    lblNonMember = new TqmElidedLabel(this);
    cxCheckDiscount = new QCheckBox(QStringLiteral("设置"), this);
    cxCheckDiscount->setObjectName(QStringLiteral("cxCheckDiscount"));
    cxTextDiscount = new QLineEdit(this);
    cxTextDiscount->setObjectName(QStringLiteral("cxTextDiscount"));
    SetFigureValidator(cxTextDiscount, 2, 4);
    cxTextDiscount->setMaximumWidth(90);
    lblActualRate = new QLabel(this);
    lblSalePrice = new QLabel(this);
    for (QWidget* w : std::initializer_list<QWidget*>{cxCheckDiscount, cxTextDiscount})
        w->setMinimumHeight(36);
    nonMember->addWidget(lblNonMember);
    nonMember->addWidget(cxCheckDiscount);
    nonMember->addWidget(cxTextDiscount);
    nonMember->addWidget(new QLabel(QStringLiteral("实际折扣为"), this));
    nonMember->addWidget(lblActualRate);
    nonMember->addWidget(new QLabel(QStringLiteral("销售价为"), this));
    nonMember->addWidget(lblSalePrice);
    nonMember->addStretch(1);
    column->addLayout(nonMember);

    column->addWidget(new QLabel(
        QStringLiteral("未单独设置会员折扣情况下,会员等级折扣高于全场折扣时，会员折扣采用全场折扣"),
        this));
    gridRank = new QTableView(this);
    gridRank->setObjectName(QStringLiteral("gridRank"));
    // The labels follow the order of the Column enum, one for each column including the two hidden
    // ones; a new column needs its place in both.
    m_ranks->setHorizontalHeaderLabels(
        {QStringLiteral("RankID"), QStringLiteral("会员等级"), QStringLiteral("已享受折扣率"),
         QStringLiteral("折扣设置方式"), QStringLiteral("设置折扣率"), QStringLiteral("实际折扣率"),
         QStringLiteral("折扣后价格"), QStringLiteral("Type")});
    gridRank->setModel(m_ranks);
    // The hidden columns carry the rank's key and the type code that WriteEntity stores. The
    // visible type column holds only the caption made by TypeName.
    gridRank->setColumnHidden(colRankID, true);
    gridRank->setColumnHidden(colType, true);
    gridRank->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridRank->setSelectionMode(QAbstractItemView::SingleSelection);
    gridRank->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridRank->verticalHeader()->setDefaultSectionSize(32);
    gridRank->setColumnWidth(colRank, 160);
    column->addWidget(gridRank, 1);
    cxCheckDrinkSame =
        new QCheckBox(QStringLiteral("对\"饮料类\"的全部菜品采用相同的打折设置"), this);
    cxCheckDrinkSame->setObjectName(QStringLiteral("cxCheckDrinkSame"));
    column->addWidget(cxCheckDrinkSame);

    auto* buttons = new QHBoxLayout;
    btnSetRank = new QPushButton(QStringLiteral("设置"), this);
    btnSetRank->setObjectName(QStringLiteral("btnSetRank"));
    btnCopy = new QPushButton(QStringLiteral("保存本设置并复制到整个分类"), this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnSetRank);
    buttons->addStretch(1);
    // btnSetRank already stands left of the stretch, so the loop gives it the common height but
    // does not add it to the layout again.
    for (QPushButton* b : {btnSetRank, btnCopy, btnSave, btnClose}) {
        b->setMinimumHeight(44);
        if (b != btnSetRank)
            buttons->addWidget(b);
    }
    column->addLayout(buttons);

    // clicked and textEdited fire on user action only, not on setChecked or setText. Code that
    // fills these controls must therefore call discountClicked() or refreshLabels() itself, as
    // DoLoadEntity does.
    connect(cxCheckDiscount, &QCheckBox::clicked, this, [this] { discountClicked(); });
    connect(cxTextDiscount, &QLineEdit::textEdited, this, [this] { refreshLabels(); });
    connect(btnSetRank, &QPushButton::clicked, this, [this] { editRank(); });
    connect(gridRank, &QTableView::doubleClicked, this, [this] { editRank(); });
    // The window closes only when SaveEntity succeeds; otherwise it stays open with the user's
    // input.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (SaveEntity())
                close();
        });
    });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btnCopy, &QPushButton::clicked, this, [this] { copyToCategory(); });
}

void TfmProductDiscount::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* control : std::initializer_list<QWidget*>{cxCheckDiscount, cxTextDiscount,
                                                            gridRank, cxCheckDrinkSame})
        FDataChangeMonitor->AddMonitorItem(control);
}

// Nothing is reset here; DoLoadEntity removes the old rank rows and refills the dish's fields
// itself.
bool TfmProductDiscount::ClearEntity()
{
    return true;
}

// Both the dish and the business settings must be found before any control is touched; otherwise
// the load fails and the window keeps what it showed.
bool TfmProductDiscount::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr product = TProductService::GetProductViewByID(entityID);
    if (!product || product->IsEmpty())
        return false;
    TqmDataSetPtr setting = TSettingService::GetBusinessSetting();
    if (!setting || setting->IsEmpty())
        return false;
    const bool was = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    FEntityID = entityID;
    // The store-wide rate comes first because refreshLabels and fillRank both calculate with it;
    // it is 10.0 when the store-wide discount is off.
    FAllDiscount = StoreRate(setting->AsBoolean(QStringLiteral("IsAllDiscount")),
                             setting->AsFloat(QStringLiteral("AllDiscount")));
    lblAllDiscount->setText(QStringLiteral("全场折扣：") + LabelRateText(FAllDiscount));
    FProductName = product->AsString(QStringLiteral("Name"));
    FProductPrice = product->AsCurrency(QStringLiteral("RetailPrice"));
    lblProduct->setText(FProductName);
    lblNonMember->setText(QStringLiteral("非会员购买\"%1\"时:").arg(FProductName));
    lblPrice->setText(QStringLiteral("折前价格:") + FProductPrice.Format() + QStringLiteral("元"));
    cxCheckDiscount->setChecked(product->AsBoolean(QStringLiteral("IsDiscount")));
    // Puts 10.0 in the field and enables it to match the box. The stored rate replaces the 10.0
    // only when the dish's discount is on: a stored 8.5 with IsDiscount off still shows 10.0.
    discountClicked();
    if (cxCheckDiscount->isChecked())
        cxTextDiscount->setText(
            QString::number(product->AsFloat(QStringLiteral("Discount")), 'f', 1));
    refreshLabels();

    m_ranks->removeRows(0, m_ranks->rowCount());
    TqmDataSetPtr ranks = TProductService::GetProductMemberDiscountView(entityID);
    for (ranks->First(); !ranks->Eof(); ranks->Next()) {
        const int row = m_ranks->rowCount();
        // All eight cells are created at once, three with text and five blank, because fillRank
        // sets texts on existing items and reads the rank's rate from its cell.
        m_ranks->appendRow({cell(ranks->AsString(QStringLiteral("RankID"))),
                            cell(ranks->AsString(QStringLiteral("CodeName"))),
                            cell(GridRateText(ranks->AsFloat(QStringLiteral("RankDiscount")))),
                            cell(), cell(), cell(), cell(), cell()});
        // An empty or unknown type code becomes TypeNone, so the row is treated as having no
        // setting of its own and WriteEntity will not keep a record for it.
        QString type = ranks->AsString(QStringLiteral("DiscountType")).trimmed().toUpper();
        if (type != TypeRate && type != TypePrice)
            type = TypeNone;
        fillRank(row, type, ranks->AsFloat(QStringLiteral("ProductRankDiscount")),
                 ranks->AsCurrency(QStringLiteral("DiscountPrice")));
    }
    FDataChangeMonitor->SetEnableMonitor(was);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Recalculates every cell that depends on the setting. For a dish at 40.00 with a store rate of
// 9.0 and a rank rate of 8.5, a row without a setting gets 8.5 and 34.00, while a fixed price of
// 30.00 gives a rate of 7.5. The rank's own rate is read back from its cell, so it has the one
// decimal shown there.
void TfmProductDiscount::fillRank(int row, const QString& type, double ownRate,
                                  const TqmCurrency& discountPrice)
{
    const double rankRate = ReadGridRate(m_ranks->item(row, colRankRate)->text());
    const double actual =
        RankRate(type, FAllDiscount, rankRate, ownRate, discountPrice, FProductPrice);
    m_ranks->item(row, colTypeName)->setText(TypeName(type));
    m_ranks->item(row, colType)->setText(type);
    // The marker for "not set" is one of the texts ReadGridRate knows and turns into 0.0, so the
    // cell can be read back whatever the type.
    m_ranks->item(row, colOwnRate)
        ->setText(type == TypeRate ? GridRateText(actual) : QStringLiteral("未"));
    m_ranks->item(row, colActualRate)->setText(GridRateText(actual));
    // A fixed price is shown as given, not recalculated from its rounded rate, because WriteEntity
    // takes the price to store from this cell.
    m_ranks->item(row, colPriceAfter)
        ->setText(ProductMoneyText(type == TypePrice ? discountPrice
                                                     : PriceAtRate(FProductPrice, actual)));
}

// Each click restarts the rate at 10.0, whether the box was switched on or off, so a disabled
// field never holds a leftover rate that WriteEntity would store.
void TfmProductDiscount::discountClicked()
{
    cxTextDiscount->setText(QStringLiteral("10.0"));
    cxTextDiscount->setEnabled(cxCheckDiscount->isChecked());
    refreshLabels();
}

// Shows what a non-member pays: the typed rate when the box is checked, otherwise the store-wide
// rate. A dish at 25.00 with 8.8 typed shows 22.00.
void TfmProductDiscount::refreshLabels()
{
    double rate = FAllDiscount;
    if (cxCheckDiscount->isChecked())
        rate = ProductQtyOf(cxTextDiscount->text());
    lblActualRate->setText(LabelRateText(rate));
    lblSalePrice->setText(PriceAtRate(FProductPrice, rate).Format() + QStringLiteral("元"));
}

void TfmProductDiscount::editRank()
{
    TqmGuarded(this, [this] {
        // Without a current row the index is invalid and its row is -1.
        const int row = gridRank->currentIndex().row();
        if (row < 0) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一个会员等级！"), this);
            return;
        }
        // This is the rate the rank pays without a setting of its own, the same minimum RankRate
        // takes for TypeNone.
        const double effective =
            std::min(FAllDiscount, ReadGridRate(m_ranks->item(row, colRankRate)->text()));
        QString type = m_ranks->item(row, colType)->text();
        // The dialog starts from the row's present values; a row not set by rate passes 0.0. If
        // the dialog returns false, the grid row is left as it was.
        double rate = type == TypeRate ? ReadGridRate(m_ranks->item(row, colOwnRate)->text()) : 0.0;
        TqmCurrency price = ProductMoneyOf(m_ranks->item(row, colPriceAfter)->text());
        if (!TfmDiscountItemEdit::LoadItemEdit(m_ranks->item(row, colRank)->text(), FProductName,
                                               price, FProductPrice, effective, rate, type, this))
            return;
        fillRank(row, type, rate, price);
    });
}

// Checks the non-member rate only. With the box off the field holds the 10.0 set by
// discountClicked, so there is nothing to check.
bool TfmProductDiscount::ValidateEntity()
{
    if (!cxCheckDiscount->isChecked())
        return true;
    const QString typed = cxTextDiscount->text();
    if (IsNoFigure(typed)) {
        qmValidate->AddHint(cxTextDiscount, NotAFigureMessage(typed));
        return false;
    }
    const std::optional<double> rate = TqmFigureText::Quantity(typed);
    // Both ends are allowed: 0 and 10 pass, 10.5 is refused.
    if (!rate || *rate < 0 || *rate > 10) {
        qmValidate->AddHint(cxTextDiscount, QStringLiteral("折扣率必须是0~10之间的值!"));
        return false;
    }
    return true;
}

// Writes the dish's own rate, then brings the stored rank records in line with the grid: it
// updates or appends a record for each rank with a setting and deletes the others. Everything goes
// to the service in a single call at the end.
bool TfmProductDiscount::WriteEntity()
{
    TqmDataSetPtr product = TProductService::GetProductByID(FEntityID);
    if (!product || product->IsEmpty())
        return false;
    product->Edit();
    product->SetValue(QStringLiteral("IsDiscount"), cxCheckDiscount->isChecked());
    product->SetValue(QStringLiteral("Discount"), ProductQtyOf(cxTextDiscount->text()));
    product->Post();

    TqmDataSetPtr rows = TProductService::GetProductDiscount(FEntityID);
    QStringList kept;
    for (int r = 0; r < m_ranks->rowCount(); ++r) {
        const QString rankID = m_ranks->item(r, colRankID)->text();
        const QString type = m_ranks->item(r, colType)->text();
        // A skipped rank is missing from kept, so clearing a rank's setting leads to the deletion
        // of its stored record below.
        if (rankID.isEmpty() || type == TypeNone)
            continue;
        kept << rankID;
        bool found = false;
        // The loop's step expression runs once more after found is set, before the condition ends
        // the loop. Next has thus already been called on a match, which is why Prior comes before
        // Edit.
        for (rows->First(); !rows->Eof() && !found; rows->Next())
            found = rows->AsString(QStringLiteral("RankID")) == rankID;
        if (found) {
            rows->Prior();
            rows->Edit();
        } else {
            rows->Append();
            rows->SetValue(QStringLiteral("RankID"), rankID);
            rows->SetValue(QStringLiteral("ProductID"), FEntityID);
        }
        rows->SetValue(QStringLiteral("DiscountType"), type);
        // Only the figure that belongs to the type is stored and the other is set to zero, so no
        // old rate stays beside a new fixed price or the reverse.
        if (type == TypePrice) {
            rows->SetValue(QStringLiteral("Discount"), 0);
            rows->SetValue(
                QStringLiteral("DiscountPrice"),
                QVariant::fromValue(ProductMoneyOf(m_ranks->item(r, colPriceAfter)->text())));
        } else {
            rows->SetValue(QStringLiteral("Discount"),
                           ReadGridRate(m_ranks->item(r, colOwnRate)->text()));
            rows->SetValue(QStringLiteral("DiscountPrice"), QVariant::fromValue(TqmCurrency()));
        }
        rows->Post();
    }
    // Record numbers start at 1 and the walk goes backwards, because deleting a record moves up
    // those after it. With three records, deleting the second shifts only the third, which has
    // already been checked.
    for (int r = rows->RecordCount(); r >= 1; --r) {
        rows->SetRecNo(r);
        if (!kept.contains(rows->AsString(QStringLiteral("RankID"))))
            rows->Delete();
    }
    return TProductService::SaveProductDiscount(product.get(), rows.get());
}

// Asks first, then saves, then copies. The copy call gets only the dish's ID and not the values on
// screen, so the settings must be stored before it runs. Cancelling the prompt saves nothing, and
// a failed save stops the copy and leaves the window open.
void TfmProductDiscount::copyToCategory()
{
    TqmGuarded(this, [this] {
        TqmDataSetPtr category = TProductCategoryService::GetProductCategoryByProductID(FEntityID);
        if (!category || category->IsEmpty())
            return;
        bool isChild = false;
        if (!TfmDiscountCopyPrompt::ShowPrompt(category->AsString(QStringLiteral("Name")), isChild,
                                               this))
            return;
        if (!SaveEntity())
            return;
        TProductService::CopyDiscountToCategory(
            FEntityID, category->AsString(QStringLiteral("CategoryID")), isChild);
        close();
    });
}

void TfmProductDiscount::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmProductDiscount");
}
