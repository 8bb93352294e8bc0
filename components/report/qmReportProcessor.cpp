/*
 * Turns the rows of a query into a finished report sheet: data rows with display texts, subtotal
 * rows where a group ends, a grand total, merged cells, and pages cut out of the result. Preparing
 * a report resets all running state, builds the heading, then feeds source rows through one
 * routine that formats a row, closes the groups it ends and adds it to the running totals. Rows
 * arrive either all at once or in chunks, and the last data row, totals and open group runs carry
 * over between chunks, so rows must be taken in source order without gaps. Closing the last groups
 * happens once, when the source is exhausted. A counter stamped on each read and count query lets
 * results from an earlier preparation be refused.
 */
#include "qmReportProcessor.h"

#include "qmAppEnv.h"
#include "qmConditionSql.h"
#include "qmDataSet.h"
#include "qmException.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Decides how a cell is converted, formatted and totalled; the data row and summary row code both
// switch on it, so a new kind needs a case in each.
enum class SelectKind { Integer, Float, Currency, Date, DateTime, Other };

SelectKind selectKind(const TqmRptField& f)
{
    // A field without a type is shown as plain text.
    if (!f.SelectFieldType)
        return SelectKind::Other;
    switch (f.SelectFieldType->DataType) {
    case TqmFieldType::Integer:
    case TqmFieldType::Largeint:
    case TqmFieldType::Word:
        return SelectKind::Integer;
    case TqmFieldType::Float:
        return SelectKind::Float;
    case TqmFieldType::Currency:
    case TqmFieldType::FMTBcd:
    case TqmFieldType::BCD:
        return SelectKind::Currency;
    case TqmFieldType::Date:
        return SelectKind::Date;
    case TqmFieldType::DateTime:
        return SelectKind::DateTime;
    default:
        return SelectKind::Other;
    }
}

// Date and text totals are left out here, so a zero total blanks the summary text for these three
// kinds alone.
bool isNumeric(SelectKind kind)
{
    return kind == SelectKind::Integer || kind == SelectKind::Float || kind == SelectKind::Currency;
}

// The display pattern for a number of decimals: 2 gives "#,##0.00", zero or less gives no
// decimals, and 11 or more is built on the spot because the table ends at 10.
QString floatFormat(int precision)
{
    // Made once for the precisions columns have, not for every cell.
    static const std::array<QString, 11> usual = [] {
        std::array<QString, 11> formats;
        formats[0] = QStringLiteral("#,##0");
        for (int p = 1; p < int(formats.size()); ++p)
            formats[p] = QStringLiteral("#,##0.") + QString(p, u'0');
        return formats;
    }();
    if (precision <= 0)
        return usual[0];
    return precision < int(usual.size()) ? usual[precision]
                                         : QStringLiteral("#,##0.") + QString(precision, u'0');
}

// Null and empty values count as 0. Floating values round to the nearest whole number with halves
// away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
qint64 toInt64(const QVariant& v)
{
    if (VarIsNullEmpty(v))
        return 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return std::llround(v.toDouble());
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // Text such as "2.5" does not parse as an integer, so it goes through a double and is rounded
    // in the same way.
    return ok ? n : std::llround(VarToDouble(v));
}

// Dates add up and compare as day numbers (day 0 is 30 December 1899), and
// show again as dates.
constexpr double kUnixEpochDay = 25569.0;

// Counts from the UTC instant, so noon UTC on 2 January 1970 is 25570.5. A local midnight can
// therefore carry a fraction, which fromDayNumber undoes with the same offset.
double dayNumber(const QDateTime& d)
{
    return static_cast<double>(d.toMSecsSinceEpoch()) / 86400000.0 + kUnixEpochDay;
}

// Rounds to the nearest millisecond, so the small error of the division in dayNumber does not
// shift the time shown.
QDateTime fromDayNumber(double day)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround((day - kUnixEpochDay) * 86400000.0));
}

QString dateText(const QDateTime& d, SelectKind kind)
{
    return kind == SelectKind::Date ? DateText(d.date()) : DateTimeText(d);
}

// The default caption of a summary cell, used when the summary value has no name of its own; total
// picks the grand total wording. Other aggregates get an empty caption.
QString captionOf(TqmAggregate a, bool total)
{
    switch (a) {
    case TqmAggregate::ageSum:
        return total ? QStringLiteral("总计") : QStringLiteral("小计");
    case TqmAggregate::ageAvg:
        return total ? QStringLiteral("总[平均]") : QStringLiteral("平均");
    case TqmAggregate::ageMax:
        return total ? QStringLiteral("总[最大]") : QStringLiteral("最大");
    case TqmAggregate::ageMin:
        return total ? QStringLiteral("总[最小]") : QStringLiteral("最小");
    case TqmAggregate::ageFirst:
        return total ? QStringLiteral("总[最初]") : QStringLiteral("最初");
    case TqmAggregate::ageLast:
        return total ? QStringLiteral("总[最后]") : QStringLiteral("最后");
    default:
        return QString();
    }
}

} // namespace

// The rows read, their columns found by name once: every row of a read names
// the same few columns.
class TqmNormalReportProcessor::TColumns {
public:
    // Keeps a reference to the rows, so they must outlive this object; addRows makes one for each
    // call.
    explicit TColumns(const TqmDataSet& rows)
        : m_rows(rows)
    {
    }
    int Find(const QString& name) const
    {
        auto at = m_found.constFind(name);
        // A name that was not found is remembered too, so a missing column is searched for once
        // and not again for each row.
        if (at == m_found.cend())
            at = m_found.insert(name, m_rows.FindField(name));
        return *at;
    }
    QVariant Value(int r, const QString& name) const
    {
        // A missing column reads as an invalid variant, which the callers treat like a null value.
        const int c = Find(name);
        return c < 0 ? QVariant() : m_rows.ValueAt(r, c);
    }

private:
    const TqmDataSet& m_rows;
    // Mutable because the lookups are const but fill this cache.
    mutable QHash<QString, int> m_found;
};

// ---------------------------------------------------------------------------
// Rows, heads, report data

TqmReportRow::TqmReportRow(TqmReportData* data, TqmRptDataRowType rowType, int cellCount,
                           int hideCount)
    : RowType(rowType)
    , m_data(data)
{
    // The cell counts are fixed here; the setters below drop columns outside them instead of
    // growing the row.
    Cells.resize(cellCount);
    HideCells.resize(hideCount);
}

