#include "DvPrintSpool.h"

#include "qmClock.h"
#include "qmCupsQueue.h"
#include "qmDiskFull.h"
#include "qmException.h"
#include "qmLog.h"
#include "qmPrintTaskClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString TaskFolder = QStringLiteral("Tasks");
const QString PdfFolder = QStringLiteral("Pdf");
const QString TaskSuffix = QStringLiteral(".task");
const QString JobSuffix = QStringLiteral(".job");
const QString ToldSuffix = QStringLiteral(".told");
const QString OfferSuffix = QStringLiteral(".offer");
// The watch on the print server's starts: its number, our mark, the last
// event seen.
const QString WatchFile = QStringLiteral("CupsWatch");
// The queues CUPS counts the pages of, one a line.
const QString PagesFile = QStringLiteral("CupsPages");
// A note's job of a ticket in doubt.
const QString DoubtMark = QStringLiteral("?");
// A claim found at the start that is still there this long after, by the
// steady clock, has no station waiting on it (a station waits 15 s at most,
// and one that sent its task to no program withdraws it at once).
constexpr qint64 StaleClaimMs = 60000;
// Where a kitchen ticket names its bill and its dishes.
const QString DocNoCell = QStringLiteral("消费单号");
const QString DishRows = QStringLiteral("菜品行");
const QString DishCell = QStringLiteral("菜品");
const QString QuantityCell = QStringLiteral("数量");
const QString TableCell = QStringLiteral("桌台号");
// How long the operator's redirect or delete waits for a print under way.
constexpr int PrintingWaitMs = 60000;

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

// Every wait here is on the steady clock: the wall clock is only shown.
qint64 nowMs()
{
    return TqmClock::SteadyMs();
}

// Writes a spool file whole and on disk, or not at all; the error in the
// operator's words (a full disk said as such).
bool writeDurably(const QString& fileName, const QByteArray& bytes, QString* error = nullptr)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        ::fsync(file.handle()) != 0 || !file.commit()) {
        const int cause = errno;
        // The system's words stay in the program's own output; the
        // operator reads ours.
        qWarning("DvPrint: cannot write %s: %s", qPrintable(fileName),
                 qPrintable(file.errorString()));
        if (error) {
            try {
                errno = cause;
                ThrowWriteFailed(fileName);
            } catch (const TqmException& e) {
                *error = e.message();
            }
        }
        return false;
    }
    syncFolder(QFileInfo(fileName).path());
    return true;
}

// What held a job when last seen, as its note keeps it.
const QString QueueHoldMark = QStringLiteral("stopped");
const QString JobHoldMark = QStringLiteral("held");

// The ".job" file beside a task: the name its CUPS job gets, the queue and
// the job's number once CUPS made it (0 before; "?" and the reason when
// its fate is unknown), then what held the job when it was last seen.
QByteArray jobFileBytes(const QString& name, const QString& queue, int job, const QString& doubt,
                        TDvSpoolEntry::THold hold)
{
    const QString number = job < 0 ? DoubtMark : QString::number(job);
    QString text =
        name + QLatin1Char('\n') + queue + QLatin1Char('\n') + number + QLatin1Char('\n');
    if (job < 0)
        text += doubt + QLatin1Char('\n');
    else if (hold == TDvSpoolEntry::THold::Queue)
        text += QueueHoldMark + QLatin1Char('\n');
    else if (hold == TDvSpoolEntry::THold::Job)
        text += JobHoldMark + QLatin1Char('\n');
    return text.toUtf8();
}

// Whether a task prints through CUPS, and so has a note of its job.
bool printsOnCups(const TPrintTask& task)
{
    return !PrintPdfTarget(task.PrinterInfo.Printer);
}

// A job name no other ticket's job has: the ticket's title, so that the
// print server's list reads as the tickets, and a mark of its own.
QString newJobName(const QString& title)
{
    return CupsJobName(title, QString::number(QRandomGenerator::global()->generate64(), 36));
}

