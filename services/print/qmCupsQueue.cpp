#include "qmCupsQueue.h"

#include "qmTemplatePrinter.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cups/cups.h>

namespace {

// A print server that does not answer within this time counts as not
// running; a local one answers at once.
constexpr int ConnectMs = 5000;

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// The printer-uri of a queue: its name percent-encoded, as CUPS reads it.
QByteArray queueUri(const QString& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", utf8(queue).constData());
    return QByteArray(uri);
}

ipp_t* newRequest(ipp_op_t operation)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

QString attributeText(ipp_t* response, const char* name)
{
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return attr ? QString::fromUtf8(ippGetString(attr, 0, nullptr)).trimmed() : QString();
}

// A state message as CUPS gives it, its generic words for a stopped queue
// and one that refuses jobs in the cashier's.
QString stateMessage(ipp_t* response, const char* name)
{
    const QString message = attributeText(response, name);
    if (message == QLatin1String("Paused"))
        return QStringLiteral("已暂停");
    if (message == QLatin1String("Rejecting Jobs"))
        return QStringLiteral("已停止接受作业");
    return message;
}

// The state reasons CUPS and its backends report that we say in the
// cashier's words, and whether each is a fault of the printer (a job does
// not print while it lasts).
struct TKnownReason {
    const char* keyword;
    const char* words;
    bool fault;
};

const TKnownReason KnownReasons[] = {
    {"paused", "已暂停", false},
    {"media-empty", "缺纸", true},
    {"media-needed", "缺纸", true},
    {"media-jam", "卡纸", true},
    {"cover-open", "机盖打开", true},
    {"door-open", "机盖打开", true},
    {"offline", "打印机脱机", true},
    {"shutdown", "打印机已关闭", true},
    {"connecting-to-device", "正在连接打印机", true},
    {"timed-out", "打印机没有响应", true},
    {"com.apple.print.recoverable", "暂时无法连接打印机", true},
    {"marker-supply-empty", "耗材用完", true},
    {"toner-empty", "耗材用完", true},
    {"other", "打印机故障", true},
    {"job-hold-until-specified", "设定了暂缓打印", false},
    {"job-held-on-create", "作业一建立就被暂缓", false},
    {"cups-held-for-authentication", "需要身份验证", false},
    {"input-tray-missing", "纸盒缺失", true},
    {"output-area-full", "出纸口已满", true},
    {"spool-area-full", "打印服务的存储空间已满", true},
    {"cups-missing-filter", "打印服务缺少这台打印机的过滤程序", true},
    {"cups-insecure-filter", "打印服务的过滤程序不安全", true},
    // Who cancelled means nothing to a cashier: somebody at the print
    // server did, which the text around it says.
    {"job-canceled-by-user", "有人在打印服务(CUPS)中取消了作业", false},
    {"job-canceled-by-operator", "有人在打印服务(CUPS)中取消了作业", false},
    {"job-canceled-at-device", "在打印机上被取消", false},
    {"aborted-by-system", "被打印服务中止", false},
    {"document-format-error", "文件格式错误", false},
    {"document-unprintable-error", "文件无法打印", false},
    {"job-completed-with-errors", "打印出错", false},
    {"printer-stopped", "打印机已停止", false},
    {"printer-stopped-partly", "打印机部分停止", false},
};

// The messages CUPS's backends give while they cannot reach or use the
// printer, in the cashier's words (their ends, the printer's name, vary):
// every one the network backend (ipp) says of a printer or of a job on it.
const struct {
    const char* start;
    const char* words;
} KnownMessages[] = {
    // What a network printer answers for a queue it does not have (a printer
    // reset or replaced, or another device at its address): the backend
    // stops the queue.
    {"The printer configuration is incorrect or the printer no longer exists",
     "打印机设置有误或打印机上已没有这个队列"},
    {"Print job was not accepted", "打印机没有接受作业"},
    {"Printer cannot print supplied content", "打印机无法打印这种内容"},
    {"Printer cannot print with supplied options", "打印机无法按这些选项打印"},
    {"Print job canceled at printer", "作业在打印机上被取消"},
    {"Unable to add document to print job", "无法把单据交给打印机"},
    {"Unable to contact printer, queuing on next printer in class",
     "无法连接打印机，作业转给同组的下一台打印机"},
    {"Unable to open print file", "打印服务打不开要打印的文件"},
    {"Unable to read print data", "打印服务读不到要打印的数据"},
    {"Unable to cancel print job", "无法取消打印机上的作业"},
    {"The printer is now connected", "已连上打印机"},
    {"Preparing to print", "正在准备打印"},
    {"Copying print data", "正在复制打印数据"},
    {"Waiting for job to complete", "正在等待打印机打完"},
    {"Canceling print job", "正在取消打印作业"},
    {"The printer may not exist or is unavailable", "打印机可能不存在或暂时无法访问"},
    {"The printer is unreachable", "暂时无法访问打印机"},
    {"The printer is in use", "打印机正忙或拒绝连接"},
    {"The printer is busy", "打印机正忙"},
    {"The printer is not responding", "打印机没有响应"},
    {"The printer is not connected", "打印机没有连接"},
    {"Printer is not currently connected", "打印机没有连接"},
    {"Unable to locate printer", "找不到打印机"},
    {"Unable to connect to printer", "无法连接打印机"},
    {"Connecting to printer", "正在连接打印机"},
    {"Connected to printer", "已连上打印机，打印机却没有接收单据"},
    {"Unable to get printer status", "打印机断开了连接"},
    {"Unable to send print file to printer", "打印机断开了连接"},
    {"Unable to write print data", "打印机断开了连接"},
    {"Waiting for printer to become available", "正在等待打印机就绪"},
    {"The printer is out of paper", "缺纸"},
    {"Media tray empty", "缺纸"},
    {"Printer cover is open", "机盖打开"},
};

// A keyword of the state reasons without its severity.
QString bareKeyword(QString keyword)
{
    for (const char* suffix : {"-error", "-warning", "-report"})
        if (keyword.endsWith(QLatin1String(suffix)))
            keyword.chop(static_cast<int>(qstrlen(suffix)));
    return keyword;
}

// The state reasons as a cashier reads them: those known in the cashier's
// words; "none" and any other keyword (a word of CUPS's own, which says
// nothing to a cashier) left out. fault (when given) tells whether one of
// them is a fault of the printer.
QString reasonsText(ipp_t* response, const char* name, bool* fault = nullptr)
{
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    QStringList words;
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        const QString given = QString::fromUtf8(ippGetString(attr, i, nullptr));
        if (given == QLatin1String("none") || given == QLatin1String("job-incoming") ||
            given.isEmpty())
            continue;
        const QString keyword = bareKeyword(given);
        const TKnownReason* known = nullptr;
        for (const TKnownReason& k : KnownReasons)
            if (keyword == QLatin1String(k.keyword))
                known = &k;
        // A reason of an error's severity stops printing whatever it is.
        if (fault && ((known && known->fault) || given.endsWith(QLatin1String("-error"))))
            *fault = true;
        // A mere report says something only when we know it.
        if (!known)
            continue;
        const QString word = QString::fromUtf8(known->words);
        if (!words.contains(word))
            words << word;
    }
    return words.join(QStringLiteral("，"));
}