QVariant TqmReportRow::GetValue(int col) const
{
    // A column out of range gives an empty value, not an error.
    return Cells.value(col).Data;
}

void TqmReportRow::SetValue(int col, const QVariant& value)
{
    // The range check also covers a negative index, which is what SetValueByID passes on for a
    // field the report does not have.
    if (col >= 0 && col < Cells.size())
        Cells[col].Data = value;
}

QString TqmReportRow::GetValueDisplay(int col) const
{
    return Cells.value(col).DisplayData;
}

void TqmReportRow::SetValueDisplay(int col, const QString& text)
{
    if (col >= 0 && col < Cells.size())
        Cells[col].DisplayData = text;
}

QVariant TqmReportRow::GetHideValue(int col) const
{
    return HideCells.value(col).Data;
}

void TqmReportRow::SetHideValue(int col, const QVariant& value)
{
    if (col >= 0 && col < HideCells.size())
        HideCells[col].Data = value;
}

QString TqmReportRow::GetHideValueDisplay(int col) const
{
    return HideCells.value(col).DisplayData;
}

// An unknown field reads as 0, not as an empty value, and its display text likewise as "0"; a
// known field with nothing in it still reads as empty.
QVariant TqmReportRow::GetValueByID(const QString& fieldID) const
{
    const int col = m_data->FieldIndex(fieldID);
    return col < 0 ? QVariant(0) : GetValue(col);
}

void TqmReportRow::SetValueByID(const QString& fieldID, const QVariant& value)
{
    SetValue(m_data->FieldIndex(fieldID), value);
}

QString TqmReportRow::GetValueDisplayByID(const QString& fieldID) const
{
    const int col = m_data->FieldIndex(fieldID);
    return col < 0 ? QStringLiteral("0") : GetValueDisplay(col);
}

void TqmReportRow::SetValueDisplayByID(const QString& fieldID, const QString& text)
{
    SetValueDisplay(m_data->FieldIndex(fieldID), text);
}

QVariant TqmReportRow::GetHideValueByID(const QString& fieldID) const
{
    const int col = m_data->HideFieldIndex(fieldID);
    return col < 0 ? QVariant(0) : GetHideValue(col);
}

void TqmReportRow::SetHideValueByID(const QString& fieldID, const QVariant& value)
{
    const int col = m_data->HideFieldIndex(fieldID);
    SetHideValue(col, value);
    // SetHideValue ignores a negative column by itself, but indexing the cells directly would not,
    // hence the separate check.
    if (col >= 0)
        HideCells[col].DisplayData = VarToString(value);
}

// The outer list is by column, the inner one by heading row. A column without a band holds one
// text, so asking for its second row gives an empty string.
QString TqmReportHead::GetText(int ACol, int ARow) const
{
    return Heads.value(ACol).value(ARow);
}

// Numbers the visible columns in view order and the hidden ones separately. It must run before the
// first AddRow, which sizes each row by these counts.
void TqmReportData::Initial(const TqmReportViewInfo& view)
{
    m_fieldIndex.clear();
    m_hideIndex.clear();
    int col = 0;
    for (const auto& vf : view.ViewFields())
        m_fieldIndex.insert(vf->FieldID, col++);
    int hide = 0;
    // A field may qualify as hidden for more than one reason, for example as both a multi-unit
    // field and the master ID; it keeps its first index and no number is skipped.
    auto addHidden = [&](const QString& id) {
        if (!m_hideIndex.contains(id))
            m_hideIndex.insert(id, hide++);
    };
    for (const auto& vf : view.ViewFields())
        if (vf->Field && vf->Field->IsMultiUnit)
            addHidden(vf->FieldID);
    if (view.MulitUnit != TqmMulitUnit::mulutNone)
        addHidden(ReportInfo->UnitFieldHideName());
    if (ReportInfo->MasterIDField)
        addHidden(ReportInfo->MasterIDField->FieldID);
}

// With beforeLast the row goes in just above the newest one: addRows has appended the data row
// that starts a new group by the time it adds the subtotals of the old one. The returned pointer
// stays good when further rows are inserted, since the list holds owning pointers; the processor
// relies on this to remember the previous data row.
TqmReportRow* TqmReportData::AddRow(TqmRptDataRowType rowType, bool beforeLast)
{
    auto row = std::make_unique<TqmReportRow>(this, rowType, FieldCount(), HideFieldCount());
    TqmReportRow* added = row.get();
    if (beforeLast && !Rows.empty())
        Rows.insert(Rows.end() - 1, std::move(row));
    else
        Rows.push_back(std::move(row));
    return added;
}

// ---------------------------------------------------------------------------
// Processors

TqmReportProcessor::TqmReportProcessor(std::unique_ptr<TqmReportInfo> reportInfo)
    : m_reportInfo(std::move(reportInfo))
    , m_datasource(m_reportInfo.get())
{
}

TqmReportProcessor::~TqmReportProcessor() = default;

TqmReportPageData TqmReportProcessor::GetPageData(int, int) const
{
    return {};
}

int TqmReportProcessor::ReportRowCount() const
{
    return m_reportData ? static_cast<int>(m_reportData->Rows.size()) : 0;
}

