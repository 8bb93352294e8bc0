/*
 * Edits how this station prints receipts, kitchen tickets, per-category stall tickets and pass
 * tickets, in one window of four tabs. Loading fills the controls from the setting service and
 * keeps two category datasets in memory; the stall tab has one set of controls for the whole
 * category list, so showCategory stores the category being left before it shows the next.
 * FLastSelectedLink says whose values those controls hold, and FLockCategory silences the list and
 * radio handlers while code moves them. Saving validates, copies the controls into datasets,
 * writes them in one transaction and then refreshes the caches and waiting print tasks. The logo
 * is apart from this and changes at once.
 */
#include "PrintSetting.h"

#include "DialogButtons.h"
#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmFunc.h"
#include "qmPosSiteService.h"
#include "qmPrintTask.h"
#include "qmPrintTaskClient.h"
#include "qmPrinterCache.h"
#include "qmProductCategoryService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The site under which the settings common to all stations are stored. WriteEntity passes either
// this or FSiteID for a value, which is what keeps printer names and widths per station.
const QString kShared = TSettingService::SharedSite;
const QString kPosPrint = QStringLiteral("POS_PRINT");
const QString kBackPrint = QStringLiteral("BACK_PRINT");
const QString kTransPrint = QStringLiteral("TRANS_PRINT");

// The print program turns these into PDF files, so a station without a
// printer can still print (and be tried out).
const QStringList kPdfTargets = PrintPdfTargetNames();

const QString kWidthMessage = QStringLiteral("选择的打印机的幅面!");
const QString kTicketKindMessage = QStringLiteral("需要选择总单或分单打印!");

// The settings hold flags as the texts Y and N; the category dataset holds its flags as 1 and 0,
// so storeCategory does not use this.
QString yn(const QCheckBox* box)
{
    return box->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
}

// Makes the edit for a number of copies. With singleDigit it takes one digit from 1 to 9, so
// neither 0 nor 12 can be typed; without it, as on the stall tab, any run of digits is taken. A
// validator restrains typing alone: text put in with setText is not checked, and an edit may still
// be left empty, which enableTicket deals with.
QLineEdit* copiesEdit(QWidget* parent, const QString& name, bool singleDigit)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(60);
    const QRegularExpression rx(singleDigit ? QStringLiteral("[1-9]") : QStringLiteral("\\d+"));
    edit->setValidator(new QRegularExpressionValidator(rx, edit));
    return edit;
}

QCheckBox* checkBox(QWidget* parent, const QString& caption, const QString& name)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QComboBox* comboBox(QWidget* parent, const QString& name, bool editable = false)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    box->setMinimumWidth(220);
    return box;
}

// Refills the list from the printers installed now, dropping names that showPrinter had added. Qt
// selects the first item when an empty box is filled, so showPrinter has to follow, or a station
// without a saved printer would seem to have chosen the first one.
void fillPrinters(QComboBox* box)
{
    box->clear();
    box->addItems(TfmPrintSetting::PrinterNames());
}

