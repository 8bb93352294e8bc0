/*
 * Edits the settings of the local checkout station together with those shared by all stations, in
 * one window of six tabs. DoLoadEntity fills the inputs while change monitoring is off,
 * ValidateEntity checks the stock room and the card key, and WriteEntity stores everything in one
 * transaction before it updates the running program. applyEnabling derives which inputs are usable
 * from the current ticks. The card key lives in m_cardKey and two flags, since its box shows only
 * stars. Fee methods stand apart: their buttons act at once and do not wait for the OK button.
 */
#include "PosSetting.h"

#include "ClassOperations.h"
#include "FeeMethod.h"
#include "IssuePassword.h"
#include "ListDelete.h"
#include "PosDevices.h"
#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmEncrypt.h"
#include "qmException.h"
#include "qmFeeService.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmICCard.h"
#include "qmLookupComboBox.h"
#include "qmPosSiteService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmStockService.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Takes the place of a station's ID when rows that apply to every station are read or written.
const QString kShared = TSettingService::SharedSite;
// These section names are used both for loading and for saving, so a change to one also cuts off
// the rows already stored under it.
const QString kDiningMenu = QStringLiteral("DINING_MENU");
const QString kICCard = QStringLiteral("ICCARD");
const QString kFee = QStringLiteral("FEE");
// The hint text in ValidateEntity names this length too, so the two have to change together.
constexpr int kCardKeyLength = 6;

// Settings rows hold text, so a tick is stored as "Y" or "N" and read back with isYes.
QString yesNo(bool value)
{
    return value ? QStringLiteral("Y") : QStringLiteral("N");
}

// Only an exact capital "Y" counts as yes. An empty value, as for a key that was never stored,
// reads as no.
bool isYes(const QString& value)
{
    return value == u"Y";
}

// A page's index is the order in which it was added. ValidateEntity and DoLoadEntity choose pages
// by number, so a page inserted in front of others shifts those numbers.
QWidget* newPage(QTabWidget* tabs, const QString& caption)
{
    auto* page = new QWidget(tabs);
    tabs->addTab(page, caption);
    return page;
}

QCheckBox* checkBox(QWidget* parent, const QString& text, const char* name)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* note(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// One section of settings rows of a site: read, the keys put, saved.
void saveSection(const QString& sysType, const QString& site,
                 const QList<std::pair<QString, QString>>& values)
{
    TqmDataSetPtr rows = TSettingService::GetSetting(sysType, site);
    // The keys all go into one data set, which is saved once after the loop. A key that is not in
    // the list is not put at all; WriteEntity relies on this to leave a stored card key alone.
    for (const auto& [key, value] : values)
        TSettingService::PutSysSettingValue(sysType, key, value, rows.get(), site);
    TSettingService::SaveSysSetting(rows.get());
}

// A stored device path ("/dev/ttyUSB0") is offered beside the usual ports,
// so a save keeps it instead of putting the first port in its place.
void showPort(QComboBox* ports, const QString& stored)
{
    // With nothing stored, the box keeps its present choice, which is the first port in a newly
    // built window.
    if (stored.isEmpty())
        return;
    // The entry has to exist before setCurrentText, because a box that cannot be edited ignores
    // text it does not list. For "/dev/ttyUSB0" findText gives -1, so the path is added and then
    // chosen; "COM2" is found and simply chosen.
    if (ports->findText(stored) < 0)
        ports->addItem(stored);
    ports->setCurrentText(stored);
}

} // namespace

// The first of each pair is the key kept in the settings row, the second the text shown. The order
// matters: the first pair is what DoLoadEntity falls back to for an unknown key. The list is built
// once, so the returned reference stays valid.
const QList<std::pair<QString, QString>>& TfmPosSetting::RoundMethods()
{
    static const QList<std::pair<QString, QString>> methods = {
        {QStringLiteral("R_JIAO"), QStringLiteral("结账金额四舍五入到角")},
        {QStringLiteral("U_JIAO"), QStringLiteral("结账金额向上取整到角")},
        {QStringLiteral("D_JIAO"), QStringLiteral("结账金额向下取整到角")},
        {QStringLiteral("R_YUAN"), QStringLiteral("结账金额四舍五入到元")},
        {QStringLiteral("U_YUAN"), QStringLiteral("结账金额向上取整到元")},
        {QStringLiteral("D_YUAN"), QStringLiteral("结账金额向下取整到元")},
        {QStringLiteral("N_AMT"), QStringLiteral("直接使用结账金额")}};
    return methods;
}