// What the window and the stations' questions show of a task.
void describe(TDvSpoolEntry& entry, const TPrintTask& task)
{
    entry.Template = task.Template;
    entry.Printer = task.PrinterInfo.Printer;
    entry.Copies = task.PrinterInfo.PrintNumber;
    entry.Title = task.PrintData.PrintTitle;
    if (const TtpCellData* number = task.PrintData.GetStaticCellByName(DocNoCell))
        entry.DocNo = number->Value;
    if (const TtpCellData* table = task.PrintData.GetStaticCellByName(TableCell))
        entry.Table = table->Value;
    if (const TtpRowSetData* rows = task.PrintData.GetRowSetData(DishRows))
        for (const TtpRowData& row : rows->Rows) {
            QString dish;
            QString quantity;
            for (int i = 0; i < row.CellCount(); ++i) {
                if (row.CellKey(i) == DishCell)
                    dish = row.GetCell(i).Value;
                else if (row.CellKey(i) == QuantityCell)
                    quantity = row.GetCell(i).Value;
            }
            if (dish.isEmpty())
                continue;
            entry.Dishes << dish;
            entry.DishLines << (quantity.isEmpty() ? dish : dish + QLatin1Char(' ') + quantity);
        }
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

QString TDvPrintSpool::jobFile(qint64 seq) const
{
    QString name = taskFile(seq);
    name.chop(TaskSuffix.size());
    return name + JobSuffix;
}

QString TDvPrintSpool::toldFile(qint64 seq) const
{
    QString name = taskFile(seq);
    name.chop(TaskSuffix.size());
    return name + ToldSuffix;
}

QString TDvPrintSpool::offerFile(qint64 seq, const QString& claim) const
{
    QString name = taskFile(seq);
    name.chop(TaskSuffix.size());
    return name + QLatin1Char('.') + claim + OfferSuffix;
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

void TDvPrintSpool::settleOffers()
{
    const QDir tasks(QDir(m_dir).filePath(TaskFolder));
    QSet<QString> settled;
    for (const QString& name :
         tasks.entryList({QLatin1Char('*') + OfferSuffix}, QDir::Files, QDir::Name)) {
        const QStringList parts = name.split(QLatin1Char('.'));
        const qint64 seq = seqOfFile(name);
        const QString claim = parts.value(1);
        const QString offer = tasks.filePath(name);
        if (parts.size() != 3 || seq <= 0 || !IsPrintClaimName(claim.toLatin1())) {
            qWarning("DvPrint: %s is no offered task; left alone", qPrintable(offer));
            continue;
        }
        // Taken before the program stopped, or taken now from a station
        // that has not withdrawn it: a task. Else the station gave it up.
        const bool taken = QFileInfo::exists(PrintTakenClaimFile(claim)) || TakePrintClaim(claim);
        if (taken && QFile::rename(offer, taskFile(seq))) {
            syncFolder(tasks.path());
            settled.insert(claim);
        } else if (taken) {
            qWarning("DvPrint: task %lld stays written aside: %s cannot be renamed",
                     static_cast<long long>(seq), qPrintable(offer));
        } else {
            QFile::remove(offer);
            qWarning("DvPrint: task %lld was withdrawn by its station before it was taken",
                     static_cast<long long>(seq));
        }
    }
    for (const QString& claim : std::as_const(settled))
        QFile::remove(PrintTakenClaimFile(claim));
    // Claims taken by a program that stopped right after go now; claims of
    // stations that ended while they waited, once they are surely nobody's.
    const QDir claims(PrintClaimDir());
    for (const QFileInfo& file : claims.entryInfoList(QDir::Files)) {
        if (!file.fileName().endsWith(QLatin1String(".taken")))
            m_staleClaims << file.filePath();
        else if (tasks.entryList({QLatin1String("*.") + file.completeBaseName() + OfferSuffix})
                     .isEmpty())
            QFile::remove(file.filePath());
    }
    if (!m_staleClaims.isEmpty())
        m_claimSweepMs = nowMs() + StaleClaimMs;
}

void TDvPrintSpool::load()
{
    settleOffers();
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
            describe(entry, TPrintTask::FromBytes(f.readAll()));
            // A job handed to CUPS before the program stopped is followed,
            // not printed again.
            QFile job(jobFile(entry.Seq));
            if (job.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromUtf8(job.readAll()).split(QLatin1Char('\n'));
                entry.JobName = lines.value(0);
                entry.CupsQueue = lines.value(1);
                if (lines.value(2) == DoubtMark) {
                    // Its fate was unknown: it still waits for the operator.
                    entry.Doubt = entry.Parked = true;
                    entry.LostJobs = 1;
                    entry.Error = lines.value(3).isEmpty() ? RestartedText() : lines.value(3);
                } else {
                    entry.CupsJob = lines.value(2).toInt();
                    entry.LastHold = lines.value(3) == QueueHoldMark ? TDvSpoolEntry::THold::Queue
                                     : lines.value(3) == JobHoldMark ? TDvSpoolEntry::THold::Job
                                                                     : TDvSpoolEntry::THold::None;
                    m_highestJob = qMax(m_highestJob, entry.CupsJob);
                    // Named, but its number not written: CUPS may have it.
                    entry.MaybeHanded = entry.CupsJob == 0 && !entry.JobName.isEmpty();
                    if (entry.CupsJob > 0)
                        entry.HandedMs = nowMs();
                }
            }
        } catch (const TqmException& e) {
            // Kept and shown, never dropped: somebody must look at it.
            entry.Readable = false;
            entry.Error = QStringLiteral("无法读取打印任务：") + e.message();
        }
        // What the cashier heard of it is not told again.
        QFile told(toldFile(entry.Seq));
        if (told.open(QIODevice::ReadOnly))
            for (const QJsonValue& reason : QJsonDocument::fromJson(told.readAll()).array())
                entry.Told << reason.toString();
        last = qMax(last, entry.Seq);
        m_entries.append(entry);
    }
    // Numbers are never reused while a PDF of that number exists, since a
    // PDF found under its number counts as the task printed, nor while a
    // task stays written aside under it.
    const QStringList pdfs = QDir(PdfDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    for (const QString& pdf : pdfs)
        last = qMax(last, seqOfFile(pdf));
    QSet<qint64> kept;
    for (const TDvSpoolEntry& entry : std::as_const(m_entries))
        kept.insert(entry.Seq);
    for (const QString& offer : tasks.entryList({QLatin1Char('*') + OfferSuffix}, QDir::Files)) {
        last = qMax(last, seqOfFile(offer));
        kept.insert(seqOfFile(offer));
    }
    // Notes left by a task that went (a program stopped between the two
    // removals, a task refused at intake): a later task of that number must
    // not follow their jobs.
    for (const QString& note : tasks.entryList(
             {QLatin1Char('*') + JobSuffix, QLatin1Char('*') + ToldSuffix}, QDir::Files))
        if (!kept.contains(seqOfFile(note)))
            QFile::remove(tasks.filePath(note));
    m_nextSeq = last + 1;
    // The watch on the print server's starts, as the last run left it.
    QFile watch(QDir(m_dir).filePath(WatchFile));
    if (watch.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromLatin1(watch.readAll()).split(QLatin1Char('\n'));
        m_watch = lines.value(0).toInt();
        m_watchMark = lines.value(1);
        // A start is kept as its event's number and time.
        if (lines.value(2).isEmpty() || lines.value(2).contains(QLatin1Char('@')))
            m_watchSeen = lines.value(2);
        else
            m_watchSeen.reset();
        if (m_watchMark.isEmpty())
            m_watch = 0;
    }
    // A line is a queue's name and, after a tab, its identity; a line
    // without one names no queue we know and is learnt again.
    QFile pages(QDir(m_dir).filePath(PagesFile));
    if (pages.open(QIODevice::ReadOnly))
        for (const QString& line :
             QString::fromUtf8(pages.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype tab = line.lastIndexOf(QLatin1Char('\t'));
            if (tab > 0 && tab + 1 < line.size())
                m_countingQueues.insert(line.left(tab), line.mid(tab + 1));
        }
}

void TDvPrintSpool::noteCountsPages(const QString& queue, const QString& identity)
{
    if (queue.isEmpty() || identity.isEmpty() || m_countingQueues.value(queue) == identity)
        return;
    // A queue made again under the name, or given another printer or
    // driver, is learnt afresh: what the old one counted says nothing.
    m_countingQueues.insert(queue, identity);
    QStringList queues;
    for (auto it = m_countingQueues.cbegin(); it != m_countingQueues.cend(); ++it)
        queues << it.key() + QLatin1Char('\t') + it.value();
    queues.sort();
    // Not written: learnt again from the next page CUPS counts.
    if (!writeDurably(QDir(m_dir).filePath(PagesFile),
                      (queues.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        qWarning("DvPrint: the queues CUPS counts pages of were not written down");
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
    return take(taskBytes, {});
}

bool TDvPrintSpool::Offer(const QByteArray& offer)
{
    const QByteArray claimName = offer.left(PrintClaimNameSize);
    if (!IsPrintClaimName(claimName)) {
        qWarning("DvPrint: refused a task offered under no claim");
        return false;
    }
    return take(offer.mid(PrintClaimNameSize), QString::fromLatin1(claimName));
}

bool TDvPrintSpool::take(const QByteArray& taskBytes, const QString& claim)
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
    // A task offered under a claim is written aside until the claim is
    // taken.
    const QString file = claim.isEmpty() ? taskFile(seq) : offerFile(seq, claim);
    QString error;
    bool written = writeDurably(file, taskBytes, &error);
    // A ticket for CUPS is taken with its note, or not at all: without it a
    // program that stopped after CUPS took the job would send it again.
    const QString jobName = printsOnCups(task) ? newJobName(task.PrintData.PrintTitle) : QString();
    if (written && !jobName.isEmpty()) {
        error = writeNote(seq, jobName, task.PrinterInfo.Printer, 0);
        written = error.isEmpty();
        if (!written) {
            QFile::remove(file);
            QFile::remove(jobFile(seq));
            syncFolder(QFileInfo(file).path());
        }
    }
    if (!written) {
        qWarning("DvPrint: cannot write task %lld: %s", static_cast<long long>(seq),
                 qPrintable(error));
        const QString text = RefusedText(task, error);
        // The sender hears "not taken" now; the station is told why by the
        // worker, not while it waits for this answer.
        m_refusals << text;
        m_lastRefusal = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + text;
        m_wake.wakeAll();
        lock.unlock();
        emit Changed();
        return false;
    }
    ++m_nextSeq;
    // A task written again: the refusal shown under the list is past.
    m_lastRefusal.clear();
    if (!claim.isEmpty() && !takeOffer(seq, claim, task)) {
        QFile::remove(jobFile(seq));
        return false;
    }
    append(seq, task);
    m_entries.last().JobName = jobName;
    lock.unlock();
    emit Changed();
    return true;
}

QString TDvPrintSpool::LastRefusal() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastRefusal;
}

QString TDvPrintSpool::writeNote(qint64 seq, const QString& name, const QString& queue, int job,
                                 const QString& doubt, TDvSpoolEntry::THold hold)
{
    QString error;
    if (writeDurably(jobFile(seq), jobFileBytes(name, queue, job, doubt, hold), &error))
        return {};
    return error.isEmpty() ? QStringLiteral("无法写入 ") + jobFile(seq) : error;
}

QString TDvPrintSpool::writeNote(const TDvSpoolEntry& entry)
{
    if (entry.Doubt)
        return writeNote(entry.Seq, entry.JobName, entry.CupsQueue, -1, entry.Error);
    return writeNote(entry.Seq, entry.JobName, entry.CupsQueue, entry.CupsJob, {}, entry.LastHold);
}

bool TDvPrintSpool::takeOffer(qint64 seq, const QString& claim, const TPrintTask& task)
{
    const QString aside = offerFile(seq, claim);
    // The station stopped waiting before the task was taken: it counts the
    // ticket as not sent and sends its dishes again, so this one never
    // prints.
    if (!TakePrintClaim(claim)) {
        QFile::remove(aside);
        syncFolder(QFileInfo(aside).path());
        if (auto log = TqmLog::CreateErrorLog())
            log->Write(QStringLiteral("打印程序收到%1[%2]（打印机：%3）时，站点已不再等待，"
                                      "这张单据没有打印（站点已告知未送达）")
                           .arg(TemplateCaption(task.Template), task.PrintData.PrintTitle,
                                task.PrinterInfo.Printer));
        return false;
    }
    // Taken: from here on the task is the station's ticket sent. Written
    // aside it is settled as a task at the next start, should this rename
    // not happen.
    if (QFile::rename(aside, taskFile(seq))) {
        syncFolder(QFileInfo(aside).path());
        QFile::remove(PrintTakenClaimFile(claim));
    } else {
        qWarning("DvPrint: task %lld stays written aside until the next start",
                 static_cast<long long>(seq));
    }
    return true;
}

void TDvPrintSpool::append(qint64 seq, const TPrintTask& task)
{
    TDvSpoolEntry entry;
    entry.Seq = seq;
    entry.Queued = QDateTime::currentDateTime();
    describe(entry, task);
    m_entries.append(entry);
    m_wake.wakeAll();
}

int TDvPrintSpool::Count() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_entries.size());
}

TqmWaitingTickets TDvPrintSpool::WaitingKitchenTickets(const QString& docNo,
                                                       const QString& dish) const
{
    TqmWaitingTickets tickets;
    if (docNo.isEmpty() || dish.isEmpty())
        return tickets;
    // A dish's row reads its name, then its notes "(…)" or its mark "-[…]".
    const auto names = [&](const QString& row) {
        return row == dish || row.startsWith(dish + QLatin1Char('(')) ||
               row.startsWith(dish + QStringLiteral("-["));
    };
    QMutexLocker lock(&m_mutex);
    for (const TDvSpoolEntry& entry : std::as_const(m_entries)) {
        if ((entry.Template != TtpTemplateType::tplBackDining &&
             entry.Template != TtpTemplateType::tplBackPartDining) ||
            entry.DocNo != docNo || std::none_of(entry.Dishes.cbegin(), entry.Dishes.cend(), names))
            continue;
        // Parked: in doubt, or lost twice; only the operator sends it again.
        if (entry.Parked)
            ++tickets.Operator;
        else if (entry.CupsJob > 0 && entry.LastHold == TDvSpoolEntry::THold::Job)
            ++tickets.Release;
        else
            ++tickets.Printer;
    }
    return tickets;
}

QList<TDvSpoolEntry> TDvPrintSpool::Entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

void TDvPrintSpool::RetryAll()
{
    QMutexLocker lock(&m_mutex);
    for (TDvSpoolEntry& entry : m_entries) {
        entry.NextTryMs = 0;
        entry.NextLookMs = 0;
        // The operator looked at it: it prints again, as a job of its own
        // (a note of its doubt goes).
        if (entry.Parked) {
            entry.Parked = false;
            entry.LostJobs = 0;
        }
        if (entry.Doubt)
            dropJob(entry);
    }
    m_wake.wakeAll();
}

namespace {

// Cancels a job CUPS holds; with mustBeCancelled, only a job CUPS says it
// cancelled counts (one that printed meanwhile must not print again).
bool cancelCupsJob(const TDvSpoolEntry& entry, bool mustBeCancelled, QString* error)
{
    TqmCupsConnection cups;
    if (!cups.CancelJob(entry.CupsQueue, entry.CupsJob)) {
        *error = cups.ErrorText();
        return false;
    }
    if (!mustBeCancelled)
        return true;
    const auto job = cups.Job(entry.CupsJob, entry.JobName);
    if (job && (job->State == TqmCupsJobState::Canceled || job->State == TqmCupsJobState::Gone))
        return true;
    *error = job && job->State == TqmCupsJobState::Printed
                 ? QStringLiteral("单据[%1]已经打印").arg(entry.Title)
                 : cups.ErrorText();
    return false;
}

} // namespace

bool TDvPrintSpool::waitNotPrinting(const QList<qint64>& seqs)
{
    // A print takes a moment; the operator's choice waits for it rather
    // than being refused.
    const QDeadlineTimer deadline(PrintingWaitMs);
    for (;;) {
        const bool printing = std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const auto& e) {
            return e.Printing && seqs.contains(e.Seq);
        });
        if (!printing)
            return true;
        if (!m_printed.wait(&m_mutex, deadline))
            return false;
    }
}

