/*
 * Collects what a dish still needs when it is added: price, quantity, unit, name, cooking notes
 * and, for a set meal, its side dishes. LoadItemEdit fills a modal dialog from the caller's
 * values, runs it and copies the values back after OK. The price and quantity fields come from the
 * base class; this class adds the notes row and a second tab with the side-dish grid. m_rows and
 * the grid share their row numbers, which is how Confirm turns ticks back into entries of the
 * caller's list.
 */
#include "DiningItemCurrentPrice.h"

#include "CommonFunc.h"
#include "DiningBillLineModel.h"
#include "DiningItemNote.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmProductService.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

TfmDiningItemCurrentPrice::TfmDiningItemCurrentPrice(QWidget* parent)
    : TfmDiningItemPriceQty(QStringLiteral("添加时价菜品"), QStringLiteral("添加时价菜品-"), parent)
{
    setObjectName(QStringLiteral("TfmDiningItemCurrentPrice"));
    lblName->setText(QStringLiteral("菜品名："));
    lblPrice->setText(QStringLiteral("价格："));
    lblQty->setText(QStringLiteral("数量："));
    lblUnit->setText(QStringLiteral("单位："));
    SetKeypadLayout(QStringLiteral("Number1"));

    cxTextNotes = new QLineEdit(m_dishPage);
    cxTextNotes->setReadOnly(true);
    cxTextNotes->setMinimumHeight(44);
    cxBtnNotes = new QPushButton(QStringLiteral("做法"), m_dishPage);
    cxBtnNotes->setMinimumSize(60, 44);
    cxBtnNotes->setAutoDefault(false);
    cxBtnNotes->setFocusPolicy(Qt::NoFocus);
    // The notes field is read-only, so the cashier changes it through the notes dialog. That
    // dialog works on a copy of the text, and a cancel there leaves the field as it was.
    connect(cxBtnNotes, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            QString notes = cxTextNotes->text();
            if (TfmDiningItemNote::LoadItemNote(lblTitle->text(), notes))
                cxTextNotes->setText(notes);
        });
    });
    auto* notesRow = new QHBoxLayout;
    notesRow->addWidget(new QLabel(QStringLiteral("做法:"), m_dishPage));
    notesRow->addWidget(cxTextNotes, 1);
    notesRow->addWidget(cxBtnNotes);
    // Above the stretch that ends the dish's column.
    m_dishBody->insertLayout(m_dishBody->count() - 1, notesRow);

    auto* sidePage = new QWidget(this);
    auto* sideBody = new QVBoxLayout(sidePage);
    cxGridAssemble = new QTableWidget(0, SideColumnCount, sidePage);
    cxGridAssemble->setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("配菜名称"),
                                               QStringLiteral("计量单位"), QStringLiteral("数量"),
                                               QStringLiteral("价格")});
    cxGridAssemble->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridAssemble->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridAssemble->verticalHeader()->setDefaultSectionSize(44);
    cxGridAssemble->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    // The box items lack Qt::ItemIsUserCheckable, so Qt does not toggle them itself and this
    // handler does it once per tap. With that flag a tap right on the box would toggle twice and
    // change nothing.
    connect(cxGridAssemble, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != ColChoose || row < 0 || row >= m_rows.size() || m_rows.at(row).IsNeeded)
            return;
        QTableWidgetItem* box = cxGridAssemble->item(row, ColChoose);
        box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // Label and grid share the page; LoadAssembles shows one and hides the other.
    lblNoComponents = new QLabel(NoComponentsText(), sidePage);
    lblNoComponents->setAlignment(Qt::AlignCenter);
    sideBody->addWidget(lblNoComponents);
    sideBody->addWidget(cxGridAssemble, 1);

    m_pages = new QTabWidget(this);
    m_pages->setTabPosition(QTabWidget::East);
    m_pages->addTab(m_dishPage, QStringLiteral("菜品"));
    m_pages->addTab(sidePage, QStringLiteral("配菜"));
    m_content->addWidget(m_pages);
    resize(760, 500);
}

