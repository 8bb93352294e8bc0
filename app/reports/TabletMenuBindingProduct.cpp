/*
 * Lets the user bind products of a category to a place on a menu page, with the candidates on the
 * left and the choice on the right. Open first records which products are taken elsewhere, then
 * fills both grids; fillProducts runs again for each change of the search text and marks the taken
 * rows. The grids are also the data store: hidden columns carry the product and picture IDs, and
 * ChosenIDs reads the result from the right grid. Nothing is saved here, as LoadForm only hands
 * the chosen IDs back after OK.
 */
#include "TabletMenuBindingProduct.h"

#include "TabletMenuDialogParts.h"
#include "TabletMenuViewImage.h"
#include "qmGuarded.h"
#include "qmMenuLayoutService.h"
#include "qmProductService.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QColor kBoundElsewhere(108, 108, 108);

// Rows are selected whole, one at a time, and can't be edited. The cell texts are later read back
// as IDs, so an edit by the user would corrupt the result.
QTableWidget* grid(const QStringList& headers, QWidget* parent)
{
    auto* g = new QTableWidget(0, headers.size(), parent);
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(36);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

} // namespace

using namespace TabletMenuDialogParts;

TfmBindingProduct::TfmBindingProduct(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("绑定菜品"));
    resize(900, 600);
    auto* root = new QVBoxLayout(this);
    edtSearch = new QLineEdit(this);
    edtSearch->setMinimumHeight(36);
    edtSearch->setPlaceholderText(QStringLiteral("查找菜品"));
    root->addWidget(edtSearch);
    auto* middle = new QHBoxLayout;
    grdProducts = grid({QStringLiteral("可选菜品"), QStringLiteral("是否已绑定"),
                        QStringLiteral("ProductID"), QStringLiteral("ImageID")},
                       this);
    // Columns 2 and 3 hold the ProductID and ImageID that choose and showPicture read by number.
    // They are hidden, not left out, and changing the column order means changing those methods
    // and the cells in fillProducts too.
    grdProducts->setColumnHidden(2, true);
    grdProducts->setColumnHidden(3, true);
    grdProducts->setColumnWidth(0, 220);
    middle->addWidget(grdProducts, 2);
    auto* buttons = new QVBoxLayout;
    btnChoose = DialogButton(QStringLiteral("选择绑定->"), this);
    btnRemove = DialogButton(QStringLiteral("<-取消绑定"), this);
    buttons->addStretch();
    buttons->addWidget(btnChoose);
    buttons->addWidget(btnRemove);
    buttons->addStretch();
    middle->addLayout(buttons);
    grdChosen = grid({QStringLiteral("已选菜品"), QStringLiteral("ID")}, this);
    grdChosen->setColumnHidden(1, true);
    middle->addWidget(grdChosen, 1);
    auto* pictureBox = new QVBoxLayout;
    imgPicture = new QLabel(this);
    imgPicture->setFixedSize(200, 160);
    imgPicture->setAlignment(Qt::AlignCenter);
    // Needed for eventFilter to see clicks on the picture, since QLabel has no clicked signal.
    imgPicture->installEventFilter(this);
    lblPicture = new QLabel(QStringLiteral("菜品没有图片"), this);
    lblPicture->setWordWrap(true);
    pictureBox->addWidget(imgPicture);
    pictureBox->addWidget(lblPicture);
    pictureBox->addStretch();
    middle->addLayout(pictureBox);
    root->addLayout(middle, 1);
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    root->addLayout(ButtonRow(btnOK, btnCancel));

    // Each change of the text runs the product query again, inside the guard.
    connect(edtSearch, &QLineEdit::textChanged, this,
            [this](const QString& text) { TqmGuarded(this, [&] { fillProducts(text); }); });
    connect(btnChoose, &QPushButton::clicked, this, [this] { choose(); });
    connect(grdProducts, &QTableWidget::cellDoubleClicked, this, [this] { choose(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { removeChosen(); });
    connect(grdChosen, &QTableWidget::cellDoubleClicked, this, [this] { removeChosen(); });
    connect(grdProducts, &QTableWidget::currentCellChanged, this,
            [this] { TqmGuarded(this, [&] { showPicture(); }); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Prepares the dialog for one place on the page. bindingIDs are the products of this place,
// pageBindingIDs those of the page as it now stands. The category and the map of taken products
// must be set before fillProducts, which reads both.
void TfmBindingProduct::Open(const QStringList& bindingIDs, const QStringList& pageBindingIDs,
                             int pageNo, const QString& categoryID, int maxBindingNum)
{
    FCategoryID = categoryID;
    FPageNo = pageNo;
    // A limit below 1 is raised to 1, so there is room for at least one product.
    FMaxBindingNum = std::max(1, maxBindingNum);
    FBindingProductIDKey.clear();
    // Stored bindings of this same page are skipped, because pageBindingIDs gives the page's
    // current state and may differ from what is stored.
    for (const TProduct& p : TMenuLayoutService::GetLayoutBindingIDs(categoryID))
        if (p.PageNo != pageNo)
            FBindingProductIDKey.insert(p.ProductID, p.PageNo);
    // Products bound at other places of this page count as taken too. With pageNo 2,
    // pageBindingIDs {A, B} and bindingIDs {A}, B is entered for page 2 and can't be chosen, while
    // A belongs to this place and gets no entry from this loop. An entry made here replaces one
    // from the loop above, so this page is the one displayed.
    for (const QString& id : pageBindingIDs)
        if (!bindingIDs.contains(id))
            FBindingProductIDKey.insert(id, pageNo);
    fillProducts(QString());
    grdChosen->setRowCount(0);
    for (const QString& id : bindingIDs)
        addChosen(grdChosen->rowCount(), id, TProductService::GetProductNameByID(id, true));
}

// Rebuilds the left grid for a search text, where an empty text is used for the first fill. The
// grid is emptied before the query, so a null data set leaves it empty. The right grid isn't
// touched, so choices survive a new search.
void TfmBindingProduct::fillProducts(const QString& search)
{
    grdProducts->setRowCount(0);
    const TqmDataSetPtr ds = TProductService::GetSearchCategoryAllProduct(FCategoryID, search);
    if (!ds)
        return;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const QString id = ds->AsString(QStringLiteral("ProductID"));
        const int row = grdProducts->rowCount();
        grdProducts->insertRow(row);
        const auto bound = FBindingProductIDKey.constFind(id);
        const bool isBound = bound != FBindingProductIDKey.constEnd();
        // Page numbers are counted from 0 inside and from 1 on screen, so a product bound on page
        // 2 reads "第3页已绑定".
        const QString state = isBound ? QStringLiteral("第") + QString::number(*bound + 1) +
                                            QStringLiteral("页已绑定")
                                      : QStringLiteral("<可选>");
        const QStringList cells{ds->AsString(QStringLiteral("CodeName")), state, id,
                                ds->AsString(QStringLiteral("ImageID"))};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // Every cell carries the flag, so choose can test column 0 without comparing the
            // displayed text.
            item->setData(Qt::UserRole, isBound);
            if (isBound)
                item->setForeground(kBoundElsewhere);
            grdProducts->setItem(row, c, item);
        }
    }
}

// Sets both cells of the row at once; choose and ChosenIDs read column 1 without a null check and
// depend on this.
void TfmBindingProduct::addChosen(int row, const QString& id, const QString& name)
{
    grdChosen->insertRow(row);
    grdChosen->setItem(row, 0, new QTableWidgetItem(name));
    grdChosen->setItem(row, 1, new QTableWidgetItem(id));
}

// Moves the current candidate to the right grid. It does nothing without a current row or for a
// product that is taken elsewhere. One already chosen is only focused, so an ID isn't added twice.
void TfmBindingProduct::choose()
{
    const int row = grdProducts->currentRow();
    if (row < 0 || grdProducts->item(row, 0)->data(Qt::UserRole).toBool())
        return;
    const QString id = grdProducts->item(row, 2)->text();
    const QString name = grdProducts->item(row, 0)->text();
    for (int r = 0; r < grdChosen->rowCount(); ++r)
        if (grdChosen->item(r, 1)->text() == id) {
            grdChosen->setCurrentCell(r, 0);
            grdChosen->setFocus();
            return;
        }
    if (grdChosen->rowCount() < FMaxBindingNum) {
        addChosen(grdChosen->rowCount(), id, name);
        grdChosen->setCurrentCell(grdChosen->rowCount() - 1, 0);
        return;
    }
    // At the limit the focused choice gives way to the new one.
    const int replaced = std::max(0, grdChosen->currentRow());
    grdChosen->removeRow(replaced);
    addChosen(replaced, id, name);
    grdChosen->setCurrentCell(replaced, 0);
}

void TfmBindingProduct::removeChosen()
{
    const int row = grdChosen->currentRow();
    if (row < 0)
        return;
    grdChosen->removeRow(row);
    // Keeps a row current so that the button can be pressed repeatedly. Removing the last of three
    // rows (row 2) leaves two, and min(2, 1) selects row 1; removing row 0 selects the row that
    // moved up into its place.
    if (grdChosen->rowCount() > 0)
        grdChosen->setCurrentCell(std::min(row, grdChosen->rowCount() - 1), 0);
}

// Resets the text, label and m_picture first, so each early return below leaves the "no picture"
// state and the previous product's picture can't linger.
void TfmBindingProduct::showPicture()
{
    lblPicture->setText(QStringLiteral("菜品没有图片"));
    imgPicture->clear();
    m_picture = QImage();
    const int row = grdProducts->currentRow();
    // The row is -1 when no cell is current, as after the grid has been emptied for a new search.
    if (row < 0)
        return;
    const QString imageID = grdProducts->item(row, 3)->text();
    if (imageID.isEmpty())
        return;
    const std::unique_ptr<TImageData> image = TProductService::GetImageData(imageID);
    if (!image || image->GraphicImage().IsNull())
        return;
    m_picture = image->GraphicImage().Image;
    imgPicture->setPixmap(QPixmap::fromImage(m_picture).scaled(
        imgPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The size is divided as a whole number, dropping the rest, and grouped in the English way:
    // 1536000 bytes are shown as "1,500kb".
    lblPicture->setText(QStringLiteral("类型:") + image->FileSuffix() + QStringLiteral(";尺寸:") +
                        QString::number(m_picture.width()) + 'x' +
                        QString::number(m_picture.height()) + QStringLiteral("; ") +
                        QLocale(QLocale::English).toString(image->FileSize / 1024) +
                        QStringLiteral("kb"));
}

bool TfmBindingProduct::eventFilter(QObject* watched, QEvent* event)
{
    // A single click is enough here. m_picture holds the unscaled image and is null while no
    // picture is shown, which keeps the viewer from opening empty.
    if (watched == imgPicture && event->type() == QEvent::MouseButtonRelease && !m_picture.isNull())
        TfmViewImage::LoadForm(m_picture);
    return QDialog::eventFilter(watched, event);
}

// Returns the IDs from top to bottom, so the order in the grid is the order the caller gets.
QStringList TfmBindingProduct::ChosenIDs() const
{
    QStringList ids;
    for (int r = 0; r < grdChosen->rowCount(); ++r)
        ids << grdChosen->item(r, 1)->text();
    return ids;
}

// bindingIDs goes in as the present choice and is replaced only on OK; an empty list then means
// that all bindings of this place were removed.
bool TfmBindingProduct::LoadForm(QStringList& bindingIDs, const QStringList& pageBindingIDs,
                                 int pageNo, const QString& categoryID, int maxBindingNum)
{
    TfmBindingProduct form(TqmWindows::GetWindows().DialogOwner());
    form.Open(bindingIDs, pageBindingIDs, pageNo, categoryID, maxBindingNum);
    if (form.exec() != QDialog::Accepted)
        return false;
    bindingIDs = form.ChosenIDs();
    return true;
}
