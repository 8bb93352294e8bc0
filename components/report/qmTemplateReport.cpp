/*
 * Fills a spreadsheet template with the values of a data source. OutputReport picks the template
 * and keeps the sheet and the data source maker, so that the OutputStuffer without arguments can
 * run again as a refresh. Each run loads the template anew, gathers its "{...}" markers into
 * single cells and row sets, writes the data over them, and then computes formulas and fits row
 * heights. Parsing must come before filling, which relies on the marker positions. Meanwhile
 * SpreadSheet points at the working sheet, and the shown one is replaced at the end.
 */
#include "qmTemplateReport.h"

#include "qmException.h"
#include "qmSheetFormula.h"
#include "qmSheetLayout.h"
#include "qmXlsxFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Templates were written for a matcher that upper-cases the letters a to z
// and nothing else.
QString upperAscii(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return upper;
}

// Blanks and control characters off both ends.
QString trimControls(const QString& text)
{
    // Goes by character code, unlike QString::trimmed: control characters go, but a full-width
    // blank (U+3000) stays. A text of nothing but blanks ends with first equal to last and gives
    // an empty string.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= ' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

// The value of the first "key=value" option whose key matches; options are
// not trimmed, so "CellType = 行" has the key "CellType ".
QString optionValue(const QStringList& options, const QString& key, bool* found = nullptr)
{
    for (const QString& option : options) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        // Only the first "=" divides, so "A=B=C" has the value "B=C"; an option without one is
        // passed over.
        if (eq >= 0 && QString::compare(option.left(eq), key, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return option.mid(eq + 1);
        }
    }
    if (found)
        *found = false;
    return {};
}

int compareNames(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Fills a cell with a value. A plain number ("12", "-3.50") becomes a number
// cell, so the template's formulas and a spreadsheet program total it; codes
// with leading zeros and long digit strings (bill numbers) stay texts.
void fillCell(TqmSheet& sheet, int row, int col, const QString& value)
{
    // One to nine digits before the point and up to six after it: "0.50" is a number, while "007",
    // "1,200" and the ten digits of "1234567890" stay texts.
    static const QRegularExpression plainNumber(
        QStringLiteral("^-?(0|[1-9][0-9]{0,8})(\\.[0-9]{1,6})?$"));
    sheet.SetText(row, col, value);
    if (plainNumber.match(value).hasMatch())
        sheet.CellAt(row, col).Kind = TqmCellKind::Number;
}

} // namespace

bool TtpRowParamInfo::IsParamCol(int col) const
{
    return std::any_of(ParamCells.cbegin(), ParamCells.cend(),
                       [col](const TtpCellParamInfo& p) { return p.Col == col; });
}

const TtpCellParamInfo* TtpRowParamInfo::GetParamCell(const QString& id) const
{
    for (const TtpCellParamInfo& p : ParamCells)
        if (compareNames(p.ParamName, id) == 0)
            return &p;
    return nullptr;
}

TtpTemplateReport::TtpTemplateReport()
    : m_reportInfo(std::make_unique<TtpTemplateReportInfo>())
{
}

TtpTemplateReport::~TtpTemplateReport() = default;

bool TtpTemplateReport::OutputReport(const QString& reportXmlFile, TqmSheet* sheet,
                                     TtpReportDatasourceClass datasourceClass,
                                     const QString& templateID)
{
    if (!sheet || !datasourceClass)
        throw TqmException(QStringLiteral("模板报表缺少表格或数据源！"));
    m_reportInfo->LoadFromXML(reportXmlFile);
    TtpTemplateInfo* info = templateID.isEmpty() ? m_reportInfo->CurrentTemplate
                                                 : m_reportInfo->GetTemplateByID(templateID);
    if (!info)
        throw TqmException(
            QStringLiteral("报表[ %1 ]没有模板[ %2 ]！").arg(m_reportInfo->Name, templateID));
    m_reportInfo->CurrentTemplate = info;
    // The template lies beside its definition, never elsewhere.
    const QString relative = QDir::cleanPath(info->FileName);
    // cleanPath has folded the inner steps by now: "a/../b.xlsx" passes as "b.xlsx", while
    // "a/../../b.xlsx" becomes "../b.xlsx" and is refused.
    if (info->FileName.isEmpty() || QDir::isAbsolutePath(relative) ||
        relative.startsWith(QStringLiteral("..")))
        throw TqmException(QStringLiteral("报表[ %1 ]的模板文件“%2”无效！")
                               .arg(m_reportInfo->Name, info->FileName));
    m_templateFile = QFileInfo(reportXmlFile).absoluteDir().filePath(relative);
    m_datasourceClass = std::move(datasourceClass);
    SpreadSheet = sheet;
    return OutputStuffer();
}

bool TtpTemplateReport::OutputStuffer()
{
    if (!SpreadSheet || !m_datasourceClass || m_templateFile.isEmpty())
        throw TqmException(QStringLiteral("模板报表尚未打开报表，无法刷新！"));
    // Read from the file again on each run, because filling overwrites the markers and deletes the
    // template rows.
    TqmSheet loaded = TqmXlsxFile::Load(m_templateFile);
    std::unique_ptr<TtpReportDatasource> source = m_datasourceClass();
    std::unique_ptr<TtpReportData> data =
        source ? source->GetReportData(m_reportInfo.get()) : nullptr;
    if (!data)
        throw TqmException(
            QStringLiteral("报表[ %1 ]的数据源没有提供数据！").arg(m_reportInfo->Name));
    // Filled aside, so a failing fill leaves the sheet on show as it was.
    TqmSheet* shown = SpreadSheet;
    // ParserTemplate sets these only when it meets the end mark, so the values of an earlier run
    // must go first.
    LastRow = 0;
    LastCol = 0;
    try {
        ParserTemplate(&loaded);
        OutputStuffer(*data);
    } catch (...) {
        // ParserTemplate has pointed SpreadSheet at the local sheet, which ends with this call, so
        // both ways out put the shown one back.
        SpreadSheet = shown;
        throw;
    }
    *shown = std::move(loaded);
    SpreadSheet = shown;
    return true;
}

const TtpRowParamInfo* TtpTemplateReport::GetRowParamInfo(const QString& name) const
{
    for (const TtpRowParamInfo& info : m_rowInfos)
        if (compareNames(info.Name, name) == 0)
            return &info;
    return nullptr;
}

bool TtpTemplateReport::ParserTemplate(TqmSheet* sheet)
{
    if (!sheet)
        throw TqmException(QStringLiteral("模板报表没有可解析的表格！"));
    SpreadSheet = sheet;
    m_staticCells.clear();
    m_rowInfos.clear();
    for (int row = 0; row <= ScanLastRow; ++row) {
        for (int col = 0; col <= ScanLastCol; ++col) {
            const QString text = sheet->Text(row, col);
            if (text.isEmpty())
                continue;
            const QString upper = upperAscii(text);
            // The whole text of the cell must be the mark. The scan stops there, so markers after
            // it are not gathered, and its place sets the last row and column that later steps
            // work on.
            if (upper == EndMark()) {
                LastRow = row;
                LastCol = col;
                sheet->SetText(row, col, QString());
                return true;
            }
            addMarker(row, col, upper);
        }
    }
    return false;
}

void TtpTemplateReport::addMarker(int row, int col, const QString& markup)
{
    // From the first "{" to the last "}" of the text.
    static const QRegularExpression marker(QStringLiteral("\\{([\\w\\W]+)\\}"));
    const QRegularExpressionMatch match = marker.match(markup);
    if (!match.hasMatch())
        return;
    const QString inner = trimControls(match.captured(1));
    // Braces around nothing but blanks mark nothing: the cell is plain text.
    if (inner.isEmpty())
        return;
    // A cell "{Total#Hide=空隐藏行}" arrives here as "TOTAL#HIDE=空隐藏行": the first part is the name,
    // the rest are options, whose keys are therefore compared without regard to case.
    QStringList options = inner.split(QLatin1Char('#'));
    TtpCellParamInfo param;
    param.Row = row;
    param.Col = col;
    param.ParamName = options.takeFirst();

    if (optionValue(options, QStringLiteral("CellType")) != QStringLiteral("行")) {
        if (optionValue(options, QStringLiteral("Hide")) == QStringLiteral("空隐藏行"))
            param.ValueNullProcess = TqmNullProcess::qmnpHiddenRow;
        // Keeps the list sorted by name. A name used in several cells stays in it once for each,
        // so one value fills them all.
        auto at = std::lower_bound(m_staticCells.begin(), m_staticCells.end(), param.ParamName,
                                   [](const TtpCellParamInfo& p, const QString& name) {
                                       return compareNames(p.ParamName, name) < 0;
                                   });
        m_staticCells.insert(at, param);
        return;
    }

    const QString mergeCol = optionValue(options, QStringLiteral("MergeCol"));
    if (!mergeCol.isEmpty()) {
        static const QRegularExpression whole(QStringLiteral("^ *[+-]?[0-9]+$"));
        // Leading blanks and a sign are allowed, trailing blanks are not: " 3" gives 3, "3 "
        // throws. Digits too many for an int pass the pattern but fail in toInt and throw as well.
        // Zero and negative counts are accepted and merge nothing.
        bool ok = whole.match(mergeCol).hasMatch();
        if (ok)
            param.MergeCols = mergeCol.trimmed().toInt(&ok);
        if (!ok)
            throw TqmException(QStringLiteral("模板单元格%1的合并列数“%2”不是有效的整数！")
                                   .arg(TqmXlsxFile::CellName(row, col), mergeCol));
    }

    // Row markers without a RowName share the one row set with the empty name.
    const QString rowName = optionValue(options, QStringLiteral("RowName"));
    auto info = std::find_if(m_rowInfos.begin(), m_rowInfos.end(), [&](const TtpRowParamInfo& i) {
        return compareNames(i.Name, rowName) == 0;
    });
    if (info == m_rowInfos.end()) {
        m_rowInfos.append(TtpRowParamInfo{rowName, row, 0, {}});
        // Appending may move the list's storage, so the iterator is taken anew.
        info = m_rowInfos.end() - 1;
    }
    // A row set marked on two rows ends up on the later one.
    info->Row = row;
    info->EndCol = qMax(info->EndCol, col);
    info->ParamCells.append(param);
}

// Inserts a copy of the template row right below it and returns the copy's index. Marker cells get
// only their style here; the caller writes their values.
int TtpTemplateReport::copyDataRow(const TtpRowParamInfo& info)
{
    TqmSheet& sheet = *SpreadSheet;
    const int from = info.Row;
    const int to = from + 1;
    sheet.InsertRows(to, 1);
    for (int col = 0; col <= LastCol; ++col) {
        TqmSheetCell& cell = sheet.CellAt(to, col);
        cell.Style = sheet.Style(from, col);
        cell.Style.WrapText = true;
        const TqmSheetCell* source = sheet.Cell(from, col);
        if (!source || info.IsParamCol(col))
            continue;
        if (!source->Formula.isEmpty()) {
            // A formula of the row ("B5*C5") works on its own copy's cells.
            cell.Formula = TqmSheetFormula::CopyRows(source->Formula, to - from);
        } else if (!source->Text.isEmpty()) {
            cell.Text = source->Text;
            cell.Kind = source->Kind;
        }
    }
    // The count includes the marker's own column: column 2 with a count of 3 merges columns 2 to
    // 4.
    for (const TtpCellParamInfo& param : info.ParamCells)
        if (param.MergeCols > 0)
            sheet.MergeCells({to, param.Col, to, param.Col + param.MergeCols - 1});
    sheet.SetRowHeight(to, sheet.RowHeight(from));
    return to;
}

bool TtpTemplateReport::OutputStuffer(const TtpReportData& data)
{
    if (!SpreadSheet)
        throw TqmException(QStringLiteral("模板报表尚未解析模板，无法填充数据！"));
    TqmSheet& sheet = *SpreadSheet;

    // Single cells come before the row sets, since their recorded rows are those of the untouched
    // template and are not adjusted once rows are inserted. A name the data does not know leaves
    // its cell as it is; a row is hidden only for a value that is there but empty.
    for (const TtpCellParamInfo& param : m_staticCells) {
        const TtpCellData* cell = data.GetStaticCellByName(param.ParamName);
        if (!cell)
            continue;
        fillCell(sheet, param.Row, param.Col, cell->Value);
        if (cell->Value.isEmpty() && param.ValueNullProcess == TqmNullProcess::qmnpHiddenRow) {
            sheet.SetRowHidden(param.Row, true);
            sheet.SetRowHeight(param.Row, 0);
        }
    }

    for (int k = 0; k < m_rowInfos.size(); ++k) {
        const TtpRowParamInfo& info = m_rowInfos.at(k);
        const TtpRowSetData* rowSet = data.GetRowSetData(info.Name);
        // A row set without data counts as zero rows, so its template row is just removed.
        const int count = rowSet ? rowSet->RowCount() : 0;
        // Each copy goes straight below the template row, so filling from the
        // last data row to the first leaves the rows in data order.
        for (int i = count - 1; i >= 0; --i) {
            const int row = copyDataRow(info);
            const TtpRowData& dataRow = rowSet->Rows.at(i);
            for (int c = 0; c < dataRow.CellCount(); ++c) {
                const TtpCellData& cell = dataRow.GetCell(c);
                if (const TtpCellParamInfo* param = info.GetParamCell(upperAscii(cell.ParamName)))
                    fillCell(sheet, row, param->Col, cell.Value);
            }
        }
        // Goes last, as the copies are made from it. With the template on row 5 and three data
        // rows, the copies lie on rows 6 to 8 and move up to 5 to 7 here.
        sheet.DeleteRows(info.Row, 1);
        // Template rows further down moved with the sheet; those above did not.
        for (int j = k + 1; j < m_rowInfos.size(); ++j)
            if (m_rowInfos[j].Row > info.Row)
                m_rowInfos[j].Row += count - 1;
        // The copies came and the template row went: three data rows move the end down by 2, none
        // moves it up by 1.
        LastRow += count - 1;
    }

    // Totals are computed once every value is in, before the heights are
    // fitted to what the cells show.
    TqmSheetFormula::Calculate(sheet);
    for (int row = 0; row <= LastRow; ++row)
        AutoFitRowHeight(sheet, row);
    for (int row = 0; row <= LastRow; ++row) {
        // Rows of height 0, such as those hidden above, are left out, or their height would turn
        // negative.
        const int height = sheet.RowHeight(row);
        if (height != 0)
            sheet.SetRowHeight(row, height - 1);
    }
    return true;
}