// Builds the pages and sets starting values but reads nothing from the book. The signals are
// connected at the end, so no handler runs on a half-built window. FTabletMonitor is a second
// change monitor, kept apart to tell whether an edit concerns the tablets.
TfmPosSetting::TfmPosSetting(QWidget* parent)
    : TqmEntityForm(parent)
    , FTabletMonitor(new TqmDataChangeMonitor(this))
{
    setObjectName(QStringLiteral("fmPosSetting"));
    setWindowTitle(QStringLiteral("收银设置"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    resize(760, 560);
    auto* column = new QVBoxLayout(this);
    tabPages = new QTabWidget(this);
    tabPages->setObjectName(QStringLiteral("tabPages"));
    column->addWidget(tabPages, 1);

    // ---- page 0: the station
    {
        QWidget* page = newPage(tabPages, QStringLiteral("收银站点设置"));
        auto* form = new QFormLayout(page);
        lblPosSite = new QLabel(page);
        lblDeviceID = new QLabel(page);
        lblDeviceName = new QLabel(page);
        qmLookupStock = new TqmLookupComboBox(page);
        qmLookupStock->setObjectName(QStringLiteral("qmLookupStock"));
        // The box shows CodeName, but its edit value is the StockID. That ID is what
        // ValidateEntity tests and WriteEntity stores.
        qmLookupStock->Properties().AssignReferList(QStringLiteral("StockID"),
                                                    QStringLiteral("{仓库,CodeName,200}"));
        qmLookupStock->Properties().SearchFieldIndex = 0;
        qmLookupStock->PopupGrid()->horizontalHeader()->hide();
        form->addRow(QStringLiteral("本机收银站点:"), lblPosSite);
        form->addRow(QStringLiteral("本机设备(硬件)ID:"), lblDeviceID);
        form->addRow(QStringLiteral("设备名称:"), lblDeviceName);
        form->addRow(QStringLiteral("本机收银出货仓库:"), qmLookupStock);
        form->addRow(note(page, QStringLiteral("本机收银销售的库存商品从此仓库出库。")));
        form->addRow(note(page, QStringLiteral("每台收银电脑必须有自己的收银站点。")));
    }
    // ---- page 1: charging
    {
        QWidget* page = newPage(tabPages, QStringLiteral("计费设置 "));
        auto* box = new QVBoxLayout(page);
        auto* discount = new QHBoxLayout;
        chkAllDiscount =
            checkBox(page, QStringLiteral("启用全场打折，打折比例为"), "chkAllDiscount");
        cxAllDiscount = new QDoubleSpinBox(page);
        cxAllDiscount->setObjectName(QStringLiteral("cxAllDiscount"));
        // The spin box rounds what it is given to one decimal and keeps it within 0 to 10. A
        // stored 8.88 is shown as 8.9, and a save then writes 8.9.
        cxAllDiscount->setDecimals(1);
        cxAllDiscount->setRange(0, 10);
        // The figure is the part of the price still paid, in tenths: 8.0 means 80 percent and 10.0
        // means no discount. This start value stays when there is no business settings row yet.
        cxAllDiscount->setValue(10.0);
        discount->addWidget(chkAllDiscount);
        discount->addWidget(cxAllDiscount);
        discount->addWidget(new QLabel(QStringLiteral(" 折   (8.0为8折,10.0无折扣)"), page));
        discount->addStretch(1);
        box->addLayout(discount);
        auto* serial = new QHBoxLayout;
        chkBillSerial =
            checkBox(page, QStringLiteral("快餐消费单启用流水号，每轮增加到"), "chkBillSerial");
        cxBillMaxSerial = new QSpinBox(page);
        cxBillMaxSerial->setObjectName(QStringLiteral("cxBillMaxSerial"));
        // setValue keeps to this range, so a stored 0 is shown and saved as 1.
        cxBillMaxSerial->setRange(1, 999999);
        cxBillMaxSerial->setValue(100);
        serial->addWidget(chkBillSerial);
        serial->addWidget(cxBillMaxSerial);
        serial->addWidget(new QLabel(QStringLiteral("后重新计数"), page));
        serial->addStretch(1);
        box->addLayout(serial);
        chkMinFee =
            checkBox(page, QStringLiteral("启用餐台最低消费，低于最低消费不能结账"), "chkMinFee");
        box->addWidget(chkMinFee);
        auto* round = new QHBoxLayout;
        cbRoundMethod = new QComboBox(page);
        cbRoundMethod->setObjectName(QStringLiteral("cbRoundMethod"));
        // The key travels as item data, so the shown text can be reworded without touching stored
        // settings.
        for (const auto& [key, text] : RoundMethods())
            cbRoundMethod->addItem(text, key);
        round->addWidget(new QLabel(QStringLiteral("结账时应收金额的舍入方式"), page));
        round->addWidget(cbRoundMethod);
        round->addStretch(1);
        box->addLayout(round);
        auto* fees = new QGroupBox(QStringLiteral("计费方式"), page);
        auto* feeRow = new QHBoxLayout(fees);
        lstFeeMethod = new QListWidget(fees);
        lstFeeMethod->setObjectName(QStringLiteral("lstFeeMethod"));
        feeRow->addWidget(lstFeeMethod, 1);
        auto* feeButtons = new QVBoxLayout;
        btnNewFeeMethod = new QPushButton(QStringLiteral("新增"), fees);
        btnEditFeeMethod = new QPushButton(QStringLiteral("编辑"), fees);
        btnDeleteFeeMethod = new QPushButton(QStringLiteral("删除"), fees);
        for (QPushButton* b : {btnNewFeeMethod, btnEditFeeMethod, btnDeleteFeeMethod}) {
            b->setMinimumHeight(44);
            feeButtons->addWidget(b);
        }
        feeButtons->addStretch(1);
        feeRow->addLayout(feeButtons);
        box->addWidget(fees, 1);
    }
    // ---- page 2: member cards
    {
        QWidget* page = newPage(tabPages, QStringLiteral(" 充值卡设置 "));
        auto* box = new QVBoxLayout(page);
        auto* reader = new QHBoxLayout;
        cbReaderType = new QComboBox(page);
        cbReaderType->setObjectName(QStringLiteral("cbReaderType"));
        // The item data "R" or "C" is what gets stored as ICReaderType. DoLoadEntity chooses by
        // position, so "R" has to stay at index 0 and "C" at index 1.
        cbReaderType->addItem(QStringLiteral("明泰、明华非接触IC卡读写卡器(M1卡)"),
                              QStringLiteral("R"));
        cbReaderType->addItem(QStringLiteral("磁卡(磁条卡)、条码卡、ID卡读卡器"),
                              QStringLiteral("C"));
        reader->addWidget(new QLabel(QStringLiteral("IC卡读写器类型:"), page));
        reader->addWidget(cbReaderType, 1);
        box->addLayout(reader);
        chkHardware = checkBox(page,
                               QStringLiteral("充值卡(含折扣卡)消费、充值必须使用\"实体IC卡\" "
                                              "(即禁止发放虚拟卡，禁止收银时手动选择会员)"),
                               "chkHardware");
        chkCardPassword = checkBox(page, QStringLiteral("充值卡必须设置密码，充值、消费时用。"),
                                   "chkCardPassword");
        box->addWidget(chkHardware);
        box->addWidget(chkCardPassword);
        auto* gift = new QHBoxLayout;
        chkGift = checkBox(page, QStringLiteral("启用充值优惠，充100元送"), "chkGift");
        cxGiftAmount = new QDoubleSpinBox(page);
        cxGiftAmount->setObjectName(QStringLiteral("cxGiftAmount"));
        cxGiftAmount->setDecimals(2);
        cxGiftAmount->setRange(0, 100000);
        gift->addWidget(chkGift);
        gift->addWidget(cxGiftAmount);
        gift->addWidget(new QLabel(QStringLiteral("元"), page));
        gift->addWidget(new QLabel(QStringLiteral("(为最大赠送金额，充值时可小于此比例)"), page));
        gift->addStretch(1);
        box->addLayout(gift);
        chkNotDiscount =
            checkBox(page, QStringLiteral("用充值金额消费不再享受任何折扣(因为充值已赠送了金额)"),
                     "chkNotDiscount");
        box->addWidget(chkNotDiscount);
        // One container holds the key row and its warning, so applyEnabling can hide both
        // together. The warning keeps its own visible flag inside it.
        grpCardKey = new QWidget(page);
        auto* keyColumn = new QVBoxLayout(grpCardKey);
        keyColumn->setContentsMargins(0, 0, 0, 0);
        auto* key = new QHBoxLayout;
        keyColumn->addLayout(key);
        edtCardKey = new QLineEdit(grpCardKey);
        edtCardKey->setObjectName(QStringLiteral("edtCardKey"));
        edtCardKey->setEchoMode(QLineEdit::Password);
        // The box holds stars and not the key, so typing in it would have no meaning. A new key
        // comes in through setCardKey.
        edtCardKey->setReadOnly(true);
        btnSetCardKey = new QPushButton(QStringLiteral("设置"), grpCardKey);
        btnSetCardKey->setObjectName(QStringLiteral("btnSetCardKey"));
        key->addWidget(new QLabel(QStringLiteral("制卡密码:"), grpCardKey));
        key->addWidget(edtCardKey);
        key->addWidget(btnSetCardKey);
        key->addStretch(1);
        lblCardKeyUnreadable = new QLabel(UnreadableCardKeyText(), grpCardKey);
        lblCardKeyUnreadable->setObjectName(QStringLiteral("lblCardKeyUnreadable"));
        lblCardKeyUnreadable->setWordWrap(true);
        lblCardKeyUnreadable->setStyleSheet(QStringLiteral("color: #c00000;"));
        lblCardKeyUnreadable->setVisible(false);
        keyColumn->addWidget(lblCardKeyUnreadable);
        box->addWidget(grpCardKey);
        box->addStretch(1);
    }
    // ---- page 3: tablet ordering
    {
        QWidget* page = newPage(tabPages, QStringLiteral("电子菜谱设置"));
        auto* box = new QVBoxLayout(page);
        auto* password = new QHBoxLayout;
        edtDownPassword = new QLineEdit(page);
        edtDownPassword->setObjectName(QStringLiteral("edtDownPassword"));
        edtDownPassword->setEchoMode(QLineEdit::Password);
        edtDownPassword->setMaxLength(20);
        btnShowPassword = new QPushButton(QStringLiteral("显示明文"), page);
        btnShowPassword->setObjectName(QStringLiteral("btnShowPassword"));
        password->addWidget(new QLabel(QStringLiteral("无线端同步数据密码:"), page));
        password->addWidget(edtDownPassword);
        password->addWidget(btnShowPassword);
        password->addStretch(1);
        box->addLayout(password);
        box->addWidget(note(page, QStringLiteral("平板下载菜谱数据时需要输入此密码。")));
        auto* ordering = new QGroupBox(QStringLiteral("客人点菜下单设置："), page);
        auto* orderingBox = new QVBoxLayout(ordering);
        rbDining2D = new QRadioButton(QStringLiteral("扫描餐桌二维码下单"), ordering);
        rbDining2D->setObjectName(QStringLiteral("rbDining2D"));
        rbDiningSelect = new QRadioButton(QStringLiteral("手动选择餐台下单"), ordering);
        rbDiningSelect->setObjectName(QStringLiteral("rbDiningSelect"));
        rbDiningFix = new QRadioButton(QStringLiteral("平板端固定餐台下单"), ordering);
        rbDiningFix->setObjectName(QStringLiteral("rbDiningFix"));
        auto* group = new QButtonGroup(this);
        for (QRadioButton* rb : {rbDining2D, rbDiningSelect, rbDiningFix}) {
            group->addButton(rb);
            orderingBox->addWidget(rb);
        }
        orderingBox->addWidget(note(
            ordering, QStringLiteral("(需要平板端设置指定餐台才生效，用于每桌或包房配点菜平板)")));
        chkWaiterCheck =
            checkBox(ordering, QStringLiteral("下单时需要验证服务员密码"), "chkWaiterCheck");
        orderingBox->addWidget(chkWaiterCheck);
        box->addWidget(ordering);
        auto* service = new QGroupBox(QStringLiteral("服务员后台设置"), page);
        auto* serviceBox = new QVBoxLayout(service);
        chkServiceCheck = checkBox(service, QStringLiteral("每次进入服务员后台都需要验证密码"),
                                   "chkServiceCheck");
        serviceBox->addWidget(chkServiceCheck);
        box->addWidget(service);
        box->addStretch(1);
    }
    // ---- page 4: the second screen
    {
        QWidget* page = newPage(tabPages, QStringLiteral("双屏显示设置"));
        auto* box = new QVBoxLayout(page);
        auto* row = new QHBoxLayout;
        chkSecondDisplay = checkBox(page, QStringLiteral("启用双屏显示"), "chkSecondDisplay");
        btnTestSecondDisplay = new QPushButton(QStringLiteral("测试开启副屏"), page);
        btnTestSecondDisplay->setObjectName(QStringLiteral("btnTestSecondDisplay"));
        row->addWidget(chkSecondDisplay);
        row->addWidget(btnTestSecondDisplay);
        row->addStretch(1);
        box->addLayout(row);
        chkSecondDiningInfo =
            checkBox(page, QStringLiteral("副屏在点菜时显示点菜信息"), "chkSecondDiningInfo");
        box->addWidget(chkSecondDiningInfo);
        box->addWidget(
            note(page, QStringLiteral("双屏显示需要本机连接两台显示器，并设置为扩展模式。")));
        box->addStretch(1);
    }
    // ---- page 5: pole display, drawer, sound
    {
        QWidget* page = newPage(tabPages, QStringLiteral("钱箱、顾显等设置"));
        auto* box = new QVBoxLayout(page);
        auto* display = new QHBoxLayout;
        chkPosDisplay = checkBox(page, QStringLiteral("启用顾客显示器"), "chkPosDisplay");
        cbPosDisplayPort = new QComboBox(page);
        cbPosDisplayPort->setObjectName(QStringLiteral("cbPosDisplayPort"));
        // These are only the usual names. showPort adds a stored port that is not among them.
        cbPosDisplayPort->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"),
                                    QStringLiteral("COM3"), QStringLiteral("COM4")});
        display->addWidget(chkPosDisplay);
        display->addWidget(new QLabel(QStringLiteral("连接顾显的端口"), page));
        display->addWidget(cbPosDisplayPort);
        display->addStretch(1);
        box->addLayout(display);
        auto* drawer = new QHBoxLayout;
        chkMoneyBox = checkBox(page, QStringLiteral("启用钱箱"), "chkMoneyBox");
        cbMoneyBoxPort = new QComboBox(page);
        cbMoneyBoxPort->setObjectName(QStringLiteral("cbMoneyBoxPort"));
        cbMoneyBoxPort->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"),
                                  QStringLiteral("COM3"), QStringLiteral("COM4"),
                                  QStringLiteral("LPT1"), QStringLiteral("LPT2"),
                                  QStringLiteral("LPT3"), MoneyBoxThroughDisplay});
        btnTestMoneyBox = new QPushButton(QStringLiteral("测试"), page);
        btnTestMoneyBox->setObjectName(QStringLiteral("btnTestMoneyBox"));
        drawer->addWidget(chkMoneyBox);
        drawer->addWidget(new QLabel(QStringLiteral("连接钱箱的端口"), page));
        drawer->addWidget(cbMoneyBoxPort);
        drawer->addWidget(btnTestMoneyBox);
        drawer->addStretch(1);
        box->addLayout(drawer);
        chkCheckOpenMoneyBox =
            checkBox(page, QStringLiteral("结账、交班时自动打开钱箱"), "chkCheckOpenMoneyBox");
        chkFeedbackAudio = checkBox(page, QStringLiteral("点菜时提供声音反馈"), "chkFeedbackAudio");
        box->addWidget(chkCheckOpenMoneyBox);
        box->addWidget(chkFeedbackAudio);
        box->addStretch(1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOk, btnCancel}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);

    // The window closes only after a successful save; otherwise it stays open with the user's
    // input.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            close();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    // toggled also fires when code changes a tick, so these handlers run during loading as well.
    // That does no harm, since applyEnabling changes neither ticks nor values.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chkPosDisplay, chkMoneyBox,
                                                                      chkGift, chkAllDiscount})
        connect(b, &QAbstractButton::toggled, this, [this] { applyEnabling(); });
    connect(cbReaderType, &QComboBox::currentIndexChanged, this, [this] { applyEnabling(); });
    // toggled fires for setChecked too, which is why DoLoadEntity blocks this box's signals while
    // it puts the stored values in.
    connect(chkSecondDisplay, &QCheckBox::toggled, this,
            [this](bool on) { TqmGuarded(this, [&] { toggleSecondDisplay(on); }); });
    // The second screen is a front-desk window, reached by name.
    connect(btnTestSecondDisplay, &QPushButton::clicked, this, [this] {
        // The window class is looked up by name at run time, so this form does not depend on it
        // when built. When Run gives false, the user gets a message naming the button's feature.
        TqmGuarded(this, [&] {
            if (!TqmClassOperations::Run(QStringLiteral("TfmSecondDisplay"),
                                         QStringLiteral("ShowForm")))
                TqmWindows::GetWindows().ShowMessage(
                    TqmClassOperations::NotProvidedText(btnTestSecondDisplay->text()), this);
        });
    });
    connect(btnShowPassword, &QPushButton::clicked, this, [this] {
        // Worked out from the present echo mode before that mode changes. The button's text then
        // names what the next click will do.
        const bool plain = edtDownPassword->echoMode() == QLineEdit::Password;
        edtDownPassword->setEchoMode(plain ? QLineEdit::Normal : QLineEdit::Password);
        btnShowPassword->setText(plain ? QStringLiteral("隐藏明文") : QStringLiteral("显示明文"));
    });
    connect(btnSetCardKey, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { setCardKey(); }); });
    connect(btnTestMoneyBox, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { testMoneyBox(); }); });
    connect(btnNewFeeMethod, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { newFeeMethod(); }); });
    connect(btnEditFeeMethod, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { editFeeMethod(); }); });
    // A double click does the same as the edit button, including its check for an empty choice.
    connect(lstFeeMethod, &QListWidget::itemDoubleClicked, this,
            [this] { TqmGuarded(this, [&] { editFeeMethod(); }); });
    connect(btnDeleteFeeMethod, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { deleteFeeMethod(); }); });
}

