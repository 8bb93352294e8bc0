/*
 * Builds the dialog for the notification server's address and port, and checks and stores what was
 * entered. The constructor makes the widgets and ends with FillSetting, which copies
 * ClientWirelessInfo into them. The two check boxes decide which fields can be edited, and their
 * handlers also run once after filling. Saving goes the other way: it checks the fields, writes
 * them to the same ClientWirelessInfo, has it saved, and accepts the dialog only when that
 * succeeded.
 */
#include "NotifySetting.h"

#include "qmAppEnv.h"
#include "qmException.h"
#include "qmSysFunc.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Stored in place of an address when the server runs on this computer. FillSetting recognises it
// and ticks the box.
const QString kAuto = QStringLiteral("AUTO");
// Buttons and boxes a finger can hit.
constexpr int kTouchHeight = 44;

} // namespace

TfmNotifySetting::TfmNotifySetting(TqmAppEnv& env, QWidget* parent)
    : QDialog(parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("TfmNotifySetting"));
    setWindowTitle(QStringLiteral("连接消息服务器设置"));

    auto* title = new QLabel(QStringLiteral("连接到消息服务器设置"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);

    cxMaskIP = new QLineEdit(this);
    cxMaskIP->setObjectName(QStringLiteral("cxMaskIP"));
    // Dotted IPv4, each part up to 255; partial while typed.
    const QString part = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    // arg() replaces both %1 marks with the pattern for one part. "192.168" is acceptable with its
    // one to four parts, while the 6 of "256" cannot be typed. Because short addresses pass here,
    // saving checks again with IsFullIPv4.
    cxMaskIP->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1(\\.%1){0,3}$").arg(part)), cxMaskIP));
    cxCheckAuto = new QCheckBox(QStringLiteral("服务器在本机上"), this);
    cxCheckAuto->setObjectName(QStringLiteral("cxCheckAuto"));
    cxSpinPort = new QSpinBox(this);
    cxSpinPort->setObjectName(QStringLiteral("cxSpinPort"));
    // A TCP port (App.ini takes no 0); below 1024 is refused on saving, with
    // its message.
    cxSpinPort->setRange(1, 65535);
    // Must follow setRange: a spin box starts with a maximum of 99 and would cut 9980 down to it.
    // FillSetting replaces this value with the stored port.
    cxSpinPort->setValue(9980);
    cxCheckDisable = new QCheckBox(QStringLiteral("停止连接到消息服务"), this);
    cxCheckDisable->setObjectName(QStringLiteral("cxCheckDisable"));
    cxBtnSave = new QPushButton(QStringLiteral("确定(&O)"), this);
    cxBtnSave->setObjectName(QStringLiteral("cxBtnSave"));
    cxBtnSave->setDefault(true);
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    for (QWidget* w : std::initializer_list<QWidget*>{cxMaskIP, cxCheckAuto, cxSpinPort,
                                                      cxCheckDisable, cxBtnSave, cxBtnCancel})
        w->setMinimumHeight(kTouchHeight);

    auto* ipRow = new QHBoxLayout;
    ipRow->addWidget(cxMaskIP, 1);
    ipRow->addWidget(cxCheckAuto);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器IP:"), ipRow);
    form->addRow(QStringLiteral("服务器端口:"), cxSpinPort);
    form->addRow(QStringLiteral("禁止连接到消息服务"), cxCheckDisable);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnSave);
    buttons->addWidget(cxBtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // clicked reports the user's clicks but not setChecked, so FillSetting can set the boxes
    // without running these handlers halfway through.
    connect(cxCheckAuto, &QCheckBox::clicked, this, [this] { cxCheckAutoClick(); });
    connect(cxCheckDisable, &QCheckBox::clicked, this, [this] { cxCheckDisableClick(); });
    connect(cxBtnSave, &QPushButton::clicked, this, [this] { cxBtnSaveClick(); });
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    FillSetting();
}

