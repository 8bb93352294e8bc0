/*
 * Builds the settings page from one static table, in which a row carries a button's name, its
 * label and the command it runs. The constructor turns the rows into picture buttons and remembers
 * those with a permission code; ApplyPermission enables or disables these, at construction and
 * again at each "wmUserLogin" message. A click hands the row's command to the main window, and an
 * exception on the way is shown as a message. The backup reminder asked at exit and the
 * registration of window classes stand apart from the page.
 */
#include "SettingHome.h"
#include "qmGuarded.h"

#include "ClassOperations.h"
#include "CookNote.h"
#include "PosSite.h"
#include "qmAppEnv.h"
#include "qmDataMessage.h"
#include "qmException.h"
#include "qmGraphicBtn.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Counts rows from the top of Buttons(), so the order of that table decides the group: rows 0 to
// 10, GraphicBtnProduct to GraphicBtnCookNote, go into the first box, and row 11, GraphicBtnPos,
// opens the second. A row inserted among the first ones needs this number raised too, or
// GraphicBtnCookNote slips into the other box.
constexpr int kBasicCount = 11; // the first buttons stand under "基础数据"

TqmMainCommand command(const char* label, const char* code, TqmCommandWay way, const char* target,
                       QStringList params = {})
{
    TqmMainCommand c;
    c.Caption = QString::fromUtf8(label);
    c.Code = QString::fromUtf8(code);
    c.Way = way;
    c.Target = QString::fromUtf8(target);
    c.Params = std::move(params);
    return c;
}

// The picture of a button: its label's first character on a tile, in the
// colour of its group.
QImage buttonGlyph(const QString& label, bool basic)
{
    QImage image(56, 56, QImage::Format_ARGB32_Premultiplied);
    // On the page's own colour: a disabled button greys its picture whole.
    image.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves the tile without an outline. Text is drawn with the pen as well, so it has to be set
    // again, to white, before drawText.
    painter.setPen(Qt::NoPen);
    painter.setBrush(basic ? QColor(84, 150, 152) : QColor(200, 110, 50));
    painter.drawRoundedRect(QRectF(4, 4, 48, 48), 8, 8);
    QFont font(QStringLiteral("宋体"));
    // A size in pixels keeps the character in proportion to the 48 pixel tile whatever the
    // screen's font resolution.
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(4, 4, 48, 48), Qt::AlignCenter, label.left(1));
    return image;
}

} // namespace

// The table is built on the first call and shared afterwards, so callers may hold references into
// it while the program runs. Its order is the order on the page. An empty code, as in the last two
// rows, leaves a button free of any permission check.
const QList<TfmSettingHome::TButton>& TfmSettingHome::Buttons()
{
    using W = TqmCommandWay;
    const char* sys = "_SETTING_SYS";
    static const QList<TButton> buttons = {
        {"GraphicBtnProduct", command("菜品原料", "_SETTING_PRODUCT", W::Op,
                                      "TfmProductTreeView.LoadCategory", {"DINING"})},
        {"GraphicBtnTable", command("餐台", "_SETTING_TABLE", W::L, "TfmDiningTableMasterList")},
        {"GraphicBtnStock", command("仓库", "_SETTING_STOCK", W::M, "TfmStockList")},
        {"GraphicBtnEmployee", command("部门员工(服务员) ", "_SETTING_EMPLOYEE", W::Op,
                                       "TfmDepartmentTreeView.LoadDepartment")},
        {"GraphicBtnRank", command("服务员等级", "_SETTING_EMPLOYEE", W::M, "TfmEmployeeRankList")},
        {"GraphicBtnSupplier",
         command("供应商", "_SETTING_SUPPLIER", W::L, "TfmSupplierMasterList")},
        {"GraphicBtnMember", command("会员", "_DINING_MEMBER", W::L, "TfmMemberMasterList")},
        {"GraphicBtnBizTime", command("营业时段", sys, W::M, "TfmBusinessTimeList")},
        {"GraphicBtnPay", command("支付方式", sys, W::M, "TfmPayMethodList")},
        {"GraphicBtnNote", command("备注说明", "_SETTING_DATA", W::M, "TfmDiningMemoList")},
        {"GraphicBtnCookNote", command("做法", "_SETTING_DATA", W::L, "TfmCookNoteMasterList")},
        {"GraphicBtnPos", command("收银设置", sys, W::EL, "TfmPosSetting", {"POS_SETTING"})},
        {"GraphicBtnPrint",
         command("打印设置(前台、后厨) ", sys, W::EL, "TfmPrintSetting", {"POS_SETTING"})},
        {"GraphicBtnSite", command("收银站点", sys, W::M, "TfmPosSiteList")},
        {"GraphicBtnOperator", command("操作人员", sys, W::M, "TfmUserLoginList")},
        {"GraphicBtnBook", command("帐套管理", sys, W::Own, "DvDb", {"-autoopen"})},
        {"GraphicBtnAutobackup",
         command("自动备份设置", sys, W::Op, "TfmDbBookAutoBackup.LoadBackup")},
        {"GraphicBtnRecycle", command("数据回收站", sys, W::Op, "TfmDataRecycle.Load")},
        {"GraphicBtnLog", command("操作日志", sys, W::S, "TfmLogsList")},
        {"GraphicBtnLogPrint", command("消费单补打日志", sys, W::S, "TfmPrintLogList")},
        {"GraphicBtnPrintTpl", command("打印模版", sys, W::M, "TPrintTplMainForm")},
        {"GraphicBtnMenuSetting", command("平板菜谱图片", sys, W::EL, "TfmDiningMenu")},
        {"GraphicBtnMenuDesign", command("平板菜谱排版", sys, W::M, "TfmMenuTypeset")},
        {"GraphicBtnLock", command("锁屏密码", "", W::Own, "TfrmScreenLockPwd")},
        {"GraphicButtonAbout", command("关于Velmaro", "", W::Own, "TfmAbout")},
    };
    return buttons;
}