void TfmPosSetting::InitForm()
{
    TqmEntityForm::InitForm();
    // Every input that WriteEntity stores is in this list, and a new one has to be added to count
    // as a change. The fee method list is left out because its changes do not go through
    // WriteEntity.
    for (QWidget* w : std::initializer_list<QWidget*>{chkAllDiscount,      cxAllDiscount,
                                                      chkBillSerial,       cxBillMaxSerial,
                                                      chkMinFee,           cbRoundMethod,
                                                      cbReaderType,        chkHardware,
                                                      chkCardPassword,     chkGift,
                                                      cxGiftAmount,        chkNotDiscount,
                                                      edtCardKey,          edtDownPassword,
                                                      rbDining2D,          rbDiningSelect,
                                                      rbDiningFix,         chkWaiterCheck,
                                                      chkServiceCheck,     chkSecondDisplay,
                                                      chkSecondDiningInfo, chkPosDisplay,
                                                      cbPosDisplayPort,    chkMoneyBox,
                                                      cbMoneyBoxPort,      chkCheckOpenMoneyBox,
                                                      chkFeedbackAudio,    qmLookupStock})
        FDataChangeMonitor->AddMonitorItem(w);
    // What tablets download: a change marks the settings for them.
    for (QWidget* w : std::initializer_list<QWidget*>{edtDownPassword, rbDining2D, rbDiningSelect,
                                                      rbDiningFix, chkWaiterCheck, chkServiceCheck,
                                                      chkAllDiscount, cxAllDiscount})
        FTabletMonitor->AddMonitorItem(w);
}