bool hasWordsOfItsOwn(const QString& message)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    return message.contains(latin);
}

// How long CUPS lets a job of the queue print before it cancels it itself
// (job-cancel-after-default, MaxJobTime); 0 when it does not say.
int cancelAfterDefault(http_t* http, const QString& printerUri)
{
    if (printerUri.isEmpty())
        return 0;
    ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 utf8(printerUri).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-cancel-after-default");
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_attribute_t* a =
        response ? ippFindAttribute(response, "job-cancel-after-default", IPP_TAG_INTEGER)
                 : nullptr;
    const int seconds = a ? ippGetInteger(a, 0) : 0;
    ippDelete(response);
    return seconds;
}

// Words joined as the cashier reads them, each once, the empty left out.
QString joinWords(const QStringList& parts)
{
    QStringList words;
    for (const QString& part : parts)
        for (const QString& word : part.split(QStringLiteral("，"), Qt::SkipEmptyParts))
            if (!words.contains(word))
                words << word;
    return words.join(QStringLiteral("，"));
}

const QString AdminReasonLabel = QStringLiteral("打印服务(CUPS)中注明：");
const QString SomebodyCancelled = QStringLiteral("有人在打印服务(CUPS)中取消了作业");
const QString CupsTimedOut = QStringLiteral("打印服务(CUPS)因作业久未打印完而自行取消了它");