// Shows a saved printer; one that is no longer installed is shown all the
// same, so the check on saving names it instead of silently losing it.
void showPrinter(QComboBox* box, const QString& name)
{
    // No saved name means no choice. An editable box has its text emptied as well, so that a name
    // typed for another category does not stay.
    if (name.isEmpty()) {
        box->setCurrentIndex(-1);
        if (box->isEditable())
            box->setEditText(QString());
        return;
    }
    // The search is exact and case-sensitive, so a saved name that differs just in case gets an
    // entry of its own. Added entries stay in the list until fillPrinters runs again.
    int index = box->findText(name);
    if (index < 0) {
        box->addItem(name);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// The user sees EnumValue, while EnumKey travels as the item's data and is what gets saved.
// Without a dataset the list stays empty, widthOf then returns an empty text, and validation asks
// for a width.
void fillWidths(QComboBox* box, TqmDataSet* widths)
{
    box->clear();
    if (!widths)
        return;
    for (widths->First(); !widths->Eof(); widths->Next())
        box->addItem(widths->AsString(QStringLiteral("EnumValue")),
                     widths->AsString(QStringLiteral("EnumKey")));
}

// Some callers turn a numeric width into text, so "0" has to count as not set, just like an empty
// key. A key that is not in the list shows no choice either, as findData then returns -1.
void showWidth(QComboBox* box, const QString& key)
{
    box->setCurrentIndex(key.isEmpty() || key == QLatin1String("0") ? -1 : box->findData(key));
}

// Returns the key to save, not the text shown. An empty result means that no width is chosen, and
// the validation relies on that.
QString widthOf(const QComboBox* box)
{
    return box->currentIndex() < 0 ? QString() : box->currentData().toString();
}

// A count of none shows an empty edit, which becomes 1 once its ticket is
// chosen: the edits take 1 to 9.
QString copiesText(int copies)
{
    return copies > 0 ? QString::number(copies) : QString();
}

} // namespace

// Asks the system again at each call, so a printer installed while the window is open passes the
// check on saving even though the lists were filled before. The PDF targets come last.
QStringList TfmPrintSetting::PrinterNames()
{
    return QPrinterInfo::availablePrinterNames() + kPdfTargets;
}

// A PDF target counts as installed, although the system does not list it. Other names have to
// match an installed printer exactly.
bool TfmPrintSetting::IsPrinterInstalled(const QString& name)
{
    if (name.isEmpty())
        return false;
    return PrintPdfTarget(name).has_value() || QPrinterInfo::availablePrinterNames().contains(name);
}

TfmPrintSetting::TfmPrintSetting(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("fmPrintSetting"));
    setWindowTitle(QStringLiteral("打印设置（前台、后厨）"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    resize(820, 640);
    auto* column = new QVBoxLayout(this);
    auto* note =
        new QLabel(QStringLiteral("打印机名称和打印幅面按本机保存（各电脑的打印机名称不同），"
                                  "其他设置所有站点共用。"),
                   this);
    note->setWordWrap(true);
    column->addWidget(note);
    lblSite = new QLabel(this);
    lblSite->setObjectName(QStringLiteral("lblSite"));
    column->addWidget(lblSite);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    // The order of the tabs is part of the code: validation brings pages to the front by the
    // numbers 0 to 3 (receipt, kitchen, stalls, pass), and enableRules switches page 2 off by its
    // index. Adding or moving a tab means changing those numbers too.
    tabs->addTab(buildPosTab(), QStringLiteral(" 前台收银打印设置 "));
    back.page = buildKitchenTab(back, QStringLiteral("Back"));
    tabs->addTab(back.page, QStringLiteral(" 后厨打印设置（默认档口）"));
    tabs->addTab(buildCategoryTab(), QStringLiteral(" 后厨分档口打印（按菜品指定档口）"));
    trans.page = buildKitchenTab(trans, QStringLiteral("Trans"));
    tabs->addTab(trans.page, QStringLiteral(" 传菜打印设置 "));
    column->addWidget(tabs, 1);
    btnOk = NewDialogButton(QStringLiteral("确定"), QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnOk, btnCancel}));
    // The window closes when SaveEntity reports success; otherwise it stays open with the entries
    // as they are, so they can be corrected.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            close();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

QWidget* TfmPrintSetting::buildPosTab()
{
    auto* page = new QWidget(tabs);
    auto* column = new QVBoxLayout(page);
    chkPosPrinter =
        checkBox(page, QStringLiteral("启用前台收银打印"), QStringLiteral("chkPosPrinter"));
    column->addWidget(chkPosPrinter);
    auto* form = new QFormLayout;
    cbPosPrinter = comboBox(page, QStringLiteral("cbPosPrinter"));
    form->addRow(QStringLiteral("收银打印机:"), cbPosPrinter);
    cbPosWidth = comboBox(page, QStringLiteral("cbPosWidth"));
    form->addRow(QStringLiteral("打印幅面:"), cbPosWidth);
    edtPosTitle = new QLineEdit(page);
    edtPosTitle->setObjectName(QStringLiteral("edtPosTitle"));
    form->addRow(QStringLiteral("打印餐馆名称为:"), edtPosTitle);
    edtPosTitle1 = new QLineEdit(page);
    edtPosTitle1->setObjectName(QStringLiteral("edtPosTitle1"));
    edtPosTitle1->setPlaceholderText(QStringLiteral("(一般为订座电话)"));
    form->addRow(QStringLiteral("小票头第一行:"), edtPosTitle1);
    edtPosTitle2 = new QLineEdit(page);
    edtPosTitle2->setObjectName(QStringLiteral("edtPosTitle2"));
    edtPosTitle2->setPlaceholderText(QStringLiteral("(其他备用语)"));
    form->addRow(QStringLiteral("小票尾第一行:"), edtPosTitle2);
    edtPosTitle3 = new QLineEdit(page);
    edtPosTitle3->setObjectName(QStringLiteral("edtPosTitle3"));
    edtPosTitle3->setPlaceholderText(QStringLiteral("(一般为欢迎下次光临)"));
    form->addRow(QStringLiteral("小票尾第二行:"), edtPosTitle3);
    column->addLayout(form);
    auto* copies = new QHBoxLayout;
    copies->addWidget(new QLabel(QStringLiteral("前台收银单连续打印"), page));
    edtPosNumber = copiesEdit(page, QStringLiteral("edtPosNumber"), true);
    copies->addWidget(edtPosNumber);
    copies->addWidget(new QLabel(QStringLiteral("份"), page));
    copies->addStretch(1);
    column->addLayout(copies);
    auto* log = new QHBoxLayout;
    chkPrintPosLog = checkBox(page, QStringLiteral("允许餐台下单时打印点菜记录，连续打印"),
                              QStringLiteral("chkPrintPosLog"));
    log->addWidget(chkPrintPosLog);
    edtPosLogNumber = copiesEdit(page, QStringLiteral("edtPosLogNumber"), true);
    log->addWidget(edtPosLogNumber);
    log->addWidget(new QLabel(QStringLiteral("份"), page));
    log->addStretch(1);
    column->addLayout(log);
    chkPosCategory = checkBox(page, QStringLiteral("启用菜品分类打印（相同分类的菜品打在一起)"),
                              QStringLiteral("chkPosCategory"));
    column->addWidget(chkPosCategory);
    auto* logo = new QGroupBox(QStringLiteral("餐馆 Logo"), page);
    auto* logoRow = new QHBoxLayout(logo);
    imgLogo = new QLabel(logo);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    // The label is a preview of fixed size to which showLogo scales the picture. The picture
    // handed over for upload is not scaled.
    imgLogo->setFixedSize(200, 80);
    imgLogo->setToolTip(QStringLiteral("打印将按图片实际尺寸打印，请调整好图片尺寸"));
    logoRow->addWidget(imgLogo);
    btnLogoUpload = new QPushButton(QStringLiteral("上传"), logo);
    btnLogoUpload->setObjectName(QStringLiteral("btnLogoUpload"));
    btnLogoDelete = new QPushButton(QStringLiteral("删除"), logo);
    btnLogoDelete->setObjectName(QStringLiteral("btnLogoDelete"));
    logoRow->addWidget(btnLogoUpload);
    logoRow->addWidget(btnLogoDelete);
    logoRow->addStretch(1);
    column->addWidget(logo);
    column->addStretch(1);
    connect(btnLogoUpload, &QPushButton::clicked, this, [this] { uploadLogo(); });
    connect(btnLogoDelete, &QPushButton::clicked, this, [this] { deleteLogo(); });
    // Both boxes call enableRules, which works out the state of the whole window afresh, so the
    // handlers need not know which controls depend on which box.
    for (QCheckBox* box : {chkPosPrinter, chkPrintPosLog})
        connect(box, &QCheckBox::toggled, this, [this] { enableRules(); });
    return page;
}

// Builds the kitchen page and the pass page from one layout and leaves the controls in c, where
// loading, enabling, validating and saving find them. The kind goes into the object names:
// "chk%1Printer" becomes chkBackPrinter or chkTransPrinter. The page itself is returned, and the
// caller puts it into the struct.
QWidget* TfmPrintSetting::buildKitchenTab(TPrintTicketControls& c, const QString& kind)
{
    const bool isBack = kind == QLatin1String("Back");
    auto* page = new QWidget(tabs);
    auto* column = new QVBoxLayout(page);
    c.chkEnabled = checkBox(page,
                            isBack ? QStringLiteral("启用厨房打印")
                                   : QStringLiteral("启用传菜打印 (有传菜部门的餐厅可启用)"),
                            QStringLiteral("chk%1Printer").arg(kind));
    column->addWidget(c.chkEnabled);
    auto* form = new QFormLayout;
    c.cbPrinter = comboBox(page, QStringLiteral("cb%1Printer").arg(kind));
    form->addRow(isBack ? QStringLiteral("后厨打印机:") : QStringLiteral("传菜打印机:"),
                 c.cbPrinter);
    c.cbWidth = comboBox(page, QStringLiteral("cb%1Width").arg(kind));
    form->addRow(QStringLiteral("打印幅面:"), c.cbWidth);
    c.edtTitle = new QLineEdit(page);
    c.edtTitle->setObjectName(QStringLiteral("edt%1Title").arg(kind));
    TqmLimitTextsToColumns(QStringLiteral("SysSetting"),
                           {{c.edtTitle, QStringLiteral("SysValue")}});
    form->addRow(isBack ? QStringLiteral("小票副标题:") : QStringLiteral("副标题:"), c.edtTitle);
    column->addLayout(form);
    // Box and edit are references to the struct's own pointers, so the call fills the members of
    // c. The object names take both parts, as in chkTransTotal and edtTransTotalNumber for "Trans"
    // and "Total".
    auto addCopies = [&](QCheckBox*& box, QLineEdit*& edit, const QString& caption,
                         const QString& name) {
        auto* row = new QHBoxLayout;
        box = checkBox(page, caption, QStringLiteral("chk%1%2").arg(kind, name));
        row->addWidget(box);
        edit = copiesEdit(page, QStringLiteral("edt%1%2Number").arg(kind, name), true);
        row->addWidget(edit);
        row->addWidget(new QLabel(QStringLiteral("份"), page));
        row->addStretch(1);
        column->addLayout(row);
    };
    addCopies(c.chkTotal, c.edtTotalNumber,
              isBack ? QStringLiteral("打印后厨总单，并且一次打印")
                     : QStringLiteral("打印传菜总单，并且一次打印"),
              QStringLiteral("Total"));
    addCopies(c.chkPart, c.edtPartNumber,
              isBack ? QStringLiteral("打印后厨分单(按菜品)，并且一次打印")
                     : QStringLiteral("打印传菜分单，并且一次打印"),
              QStringLiteral("Part"));
    c.chkExpand = checkBox(page, QStringLiteral("点菜数量展开打印，每份打一条(如2份将打2条明细)"),
                           QStringLiteral("chk%1Expand").arg(kind));
    column->addWidget(c.chkExpand);
    c.chkCategory =
        checkBox(page,
                 isBack ? QStringLiteral("后厨总单启用\"菜品分类\"打印（相同分类菜品打在一起)")
                        : QStringLiteral("启用菜品分类打印（相同分类的菜品打在一起)"),
                 QStringLiteral("chk%1Category").arg(kind));
    column->addWidget(c.chkCategory);
    c.chkCatePart = checkBox(page,
                             isBack ? QStringLiteral("并且后厨总单按\"菜品分类\"进行分单")
                                    : QStringLiteral("并且传菜总单也按\"菜品分类\"分单打印"),
                             QStringLiteral("chk%1CatePart").arg(kind));
    column->addWidget(c.chkCatePart);
    // Just the pass has this box. In the other control sets nothing creates it, which is why
    // enableTicket tests each pointer before using it.
    if (!isBack) {
        c.chkPrintAll =
            checkBox(page, QStringLiteral("打印所有下单菜品，后厨不打印的菜品分类传菜也要打印"),
                     QStringLiteral("chkTransPrintAll"));
        column->addWidget(c.chkPrintAll);
    }
    column->addStretch(1);
    for (QCheckBox* box : {c.chkEnabled, c.chkTotal, c.chkPart, c.chkCategory})
        connect(box, &QCheckBox::toggled, this, [this] { enableRules(); });
    return page;
}

// Builds the category list on the left and, on the right, the single set of controls that shows
// whichever category is selected. This set has no enabling box and no grouping boxes; the radio
// buttons decide whether its own printer settings apply.
QWidget* TfmPrintSetting::buildCategoryTab()
{
    auto* page = new QWidget(tabs);
    auto* row = new QHBoxLayout(page);
    grpCategory = new QGroupBox(QStringLiteral("菜品分类"), page);
    auto* left = new QVBoxLayout(grpCategory);
    lstCategory = new QListWidget(grpCategory);
    lstCategory->setObjectName(QStringLiteral("lstCategory"));
    lstCategory->setMinimumWidth(240);
    left->addWidget(lstCategory);
    row->addWidget(grpCategory);
    auto* right = new QVBoxLayout;
    rbCatePrint = new QRadioButton(
        QStringLiteral("本类别打印到 \" 默认\"后厨打印机 (采用前面的默认后厨打印设置)"), page);
    rbCatePrint->setObjectName(QStringLiteral("rbCatePrint"));
    rbCatePrintSpec = new QRadioButton(
        QStringLiteral("本类别打印到 \" 指定\"后厨打印机 (用于实现分档口出菜)"), page);
    rbCatePrintSpec->setObjectName(QStringLiteral("rbCatePrintSpec"));
    rbCateNot = new QRadioButton(QStringLiteral("本类别不打印到后厨 "), page);
    rbCateNot->setObjectName(QStringLiteral("rbCateNot"));
    for (QRadioButton* rb : {rbCatePrint, rbCatePrintSpec, rbCateNot}) {
        right->addWidget(rb);
        // Choosing another radio button fires toggled twice, off for the old one and on for the
        // new one, and the first is ignored so the work is done once. While FLockCategory is set,
        // showCategory is moving the buttons itself and calls enableRules at its end.
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (!on || FLockCategory)
                return;
            updateCategoryCaption();
            enableRules();
        });
    }
    grpCatePrinter = new QGroupBox(QStringLiteral("本菜品分类的档口打印设置"), page);
    auto* inGroup = new QVBoxLayout(grpCatePrinter);
    auto* form = new QFormLayout;
    // This printer box is editable, unlike those of the other tabs, so a name can be typed that is
    // not in the list. It still has to pass IsPrinterInstalled when the category is validated.
    cate.cbPrinter = comboBox(grpCatePrinter, QStringLiteral("cbCatePrinter"), true);
    form->addRow(QStringLiteral("后厨打印机:"), cate.cbPrinter);
    cate.cbWidth = comboBox(grpCatePrinter, QStringLiteral("cbCateWidth"));
    form->addRow(QStringLiteral("打印幅面:"), cate.cbWidth);
    cate.edtTitle = new QLineEdit(grpCatePrinter);
    cate.edtTitle->setObjectName(QStringLiteral("edtCateTitle"));
    TqmLimitTextsToColumns(QStringLiteral("ProductCategory"),
                           {{cate.edtTitle, QStringLiteral("PrintTitle")}});
    form->addRow(QStringLiteral("打印标题 : "), cate.edtTitle);
    inGroup->addLayout(form);
    auto addCopies = [&](QCheckBox*& box, QLineEdit*& edit, const QString& caption,
                         const QString& name) {
        auto* line = new QHBoxLayout;
        box = checkBox(grpCatePrinter, caption, QStringLiteral("chkCate%1").arg(name));
        line->addWidget(box);
        edit = copiesEdit(grpCatePrinter, QStringLiteral("edtCate%1Number").arg(name), false);
        line->addWidget(edit);
        line->addWidget(new QLabel(QStringLiteral("份"), grpCatePrinter));
        line->addStretch(1);
        inGroup->addLayout(line);
        connect(box, &QCheckBox::toggled, this, [this] { enableRules(); });
    };
    addCopies(cate.chkTotal, cate.edtTotalNumber, QStringLiteral("打印后厨总单，并且一次打印"),
              QStringLiteral("Total"));
    addCopies(cate.chkPart, cate.edtPartNumber,
              QStringLiteral("打印后厨分单(按菜品)，并且一次打印"), QStringLiteral("Part"));
    cate.chkExpand =
        checkBox(grpCatePrinter, QStringLiteral("点菜数量展开打印，每份打一条(如2份将打2条明细)"),
                 QStringLiteral("chkCateExpand"));
    inGroup->addWidget(cate.chkExpand);
    right->addWidget(grpCatePrinter);
    right->addStretch(1);
    row->addLayout(right, 1);
    cate.page = page;
    // Row -1 comes when the list has no current item, and the row already shown needs no work.
    // Loading again would first store the controls and then read them back.
    connect(lstCategory, &QListWidget::currentRowChanged, this, [this](int index) {
        if (FLockCategory || index < 0 || index == FLastSelectedLink)
            return;
        showCategory(index);
    });
    return page;
}