// True when an input that tablets download has been edited since the last load or save.
bool TfmPosSetting::TabletSettingsChanged() const
{
    return FTabletMonitor->Changed();
}

// Sets everything from the current ticks and keeps no state, so it can be called at any time and
// in any order. A disabled input keeps its value, and WriteEntity stores it all the same. A port
// chosen earlier is therefore still there when its device is switched on again.
void TfmPosSetting::applyEnabling()
{
    cbPosDisplayPort->setEnabled(chkPosDisplay->isChecked());
    const bool drawer = chkMoneyBox->isChecked();
    cbMoneyBoxPort->setEnabled(drawer);
    btnTestMoneyBox->setEnabled(drawer);
    chkCheckOpenMoneyBox->setEnabled(drawer);
    cxGiftAmount->setEnabled(chkGift->isChecked());
    // Only the use of this box depends on the gift option. Its tick is left as it is and is saved
    // even while the box is disabled.
    chkNotDiscount->setEnabled(chkGift->isChecked());
    cxAllDiscount->setEnabled(chkAllDiscount->isChecked());
    // The key applies to the contactless card reader, whose item data is "R". Hiding the group
    // does not clear m_cardKey.
    grpCardKey->setVisible(cbReaderType->currentData().toString() == u"R");
    const bool second = chkSecondDisplay->isChecked();
    chkSecondDiningInfo->setEnabled(second);
    btnTestSecondDisplay->setEnabled(second);
}

