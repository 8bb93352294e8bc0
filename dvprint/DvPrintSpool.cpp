#include "DvPrintSpool.h"

#include "qmException.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString TaskFolder = QStringLiteral("Tasks");
const QString PdfFolder = QStringLiteral("Pdf");
const QString TaskSuffix = QStringLiteral(".task");

// The number a spool file is named after: its leading digits.
qint64 seqOfFile(const QString& fileName)
{
    qsizetype digits = 0;
    while (digits < fileName.size() && fileName.at(digits).isDigit())
        ++digits;
    return digits == 0 ? 0 : fileName.left(digits).toLongLong();
}

// A rename is durable only once its folder is on disk too.
void syncFolder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TDvPrintSpool::TDvPrintSpool(QString spoolDir, QString templateDir, QObject* parent)
    : QObject(parent)
    , m_dir(QDir::cleanPath(std::move(spoolDir)))
    , m_printer(std::move(templateDir))
{
}

TDvPrintSpool::~TDvPrintSpool()
{
    Stop();
}

std::optional<QString> TDvPrintSpool::PdfTarget(const QString& printer)
{
    return PrintPdfTarget(printer);
}

QString TDvPrintSpool::PdfDir() const
{
    return QDir(m_dir).filePath(PdfFolder);
}

QString TDvPrintSpool::taskFile(qint64 seq) const
{
    return QDir(m_dir).filePath(TaskFolder + QLatin1Char('/') +
                                QStringLiteral("%1").arg(seq, 12, 10, QLatin1Char('0')) +
                                TaskSuffix);
}

QString TDvPrintSpool::pdfFile(qint64 seq, const QString& label) const
{
    QString name = QStringLiteral("%1").arg(seq, 12, 10, QLatin1Char('0'));
    if (!label.isEmpty())
        name += QLatin1Char('_') + label;
    return QDir(PdfDir()).filePath(name + QStringLiteral(".pdf"));
}

bool TDvPrintSpool::Open(QString* error)
{
    const QString tasks = QDir(m_dir).filePath(TaskFolder);
    if (!QDir().mkpath(tasks)) {
        *error = QStringLiteral("无法建立打印任务文件夹：") + tasks;
        return false;
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_dir).filePath(QStringLiteral("DvPrint.lock")));
    // A lock is stale only when its program is gone, never by its age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        *error = QStringLiteral("另一个打印程序正在使用打印任务文件夹：") + m_dir;
        m_lock.reset();
        return false;
    }
    load();
    return true;
}

void TDvPrintSpool::load()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    qint64 last = 0;
    const QDir tasks(QDir(m_dir).filePath(TaskFolder));
    const QFileInfoList files =
        tasks.entryInfoList({QLatin1Char('*') + TaskSuffix}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        TDvSpoolEntry entry;
        entry.Seq = seqOfFile(file.fileName());
        if (entry.Seq <= 0)
            continue;
        entry.Queued = file.lastModified();
        QFile f(file.filePath());
        try {
            if (!f.open(QIODevice::ReadOnly))
                throw TqmException(f.errorString());
            const TPrintTask task = TPrintTask::FromBytes(f.readAll());
            entry.Template = task.Template;
            entry.Printer = task.PrinterInfo.Printer;
            entry.Copies = task.PrinterInfo.PrintNumber;
            entry.Title = task.PrintData.PrintTitle;
        } catch (const TqmException& e) {
            // Kept and shown, never dropped: somebody must look at it.
            entry.Readable = false;
            entry.Error = QStringLiteral("无法读取打印任务：") + e.message();
        }
        last = qMax(last, entry.Seq);
        m_entries.append(entry);
    }
    // Numbers are never reused while a PDF of that number exists, since a
    // PDF found under its number counts as the task printed.
    const QStringList pdfs = QDir(PdfDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    for (const QString& pdf : pdfs)
        last = qMax(last, seqOfFile(pdf));
    m_nextSeq = last + 1;
}

void TDvPrintSpool::Start()
{
    if (m_worker)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_stop = false;
    }
    m_worker.reset(QThread::create([this] { work(); }));
    m_worker->start();
}

void TDvPrintSpool::Stop()
{
    if (!m_worker)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    m_worker->wait();
    m_worker.reset();
}

bool TDvPrintSpool::Add(const QByteArray& taskBytes)
{
    TPrintTask task;
    try {
        task = TPrintTask::FromBytes(taskBytes);
    } catch (const TqmException& e) {
        qWarning("DvPrint: refused a task: %s", e.what());
        return false;
    }
    QMutexLocker lock(&m_mutex);
    const qint64 seq = m_nextSeq;
    QSaveFile file(taskFile(seq));
    if (!file.open(QIODevice::WriteOnly) || file.write(taskBytes) != taskBytes.size() ||
        !file.flush() || ::fsync(file.handle()) != 0 || !file.commit()) {
        qWarning("DvPrint: cannot write task %lld: %s", static_cast<long long>(seq),
                 qPrintable(file.errorString()));
        return false;
    }
    syncFolder(QFileInfo(file.fileName()).path());
    ++m_nextSeq;
    TDvSpoolEntry entry;
    entry.Seq = seq;
    entry.Queued = QDateTime::currentDateTime();
    entry.Template = task.Template;
    entry.Printer = task.PrinterInfo.Printer;
    entry.Copies = task.PrinterInfo.PrintNumber;
    entry.Title = task.PrintData.PrintTitle;
    m_entries.append(entry);
    m_wake.wakeAll();
    lock.unlock();
    emit Changed();
    return true;
}

