/*
 * Answers questions about the machine, its processes, windows, resources and files through Qt,
 * POSIX calls, /proc and zlib, as free functions that mostly stand alone. Helpers in unnamed
 * namespaces do the shared work: one builds and checks the autostart paths, one finds a process's
 * program, and a few turn a failed read or write into a TqmException. The compressing functions
 * pass data in chunks from the source through zlib into a QSaveFile, which replaces the
 * destination at the final commit. The state kept between calls is the termination flag and the
 * timer that polls it, set up and taken down by a pair of functions. A tone is computed whole in
 * memory and then played on a thread of its own.
 */
#include "qmSysFunc.h"

#include "qmDiskFull.h"
#include "qmException.h"
#include "qmWindows.h"

#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <iterator>
#include <limits.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

// ---------------------------------------------------------------------------
// Machine and network

QString GetLocalComputerName()
{
    return QSysInfo::machineHostName();
}

QStringList SelectLocalIpv4(const QList<QHostAddress>& resolved,
                            const QList<QHostAddress>& interfaceAddresses)
{
    // Both sources pass this one test, so IPv6 and 127.x.x.x addresses are dropped from the
    // interfaces as well as from the resolver's answer.
    const auto usable = [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback();
    };
    QStringList list;
    for (const QHostAddress& a : resolved)
        if (usable(a) && !list.contains(a.toString()))
            list.append(a.toString());
    // The interfaces count only when the host name gave nothing usable, and then only the first
    // match is taken, so this path yields one address at most.
    if (list.isEmpty()) {
        for (const QHostAddress& a : interfaceAddresses) {
            if (usable(a)) {
                list.append(a.toString());
                break;
            }
        }
    }
    return list;
}

int GetLocalIpList(QStringList& list)
{
    list.clear();
    QList<QHostAddress> resolved;
    const QString host = QHostInfo::localHostName();
    if (!host.isEmpty()) {
        // This look-up blocks the calling thread until the resolver answers or gives up. A failed
        // one leaves resolved empty, which sends SelectLocalIpv4 to the interfaces.
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() == QHostInfo::NoError)
            resolved = info.addresses();
    }
    QList<QHostAddress> interfaceAddresses;
    const auto running = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        // Comparing with the whole mask demands both flags: an interface that is up but has no
        // running link is skipped.
        if ((iface.flags() & running) != running ||
            iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            interfaceAddresses.append(entry.ip());
    }
    list = SelectLocalIpv4(resolved, interfaceAddresses);
    return int(list.size());
}

QString GetLocalIp()
{
    QStringList list;
    return GetLocalIpList(list) > 0 ? list.first() : QString();
}

bool GetWindowsVersion(TqmOsVersionInfo& info)
{
    struct utsname name {};
    // info is touched only after this succeeds, so a failure leaves the caller's values as they
    // were.
    if (::uname(&name) != 0)
        return false;
    info = TqmOsVersionInfo();
    info.Release = QString::fromLocal8Bit(name.release);
    // Every run of non-digits separates, so "6.1.0-18-amd64" splits into 6, 1, 0, 18, 64, of which
    // the loop below takes the first three. A release with fewer numbers leaves the remaining
    // fields 0.
    const QStringList numbers =
        info.Release.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
    quint32* fields[] = {&info.MajorVersion, &info.MinorVersion, &info.BuildNumber};
    for (qsizetype i = 0; i < numbers.size() && i < 3; ++i)
        *fields[i] = numbers[i].toUInt();
    info.ProductName = QSysInfo::prettyProductName();
    return true;
}

QString GetWindowsVersionName()
{
    return QString();
}

// ---------------------------------------------------------------------------
// Firewall

bool AddApplicationToFirewall(const QString& name, const QString& path)
{
    qInfo().noquote() << QStringLiteral("防火墙未改动：程序不添加防火墙规则，请由管理员为 %1（%2）"
                                        "放行它监听的 TCP 端口")
                             .arg(name, path);
    return false;
}