// Either reads everything at once through the other overload, or sets up chunked reading and takes
// the first chunk. Returns whether there are rows to show, and throws if no view is chosen.
bool TqmNormalReportProcessor::PrepareReport()
{
    if (!m_reportInfo->CurrentReportView)
        throw TqmException(QStringLiteral("没有选择报表视图"));
    if (!m_chunksWanted || !m_datasource.CanReadInChunks(*m_reportInfo->CurrentReportView)) {
        const TqmDataSet* rows = m_datasource.Open();
        return PrepareReport(*rows);
    }
    // The statement is built (and checked) before the report shown is
    // replaced: a view that cannot run leaves it as it was.
    TqmParameters params = TqmParameters::NewParameters();
    const TqmSqlDialect& dialect = TqmSession::GetSession()->Dialect();
    const QString sql =
        m_datasource.GetKeyedReportSql(dialect, *m_reportInfo->CurrentReportView, params);
    // The whole-read variant gets its own parameters, and RowReadQuery later hands out statement
    // and parameters as a pair.
    TqmParameters wholeParams = TqmParameters::NewParameters();
    const QString wholeSql = m_datasource.GetKeyedReportSql(
        dialect, *m_reportInfo->CurrentReportView, wholeParams, true);
    m_datasource.Close();
    // From here on, read and count queries made for the earlier report carry an old number and are
    // turned away by TakeRows and TakeRowCount.
    ++m_prepared;
    m_reportView = m_reportInfo->CurrentReportView;
    setUp();
    calculateHead();
    m_chunkSql = sql;
    m_chunkParams = params;
    m_wholeSql = wholeSql;
    m_wholeParams = wholeParams;
    m_fills = m_datasource.GetRowFills(*m_reportInfo->CurrentReportView);
    m_sourceRowsRead = 0;
    m_countedRows = -1;
    // Must be false before readChunk, because RowReadQuery hands out nothing for a finished
    // report.
    m_finished = false;
    m_lastRead.clear();
    m_readAgain = false;
    readChunk(FirstChunkRows);
    return !m_reportData->Rows.empty();
}

// Throws away the built rows and returns the totals, runs and counts to their starting state for
// m_reportView. Besides each preparation, TakeRows calls it when the source changed between
// chunks. It leaves the read position alone, so the callers reset that themselves.
void TqmNormalReportProcessor::setUp()
{
    const TqmReportViewInfo& view = *m_reportView;
    m_reportData = std::make_unique<TqmReportData>(m_reportInfo.get());
    m_reportData->Initial(view);
    // calculateHead and fillDataRow use the field without checking it, so a view naming an unknown
    // field has to stop here.
    for (const auto& vf : view.ViewFields())
        if (!vf->Field)
            throw TqmException(QStringLiteral("报表字段[ %1 ]不存在").arg(vf->FieldID));
    m_groupCount = static_cast<int>(view.SummaryGroups().size());
    // When the innermost group is the product, a subtotal covers a single product and quantities
    // in its base unit may be added up.
    m_lastGroupIsProduct =
        m_groupCount > 0 && view.SummaryGroups().back()->FieldID == m_reportInfo->ProductField;
    m_valueFields.clear();
    m_valueMoney.clear();
    // These two lists run parallel to the view's summary values, so one index serves all three. A
    // value whose field is not in the view gets a null entry, and fillSummaryRow passes over it.
    for (const auto& sv : view.SummaryValues()) {
        const TqmRptViewField* vf = view.GetFieldByID(sv->FieldID);
        m_valueFields.push_back(vf ? vf->Field : nullptr);
        m_valueMoney.push_back(vf && vf->Field && selectKind(*vf->Field) == SelectKind::Currency);
    }
    // Indexed by summary value, then by level. With two groups, level 0 is the outer group, 1 the
    // inner group and 2 the grand total.
    m_acc.assign(view.SummaryValues().size(), std::vector<Accumulator>(m_groupCount + 1));
    m_rowCount.assign(m_groupCount + 1, 0);
    m_masterCount.assign(m_groupCount + 1, 0);
    m_runs.assign(m_groupCount, Run{});
    m_reportData->RowMerges.assign(m_groupCount, {});
    // Pointed into the rows just replaced, so it has to be cleared along with them.
    m_previous = nullptr;
    m_previousKeys.clear();
}

// Collects the heading texts and works out which cells merge. The heading has two rows as soon as
// one column belongs to a band. setUp must have run first, since the fields are used unchecked.
void TqmNormalReportProcessor::calculateHead()
{
    TqmReportHead& head = m_reportData->ReportHead;
    const auto& fields = m_reportView->ViewFields();
    bool bands = false;
    for (const auto& vf : fields) {
        const TqmRptHeadBand* band = vf->Field->HeadBand();
        head.Heads.append(band ? QStringList{band->Name, vf->Field->Name}
                               : QStringList{vf->Field->Name});
        bands = bands || band;
    }
    head.HeadRowCount = bands ? 2 : 1;
    if (!bands)
        return;
    const int count = static_cast<int>(fields.size());
    // With columns 0 and 1 under one band and column 2 without, this gives {0, 0, 1, 0} for the
    // band across its columns and {2, 0, 2, 1} for the lone heading down both rows. Only
    // neighbouring columns join, so a band split by another column appears twice.
    for (int i = 0; i < count;) {
        const TqmRptHeadBand* band = fields[i]->Field->HeadBand();
        if (!band) {
            head.MergeRects.append({i, 0, i, 1});
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < count && fields[j]->Field->HeadBand() == band)
            ++j;
        // A band over a single column has nothing to merge with.
        if (j - i >= 2)
            head.MergeRects.append({i, 0, j - 1, 0});
        i = j;
    }
}

QStringList TqmNormalReportProcessor::groupKeys(const TqmReportRow& row) const
{
    // The texts of the group columns one by one: joined into one text, the
    // groups "1"/"23" and "12"/"3" would read as the same.
    QStringList keys;
    // Relies on the group columns being the first m_groupCount columns of the row. It compares the
    // stored values, not the display texts.
    for (int g = 0; g < m_groupCount; ++g)
        keys.append(VarToString(row.GetValue(g)));
    return keys;
}

// Without a master field or an earlier row, each row counts as a new master. The group keys are
// compared as well, so a master that continues into another group is shown and counted there
// again.
bool TqmNormalReportProcessor::isSameMaster(const TqmReportRow& row,
                                            const TqmReportRow* previous) const
{
    const TqmRptField* master = m_reportInfo->MasterIDField;
    if (!master || !previous)
        return false;
    return VarToString(row.GetHideValueByID(master->FieldID)) ==
               VarToString(previous->GetHideValueByID(master->FieldID)) &&
           groupKeys(row) == groupKeys(*previous);
}