TfmSettingHome::TfmSettingHome(QWidget* parent)
    : TqmChildForm(parent)
{
    setObjectName(QStringLiteral("fmSettingHome"));
    setWindowTitle(QStringLiteral("系统设置主页"));
    PanelMain = new QWidget(this);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    auto* column = new QVBoxLayout(PanelMain);
    QGroupBox* groups[2] = {new QGroupBox(QStringLiteral("基础数据"), PanelMain),
                            new QGroupBox(QStringLiteral("系统设置"), PanelMain)};
    QGridLayout* grids[2] = {new QGridLayout(groups[0]), new QGridLayout(groups[1])};
    column->addWidget(groups[0]);
    column->addWidget(groups[1]);
    column->addStretch(1);
    // Cells are counted for each box apart, because i runs on across both. With six to a row, i =
    // 7 (GraphicBtnBizTime) lands in row 7 / 6 = 1, column 7 % 6 = 1, while i = 11 starts the
    // second box at row 0, column 0.
    int placed[2] = {0, 0};
    const QList<TButton>& buttons = Buttons();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const TButton& b = buttons[i];
        const int g = i < kBasicCount ? 0 : 1;
        auto* cell = new QWidget(groups[g]);
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(4, 4, 4, 4);
        auto* button = new TGraphicButton(cell);
        button->setObjectName(b.Name);
        button->setFixedSize(64, 64);
        button->SetGlyph(buttonGlyph(b.Command.Caption, g == 0));
        auto* label = new QLabel(b.Command.Caption, cell);
        label->setObjectName(b.Name + QStringLiteral("Label"));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumHeight(24);
        button->SetLabelControl(label);
        box->addWidget(button, 0, Qt::AlignHCenter);
        box->addWidget(label);
        grids[g]->addWidget(cell, placed[g] / 6, placed[g] % 6);
        ++placed[g];
        const TqmMainCommand c = b.Command;
        connect(button, &TGraphicButton::OnClick, this, [this, c] { buttonClicked(c); });
        // Buttons without a code stay out of m_coded, so ApplyPermission never touches them and
        // they remain enabled.
        if (!c.Code.isEmpty())
            m_coded.append({button, c.Code});
    }
    // PanelMain is not put into a layout of the page, so it takes its size from its own contents
    // here. resizeEvent relies on that width to centre it.
    PanelMain->adjustSize();
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmUserLogin"), this);
    // The subscription only brings later changes; the current user's rights must be applied once
    // here, or the page would open with every button enabled.
    ApplyPermission();
}

TGraphicButton* TfmSettingHome::Button(const QString& name) const
{
    // The search goes through all descendants, as the buttons sit inside cells and boxes. An
    // unknown name gives null.
    return findChild<TGraphicButton*>(name);
}

// Takes the button's name, not the label's: "GraphicBtnPos" finds "GraphicBtnPosLabel", the name
// the constructor gave. Changing the suffix in one place breaks the other.
QLabel* TfmSettingHome::ButtonLabel(const QString& name) const
{
    return findChild<QLabel*>(name + QStringLiteral("Label"));
}