bool ExistApplicationToFirewall(const QString& name, const QString& path)
{
    Q_UNUSED(name)
    Q_UNUSED(path)
    return false;
}

bool AddPortToFirewall(const QString& name, int port)
{
    qInfo().noquote() << QStringLiteral(
                             "防火墙未改动：程序不添加防火墙规则，请由管理员为 %1 放行 TCP 端口 %2")
                             .arg(name)
                             .arg(port);
    return false;
}

// ---------------------------------------------------------------------------
// Start with the desktop session

namespace {

const QString kDesktopGroup = QStringLiteral("[Desktop Entry]");

// The name becomes part of a file path, so it must not lead out of the autostart folder. Callers
// check it before they use entryPath, which checks nothing itself.
bool isValidEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString entryPath(const QString& name)
{
    return StartedRunFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

// A value in an entry file has backslash, line breaks and tabs escaped, so
// a value can never start a line of its own; "\s" also reads as a blank.
constexpr std::pair<char16_t, char16_t> kEntryEscapes[] = {
    {u'\\', u'\\'}, {u'\n', u'n'}, {u'\r', u'r'}, {u'\t', u't'}, {u' ', u's'}};

QString escapeEntryValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // Blanks stay blanks when written; only reading knows "\s".
        const auto* e = std::find_if(std::begin(kEntryEscapes), std::end(kEntryEscapes) - 1,
                                     [c](const auto& p) { return p.first == c.unicode(); });
        // Reaching the last element of the table means no match, since the search stopped short of
        // the blank's entry. A tab becomes a backslash and "t"; a blank is copied as it is.
        if (e != std::end(kEntryEscapes) - 1)
            out += QLatin1Char('\\') + QChar(e->second);
        else
            out += c;
    }
    return out;
}

QString unescapeEntryValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as itself.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Stepping i past the escaped character keeps it from being read again: two backslashes
        // and an "n" give one backslash and an "n", not a line break.
        const char16_t next = value[++i].unicode();
        const auto* e = std::find_if(std::begin(kEntryEscapes), std::end(kEntryEscapes),
                                     [next](const auto& p) { return p.second == next; });
        // An unknown escape loses its backslash and keeps the character, so "\q" reads as "q".
        out += QChar(e != std::end(kEntryEscapes) ? e->first : next);
    }
    return out;
}

// The keys of the [Desktop Entry] group of an entry file, values unescaped;
// empty when the file cannot be read.
QHash<QString, QString> readDesktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches reading off again, so an Exec line in a later group
            // is not taken for the entry's own.
            inGroup = line == kDesktopGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" and lines with nothing before it are passed over. The first "="
        // divides, so a value may hold more of them.
        if (!inGroup || eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of repeated keys wins. The value is trimmed before it is unescaped, so a
        // leading blank written as "\s" survives.
        if (!keys.contains(key))
            keys.insert(key, unescapeEntryValue(line.mid(eq + 1).trimmed()));
    }
    return keys;
}

} // namespace

QString StartedRunFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