// Converts one source row into values and display texts. The hidden cells are filled first because
// isSameMaster reads the master ID from them while the visible columns are being filled.
void TqmNormalReportProcessor::fillDataRow(TqmReportRow& row, const TColumns& rows, int r,
                                           const TqmReportRow* previous)
{
    const TqmReportInfo& info = *m_reportInfo;
    const TqmReportViewInfo& view = *m_reportView;
    if (const TqmRptField* master = info.MasterIDField)
        row.SetHideValueByID(master->FieldID, rows.Value(r, master->FieldID));
    if (const TqmRptViewField* unit = view.GetFieldByID(info.UnitField); unit && unit->Field) {
        const QString normal = unit->Field->AsNormalFieldID();
        // The normal unit is taken only if the read really has that column; otherwise the plain
        // unit field is used.
        const bool useNormal =
            view.MulitUnit == TqmMulitUnit::mulutNormal && rows.Find(normal) >= 0;
        row.SetHideValueByID(info.UnitFieldHideName(),
                             rows.Value(r, useNormal ? normal : unit->FieldID));
    }
    const auto& fields = view.ViewFields();
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        const TqmRptViewField& vf = *fields[i];
        const TqmRptField& f = *vf.Field;
        // Master columns show once per master: the group columns come first,
        // so this row's group values are in place by now.
        if (info.IsMasterDetail() && f.IsMasterField && !vf.SummaryGroup &&
            isSameMaster(row, previous))
            continue;
        QString name = f.FieldID;
        if (f.IsMultiUnit) {
            if (view.MulitUnit == TqmMulitUnit::mulutNormal)
                name = f.AsNormalFieldID();
            else if (view.MulitUnit == TqmMulitUnit::mulutOccur) {
                name = f.AsOccurFieldID();
                // The visible cell shows the quantity in the unit that occurred, while the plain
                // field's quantity is kept hidden; valueOf takes the hidden one for totals per
                // product.
                row.SetHideValueByID(f.FieldID, rows.Value(r, f.FieldID));
            }
        }
        const QVariant v = rows.Value(r, name);
        const SelectKind kind = selectKind(f);
        QVariant data;
        QString text;
        bool zero = false;
        switch (kind) {
        case SelectKind::Integer: {
            const qint64 n = toInt64(v);
            data = n;
            text = QString::number(n);
            zero = n == 0;
            break;
        }
        case SelectKind::Float: {
            const double d = VarToDouble(v);
            data = d;
            text = FormatFloat(floatFormat(f.FieldPrecision), d);
            zero = d == 0;
            break;
        }
        case SelectKind::Currency: {
            const TqmCurrency c = VarToCurrency(v);
            data = QVariant::fromValue(c);
            text = c.Format(_CRY);
            zero = c.IsZero();
            break;
        }
        case SelectKind::Date:
        case SelectKind::DateTime:
            // A null date leaves both value and text empty, whereas a null number becomes 0.
            if (!VarIsNullEmpty(v)) {
                const QDateTime d = VarToDateTime1(v);
                data = d;
                text = dateText(d, kind);
            }
            break;
        case SelectKind::Other:
            data = v;
            text = VarToString(v);
            break;
        }
        // Only the text is blanked; the value stays 0 for totals and for whoever reads the cell.
        if (zero && !f.IsZeroDisplay)
            text.clear();
        row.SetValue(i, data);
        row.SetValueDisplay(i, text);
    }
}

// One row's contribution to summary value s, held in Money for currency fields and in Number for
// all others, with dates as day numbers.
TqmNormalReportProcessor::Accumulator
TqmNormalReportProcessor::valueOf(size_t s, const TqmReportRow& row) const
{
    const TqmRptField* f = m_valueFields[s];
    QVariant v = row.GetValue(m_reportView->SummaryValues()[s]->FieldPosition);
    // Occurring units differ from row to row; one product's quantities add
    // up in its base unit.
    if (f && f->IsMultiUnit && m_reportView->MulitUnit == TqmMulitUnit::mulutOccur &&
        m_lastGroupIsProduct)
        v = row.GetHideValueByID(f->FieldID);
    Accumulator a;
    // Set even for an empty cell, so an empty first value still counts as the first and is not
    // replaced by a later one.
    a.IsSet = true;
    if (VarIsNullEmpty(v))
        return a;
    if (m_valueMoney[s])
        a.Money = VarToCurrency(v);
    else if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        a.Number = dayNumber(VarToDateTime1(v));
    else
        a.Number = VarToDouble(v);
    return a;
}

namespace {

// Whether a is greater than b (less when !greater), in money or number.
bool beyond(const auto& a, const auto& b, bool money, bool greater)
{
    // Both comparisons are strict, so on a tie the value already held stays.
    if (money)
        return greater ? a.Money > b.Money : a.Money < b.Money;
    return greater ? a.Number > b.Number : a.Number < b.Number;
}

} // namespace

// Adds a row to the innermost group and to the grand total. The levels between them are not
// touched here: they receive their share from rollUp when an inner group ends. Adding to them here
// as well would count each row twice.
void TqmNormalReportProcessor::accumulate(const TqmReportRow& row, bool firstRow,
                                          const TqmReportRow* previous)
{
    const auto& values = m_reportView->SummaryValues();
    const int total = m_groupCount;
    const int inner = m_groupCount - 1; // -1: no groups
    for (size_t s = 0; s < values.size(); ++s) {
        const TqmRptSummaryValue& sv = *values[s];
        const bool money = m_valueMoney[s];
        const Accumulator v = valueOf(s, row);
        std::vector<Accumulator>& acc = m_acc[s];
        auto apply = [&](auto&& effect) {
            // Without groups there is just the total to update.
            if (inner >= 0)
                effect(acc[inner]);
            effect(acc[total]);
        };
        switch (sv.Aggregate) {
        case TqmAggregate::ageSum:
        case TqmAggregate::ageAvg:
            apply([&](Accumulator& a) {
                a.Number += v.Number;
                a.Money += v.Money;
                a.IsSet = true;
            });
            break;
        case TqmAggregate::ageMax:
        case TqmAggregate::ageMin: {
            // Every level starts from the first value, not from zero. Otherwise a maximum over -5
            // and -3 would come out as 0, and a minimum over 5 and 3 as 0 too.
            if (firstRow)
                std::fill(acc.begin(), acc.end(), v);
            const bool greater = sv.Aggregate == TqmAggregate::ageMax;
            apply([&](Accumulator& a) {
                if (beyond(v, a, money, greater))
                    a = v;
            });
            break;
        }
        case TqmAggregate::ageFirst:
            // True for the very first row of the report. Later groups get their first value from
            // rollUp, which restarts a level with the row that opens the next group.
            if (firstRow)
                apply([&](Accumulator& a) { a = v; });
            break;
        case TqmAggregate::ageLast:
            apply([&](Accumulator& a) { a = v; });
            break;
        default:
            break;
        }
    }
    // A row counts as a new master when its master or group differs from the row before, so the
    // count depends on a master's rows standing together.
    const bool newMaster = !isSameMaster(row, previous);
    for (int level : {inner, total}) {
        if (level < 0)
            continue;
        ++m_rowCount[level];
        if (m_reportInfo->IsMasterDetail() && newMaster)
            ++m_masterCount[level];
    }
}