// Why a job ended: who cancelled it or what failed, and the printer's own
// message.
QString endedReason(const QString& jobReasons, const QString& printerMessage)
{
    if (printerMessage.isEmpty())
        return jobReasons;
    if (hasWordsOfItsOwn(printerMessage))
        return CupsReasonText(printerMessage, jobReasons);
    const QString printer = QStringLiteral("打印机报告：") + printerMessage;
    return jobReasons.isEmpty() ? printer : jobReasons + QStringLiteral("，") + printer;
}

// Millimetres as CUPS takes them in a custom media name.
QString mm(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

QString CupsReasonText(const QString& message, const QString& reasonWords)
{
    const QString given = message.trimmed();
    if (given.isEmpty())
        return reasonWords;
    // An administrator's reason, or a printer that speaks the cashier's
    // language: as it stands.
    if (!hasWordsOfItsOwn(given))
        return given;
    QStringList words;
    for (const auto& known : KnownMessages)
        if (given.startsWith(QLatin1String(known.start), Qt::CaseInsensitive))
            words << QString::fromUtf8(known.words);
    for (const QString& word : reasonWords.split(QStringLiteral("，"), Qt::SkipEmptyParts))
        if (!words.contains(word))
            words << word;
    if (words.isEmpty())
        words << QStringLiteral("打印机报告了问题");
    return words.join(QStringLiteral("，")) + QStringLiteral("，打印机报告：") + given;
}

QString CupsPrintingReasonText(const TqmCupsJob& job, const TqmCupsQueue* queue)
{
    const QString words = joinWords({job.ReasonWords, queue ? queue->ReasonWords : QString()});
    if (job.PrinterMessage.isEmpty() && words.isEmpty())
        return queue ? queue->Reason : QString();
    return CupsReasonText(job.PrinterMessage, words);
}

QString CupsJobName(const QString& title, const QString& mark)
{
    // Bytes left for the title: an IPP name holds 255, and a few are kept.
    constexpr int MaxNameBytes = 200;
    const QString tail = mark.isEmpty() ? QString() : QStringLiteral(" #") + mark;
    QString name = title.simplified();
    while (!name.isEmpty() && (name + tail).toUtf8().size() > MaxNameBytes) {
        name.chop(1);
        // Never half of a character outside the basic plane.
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return name + tail;
}

TqmCupsConnection::TqmCupsConnection()
{
    m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          ConnectMs, nullptr);
    if (!m_http)
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
}

TqmCupsConnection::~TqmCupsConnection()
{
    if (m_http)
        httpClose(m_http);
}

bool TqmCupsConnection::IsQueueFailure(TqmCupsFailure failure)
{
    return failure == TqmCupsFailure::NoServer || failure == TqmCupsFailure::NoQueue ||
           failure == TqmCupsFailure::NotAccepting;
}

void TqmCupsConnection::fail(TqmCupsFailure failure, const QString& text)
{
    m_failure = failure;
    m_error = text;
}

void TqmCupsConnection::failFromLastError(const QString& queue)
{
    const ipp_status_t status = cupsLastError();
    // A request that failed with no answer of the print server (its status
    // still a success): the connection ended under it, the server gone.
    if (status <= IPP_STATUS_OK_CONFLICTING) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return;
    }
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        fail(TqmCupsFailure::NoQueue, TfmTemplatePrinter::NoPrinterText(queue));
        return;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: {
        // The queue's own reason, read again: the refusal names none.
        const auto state = Queue(queue);
        fail(TqmCupsFailure::NotAccepting,
             TfmTemplatePrinter::NotAcceptingText(queue, state ? state->Reason : QString()));
        return;
    }
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return;
    default:
        break;
    }
    // A document the print server has no room to store: HTTP's "Request
    // Entity Too Large", which libcups gives as an IPP status of its own.
    if (status == IPP_STATUS_ERROR_REQUEST_ENTITY ||
        (m_http && httpGetStatus(m_http) == HTTP_STATUS_REQUEST_TOO_LARGE)) {
        fail(TqmCupsFailure::Refused, TfmTemplatePrinter::CupsSpoolFullText());
        return;
    }
    // A connection lost on the way is the server gone, not a refusal.
    if (status == IPP_STATUS_ERROR_INTERNAL && httpError(m_http) != 0) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return;
    }
    fail(TqmCupsFailure::Refused,
         TfmTemplatePrinter::PrintErrorText(QStringLiteral("打印服务(CUPS)拒绝了打印作业（%1）")
                                                .arg(QString::fromUtf8(cupsLastErrorString()))));
}

