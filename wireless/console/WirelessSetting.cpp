/*
 * Lets a user edit the address, port and book of the ordering server, holding the chosen book in
 * the dialog until it is confirmed. LoadSettings fills the controls from the environment and has
 * to run before the dialog is shown. chooseBook takes a new book only after it could be opened and
 * updated, and SaveSettings checks the input, writes the environment and accepts. Exceptions
 * thrown while loading, choosing or saving end in a message box.
 */
#include "WirelessSetting.h"

#include "ServerConsole.h"
#include "qmAppEnv.h"
#include "qmDbBookManage.h"
#include "qmSession.h"
#include "qmSessionException.h"
#include "qmSysFunc.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>

// The environment is held by reference and must outlive the dialog. The book is a copy, so
// chooseBook can assign another one without touching the environment's own.
TfmWirelessSetting::TfmWirelessSetting(TqmAppEnv& env, QWidget* parent)
    : QDialog(parent)
    , m_env(env)
    , m_selectDatabaseInfo(env.WirelessDataBaseInfo)
{
    setObjectName(QStringLiteral("TfmWirelessSetting"));
    setWindowTitle(QStringLiteral("无线服务设置"));
    m_validate = new TqmValidateHint(this);
    m_validate->SetForm(this);

    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* addressRow = new QHBoxLayout;
    m_address = new QComboBox(this);
    // Editable, because a saved address need not be among the local ones: a fixed list would
    // ignore setCurrentText for a text it does not hold.
    m_address->setEditable(true);
    m_address->setMinimumHeight(44);
    m_auto = new QCheckBox(QStringLiteral("自动获取"), this);
    m_auto->setMinimumHeight(44);
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_auto);
    form->addRow(QStringLiteral("服务地址:"), addressRow);
    m_port = new QSpinBox(this);
    // Every TCP port; 0 is refused with its own hint.
    m_port->setRange(0, 65535);
    m_port->setMinimumHeight(44);
    form->addRow(QStringLiteral("端口:"), m_port);
    auto* bookRow = new QHBoxLayout;
    m_bookEdit = new QLineEdit(this);
    m_bookEdit->setReadOnly(true);
    m_bookButton = new QPushButton(QStringLiteral("..."), this);
    m_bookButton->setMinimumSize(44, 44);
    bookRow->addWidget(m_bookEdit, 1);
    bookRow->addWidget(m_bookButton);
    form->addRow(QStringLiteral("帐套:"), bookRow);
    m_bookStatus = new QLabel(this);
    m_bookStatus->setWordWrap(true);
    form->addRow(QString(), m_bookStatus);
    m_deviceID = new QLineEdit(this);
    m_deviceID->setReadOnly(true);
    form->addRow(QStringLiteral("本机设备ID:"), m_deviceID);
    root->addLayout(form);
    auto* note = new QLabel(
        QStringLiteral("提示:无线点菜会自动获取本机收银端的打印设置，完成后厨打印"), this);
    note->setWordWrap(true);
    root->addWidget(note);
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                           QStringLiteral("确定(&S)"), this);
    m_cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                               QStringLiteral("取消(&C)"), this);
    for (QPushButton* b : {m_ok, m_cancel})
        b->setMinimumHeight(44);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    root->addLayout(buttons);
    resize(560, 320);

    connect(m_auto, &QCheckBox::toggled, this, &TfmWirelessSetting::autoChanged);
    connect(m_bookButton, &QPushButton::clicked, this, &TfmWirelessSetting::chooseBook);
    connect(m_ok, &QPushButton::clicked, this, &TfmWirelessSetting::SaveSettings);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmWirelessSetting::~TfmWirelessSetting() = default;