// Closes level g: passes its totals and counts to the level around it and restarts it for the
// group newRow opens. Call it after fillSummaryRow, which still needs the totals, and from the
// innermost level outwards, so that an outer level is complete before its own subtotal is written.
// The grand total is not involved, as accumulate feeds it directly.
void TqmNormalReportProcessor::rollUp(int g, const TqmReportRow& newRow)
{
    const auto& values = m_reportView->SummaryValues();
    for (size_t s = 0; s < values.size(); ++s) {
        const TqmRptSummaryValue& sv = *values[s];
        const bool money = m_valueMoney[s];
        Accumulator& level = m_acc[s][g];
        Accumulator* parent = g > 0 ? &m_acc[s][g - 1] : nullptr;
        const Accumulator next = valueOf(s, newRow);
        switch (sv.Aggregate) {
        case TqmAggregate::ageSum:
        case TqmAggregate::ageAvg:
            if (parent) {
                parent->Number += level.Number;
                parent->Money += level.Money;
                parent->IsSet = true;
            }
            // Back to zero, not to the new row's value: addRows calls accumulate for that row
            // afterwards and would otherwise add it twice.
            level = Accumulator{};
            break;
        case TqmAggregate::ageMax:
        case TqmAggregate::ageMin:
            if (parent && beyond(level, *parent, money, sv.Aggregate == TqmAggregate::ageMax))
                *parent = level;
            // Starting from the new row's value is harmless here, because comparing the same value
            // again in accumulate changes nothing.
            level = next;
            break;
        case TqmAggregate::ageFirst:
            // Only the first inner group to end sets the parent's first value; those after it find
            // it already set.
            if (parent && !parent->IsSet)
                *parent = level;
            level = next;
            break;
        case TqmAggregate::ageLast:
            // Groups end in row order, so overwriting leaves the latest value. The level itself
            // needs no reset, since the next row replaces it.
            if (parent)
                *parent = level;
            break;
        default:
            break;
        }
    }
    // An inner group of 3 rows ending inside an outer one that already holds 4 leaves the outer at
    // 7 and the inner at 0.
    if (g > 0) {
        m_rowCount[g - 1] += m_rowCount[g];
        m_masterCount[g - 1] += m_masterCount[g];
    }
    m_rowCount[g] = 0;
    m_masterCount[g] = 0;
}

// Writes the totals of one level into a subtotal row, or into the grand total row when level
// equals m_groupCount. dataRow is the last row of the group that ended; it supplies the group
// columns and the unit text.
void TqmNormalReportProcessor::fillSummaryRow(TqmReportRow& row, const TqmReportRow& dataRow,
                                              int level)
{
    const TqmReportViewInfo& view = *m_reportView;
    if (level >= 0 && level < m_groupCount)
        for (int c = 0; c <= level; ++c) {
            row.SetValue(c, dataRow.GetValue(c));
            row.SetValueDisplay(c, dataRow.GetValueDisplay(c));
        }
    const bool total = level == m_groupCount;
    const bool multiUnitView = view.MulitUnit != TqmMulitUnit::mulutNone;
    const auto& values = view.SummaryValues();
    for (size_t s = 0; s < values.size(); ++s) {
        const TqmRptSummaryValue& sv = *values[s];
        if (!m_valueFields[s])
            continue;
        const TqmRptField& f = *m_valueFields[s];
        const bool perProduct = m_lastGroupIsProduct && multiUnitView && f.IsMultiUnit;
        // Quantities of different products in their own units do not add up.
        if (perProduct && level != m_groupCount - 1)
            continue;
        const Accumulator& a = m_acc[s][level];
        double number = a.Number;
        TqmCurrency money = a.Money;
        if (sv.Aggregate == TqmAggregate::ageAvg) {
            // Master amounts stand once per master, so their average divides by masters. Two
            // masters of 100 each over five detail rows give 200 / 2 = 100, where dividing by rows
            // would give 40.
            const int count = m_reportInfo->IsMasterDetail() && f.IsMasterField
                                  ? m_masterCount[level]
                                  : m_rowCount[level];
            number = count > 0 ? number / count : 0;
            money = count > 0 ? money / count : TqmCurrency();
        }
        const SelectKind kind = selectKind(f);
        QVariant value;
        QString text;
        bool zero = false;
        switch (kind) {
        case SelectKind::Integer:
            // Stored as a double, so an average such as 2.5 keeps its fraction in the value
            // although the text has no decimals.
            value = number;
            text = FormatFloat(QStringLiteral("#,##0"), number);
            zero = number == 0;
            break;
        case SelectKind::Float:
            value = number;
            text = FormatFloat(floatFormat(f.FieldPrecision), number);
            zero = number == 0;
            break;
        case SelectKind::Currency:
            value = QVariant::fromValue(money);
            text = money.Format(_CRY);
            zero = money.IsZero();
            break;
        case SelectKind::Date:
        case SelectKind::DateTime:
            // A date's total is a date again, shown as the column shows it.
            if (a.IsSet && number != 0) {
                const QDateTime d = fromDayNumber(number);
                value = d;
                text = dateText(d, kind);
            }
            break;
        case SelectKind::Other:
            value = number;
            text = VarToString(value);
            break;
        }
        QString caption = sv.Name.isEmpty() ? captionOf(sv.Aggregate, total) : sv.Name;
        if (perProduct && (!m_reportInfo->IsMasterDetail() || f.IsMasterField))
            caption += QStringLiteral("(") +
                       VarToString(dataRow.GetHideValueByID(m_reportInfo->UnitFieldHideName())) +
                       QStringLiteral(")");
        // A cell reads like "小计:1,200", or with the unit in brackets before the colon.
        QString display = caption + QStringLiteral(":") + text;
        // The caption goes too, so a hidden zero leaves the whole cell blank; the value is still
        // stored below.
        if (isNumeric(kind) && zero && !f.IsZeroDisplay)
            display.clear();
        row.SetValue(sv.FieldPosition, value);
        row.SetValueDisplay(sv.FieldPosition, display);
    }
}