int TDvPrintSpool::Count() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_entries.size());
}

QList<TDvSpoolEntry> TDvPrintSpool::Entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

void TDvPrintSpool::RetryAll()
{
    QMutexLocker lock(&m_mutex);
    for (TDvSpoolEntry& entry : m_entries)
        entry.NextTryMs = 0;
    m_wake.wakeAll();
}

int TDvPrintSpool::nextDue(qint64 now, qint64* wakeAt) const
{
    *wakeAt = 0;
    // Printers with an earlier task still waiting: their later tasks wait too.
    QSet<QString> held;
    for (int i = 0; i < m_entries.size(); ++i) {
        const TDvSpoolEntry& entry = m_entries.at(i);
        if (!entry.Readable || held.contains(entry.Printer))
            continue;
        if (entry.NextTryMs > now) {
            held.insert(entry.Printer);
            if (*wakeAt == 0 || entry.NextTryMs < *wakeAt)
                *wakeAt = entry.NextTryMs;
            continue;
        }
        return i;
    }
    return -1;
}

void TDvPrintSpool::work()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stop) {
        const qint64 now = nowMs();
        qint64 wakeAt = 0;
        const int index = nextDue(now, &wakeAt);
        if (index < 0) {
            if (wakeAt > 0)
                m_wake.wait(&m_mutex, QDeadlineTimer(wakeAt - now));
            else
                m_wake.wait(&m_mutex);
            continue;
        }
        m_entries[index].Printing = true;
        const qint64 seq = m_entries.at(index).Seq;
        const QString fileName = taskFile(seq);
        lock.unlock();
        emit Changed();

        QString error;
        try {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw TqmException(QStringLiteral("无法读取打印任务：") + file.errorString());
            const TPrintTask task = TPrintTask::FromBytes(file.readAll());
            if (const auto label = PdfTarget(task.PrinterInfo.Printer)) {
                const QString pdf = pdfFile(seq, *label);
                // Printed before a crash took the program down: done.
                if (!QFileInfo::exists(pdf)) {
                    if (!QDir().mkpath(PdfDir()))
                        throw TqmException(QStringLiteral("无法建立文件夹：") + PdfDir());
                    error = m_printer.PrintToPdf(task, pdf);
                }
            } else {
                error = m_printer.PrintToPrinter(task);
            }
        } catch (const TqmException& e) {
            error = e.message();
        }

        lock.relock();
        const QString failure = finish(seq, error);
        lock.unlock();
        emit Changed();
        if (!failure.isEmpty())
            emit TaskFailed(failure);
        lock.relock();
    }
}

QString TDvPrintSpool::TemplateCaption(TtpTemplateType type)
{
    switch (type) {
    case TtpTemplateType::tplWorkShift:
        return QStringLiteral("交班单");
    case TtpTemplateType::tplPosDining:
        return QStringLiteral("消费单");
    case TtpTemplateType::tplBackDining:
        return QStringLiteral("后厨总单");
    case TtpTemplateType::tplBackPartDining:
        return QStringLiteral("后厨分单");
    case TtpTemplateType::tplICCardCashSave:
        return QStringLiteral("充值单");
    case TtpTemplateType::tplPurchaseReceive:
        return QStringLiteral("采购入库单");
    case TtpTemplateType::tplPurchaseReceiveReturn:
        return QStringLiteral("采购退货单");
    }
    return {};
}

QString TDvPrintSpool::FailureText(const TDvSpoolEntry& entry)
{
    return QStringLiteral("打印程序未能打印%1[%2]（打印机：%3），已留在打印队列中稍后重试：%4")
        .arg(TemplateCaption(entry.Template), entry.Title, entry.Printer, entry.Error);
}

QString TDvPrintSpool::finish(qint64 seq, const QString& error)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        TDvSpoolEntry& entry = m_entries[i];
        if (entry.Seq != seq)
            continue;
        entry.Printing = false;
        if (error.isEmpty()) {
            const QString fileName = taskFile(seq);
            if (!QFile::remove(fileName) && QFileInfo::exists(fileName))
                qWarning("DvPrint: task %lld printed but its file stays: %s",
                         static_cast<long long>(seq), qPrintable(fileName));
            m_entries.removeAt(i);
        } else {
            qWarning("DvPrint: task %lld not printed: %s", static_cast<long long>(seq),
                     qPrintable(error));
            // Retries that fail the same way are told once.
            const bool news = entry.Error != error;
            entry.Error = error;
            entry.NextTryMs = nowMs() + RetryMs;
            if (news)
                return FailureText(entry);
        }
        return {};
    }
    return {};
}
