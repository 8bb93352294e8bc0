#include "qmCupsQueue.h"

#include "qmTemplatePrinter.h"

#include <QByteArray>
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

// A state message as the cashier reads it: the words CUPS puts there when
// the administrator gave none in the cashier's words, any other as given.
QString stateMessage(ipp_t* response, const char* name)
{
    const QString message = attributeText(response, name);
    if (message == QLatin1String("Paused"))
        return QStringLiteral("已暂停");
    if (message == QLatin1String("Rejecting Jobs"))
        return QStringLiteral("已停止接受作业");
    return message;
}

// The state reasons as a cashier reads them: those known in the cashier's
// words; "none", the mere reports and any other keyword (a word of CUPS's
// own, which says nothing to a cashier) left out.
QString reasonsText(ipp_t* response, const char* name)
{
    static const struct {
        const char* keyword;
        const char* words;
    } known[] = {
        {"paused", "已暂停"},
        {"media-empty", "缺纸"},
        {"media-needed", "缺纸"},
        {"media-jam", "卡纸"},
        {"cover-open", "机盖打开"},
        {"door-open", "机盖打开"},
        {"offline", "打印机脱机"},
        {"shutdown", "打印机已关闭"},
        {"connecting-to-device", "正在连接打印机"},
        {"timed-out", "打印机没有响应"},
        {"marker-supply-empty", "耗材用完"},
        {"toner-empty", "耗材用完"},
        {"other", "打印机故障"},
        {"job-hold-until-specified", "作业被暂缓"},
        {"job-held-on-create", "作业被暂缓"},
        {"input-tray-missing", "纸盒缺失"},
        {"output-area-full", "出纸口已满"},
        {"spool-area-full", "打印服务的存储空间已满"},
        {"cups-missing-filter", "打印服务缺少这台打印机的过滤程序"},
        {"cups-insecure-filter", "打印服务的过滤程序不安全"},
        {"job-canceled-by-user", "被用户取消"},
        {"job-canceled-by-operator", "被管理员取消"},
        {"job-canceled-at-device", "在打印机上被取消"},
        {"aborted-by-system", "被打印服务中止"},
        {"document-format-error", "文件格式错误"},
        {"document-unprintable-error", "文件无法打印"},
        {"job-completed-with-errors", "打印出错"},
        {"printer-stopped", "打印机已停止"},
        {"printer-stopped-partly", "打印机部分停止"},
    };
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    QStringList words;
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        QString keyword = QString::fromUtf8(ippGetString(attr, i, nullptr));
        if (keyword.endsWith(QLatin1String("-report")) || keyword == QLatin1String("none") ||
            keyword == QLatin1String("job-incoming") || keyword.isEmpty())
            continue;
        for (const char* suffix : {"-error", "-warning"})
            if (keyword.endsWith(QLatin1String(suffix)))
                keyword.chop(static_cast<int>(qstrlen(suffix)));
        QString word;
        for (const auto& k : known)
            if (keyword == QLatin1String(k.keyword))
                word = QString::fromUtf8(k.words);
        if (!word.isEmpty() && !words.contains(word))
            words << word;
    }
    return words.join(QStringLiteral("，"));
}

// Why a job ended: who cancelled it or what failed, and the printer's own
// message.
QString endedReason(const QString& jobReasons, const QString& printerMessage)
{
    if (printerMessage.isEmpty())
        return jobReasons;
    const QString printer = QStringLiteral("打印机报告：") + printerMessage;
    return jobReasons.isEmpty() ? printer : jobReasons + QStringLiteral("，") + printer;
}

// Millimetres as CUPS takes them in a custom media name.
QString mm(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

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
    static const char* const wanted[] = {"printer-state", "printer-state-message",
                                         "printer-state-reasons", "printer-is-accepting-jobs"};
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
    queue.Reason = stateMessage(response, "printer-state-message");
    if (queue.Reason.isEmpty())
        queue.Reason = reasonsText(response, "printer-state-reasons");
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

int TqmCupsConnection::PrintPdf(const QString& queue, const QString& jobName,
                                const QString& pdfFile, double paperWidthMm, double paperHeightMm)
{
    // A look at the queue first: a queue that is gone or refuses jobs is
    // told with its own reason.
    const auto state = Queue(queue);
    if (!state)
        return 0;
    if (!state->Accepting) {
        fail(TqmCupsFailure::NotAccepting,
             TfmTemplatePrinter::NotAcceptingText(queue, state->Reason));
        return 0;
    }
    // The page is as long as the ticket: a custom size the driver takes as
    // roll paper cut to length.
    const QByteArray media =
        utf8(QStringLiteral("Custom.%1x%2mm").arg(mm(paperWidthMm), mm(paperHeightMm)));
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("media", media.constData(), count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    const int job = cupsPrintFile2(m_http, utf8(queue).constData(), utf8(pdfFile).constData(),
                                   utf8(jobName).constData(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0) {
        failFromLastError(queue);
        return 0;
    }
    fail(TqmCupsFailure::None, {});
    return job;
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
    static const char* const wanted[] = {"job-state", "job-state-reasons",
                                         "job-printer-state-message", "job-name"};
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
        return TqmCupsJob{TqmCupsJobState::Gone, {}};
    }
    TqmCupsJob job;
    int state = IPP_JSTATE_PENDING;
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        state = ippGetInteger(a, 0);
    const QString printerMessage = stateMessage(response, "job-printer-state-message");
    const QString jobReasons = reasonsText(response, "job-state-reasons");
    ippDelete(response);
    // The printer's words where it has any: why the job waits or ended.
    job.Reason = printerMessage.isEmpty() ? jobReasons : printerMessage;
    switch (state) {
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_STOPPED:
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

int TqmCupsConnection::FindJob(const QString& queue, const QString& jobName)
{
    if (!m_http) {
        fail(TqmCupsFailure::NoServer, TfmTemplatePrinter::SpoolerErrorText());
        return -1;
    }
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(m_http, &jobs, utf8(queue).constData(), 1, CUPS_WHICHJOBS_ALL);
    if (count < 0) {
        failFromLastError(queue);
        // A queue that is gone holds no job of ours.
        return m_failure == TqmCupsFailure::NoServer ? -1 : 0;
    }
    int found = 0;
    const QByteArray name = utf8(jobName);
    // A job that was cancelled or given up is no print of the ticket.
    for (int i = 0; i < count; ++i)
        if (jobs[i].title && name == jobs[i].title && jobs[i].state != IPP_JSTATE_CANCELED &&
            jobs[i].state != IPP_JSTATE_ABORTED)
            found = qMax(found, jobs[i].id);
    cupsFreeJobs(count, jobs);
    fail(TqmCupsFailure::None, {});
    return found;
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