// level is the last group column filled in the row, or -1 for the grand total, where merging can
// start at column 0. With level 0, seven columns and totals at 4 and 5, columns 1 to 3 merge and
// the lone column 6 does not.
void TqmNormalReportProcessor::calculateColumnMerges(TqmReportRow& row, int level) const
{
    // Stretches of two or more empty columns between the group columns and
    // the totals become one cell.
    int c = level;
    std::vector<int> positions;
    for (const auto& sv : m_reportView->SummaryValues())
        positions.push_back(sv->FieldPosition);
    // Summary values need not be listed in column order, and the gaps are measured from left to
    // right.
    std::sort(positions.begin(), positions.end());
    for (int p : positions) {
        // A difference above 2 means at least two columns lie strictly between the two positions.
        if (p - c > 2)
            row.ColumnMergeRects.append({c + 1, 0, p - 1, 0});
        c = p;
    }
    const int v = static_cast<int>(m_reportView->ViewFields().size());
    if (v - c > 2)
        row.ColumnMergeRects.append({c + 1, 0, v - 1, 0});
}

// A run's End is the index of the newest row in the report, so this has to be called once for each
// row added after the first, subtotal rows included.
void TqmNormalReportProcessor::extendRuns()
{
    for (Run& run : m_runs)
        ++run.End;
}

void TqmNormalReportProcessor::recordRun(int level)
{
    m_reportData->RowMerges[level].append({level, m_runs[level].Start, level, m_runs[level].End});
}

// Builds the whole report from rows already read. The chunk statements are cleared and finishRows
// is called at once, so nothing remains to be fetched. Returns whether there were rows.
bool TqmNormalReportProcessor::PrepareReport(const TqmDataSet& rows)
{
    if (!m_reportInfo->CurrentReportView)
        throw TqmException(QStringLiteral("没有选择报表视图"));
    ++m_prepared;
    m_reportView = m_reportInfo->CurrentReportView;
    setUp();
    calculateHead();
    m_chunkSql.clear();
    m_wholeSql.clear();
    m_countedRows = -1;
    m_finished = false;
    addRows(rows);
    finishRows();
    return !rows.IsEmpty();
}

// Takes source rows first up to but not including end; a negative end means all of them. It can be
// called again for the next rows, because the previous row, its keys, the totals and the runs are
// members.
void TqmNormalReportProcessor::addRows(const TqmDataSet& rows, int first, int end)
{
    const int n = m_groupCount;
    const bool hasValues = !m_reportView->SummaryValues().empty();
    if (end < 0)
        end = rows.RecordCount();
    const TColumns columns(rows);
    for (int r = first; r < end; ++r) {
        // The row is added before its groups are checked, since its keys are known only once it is
        // filled. Subtotals of the groups it ends are then inserted above it.
        TqmReportRow* row = m_reportData->AddRow(TqmRptDataRowType::rptrtData);
        fillDataRow(*row, columns, r, m_previous);
        const QStringList keys = groupKeys(*row);
        // The first row of the report has no group to end. It seeds the totals, and the runs
        // already begin at it.
        if (!m_previous) {
            accumulate(*row, true, nullptr);
            m_previous = row;
            m_previousKeys = keys;
            continue;
        }
        // Must come before the subtotals: End then names the index the new row holds, which is the
        // place the first inserted subtotal takes.
        extendRuns();
        if (n > 0) {
            // The innermost level whose columns 0..g all stay the same; every
            // level inside it ends here, innermost first.
            int stop = n - 1;
            // Compares whole prefixes, not single columns. Going from ("A", "1") to ("B", "1")
            // ends both levels, although the inner text is the same.
            while (stop >= 0 && keys.mid(0, stop + 1) != m_previousKeys.mid(0, stop + 1))
                --stop;
            for (int g = n - 1; g > stop; --g) {
                TqmReportRow* sum = m_reportData->AddRow(TqmRptDataRowType::rptrtSumary, true);
                // Filled from the previous row, because the new one already belongs to the next
                // group.
                fillSummaryRow(*sum, *m_previous, g);
                calculateColumnMerges(*sum, g);
                rollUp(g, *row);
                sum->SummaryGroupIndex = g;
                recordRun(g);
                // The levels inside g restart as well, past the subtotal row just added. If a
                // second row ends two groups, the inner run is rows 0 to 1, the outer one 0 to 2,
                // and both start again at row 3, where the new data row ends up.
                for (int l = g; l < n; ++l)
                    m_runs[l].Start = m_runs[g].End + 1;
                extendRuns();
            }
        }
        // Comes after rollUp, so the new row counts towards the new group and not the one that
        // just ended.
        if (hasValues)
            accumulate(*row, false, m_previous);
        m_previous = row;
        m_previousKeys = keys;
    }
}

// Closes the groups still open and adds the grand total. It must run once, after the last source
// row; the statements are dropped here because no further read will be made.
void TqmNormalReportProcessor::finishRows()
{
    m_finished = true;
    m_chunkSql.clear();
    m_chunkParams = TqmParameters();
    m_wholeSql.clear();
    m_wholeParams = TqmParameters();
    // A report without rows gets neither subtotals nor a total.
    if (!m_previous)
        return;
    const int n = m_groupCount;
    for (int g = n - 1; g >= 0; --g) {
        TqmReportRow* sum = m_reportData->AddRow(TqmRptDataRowType::rptrtSumary);
        fillSummaryRow(*sum, *m_previous, g);
        calculateColumnMerges(*sum, g);
        sum->SummaryGroupIndex = g;
        // Still needed at the end, as the next outer subtotal takes its figures from what this
        // passes up. The restart values it sets are not used any more.
        rollUp(g, *m_previous);
        // Unlike in addRows, the subtotal is appended behind the last row, so the run has to grow
        // by one before it is recorded.
        extendRuns();
        recordRun(g);
    }
    if (!m_reportView->SummaryValues().empty() && m_reportView->IsTotalGroupRow) {
        TqmReportRow* total = m_reportData->AddRow(TqmRptDataRowType::rptrtSumary);
        fillSummaryRow(*total, *m_previous, n);
        // No group column is filled in this row, so merging may begin at its very first column;
        // the -1 below also tells it apart from a subtotal.
        calculateColumnMerges(*total, -1);
        total->SummaryGroupIndex = -1;
    }
}