// Runs when the user changes the switch, since loading blocks the signal. The dining information
// tick follows the switch both ways but can be changed separately afterwards. Switching on opens
// no window here, while switching off asks an open one to close at once, before any save.
void TfmPosSetting::toggleSecondDisplay(bool on)
{
    chkSecondDiningInfo->setChecked(on);
    applyEnabling();
    // Where the front desk is not part of the program no second screen is
    // open to close.
    if (!on)
        TqmClassOperations::Run(QStringLiteral("TfmSecondDisplay"), QStringLiteral("CloseForm"));
}

// Loads the local station whatever entityID says; the ID is only kept in FEntityID and passed on
// to the base. The first entry of params may name the page to open.
bool TfmPosSetting::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    // Filling the inputs would otherwise count as edits by the user. For the tablet monitor that
    // would mean marking the settings for download after a save in which nothing changed.
    FDataChangeMonitor->SetEnableMonitor(false);
    FTabletMonitor->SetEnableMonitor(false);
    // The second screen's switch stays quiet while the stored values go in:
    // it would otherwise overwrite the stored information box.
    const bool blocked = chkSecondDisplay->blockSignals(true);

    try {
        // A failure to read the stock rooms is shown, and loading goes on so the other pages
        // remain usable. dsStock may then be null, which the check further down allows for.
        dsStock = TStockService::GetStockAll();
        qmLookupStock->SetListSource(dsStock.get());
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    TqmDataSetPtr posSite = TPosSiteService::GetPosSiteByID(site);
    // Without a row for this station, the labels and the stock room stay as they are. WriteEntity
    // likewise skips the station row when there is none.
    if (!posSite->IsEmpty()) {
        lblPosSite->setText(posSite->AsString(QStringLiteral("Code")) + QLatin1Char('-') +
                            posSite->AsString(QStringLiteral("Name")));
        lblDeviceID->setText(posSite->AsString(QStringLiteral("DeviceID")));
        lblDeviceName->setText(posSite->AsString(QStringLiteral("DeviceName")));
        const QString stockID = posSite->AsString(QStringLiteral("StockID"));
        // Locate fails when the station's stock room is not in the normal list. The list is then
        // read again with that ID named, so the row is included.
        if (!stockID.isEmpty() && dsStock &&
            !dsStock->Locate({QStringLiteral("StockID")}, {stockID})) {
            // A recycled stock room stays chosen, marked as such.
            dsStock = TStockService::GetStockAll({stockID});
            qmLookupStock->SetListSource(dsStock.get());
        }
        // Set last, once the list that has to contain this ID is settled.
        qmLookupStock->SetEditValue(stockID);
    }

    const TqmPosDisplayInfo display = TSettingService::GetPosDisplaySettingInfo(site);
    chkPosDisplay->setChecked(display.IsDisplay);
    showPort(cbPosDisplayPort, display.Port);
    const TqmSecondDisplayInfo second = TSettingService::GetSecondDisplaySettingInfo(site);
    chkSecondDisplay->setChecked(second.IsDisplay);
    chkSecondDiningInfo->setChecked(second.IsDiningInfo);
    const TqmMoneyBoxInfo drawer = TSettingService::GetMoneyBoxSettingInfo(site);
    chkMoneyBox->setChecked(drawer.IsMoneyBox);
    showPort(cbMoneyBoxPort, drawer.Port);
    chkCheckOpenMoneyBox->setChecked(drawer.IsCheckOpenMoneyBox);
    chkFeedbackAudio->setChecked(isYes(TSettingService::GetSysSettingValue(
        QStringLiteral("COMMON"), QStringLiteral("FEEDBACK_AUDIO"), site)));

    TqmDataSetPtr card = TSettingService::GetSetting(kICCard, kShared);
    // Looks each key up in the rows already read, so the whole section is fetched from the service
    // only once.
    auto cardValue = [&](const char* key) {
        return TSettingService::GetSysSettingValue(QString::fromLatin1(key), card.get(), kShared);
    };
    // Anything but "C", an empty value included, chooses the contactless reader at index 0.
    cbReaderType->setCurrentIndex(cardValue("ICReaderType") == u"C" ? 1 : 0);
    chkHardware->setChecked(isYes(cardValue("IS_HARDWARE")));
    chkCardPassword->setChecked(isYes(cardValue("IS_PASSWORD")));
    chkGift->setChecked(isYes(cardValue("IS_GIFT")));
    bool isNumber = false;
    const double gift = cardValue("GIFT_AMOUNT").toDouble(&isNumber);
    if (isNumber)
        cxGiftAmount->setValue(gift);
    chkNotDiscount->setChecked(isYes(cardValue("IS_NOTDISCOUNT")));
    const QString storedKey = cardValue("ISSUE_PASSWORD");
    m_cardKey = storedKey.isEmpty()
                    ? QString()
                    : qmEncrypt::DecryptText(storedKey,
                                             qmEncrypt::CardKeyPassword(*TqmAppEnv::getAppEnv()));
    // A key stored under another station's password cannot be read here; it
    // stays in the book as it is until someone enters a new one.
    m_cardKeyUnreadable = !storedKey.isEmpty() && m_cardKey.isEmpty();
    // Three cases are possible now. With nothing stored, the key is empty and there is no warning;
    // with a readable key, m_cardKey holds it; with an unreadable one, m_cardKey is empty and the
    // warning shows. In all three a save leaves the stored key alone unless setCardKey runs first.
    m_cardKeyEntered = false;
    edtCardKey->setText(QString(m_cardKey.size(), QLatin1Char('*')));
    lblCardKeyUnreadable->setVisible(m_cardKeyUnreadable);

    TqmDataSetPtr menu = TSettingService::GetSetting(kDiningMenu, kShared);
    auto menuValue = [&](const char* key) {
        return TSettingService::GetSysSettingValue(QString::fromLatin1(key), menu.get(), kShared);
    };
    edtDownPassword->setText(menuValue("DOWN_PASSWORD"));
    const QString diningType = menuValue("DINING_TYPE");
    for (QRadioButton* rb : {rbDining2D, rbDiningSelect, rbDiningFix}) {
        // An unknown stored choice shows none; a save then stores "SELECT".
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
    // The codes are the same ones that diningType gives back on saving. An empty value, as before
    // the first save, counts as "SELECT".
    if (diningType == u"2D")
        rbDining2D->setChecked(true);
    else if (diningType == u"FIX")
        rbDiningFix->setChecked(true);
    else if (diningType == u"SELECT" || diningType.isEmpty())
        rbDiningSelect->setChecked(true);
    chkWaiterCheck->setChecked(isYes(menuValue("WAITER_CHECK")));
    chkServiceCheck->setChecked(isYes(menuValue("SERVICE_CHECK")));
    chkMinFee->setChecked(
        isYes(TSettingService::GetSysSettingValue(kFee, QStringLiteral("IS_MINFEE"), kShared)));

    TqmDataSetPtr business = TSettingService::GetBusinessSetting();
    // Without a row, the inputs keep what they hold, which in a new window is what the constructor
    // set: discount 10.0, serial limit 100 and the first rounding method. WriteEntity then creates
    // the row.
    if (!business->IsEmpty()) {
        chkAllDiscount->setChecked(business->AsBoolean(QStringLiteral("IsAllDiscount")));
        cxAllDiscount->setValue(business->AsFloat(QStringLiteral("AllDiscount")));
        chkBillSerial->setChecked(business->AsBoolean(QStringLiteral("IsBillSerial")));
        cxBillMaxSerial->setValue(business->AsInteger(QStringLiteral("BillMaxSerial")));
        // findData gives -1 for a key that RoundMethods does not have. A stored "XX" would thus
        // show the first entry, and a save would replace it with "R_JIAO".
        const int round =
            cbRoundMethod->findData(business->AsString(QStringLiteral("RoundMethod")));
        cbRoundMethod->setCurrentIndex(round < 0 ? 0 : round);
    }
    // The station's fee methods are listed afresh on each load, with the earlier choice kept where
    // it still exists.
    loadFeeMethods();

    // Puts back the state found at the start instead of simply unblocking, so a caller that had
    // already blocked the signals keeps its block.
    chkSecondDisplay->blockSignals(blocked);
    // Needed even though most switches call it themselves: a tick that was set to the value it
    // already had sends no signal, and the second screen's switch was blocked.
    applyEnabling();

    // params may be null or empty, and then the first page opens. "FEE_SETTING" opens the charging
    // page at index 1.
    const QString page = params && !params->isEmpty() ? params->first() : QString();
    tabPages->setCurrentIndex(page == u"FEE_SETTING" ? 1 : page == u"FEE_CALENDAR" ? 2 : 0);
    FEntityID = entityID;
    // The mark is cleared before monitoring starts again, so counting begins from the values just
    // loaded.
    FTabletMonitor->SetChanged(false);
    FTabletMonitor->SetEnableMonitor(true);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmPosSetting::ValidateEntity()
{
    // Every station needs a stock room to sell from, so an empty choice stops the save. The page
    // is switched first because the hint belongs to an input that may be on a hidden tab.
    if (VarToString(qmLookupStock->EditValue()).isEmpty()) {
        tabPages->setCurrentIndex(0);
        qmValidate->AddHint(qmLookupStock, QStringLiteral("请选择本机的收银出货仓库!"));
        return false;
    }
    // Only ASCII letters and digits pass, so letters of other scripts are refused even at the
    // right length. The pattern is static and so is built only once.
    static const QRegularExpression lettersAndDigits(QStringLiteral("^[A-Za-z0-9]*$"));
    // An empty key is accepted: either none was set or the stored one cannot be read here, and the
    // other settings must still be savable. Otherwise "AB12C" fails on its length, "AB 123" on the
    // space, and "AB1234" passes.
    if (!m_cardKey.isEmpty() &&
        (m_cardKey.size() != kCardKeyLength || !lettersAndDigits.match(m_cardKey).hasMatch())) {
        tabPages->setCurrentIndex(2);
        qmValidate->AddHint(edtCardKey, QStringLiteral("制卡密码必须为6位字符或数字!"));
        return false;
    }
    return true;
}

// Gives the code to store. With none of the three buttons ticked it falls through to "SELECT".
QString TfmPosSetting::diningType() const
{
    if (rbDining2D->isChecked())
        return QStringLiteral("2D");
    if (rbDiningFix->isChecked())
        return QStringLiteral("FIX");
    return QStringLiteral("SELECT");
}

// Works in three steps: encrypt the key, write all groups in one transaction, then bring the
// running program in line. An exception that leaves the first or second step skips the third, so
// the program does not take on settings that were not stored.
bool TfmPosSetting::WriteEntity()
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QString site = env->LocalPosSiteID;
    const QString stockID = VarToString(qmLookupStock->EditValue());
    const QString cardKey = m_cardKey;
    // Only a key entered in this window is written; the stored one stays as
    // it is (another station may have set it, under a password this station
    // cannot read).
    const bool writeKey = m_cardKeyEntered;
    // Encrypted before the transaction opens, so a failure is found before anything is written.
    // The password comes from this station's environment, the same source that DoLoadEntity
    // decrypts with.
    const QString encryptedKey =
        !writeKey || cardKey.isEmpty()
            ? QString()
            : qmEncrypt::EncryptText(cardKey, qmEncrypt::CardKeyPassword(*env));
    // An empty result for a key that is not empty means encryption failed. Storing it would wipe
    // the old key, and the next load would look as if none had ever been set.
    if (writeKey && !cardKey.isEmpty() && encryptedKey.isEmpty())
        throw TqmException(QStringLiteral("制卡密码加密失败，没有保存!"));
    const QString readerType = cbReaderType->currentData().toString();
    // Set inside the transaction but acted on only after it, so other windows are not told of a
    // change that might still be rolled back.
    bool stockChanged = false;

    // Every group commits together or none does.
    TqmInTransaction(*TqmSession::GetSession(), [&] {
        // The pole display, the second screen and the drawer follow the same steps: read this
        // station's rows, put the values, save. The port is written even when the device is off,
        // so it is not lost.
        TqmDataSetPtr display = TSettingService::GetPosDisplaySetting(site);
        const QString displayType = QStringLiteral("POS_DISPLAY");
        TSettingService::PutSysSettingValue(displayType, QStringLiteral("IS_DISPLAY"),
                                            yesNo(chkPosDisplay->isChecked()), display.get(), site);
        TSettingService::PutSysSettingValue(displayType, QStringLiteral("PORT"),
                                            cbPosDisplayPort->currentText(), display.get(), site);
        TSettingService::SavePosDisplaySetting(display.get());

        TqmDataSetPtr second = TSettingService::GetSecondDisplaySetting(site);
        const QString secondType = QStringLiteral("SECOND_DISPLAY");
        TSettingService::PutSysSettingValue(secondType, QStringLiteral("IS_DISPLAY"),
                                            yesNo(chkSecondDisplay->isChecked()), second.get(),
                                            site);
        TSettingService::PutSysSettingValue(secondType, QStringLiteral("IS_DINING_INFO"),
                                            yesNo(chkSecondDiningInfo->isChecked()), second.get(),
                                            site);
        TSettingService::SaveSecondDisplaySetting(second.get());

        TqmDataSetPtr drawer = TSettingService::GetMoneyBoxSetting(site);
        const QString drawerType = QStringLiteral("MONEY_BOX");
        TSettingService::PutSysSettingValue(drawerType, QStringLiteral("IS_MONEY_BOX"),
                                            yesNo(chkMoneyBox->isChecked()), drawer.get(), site);
        TSettingService::PutSysSettingValue(drawerType, QStringLiteral("PORT"),
                                            cbMoneyBoxPort->currentText(), drawer.get(), site);
        TSettingService::PutSysSettingValue(drawerType, QStringLiteral("IS_CHECK_OPEN_MONEY_BOX"),
                                            yesNo(chkCheckOpenMoneyBox->isChecked()), drawer.get(),
                                            site);
        TSettingService::SaveMoneyBoxSetting(drawer.get());

        saveSection(QStringLiteral("COMMON"), site,
                    {{QStringLiteral("FEEDBACK_AUDIO"), yesNo(chkFeedbackAudio->isChecked())}});

        TqmDataSetPtr posSite = TPosSiteService::GetPosSiteByID(site);
        // The station row is written only when the stock room differs, so an unchanged one causes
        // neither a write nor a message to other windows.
        if (!posSite->IsEmpty() && posSite->AsString(QStringLiteral("StockID")) != stockID) {
            posSite->Edit();
            posSite->SetValue(QStringLiteral("StockID"), stockID);
            posSite->Post();
            TPosSiteService::SavePosSite(posSite.get());
            stockChanged = true;
        }

        // These rows are shared, so saving on one station changes ordering on the tablets for all
        // of them.
        saveSection(kDiningMenu, kShared,
                    {{QStringLiteral("DOWN_PASSWORD"), edtDownPassword->text()},
                     {QStringLiteral("DINING_TYPE"), diningType()},
                     {QStringLiteral("WAITER_CHECK"), yesNo(chkWaiterCheck->isChecked())},
                     {QStringLiteral("SERVICE_CHECK"), yesNo(chkServiceCheck->isChecked())}});
        // Done inside the transaction, so the mark for the tablets is stored together with the
        // settings it announces. It covers the discount as well, which is written further down in
        // the same transaction.
        if (FTabletMonitor->Changed())
            TCommonService::UpdataDataSyn(QStringLiteral("Setting"));

        QList<std::pair<QString, QString>> card{
            {QStringLiteral("IS_HARDWARE"), yesNo(chkHardware->isChecked())},
            {QStringLiteral("IS_PASSWORD"), yesNo(chkCardPassword->isChecked())},
            {QStringLiteral("IS_GIFT"), yesNo(chkGift->isChecked())},
            {QStringLiteral("IS_NOTDISCOUNT"), yesNo(chkNotDiscount->isChecked())},
            {QStringLiteral("GIFT_AMOUNT"), QString::number(cxGiftAmount->value())},
            {QStringLiteral("ICReaderType"), readerType}};
        // Left out of the list unless a key was entered here. Putting an empty value instead would
        // overwrite a key that another station set.
        if (writeKey)
            card.append({QStringLiteral("ISSUE_PASSWORD"), encryptedKey});
        saveSection(kICCard, kShared, card);

        saveSection(kFee, kShared, {{QStringLiteral("IS_MINFEE"), yesNo(chkMinFee->isChecked())}});

        // Read again here and not kept from loading, so columns this window does not offer hold
        // what is stored at the time of the save. The first save of a new book finds no row and
        // appends one.
        TqmDataSetPtr business = TSettingService::GetBusinessSetting();
        if (business->IsEmpty())
            business->Append();
        else
            business->Edit();
        // IsTableAutoToDirty and TableAutoWaitingOfTime are not offered: the
        // row keeps them as read.
        business->SetValue(QStringLiteral("IsAllDiscount"), chkAllDiscount->isChecked());
        business->SetValue(QStringLiteral("AllDiscount"), cxAllDiscount->value());
        business->SetValue(QStringLiteral("IsBillSerial"), chkBillSerial->isChecked());
        business->SetValue(QStringLiteral("BillMaxSerial"), cxBillMaxSerial->value());
        business->SetValue(QStringLiteral("RoundMethod"), cbRoundMethod->currentData().toString());
        business->Post();
        TSettingService::SaveBusinessSetting(business.get());
    });

    // Committed: the station follows the new settings at once.
    env->IsFeedBackAudio = chkFeedbackAudio->isChecked();
    env->IsSecondDisplay = chkSecondDisplay->isChecked();
    env->IsSecondDiningInfo = chkSecondDiningInfo->isChecked();
    // The same string that went into the settings row, taken from the box once, so the two cannot
    // differ.
    env->ICReaderType = readerType;
    env->IsNeedICHardware = chkHardware->isChecked();
    env->IsNeedICPassword = chkCardPassword->isChecked();
    // The reader keeps the key it has when this station cannot read the
    // stored one.
    if (writeKey || !m_cardKeyUnreadable)
        SetIssueCardPass(cardKey);
    // The stored key is now one this station encrypted and can read, so the warning goes. With the
    // entered flag cleared, another save from the same window does not write the key again.
    if (writeKey) {
        m_cardKeyEntered = false;
        m_cardKeyUnreadable = false;
        lblCardKeyUnreadable->setVisible(false);
    }
    // Without this, a second save in the same window would mark the tablet settings as changed
    // again.
    FTabletMonitor->SetChanged(false);
    // Sent after the commit, so a window that reads the station again on this message gets the new
    // stock room. The message carries the station's ID.
    if (stockChanged) {
        TqmDataMessage message(this, QStringLiteral("wmCurrentPosSite"), site);
        TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, message, false);
    }
    return true;
}