bool AddStartedRun(const QString& name, const QString& value)
{
    if (!isValidEntryName(name) || !QDir().mkpath(StartedRunFolder()))
        return false;
    // "%" introduces a field code in an Exec line; "%%" is a plain "%".
    QString exec = value;
    // The percent signs are doubled before the value is escaped; IsHaveStartedRun undoes the two
    // steps in the opposite order.
    exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QSaveFile file(entryPath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString text = kDesktopGroup + QStringLiteral("\nType=Application\nName=") +
                         escapeEntryValue(name) + QStringLiteral("\nExec=") +
                         escapeEntryValue(exec) +
                         QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false and leaves an earlier entry file in place.
    file.write(text.toUtf8());
    return file.commit();
}

bool DeleteStartedRun(const QString& name)
{
    if (!isValidEntryName(name))
        return false;
    QFile file(entryPath(name));
    // An entry that was never there counts as removed, so deleting twice gives true both times.
    return !file.exists() || file.remove();
}

bool IsHaveStartedRun(const QString& name, const QString& programPath)
{
    if (!isValidEntryName(name))
        return false;
    const QHash<QString, QString> entry = readDesktopEntry(entryPath(name));
    if (entry.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) ==
        0)
        return false;
    QString value = entry.value(QStringLiteral("Exec")).trimmed();
    value.replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (value.isEmpty())
        return false;
    // Text before the first quote is part 0 and the quoted path is part 1: "/opt/app" -x in the
    // file splits into an empty text, /opt/app and " -x". Fewer than three parts means there was
    // no closed pair of quotes.
    const QStringList parts = value.split(QLatin1Char('"'));
    return parts.size() >= 3 && parts[1].compare(programPath, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------
// Processes

namespace {

QByteArray procPath(qint64 pid, const char* entry)
{
    return QByteArrayLiteral("/proc/") + QByteArray::number(pid) + '/' + entry;
}

// The program of the process: where its executable link points (the kernel
// marks a replaced program " (deleted)"), else the first word of its command
// line; empty for kernel threads, zombies and processes that are gone.
QString processProgram(qint64 pid)
{
    char target[PATH_MAX];
    // readlink writes no closing zero byte; n alone says how long the path is.
    const ssize_t n = ::readlink(procPath(pid, "exe").constData(), target, sizeof target - 1);
    if (n > 0) {
        QString path = QFile::decodeName(QByteArray(target, int(n)));
        if (path.endsWith(QLatin1String(" (deleted)")))
            path.chop(10);
        return path;
    }
    QFile cmdline(QString::fromLatin1(procPath(pid, "cmdline")));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    // The kernel separates the arguments with zero bytes, so the first one ends the program's
    // name, blanks in it included. An empty command line gives an empty result.
    QByteArray first = cmdline.read(PATH_MAX);
    const qsizetype end = first.indexOf('\0');
    if (end >= 0)
        first.truncate(end);
    return QFile::decodeName(first);
}

bool programMatches(const QString& program, const QString& name)
{
    // Without this test an empty name would equal the empty program of every kernel thread.
    if (program.isEmpty() || name.isEmpty())
        return false;
    return program.compare(name, Qt::CaseInsensitive) == 0 ||
           QFileInfo(program).fileName().compare(name, Qt::CaseInsensitive) == 0;
}

QList<qint64> processIds()
{
    QList<qint64> ids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        // /proc also holds folders such as "sys"; a name that is not wholly a number is no
        // process.
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0)
            ids.append(pid);
    }
    return ids;
}

// The list is a snapshot: a process that ends during the search gives an empty program and does
// not match. The calling process is not left out, so a program looking for its own name finds
// itself.
QList<qint64> matchingProcesses(const QString& name)
{
    QList<qint64> found;
    for (const qint64 pid : processIds())
        if (programMatches(processProgram(pid), name))
            found.append(pid);
    return found;
}

} // namespace

bool ExistProcess(const QString& name)
{
    return !matchingProcesses(name).isEmpty();
}

namespace {
// volatile sig_atomic_t is the type a signal handler may write while the program's normal flow
// reads it.
volatile std::sig_atomic_t g_terminationAsked = 0;
void onTerminationSignal(int)
{
    g_terminationAsked = 1;
}
// The timer is a child of the application object and is deleted with it; the QPointer then turns
// null, so a later delete does nothing.
QPointer<QTimer> g_terminationPoll;
} // namespace

void QuitOnTerminationSignals()
{
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
    // A signal handler may only set a flag; the event loop looks at it.
    delete g_terminationPoll.data();
    // The timer needs the application object as its parent and its event loop to fire. The old one
    // was deleted first, so calling this again leaves a single poll running.
    g_terminationPoll = new QTimer(QCoreApplication::instance());
    QObject::connect(g_terminationPoll.data(), &QTimer::timeout, g_terminationPoll.data(), [] {
        // Not quit(): that asks every window to close first, and a window
        // may ask its user, or refuse. Every event loop ends, the dialogs'
        // too, and one a dialog starts later ends at once.
        if (g_terminationAsked)
            QCoreApplication::exit(0);
    });
    // A signal is acted on within about 200 ms of a running event loop. The timer is not stopped
    // after that, so while the flag is set each tick ends whatever loop is running.
    g_terminationPoll->start(200);
}