// Registers the controls whose edits the change monitor should notice. The kitchen and the pass
// share one loop; the stall controls are listed by hand because that set has no chkEnabled. A
// control added to the window is not watched until it is named here.
void TfmPrintSetting::InitForm()
{
    TqmEntityForm::InitForm();
    QList<QWidget*> watched{chkPosPrinter,  cbPosPrinter,        cbPosWidth,   edtPosTitle,
                            edtPosTitle1,   edtPosTitle2,        edtPosTitle3, edtPosNumber,
                            chkPrintPosLog, edtPosLogNumber,     rbCatePrint,  rbCatePrintSpec,
                            rbCateNot,      cate.cbPrinter,      cate.cbWidth, cate.edtTitle,
                            cate.chkTotal,  cate.edtTotalNumber, cate.chkPart, cate.edtPartNumber};
    for (TPrintTicketControls* c : {&back, &trans})
        watched << c->chkEnabled << c->cbPrinter << c->cbWidth << c->edtTitle << c->chkTotal
                << c->edtTotalNumber << c->chkPart << c->edtPartNumber;
    for (QWidget* w : watched)
        FDataChangeMonitor->AddMonitorItem(w);
}

// Only reports success: filling the lists and controls is left to DoLoadEntity.
bool TfmPrintSetting::ClearEntity()
{
    return true;
}