// Runs the dialog modally and returns when it closes. A failed save keeps it open, so true means
// the settings were written.
bool TfmNotifySetting::LoadSetting(QWidget* parent)
{
    TfmNotifySetting dialog(*TqmAppEnv::getAppEnv(), TqmWindows::GetWindows().DialogOwner(parent));
    return dialog.exec() == QDialog::Accepted;
}

void TfmNotifySetting::FillSetting()
{
    const TqmWirelessInfo& info = m_env.ClientWirelessInfo;
    cxMaskIP->setText(info.ServerIP);
    cxSpinPort->setValue(info.ServerPort);
    cxCheckDisable->setChecked(info.IsDisable);
    // A station with no address stored yet counts as one whose server is local.
    const bool onThisComputer = info.ServerIP.trimmed().isEmpty() || info.ServerIP == kAuto;
    cxCheckAuto->setChecked(onThisComputer);
    if (onThisComputer)
        showLocalIp();
    // setChecked sent no clicked signal, so both handlers are called here to enable or grey the
    // fields according to the loaded boxes.
    cxCheckAutoClick();
    cxCheckDisableClick();
}

// The address is for display; with the box ticked, saving stores AUTO instead.
void TfmNotifySetting::showLocalIp()
{
    cxMaskIP->setText(GetLocalIp());
}

void TfmNotifySetting::cxCheckAutoClick()
{
    if (cxCheckAuto->isChecked())
        showLocalIp();
    // Unticking leaves the local address in the field as a text to edit. The field opens only when
    // neither box is ticked; cxCheckDisableClick applies the same rule, so a change to one belongs
    // in both.
    cxMaskIP->setEnabled(!cxCheckAuto->isChecked() && !cxCheckDisable->isChecked());
}

void TfmNotifySetting::cxCheckDisableClick()
{
    const bool connects = !cxCheckDisable->isChecked();
    cxCheckAuto->setEnabled(connects);
    cxSpinPort->setEnabled(connects);
    cxMaskIP->setEnabled(connects && !cxCheckAuto->isChecked());
}

QString TfmNotifySetting::NotIPv4Message()
{
    return QStringLiteral("   IP地址不正确，应为四段数字，如192.168.1.10   ");
}

bool TfmNotifySetting::IsFullIPv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255)
            return false;
    }
    return true;
}

void TfmNotifySetting::cxBtnSaveClick()
{
    // With the connection switched off the checks are skipped, so the station can be disconnected
    // whatever the fields hold.
    if (!cxCheckDisable->isChecked()) {
        // Applies to the local address as well, which is empty when GetLocalIp gives nothing.
        if (cxMaskIP->text().trimmed().isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("   IP地址不能为空   "), this);
            cxMaskIP->setFocus();
            cxMaskIP->selectAll();
            return;
        }
        // The field takes parts while they are typed; a station cannot
        // reach an address of fewer than four.
        if (!cxCheckAuto->isChecked() && !IsFullIPv4(cxMaskIP->text().trimmed())) {
            TqmWindows::GetWindows().ShowMessage(NotIPv4Message(), this);
            cxMaskIP->setFocus();
            cxMaskIP->selectAll();
            return;
        }
        // 1023 is refused and 1024 is the lowest port that passes. The spin box itself allows less
        // so that the cashier gets this message instead of a silent correction.
        if (cxSpinPort->value() < 1024) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("        端口号不能小于1024    "),
                                                 this);
            cxSpinPort->setFocus();
            cxSpinPort->selectAll();
            return;
        }
    }
    TqmWirelessInfo& info = m_env.ClientWirelessInfo;
    // Keeping the word and not the address shown lets FillSetting look the local address up afresh
    // next time.
    info.ServerIP = cxCheckAuto->isChecked() ? kAuto : cxMaskIP->text();
    info.ServerPort = cxSpinPort->value();
    info.IsDisable = cxCheckDisable->isChecked();
    try {
        m_env.SaveClientWirelessConfig();
    } catch (const TqmException& e) {
        // App.ini gone or not writable: the dialog stays open with the values.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    // Reached only after the file was written; this is what makes LoadSetting return true.
    accept();
}