bool TerminationAsked()
{
    return g_terminationAsked != 0;
}

void StopQuittingOnTerminationSignals()
{
    // The handlers go first: once they are the default again, no late signal can set the flag
    // after it is cleared below.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete g_terminationPoll.data();
    g_terminationAsked = 0;
}

int EndProcess(const QString& name)
{
    int asked = 0;
    const uid_t me = ::geteuid();
    for (const qint64 pid : matchingProcesses(name)) {
        struct stat st {};
        // The owner of a process's folder in /proc is the user it runs as. Comparing it matters
        // when this program runs as root, which kill would let signal anyone's processes.
        if (::stat(procPath(pid, "").constData(), &st) != 0 || st.st_uid != me)
            continue;
        // A process that ended in the meantime makes kill fail and is not counted. The count says
        // who was asked, not who has ended.
        if (::kill(pid_t(pid), SIGTERM) == 0)
            ++asked;
    }
    return asked;
}

QString GetProcessFileName(qint64 processId)
{
    return processId > 0 ? processProgram(processId) : QString();
}

// ---------------------------------------------------------------------------
// Windows and focus

bool ForceForegroundWindow(QWidget* widget)
{
    if (!widget)
        return false;
    QWidget* window = widget->window();
    if (window->isActiveWindow())
        return true;
    // A hidden window is not shown from here; its caller gets false.
    if (!window->isVisible())
        return false;
    // Raising does not restore a minimized window, so that is done first.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    return true;
}

QWidget* GetFocusControlHandle()
{
    return QApplication::focusWidget();
}

// ---------------------------------------------------------------------------
// Pictures and streams built into the libraries

namespace {

QString resourcePath(const QString& module, const QString& resName)
{
    // The empty case is separate because the general form would put a doubled slash in front of
    // the name.
    return module.isEmpty() ? QStringLiteral(":/") + resName
                            : QStringLiteral(":/") + module + QLatin1Char('/') + resName;
}

// In a program with windows, on the window thread, the user sees the message;
// anywhere else it goes to the log.
void showResourceError(const QString& message)
{
    // The cast fails for a program without widgets and when no application object exists, so the
    // thread is asked about only when there is one. The box is modal: the loading function returns
    // after the user closes it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        QMessageBox::information(TqmWindows::GetWindows().DialogOwner(), QStringLiteral("提示"),
                                 message);
    else
        qWarning().noquote() << message;
}

QString missingResourceMessage(const QString& resName)
{
    return QStringLiteral("找不到资源\"%1\"").arg(resName);
}

} // namespace

QImage LoadPngImageFromBPL(const QString& module, const QString& resName)
{
    const QString path = resourcePath(module, resName);
    QImage image;
    // Naming the format makes a picture of another kind fail even where Qt could read it. The file
    // is looked for only after a failure, to tell a missing resource from a bad one.
    if (!image.load(path, "PNG")) {
        showResourceError(QFile::exists(path)
                              ? QStringLiteral("资源\"%1\"不是有效的PNG图片").arg(resName)
                              : missingResourceMessage(resName));
        return QImage();
    }
    return image;
}

std::unique_ptr<QIODevice> LoadResourceStream(const QString& module, const QString& resName)
{
    auto file = std::make_unique<QFile>(resourcePath(module, resName));
    if (!file->open(QIODevice::ReadOnly)) {
        showResourceError(missingResourceMessage(resName));
        return nullptr;
    }
    return file;
}

// ---------------------------------------------------------------------------
// Files