bool TDvPrintSpool::Redirect(const QList<qint64>& seqs, const QString& printer, QString* error)
{
    QMutexLocker lock(&m_mutex);
    waitNotPrinting(seqs);
    QList<int> rows;
    for (int i = 0; i < m_entries.size(); ++i) {
        const TDvSpoolEntry& entry = m_entries.at(i);
        if (!seqs.contains(entry.Seq))
            continue;
        if (entry.Printing) {
            *error = QStringLiteral("单据[%1]正在打印，不能改打印机！").arg(entry.Title);
            return false;
        }
        if (!entry.Readable) {
            *error = QStringLiteral("无法读取的打印任务不能改打印机！");
            return false;
        }
        rows << i;
    }
    const bool done = redirectRows(rows, printer, error);
    m_wake.wakeAll();
    lock.unlock();
    emit Changed();
    return done;
}

int TDvPrintSpool::FollowPrinter(const QString& from, const QString& to)
{
    QMutexLocker lock(&m_mutex);
    const auto waiting = [&] {
        QList<qint64> seqs;
        for (const TDvSpoolEntry& entry : std::as_const(m_entries))
            if (entry.Readable && entry.Printer == from && entry.CupsJob == 0)
                seqs << entry.Seq;
        return seqs;
    };
    waitNotPrinting(waiting());
    // What CUPS took meanwhile stays where it is.
    QList<int> rows;
    for (int i = 0; i < m_entries.size(); ++i) {
        const TDvSpoolEntry& entry = m_entries.at(i);
        if (entry.Readable && !entry.Printing && entry.Printer == from && entry.CupsJob == 0)
            rows << i;
    }
    if (rows.isEmpty())
        return 0;
    QString error;
    int followed = 0;
    for (int row : std::as_const(rows))
        if (redirectRows({row}, to, &error))
            ++followed;
        else
            qWarning("DvPrint: %s", qPrintable(error));
    m_wake.wakeAll();
    lock.unlock();
    emit Changed();
    return followed;
}