// Fills a kitchen or pass page from its stored settings; the pass's extra IsPrintAll is left to
// the caller. Changing a box here already runs enableRules on a half-filled page, which does no
// harm to the counts because each text is set after its box. The enableRules call that ends the
// loading settles the rest: an enabled ticket stored with a total but a count of 0 gets an empty
// edit here and then "1", and a stored chkCatePart without chkCategory is unticked.
void TfmPrintSetting::loadTicket(TPrintTicketControls& c, const TqmBackPrinterInfo& info)
{
    c.chkEnabled->setChecked(info.IsPrinter);
    showPrinter(c.cbPrinter, info.Printer);
    showWidth(c.cbWidth, QString::number(info.PrintWidth));
    c.edtTitle->setText(info.PrintTitle);
    c.chkTotal->setChecked(info.IsBackPrintTotal);
    c.edtTotalNumber->setText(copiesText(info.BackPrintTotalNumber));
    c.chkPart->setChecked(info.IsBackPrintPart);
    c.edtPartNumber->setText(copiesText(info.BackPrintPartNumber));
    c.chkExpand->setChecked(info.IsPrintNumberExpend);
    c.chkCategory->setChecked(info.IsCategory);
    c.chkCatePart->setChecked(info.IsBackPrintTotalCatePart);
}