std::optional<TqmCupsQueue> TqmCupsConnection::Queue(const QString& name)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return std::nullopt;
    }
    ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri(name).constData());
    static const char* const wanted[] = {"printer-state",         "printer-state-message",
                                         "printer-state-reasons", "printer-is-accepting-jobs",
                                         "printer-uuid",          "device-uri",
                                         "printer-make-and-model"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cupsDoRequest(m_http, request, "/");
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            fail(TqmCupsFailure::NoQueue, TfmTemplatePrinter::NoPrinterText(name));
        else if (cupsLastError() == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
            fail(TqmCupsFailure::NotAccepting, TfmTemplatePrinter::NotAcceptingText(name, {}));
        else
            failFromLastError(name);
        return std::nullopt;
    }
    TqmCupsQueue queue;
    if (ipp_attribute_t* a =
            ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        queue.Accepting = ippGetBoolean(a, 0) != 0;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        queue.Stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    queue.ReasonWords = reasonsText(response, "printer-state-reasons", &queue.Trouble);
    const QString message = stateMessage(response, "printer-state-message");
    // A queue refuses jobs only when an administrator said so: the message
    // is the reason given (cupsreject -r), never the printer's.
    queue.Reason = !queue.Accepting && hasWordsOfItsOwn(message)
                       ? joinWords({queue.ReasonWords, AdminReasonLabel + message})
                       : CupsReasonText(message, queue.ReasonWords);
    // The device may hold a password: only a digest of it is kept.
    const QString uuid = attributeText(response, "printer-uuid");
    if (!uuid.isEmpty())
        queue.Identity = QString::fromLatin1(
            QCryptographicHash::hash(
                utf8(uuid + QLatin1Char('\n') + attributeText(response, "device-uri") +
                     QLatin1Char('\n') + attributeText(response, "printer-make-and-model")),
                QCryptographicHash::Sha256)
                .toHex());
    ippDelete(response);
    fail(TqmCupsFailure::None, {});
    return queue;
}

QString TqmCupsConnection::DefaultQueue()
{
    if (!m_http)
        return {};
    const char* name = cupsGetDefault2(m_http);
    return name ? QString::fromUtf8(name) : QString();
}

TqmCupsHandOver TqmCupsConnection::PrintPdf(const QString& queue, const QString& jobName,
                                            const QString& pdfFile, double paperWidthMm,
                                            double paperHeightMm, const TTaking& taking)
{
    TqmCupsHandOver handOver;
    // A look at the queue first: a queue that is gone or refuses jobs is
    // told with its own reason.
    const auto state = Queue(queue);
    if (!state)
        return handOver;
    if (!state->Accepting) {
        fail(TqmCupsFailure::NotAccepting,
             TfmTemplatePrinter::NotAcceptingText(queue, state->Reason));
        return handOver;
    }
    QFile file(pdfFile);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(TqmCupsFailure::Refused,
             TfmTemplatePrinter::PrintErrorText(QStringLiteral("无法读取单据文件：") +
                                                file.errorString()));
        return handOver;
    }
    const QByteArray document = file.readAll();
    // The page is as long as the ticket: a custom size the driver takes as
    // roll paper cut to length.
    const QByteArray media =
        utf8(QStringLiteral("Custom.%1x%2mm").arg(mm(paperWidthMm), mm(paperHeightMm)));
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("media", media.constData(), count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    const QByteArray name = utf8(queue);
    // The job first, then its document: the job's number is known (and
    // kept by the caller) before CUPS could print anything of it.
    const int job =
        cupsCreateJob(m_http, name.constData(), utf8(jobName).constData(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0) {
        failFromLastError(queue);
        return handOver;
    }
    if (taking) {
        const QString error = taking(job);
        if (!error.isEmpty()) {
            cupsCancelJob2(m_http, name.constData(), job, 0);
            fail(TqmCupsFailure::Refused, error);
            return handOver;
        }
    }
    bool sent = cupsStartDocument(m_http, name.constData(), job, nullptr, CUPS_FORMAT_AUTO, 1) ==
                HTTP_STATUS_CONTINUE;
    sent =
        sent && cupsWriteRequestData(m_http, document.constData(),
                                     static_cast<size_t>(document.size())) == HTTP_STATUS_CONTINUE;
    // Finished in any case: it reads the print server's answer.
    const ipp_status_t finished = cupsFinishDocument(m_http, name.constData());
    if (sent && finished <= IPP_STATUS_OK_CONFLICTING) {
        fail(TqmCupsFailure::None, {});
        handOver.Job = job;
        return handOver;
    }
    const bool broken = httpError(m_http) != 0 || finished == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    failFromLastError(queue);
    if (!broken) {
        // Refused: the job never gets its document, and goes.
        cupsCancelJob2(m_http, name.constData(), job, 0);
        return handOver;
    }
    // The connection broke on the way: asked again, the job is cancelled
    // while its document is missing, and followed when CUPS has it.
    const TqmCupsFailure failure = m_failure;
    const QString error = m_error;
    TqmCupsConnection again;
    const auto after = again.Job(job, jobName);
    const TqmCupsJobState now = after ? after->State : TqmCupsJobState::Gone;
    if (after && !after->Incoming &&
        (now == TqmCupsJobState::Waiting || now == TqmCupsJobState::Held ||
         now == TqmCupsJobState::Printed)) {
        // It has its document: taken after all.
        fail(TqmCupsFailure::None, {});
        handOver.Job = job;
        return handOver;
    }
    fail(failure, error);
    if (after && (now == TqmCupsJobState::Canceled || now == TqmCupsJobState::Aborted ||
                  (after->Incoming && again.CancelJob(queue, job))))
        return handOver;
    // Not known to a print server that came back, or not to be asked: it
    // may have printed.
    handOver.Job = job;
    handOver.Unsure = true;
    return handOver;
}

std::optional<TqmCupsJob> TqmCupsConnection::Job(int jobId, const QString& jobName)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return std::nullopt;
    }
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/jobs/%d", jobId);
    ipp_t* request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    static const char* const wanted[] = {
        "job-state",          "job-state-reasons", "job-printer-state-message", "job-name",
        "time-at-processing", "job-hold-until",    "job-impressions-completed", "time-at-completed",
        "job-cancel-after",   "job-printer-uri"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cupsDoRequest(m_http, request, "/");
    const ipp_status_t status = cupsLastError();
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_GONE) {
            fail(TqmCupsFailure::None, {});
            return TqmCupsJob{TqmCupsJobState::Gone, {}};
        }
        // Not allowed to look, or another refusal: not known either way.
        failFromLastError({});
        return std::nullopt;
    }
    // Another job under the number: CUPS lost ours and counts again. (A
    // name CUPS keeps from the asker says nothing.)
    const QString name = attributeText(response, "job-name");
    if (!jobName.isEmpty() && !name.isEmpty() && name != jobName.trimmed()) {
        ippDelete(response);
        fail(TqmCupsFailure::None, {});
        TqmCupsJob gone{TqmCupsJobState::Gone, {}};
        gone.Renumbered = true;
        return gone;
    }
    TqmCupsJob job;
    int state = IPP_JSTATE_PENDING;
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        state = ippGetInteger(a, 0);
    // "time-at-processing" has no value until CUPS starts the job. How long
    // it prints is measured by the caller's own clock: the print server's
    // may step.
    const auto timeOf = [&](const char* attribute) {
        ipp_attribute_t* a = ippFindAttribute(response, attribute, IPP_TAG_INTEGER);
        return a ? ippGetInteger(a, 0) : 0;
    };
    const int processingAt = timeOf("time-at-processing");
    job.Started = processingAt > 0;
    // CUPS cancels a job it has printed for longer than its
    // job-cancel-after (MaxJobTime, 3 hours) itself, and says it as a
    // user's cancel: told apart by how long it printed, on CUPS's clock.
    const int printedSecs = state == IPP_JSTATE_CANCELED && processingAt > 0
                                ? timeOf("time-at-completed") - processingAt
                                : -1;
    int cancelAfter = timeOf("job-cancel-after");
    // A job made by Create-Job keeps no value of its own: its queue's
    // default (MaxJobTime) holds.
    if (printedSecs >= 0 && cancelAfter <= 0)
        cancelAfter = cancelAfterDefault(m_http, attributeText(response, "job-printer-uri"));
    const bool timedOut = cancelAfter > 0 && printedSecs >= cancelAfter;
    job.Processing = state == IPP_JSTATE_PROCESSING;
    bool notReady = false;
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(a); ++i) {
            const char* reason = ippGetString(a, i, nullptr);
            job.Incoming = job.Incoming || qstrcmp(reason, "job-incoming") == 0;
            notReady = notReady || qstrcmp(reason, "resources-are-not-ready") == 0;
        }
    // CUPS holds a job for its own retry (a backend said "try later") with
    // no hold of anybody's: job-hold-until stays "no-hold".
    const QString holdUntil = attributeText(response, "job-hold-until");
    job.Retrying = state == IPP_JSTATE_HELD && notReady &&
                   (holdUntil.isEmpty() || holdUntil == QLatin1String("no-hold"));
    if (ipp_attribute_t* a =
            ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER))
        job.Pages = ippGetInteger(a, 0);
    const QString printerMessage = stateMessage(response, "job-printer-state-message");
    QString jobReasons = reasonsText(response, "job-state-reasons");
    ippDelete(response);
    if (state == IPP_JSTATE_CANCELED && timedOut)
        jobReasons = jobReasons.contains(SomebodyCancelled)
                         ? QString(jobReasons).replace(SomebodyCancelled, CupsTimedOut)
                         : joinWords({CupsTimedOut, jobReasons});
    job.PrinterMessage = printerMessage;
    job.ReasonWords = jobReasons;
    // The printer's words where it has any: why the job waits or ended.
    job.Reason = CupsReasonText(printerMessage, jobReasons);
    switch (state) {
    case IPP_JSTATE_HELD:
        job.State = TqmCupsJobState::Held;
        break;
    case IPP_JSTATE_CANCELED:
        job.State = TqmCupsJobState::Canceled;
        job.Reason = endedReason(jobReasons, printerMessage);
        break;
    case IPP_JSTATE_ABORTED:
        job.State = TqmCupsJobState::Aborted;
        job.Reason = endedReason(jobReasons, printerMessage);
        break;
    case IPP_JSTATE_COMPLETED:
        job.State = TqmCupsJobState::Printed;
        break;
    default:
        job.State = TqmCupsJobState::Waiting;
        break;
    }
    fail(TqmCupsFailure::None, {});
    return job;
}

