#pragma once
// The guest's devices beside the till: the pole display (one line of digits
// and four lamps) and the cash drawer, on the station's serial or parallel
// ports. Both read this station's settings each time they are made or called.
//
// Stored port names are those the station settings window offers ("COM1" to
// "COM4", "LPT1" to "LPT3"); a device path ("/dev/ttyUSB0") is taken as it is.
// Failures are shown to the cashier and never raised: a broken display must
// not stop a sale.
#include "qmSettingService.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QSerialPort;

// The device a stored port name stands for: "COMn" the n-th serial port
// (/dev/ttyS<n-1>), "LPTn" the n-th parallel port (/dev/lp<n-1>), any other
// name as written.
QString PosPortDevice(const QString& port);

// The drawer port value that means "kick the drawer through the pole display".
inline const QString MoneyBoxThroughDisplay = QStringLiteral("使用顾显打开");

class TqmPosDisplay {
public:
    // The lamps a value lights.
    static constexpr quint8 LampNone = '0';
    static constexpr quint8 LampPrice = '1';
    static constexpr quint8 LampTotal = '2';
    static constexpr quint8 LampCash = '3';
    static constexpr quint8 LampChange = '4';

    // Opens the display's port at 2400 8N1 when the site has a display; a
    // failure is shown and leaves the display closed.
    explicit TqmPosDisplay(const TqmPosDisplayInfo& displayInfo);
    // The display of this station, with its settings as they are now: what a
    // window showing amounts to the guest makes when it opens. Settings that
    // cannot be read count as no display.
    static std::unique_ptr<TqmPosDisplay> CreateForStation();
    ~TqmPosDisplay();
    TqmPosDisplay(const TqmPosDisplay&) = delete;
    TqmPosDisplay& operator=(const TqmPosDisplay&) = delete;

    // Checks that the port exists and takes 2400 baud, 8 data bits, no parity
    // and one stop bit; shows why not.
    bool InitPort();
    // Clears the display, shows the text (single bytes: digits, separators
    // and the point) and lights the lamp. False, without writing, when the
    // site has no display or its port did not open; false too when a write
    // failed, after showing why (the display stays open for the next value).
    bool ShowText(const QString& text, quint8 code);

    bool IsOpen() const { return m_isOpen; }
    const TqmPosDisplayInfo& DisplayInfo() const { return m_displayInfo; }

    // The open display on that device, if a window holds one: the drawer
    // behind a display is kicked through it, since the display keeps its
    // port to itself.
    static TqmPosDisplay* OpenDisplayOn(const QString& device);
    // Writes the bytes to the display's port; false with the reason.
    bool WriteBytes(const QByteArray& bytes, QString* error);

private:
    TqmPosDisplayInfo m_displayInfo;
    std::unique_ptr<QSerialPort> m_port;
    bool m_isOpen = false;
};

// Writes one operation-log row; true when it was written.
using TqmOperationLogWriter =
    std::function<bool(const QString& windowName, const QString& actionType, const QString& notes,
                       int warnLevel, const QString& operatorID)>;
// Where drawer openings are logged: the book's operation log
// (`TLogService::Log`) unless a writer is handed in; a row the writer does
// not take goes to Debug.log, so none goes unrecorded. An empty writer puts
// the book's log back.
void SetOperationLogWriter(TqmOperationLogWriter writer);

// Kicks a drawer open on its port, or through the pole display's port when
// the drawer's port is MoneyBoxThroughDisplay. A failure is shown
// ("打开钱箱失败，在端口"<port>" 不能打开钱箱!") and gives false; nothing is
// logged. The settings window's test button calls it with the ports shown.
bool KickMoneyBox(const QString& boxPort, const QString& displayPort);
// Kicks this station's drawer open, on its own port or through the pole
// display, and logs it. False when the station has no drawer or the command
// could not be written (shown to the cashier); nothing is logged then.
bool OpenMoneyBox();