// Loads the settings of the local station; entityID plays no part here and is just handed on to
// the base class. The monitor and the category handlers are off while the controls are filled, so
// that loading does not count as an edit.
bool TfmPrintSetting::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    FSiteID = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    FDataChangeMonitor->SetEnableMonitor(false);
    FLockCategory = true;

    // The lists have to be filled before any value is shown: showPrinter and showWidth select
    // within them, and filling clears the selection.
    for (QComboBox* box : {cbPosPrinter, back.cbPrinter, cate.cbPrinter, trans.cbPrinter})
        fillPrinters(box);
    const TqmDataSetPtr widths = TCommonService::GetEnum(QStringLiteral("PRINT_WIDTH"));
    for (QComboBox* box : {cbPosWidth, back.cbWidth, cate.cbWidth, trans.cbWidth})
        fillWidths(box, widths.get());

    const TqmPosPrinterInfo pos = TSettingService::GetPosPrinterSettingInfo(FSiteID);
    chkPosPrinter->setChecked(pos.IsPrinter);
    showPrinter(cbPosPrinter, pos.Printer);
    showWidth(cbPosWidth, QString::number(pos.PrintWidth));
    edtPosTitle->setText(pos.PrintTitle);
    edtPosTitle1->setText(pos.PrintTitle1);
    edtPosTitle2->setText(pos.PrintTitle2);
    edtPosTitle3->setText(pos.PrintTitle3);
    edtPosNumber->setText(copiesText(pos.PrintNumber));
    chkPrintPosLog->setChecked(pos.IsPrintPosLog);
    edtPosLogNumber->setText(copiesText(pos.PosLogPrintNumber));
    chkPosCategory->setChecked(pos.IsCategory);
    loadTicket(back, TSettingService::GetBackPrinterSettingInfo(FSiteID));
    const TqmTransPrinterInfo transInfo = TSettingService::GetTransPrinterSettingInfo(FSiteID);
    loadTicket(trans, transInfo);
    trans.chkPrintAll->setChecked(transInfo.IsPrintAll);

    QImage logo;
    if (!TSettingService::GetLogoImage(logo).isEmpty())
        showLogo(logo);

    FCategoryDs = TProductCategoryService::GetRootCategory();
    FCategoryPrinterDs = TProductCategoryService::GetCategoryPrinter(FSiteID);
    if (!FCategoryDs || !FCategoryPrinterDs)
        return false;
    // A row of the list and the same index of FCategoryIDs mean the same category, and the rest of
    // the code turns a row into a category that way. Nothing may sort or remove rows in one
    // without the other.
    lstCategory->clear();
    FCategoryIDs.clear();
    for (FCategoryDs->First(); !FCategoryDs->Eof(); FCategoryDs->Next()) {
        // The ID goes in first because categoryCaption looks the category up through FCategoryIDs.
        // Its Locate also moves the cursor of the dataset this loop walks, but onto the row being
        // read, so the loop goes on from the right place.
        FCategoryIDs << FCategoryDs->AsString(QStringLiteral("CategoryID"));
        lstCategory->addItem(QString());
        lstCategory->item(lstCategory->count() - 1)
            ->setText(categoryCaption(lstCategory->count() - 1,
                                      FCategoryDs->AsString(QStringLiteral("BackPrintType"))));
    }
    // No category is in the controls yet. With an index left from an earlier load, showCategory
    // would store what the controls still hold into that category of the fresh dataset.
    FLastSelectedLink = -1;
    FLockCategory = false;
    if (!FCategoryIDs.isEmpty()) {
        // The row is selected under the lock and the category shown by a direct call, so it is
        // loaded exactly once, whether or not the selection sends a signal.
        FLockCategory = true;
        lstCategory->setCurrentRow(0);
        FLockCategory = false;
        showCategory(0);
    }

    lblSite->setText(QStringLiteral("本机所属站点:") +
                     TPosSiteService::GetPosSiteNameByID(FSiteID, true));
    // Runs before the monitor is switched on again, because enableRules may write a "1" into an
    // empty count or untick a box, and that should not pass for a change by the user.
    enableRules();
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Makes the list text from code, name and where the category prints: code 01, name 凉菜 and the type
// for an own printer give "01-凉菜 [指定后厨]". The type is a parameter, not read from the dataset,
// since the caption has to follow the radio buttons before they are stored. A type that is neither
// of the two named counts as the default kitchen. The call moves the cursor of FCategoryDs, so
// callers must locate their row again.
QString TfmPrintSetting::categoryCaption(int index, const QString& printType) const
{
    if (!FCategoryDs ||
        !FCategoryDs->Locate({QStringLiteral("CategoryID")}, {FCategoryIDs.value(index)}))
        return QString();
    QString caption = FCategoryDs->AsString(QStringLiteral("Code")) + QStringLiteral("-") +
                      FCategoryDs->AsString(QStringLiteral("Name"));
    if (printType == TqmBackPrinterInfo::PrintTypeSpec)
        caption += QStringLiteral(" [指定后厨]");
    else if (printType == TqmBackPrinterInfo::PrintTypeNot)
        caption += QStringLiteral(" [不打印]");
    else
        caption += QStringLiteral(" [默认后厨]");
    return caption;
}

// Reads the radio buttons as a stored type; with neither of the first two chosen, the category
// prints on the default kitchen printer, the same fallback as in categoryCaption and showCategory.
QString TfmPrintSetting::categoryPrintType() const
{
    if (rbCatePrintSpec->isChecked())
        return TqmBackPrinterInfo::PrintTypeSpec;
    if (rbCateNot->isChecked())
        return TqmBackPrinterInfo::PrintTypeNot;
    return TqmBackPrinterInfo::PrintTypePrint;
}

// Changes just the text in the list. The chosen type enters the dataset when storeCategory runs,
// on leaving the category or on saving.
void TfmPrintSetting::updateCategoryCaption()
{
    const int index = lstCategory->currentRow();
    if (index >= 0 && index < FCategoryIDs.size())
        lstCategory->item(index)->setText(categoryCaption(index, categoryPrintType()));
}

// Moves the stall controls from one category to another: it checks and stores the one being left,
// finds or creates the printer row of the new one, fills the controls and records the new index.
// Nothing is sent to the setting service here; the edits wait in the two datasets for WriteEntity.
void TfmPrintSetting::showCategory(int index)
{
    if (FLastSelectedLink >= 0) {
        // By now the list already stands on the new row, so a refusal has to set it back. Going
        // from row 2 to row 5 while row 2 has an own printer but no width returns the selection to
        // row 2, with the controls untouched and the hints shown.
        if (!validateCategory()) {
            qmValidate->ShowHint();
            FLockCategory = true;
            lstCategory->setCurrentRow(FLastSelectedLink);
            FLockCategory = false;
            return;
        }
        storeCategory();
    }
    const QString categoryID = FCategoryIDs.value(index);
    if (!FCategoryDs->Locate({QStringLiteral("CategoryID")}, {categoryID}))
        return;
    // A category without a printer row for this station gets one now. storeCategory gives up when
    // either dataset lacks the category, so without this row the category's other edits would be
    // dropped as well.
    if (!FCategoryPrinterDs->Locate({QStringLiteral("CategoryID")}, {categoryID})) {
        FCategoryPrinterDs->Append();
        FCategoryPrinterDs->SetValue(QStringLiteral("CategoryID"), categoryID);
        FCategoryPrinterDs->SetValue(QStringLiteral("PosSiteID"), FSiteID);
        FCategoryPrinterDs->Post();
    }
    // The former state is kept and restored, not simply switched on, because DoLoadEntity also
    // comes through here with the monitor off and needs it to stay off until it has finished.
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    FLockCategory = true;
    const QString type = FCategoryDs->AsString(QStringLiteral("BackPrintType"));
    // Exactly one of these three calls passes true, and that one does the work: Qt ignores
    // unticking the checked button of an exclusive set, and clears it when a sibling is checked.
    rbCatePrintSpec->setChecked(type == TqmBackPrinterInfo::PrintTypeSpec);
    rbCateNot->setChecked(type == TqmBackPrinterInfo::PrintTypeNot);
    rbCatePrint->setChecked(type != TqmBackPrinterInfo::PrintTypeSpec &&
                            type != TqmBackPrinterInfo::PrintTypeNot);
    // The printer and the width come from the station's own row, the title, ticket kinds and
    // counts from the category, which all stations share.
    showPrinter(cate.cbPrinter, FCategoryPrinterDs->AsString(QStringLiteral("BackPrinter")));
    showWidth(cate.cbWidth, FCategoryPrinterDs->AsString(QStringLiteral("PrintWidth")));
    cate.edtTitle->setText(FCategoryDs->AsString(QStringLiteral("PrintTitle")));
    cate.chkTotal->setChecked(FCategoryDs->AsBoolean(QStringLiteral("IsPrintTotal")));
    cate.edtTotalNumber->setText(FCategoryDs->AsString(QStringLiteral("PrintTotalNumber")));
    cate.chkPart->setChecked(FCategoryDs->AsBoolean(QStringLiteral("IsPrintPart")));
    cate.edtPartNumber->setText(FCategoryDs->AsString(QStringLiteral("PrintPartNumber")));
    cate.chkExpand->setChecked(FCategoryDs->AsBoolean(QStringLiteral("IsPrintNumberExpend")));
    FLockCategory = false;
    FDataChangeMonitor->SetEnableMonitor(monitor);
    // From here on the controls belong to the new category, so the index changes after they are
    // filled. enableRules must follow, because the radio handlers were locked and have not shown
    // or hidden the printer group.
    FLastSelectedLink = index;
    enableRules();
}