// Gives the same text as the first chunk read: offset 0 and FirstChunkRows rows, with no overlap.
QString TqmNormalReportProcessor::FirstChunkSql(const TqmSqlDialect& dialect,
                                                TqmParameters& params) const
{
    if (!m_reportInfo->CurrentReportView)
        throw TqmException(QStringLiteral("没有选择报表视图"));
    return m_datasource.GetKeyedReportSql(dialect, *m_reportInfo->CurrentReportView, params) +
           PageClauseSql(dialect, 0, FirstChunkRows);
}

namespace {

// A chunk is found by reading the report's whole period in its order again,
// once per chunk. On SQLite every page that reading touches would stay in the
// connection's page cache, up to its 64 MB, for a report that shows a few
// hundred rows: the chunk reads run with a cache of a few megabytes, which
// lets go of the pages beyond it, and the connection gets its size back for
// what it reads next. What a chunk read takes then grows with the rows it
// reads (the sort of its rows and the rows before them), not the period.
class TChunkReadCache {
public:
    // The size in force is kept before it is changed. On other engines m_kept stays invalid, which
    // tells the destructor there is nothing to restore.
    explicit TChunkReadCache(TqmSession& session)
        : m_session(session)
    {
        if (session.Dialect().Engine() != TqmDbEngine::SQLite)
            return;
        m_kept = session.ExecQueryScale(QStringLiteral("PRAGMA main.cache_size"));
        // SQLite reads a negative cache size as kibibytes and a positive one as pages, hence the
        // minus sign.
        session.Execute(QStringLiteral("PRAGMA main.cache_size=-%1").arg(ChunkReadCacheKb));
    }
    ~TChunkReadCache()
    {
        if (!m_kept.isValid())
            return;
        // An exception leaving a destructor would end the program, so a failure to restore is
        // swallowed.
        try {
            m_session.Execute(QStringLiteral("PRAGMA main.cache_size=%1").arg(m_kept.toLongLong()));
        } catch (const std::exception&) {
            // The connection keeps the smaller cache: slower, never wrong.
        }
    }
    // A copy would restore the cache size a second time, possibly in the middle of a read.
    TChunkReadCache(const TChunkReadCache&) = delete;
    TChunkReadCache& operator=(const TChunkReadCache&) = delete;

    static constexpr int ChunkReadCacheKb = 4096;

private:
    TqmSession& m_session;
    QVariant m_kept;
};

} // namespace

// count is the number of rows wanted beyond those already built, while RowReadQuery expects the
// total.
void TqmNormalReportProcessor::readChunk(qint64 count)
{
    if (const std::optional<TqmReportRowReadQuery> query =
            RowReadQuery(static_cast<qint64>(m_reportData->Rows.size()) + count))
        ReadRows(*query);
}

// The overlap widens the page backwards: with From 500, Overlap 1 and Count 500 it skips 499 rows
// and reads 501. A negative count, meaning all the rest, is passed on unchanged.
std::unique_ptr<TqmDataSet> TqmReportRowReadQuery::Run(TqmSession& session) const
{
    return Fills.Read(session, [&] {
        return session.ExecQuery(Sql + PageClauseSql(session.Dialect(), From - Overlap,
                                                     Count < 0 ? Count : Count + Overlap),
                                 Params, true);
    });
}

// Describes the next read needed to bring the report to count rows, or nothing if it is finished
// or has that many. The largest qint64 asks for all the rest. The query carries the position and
// preparation number it was made for, and TakeRows checks both.
std::optional<TqmReportRowReadQuery> TqmNormalReportProcessor::RowReadQuery(qint64 count) const
{
    const auto built = static_cast<qint64>(m_reportData ? m_reportData->Rows.size() : 0);
    if (m_finished || count <= built)
        return std::nullopt;
    TqmReportRowReadQuery query;
    query.From = m_sourceRowsRead;
    // After the first chunk the last row taken is read once more, so TakeRows can tell whether the
    // source shifted in between.
    query.Overlap = m_sourceRowsRead > 0 ? 1 : 0;
    // Every row read adds a row to the report (and perhaps subtotals).
    query.Count = count == std::numeric_limits<qint64>::max()
                      ? -1
                      : std::max<qint64>(FirstChunkRows, count - built);
    // All the rest (the last page of a busy month) sorts them all.
    const bool whole = query.Count < 0 && !m_wholeSql.isEmpty();
    query.Sql = whole ? m_wholeSql : m_chunkSql;
    query.Params = whole ? m_wholeParams : m_chunkParams;
    query.Fills = m_fills;
    query.Prepared = m_prepared;
    return query;
}

// Runs a query and takes its rows. If the overlap row no longer matched, TakeRows has emptied the
// report, and with readAgain set everything up to the same source row is read afresh. That second
// read starts at row 0 without overlap, so it cannot fail the same check.
void TqmNormalReportProcessor::ReadRows(const TqmReportRowReadQuery& query, bool readAgain)
{
    TqmSession& session = *TqmSession::GetSession();
    const TChunkReadCache cache(session);
    if (TakeRows(query, *query.Run(session)) || !m_readAgain || !readAgain)
        return;
    // The book moved under the rows taken: all of them again, in one read.
    const qint64 wanted =
        query.Count < 0 ? std::numeric_limits<qint64>::max() : query.From + query.Count;
    if (const std::optional<TqmReportRowReadQuery> again = RowReadQuery(wanted))
        TakeRows(*again, *again->Run(session));
}