namespace {

QString cannotRead(const QString& path, const QString& reason)
{
    return QStringLiteral("无法读取文件\"%1\"：%2").arg(QDir::toNativeSeparators(path), reason);
}

QString cannotWrite(const QString& path, const QString& reason)
{
    return QStringLiteral("无法写入文件\"%1\"：%2").arg(QDir::toNativeSeparators(path), reason);
}

// Size of the input and of the output buffer. It has to fit zlib's avail_in and avail_out, which
// are unsigned int.
constexpr qint64 kZlibChunk = 64 * 1024;

// Ends a zlib stream whatever way its function is left.
class TZStreamEnd {
public:
    // Make it only after the init call succeeded, and declare it after the stream, which it points
    // to and does not own.
    TZStreamEnd(z_stream* stream, int (*end)(z_stream*))
        : m_stream(stream)
        , m_end(end)
    {
    }
    ~TZStreamEnd() { m_end(m_stream); }
    // A copy would end the same stream twice.
    TZStreamEnd(const TZStreamEnd&) = delete;
    TZStreamEnd& operator=(const TZStreamEnd&) = delete;

private:
    z_stream* m_stream;
    int (*m_end)(z_stream*);
};

void openSourceAndDest(QFile& in, QSaveFile& out)
{
    // The source goes first, so an unreadable one fails before anything is created beside the
    // destination.
    if (!in.open(QIODevice::ReadOnly))
        throw TqmException(cannotRead(in.fileName(), in.errorString()));
    if (!out.open(QIODevice::WriteOnly))
        throw TqmException(cannotWrite(out.fileName(), out.errorString()));
}

qint64 readChunk(QFile& in, QByteArray& buffer)
{
    // The buffer's size is the most that is read. A return of 0 means the end of the file, which
    // both zlib loops rely on.
    const qint64 got = in.read(buffer.data(), buffer.size());
    if (got < 0)
        throw TqmException(cannotRead(in.fileName(), in.errorString()));
    return got;
}

void writeChunk(QSaveFile& out, const char* data, qint64 size)
{
    // Fewer bytes written than asked counts as a failure. zlib may produce nothing in a round, and
    // a size of 0 is then passed over.
    if (size > 0 && out.write(data, size) != size)
        throw TqmException(cannotWrite(out.fileName(), out.errorString()));
}

// The destination changes here and not before. An exception thrown earlier destroys the QSaveFile
// uncommitted, which drops its temporary file and keeps the old destination.
void commit(QSaveFile& out)
{
    if (!out.commit())
        throw TqmException(cannotWrite(out.fileName(), out.errorString()));
}

} // namespace

void ThrowDiskFull(const QString& file)
{
    throw TqmDiskFullException(
        QStringLiteral("磁盘空间不足：%1 所在的磁盘已满，请腾出磁盘空间后再试")
            .arg(QDir::toNativeSeparators(QFileInfo(file).absolutePath())));
}

void ThrowFileTooLarge(const QString& file)
{
    // The type is the same as for a full disk, so a handler for TqmDiskFullException gets both
    // cases and only the message differs.
    throw TqmDiskFullException(
        QStringLiteral("文件 %1 已达到所在磁盘允许的最大大小，不能再写入，请换一个磁盘后再试")
            .arg(QDir::toNativeSeparators(file)));
}

bool DiskLooksFull(const QString& file)
{
    // The folder is asked about rather than the file, which may not exist yet.
    QStorageInfo disk(QFileInfo(file).absolutePath());
    disk.refresh();
    // A disk a write fills keeps less than a block of the writes free.
    return disk.isValid() && disk.bytesAvailable() >= 0 &&
           disk.bytesAvailable() < (qint64(1) << 20);
}

void ThrowWriteFailed(const QString& file, const QString& reason)
{
    // errno is read before anything else, because the calls below may overwrite it. Call this
    // function straight after the failed write, or the value belongs to something else.
    const int error = errno;
    // EDQUOT is a used-up quota, which to the user is a full disk too. The free space is looked at
    // only when errno does not already settle it. ThrowDiskFull does not return.
    if (error == ENOSPC || error == EDQUOT || DiskLooksFull(file))
        ThrowDiskFull(file);
    throw TqmException(
        reason.isEmpty()
            ? QStringLiteral("不能写入 %1").arg(QDir::toNativeSeparators(file))
            : QStringLiteral("不能写入 %1：%2").arg(QDir::toNativeSeparators(file), reason));
}