// Writes the controls into the category named by FLastSelectedLink, not into the list's current
// row: when the user selects another category, the list has already moved on while the controls
// still hold the former one.
void TfmPrintSetting::storeCategory()
{
    const QString categoryID = FCategoryIDs.value(FLastSelectedLink);
    if (!FCategoryDs || !FCategoryPrinterDs ||
        !FCategoryDs->Locate({QStringLiteral("CategoryID")}, {categoryID}) ||
        !FCategoryPrinterDs->Locate({QStringLiteral("CategoryID")}, {categoryID}))
        return;
    FCategoryDs->Edit();
    FCategoryDs->SetValue(QStringLiteral("BackPrintType"), categoryPrintType());
    FCategoryDs->SetValue(QStringLiteral("PrintTitle"), cate.edtTitle->text());
    FCategoryDs->SetValue(QStringLiteral("IsPrintTotal"), cate.chkTotal->isChecked() ? 1 : 0);
    FCategoryDs->SetValue(QStringLiteral("PrintTotalNumber"),
                          StringToInteger(cate.edtTotalNumber->text()));
    FCategoryDs->SetValue(QStringLiteral("IsPrintPart"), cate.chkPart->isChecked() ? 1 : 0);
    FCategoryDs->SetValue(QStringLiteral("PrintPartNumber"),
                          StringToInteger(cate.edtPartNumber->text()));
    FCategoryDs->SetValue(QStringLiteral("IsPrintNumberExpend"),
                          cate.chkExpand->isChecked() ? 1 : 0);
    FCategoryDs->Post();
    // The printer name and width go to the row of this station, so that another station can send
    // the same category to a printer known by a different name there.
    FCategoryPrinterDs->Edit();
    FCategoryPrinterDs->SetValue(QStringLiteral("BackPrinter"), cate.cbPrinter->currentText());
    FCategoryPrinterDs->SetValue(QStringLiteral("PrintWidth"),
                                 StringToInteger(widthOf(cate.cbWidth)));
    FCategoryPrinterDs->Post();
}

// Applies the on or off state to one set of ticket controls. It serves the kitchen, the pass and
// the stall set, which do not have the same members, hence the test for null.
void TfmPrintSetting::enableTicket(TPrintTicketControls& c, bool on)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{c.cbPrinter, c.cbWidth, c.edtTitle, c.chkTotal, c.chkPart,
                                         c.chkExpand, c.chkCategory, c.chkCatePart, c.chkPrintAll})
        if (w)
            w->setEnabled(on);
    // A count can be edited when the ticket is on and its kind is ticked. Ticking a kind with an
    // empty count puts in 1, while a 3 left from before stays 3; unticking disables the edit but
    // keeps its text.
    const auto copies = [on](QCheckBox* box, QLineEdit* edit) {
        const bool enabled = on && box->isChecked();
        edit->setEnabled(enabled);
        if (enabled && edit->text().trimmed().isEmpty())
            edit->setText(QStringLiteral("1"));
    };
    copies(c.chkTotal, c.edtTotalNumber);
    copies(c.chkPart, c.edtPartNumber);
    // Splitting by category builds on grouping by category, so unticking the grouping clears the
    // split too, even on a page that is off. chkCatePart has no handler that calls enableRules, so
    // clearing it does not lead back here.
    if (c.chkCategory) {
        if (!c.chkCategory->isChecked())
            c.chkCatePart->setChecked(false);
        c.chkCatePart->setEnabled(on && c.chkCategory->isChecked());
    }
}

// Derives the state of all controls from the boxes and radio buttons as they stand, without regard
// to what changed. It can therefore be called at any time and repeatedly, and a new dependency
// belongs here, not in a handler of its own.
void TfmPrintSetting::enableRules()
{
    const bool pos = chkPosPrinter->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cbPosPrinter, cbPosWidth, edtPosTitle,
                                                      edtPosTitle1, edtPosTitle2, edtPosTitle3,
                                                      edtPosNumber, chkPrintPosLog, chkPosCategory})
        w->setEnabled(pos);
    edtPosLogNumber->setEnabled(pos && chkPrintPosLog->isChecked());
    if (chkPrintPosLog->isChecked() && StringToInteger(edtPosLogNumber->text()) <= 0)
        edtPosLogNumber->setText(QStringLiteral("1"));
    enableTicket(back, back.chkEnabled->isChecked());
    enableTicket(trans, trans.chkEnabled->isChecked());
    // The stalls are a refinement of kitchen printing, so their page goes off with it.
    const bool kitchen = back.chkEnabled->isChecked();
    tabs->widget(2)->setEnabled(kitchen);
    grpCategory->setEnabled(kitchen && !FCategoryIDs.isEmpty());
    for (QWidget* w : std::initializer_list<QWidget*>{rbCatePrint, rbCatePrintSpec, rbCateNot})
        w->setEnabled(!FCategoryIDs.isEmpty());
    // The printer settings show just for a category with a printer of its own. The stall set has
    // no enabling box, so it is passed as on; while the page is disabled, Qt keeps the controls
    // inside it disabled all the same.
    grpCatePrinter->setVisible(rbCatePrintSpec->isChecked());
    enableTicket(cate, true);
}

// Checks one set of ticket controls and gathers all its hints instead of stopping at the first:
// with no printer, no width and neither kind ticked, four hints are added. Each failure brings the
// given tab to the front. The two texts are passed in because they name the printer concerned.
bool TfmPrintSetting::validateTicket(TPrintTicketControls& c, int tab, const QString& noPrinter,
                                     const QString& wrongPrinter)
{
    bool ok = true;
    const auto fail = [&](QWidget* control, const QString& text) {
        qmValidate->AddHint(control, text);
        tabs->setCurrentIndex(tab);
        ok = false;
    };
    if (PrinterNames().isEmpty())
        fail(c.cbPrinter, noPrinter);
    else if (!IsPrinterInstalled(c.cbPrinter->currentText().trimmed()))
        fail(c.cbPrinter, wrongPrinter);
    if (widthOf(c.cbWidth).isEmpty())
        fail(c.cbWidth, kWidthMessage);
    // Either box would satisfy the rule, so the hint is put on both.
    if (!c.chkTotal->isChecked() && !c.chkPart->isChecked()) {
        fail(c.chkTotal, kTicketKindMessage);
        fail(c.chkPart, kTicketKindMessage);
    }
    return ok;
}

