/*
 * Sends text to a pole display and pulses a cash drawer over serial or parallel devices. A display
 * that opens its port enters a process-wide list and leaves it on destruction. A drawer kick looks
 * its device up in that list first and writes through the display found there, otherwise it opens
 * the device itself for that one command. Both paths end in the same write loop, which bounds the
 * wait for a stalled device. Low-level helpers return their reason as text, and the callers turn
 * failures into messages and a false result.
 */
#include "PosDevices.h"

#include "qmLogService.h"

#include "qmAppEnv.h"
#include "qmException.h"
#include "qmLog.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QList>
#include <QRegularExpression>
#include <QSerialPort>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A device that takes nothing for this long is not coming back for this
// value; the cashier is told and goes on.
constexpr int kWriteWaitMs = 2000;

// Holds plain pointers and owns none of them; a display adds itself once open and its destructor
// takes it out, so no entry outlives its object.
QList<TqmPosDisplay*>& openDisplays()
{
    static QList<TqmPosDisplay*> displays;
    return displays;
}

TqmOperationLogWriter& logWriter()
{
    static TqmOperationLogWriter writer;
    return writer;
}

void showMessage(const QString& text)
{
    TqmWindows::GetWindows().ShowMessage(text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Hands every byte to the device, waiting a little while its buffer is full.
bool writeAll(int fd, const QByteArray& bytes, QString* error)
{
    // Counts the bytes already accepted, because a write may take only part: if 3 of 5 go through,
    // the next call offers the 2 from offset 3.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means the buffer is full, so that case goes on to the poll below; other errors
        // end the write.
        if (n < 0 && errno != EAGAIN) {
            *error = systemError(errno);
            return false;
        }
        // The timeout starts afresh at each poll, so it limits a stretch without progress and not
        // the whole transfer. An interrupted poll just goes back to the write.
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kWriteWaitMs);
        if (ready == 0) {
            *error = systemError(ETIMEDOUT);
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            *error = systemError(errno);
            return false;
        }
    }
    return true;
}

// Opens a device for writing and writes the bytes, leaving the port's line
// settings as they are. Only character devices are written to: a setting
// naming an ordinary file must not make the till overwrite it.
bool writeToDevice(const QString& device, const QByteArray& bytes, QString* error)
{
    const QByteArray path = QFile::encodeName(device);
    // O_NONBLOCK keeps the open from waiting on a serial line's carrier and lets a full buffer
    // show up as EAGAIN, which writeAll relies on. Without O_CREAT, a mistyped path creates no
    // file.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    struct stat st {};
    // Checks the descriptor already open, so the thing examined is the thing written to.
    bool ok = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    if (!ok)
        *error = systemError(ENODEV);
    else
        ok = writeAll(fd, bytes, error);
    ::close(fd);
    return ok;
}

} // namespace

QString PosPortDevice(const QString& port)
{
    // Accepts 1 to 99 without a leading zero in either case; "COM0" or "COM100" does not match and
    // comes back as written, trimmed.
    static const QRegularExpression windowsName(QStringLiteral("^(COM|LPT)([1-9][0-9]?)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString name = port.trimmed();
    const QRegularExpressionMatch m = windowsName.match(name);
    if (!m.hasMatch())
        return name;
    // Stored names count from 1 and devices from 0: "lpt2" gives index 1 and so /dev/lp1.
    const int index = m.captured(2).toInt() - 1;
    const bool serial = m.captured(1).compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0;
    return (serial ? QStringLiteral("/dev/ttyS%1") : QStringLiteral("/dev/lp%1")).arg(index);
}

// InitPort probes the port and closes it again, then a second open here keeps it for the object's
// lifetime. Each early return leaves m_isOpen false and the display unlisted.
TqmPosDisplay::TqmPosDisplay(const TqmPosDisplayInfo& displayInfo)
    : m_displayInfo(displayInfo)
{
    if (!m_displayInfo.IsDisplay || !InitPort())
        return;
    auto port = std::make_unique<QSerialPort>(PosPortDevice(m_displayInfo.Port));
    port->setBaudRate(QSerialPort::Baud2400);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::WriteOnly)) {
        showMessage(QStringLiteral("打开客显失败，在端口\"%1\"! 消息:%2")
                        .arg(m_displayInfo.Port, port->errorString()));
        return;
    }
    m_port = std::move(port);
    m_isOpen = true;
    openDisplays().append(this);
}

std::unique_ptr<TqmPosDisplay> TqmPosDisplay::CreateForStation()
{
    TqmPosDisplayInfo info;
    try {
        info = TSettingService::GetPosDisplaySettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID);
    } catch (const std::exception&) {
    }
    return std::make_unique<TqmPosDisplay>(info);
}

TqmPosDisplay::~TqmPosDisplay()
{
    // Does nothing for a display that never opened, as it was never listed.
    openDisplays().removeAll(this);
    if (m_port)
        m_port->close();
}