void TfmPosSetting::setCardKey()
{
    QString result;
    // The dialog gets the current key, which is empty when the stored one could not be read, and
    // hands the new one back in result. An empty result changes nothing, so a key can be replaced
    // here but not removed. Its length and characters are checked later, in ValidateEntity.
    TfmIssuePassword::LoadForm(m_cardKey, result);
    if (result.isEmpty())
        return;
    m_cardKey = result;
    m_cardKeyEntered = true;
    // The box shows only as many stars as the key has; the monitor counts it.
    edtCardKey->setText(QString(m_cardKey.size(), QLatin1Char('*')));
    // Set by hand because the box may not change at all: replacing "ABC123" with "XYZ789" leaves
    // the same six stars, so it sends no change signal.
    FDataChangeMonitor->SetChanged(true);
}

// Uses the ports chosen in the boxes at this moment, not the stored ones, so a choice can be tried
// before it is saved.
void TfmPosSetting::testMoneyBox()
{
    KickMoneyBox(cbMoneyBoxPort->currentText(), cbPosDisplayPort->currentText());
}

// ---- the fee methods

void TfmPosSetting::loadFeeMethods()
{
    // Taken before clear, which deletes the items and the choice with them. After the reload the
    // same method is chosen again by its ID, even if its name changed; if it was deleted, nothing
    // is chosen from here.
    const QString chosen = chosenFeeMethod();
    TqmDataSetPtr methods = TFeeService::GetFeeMethodAll();
    lstFeeMethod->clear();
    for (int r = 0; r < methods->RecordCount(); ++r) {
        // Giving the list as parent appends the item and makes the list its owner, so clear also
        // frees it.
        auto* item = new QListWidgetItem(
            VarToString(methods->ValueAt(r, QStringLiteral("FeeName"))), lstFeeMethod);
        const QString id = VarToString(methods->ValueAt(r, QStringLiteral("FeeMethodID")));
        // The ID is kept behind the shown name, since a name alone would not tell two methods with
        // the same name apart.
        item->setData(Qt::UserRole, id);
        if (id == chosen)
            lstFeeMethod->setCurrentItem(item);
    }
}

