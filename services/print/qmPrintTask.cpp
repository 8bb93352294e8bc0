/*
 * Turns a print task into its stream form and back, and maps template types and printer names to
 * file names. Saving a task and sending borrowed data both end in writeTask, so the two routes
 * give the same bytes for the same values. LoadFromStream reads the fields in the order writeTask
 * wrote them, so a change to one needs the same change in the other. The name helpers use only
 * their arguments and fixed text.
 */
#include "qmPrintTask.h"

#include "qmException.h"
#include "qmReportStream.h"

#include <QBuffer>

namespace {

void writeTask(QIODevice& stream, const TtpReportData& data, TtpTemplateType templateType,
               const TtpPrinterInfo& printer)
{
    // Checked before the first write, so a refused name leaves no half-written task in the stream.
    if (printer.Printer.size() > StreamStringMaxChars)
        throw TqmException(QStringLiteral("打印机名称过长（最多%1个字符）：%2")
                               .arg(StreamStringMaxChars)
                               .arg(printer.Printer));
    StreamWriteWord(stream, static_cast<quint16>(templateType));
    StreamWriteInt(stream, printer.PrintWidth);
    StreamWriteString(stream, printer.Printer);
    StreamWriteInt(stream, printer.PrintNumber);
    data.SaveToStream(stream);
}

} // namespace

void TPrintTask::SaveToStream(QIODevice& stream) const
{
    writeTask(stream, PrintData, Template, PrinterInfo);
}

QByteArray TPrintTask::SaveToBytes() const
{
    return TaskBytes(PrintData, Template, PrinterInfo);
}

QByteArray TPrintTask::TaskBytes(const TtpReportData& data, TtpTemplateType templateType,
                                 const TtpPrinterInfo& printer)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeTask(buffer, data, templateType, printer);
    return bytes;
}

void TPrintTask::LoadFromStream(QIODevice& stream)
{
    // Fields are read into a local task and moved over this one only at the end, so an exception
    // on the way leaves the old contents whole.
    TPrintTask read;
    const quint16 ordinal = StreamReadWord(stream);
    // Must come before the cast: ordinals 0 to 6 name a template, 7 and up are refused.
    if (ordinal >= TemplateTypeCount)
        throw TqmException(QStringLiteral("打印任务的模板类型无效：%1").arg(ordinal));
    read.Template = static_cast<TtpTemplateType>(ordinal);
    read.PrinterInfo.PrintWidth = StreamReadInt(stream);
    read.PrinterInfo.Printer = StreamReadString(stream);
    read.PrinterInfo.PrintNumber = StreamReadInt(stream);
    read.PrintData.LoadFromStream(stream);
    *this = std::move(read);
}

TPrintTask TPrintTask::FromBytes(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TPrintTask task;
    task.LoadFromStream(buffer);
    return task;
}

QString PrintTemplateFileName(TtpTemplateType templateType, int printWidth)
{
    const char* size = printWidth >= 80 ? "_80" : printWidth >= 72 ? "_76" : "_58";
    QString base;
    switch (templateType) {
    case TtpTemplateType::tplWorkShift:
        base = QStringLiteral("WorkShiftTpl");
        break;
    case TtpTemplateType::tplPosDining:
        base = QStringLiteral("DiningTpl");
        break;
    case TtpTemplateType::tplBackDining:
        base = QStringLiteral("DiningBackTotalTpl");
        break;
    case TtpTemplateType::tplBackPartDining:
        base = QStringLiteral("DiningBackPartTpl");
        break;
    case TtpTemplateType::tplICCardCashSave:
        // Returns at once, so no width suffix is added to the fixed name.
        return QStringLiteral("ICCardSaveCash_58.xlsx");
    case TtpTemplateType::tplPurchaseReceive:
        return QStringLiteral("PurchaseReceive.xlsx");
    case TtpTemplateType::tplPurchaseReceiveReturn:
        return QStringLiteral("PurchaseReceiveReturn.xlsx");
    }
    return base + QLatin1String(size) + QStringLiteral(".xlsx");
}

// "PDF:" alone gives an empty label, which still counts as a PDF target; test has_value(), not the
// text.
std::optional<QString> PrintPdfTarget(const QString& printer)
{
    static const QString prefix = QStringLiteral("PDF:");
    if (!printer.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    QString label = printer.mid(prefix.size()).trimmed();
    // For example, "pdf: 收银/1" is trimmed to "收银/1" and becomes "收银_1"; Chinese characters count
    // as letters and stay.
    for (QChar& c : label)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return label;
}

QStringList PrintPdfTargetNames()
{
    return {QStringLiteral("PDF:收银"), QStringLiteral("PDF:厨房"), QStringLiteral("PDF:传菜")};
}