bool TfmDiningItemCurrentPrice::LoadItemEdit(const QString& productID, bool isCurrentPrice,
                                             bool isTempProduct, TqmCurrency& price, double& qty,
                                             QString& unitID, QString& tempProductName,
                                             QString& dishNote, QList<TAssemble>* assembles)
{
    TfmDiningItemCurrentPrice dialog(TqmWindows::GetWindows().DialogOwner());
    // A temporary dish with no name yet offers one the first key replaces.
    const QString name =
        isTempProduct && tempProductName.isEmpty() ? QStringLiteral("临时菜") : tempProductName;
    dialog.Prepare(TProductService::GetProductNameByID(productID, false), price, qty,
                   isCurrentPrice, isTempProduct, name);
    dialog.cxTextNotes->setText(dishNote);
    dialog.m_pages->setCurrentIndex(0);
    dialog.LoadUnits(productID, unitID);
    // Without a list the dish is no set meal: hiding the tab bar leaves no tab to tap, and
    // FIsPackage stays false, which makes Confirm skip the side-dish check.
    if (assembles) {
        dialog.LoadAssembles(productID);
        // The caller's list is borrowed, not copied. Confirm writes to it while the dialog runs,
        // so it must outlive exec().
        dialog.FAssembles = assembles;
    } else {
        dialog.m_pages->tabBar()->hide();
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    price = dialog.Price();
    qty = dialog.Quantity();
    unitID = dialog.SelectedUnitID();
    tempProductName = dialog.NameEdit()->text();
    dishNote = dialog.cxTextNotes->text();
    return true;
}

void TfmDiningItemCurrentPrice::LoadAssembles(const QString& productID)
{
    FIsPackage = true;
    // Grid row r shows m_rows[r] and CollectAssembles relies on it, so the grid must not be
    // sorted.
    m_rows = TDiningBillLineModel::DefaultAssembles(productID);
    cxGridAssemble->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const TAssemble& a = m_rows.at(r);
        // Compulsory side dishes always come with the meal: ticked, fixed
        // and grey; the others start unticked, in green.
        const QColor color = a.IsNeeded ? QColor(Qt::gray) : QColor(Qt::darkGreen);
        auto* choose = new QTableWidgetItem;
        choose->setCheckState(a.IsNeeded ? Qt::Checked : Qt::Unchecked);
        // A tap anywhere on the box's cell ticks it (cellClicked), not only
        // on the small box.
        choose->setFlags(a.IsNeeded ? Qt::ItemIsSelectable
                                    : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        cxGridAssemble->setItem(r, ColChoose, choose);
        const QStringList texts = {a.ProductName, a.UnitName,
                                   TDiningBillLineModel::QtyText(a.Quantity),
                                   FormatFloat(QStringLiteral("0.00"), a.Price)};
        // texts begins at ColName, the column after the box: column 1 takes texts[0] and ColPrice,
        // column 4, takes texts[3]. A new column needs its text at the matching place.
        for (int c = ColName; c < SideColumnCount; ++c) {
            auto* item = new QTableWidgetItem(texts.at(c - ColName));
            item->setForeground(color);
            cxGridAssemble->setItem(r, c, item);
        }
    }
    // With no components there is nothing to tick, so Confirm refuses such a set meal.
    lblNoComponents->setVisible(m_rows.isEmpty());
    cxGridAssemble->setVisible(!m_rows.isEmpty());
}

void TfmDiningItemCurrentPrice::CollectAssembles()
{
    // Confirm can run again after a refusal, so the former result is dropped first. Compulsory
    // rows are ticked from the start and come along by the same test.
    FAssembles->clear();
    for (int r = 0; r < m_rows.size(); ++r)
        if (cxGridAssemble->item(r, ColChoose)->checkState() == Qt::Checked)
            FAssembles->append(m_rows.at(r));
}

void TfmDiningItemCurrentPrice::ShowDishPage()
{
    // Index 0 is the dish page because the constructor adds it first.
    m_pages->setCurrentIndex(0);
}

void TfmDiningItemCurrentPrice::Confirm()
{
    if (!CheckEntries())
        return;
    // The ticks are collected before accept(), as LoadItemEdit does not fetch them afterwards. If
    // the rows are optional and none is ticked, the dialog turns to the side dishes, tells why and
    // stays open.
    if (FIsPackage && FAssembles) {
        CollectAssembles();
        if (FAssembles->isEmpty()) {
            m_pages->setCurrentIndex(1);
            tell(NoSideDishMessage());
            return;
        }
    }
    accept();
}
