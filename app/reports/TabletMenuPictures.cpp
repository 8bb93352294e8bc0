/*
 * Lets the user attach pictures to dishes and covers, and edit a dish's menu attributes. One
 * shared reader turns a chosen file into a stored-picture object under a per-kind rule, and the
 * window then uploads it inside a transaction. The selected dish ID and the selected cover ID
 * drive everything: a list click, a search or a refresh ends in a handler that compares or
 * replaces the ID and redraws the matching panel. Edited attributes belong to the dish whose ID is
 * held, so they must be saved before that ID changes. A change monitor tells user edits from
 * values the window fills in itself, and is switched off while it does so. Signal handlers run
 * their work through one guard that reports failures.
 */
#include "TabletMenuPictures.h"

#include "TabletMenuPages.h"
#include "TabletMenuViewImage.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDiningService.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmLongText.h"
#include "qmPinyin.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QToolBox>
#include <QVBoxLayout>
#include <cmath>

namespace DishPictureFile {

// The rule is built on the first call and lives until the program ends, so callers may keep the
// reference. The same holds for the two rules below.
const TRule& DishRule()
{
    // The type text is more than a label: Read compares it with "PRODUCT" to choose which size the
    // tip names.
    static const TRule rule{ProductService::kStoreAsIsFileSize, ProductService::kCompressWidth,
                            ProductService::kCompressHeight, QStringLiteral("PRODUCT")};
    return rule;
}

const TRule& CoverRule()
{
    // 819200 is 800 x 1024, which is the 800K that the tip in Read speaks of; the two must change
    // together.
    static const TRule rule{819200, 1600, 1200, QStringLiteral("FACE")};
    return rule;
}

const TRule& BackgroundRule()
{
    static const TRule rule{819200, 1600, 1200, QStringLiteral("PAGE_BKG")};
    return rule;
}

// Cancelling and accepting without a file both give an empty string, so callers need only one
// test.
QString ChooseFile(QWidget* parent, const QString& nameFilter)
{
    QFileDialog dialog(TqmWindows::GetWindows().DialogOwner(parent), QStringLiteral("上传图片"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(nameFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// Rounds to two decimals of a MiB. 512000 bytes / 1048576 is 0.488..., times 100 rounds to 49,
// which gives 0.49. The 'g' format drops trailing zeros, so 2097152 bytes show as "2M" and not
// "2.00M".
QString DishCompressToast(qint64 fileSize)
{
    const double mib = std::round(double(fileSize) / 1048576 * 100) / 100;
    return QStringLiteral("上传图片尺寸(") + QString::number(mib, 'g', 15) +
           QStringLiteral("M)大于500K，将进行自动压缩后上传...");
}

// Works in four steps: read the bytes within the limit, choose between storing as is and
// compressing, load the picture, then fill in the fields that describe it. The toast is set before
// the picture is loaded, but callers show it only after this returns, so a refused file shows no
// upload tip.
std::unique_ptr<TImageData> Read(const QString& fileName, const TRule& rule, QString& toast)
{
    const QString tooLarge =
        QStringLiteral("上传的图片文件不能大于15M。\r请用图片编辑软件(如ACDSee)缩小图片尺寸!");
    // Only the file itself is read, once, and never more than the limit:
    // what is checked is what is stored.
    QFile file(fileName);
    // A folder or a missing path fails isFile, so it gets the same message as a file that can't be
    // opened.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        throw EServiceException(QStringLiteral("无法读取文件：%1").arg(fileName));
    // Asks for one byte more than the limit. A file of exactly the limit passes, and a longer one
    // shows itself by that extra byte without being read to its end.
    const QByteArray bytes = file.read(ProductService::kMaxPictureFileSize + 1);
    if (bytes.size() > ProductService::kMaxPictureFileSize)
        throw EServiceException(tooLarge);
    auto image = std::make_unique<TImageData>();
    const qint64 size = bytes.size();
    TqmPicture picture;
    // The comparison is strict: for a dish, 511999 bytes are stored as they are and 512000 bytes
    // are compressed.
    if (size < rule.StoreAsIsBelow) {
        toast = QStringLiteral("开始上传图片...");
        // Puts the suffix in one form, with a dot and in lower case: "Soup.JPG" gives ".jpg". It
        // is used both to load the picture and as the stored suffix.
        const QString suffix = '.' + QFileInfo(fileName).suffix().toLower();
        picture = ProductService::LoadPicture(bytes, suffix);
        image->SetFileSuffix(suffix);
        image->FileSize = size;
    } else {
        toast = rule.ImageType != QLatin1String("PRODUCT")
                    ? QStringLiteral("上传图片尺寸大于800K，将进行自动压缩后上传...")
                    : DishCompressToast(size);
        // No suffix is passed here, since the file's name no longer matters: the suffix and size
        // stored below are taken from the compressed result, which may differ from the file in
        // both.
        picture = ProductService::CompressImage(ProductService::LoadPicture(bytes), rule.MaxWidth,
                                                rule.MaxHeight);
        if (picture.IsNull())
            throw EServiceException(ProductService::NotAPictureMessage());
        image->SetFileSuffix('.' + ProductService::GetGraphicFileFormat(picture));
        image->FileSize = ProductService::GetGraphicFileSize(picture);
    }
    image->SetGraphicImage(picture);
    image->FileType = QStringLiteral("IMG");
    image->ImageType = rule.ImageType;
    image->UpdateTime = TqmClock::Now();
    return image;
}

// The width and height come from the picture itself, the suffix and byte count from the stored
// fields. The English locale groups thousands with commas, so 2097152 bytes read "2,048kb".
QString InfoLine(const TImageData& image)
{
    const QImage& picture = image.GraphicImage().Image;
    return QStringLiteral("大小:") + QString::number(picture.width()) + QStringLiteral(" x ") +
           QString::number(picture.height()) + QStringLiteral("; 类型:") + image.FileSuffix() +
           QStringLiteral("; 大小:") + QLocale(QLocale::English).toString(image.FileSize / 1024) +
           QStringLiteral("kb");
}

} // namespace DishPictureFile

namespace {

// The text the list's IsImage column shows for a dish with a picture. IsRowGreen compares against
// it exactly, so the list's query or configuration must produce the same characters.
const QString kUploaded = QStringLiteral("[已上传]");
const QColor kUploadedColour(0, 128, 0);

// Rows of dishes with a picture are drawn in green.
class TUploadedRowDelegate : public QStyledItemDelegate {
public:
    TUploadedRowDelegate(const TfmDiningMenu* form, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_form(form)
    {
    }

protected:
    // The base class must run first, because it fills the palette that is changed here. Only the
    // row number is passed on, so the whole row turns green and not just the picture column.
    // Selected rows normally draw with the HighlightedText colour, which stays as it was.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_form->IsRowGreen(index.row()))
            option->palette.setColor(QPalette::Text, kUploadedColour);
    }

private:
    // Borrowed, not owned. The delegate is a child of the list's grid, which lives inside this
    // form.
    const TfmDiningMenu* m_form;
};

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(44);
    return b;
}

// The fixed size keeps the layout still whatever picture is shown, and showPicture scales to
// exactly this box.
QLabel* pictureBox(QWidget* parent)
{
    auto* box = new QLabel(parent);
    box->setFixedSize(320, 240);
    box->setAlignment(Qt::AlignCenter);
    box->setFrameShape(QFrame::Box);
    return box;
}

} // namespace

// Only builds and connects the widgets. The lists stay empty until DoLoadEntity, and the
// connections come last so that building the widgets doesn't set off the handlers.
TfmDiningMenu::TfmDiningMenu(QWidget* parent)
    : TqmEntityForm(parent)
{
    FPermissionID = QStringLiteral("_SETTING_SYS");
    setWindowTitle(QStringLiteral("电子菜谱设置"));
    resize(1100, 720);
    auto* root = new QHBoxLayout(this);
    tbNav = new QToolBox(this);
    tbNav->setFixedWidth(200);
    lstCategory = new QListWidget(tbNav);
    lstOther = new QListWidget(tbNav);
    tbNav->addItem(lstCategory, QStringLiteral("菜品图片"));
    tbNav->addItem(lstOther, QStringLiteral("封面等其他图片"));
    root->addWidget(tbNav);

    auto* pages = new QVBoxLayout;
    pages->addWidget(new QLabel(QStringLiteral("电子菜谱图片管理"), this));
    // The dish panel.
    pnlDish = new QWidget(this);
    auto* dish = new QHBoxLayout(pnlDish);
    auto* listSide = new QVBoxLayout;
    auto* searchRow = new QHBoxLayout;
    edtSearch = new QLineEdit(pnlDish);
    btnSearch = button(QStringLiteral("搜索"), pnlDish);
    searchRow->addWidget(edtSearch);
    searchRow->addWidget(btnSearch);
    listSide->addLayout(searchRow);
    qmListProduct = new TqmList(pnlDish);
    qmListProduct->setMinimumWidth(380);
    qmListProduct->XmlConfigFile = QStringLiteral("..\\Setting\\List\\ProductImageList.xml");
    listSide->addWidget(qmListProduct, 1);
    dish->addLayout(listSide, 1);
    auto* dishSide = new QVBoxLayout;
    // The dish's name is cut to the width of its picture: a long one never
    // widens the window past the screen.
    lblDish = new TqmElidedLabel(pnlDish);
    lblDish->setMaximumWidth(320);
    imgDish = pictureBox(pnlDish);
    // A QLabel has no click signal, so the mouse is watched through eventFilter, which opens the
    // full picture.
    imgDish->installEventFilter(this);
    lblDishInfo = new QLabel(pnlDish);
    auto* dishButtons = new QHBoxLayout;
    btnDishClear = button(QStringLiteral("清除图片"), pnlDish);
    btnDishUpload = button(QStringLiteral("上传图片"), pnlDish);
    dishButtons->addWidget(btnDishClear);
    dishButtons->addWidget(btnDishUpload);
    dishSide->addWidget(lblDish);
    dishSide->addWidget(imgDish);
    dishSide->addWidget(lblDishInfo);
    dishSide->addLayout(dishButtons);
    auto* attributes = new QGroupBox(QStringLiteral("菜品属性(可选内容)"), pnlDish);
    auto* form = new QFormLayout(attributes);
    edtMaterial = new QLineEdit(attributes);
    cbxTaste = new QComboBox(attributes);
    cbxTaste->setEditable(true);
    TqmKeepComboWidth(cbxTaste);
    edtDesc = new QPlainTextEdit(attributes);
    edtDesc->setMaximumHeight(80);
    auto* ladu = new QHBoxLayout;
    // A button's index is also its value: saveProperties stores the index as text, and showDish
    // uses the stored number as the index.
    for (int i = 0; i < 4; ++i) {
        rbLadu[i] = new QRadioButton(QString::number(i), attributes);
        ladu->addWidget(rbLadu[i]);
    }
    ladu->addWidget(new QLabel(QStringLiteral("(0不辣,3最辣)"), attributes));
    form->addRow(QStringLiteral("原料:"), edtMaterial);
    form->addRow(QStringLiteral("口味:"), cbxTaste);
    form->addRow(QStringLiteral("菜品描述:"), edtDesc);
    form->addRow(QStringLiteral("辣度:"), ladu);
    btnSaveProperty = button(QStringLiteral("保存"), attributes);
    form->addRow(btnSaveProperty);
    dishSide->addWidget(attributes);
    dishSide->addStretch();
    dish->addLayout(dishSide);
    pages->addWidget(pnlDish, 1);

    // The cover panel.
    pnlCover = new QWidget(this);
    auto* cover = new QHBoxLayout(pnlCover);
    grdCover = new QTableWidget(0, 5, pnlCover);
    grdCover->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("名称"),
                                         QStringLiteral("图片尺寸(kb)"), QStringLiteral("图片格式"),
                                         QStringLiteral("上传时间")});
    grdCover->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdCover->setSelectionBehavior(QAbstractItemView::SelectRows);
    cover->addWidget(grdCover, 1);
    auto* coverSide = new QVBoxLayout;
    imgCover = pictureBox(pnlCover);
    imgCover->installEventFilter(this);
    lblCoverInfo = new QLabel(pnlCover);
    auto* coverButtons = new QHBoxLayout;
    btnCoverClear = button(QStringLiteral("清除图片"), pnlCover);
    btnCoverUpload = button(QStringLiteral("上传图片"), pnlCover);
    coverButtons->addWidget(btnCoverClear);
    coverButtons->addWidget(btnCoverUpload);
    auto* note = new QLabel(QStringLiteral("可上传多张封面图片，在平板的“餐厅展示”中循环播放,"
                                           "还可作平板的“屏保”使用"),
                            pnlCover);
    note->setWordWrap(true);
    coverSide->addWidget(imgCover);
    coverSide->addWidget(lblCoverInfo);
    coverSide->addLayout(coverButtons);
    coverSide->addWidget(note);
    coverSide->addStretch();
    cover->addLayout(coverSide);
    pnlCover->hide();
    pages->addWidget(pnlCover, 1);
    root->addLayout(pages, 1);

    FPropertyDataChangeMonitor = new TqmDataChangeMonitor(this);
    // These stay disabled until there is something to act on: a picture to clear, or an edited
    // attribute to save.
    btnDishClear->setEnabled(false);
    btnCoverClear->setEnabled(false);
    btnSaveProperty->setEnabled(false);

    connect(lstCategory, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        command([&] { showCategory(lstCategory->row(item)); });
    });
    connect(lstOther, &QListWidget::itemClicked, this, [this] { command([&] { showCovers(); }); });
    // Changing the page by its header clicks no list item, so the first entry is selected and
    // shown here. Without this the right side would still show the other panel.
    connect(tbNav, &QToolBox::currentChanged, this, [this](int page) {
        command([&] {
            if (page == 0 && lstCategory->count() > 0) {
                lstCategory->setCurrentRow(0);
                showCategory(0);
            } else if (page == 1) {
                lstOther->setCurrentRow(0);
                showCovers();
            }
        });
    });
    connect(btnSearch, &QPushButton::clicked, this, [this] { command([&] { search(); }); });
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] { command([&] { search(); }); });
    connect(btnSaveProperty, &QPushButton::clicked, this, [this] {
        command([&] {
            if (FSelectedProductID.isEmpty())
                return;
            saveProperties(FSelectedProductID);
            ShowTipMessage(QStringLiteral("保存菜品属性成功！"));
        });
    });
    // The two upload handlers are connected without the guard because they call it themselves,
    // after the file dialog has closed.
    connect(btnDishUpload, &QPushButton::clicked, this, [this] { uploadDishPicture(); });
    connect(btnDishClear, &QPushButton::clicked, this,
            [this] { command([&] { clearDishPicture(); }); });
    connect(btnCoverUpload, &QPushButton::clicked, this, [this] { uploadCoverPicture(); });
    connect(btnCoverClear, &QPushButton::clicked, this,
            [this] { command([&] { clearCoverPicture(); }); });
    connect(grdCover, &QTableWidget::currentCellChanged, this,
            [this] { command([&] { onCoverChanged(); }); });
    // The only place that enables the save button, so it becomes available only through an edit
    // the monitor reports.
    connect(FPropertyDataChangeMonitor, &TqmDataChangeMonitor::OnMonitorDataChange, this,
            [this] { btnSaveProperty->setEnabled(true); });
}