bool TDvPrintSpool::redirectRows(const QList<int>& rows, const QString& printer, QString* error)
{
    for (int i : std::as_const(rows)) {
        TDvSpoolEntry& entry = m_entries[i];
        // A job a stopped queue holds is taken back from CUPS first.
        if (entry.CupsJob > 0) {
            QString why;
            if (!cancelCupsJob(entry, true, &why)) {
                *error = QStringLiteral("单据[%1]不能改打印机：%2").arg(entry.Title, why);
                return false;
            }
            entry.CupsJob = 0;
        }
        QFile file(taskFile(entry.Seq));
        QString why;
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw TqmException(file.errorString());
            TPrintTask task = TPrintTask::FromBytes(file.readAll());
            file.close();
            task.PrinterInfo.Printer = printer;
            if (!writeDurably(taskFile(entry.Seq), task.SaveToBytes(), &why))
                throw TqmException(why);
        } catch (const TqmException& e) {
            *error = QStringLiteral("单据[%1]不能改打印机：%2").arg(entry.Title, e.message());
            return false;
        }
        QFile::remove(jobFile(entry.Seq));
        entry.Printer = printer;
        entry.JobName.clear();
        entry.CupsQueue.clear();
        entry.Error.clear();
        entry.Held.clear();
        entry.NextTryMs = 0;
        entry.Parked = false;
        entry.Doubt = false;
        entry.LostJobs = 0;
        entry.LastHold = TDvSpoolEntry::THold::None;
    }
    return true;
}

bool TDvPrintSpool::Remove(const QList<qint64>& seqs, QString* error)
{
    QMutexLocker lock(&m_mutex);
    waitNotPrinting(seqs);
    bool all = true;
    for (int i = static_cast<int>(m_entries.size()) - 1; i >= 0; --i) {
        const TDvSpoolEntry& entry = m_entries.at(i);
        if (!seqs.contains(entry.Seq))
            continue;
        QString why;
        if (entry.Printing) {
            why = QStringLiteral("单据[%1]正在打印，不能删除！").arg(entry.Title);
        } else if (entry.CupsJob > 0 && !cancelCupsJob(entry, false, &why)) {
            why = QStringLiteral("单据[%1]不能删除：%2").arg(entry.Title, why);
        }
        if (!why.isEmpty()) {
            *error = why;
            all = false;
            continue;
        }
        QFile::remove(taskFile(entry.Seq));
        QFile::remove(jobFile(entry.Seq));
        QFile::remove(toldFile(entry.Seq));
        // Nobody will print it: the log keeps who was left without it.
        if (auto log = TqmLog::CreateErrorLog())
            log->Write(QStringLiteral("打印程序中删除了未打印的%1[%2]（打印机：%3）")
                           .arg(TemplateCaption(entry.Template), entry.Title, entry.Printer));
        m_entries.removeAt(i);
    }
    m_wake.wakeAll();
    lock.unlock();
    emit Changed();
    return all;
}

int TDvPrintSpool::nextDue(qint64 now, qint64* wakeAt) const
{
    *wakeAt = 0;
    // Printers with an earlier task still waiting: their later tasks wait too.
    QSet<QString> held;
    for (int i = 0; i < m_entries.size(); ++i) {
        const TDvSpoolEntry& entry = m_entries.at(i);
        // A job CUPS holds is followed, not printed; CUPS keeps the order
        // of its queue, so it holds back nothing.
        if (entry.CupsJob > 0) {
            if (*wakeAt == 0 || entry.NextLookMs < *wakeAt)
                *wakeAt = qMax(entry.NextLookMs, now + 1);
            continue;
        }
        // One the operator must look at holds nothing back.
        if (!entry.Readable || entry.Parked || held.contains(entry.Printer))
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
        if (!m_refusals.isEmpty()) {
            TNews news;
            news.Failed = std::exchange(m_refusals, {});
            lock.unlock();
            tell(news);
            lock.relock();
            continue;
        }
        if (m_writeBackMs == 0 &&
            std::any_of(m_entries.cbegin(), m_entries.cend(),
                        [](const TDvSpoolEntry& entry) { return entry.Unwritten; }))
            m_writeBackMs = nowMs() + WriteBackMs;
        writeBack(nowMs());
        if (m_claimSweepMs > 0 && nowMs() >= m_claimSweepMs) {
            m_claimSweepMs = 0;
            for (const QString& claim : std::exchange(m_staleClaims, {}))
                QFile::remove(claim);
        }
        TNews news;
        if (follow(lock, nowMs(), news)) {
            lock.unlock();
            emit Changed();
            tell(news);
            lock.relock();
            continue;
        }
        const qint64 now = nowMs();
        qint64 wakeAt = 0;
        const int index = nextDue(now, &wakeAt);
        if (index < 0) {
            for (const qint64 due : {m_writeBackMs, m_claimSweepMs})
                if (due > 0 && (wakeAt == 0 || due < wakeAt))
                    wakeAt = qMax(due, now + 1);
            if (wakeAt > 0)
                m_wake.wait(&m_mutex, QDeadlineTimer(wakeAt - now));
            else
                m_wake.wait(&m_mutex);
            continue;
        }
        TDvSpoolEntry& entry = m_entries[index];
        entry.Printing = true;
        const qint64 seq = entry.Seq;
        QString jobName = entry.JobName;
        // Named in an earlier run: CUPS may have taken it while the program
        // stopped.
        const bool named = entry.MaybeHanded;
        entry.MaybeHanded = false;
        // The job's note is on disk before CUPS sees the job, so a program
        // that stops before it learns the job's number finds it again.
        QString noteError;
        if (jobName.isEmpty() && !PdfTarget(entry.Printer)) {
            jobName = newJobName(entry.Title);
            noteError = writeNote(seq, jobName, entry.Printer, 0);
            if (noteError.isEmpty())
                entry.JobName = jobName;
        }
        const QString fileName = taskFile(seq);
        lock.unlock();
        emit Changed();

        TtpQueueJob job;
        const QString error =
            noteError.isEmpty() ? printTask(seq, fileName, jobName, named, job) : noteError;

        lock.relock();
        finish(seq, error, job, news);
        lock.unlock();
        emit Changed();
        tell(news);
        lock.relock();
    }
}