// Checks the category now in the controls, and just when it has a printer of its own, since the
// other two types do not use these settings. Categories visited earlier were checked by
// showCategory on leaving them; one that was never shown keeps what was loaded.
bool TfmPrintSetting::validateCategory()
{
    if (FLastSelectedLink < 0 || !rbCatePrintSpec->isChecked())
        return true;
    return validateTicket(cate, 2,
                          QStringLiteral("你的机器上没有安装任何打印机，请安装菜品分类后厨打印机!"),
                          QStringLiteral("选择的打印机不正确,请选择菜品分类后厨打印机!"));
}

bool TfmPrintSetting::ValidateEntity()
{
    // Printer names and widths are stored under the site, so without one there is nowhere to put
    // them. An ID that has no site name counts as unset too. This cannot be cured in this window,
    // so a message is shown and the other checks are skipped.
    if (FSiteID.isEmpty() || TPosSiteService::GetPosSiteNameByID(FSiteID, true).isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral(
                "没指定本机所属的\"收银站点\"，请到\"收银设置\"中指定本机对应的\"收银站点\"!"),
            this);
        return false;
    }
    bool ok = true;
    // A section that is switched off is not checked, so a station without a receipt printer can
    // still save the rest.
    if (chkPosPrinter->isChecked()) {
        const auto fail = [&](QWidget* control, const QString& text) {
            qmValidate->AddHint(control, text);
            tabs->setCurrentIndex(0);
            ok = false;
        };
        if (PrinterNames().isEmpty())
            fail(cbPosPrinter, QStringLiteral("你的机器上没有安装任何打印机，请安装小票打印机!"));
        else if (!IsPrinterInstalled(cbPosPrinter->currentText().trimmed()))
            fail(cbPosPrinter, QStringLiteral("选择的打印机不正确,请选择收银打印机!"));
        if (widthOf(cbPosWidth).isEmpty())
            fail(cbPosWidth, kWidthMessage);
    }
    // The check stands before "&& ok" on purpose: with ok first, an earlier failure would skip the
    // call and its hints would be missing. The same holds for the pass and for the return below.
    // As each failing page comes to the front, the last one checked stays there; the order is
    // receipt, kitchen, pass, stall.
    if (back.chkEnabled->isChecked())
        ok = validateTicket(back, 1,
                            QStringLiteral("你的机器上没有安装任何打印机，请安装后厨打印机!"),
                            QStringLiteral("选择的打印机不正确,请选择后厨打印机!")) &&
             ok;
    if (trans.chkEnabled->isChecked())
        ok = validateTicket(trans, 3,
                            QStringLiteral("你的机器上没有安装任何打印机，请安装传菜打印机!"),
                            QStringLiteral("选择的打印机不正确,请选择传菜打印机!")) &&
             ok;
    return validateCategory() && ok;
}

namespace {

// The printer names this station prints on, each with where it stands
// (the receipt, the kitchen, the pass, a category's stall).
QList<std::pair<QString, QString>> stationPrinters(const QString& site,
                                                   TqmDataSet* categoryPrinters)
{
    // The first part of each pair names the place and lets followChangedPrinters match the lists
    // from before and after a save; for a stall it is the category ID. Without a category dataset
    // the three fixed places remain.
    QList<std::pair<QString, QString>> printers = {
        {QStringLiteral("POS"), TSettingService::GetPosPrinterSettingInfo(site).Printer},
        {QStringLiteral("BACK"), TSettingService::GetBackPrinterSettingInfo(site).Printer},
        {QStringLiteral("TRANS"), TSettingService::GetTransPrinterSettingInfo(site).Printer},
    };
    for (int row = 0; categoryPrinters && row < categoryPrinters->RecordCount(); ++row)
        printers.append(
            {VarToString(categoryPrinters->ValueAt(row, QStringLiteral("CategoryID"))),
             VarToString(categoryPrinters->ValueAt(row, QStringLiteral("BackPrinter")))});
    return printers;
}

// The tickets the print program of this machine still holds for a printer
// the save replaced follow the new one; a printer replaced by two different
// ones (two stalls) is left to the print program's window.
void followChangedPrinters(const QList<std::pair<QString, QString>>& before,
                           const QList<std::pair<QString, QString>>& after)
{
    // Collects, for each old printer, the set of new ones that took its place. Receipt and kitchen
    // both going from A to B give A one successor, and its tasks move to B; the receipt going to B
    // and a stall to C give two, and nothing is moved. A place with an empty name on either side,
    // or found in just one list, adds nothing.
    QMap<QString, QSet<QString>> replaced;
    for (const auto& [where, old] : before)
        for (const auto& [whereNow, now] : after)
            if (where == whereNow && !old.trimmed().isEmpty() && !now.trimmed().isEmpty() &&
                old != now)
                replaced[old].insert(now);
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
        if (it.value().size() == 1)
            RedirectPrintTasks(it.key(), *it.value().cbegin());
}

} // namespace

