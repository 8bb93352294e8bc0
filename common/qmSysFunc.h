#pragma once
// What the programs ask of the machine they run on: its name and addresses,
// the firewall, starting with the desktop session, other processes, windows
// and focus, pictures and streams built into the libraries, file checks,
// compressed files and a short tone.
#include <QAudioDevice>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

class QIODevice;
class QWidget;

// ---------------------------------------------------------------------------
// Machine and network

// The computer's host name; empty when it cannot be read.
QString GetLocalComputerName();

// Clears list and fills it with this computer's IPv4 addresses as dotted
// texts, in the order the resolver gives them for the host name; returns how
// many. Loopback addresses are left out: Debian resolves the host name to
// 127.0.1.1, so when the name gives no other address the list holds the
// first IPv4 address of a network interface that is up instead. 0 when the
// computer has no network address.
int GetLocalIpList(QStringList& list);
// The first address of GetLocalIpList, or empty.
QString GetLocalIp();
// The choice GetLocalIpList makes from what the resolver gave for the host
// name and the addresses of the interfaces that are up, in their order.
QStringList SelectLocalIpv4(const QList<QHostAddress>& resolved,
                            const QList<QHostAddress>& interfaceAddresses);

// The operating system's version: the kernel release split into numbers
// ("6.1.0-18-amd64" gives 6, 1, 0) and the distribution's name.
struct TqmOsVersionInfo {
    quint32 MajorVersion = 0;
    quint32 MinorVersion = 0;
    quint32 BuildNumber = 0;
    QString Release;
    QString ProductName;
};
// Fills info; false when the system does not answer.
bool GetWindowsVersion(TqmOsVersionInfo& info);
// "Windows XP", "Windows Vista" or "Windows 7" on those systems only: always
// empty here.
QString GetWindowsVersionName();

// ---------------------------------------------------------------------------
// Firewall
//
// The programs do not change the firewall: that needs the administrator, who
// opens the ports the README names. These calls only say so in the log.

// Makes no entry; logs which program needs its port opened and returns false.
bool AddApplicationToFirewall(const QString& name, const QString& path);
// False: the programs keep no firewall entries of their own.
bool ExistApplicationToFirewall(const QString& name, const QString& path);
// Makes no entry; logs the TCP port to open and returns false.
bool AddPortToFirewall(const QString& name, int port);

// ---------------------------------------------------------------------------
// Start with the desktop session
//
// An entry is the autostart file "<name>.desktop" in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart); its Exec
// line holds the value, as a rule the program's path in double quotes and its
// arguments. Names that are empty, "." or "..", or hold a "/", are refused.

// The folder the entries live in.
QString StartedRunFolder();
// Writes the entry name with the value; false when it cannot be written.
bool AddStartedRun(const QString& name, const QString& value);
// Removes the entry name; true when it is gone.
bool DeleteStartedRun(const QString& name);
// True when the entry name exists and the part of its value between the first
// pair of double quotes equals programPath, letter case ignored. A value
// without a quoted path gives false, and so does an entry the user switched
// off (Hidden=true).
bool IsHaveStartedRun(const QString& name, const QString& programPath);

// ---------------------------------------------------------------------------
// Processes
//
// A process matches a name when the file name or the full path of its program
// equals the name, letter case ignored. The program is the one /proc names;
// for a process whose program this user may not read, the first word of its
// command line.

bool ExistProcess(const QString& name);
// Asks every matching process of this user to end (SIGTERM); processes of
// other users are left alone. Returns how many were asked.
int EndProcess(const QString& name);
// The program path of the process, empty when there is no such process.
QString GetProcessFileName(qint64 processId);
// Ends the application's event loops when the process is asked to end
// (SIGINT, SIGTERM), as a shutdown or the end of the session asks: no window
// is asked whether it may close and no question waits for an answer nobody
// is there to give. What a window holds unsaved stays unsaved (never half
// of it saved); a dialog open at the time ends as though cancelled, and the
// program's own ending after its event loop runs as on its quit command.
// Call once the application object exists.
void QuitOnTerminationSignals();
// Whether the process was asked to end by a signal.
bool TerminationAsked();
// Takes the signals back to their default and forgets a signal heard (a
// program run again in one process, as the tests run it).
void StopQuittingOnTerminationSignals();

// ---------------------------------------------------------------------------
// Windows and focus

// Brings the top-level window of widget to the front and activates it; true
// at once when it already is the active window, false when there is no window
// to bring. The window system may still refuse the focus.
bool ForceForegroundWindow(QWidget* widget);
// The widget that has the keyboard focus in the active window, or nothing.
QWidget* GetFocusControlHandle();

// ---------------------------------------------------------------------------
// Pictures and streams built into the libraries
//
// Each library carries its pictures and data as Qt resources under a prefix
// of its own name ("/qmComponent/OK_16_FORM_IMAGE"); module is that prefix,
// empty for resources at the root.

// The PNG picture resName of module; on failure the error is shown in a
// message box (logged when no window can be shown) and a null image returned.
QImage LoadPngImageFromBPL(const QString& module, const QString& resName);
// A new stream open for reading over the resource; nothing on failure, with
// the error shown as above.
std::unique_ptr<QIODevice> LoadResourceStream(const QString& module, const QString& resName);

// ---------------------------------------------------------------------------
// Files

// True when a file or folder path exists; "*" and "?" in the last part of
// the path match as in a file search.
bool CheckFileExists(const QString& path);
// The size of the file in bytes; raises TqmException when it cannot be read.
qint64 GetFileSize(const QString& path);
// Writes the zlib form of source (zlib format, default level) to dest, which
// any zlib decoder reads. Returns true; raises TqmException when a file cannot
// be read or written, and then dest is left as it was.
bool ZLibCompressFile(const QString& source, const QString& dest);
// Writes the expanded form of the zlib file source to dest. Returns true;
// raises TqmException when a file cannot be read or written or source is not
// a whole zlib stream, and then dest is left as it was.
bool ZLibUnCompressFile(const QString& source, const QString& dest);

// ---------------------------------------------------------------------------
// Sound

// Sounds one tone on the default audio output and ends; silent when there is
// no output or the tone lies outside 37 to 32767 Hz. The output is chosen
// when the thread object is made, on the thread that makes it: the audio
// layer is set up there once and must not belong to a thread that ends.
class TBeepThread : public QThread {
public:
    TBeepThread(quint32 freq, quint32 duration);

    const quint32 Freq;     // hertz
    const quint32 Duration; // milliseconds

protected:
    void run() override;

private:
    QAudioDevice m_device;
};

// Starts a TBeepThread that frees itself when done; returns true at once.
bool BeepAsync(quint32 freq, quint32 duration);