QString TDvPrintSpool::printTask(qint64 seq, const QString& fileName, const QString& jobName,
                                 bool named, TtpQueueJob& job)
{
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw TqmException(QStringLiteral("无法读取打印任务：") + file.errorString());
        const TPrintTask task = TPrintTask::FromBytes(file.readAll());
        if (const auto label = PdfTarget(task.PrinterInfo.Printer)) {
            const QString pdf = pdfFile(seq, *label);
            // Printed before a crash took the program down: done.
            if (QFileInfo::exists(pdf))
                return {};
            if (!QDir().mkpath(PdfDir()))
                throw TqmException(QStringLiteral("无法建立文件夹：") + PdfDir());
            return m_printer.PrintToPdf(task, pdf);
        }
        {
            TqmCupsConnection cups;
            // A start of the print server before this job is no news of it.
            cupsRestarted(cups);
            // A job of this name that CUPS took already (the program stopped
            // before it wrote the job's number down) is followed, not sent
            // twice.
            if (named) {
                const QString queue = task.PrinterInfo.Printer.trimmed();
                const int found = queue.isEmpty() ? 0 : cups.FindJob(queue, jobName);
                if (found < 0) {
                    job.QueueFailure = true;
                    return cups.ErrorText();
                }
                if (found > 0) {
                    job.Queue = queue;
                    job.Job = found;
                    const QString error = writeNote(seq, jobName, queue, found);
                    if (!error.isEmpty())
                        qWarning("DvPrint: the job number of task %lld was not written down: %s",
                                 static_cast<long long>(seq), qPrintable(error));
                    return {};
                }
            }
        }
        // CUPS's number of the job is on disk before its document goes: a
        // job CUPS may print is never one the program does not know of.
        job.Taking = [&](const QString& queue, int number) {
            const QString error = writeNote(seq, jobName, queue, number);
            if (error.isEmpty())
                noteJobNumber(number);
            return error;
        };
        return m_printer.PrintToPrinter(task, job, jobName);
    } catch (const TqmException& e) {
        return e.message();
    }
}

void TDvPrintSpool::noteJobNumber(int job)
{
    // CUPS numbers its jobs upwards: a number given again means it forgot
    // the jobs after its last save (a crash), ours among them.
    if (job <= m_highestJob) {
        qWarning("DvPrint: CUPS gave job number %d again (up to %d given): it lost its jobs", job,
                 m_highestJob);
        ++m_cupsEpoch;
    }
    m_highestJob = qMax(m_highestJob, job);
}

bool TDvPrintSpool::cupsRestarted(TqmCupsConnection& cups)
{
    if (!cups.IsOpen())
        return false;
    const auto keep = [&] {
        const QByteArray text =
            (QString::number(m_watch) + QLatin1Char('\n') + m_watchMark + QLatin1Char('\n') +
             m_watchSeen.value_or(QString()) + QLatin1Char('\n'))
                .toLatin1();
        if (!writeDurably(QDir(m_dir).filePath(WatchFile), text))
            qWarning("DvPrint: the watch on the print server's starts was not written down");
    };
    const auto watchAnew = [&] {
        m_watchMark = QString::number(QRandomGenerator::global()->generate64(), 36);
        m_watch = cups.WatchStarts(m_watchMark, WatchLeaseSecs);
        m_watchSeen = QString();
        m_watchAskedMs = m_watchRenewedMs = nowMs();
        if (m_watch > 0)
            keep();
        else
            qWarning("DvPrint: no watch on the print server's starts: %s",
                     qPrintable(cups.ErrorText()));
    };
    if (m_watch <= 0) {
        // A print server that refuses the watch is asked again now and then.
        if (!m_watchAskedMs || nowMs() - *m_watchAskedMs >= WatchRetryMs)
            watchAnew();
        return false;
    }
    const auto starts = cups.Starts(m_watch, m_watchMark);
    if (!starts)
        return false;
    if (starts->Lost) {
        // Lost with what the print server had not saved: a crash (or a
        // lease that lapsed while the program was down).
        qWarning("DvPrint: the watch on the print server's starts is gone: it restarted");
        ++m_cupsEpoch;
        watchAnew();
        return true;
    }
    const bool known = m_watchSeen.has_value();
    const bool started = known && starts->LastStart != *m_watchSeen;
    if (!known || started) {
        m_watchSeen = starts->LastStart;
        keep();
    }
    // Renewed once in each run and then daily: its lease outlives a
    // program that is down for days.
    if (!m_watchRenewedMs || nowMs() - *m_watchRenewedMs > 24 * 3600 * 1000LL) {
        cups.RenewWatch(m_watch, WatchLeaseSecs);
        m_watchRenewedMs = nowMs();
    }
    if (started) {
        qWarning("DvPrint: the print server started again");
        ++m_cupsEpoch;
        return true;
    }
    return false;
}