ipp_t* TqmCupsConnection::queueJobs(const QString& queue, const char* which, bool mine,
                                    std::initializer_list<const char*> wanted)
{
    ipp_t* request = newRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri(queue).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    if (mine)
        ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(wanted.size()), nullptr, wanted.begin());
    ipp_t* response = cupsDoRequest(m_http, request, "/");
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        failFromLastError(queue);
        return nullptr;
    }
    return response;
}

int TqmCupsConnection::FindJob(const QString& queue, const QString& jobName)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return -1;
    }
    ipp_t* response =
        queueJobs(queue, "all", true, {"job-id", "job-name", "job-state", "job-state-reasons"});
    // A queue that is gone holds no job of ours.
    if (!response)
        return m_failure == TqmCupsFailure::NoServer ? -1 : 0;
    const QByteArray name = utf8(jobName);
    int found = 0;
    // One job's attributes, read up to the group's end.
    int id = 0;
    int state = 0;
    bool matches = false;
    bool incoming = false;
    const auto endJob = [&] {
        // A job cancelled or given up is no print of the ticket, and one
        // whose document never came never prints.
        if (id > 0 && matches && !incoming && state != IPP_JSTATE_CANCELED &&
            state != IPP_JSTATE_ABORTED)
            found = qMax(found, id);
        id = state = 0;
        matches = incoming = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* attr = ippGetName(a);
        if (!attr) {
            endJob();
            continue;
        }
        if (qstrcmp(attr, "job-id") == 0)
            id = ippGetInteger(a, 0);
        else if (qstrcmp(attr, "job-state") == 0)
            state = ippGetInteger(a, 0);
        else if (qstrcmp(attr, "job-name") == 0)
            matches = name == ippGetString(a, 0, nullptr);
        else if (qstrcmp(attr, "job-state-reasons") == 0)
            for (int i = 0; i < ippGetCount(a); ++i)
                incoming = incoming || qstrcmp(ippGetString(a, i, nullptr), "job-incoming") == 0;
    }
    endJob();
    ippDelete(response);
    fail(TqmCupsFailure::None, {});
    return found;
}