// Takes a slice of a query's result, so a large read can be added piece by piece. first and count
// refer to rows of the result, including the overlap row. Returns false, with no rows added, for a
// slice that does not fit or after a mismatch that restarts the report.
bool TqmNormalReportProcessor::TakeRows(const TqmReportRowReadQuery& query, const TqmDataSet& rows,
                                        int first, int count)
{
    const int all = rows.RecordCount();
    // The source row the slice's first new row is.
    const qint64 next = first == 0 ? query.From : query.From - query.Overlap + first;
    // Refuses results of an earlier preparation and slices that would repeat or skip source rows,
    // since the running totals could not be put right afterwards.
    if (query.Prepared != m_prepared || m_finished || first < 0 || first > all ||
        next != m_sourceRowsRead)
        return false;
    int from = first;
    if (first == 0 && query.Overlap > 0) {
        // The row read again must be the last one taken, as it was.
        bool same = all > 0 && rows.FieldCount() == m_lastRead.size();
        for (int c = 0; same && c < rows.FieldCount(); ++c)
            same = rows.ValueAt(0, c) == m_lastRead.at(c);
        if (!same) {
            // The rows built so far can no longer be continued, so the report is rebuilt empty;
            // row pointers handed out before are invalid from here on. m_readAgain tells ReadRows
            // to start over.
            setUp();
            calculateHead();
            m_sourceRowsRead = 0;
            m_lastRead.clear();
            m_readAgain = true;
            return false;
        }
        from = 1;
    }
    const int end = count < 0 ? all : std::min(all, first + count);
    // When the read brought back nothing but the overlap row, the remembered last row stays as it
    // is.
    if (end > from) {
        m_sourceRowsRead += end - from;
        addRows(rows, from, end);
        m_lastRead.clear();
        for (int c = 0; c < rows.FieldCount(); ++c)
            m_lastRead.append(rows.ValueAt(end - 1, c));
    }
    m_readAgain = false;
    // A result shorter than asked for means the source is exhausted: 301 rows where 501 were
    // requested. A full result proves nothing, so one more read may follow that returns the
    // overlap row alone and ends the report here.
    if (end == all && (query.Count < 0 || all < query.Count + query.Overlap))
        finishRows();
    return true;
}

void TqmNormalReportProcessor::FetchRows(qint64 count)
{
    while (!m_finished && static_cast<qint64>(m_reportData->Rows.size()) < count)
        readChunk(std::max<qint64>(FirstChunkRows, m_sourceRowsRead));
}

// Exact once the report is finished. Before that it is the counted size, or -1 while no count has
// been taken.
int TqmNormalReportProcessor::ReportRowCount() const
{
    if (m_finished)
        return TqmReportProcessor::ReportRowCount();
    if (m_countedRows < 0)
        return -1;
    // Rows saved since the count was made were read past it: one more row
    // at least is still to read.
    return static_cast<int>(
        std::max<qint64>(m_countedRows, static_cast<qint64>(m_reportData->Rows.size()) + 1));
}

// Adds up the results of several count statements, plus one for the grand total row if the report
// has one.
qint64 TqmReportRowCountQuery::Run(TqmSession& session) const
{
    qint64 count = 0;
    for (int i = 0; i < Sqls.size(); ++i) {
        const TqmDataSetPtr rows = session.ExecQuery(Sqls.at(i), Params.value(i), true);
        count += rows->IsEmpty() ? 0 : rows->ValueAt(0, 0).toLongLong();
    }
    return TotalRow ? count + 1 : count;
}

std::optional<TqmReportRowCountQuery> TqmNormalReportProcessor::RowCountQuery() const
{
    if (m_finished || m_countedRows >= 0 || !m_reportView)
        return std::nullopt;
    TqmReportRowCountQuery query;
    query.Sqls =
        m_datasource.GetCountSqls(TqmSession::GetSession()->Dialect(), *m_reportView, query.Params);
    // Has to stay the same condition as in finishRows, or the count would differ from the rows
    // finally built.
    query.TotalRow = !m_reportView->SummaryValues().empty() && m_reportView->IsTotalGroupRow;
    query.Prepared = m_prepared;
    return query;
}

// Accepts a count for the current preparation while none is held and the report is unfinished; a
// finished report knows its own size.
bool TqmNormalReportProcessor::TakeRowCount(quint64 prepared, qint64 rows)
{
    if (prepared != m_prepared || m_finished || m_countedRows >= 0)
        return false;
    // The rows already built are there whatever the book says by now.
    m_countedRows = std::max<qint64>(rows, static_cast<qint64>(m_reportData->Rows.size()) + 1);
    return true;
}

void TqmNormalReportProcessor::CountRows()
{
    if (const std::optional<TqmReportRowCountQuery> query = RowCountQuery())
        TakeRowCount(query->Prepared, query->Run(*TqmSession::GetSession()));
}

// Cuts out one page, counted from 0, with the merged group cells clipped to it and renumbered from
// the page's top. The rows are borrowed from the report data, so the page must not be used after
// the report is prepared again or restarted.
TqmReportPageData TqmNormalReportProcessor::GetPageData(int APageIndex, int ACountPerPage) const
{
    TqmReportPageData page;
    if (!m_reportData)
        return page;
    // Sized before the early return, so an empty page still has one list for each group level.
    page.RowMerges.resize(m_reportData->RowMerges.size());
    const int count = static_cast<int>(m_reportData->Rows.size());
    // Multiplied in 64 bits, because a large page index times the page size could overflow an int.
    const qint64 first = static_cast<qint64>(APageIndex) * ACountPerPage;
    if (ACountPerPage <= 0 || APageIndex < 0 || first >= count)
        return page;
    const int from = static_cast<int>(first);
    const int last = std::min(from + ACountPerPage - 1, count - 1);
    for (int r = from; r <= last; ++r)
        page.Rows.append(m_reportData->Rows[r].get());
    for (size_t level = 0; level < m_reportData->RowMerges.size(); ++level) {
        const QList<TqmReportRect>& rects = m_reportData->RowMerges[level];
        // Each run ends where the next begins: the first that reaches the
        // page is the first whose bottom is not above it.
        auto it = std::lower_bound(rects.begin(), rects.end(), from,
                                   [](const TqmReportRect& r, int row) { return r.Bottom < row; });
        for (; it != rects.end() && it->Top <= last; ++it)
            page.RowMerges[level].append({it->Left, std::max(it->Top, from) - from, it->Right,
                                          std::min(it->Bottom, last) - from});
        // The group still being read runs on past the rows built so far.
        const Run& open = m_runs[level];
        // Needed only while reading goes on; finishRows records the open runs, and adding them
        // here as well would merge the same cells twice.
        if (!m_finished && open.Start <= last && open.End >= from)
            page.RowMerges[level].append(
                {static_cast<int>(level), std::max(open.Start, from) - from,
                 static_cast<int>(level), std::min(open.End, last) - from});
    }
    return page;
}