// Notes the printers in use, copies the controls into the datasets, saves these in one transaction
// and then lets the caches and waiting tasks follow. The datasets are complete before the
// transaction starts, so it contains nothing but the four saves.
bool TfmPrintSetting::WriteEntity()
{
    // The old printers must be read before anything is saved, and the stalls from a newly fetched
    // dataset: FCategoryPrinterDs already carries the edits stored while the user moved between
    // categories and would show no change.
    const QList<std::pair<QString, QString>> before =
        stationPrinters(FSiteID, TProductCategoryService::GetCategoryPrinter(FSiteID).get());
    const TqmDataSetPtr posDs = TSettingService::GetPosPrinterSetting(FSiteID);
    // The last argument chooses the owner of a value. True stores it for this station, as with
    // printer names and widths; false stores it for all stations.
    const auto put = [&](TqmDataSet* ds, const QString& group, const QString& key,
                         const QString& value, bool perSite) {
        TSettingService::PutSysSettingValue(group, key, value, ds, perSite ? FSiteID : kShared);
    };
    TqmDataSet* p = posDs.get();
    put(p, kPosPrint, QStringLiteral("IS_POS_PRINTER"), yn(chkPosPrinter), false);
    put(p, kPosPrint, QStringLiteral("POS_PRINTER"), cbPosPrinter->currentText(), true);
    put(p, kPosPrint, QStringLiteral("POS_PRINT_WIDTH"), widthOf(cbPosWidth), true);
    put(p, kPosPrint, QStringLiteral("POS_PRINT_TITLE"), edtPosTitle->text(), false);
    put(p, kPosPrint, QStringLiteral("POS_PRINT_TITLE1"), edtPosTitle1->text(), false);
    put(p, kPosPrint, QStringLiteral("POS_PRINT_TITLE2"), edtPosTitle2->text(), false);
    put(p, kPosPrint, QStringLiteral("POS_PRINT_TITLE3"), edtPosTitle3->text(), false);
    put(p, kPosPrint, QStringLiteral("POS_PRINT_NUMBER"), edtPosNumber->text(), false);
    put(p, kPosPrint, QStringLiteral("IS_PRINT_POSLOG"), yn(chkPrintPosLog), false);
    put(p, kPosPrint, QStringLiteral("POSLOG_PRINT_NUMBER"), edtPosLogNumber->text(), false);
    put(p, kPosPrint, QStringLiteral("IS_PRINT_ISCATEGORY"), yn(chkPosCategory), false);

    // Kitchen and pass use the same keys with their kind filled in: "IS_%1_PRINTER" becomes
    // IS_BACK_PRINTER or IS_TRANS_PRINTER. The last two keys carry no kind and also do not need
    // one, since the group keeps them apart.
    const auto putTicket = [&](TqmDataSet* ds, const QString& group, const QString& kind,
                               const TPrintTicketControls& c) {
        put(ds, group, QStringLiteral("IS_%1_PRINTER").arg(kind), yn(c.chkEnabled), false);
        put(ds, group, QStringLiteral("%1_PRINTER").arg(kind), c.cbPrinter->currentText(), true);
        put(ds, group, QStringLiteral("%1_PRINT_WIDTH").arg(kind), widthOf(c.cbWidth), true);
        put(ds, group, QStringLiteral("%1_PRINT_TITLE").arg(kind), c.edtTitle->text(), false);
        put(ds, group, QStringLiteral("IS_%1_PRINT_TOTAL").arg(kind), yn(c.chkTotal), false);
        put(ds, group, QStringLiteral("IS_%1_PRINT_PART").arg(kind), yn(c.chkPart), false);
        put(ds, group, QStringLiteral("%1_PRINT_TOTAL_NUMBER").arg(kind), c.edtTotalNumber->text(),
            false);
        put(ds, group, QStringLiteral("%1_PRINT_PART_NUMBER").arg(kind), c.edtPartNumber->text(),
            false);
        put(ds, group, QStringLiteral("IS_%1_PRINT_NUMBER_EXPAND").arg(kind), yn(c.chkExpand),
            false);
        put(ds, group, QStringLiteral("IS_PRINT_ISCATEGORY"), yn(c.chkCategory), false);
        put(ds, group, QStringLiteral("IS_PRINT_TOTAL_CATE_PART"), yn(c.chkCatePart), false);
    };
    const TqmDataSetPtr backDs = TSettingService::GetBackPrinterSetting(FSiteID);
    putTicket(backDs.get(), kBackPrint, QStringLiteral("BACK"), back);
    // The category still in the controls has not been stored, as that happens on leaving it.
    // Without this call the edits to the last category shown would be lost. With no category shown
    // there is nothing to store.
    if (FLastSelectedLink >= 0)
        storeCategory();
    const TqmDataSetPtr transDs = TSettingService::GetTransPrinterSetting(FSiteID);
    putTicket(transDs.get(), kTransPrint, QStringLiteral("TRANS"), trans);
    put(transDs.get(), kTransPrint, QStringLiteral("IS_PRINT_ALL"), yn(trans.chkPrintAll), false);

    // One transaction: a failure part-way must not leave the receipt printer
    // of the new settings with the kitchen printer of the old ones.
    TqmSession& session = *TqmSession::GetSession();
    TqmInTransaction(session, [&] {
        TSettingService::SavePosPrinterSetting(posDs.get());
        TSettingService::SaveBackPrinterSetting(backDs.get());
        TSettingService::SaveBackCatePrinterSetting(FCategoryDs.get(), FCategoryPrinterDs.get());
        TSettingService::SaveTransPrinterSetting(transDs.get());
    });
    // Only after the commit: this station and the ordering server print with
    // the new settings from now on.
    TSettingService::ClearBackPrinterCache();
    TSettingService::WirelessClearBackPrinterCache();
    // Comes last because the new receipt, kitchen and pass printers are read back through the
    // setting service and have to be the saved ones. FCategoryPrinterDs can serve for the stalls
    // now, as it holds what was just saved.
    followChangedPrinters(before, stationPrinters(FSiteID, FCategoryPrinterDs.get()));
    return true;
}

// Fits the picture into the preview label without distorting it: 400 by 80 pixels become 200 by
// 40, and a smaller picture is enlarged. A null picture empties the label, which deleteLogo makes
// use of.
void TfmPrintSetting::showLogo(const QImage& picture)
{
    if (picture.isNull()) {
        imgLogo->clear();
        return;
    }
    imgLogo->setPixmap(QPixmap::fromImage(
        picture.scaled(imgLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Uploads a picture at once, outside the window's save, so the cancel button does not take it
// back.
void TfmPrintSetting::uploadLogo()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("上传"), QString(), QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
    // An empty name means that the file dialog was cancelled.
    if (file.isEmpty())
        return;
    try {
        QImageReader reader(file);
        // The dialog filters by file name, so the format is asked of the reader as well: a GIF
        // renamed to .png is refused here. Qt reports .jpg files as "jpeg", which is why "jpg" is
        // not among the names compared.
        const QString format = QString::fromLatin1(reader.format()).toLower();
        const QImage picture = reader.read();
        if (picture.isNull() ||
            !(format == QLatin1String("png") || format == QLatin1String("jpeg") ||
              format == QLatin1String("bmp")))
            throw TqmException(QStringLiteral("不是可用的图片文件：") + file);
        TSettingService::UploadLogoImage(picture, QFileInfo(file).suffix().toLower());
        // The preview changes after the upload has returned, so a failed one leaves the former
        // logo showing and the user sees the message.
        showLogo(picture);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

// Takes effect at once, like the upload. The preview is emptied after the deletion went through;
// if it throws, the logo stays visible.
void TfmPrintSetting::deleteLogo()
{
    try {
        TSettingService::DeleteLogoImage();
        showLogo(QImage());
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}