bool TDvPrintSpool::follow(QMutexLocker<QMutex>& lock, qint64 now, TNews& news)
{
    using THold = TDvSpoolEntry::THold;
    struct TLook {
        qint64 Seq = 0;
        QString Queue;
        int Job = 0;
        QString JobName;
        qint64 HandedMs = 0;
        qint64 ProcessingSinceMs = 0;
        int AliveEpoch = 0;
        bool Due = false;   // its own look fell due (else its queue's did)
        bool Asked = false; // CUPS was asked about it in this round
        std::optional<TqmCupsJob> State;
        QString Held;    // what the window shows while CUPS holds it
        QString HeldKey; // what is told once of it
        THold Hold = THold::None;
        bool QueueGone = false;    // the job is gone, and so is its queue
        bool QueueStopped = false; // ... its queue is stopped now
        bool Restarted = false;    // ... and CUPS restarted since it was seen
        bool Leftover = false;     // a hand-over cut short, cancelled
        bool Blank = false;        // completed with no page counted
        QString Stall;             // its printer does not print it: why
        QString Identity;          // which queue printed it (TqmCupsQueue)
    };
    // Every job of ours CUPS holds. A queue is looked at when the look of
    // one of its jobs falls due; one whose printer does not print has every
    // job of ours looked at together, so that each is said at once.
    QList<TLook> looks;
    QSet<QString> dueQueues;
    for (const TDvSpoolEntry& entry : std::as_const(m_entries))
        if (entry.CupsJob > 0 && !entry.Printing) {
            TLook look;
            look.Seq = entry.Seq;
            look.Queue = entry.CupsQueue;
            look.Job = entry.CupsJob;
            look.JobName = entry.JobName;
            look.HandedMs = entry.HandedMs;
            look.ProcessingSinceMs = entry.ProcessingSinceMs;
            look.AliveEpoch = entry.AliveEpoch;
            look.Due = entry.NextLookMs <= now;
            if (look.Due)
                dueQueues.insert(look.Queue);
            looks.append(look);
        }
    if (dueQueues.isEmpty())
        return false;
    looks.removeIf([&](const TLook& look) { return !dueQueues.contains(look.Queue); });
    lock.unlock();
    int epoch = 0;
    {
        TqmCupsConnection cups;
        cupsRestarted(cups);
        bool askedAgain = false;
        QHash<QString, std::optional<TqmCupsQueue>> queues;
        const auto queue = [&](const QString& name) -> const std::optional<TqmCupsQueue>& {
            if (!queues.contains(name))
                queues.insert(name, cups.Queue(name));
            return queues[name];
        };
        const auto ask = [&](TLook& look) {
            look.Asked = true;
            look.State = cups.Job(look.Job, look.JobName);
            if (!look.State) {
                // CUPS cannot be asked: the ticket waits there all the same.
                look.Held = cups.ErrorText();
                return;
            }
            const TqmCupsJob& state = *look.State;
            look.ProcessingSinceMs = !state.Processing            ? 0
                                     : look.ProcessingSinceMs > 0 ? look.ProcessingSinceMs
                                                                  : now;
            if (state.State == TqmCupsJobState::Gone) {
                look.QueueGone = !queue(look.Queue) && cups.Failure() == TqmCupsFailure::NoQueue;
                if (look.QueueGone)
                    return;
                look.QueueStopped = queue(look.Queue) && queue(look.Queue)->Stopped;
                // Its loss and a start of the print server may have come
                // after the look at the start above.
                if (!state.Renumbered && look.AliveEpoch >= m_cupsEpoch && !askedAgain) {
                    askedAgain = true;
                    cupsRestarted(cups);
                }
                look.Restarted = state.Renumbered || look.AliveEpoch < m_cupsEpoch;
                return;
            }
            // Made, but its document never came (the program stopped while
            // it went): CUPS holds it for good, and it goes.
            if (state.Incoming &&
                (state.State == TqmCupsJobState::Held || state.State == TqmCupsJobState::Waiting)) {
                look.Leftover = cups.CancelJob(look.Queue, look.Job);
                return;
            }
            if (state.State == TqmCupsJobState::Printed) {
                // Every ticket has a page: one CUPS completed with none
                // counted printed blank, where CUPS counts the queue's pages.
                look.Blank = state.Pages == 0;
                // Which queue printed it: what is learnt of its pages
                // belongs to that queue, not to its name.
                if (const std::optional<TqmCupsQueue>& q = queue(look.Queue))
                    look.Identity = q->Identity;
                return;
            }
            // Held by CUPS for its own retry: the printer failed it (dropped
            // the connection); nobody needs to release it.
            if (state.State == TqmCupsJobState::Held && state.Retrying) {
                look.Stall = CupsPrintingReasonText(state, queue(look.Queue) ? &*queue(look.Queue)
                                                                             : nullptr);
                if (look.Stall.isEmpty())
                    look.Stall = QStringLiteral("打印机没有响应");
                return;
            }
            if (state.State == TqmCupsJobState::Held) {
                look.Held = TfmTemplatePrinter::JobHeldText(look.Queue, state.Reason);
                look.Hold = THold::Job;
                return;
            }
            if (state.State != TqmCupsJobState::Waiting)
                return;
            // A job waiting in a stopped queue is held by it.
            const std::optional<TqmCupsQueue>& q = queue(look.Queue);
            if (q && q->Stopped) {
                look.Held = TfmTemplatePrinter::HeldText(look.Queue, q->Reason);
                look.Hold = THold::Queue;
                return;
            }
            // Printing for long, by our own clock, or waiting while its
            // printer reports a fault: the printer does not print it
            // (unreachable, taking the connection and reading nothing,
            // dropping it, out of paper).
            const bool printingLong =
                look.ProcessingSinceMs > 0 && now - look.ProcessingSinceMs >= StallMs;
            const bool faulty = q && q->Trouble && now - look.HandedMs >= StallMs;
            if (printingLong || faulty) {
                look.Stall = state.Processing ? CupsPrintingReasonText(state, q ? &*q : nullptr)
                             : q              ? q->Reason
                                              : QString();
                if (look.Stall.isEmpty())
                    look.Stall = QStringLiteral("打印机没有响应");
            }
        };
        for (TLook& look : looks)
            if (look.Due || m_stalls.contains(look.Queue))
                ask(look);
        // A queue whose printer does not print one job of ours prints none
        // behind it: every other job of ours there is looked at now too.
        QSet<QString> stalling;
        for (const TLook& look : std::as_const(looks))
            if (!look.Stall.isEmpty())
                stalling.insert(look.Queue);
        // Ours wait behind a job of somebody else's that CUPS has been
        // printing for long (another station's on a shared print server).
        QSet<QString> waitingLong;
        for (const TLook& look : std::as_const(looks))
            if (look.Asked && look.State && look.State->State == TqmCupsJobState::Waiting &&
                !look.State->Processing && look.Hold == THold::None && !look.Leftover &&
                now - look.HandedMs >= StallMs && !stalling.contains(look.Queue))
                waitingLong.insert(look.Queue);
        for (auto it = m_othersPrinting.begin(); it != m_othersPrinting.end();)
            it = waitingLong.contains(it.key()) ? std::next(it) : m_othersPrinting.erase(it);
        QHash<QString, QString> othersStall;
        for (const QString& name : std::as_const(waitingLong)) {
            const int printing = cups.PrintingJob(name);
            const auto seen = m_othersPrinting.constFind(name);
            if (printing <= 0) {
                m_othersPrinting.remove(name);
            } else if (seen == m_othersPrinting.constEnd() || seen->first != printing) {
                m_othersPrinting.insert(name, {printing, now});
            } else if (now - seen->second >= StallMs) {
                const std::optional<TqmCupsQueue>& q = queue(name);
                othersStall.insert(
                    name, q && !q->Reason.isEmpty() ? q->Reason : QStringLiteral("打印机没有响应"));
                stalling.insert(name);
            }
        }
        for (TLook& look : looks)
            if (!look.Asked && stalling.contains(look.Queue))
                ask(look);
        // Every ticket of ours waiting on a queue whose printer does not
        // print is said with one reason: the first seen, while it lasts.
        for (const QString& name : std::as_const(stalling)) {
            if (m_stalls.contains(name))
                continue;
            QString reason = othersStall.value(name);
            for (const TLook& look : std::as_const(looks))
                if (reason.isEmpty() && look.Queue == name && !look.Stall.isEmpty())
                    reason = look.Stall;
            m_stalls.insert(name, TfmTemplatePrinter::StalledText(name, reason));
        }
        // A queue prints again once it printed a job of ours (a backend
        // that tries the printer again, a job CUPS starts anew, say nothing
        // of it).
        QSet<QString> printing;
        for (const TLook& look : std::as_const(looks))
            if (look.State && look.State->State == TqmCupsJobState::Printed && !look.Blank)
                printing.insert(look.Queue);
        for (auto it = m_stalls.begin(); it != m_stalls.end();)
            it = printing.contains(it.key()) && !stalling.contains(it.key()) ? m_stalls.erase(it)
                                                                             : std::next(it);
        for (TLook& look : looks) {
            const auto stall = m_stalls.constFind(look.Queue);
            if (stall == m_stalls.constEnd() || !look.Asked || !look.State || look.Leftover ||
                look.Hold != THold::None)
                continue;
            const TqmCupsJob& state = *look.State;
            if (state.State == TqmCupsJobState::Waiting ||
                (state.State == TqmCupsJobState::Held && state.Retrying)) {
                look.Held = *stall;
                look.HeldKey = TfmTemplatePrinter::StalledText(look.Queue, {});
            }
        }
        epoch = m_cupsEpoch;
    }
    lock.relock();
    bool changed = false;
    for (const TLook& look : std::as_const(looks)) {
        if (!look.Asked)
            continue;
        int index = -1;
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries.at(i).Seq == look.Seq && m_entries.at(i).CupsJob == look.Job)
                index = i;
        // Deleted or redirected meanwhile.
        if (index < 0)
            continue;
        TDvSpoolEntry& entry = m_entries[index];
        // A job just handed over is looked at soon, then every second; the
        // jobs of a queue that does not print, together.
        entry.NextLookMs =
            m_stalls.contains(look.Queue)
                ? now + FollowMs
                : now + std::clamp<qint64>((now - entry.HandedMs) / 2, FirstLookMs, FollowMs);
        entry.ProcessingSinceMs = look.ProcessingSinceMs;
        const TqmCupsJobState state = look.State ? look.State->State : TqmCupsJobState::Waiting;
        if (state == TqmCupsJobState::Printed) {
            if (look.State->Pages > 0)
                noteCountsPages(look.Queue, look.Identity);
            changed = true;
            if (look.Blank && !look.Identity.isEmpty() &&
                m_countingQueues.value(look.Queue) == look.Identity) {
                qWarning("DvPrint: CUPS job %d of task %lld completed with no page printed",
                         look.Job, static_cast<long long>(look.Seq));
                putInDoubt(entry, BlankText(), news);
                continue;
            }
            done(index, news);
            continue;
        }
        if (state == TqmCupsJobState::Gone) {
            qWarning("DvPrint: CUPS job %d of task %lld is gone without printing", look.Job,
                     static_cast<long long>(look.Seq));
            changed = true;
            if (look.QueueGone) {
                // Deleted with its queue: it prints when the queue is back,
                // and the missing queue is what the cashier hears.
                dropJob(entry);
                entry.NextTryMs = 0;
                continue;
            }
            // Held when last seen, and unable to print since: not printed.
            // A stop CUPS lost with its crash still held the job until then.
            const bool unprinted =
                entry.LostJobs == 0 &&
                (entry.LastHold == THold::Job ||
                 (entry.LastHold == THold::Queue && (look.QueueStopped || look.Restarted)));
            ++entry.LostJobs;
            if (unprinted) {
                dropJob(entry);
                entry.Error = JobLostText();
                entry.NextTryMs = 0;
                tellOnce(entry, entry.Error, FailureText(entry), news);
                continue;
            }
            // Anything else may have printed: a lost kitchen order and one
            // the kitchen gets twice are both worse than a question.
            putInDoubt(entry,
                       entry.LostJobs > 1 ? JobLostAgainText()
                       : look.Restarted   ? RestartedText()
                                          : NoHistoryText(),
                       news);
            continue;
        }
        if (look.Leftover) {
            qWarning("DvPrint: CUPS job %d of task %lld never got its document; sent again",
                     look.Job, static_cast<long long>(look.Seq));
            dropJob(entry);
            entry.NextTryMs = 0;
            changed = true;
            continue;
        }
        if (state == TqmCupsJobState::Canceled || state == TqmCupsJobState::Aborted) {
            // Not printed: the ticket goes to CUPS again, under a new name.
            const QString error =
                state == TqmCupsJobState::Canceled
                    ? TfmTemplatePrinter::JobCanceledText(look.State->Reason, look.State->Started)
                    : TfmTemplatePrinter::JobAbortedText(look.State->Reason);
            qWarning("DvPrint: CUPS job %d of task %lld ended unprinted: %s", look.Job,
                     static_cast<long long>(look.Seq), qPrintable(error));
            dropJob(entry);
            entry.NextTryMs = nowMs() + RetryMs;
            entry.Error = error;
            tellOnce(entry, error, FailureText(entry), news);
            changed = true;
            continue;
        }
        if (look.State) {
            entry.AliveEpoch = epoch;
            entry.UnaskedSinceMs = 0;
            if (entry.LastHold != look.Hold) {
                entry.LastHold = look.Hold;
                if (!writeNote(entry).isEmpty()) {
                    qWarning("DvPrint: what holds task %lld was not written down",
                             static_cast<long long>(entry.Seq));
                    entry.Unwritten = true;
                }
            }
        } else {
            // CUPS not to be asked for a moment (restarted) is no news of
            // a ticket it holds; for longer it is.
            if (entry.UnaskedSinceMs == 0)
                entry.UnaskedSinceMs = now;
            if (now - entry.UnaskedSinceMs < StallMs)
                continue;
        }
        if (entry.Held != look.Held) {
            entry.Held = look.Held;
            changed = true;
            if (!look.Held.isEmpty())
                tellOnce(entry, look.HeldKey.isEmpty() ? look.Held : look.HeldKey,
                         HeldNoticeText(entry), news);
        }
    }
    // A queue with no job of ours left has nothing of ours to hold.
    for (auto it = m_stalls.begin(); it != m_stalls.end();)
        it = std::any_of(m_entries.cbegin(), m_entries.cend(),
                         [&](const TDvSpoolEntry& entry) {
                             return entry.CupsJob > 0 && entry.CupsQueue == it.key();
                         })
                 ? std::next(it)
                 : m_stalls.erase(it);
    return changed;
}