TfmDiningMenu::~TfmDiningMenu() = default;

// The result tells the caller whether the work went through; uploadDishPicture refreshes the list
// only then. The template can be defined here because it is private and used only in this source
// file.
template <class Work>
bool TfmDiningMenu::command(Work&& work)
{
    // A failed read or write of the book is told; the window keeps its state.
    return TqmGuarded(this, std::forward<Work>(work));
}

// Registers the editors that saveProperties reads. A new attribute editor must be added here too,
// or its edits neither enable the save button nor get saved when the user moves to another dish.
void TfmDiningMenu::InitForm()
{
    TqmEntityForm::InitForm();
    FPropertyDataChangeMonitor->AddMonitorItem(edtMaterial);
    FPropertyDataChangeMonitor->AddMonitorItem(cbxTaste);
    FPropertyDataChangeMonitor->AddMonitorItem(edtDesc);
    for (QRadioButton* rb : rbLadu)
        FPropertyDataChangeMonitor->AddMonitorItem(rb);
}

// The order matters: the list is loaded before its column information, grid and selection model
// are used, and the row handler is connected before the first category is shown.
bool TfmDiningMenu::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    qmListProduct->Load();
    // If the list's configuration has no such column, the index stays -1 and IsRowGreen answers
    // false for every row.
    if (const TqmListColumnInfo* column =
            qmListProduct->ListInfo()->GetColumnByID(QStringLiteral("IsImage")))
        FColumnItemIsImage = static_cast<int>(qmListProduct->ListInfo()->Columns().indexOf(column));
    // A view doesn't take ownership of its delegate, so the grid is made the delegate's parent and
    // deletes it.
    qmListProduct->ListGrid()->setItemDelegate(
        new TUploadedRowDelegate(this, qmListProduct->ListGrid()));
    // The list's own handler of the focused row runs first: it was connected
    // first.
    connect(qmListProduct->ListGrid()->selectionModel(), &QItemSelectionModel::currentRowChanged,
            this, [this] { command([&] { onProductChanged(); }); });

    // The IDs are in item order, so a row of lstCategory is directly an index into this list.
    FImageCategoryIDs = TabletMenuPages::FillRootCategories(lstCategory);
    if (!FImageCategoryIDs.isEmpty()) {
        // Setting the row in code raises no itemClicked, so showCategory is called explicitly.
        lstCategory->setCurrentRow(0);
        showCategory(0);
        auto* coverItem = new QListWidgetItem(QStringLiteral("封面"), lstOther);
        coverItem->setData(Qt::UserRole, -10);
        coverItem->setSizeHint(QSize(180, 44));
    }
    // Guarded on its own: if the tastes can't be read, the user is told and the window still
    // opens, only without suggestions.
    command([&] { fillTastes(); });
    if (DataParamValue(params, QStringLiteral("OPEN_MODE")) != QLatin1String("ONLE_IMAGE"))
        setWindowState(windowState() | Qt::WindowMaximized);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Refills the suggestions without losing what is in the box. Clearing an editable combo empties