bool CheckFileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows a link, so a link whose target is gone needs the second test. This comes
    // before the pattern, so a file with a real "*" in its name is found directly.
    if (info.exists() || info.isSymLink())
        return true;
    const QString pattern = info.fileName();
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
        return false;
    // Hidden and special files count as matches. "." and ".." must not, or "*" would find
    // something in an empty folder.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    return !info.dir().entryList(QStringList{pattern}, all).isEmpty();
}

qint64 GetFileSize(const QString& path)
{
    QFile file(path);
    // Opening the file, rather than just asking for its size, makes one this user may not read
    // raise the exception.
    if (!file.open(QIODevice::ReadOnly))
        throw TqmException(cannotRead(path, file.errorString()));
    return file.size();
}

bool ZLibCompressFile(const QString& source, const QString& dest)
{
    QFile in(source);
    QSaveFile out(dest);
    openSourceAndDest(in, out);

    // The zeroed fields tell zlib to use its own memory functions; the init call reads them.
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw TqmException(cannotWrite(dest, QStringLiteral("zlib")));
    TZStreamEnd end(&zs, deflateEnd);

    QByteArray input(kZlibChunk, Qt::Uninitialized);
    QByteArray output(kZlibChunk, Qt::Uninitialized);
    int flush = Z_NO_FLUSH;
    do {
        const qint64 got = readChunk(in, input);
        // The end of the source shows as an empty read, which makes one last round with Z_FINISH
        // to write out what zlib still holds. An empty source gets that round too and gives a
        // valid stream of no data.
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = uInt(got);
        // A full output buffer means more may be waiting, so deflate is called again before new
        // input is read. With 60000 of 65536 bytes left unused, 5536 are written and the round is
        // over.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(output.data());
            zs.avail_out = uInt(output.size());
            deflate(&zs, flush); // cannot fail on a stream set up here
            writeChunk(out, output.constData(), output.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    commit(out);
    return true;
}

bool ZLibUnCompressFile(const QString& source, const QString& dest)
{
    QFile in(source);
    QSaveFile out(dest);
    openSourceAndDest(in, out);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw TqmException(cannotWrite(dest, QStringLiteral("zlib")));
    TZStreamEnd end(&zs, inflateEnd);

    QByteArray input(kZlibChunk, Qt::Uninitialized);
    QByteArray output(kZlibChunk, Qt::Uninitialized);
    int ret = Z_OK;
    // The stream's own end mark stops the loop, not the end of the file; bytes that follow the
    // mark are not expanded.
    while (ret != Z_STREAM_END) {
        const qint64 got = readChunk(in, input);
        // A stream that stops before its end would leave a cut-off file.
        if (got == 0)
            throw TqmException(
                QStringLiteral("文件\"%1\"的压缩数据不完整").arg(QDir::toNativeSeparators(source)));
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = uInt(got);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(output.data());
            zs.avail_out = uInt(output.size());
            ret = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR is left out on purpose: it comes when the last call filled the output
            // exactly and nothing is left to do. That round writes no bytes and leaves the inner
            // loop to read more input.
            if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR ||
                ret == Z_STREAM_ERROR)
                throw TqmException(QStringLiteral("文件\"%1\"不是有效的压缩文件")
                                       .arg(QDir::toNativeSeparators(source)));
            writeChunk(out, output.constData(), output.size() - zs.avail_out);
        } while (zs.avail_out == 0 && ret != Z_STREAM_END);
    }
    commit(out);
    return true;
}

// ---------------------------------------------------------------------------
// Sound

