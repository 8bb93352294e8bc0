/*
 * Turns a loaded list into an XML workbook on disk and runs the dialogue with the user around it.
 * Export settles the file name, then hands over to WriteXls, which has the view read its remaining
 * rows, fixes the columns and their cell kinds once, and streams a header row and the data rows
 * through one XML writer. Amounts go out as raw numbers, everything else as the text the list's
 * model displays. Two file-wide hooks, shared by every export, can stand in for the save dialog
 * and the folder opening.
 */
#include "qmListExport.h"

#include "qmException.h"
#include "qmFunc.h"
#include "qmList.h"
#include "qmWindows.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamWriter>

namespace {

TqmListExport::SaveFileNameHook g_saveFileName;
TqmListExport::OpenFolderHook g_openFolder;

enum class CellKind { Text, Number };

// Chooses by the select type; a field without one counts as String and so becomes text. The
// column's Field() must be set.
CellKind cellKind(const TqmListColumnInfo& column)
{
    const TqmListFieldInfo* field = column.Field();
    switch (field->SelectFieldType ? field->SelectFieldType->DataType : TqmFieldType::String) {
    case TqmFieldType::Currency:
    case TqmFieldType::Float:
    case TqmFieldType::FMTBcd:
    case TqmFieldType::Integer:
    case TqmFieldType::Largeint:
    case TqmFieldType::Word:
        return CellKind::Number;
    default:
        return CellKind::Text;
    }
}

// XML 1.0 has no place for the other control characters.
QString xmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r')
            out.append(c);
    return out;
}

// The visible columns in the order the grid shows them (the definition's
// order without a grid).
QList<int> shownColumns(const TqmListView& view)
{
    const TqmListInfo& info = *view.ListInfo();
    QList<int> columns;
    if (const QTableView* grid = view.GridView()) {
        const QHeaderView* header = grid->horizontalHeader();
        // Walks screen positions and maps each back to its defined column: with column 2 dragged
        // to the front, logicalIndex(0) is 2 and it is exported first.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (logical >= 0 && logical < info.Columns().size() &&
                info.Columns().at(logical)->Visible)
                columns.append(logical);
        }
        return columns;
    }
    for (int i = 0; i < info.Columns().size(); ++i)
        if (info.Columns().at(i)->Visible)
            columns.append(i);
    // Stable, so columns with equal Order keep the definition's sequence: orders 2, 1, 1 for
    // columns 0, 1, 2 give 1, 2, 0.
    std::stable_sort(columns.begin(), columns.end(), [&info](int a, int b) {
        return info.Columns().at(a)->Order < info.Columns().at(b)->Order;
    });
    return columns;
}

void writeCell(QXmlStreamWriter& xml, CellKind kind, const QString& text)
{
    xml.writeStartElement(QStringLiteral("Cell"));
    xml.writeStartElement(QStringLiteral("Data"));
    xml.writeAttribute(QStringLiteral("ss:Type"), kind == CellKind::Number
                                                      ? QStringLiteral("Number")
                                                      : QStringLiteral("String"));
    xml.writeCharacters(xmlText(text));
    xml.writeEndElement();
    xml.writeEndElement();
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3, not
// 0.30000000000000004. The decimal sign is a point whatever the locale.
QString numberText(const QVariant& value)
{
    return QString::number(VarToDouble(value), 'g', 15);
}

} // namespace

QString TqmListExport::XlsFileName(const QString& chosen)
{
    return TqmExportFile::WithSuffix(chosen, QStringLiteral("xls"));
}