int TqmCupsConnection::PrintingJob(const QString& queue)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return -1;
    }
    ipp_t* response = queueJobs(queue, "not-completed", false, {"job-id", "job-state"});
    if (!response)
        return m_failure == TqmCupsFailure::NoServer ? -1 : 0;
    int printing = 0;
    int id = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* attr = ippGetName(a);
        if (!attr)
            id = 0;
        else if (qstrcmp(attr, "job-id") == 0)
            id = ippGetInteger(a, 0);
        else if (qstrcmp(attr, "job-state") == 0 && ippGetInteger(a, 0) == IPP_JSTATE_PROCESSING &&
                 printing == 0)
            printing = id;
    }
    ippDelete(response);
    fail(TqmCupsFailure::None, {});
    return printing;
}

bool TqmCupsConnection::CancelJob(const QString& queue, int jobId)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return false;
    }
    const ipp_status_t status = cupsCancelJob2(m_http, utf8(queue).constData(), jobId, 0);
    // A job that ended meanwhile needs no cancelling.
    if (status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_NOT_FOUND ||
        status == IPP_STATUS_ERROR_NOT_POSSIBLE) {
        fail(TqmCupsFailure::None, {});
        return true;
    }
    failFromLastError(queue);
    return false;
}

namespace {

// The print server itself, which a watch on its starts is made on.
QByteArray serverUri()
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/");
    return QByteArray(uri);
}

} // namespace