// its text and the first added item becomes current, so the text is put aside and set again.
void TfmDiningMenu::fillTastes()
{
    const QString typed = cbxTaste->currentText();
    // The monitor's former state is restored instead of simply switching it on, so a caller that
    // had turned it off finds it still off.
    const bool monitoring = FPropertyDataChangeMonitor->EnableMonitor();
    FPropertyDataChangeMonitor->SetEnableMonitor(false);
    cbxTaste->clear();
    const TqmDataSetPtr memos = TDiningService::getDiningMemoByType(TDiningService::MenuTasteMemo);
    for (memos->First(); !memos->Eof(); memos->Next())
        cbxTaste->addItem(memos->AsString(QStringLiteral("Memo")));
    cbxTaste->setCurrentText(typed);
    FPropertyDataChangeMonitor->SetEnableMonitor(monitoring);
}

// Reads the text the list displays, so a row's colour follows the list's data after a refresh and
// no separate record is kept.
bool TfmDiningMenu::IsRowGreen(int row) const
{
    if (FColumnItemIsImage < 0)
        return false;
    const QAbstractItemModel* model = qmListProduct->ListGrid()->model();
    return model->index(row, FColumnItemIsImage).data().toString() == kUploaded;
}

// An index outside the list is ignored. Otherwise the attributes on screen are saved, the list is
// filtered to the category, and the dish then selected is shown.
void TfmDiningMenu::showCategory(int index)
{
    if (index < 0 || index >= FImageCategoryIDs.size())
        return;
    // The page going first: for a moment both would count towards the
    // window's least size and grow it past the screen.
    pnlCover->hide();
    pnlDish->show();
    // Must come before the search, which moves the selection while the editors still hold the old
    // dish. The index is -1 until a category has been shown, so nothing is saved on the first
    // call.
    if (FImageCateLastSelectedLink >= 0 && !FSelectedProductID.isEmpty())
        saveProperties(FSelectedProductID);
    TqmListView* view = qmListProduct->ListView();
    // The category's IDs travel as bound values.
    view->FilterParams = TqmParameters();
    // AddList stores the IDs as parameters and returns the text that stands for them inside the In
    // (...) condition. The parameters were emptied just above, so those of the previous category
    // don't remain.
    const QString ids = view->FilterParams.AddList(
        QStringLiteral("ImgCat"),
        TProductCategoryService::GetChildCategoryIDList(FImageCategoryIDs.at(index)));
    edtSearch->clear();
    view->Search(QString(),
                 QStringLiteral(" P.ProductType = 'DISH_PRODUCT' AND P.IsDelete = 0"
                                " AND P.CategoryID In (") +
                     ids + ')',
                 QString());
    FImageCateLastSelectedLink = index;
    // Called directly so that the panel is right even if the search raised no row change. If the
    // row signal has already handled it, the ID comparison makes this second call return at once.
    onProductChanged();
}