bool TfmWirelessSetting::LoadSettings()
{
    try {
        QStringList addresses;
        GetLocalIpList(addresses);
        // Emptied first, so a second load does not list each address twice.
        m_address->clear();
        m_address->addItems(addresses);
        const QString ip = m_env.WirelessInfo.ServerIP.trimmed();
        // An empty address and "AUTO" mean the same. The comparison follows trimming but minds the
        // case: " AUTO " is automatic, "auto" is taken as an address.
        const bool isAuto = ip.isEmpty() || ip == QLatin1String("AUTO");
        m_auto->setChecked(isAuto);
        if (!isAuto)
            m_address->setCurrentText(m_env.WirelessInfo.ServerIP);
        // toggled fires only when the state changes, so setting an unchecked box to false emits
        // nothing; the direct call brings the address box into line either way.
        autoChanged(isAuto);
        // A configured 70000 shows as 65535 and -1 as 0, which ValidateInput then refuses.
        m_port->setValue(qBound(0, m_env.WirelessInfo.ServerPort, 65535));
        // A book picked earlier but not saved is dropped here.
        m_selectDatabaseInfo = m_env.WirelessDataBaseInfo;
        showBook();
        m_deviceID->setText(m_env.LocalDeviceID());
        return true;
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), parentWidget());
        return false;
    }
}

void TfmWirelessSetting::autoChanged(bool on)
{
    if (on)
        m_address->setCurrentText(m_env.LocalIP);
    m_address->setEnabled(!on);
}

// Runs after each change of m_selectDatabaseInfo, so the text and the status line describe the
// same book.
void TfmWirelessSetting::showBook()
{
    m_bookEdit->setText(m_selectDatabaseInfo.getConnectionString());
    ShowDbBookStatus(m_selectDatabaseInfo, m_bookStatus);
}

void TfmWirelessSetting::chooseBook()
{
    try {
        const std::optional<TqmDatabaseInfo> chosen = TfmDbBookManage::SelectDbBook(m_env, this);
        if (!chosen)
            return;
        // This session is a trial one: it opens the book, serves the update and ends with this
        // block, whichever way the block is left.
        std::unique_ptr<TqmSession> session;
        try {
            session = TqmSession::NewSession(*chosen);
        } catch (const TqmSessionException& e) {
            if (e.ErrorCode() == TqmSessionException::NotOpen)
                TqmWindows::GetWindows().ShowMessage(
                    QStringLiteral("打开帐套失败，请与管理员联系!"), this);
            return;
        }
        if (!TfmDbBookManage::UpadateDB(*session, this))
            return;
        // Reached only when the book opened and UpadateDB agreed; every earlier exit keeps the
        // previous book.
        m_selectDatabaseInfo = *chosen;
        showBook();
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
    }
}

bool TfmWirelessSetting::ValidateInput()
{
    // Hints of the last attempt would still count below and refuse input that has been corrected
    // since.
    m_validate->ClearAll();
    if (m_port->value() <= 0)
        m_validate->AddHint(m_port, QStringLiteral("请输入大于0的端口号!"));
    // With the box checked the address is not looked at, because "AUTO" is stored in its place.
    // Both checks run before the hints are shown, so the user sees both problems at once.
    if (!m_auto->isChecked() && m_address->currentText().trimmed().isEmpty())
        m_validate->AddHint(m_address, QStringLiteral("请输入正确的IP地址!"));
    if (m_validate->ControlHintCount() == 0)
        return true;
    m_validate->ShowHint();
    return false;
}

void TfmWirelessSetting::SaveSettings()
{
    if (!ValidateInput())
        return;
    try {
        // The mark "AUTO" is stored, not the address on display, so the next LoadSettings checks
        // the box again.
        m_env.WirelessInfo.ServerPort = m_port->value();
        m_env.WirelessInfo.ServerIP =
            m_auto->isChecked() ? QStringLiteral("AUTO") : m_address->currentText().trimmed();
        m_env.SaveWirelessConfig();
        m_env.SaveWirelessDbConfig(m_selectDatabaseInfo);
        // A throw from either save skips this line and accept(), so the default book stays as it
        // was and the dialog stays open.
        m_env.DefaultDatabaseInfo = m_env.WirelessDataBaseInfo;
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return;
    }
    // The sessions move to the new book once the console has shut the server
    // down: dropping them here would pull them from under running calls.
    accept();
}