int TqmCupsConnection::WatchStarts(const QString& mark, int leaseSecs)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return 0;
    }
    ipp_t* request = newRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 serverUri().constData());
    // Pulled by us when we look, never pushed anywhere.
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr,
                 "server-started");
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                 "ippget");
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  leaseSecs);
    const QByteArray data = mark.toLatin1();
    ippAddOctetString(request, IPP_TAG_SUBSCRIPTION, "notify-user-data", data.constData(),
                      static_cast<int>(data.size()));
    ipp_t* response = cupsDoRequest(m_http, request, "/");
    int watch = 0;
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        if (ipp_attribute_t* a =
                ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER))
            watch = ippGetInteger(a, 0);
    ippDelete(response);
    if (watch > 0)
        fail(TqmCupsFailure::None, {});
    else
        failFromLastError({});
    return watch;
}

bool TqmCupsConnection::RenewWatch(int watch, int leaseSecs)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return false;
    }
    ipp_t* request = newRequest(IPP_OP_RENEW_SUBSCRIPTION);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 serverUri().constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", watch);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  leaseSecs);
    ippDelete(cupsDoRequest(m_http, request, "/"));
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        failFromLastError({});
        return false;
    }
    fail(TqmCupsFailure::None, {});
    return true;
}

std::optional<TqmCupsStarts> TqmCupsConnection::Starts(int watch, const QString& mark)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return std::nullopt;
    }
    ipp_t* request = newRequest(IPP_OP_GET_NOTIFICATIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 serverUri().constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", watch);
    // Every event it holds: a number seen before may name a new start.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", 1);
    ipp_t* response = cupsDoRequest(m_http, request, "/");
    const ipp_status_t status = cupsLastError();
    TqmCupsStarts starts;
    if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_GONE) {
        ippDelete(response);
        fail(TqmCupsFailure::None, {});
        starts.Lost = true;
        return starts;
    }
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        failFromLastError({});
        return std::nullopt;
    }
    const QByteArray data = mark.toLatin1();
    // One event's attributes, read up to its group's end. (The answer's
    // own time, in its operation group, is no event's.)
    int sequence = 0;
    int time = 0;
    bool started = false;
    const auto endEvent = [&] {
        if (started && sequence > 0)
            starts.LastStart = QStringLiteral("%1@%2").arg(sequence).arg(time);
        sequence = time = 0;
        started = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* attr = ippGetName(a);
        if (!attr) {
            endEvent();
            continue;
        }
        if (ippGetGroupTag(a) != IPP_TAG_EVENT_NOTIFICATION)
            continue;
        if (qstrcmp(attr, "notify-sequence-number") == 0) {
            sequence = ippGetInteger(a, 0);
        } else if (qstrcmp(attr, "printer-up-time") == 0 ||
                   qstrcmp(attr, "notify-printer-up-time") == 0) {
            time = ippGetInteger(a, 0);
        } else if (qstrcmp(attr, "notify-subscribed-event") == 0) {
            started = qstrcmp(ippGetString(a, 0, nullptr), "server-started") == 0;
        } else if (qstrcmp(attr, "notify-user-data") == 0) {
            // The number is somebody else's watch now: ours was lost.
            int size = 0;
            const void* bytes = ippGetOctetString(a, 0, &size);
            if (QByteArray(static_cast<const char*>(bytes), size) != data)
                starts.Lost = true;
        }
    }
    endEvent();
    ippDelete(response);
    fail(TqmCupsFailure::None, {});
    return starts;
}