// Searches the dishes of all categories, not just the chosen one. The parameters are emptied
// because this condition uses no category IDs.
void TfmDiningMenu::search()
{
    TqmListView* view = qmListProduct->ListView();
    view->FilterParams = TqmParameters();
    view->Search(edtSearch->text(),
                 QStringLiteral(" P.ProductType = 'DISH_PRODUCT' AND P.IsDelete = 0"), QString());
    onProductChanged();
}

// Runs for every change of the current row and also after searches, so it must bear repeated calls
// for the same dish.
void TfmDiningMenu::onProductChanged()
{
    const QString productID = qmListProduct->ListView()
                                  ->GetSelectedRecordItemValue(QStringLiteral("ProductID"))
                                  .toString();
    // The same dish keeps its editors untouched, so a refresh of the list doesn't wipe out text
    // being typed.
    if (productID == FSelectedProductID)
        return;
    // Saved under the old ID, since the editors still show the old dish. If the save throws, the
    // ID below isn't replaced and the user's input stays on screen.
    if (FPropertyDataChangeMonitor->Changed() && !FSelectedProductID.isEmpty())
        saveProperties(FSelectedProductID);
    FSelectedProductID = productID;
    showDish();
}

// Keeps the full-size picture for the viewer and shows a scaled copy. The proportions are kept:
// 1280 x 1024 becomes 300 x 240 in the 320 x 240 box, and smaller pictures are enlarged. A null
// image clears both the box and the kept picture.
void TfmDiningMenu::showPicture(QLabel* box, const TImageData* image)
{
    QImage& kept = box == imgDish ? m_dishImage : m_coverImage;
    kept = image ? image->GraphicImage().Image : QImage();
    if (kept.isNull())
        box->clear();
    else
        box->setPixmap(QPixmap::fromImage(
            kept.scaled(box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Empties all fields first and then fills in what the dish has, so nothing of the previous dish
// remains. Without a selected dish the panel simply stays empty.
void TfmDiningMenu::showDish()
{
    // Values set from here on are not user edits. If they were counted, just looking at a dish
    // would enable the save button and write it back on leaving.
    FPropertyDataChangeMonitor->SetEnableMonitor(false);
    lblDish->clear();
    showPicture(imgDish, nullptr);
    lblDishInfo->clear();
    btnDishClear->setEnabled(false);
    edtMaterial->clear();
    cbxTaste->setCurrentText(QString());
    edtDesc->clear();
    // An exclusive radio button can't be unchecked while it is the chosen one, so exclusivity is
    // lifted for a moment. This allows the state in which no spiciness is set.
    for (QRadioButton* rb : rbLadu)
        rb->setAutoExclusive(false), rb->setChecked(false), rb->setAutoExclusive(true);
    if (!FSelectedProductID.isEmpty()) {
        const TqmDataSetPtr product = TProductService::GetProductByID(FSelectedProductID);
        if (product && !product->IsEmpty())
            lblDish->setText(product->AsString(QStringLiteral("Code")) + '-' +
                             product->AsString(QStringLiteral("Name")));
        if (const std::unique_ptr<TImageData> image =
                TProductService::GetProductImage(FSelectedProductID)) {
            showPicture(imgDish, image.get());
            lblDishInfo->setText(DishPictureFile::InfoLine(*image));
            btnDishClear->setEnabled(true);
        }
        const TqmDataSetPtr props =
            TProductService::GetProductPropertyByProductID(FSelectedProductID);
        edtMaterial->setText(
            TProductService::GetProductPropertyValue(props.get(), TProductService::PropMaterial));
        cbxTaste->setCurrentText(
            TProductService::GetProductPropertyValue(props.get(), TProductService::PropTaste));
        edtDesc->setPlainText(
            TProductService::GetProductPropertyValue(props.get(), TProductService::PropDesc));
        bool ok = false;
        const int ladu =
            TProductService::GetProductPropertyValue(props.get(), TProductService::PropLadu)
                .toInt(&ok);
        // Only 0 to 3 have a button. An empty text fails the conversion and a stored "5" is out of
        // range; both leave all four unchecked, while "2" checks the third button.
        if (ok && ladu >= 0 && ladu <= 3)
            rbLadu[ladu]->setChecked(true);
    }
    btnSaveProperty->setEnabled(false);
    FPropertyDataChangeMonitor->SetEnableMonitor(true);
    // Starts the dish as unchanged, so moving on without an edit saves nothing.
    FPropertyDataChangeMonitor->SetChanged(false);
}

// Writes what the editors hold to the given dish, so it must be called while they still show that
// dish.
void TfmDiningMenu::saveProperties(const QString& productID)
{
    const QString taste = cbxTaste->currentText().trimmed();
    QString ladu;
    // With no button checked the text stays empty, which is stored as such and differs from "0",
    // not spicy.
    for (int i = 0; i < 4; ++i)
        if (rbLadu[i]->isChecked())
            ladu = QString::number(i);
    bool newTaste = false;
    // The attributes and a new taste entry are stored together: if either write fails, neither
    // remains.
    TqmInTransaction(*TqmSession::GetSession(), [&] {
        const TqmDataSetPtr props = TProductService::GetProductPropertyByProductID(productID);
        TProductService::PutProductPropertyValue(props.get(), productID, TProductService::PropTaste,
                                                 taste);
        TProductService::PutProductPropertyValue(
            props.get(), productID, TProductService::PropMaterial, edtMaterial->text().trimmed());
        TProductService::PutProductPropertyValue(props.get(), productID, TProductService::PropDesc,
                                                 edtDesc->toPlainText().trimmed());
        TProductService::PutProductPropertyValue(props.get(), productID, TProductService::PropLadu,
                                                 ladu);
        TProductService::SaveProductProperty(*props);
        // A taste typed for the first time joins the list of suggestions. It was trimmed above, so
        // blanks around a known taste don't create a second entry.
        if (!taste.isEmpty() &&
            !TDiningService::IsExistDiningMemo(taste, TDiningService::MenuTasteMemo)) {
            const TqmDataSetPtr memo = TDiningService::getDiningMemoByID(QString());
            memo->Append();
            memo->SetValue(QStringLiteral("Memo"), taste);
            memo->SetValue(QStringLiteral("ShortCode"), GetPinyin2(taste));
            memo->SetValue(QStringLiteral("MemoType"), TDiningService::MenuTasteMemo);
            memo->Post();
            TDiningService::SaveDiningMemo(memo.get());
            newTaste = true;
        }
    });
    // Done only after the transaction has succeeded, so the box never offers a taste that was not
    // stored.
    if (newTaste)
        fillTastes();
    // Must come before the refresh: if that moves the current row, onProductChanged runs again and
    // has to find nothing left to save.
    FPropertyDataChangeMonitor->SetChanged(false);
    btnSaveProperty->setEnabled(false);
    qmListProduct->ListView()->Refresh();
}

QString TfmDiningMenu::chooseFile()
{
    return DishPictureFile::ChooseFile(this, QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp)"));
}

// Does nothing without a selected dish or a chosen file. The panel is updated only after the
// transaction, so a failed upload leaves the former picture on screen.
void TfmDiningMenu::uploadDishPicture()
{
    if (FSelectedProductID.isEmpty())
        return;
    const QString fileName = chooseFile();
    if (fileName.isEmpty())
        return;
    // Taken once, so the picture goes to the dish that was selected here even if the member
    // changes meanwhile.
    const QString productID = FSelectedProductID;
    const bool uploaded = command([&] {
        QString toast;
        std::unique_ptr<TImageData> image =
            DishPictureFile::Read(fileName, DishPictureFile::DishRule(), toast);
        ShowTipMessage(toast);
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            // A false result means the dish is gone. Throwing inside the transaction undoes it and
            // brings the message to the user.
            if (!TProductService::UploadProductImage(*image, productID))
                throw EServiceException(QStringLiteral("该菜品已不存在或已被删除！"));
        });
        showPicture(imgDish, image.get());
        lblDishInfo->setText(DishPictureFile::InfoLine(*image));
        btnDishClear->setEnabled(true);
        ShowTipMessage(QStringLiteral("上传图片成功！"));
    });
    // Guarded separately, so a failing refresh is reported by itself and doesn't look like a
    // failed upload. The refresh lets the row turn green.
    if (uploaded)
        command([&] { qmListProduct->ListView()->Refresh(); });
}

void TfmDiningMenu::clearDishPicture()
{
    if (FSelectedProductID.isEmpty())
        return;
    // Deleting comes first: if it throws, the picture stays on screen and can still be cleared.
    TProductService::DeleteProductImage(FSelectedProductID);
    qmListProduct->ListView()->Refresh();
    // The refresh doesn't do this: with the same dish still selected, onProductChanged returns
    // without redrawing.
    showPicture(imgDish, nullptr);
    btnDishClear->setEnabled(false);
    lblDishInfo->clear();
}

// Rebuilds the whole grid and returns to the cover that was selected. With covers A, B and C and B
// kept, row 1 is selected; if the kept ID is no longer there, the first row is.
void TfmDiningMenu::showCovers()
{
    pnlDish->hide();
    pnlCover->show();
    const QString keep = FSelectedOtherImageID;
    const TqmDataSetPtr covers = TProductService::GetOtherImageList();
    // Emptying and filling the grid would otherwise run onCoverChanged in between, replacing the
    // selected ID and loading pictures needlessly. It is called once at the end instead.
    const QSignalBlocker block(grdCover);
    grdCover->setRowCount(0);
    int row = 0;
    int focus = -1;
    for (covers->First(); !covers->Eof(); covers->Next(), ++row) {
        grdCover->insertRow(row);
        // The order must match the grid's headers, and the ID must stay first because
        // onCoverChanged reads it from column 0.
        const QStringList cells{covers->AsString(QStringLiteral("ImageID")),
                                covers->AsString(QStringLiteral("TypeName")),
                                covers->AsString(QStringLiteral("FileSizeKb")),
                                covers->AsString(QStringLiteral("FileSuffix")),
                                covers->AsDateTime(QStringLiteral("UpdateTime"))
                                    .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))};
        for (int c = 0; c < cells.size(); ++c)
            grdCover->setItem(row, c, new QTableWidgetItem(cells.at(c)));
        if (cells.at(0) == keep)
            focus = row;
    }
    if (grdCover->rowCount() > 0)
        grdCover->setCurrentCell(focus >= 0 ? focus : 0, 0);
    onCoverChanged();
}