void TfmSettingHome::ApplyPermission()
{
    // Fetched on each call instead of being kept, so that a change of user is seen.
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    for (const auto& [button, code] : std::as_const(m_coded))
        button->setEnabled(rights.HasPermission(code));
}

void TfmSettingHome::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    if (dataMessage.DataType == u"wmUserLogin")
        ApplyPermission();
    // The base class gets every message, including the one already handled above.
    TqmChildForm::NotityDataUpdate(senderForm, dataMessage);
}

void TfmSettingHome::resizeEvent(QResizeEvent* event)
{
    TqmChildForm::resizeEvent(event);
    // Only the horizontal place changes. A page 800 wide puts a panel of 600 at 400 - 300 = 100; a
    // page of 500 gives -50, which cuts the panel on both sides.
    PanelMain->move(width() / 2 - PanelMain->width() / 2, PanelMain->y());
}

// Both catches keep exceptions from leaving the slot and passing through Qt's event loop. The
// missing main window is thrown as an exception too, so that it reaches the user by the same path
// as a failure inside RunCommand.
void TfmSettingHome::buttonClicked(const TqmMainCommand& command)
{
    try {
        auto* main = qobject_cast<TfmMain*>(TqmWindows::GetWindows().MainWindow());
        if (!main)
            throw TqmException(TfmMain::NotAvailableText(command.Caption));
        main->RunCommand(command);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
}

// ---- the backup reminder

TfmAutoBackupTip::TfmAutoBackupTip(TqmAppEnv& env, QWidget* parent)
    : QDialog(parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("fmAutoBackupTip"));
    setWindowTitle(QStringLiteral("自动备份提醒"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("自动备份提醒"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(QStringLiteral("你还没有设置数据的自动备份，要设置吗？"), this));
    cxCheckTip = new QCheckBox(QStringLiteral("下次不再提示"), this);
    cxCheckTip->setObjectName(QStringLiteral("cxCheckTip"));
    layout->addWidget(cxCheckTip);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cxBtnSaveOk = new QPushButton(QStringLiteral("我要设置(&S)"), this);
    cxBtnSaveOk->setObjectName(QStringLiteral("cxBtnSaveOk"));
    cxBtnCancel = new QPushButton(QStringLiteral("不理会"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    for (QPushButton* b : {cxBtnSaveOk, cxBtnCancel}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Every click writes the choice at once, so a ticked box already holds
    // for the next exits before the dialog closes.
    connect(cxCheckTip, &QCheckBox::clicked, this, [this](bool checked) {
        // The setting is the reverse of the box: a tick stores false, and clearing it stores true
        // again.
        TqmGuarded(this, [&] { m_env.AppSettingInfo.SetAutoBackupTip(!checked); });
    });
    connect(cxBtnSaveOk, &QPushButton::clicked, this, &QDialog::accept);
    // Declining does not undo a tick, since the choice was stored at the click.
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmAutoBackupTip::OfferAtExit(TqmAppEnv& env, bool bookIsLocal, QWidget* parent)
{
    // One failed condition is enough to skip the reminder, and then no dialog is created.
    if (!env.AppSettingInfo.AutoBackupTip() || env.AutoBackupInfo.IsAuto || !bookIsLocal)
        return;
    // The dialog lives on the stack and exec() blocks until it is answered, so the reference to
    // env cannot outlive this call.
    TfmAutoBackupTip tip(env, TqmWindows::GetWindows().DialogOwner(parent));
    if (tip.exec() != QDialog::Accepted)
        return;
    // A false result means the settings could not be run by name; the user is told, and the exit
    // goes on.
    if (!TqmClassOperations::Run(QStringLiteral("TfmDbBookAutoBackup"),
                                 QStringLiteral("LoadBackup")))
        TqmWindows::GetWindows().ShowMessage(
            TfmMain::NotAvailableText(QStringLiteral("自动备份设置")), parent);
}

// Must run before these windows are opened by name: TfmPosSiteList and TfmCookNoteMasterList are
// targets in the table of Buttons().
void RegisterProgramWindows()
{
    TqmWindows::RegisterFormClass<TfmSettingHome>();
    TqmWindows::RegisterFormClass<TfmPosSiteList>();
    TqmWindows::RegisterFormClass<TfmPosSite>();
    TqmWindows::RegisterFormClass<TfmCookNoteMasterList>();
    TqmWindows::RegisterFormClass<TfmCookNoteType>();
    TqmWindows::RegisterFormClass<TfmCookNote>();
}