void TDvPrintSpool::putInDoubt(TDvSpoolEntry& entry, const QString& why, TNews& news)
{
    entry.CupsJob = 0;
    entry.Held.clear();
    entry.Doubt = entry.Parked = true;
    entry.Error = why;
    entry.NextTryMs = 0;
    // Kept, so that a program started again asks too, rather than print it.
    const QString error = writeNote(entry.Seq, entry.JobName, entry.CupsQueue, -1, why);
    if (!error.isEmpty()) {
        qWarning("DvPrint: that task %lld is in doubt was not written down: %s",
                 static_cast<long long>(entry.Seq), qPrintable(error));
        entry.Unwritten = true;
    }
    qWarning("DvPrint: task %lld is in doubt: %s", static_cast<long long>(entry.Seq),
             qPrintable(why));
    tellOnce(entry, why, DoubtNoticeText(entry), news);
}

void TDvPrintSpool::dropJob(TDvSpoolEntry& entry)
{
    QFile::remove(jobFile(entry.Seq));
    entry.CupsJob = 0;
    entry.CupsQueue.clear();
    entry.JobName.clear();
    entry.Held.clear();
    entry.LastHold = TDvSpoolEntry::THold::None;
    entry.UnaskedSinceMs = 0;
    entry.Doubt = false;
}

void TDvPrintSpool::tellOnce(TDvSpoolEntry& entry, const QString& reason, const QString& text,
                             TNews& news)
{
    if (entry.Told.contains(reason))
        return;
    entry.Told << reason;
    // Kept, so a program that stops meanwhile neither tells it again nor
    // forgets to tell that it printed.
    if (!writeTold(entry)) {
        qWarning("DvPrint: what the cashier heard of task %lld was not written down",
                 static_cast<long long>(entry.Seq));
        entry.Unwritten = true;
    }
    news.Failed << text;
}

bool TDvPrintSpool::writeTold(const TDvSpoolEntry& entry)
{
    return writeDurably(toldFile(entry.Seq),
                        QJsonDocument(QJsonArray::fromStringList(entry.Told)).toJson());
}