// Takes the selected ID from the grid; an empty grid gives an empty ID and an empty panel.
void TfmDiningMenu::onCoverChanged()
{
    const int row = grdCover->currentRow();
    FSelectedOtherImageID =
        row >= 0 && grdCover->item(row, 0) ? grdCover->item(row, 0)->text() : QString();
    // Cleared before loading, so a cover whose picture is missing or can't be read doesn't show
    // the previous one.
    showPicture(imgCover, nullptr);
    btnCoverClear->setEnabled(false);
    lblCoverInfo->clear();
    if (FSelectedOtherImageID.isEmpty())
        return;
    if (const std::unique_ptr<TImageData> image =
            TProductService::GetImageData(FSelectedOtherImageID)) {
        showPicture(imgCover, image.get());
        lblCoverInfo->setText(DishPictureFile::InfoLine(*image));
        btnCoverClear->setEnabled(true);
    }
}

// Needs no selected cover, because the upload adds a picture of its own and doesn't use the
// selected ID.
void TfmDiningMenu::uploadCoverPicture()
{
    const QString fileName = chooseFile();
    if (fileName.isEmpty())
        return;
    command([&] {
        QString toast;
        std::unique_ptr<TImageData> image =
            DishPictureFile::Read(fileName, DishPictureFile::CoverRule(), toast);
        ShowTipMessage(toast);
        TqmInTransaction(*TqmSession::GetSession(),
                         [&] { TProductService::UploadImageData(*image); });
        // The new picture's ID becomes the selected one, so showCovers puts the focus on its row.
        FSelectedOtherImageID = image->ImageID;
        showCovers();
    });
}

void TfmDiningMenu::clearCoverPicture()
{
    if (FSelectedOtherImageID.isEmpty())
        return;
    TProductService::DeleteImage(FSelectedOtherImageID);
    // With the ID emptied, showCovers finds no row to return to and selects the first cover that
    // is left.
    FSelectedOtherImageID.clear();
    showCovers();
}

// Opens the viewer with the kept full-size picture, not the scaled one in the box. An empty box
// does nothing, and the event is passed on to the base class in either case.
bool TfmDiningMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == imgDish && !m_dishImage.isNull())
            TfmViewImage::LoadForm(m_dishImage);
        else if (watched == imgCover && !m_coverImage.isNull())
            TfmViewImage::LoadForm(m_coverImage);
    }
    return TqmEntityForm::eventFilter(watched, event);
}

// The clean-up runs after the base class has handled the closing and is guarded, so a failure is
// reported without an exception leaving the close handler.
void TfmDiningMenu::DoFormClose(QCloseEvent* event)
{
    TqmEntityForm::DoFormClose(event);
    // Pictures nothing refers to any more go with the window.
    command([] { TProductService::ClearInvalidateImage(); });
}