namespace {

// One sample of value (-1 to 1) in the device's sample format.
void putSample(char*& at, QAudioFormat::SampleFormat format, double value)
{
    // Each case moves at past the sample it wrote, so calls in a row fill the buffer. At the peak
    // of 0.5, UInt8 gets 192 and Int16 gets 16384. An unknown format would write nothing, and
    // run() turns it away beforehand.
    switch (format) {
    case QAudioFormat::UInt8:
        *reinterpret_cast<quint8*>(at) = quint8(128 + std::lround(value * 127));
        at += 1;
        break;
    case QAudioFormat::Int16:
        *reinterpret_cast<qint16*>(at) = qint16(std::lround(value * 32767));
        at += 2;
        break;
    case QAudioFormat::Int32:
        *reinterpret_cast<qint32*>(at) = qint32(std::lround(value * 2147483647.0));
        at += 4;
        break;
    case QAudioFormat::Float:
        *reinterpret_cast<float*>(at) = float(value);
        at += 4;
        break;
    default:
        break;
    }
}

// The tone as PCM for format, at half volume, faded in and out over 5 ms so
// it starts and stops without a click.
QByteArray tonePcm(const QAudioFormat& format, quint32 freq, quint32 duration)
{
    const int rate = format.sampleRate();
    // The 64-bit product cannot overflow: 44100 frames a second for 200 ms gives 8820 frames.
    const qint64 frames = qint64(rate) * duration / 1000;
    QByteArray pcm(frames * format.bytesPerFrame(), Qt::Uninitialized);
    // 5 ms is a 200th of a second, 220 frames at 44100 Hz. A tone under 10 ms fades over half its
    // length instead, and the least of 1 keeps the division below from being by zero.
    const qint64 fade = qMax<qint64>(1, qMin<qint64>(rate / 200, frames / 2));
    char* at = pcm.data();
    for (qint64 i = 0; i < frames; ++i) {
        // The distance to the nearer end sets the loudness: with a fade of 220, frame 0 is silent,
        // frame 110 is at half and frame 220 at full, and the last frame is silent again.
        const double envelope = qMin(1.0, double(qMin(i, frames - 1 - i)) / double(fade));
        const double value = 0.5 * envelope * std::sin(2 * M_PI * freq * double(i) / rate);
        // Every channel gets the same sample, one after the other, as interleaved PCM expects.
        for (int c = 0; c < format.channelCount(); ++c)
            putSample(at, format.sampleFormat(), value);
    }
    return pcm;
}

} // namespace

TBeepThread::TBeepThread(quint32 freq, quint32 duration)
    : Freq(freq)
    , Duration(duration)
{
    // For a tone outside the range the device stays null, and run() takes that as its sign to
    // return at once.
    if (Freq >= 37 && Freq <= 32767 && Duration > 0)
        m_device = QMediaDevices::defaultAudioOutput();
}

void TBeepThread::run()
{
    if (m_device.isNull())
        return;
    // A minute at most: the tone is feedback, and its sound is held in memory.
    const quint32 duration = qMin<quint32>(Duration, 60000);
    const QAudioFormat format = m_device.preferredFormat();
    if (!format.isValid() || format.sampleFormat() == QAudioFormat::Unknown)
        return;
    QByteArray pcm = tonePcm(format, Freq, duration);
    // The buffer reads pcm without copying it, and the sink reads the buffer. Declared in this
    // order they are destroyed in reverse, so neither loses its source while in use.
    QBuffer buffer(&pcm);
    buffer.open(QIODevice::ReadOnly);

    QAudioSink sink(m_device, format);
    QEventLoop loop;
    // Idle means the sink has run out of data, which here is the end of the tone; stopped covers a
    // device that fails midway.
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&loop](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            loop.quit();
    });
    sink.start(&buffer);
    // A quit() sent before exec() is lost, so a sink that failed during start must be caught here,
    // or the loop would wait for the timeout.
    if (sink.error() != QAudio::NoError || sink.state() == QAudio::StoppedState)
        return;
    // A device that never reports the end must not keep the thread alive.
    QTimer::singleShot(int(duration) + 2000, &loop, &QEventLoop::quit);
    loop.exec();
    // After a timeout the sink may still be active; it is stopped while its buffer exists.
    sink.stop();
}

bool BeepAsync(quint32 freq, quint32 duration)
{
    auto* thread = new TBeepThread(freq, duration);
    // Connected before the start, so that even a run that returns at once is noticed. The object
    // belongs to the calling thread, whose event loop carries out the deletion.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}