bool TqmPosDisplay::InitPort()
{
    QSerialPort port(PosPortDevice(m_displayInfo.Port));
    if (!port.open(QIODevice::ReadWrite)) {
        showMessage(QStringLiteral("在端口(%1)上，打开顾显失败!").arg(m_displayInfo.Port));
        return false;
    }
    // Set on the open port, so each result tells whether the device took the value; the first
    // refusal skips the rest.
    const bool set =
        port.setBaudRate(QSerialPort::Baud2400) && port.setDataBits(QSerialPort::Data8) &&
        port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop);
    port.close();
    if (!set)
        showMessage(QStringLiteral("通信端口设置错误!!!"));
    return set;
}

bool TqmPosDisplay::WriteBytes(const QByteArray& bytes, QString* error)
{
    if (!m_isOpen) {
        *error = systemError(EBADF);
        return false;
    }
    // Writes to the descriptor directly, past QSerialPort's own buffer, so the bytes are handed
    // over before the return without an event loop.
    return writeAll(int(m_port->handle()), bytes, error);
}

// The code is a character, not a number: "12.50" with LampTotal sends 0C, then ESC Q A 12.50 CR,
// then ESC s and the digit '2'.
bool TqmPosDisplay::ShowText(const QString& text, quint8 code)
{
    if (!m_displayInfo.IsDisplay || !m_isOpen)
        return false;
    // Three commands, each handed over on its own: clear, show the value,
    // light the lamp.
    const QByteArray commands[] = {
        QByteArray(1, '\x0C'),
        QByteArray("\x1BQA") + text.toLatin1() + '\r',
        QByteArray("\x1Bs") + char(code),
    };
    QString error;
    // Stops at the first failed command, so a display may be left cleared without its new value.
    for (const QByteArray& command : commands) {
        if (!WriteBytes(command, &error)) {
            showMessage(
                QStringLiteral("显示失败，在端口\"%1\"! 消息:%2").arg(m_displayInfo.Port, error));
            return false;
        }
    }
    return true;
}

TqmPosDisplay* TqmPosDisplay::OpenDisplayOn(const QString& device)
{
    // Compares resolved devices, so a display stored as "COM1" is also found for "/dev/ttyS0". The
    // caller must not delete the result.
    for (TqmPosDisplay* display : openDisplays()) {
        if (PosPortDevice(display->m_displayInfo.Port) == device)
            return display;
    }
    return nullptr;
}

void SetOperationLogWriter(TqmOperationLogWriter writer)
{
    logWriter() = std::move(writer);
}

bool KickMoneyBox(const QString& boxPort, const QString& displayPort)
{
    // Declared outside the try so that the catch below can name the port.
    QString port;
    try {
        QByteArray command;
        if (boxPort == MoneyBoxThroughDisplay) {
            // The display pulses its own drawer socket on STX "M".
            port = displayPort;
            command = QByteArray("\x02M", 2);
        } else {
            // ESC p: pin 2, on 60 x 2 ms, off 255 x 2 ms.
            port = boxPort;
            // The length is spelled out because the third byte is zero; taken as a C string, the
            // command would end after ESC p.
            command = QByteArray("\x1Bp\x00\x3C\xFF", 5);
        }
        const QString device = PosPortDevice(port);
        QString error;
        TqmPosDisplay* display = TqmPosDisplay::OpenDisplayOn(device);
        const bool written =
            display ? display->WriteBytes(command, &error) : writeToDevice(device, command, &error);
        if (!written) {
            showMessage(QStringLiteral("打开钱箱失败，在端口\"%1\" 不能打开钱箱!").arg(port));
            return false;
        }
    } catch (const std::exception& e) {
        showMessage(QStringLiteral("打开钱箱失败，在端口\"%1\" ! 消息:%2")
                        .arg(port, QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

bool OpenMoneyBox()
{
    try {
        const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        const TqmPosDisplayInfo displayInfo = TSettingService::GetPosDisplaySettingInfo(site);
        const TqmMoneyBoxInfo boxInfo = TSettingService::GetMoneyBoxSettingInfo(site);
        // A station without a drawer returns false silently, while a failed kick has already shown
        // its own message.
        if (!boxInfo.IsMoneyBox || !KickMoneyBox(boxInfo.Port, displayInfo.Port))
            return false;
    } catch (const std::exception& e) {
        // The port is left blank because the settings that would name it may be what failed to
        // load.
        showMessage(QStringLiteral("打开钱箱失败，在端口\"%1\" ! 消息:%2")
                        .arg(QString(), QString::fromUtf8(e.what())));
        return false;
    }

    const QString windowName = QStringLiteral("钱箱");
    const QString actionType = QStringLiteral("打开钱箱");
    const QString operatorID = TUserLoginService::GetCurrentUserLoginID();
    // The book's operation log; should it refuse the row, Debug.log keeps
    // the opening, so none goes unrecorded.
    const bool logged = logWriter()
                            ? logWriter()(windowName, actionType, QString(), 0, operatorID)
                            : TLogService::Log(windowName, actionType, QString(), 0, operatorID);
    if (!logged) {
        TqmLog::CreateDebugLog()->Write(
            QStringLiteral("%1 %2 %3").arg(windowName, actionType, operatorID));
    }
    // The drawer is open by now, so a refused log row does not change the result.
    return true;
}