// An empty string means nothing is chosen, and the callers test for that before they act.
QString TfmPosSetting::chosenFeeMethod() const
{
    const QListWidgetItem* item = lstFeeMethod->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void TfmPosSetting::newFeeMethod()
{
    TqmEntityForm::NewEntity<TfmFeeMethod>();
    // Reloaded without asking whether the form saved, which costs one read and leaves the list
    // right in either case.
    loadFeeMethods();
}

void TfmPosSetting::editFeeMethod()
{
    const QString id = chosenFeeMethod();
    // Checked first, so the form is not opened on an empty ID when the list is empty or nothing is
    // chosen.
    if (id.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有选择记录!"), this);
        return;
    }
    TqmEntityForm::LoadEntity<TfmFeeMethod>(id);
    loadFeeMethods();
}

void TfmPosSetting::deleteFeeMethod()
{
    TqmListDeleteParam param;
    param.EntityName = QStringLiteral("FeeMethod");
    param.EntityDescription = QStringLiteral("计费方式");
    param.Key = chosenFeeMethod();
    if (param.Key.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有选择记录!"), this);
        return;
    }
    // None means nothing was deleted, so neither the list nor other windows need to hear of it.
    // With any other outcome the list is read again first and the message goes out after that.
    if (TqmListDelete::Run(param, this) == TqmListDeleteOutcome::None)
        return;
    loadFeeMethods();
    TqmDataMessage message(this, QStringLiteral("wmFeeMethod"));
    // Tells the windows that receive the message what kind of change it was. It carries no ID,
    // unlike the station message in WriteEntity.
    message.OperatorType = QStringLiteral("DELETE");
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, message, false);
}