void TDvPrintSpool::writeBack(qint64 now)
{
    if (m_writeBackMs == 0 || now < m_writeBackMs)
        return;
    m_writeBackMs = 0;
    for (TDvSpoolEntry& entry : m_entries) {
        if (!entry.Unwritten)
            continue;
        const bool note = (!entry.Doubt && entry.CupsJob <= 0) || writeNote(entry).isEmpty();
        const bool told = entry.Told.isEmpty() || writeTold(entry);
        entry.Unwritten = !note || !told;
        if (!entry.Unwritten)
            qWarning("DvPrint: task %lld is written down in full again",
                     static_cast<long long>(entry.Seq));
    }
    if (std::any_of(m_entries.cbegin(), m_entries.cend(),
                    [](const TDvSpoolEntry& entry) { return entry.Unwritten; }))
        m_writeBackMs = now + WriteBackMs;
}

void TDvPrintSpool::done(int index, TNews& news)
{
    const TDvSpoolEntry& entry = m_entries.at(index);
    const QString fileName = taskFile(entry.Seq);
    if (!QFile::remove(fileName) && QFileInfo::exists(fileName))
        qWarning("DvPrint: task %lld printed but its file stays: %s",
                 static_cast<long long>(entry.Seq), qPrintable(fileName));
    QFile::remove(jobFile(entry.Seq));
    QFile::remove(toldFile(entry.Seq));
    if (!entry.Told.isEmpty())
        news.Printed << PrintedText(entry);
    m_entries.removeAt(index);
}

void TDvPrintSpool::tell(const TNews& news)
{
    for (const QString& text : news.Failed)
        emit TaskFailed(text);
    for (const QString& text : news.Printed)
        emit TaskPrinted(text);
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

QString TDvPrintSpool::HeldNoticeText(const TDvSpoolEntry& entry)
{
    return QStringLiteral("打印程序未能打印%1[%2]（打印机：%3）：%4")
        .arg(TemplateCaption(entry.Template), entry.Title, entry.Printer, entry.Held);
}

QString TDvPrintSpool::JobLostText()
{
    return QStringLiteral("打印服务(CUPS)中的打印作业不见了，也没有打印完成的记录，单据将重新打印，"
                          "厨房可能收到两次！");
}

QString TDvPrintSpool::JobLostAgainText()
{
    return QStringLiteral("打印服务(CUPS)中的打印作业又不见了，无法知道单据是否已经打印，"
                          "请向厨房确认后在打印程序中重试打印或删除单据！");
}

QString TDvPrintSpool::RestartedText()
{
    return QStringLiteral("打印服务(CUPS)意外重新启动，丢失了这张单据的打印作业，无法知道它是否"
                          "已经打印，请向厨房确认后在打印程序中重试打印或删除单据！");
}

QString TDvPrintSpool::NoHistoryText()
{
    return QStringLiteral("打印服务(CUPS)不保留已完成作业的记录，作业结束后就查不到了，无法知道"
                          "单据是否已经打印，请向厨房确认后在打印程序中重试打印或删除单据"
                          "（请管理员在打印服务中打开作业记录）！");
}

QString TDvPrintSpool::BlankText()
{
    return QStringLiteral(
        "打印服务(CUPS)说单据已经打印完成，却没有打印出任何一页（例如它的临时文件夹已满），"
        "厨房可能只收到一张白纸，请向厨房确认后在打印程序中重试打印或删除单据！");
}

QString TDvPrintSpool::ContentText(const TDvSpoolEntry& entry)
{
    QStringList parts;
    if (!entry.Table.isEmpty())
        parts << QStringLiteral("桌台：") + entry.Table;
    if (!entry.DocNo.isEmpty())
        parts << QStringLiteral("消费单号：") + entry.DocNo;
    if (!entry.DishLines.isEmpty())
        parts << QStringLiteral("菜品：") + entry.DishLines.join(QStringLiteral("、"));
    return parts.join(QStringLiteral("，"));
}

QString TDvPrintSpool::DoubtNoticeText(const TDvSpoolEntry& entry)
{
    const QString content = ContentText(entry);
    return QStringLiteral("打印程序无法确认%1[%2]（打印机：%3）是否已经打印%4：%5")
        .arg(TemplateCaption(entry.Template), entry.Title, entry.Printer,
             content.isEmpty() ? QString() : QStringLiteral("（%1）").arg(content), entry.Error);
}

QString TDvPrintSpool::RefusedText(const TPrintTask& task, const QString& error)
{
    return QStringLiteral("打印程序无法收下%1[%2]（打印机：%3），单据没有送到，请稍后重新送单：%4")
        .arg(TemplateCaption(task.Template), task.PrintData.PrintTitle, task.PrinterInfo.Printer,
             error);
}

QString TDvPrintSpool::PrintedText(const TDvSpoolEntry& entry)
{
    return QStringLiteral("之前未能打印的%1[%2]（打印机：%3）现已打印，不要再补打！")
        .arg(TemplateCaption(entry.Template), entry.Title, entry.Printer);
}

void TDvPrintSpool::finish(qint64 seq, const QString& error, const TtpQueueJob& job, TNews& news)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        TDvSpoolEntry& entry = m_entries[i];
        if (entry.Seq != seq)
            continue;
        entry.Printing = false;
        m_printed.wakeAll();
        if (job.Job > 0) {
            // CUPS took it (or may have, the connection broken on the way):
            // followed until it printed.
            entry.CupsJob = job.Job;
            entry.CupsQueue = job.Queue;
            entry.Error.clear();
            entry.HandedMs = nowMs();
            entry.NextLookMs = entry.HandedMs + FirstLookMs;
            entry.AliveEpoch = m_cupsEpoch;
            entry.ProcessingSinceMs = 0;
            entry.LastHold = job.Held                ? TDvSpoolEntry::THold::Queue
                             : job.HeldUntilReleased ? TDvSpoolEntry::THold::Job
                                                     : TDvSpoolEntry::THold::None;
            // What holds it is kept with its number: a crash of the print
            // server then loses nothing of what cannot have printed.
            if (entry.LastHold != TDvSpoolEntry::THold::None && !writeNote(entry).isEmpty())
                entry.Unwritten = true;
            if (job.Held || job.HeldUntilReleased) {
                entry.Held = job.Held ? TfmTemplatePrinter::HeldText(job.Queue, job.HeldReason)
                                      : TfmTemplatePrinter::JobHeldText(job.Queue, job.HeldReason);
                tellOnce(entry, entry.Held, HeldNoticeText(entry), news);
            } else if (!error.isEmpty()) {
                entry.Held = error;
                tellOnce(entry, error, HeldNoticeText(entry), news);
            }
        } else if (error.isEmpty()) {
            done(i, news);
        } else {
            if (entry.Error != error)
                qWarning("DvPrint: task %lld not printed: %s", static_cast<long long>(seq),
                         qPrintable(error));
            entry.Error = error;
            entry.NextTryMs = nowMs() + (job.QueueFailure ? QueueRetryMs : RetryMs);
            // Retries that fail the same way are told once.
            tellOnce(entry, error, FailureText(entry), news);
        }
        return;
    }
}