void TqmListExport::WriteXls(TqmListView& view, const QString& fileName)
{
    const TqmListInfo* info = view.ListInfo();
    if (!info || !view.DataSet())
        return;
    // Comes before the file is opened, so a failing read raises while nothing has been started on
    // disk.
    view.ReadAllRows();
    const TqmDataSet* rows = view.DataSet();
    const QList<int> columns = shownColumns(view);
    // kinds and fields run parallel to columns: entry i of each describes the i-th exported
    // column.
    QList<CellKind> kinds;
    QList<int> fields;
    for (int c : columns) {
        kinds.append(cellKind(*info->Columns().at(c)));
        fields.append(rows->FindField(info->Columns().at(c)->FieldID));
    }

    // Writes to a temporary file that replaces the target only at commit(); an exception on the
    // way leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw TqmException(QStringLiteral("无法写入文件[%1]:%2").arg(fileName, file.errorString()));
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument();
    xml.writeProcessingInstruction(QStringLiteral("mso-application"),
                                   QStringLiteral("progid=\"Excel.Sheet\""));
    xml.writeStartElement(QStringLiteral("Workbook"));
    xml.writeDefaultNamespace(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"));
    // Binds the ss prefix that the attribute names below spell out literally.
    xml.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"),
                       QStringLiteral("ss"));
    xml.writeStartElement(QStringLiteral("Worksheet"));
    // A sheet name may not hold some characters and is at most 31 long.
    QString sheet = info->Name;
    // Forbidden characters go first, then the cut to 31: "A/B" becomes "AB", and a name made only
    // of such characters falls back to Sheet1.
    sheet.remove(QRegularExpression(QStringLiteral("[\\[\\]\\*\\?/\\\\:]")));
    xml.writeAttribute(QStringLiteral("ss:Name"),
                       xmlText(sheet.isEmpty() ? QStringLiteral("Sheet1") : sheet.left(31)));
    xml.writeStartElement(QStringLiteral("Table"));
    xml.writeStartElement(QStringLiteral("Row"));
    for (int c : columns)
        writeCell(xml, CellKind::Text, info->Columns().at(c)->Name);
    xml.writeEndElement();
    const TqmListModel* model = view.Model();
    for (int r = 0; r < rows->RecordCount(); ++r) {
        xml.writeStartElement(QStringLiteral("Row"));
        for (int i = 0; i < columns.size(); ++i) {
            // A column the dataset lacks has index -1 and reads as null.
            const QVariant value = fields.at(i) < 0 ? QVariant() : rows->ValueAt(r, fields.at(i));
            if (value.isNull()) {
                // An empty cell still has to be written, or later values in the row would shift
                // left; as text it also keeps a null amount from showing as 0.
                writeCell(xml, CellKind::Text, QString());
                continue;
            }
            if (kinds.at(i) == CellKind::Number)
                writeCell(xml, CellKind::Number, numberText(value));
            else
                writeCell(xml, CellKind::Text, model->DisplayText(columns.at(i), value));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // Table
    xml.writeEndElement(); // Worksheet
    xml.writeEndElement(); // Workbook
    xml.writeEndDocument();
    // After a writer error commit() is not reached, and the temporary file is discarded.
    if (xml.hasError() || !file.commit())
        throw TqmException(QStringLiteral("无法写入文件[%1]:%2").arg(fileName, file.errorString()));
}

bool TqmListExport::Export(TqmListView& view, QWidget* parent, bool openFolder)
{
    QString chosen;
    if (g_saveFileName) {
        chosen = g_saveFileName(parent);
    } else {
        chosen = QFileDialog::getSaveFileName(TqmWindows::GetWindows().DialogOwner(parent),
                                              DialogTitle(), QString(), DialogFilter());
    }
    if (chosen.isEmpty())
        return false;
    const QString fileName = XlsFileName(chosen);
    // Needs both names: typing "a.txt" yields "a.xls", which the dialog never asked about.
    if (!TqmExportFile::MayWrite(chosen, fileName, parent))
        return false;
    WriteXls(view, fileName);
    TqmWindows::GetWindows().ShowMessage(DoneMessage() + fileName, parent);
    if (openFolder) {
        const QString folder = QFileInfo(fileName).absolutePath();
        if (g_openFolder)
            g_openFolder(folder);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    return true;
}

void TqmListExport::SetSaveFileNameHook(SaveFileNameHook hook)
{
    // An empty hook brings the real dialog back.
    g_saveFileName = std::move(hook);
}

void TqmListExport::SetOpenFolderHook(OpenFolderHook hook)
{
    g_openFolder = std::move(hook);
}
