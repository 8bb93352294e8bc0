/*
 * Turns a report definition file, and the views users saved for it, into linked objects, and turns
 * an edited view back into XML. Loading goes through a parsed document: shared refer lists come
 * first, then fields, head bands and views, because fields look up refer lists and views look up
 * fields. The report and its views own their parts through unique pointers, while view fields,
 * sorts and conditions refer to one another by raw pointer, so deleting a part must also clear
 * what points at it. A view keeps each sort and summary twice, as a list entry and as a mark on
 * its view field, and the editing methods update the two together. Named expressions and row
 * figures come from registries guarded by a lock, which have to be filled before a definition
 * using them is loaded.
 */
#include "qmReportInfo.h"

#include "qmAppPaths.h"
#include "qmDate.h"
#include "qmException.h"
#include "qmXmlDefinition.h"

#include <QDir>
#include <QDomDocument>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Maps a word to the enumerator whose value is its index in the table, so each table must follow
// its enum's order. With SortWords, "DESC" is at index 2 and gives the enumerator of value 2.
template <class Enum, size_t N>
Enum enumOfWord(const QString& word, const char* const (&words)[N])
{
    // Starts at 1 because entry 0 is the empty word of the "none" value.
    for (size_t i = 1; i < N; ++i)
        if (word == QLatin1String(words[i]))
            return static_cast<Enum>(i);
    // Absent, misspelt or differently cased words end here as value 0, so a bad attribute reads as
    // "none" and raises no error.
    return static_cast<Enum>(0);
}

// The inverse of enumOfWord over the same table; the captions of GetAggregateCaption go through it
// too.
template <class Enum, size_t N>
QString wordOfEnum(Enum value, const char* const (&words)[N])
{
    // A negative value becomes a huge index here, so the one comparison below covers both ends of
    // the range.
    const auto i = static_cast<size_t>(value);
    return i < N ? QString::fromUtf8(words[i]) : QString();
}

const char* const MulitUnitWords[] = {"", "Min", "Normal", "Occur"};
const char* const SortWords[] = {"", "ASC", "DESC"};
const char* const AggregateWords[] = {"", "Sum", "Avg", "Max", "Min", "First", "Last"};

// Exact match: a missing attribute, "true" and "1" all count as false. Flags that default to on
// are therefore tested against "False" where they are read.
bool isTrue(const QDomElement& e, const QString& name)
{
    return e.attribute(name) == QLatin1String("True");
}

// Direct children with the tag, in document order; elements nested deeper are not found. A null
// parent gives an empty list.
QList<QDomElement> children(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        list.append(e);
    return list;
}

// The document is to be used only when ok comes back true, which takes a file that was both read
// and well formed.
QDomDocument parseFile(const QString& fileName, bool* ok)
{
    const TqmXmlDefinition read = ReadXmlDefinition(fileName);
    *ok = read.Readable && read.WellFormed;
    return read.Document;
}

// The platform's delimited text: commas and blanks separate, double quotes
// group (a doubled quote inside stands for one).
QStringList splitDelimited(const QString& text)
{
    QStringList items;
    QString item;
    // hasItem tells an item that is empty but present from no item at all: a quoted "" yields an
    // empty string, while leading blanks yield nothing.
    bool inQuotes = false;
    bool hasItem = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                // A doubled quote inside quotes adds one quote, and the extra step of the index
                // keeps the second one from closing the group.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    item.append(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                item.append(c);
            }
        } else if (c == u'"') {
            inQuotes = true;
            hasItem = true;
        } else if (c == u',' || c.unicode() <= ' ') {
            // A comma closes an item even when nothing stood before it, so a,,b gives a, an empty
            // item and b. A blank closes only an item already begun.
            if (hasItem || c == u',')
                items.append(item);
            item.clear();
            hasItem = false;
            // Blanks around a comma make one separator.
            while (i + 1 < text.size() && text.at(i + 1).unicode() <= ' ')
                ++i;
            // When the separator began with a blank, a comma right after the blanks belongs to it:
            // "a , b" gives two items, not an empty one between them.
            if (c != u',' && i + 1 < text.size() && text.at(i + 1) == u',')
                ++i;
        } else {
            item.append(c);
            hasItem = true;
        }
    }
    // The last item has no separator after it. Text ending in a comma adds no empty item: "a,"
    // gives just a.
    if (hasItem)
        items.append(item);
    return items;
}

// Attribute text that reads back as it was: the XML escapes plus the line
// breaks and tabs a parser would otherwise turn into blanks. Characters XML
// cannot carry at all are left out.
QString escape(const QString& text)
{
    // Single quotes pass unescaped, which is enough because attr puts values in double quotes.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\r':
            out += QStringLiteral("&#13;");
            break;
        case '\n':
            out += QStringLiteral("&#10;");
            break;
        case '\t':
            out += QStringLiteral("&#9;");
            break;
        default:
            if (c.unicode() >= 0x20 && c.unicode() != 0xFFFE && c.unicode() != 0xFFFF)
                out += c;
        }
    }
    return out;
}

// Begins with a blank so that calls can be chained straight after a tag name. The name is written
// as it is and must already be a valid attribute name; the value alone is escaped.
QString attr(const QString& name, const QString& value)
{
    return QLatin1Char(' ') + name + QStringLiteral("=\"") + escape(value) + QLatin1Char('"');
}

// A value as its text; dates in the one form that reads back the same
// whatever the machine's locale.
QString valueText(const QVariant& value)
{
    // Parts of a second are dropped from date-times.
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 is written as
        // 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

} // namespace

// ---------------------------------------------------------------------------

TqmMulitUnit XMLToMulitUnit(const QString& word)
{
    return enumOfWord<TqmMulitUnit>(word, MulitUnitWords);
}
QString MulitUnitToXML(TqmMulitUnit unit)
{
    return wordOfEnum(unit, MulitUnitWords);
}
TqmrSort XMLToSort(const QString& word)
{
    return enumOfWord<TqmrSort>(word, SortWords);
}
QString SortToXML(TqmrSort sort)
{
    return wordOfEnum(sort, SortWords);
}
TqmAggregate XMLToAggregate(const QString& word)
{
    return enumOfWord<TqmAggregate>(word, AggregateWords);
}
QString AggregateToXML(TqmAggregate aggregate)
{
    return wordOfEnum(aggregate, AggregateWords);
}

// The XML word doubles as the SQL function name for the four totals listed. First and last give an
// empty string, as does "none", so callers must handle an aggregate without a function.
QString GetSummarySqlString(TqmAggregate aggregate)
{
    switch (aggregate) {
    case TqmAggregate::ageSum:
    case TqmAggregate::ageAvg:
    case TqmAggregate::ageMax:
    case TqmAggregate::ageMin:
        return AggregateToXML(aggregate);
    default:
        return {};
    }
}

QString GetAggregateCaption(TqmAggregate aggregate)
{
    // Same order as AggregateWords, since both are indexed by the enum's value; a new aggregate
    // needs an entry in each.
    static const char* const captions[] = {"", "求和", "平均", "最大", "最小", "最前", "最后"};
    return wordOfEnum(aggregate, captions);
}

// ---------------------------------------------------------------------------

void TqmRptSettingInfo::LoadFromXML(const QString& fileName)
{
    bool ok = false;
    // Parsed before anything is cleared, so a file that fails to load leaves the earlier lists in
    // place.
    const QDomDocument doc = parseFile(fileName, &ok);
    if (!ok)
        throw TqmException(QStringLiteral("加载报表通用设置配置文件[ %1 ]失败").arg(fileName));
    // The index holds raw pointers into m_lists, so it is emptied before the objects go.
    m_byID.Clear();
    m_lists.clear();
    for (const QDomElement& e : children(doc.documentElement(), QStringLiteral("ReferList"))) {
        auto list = std::make_unique<TqmReferListSetting>();
        list->ID = e.attribute(QStringLiteral("ID"));
        list->ReferListKeyFieldNames = e.attribute(QStringLiteral("ReferListKeyFieldNames"));
        list->ReferListNameField = e.attribute(QStringLiteral("ReferListNameField"));
        list->ReferListColumns = e.attribute(QStringLiteral("ReferListColumns"));
        list->ReferSql = e.attribute(QStringLiteral("ReferSql"));
        // Indexed before the move below, which empties the local pointer. The object itself stays
        // where it is, so the indexed address remains valid.
        m_byID.Add(list->ID, list.get(), true);
        m_lists.push_back(std::move(list));
    }
}

const TqmReferListSetting* TqmRptSettingInfo::GetReferListSetting(const QString& id) const
{
    return m_byID.ValueOf(id);
}

// ---------------------------------------------------------------------------

const TqmRptHeadBand* TqmRptField::HeadBand() const
{
    // Looked up by ID at each call: LoadFromXML reads the fields before the head bands, so there
    // is no band to point at while a field is being read.
    return ReportInfo ? ReportInfo->GetHeadBandByID(HeadBandID) : nullptr;
}

// An index outside the list gives a null variant, so callers may ask for a second value without
// checking the operator.
QVariant TqmConditionValues::GetValue(int index) const
{
    return index >= 0 && index < Values.size() ? Values.at(index) : QVariant();
}

void TqmConditionValues::SetValue(int index, const QVariant& value)
{
    if (index < 0)
        return;
    // Gaps are filled with nulls: setting index 1 on an empty list leaves a null at 0 and the
    // value at 1.
    while (Values.size() <= index)
        Values.append(QVariant());
    Values[index] = value;
}

// The whole list wrapped in one variant, or a null variant rather than an empty list when there
// are no values.
QVariant TqmConditionValues::ValuesArray() const
{
    return Values.isEmpty() ? QVariant() : QVariant(Values);
}

// True for an empty list as well, because all_of holds over nothing.
bool TqmConditionValues::ValuesIsNull() const
{
    return std::all_of(Values.cbegin(), Values.cend(),
                       [](const QVariant& v) { return VarIsNullEmpty(v); });
}

// The values of a condition element, as text when they come from its attributes.
QVariantList ReadConditionValues(const QDomElement& e, TqmFilterOperatorKind op)
{
    QDateTime start, end;
    // When GetRangeDate yields a range for the operator, that start and end are the values and the
    // element's Value1 and Value2 are not looked at.
    if (GetRangeDate(op, start, end))
        return {start, end};
    QVariantList values;
    for (const QString& name : {QStringLiteral("Value1"), QStringLiteral("Value2")})
        if (e.hasAttribute(name))
            values.append(e.attribute(name));
    return values;
}

// ---------------------------------------------------------------------------

TqmReportViewInfo::TqmReportViewInfo(TqmReportInfo* reportInfo)
    : m_reportInfo(reportInfo)
{
}

// Ignores case, unlike the lookups of the delete methods, which compare IDs exactly.
TqmRptViewField* TqmReportViewInfo::GetFieldByID(const QString& fieldID) const
{
    return FindByIDIgnoringCase(m_viewFields, fieldID, &TqmRptViewField::FieldID);
}

TqmRptCondition* TqmReportViewInfo::GetConditionByID(const QString& fieldID) const
{
    // Conditions without a field are passed over. If several stand on one field, the first is
    // returned.
    for (const auto& c : m_conditions)
        if (c->Field && c->Field->FieldID == fieldID)
            return c.get();
    return nullptr;
}

// Takes ownership and returns a pointer that stays valid while the list grows or is reordered,
// because the list holds pointers and not the fields themselves.
TqmRptViewField* TqmReportViewInfo::AddViewField(std::unique_ptr<TqmRptViewField> field)
{
    // A field the caller already resolved is kept. Otherwise it is looked up by ID, and a view
    // without a report leaves it null.
    if (!field->Field && m_reportInfo)
        field->Field = m_reportInfo->GetFieldByID(field->FieldID);
    m_viewFields.push_back(std::move(field));
    return m_viewFields.back().get();
}

void TqmReportViewInfo::DeleteViewField(const QString& fieldID)
{
    // The group and the value on the field go first, so that no summary is left for a column the
    // view no longer has.
    DeleteSummaryGroup(fieldID);
    DeleteSummaryValue(fieldID);
    auto it = std::find_if(m_viewFields.begin(), m_viewFields.end(),
                           [&](const auto& f) { return f->FieldID == fieldID; });
    if (it != m_viewFields.end())
        m_viewFields.erase(it);
}

void TqmReportViewInfo::DeleteSummaryGroup(const QString& fieldID)
{
    auto it = std::find_if(m_groups.begin(), m_groups.end(),
                           [&](const auto& g) { return g->FieldID == fieldID; });
    if (it == m_groups.end())
        return;
    // The view fields' raw pointers to the group are cleared before the erase below destroys it;
    // they would dangle otherwise.
    for (const auto& f : m_viewFields)
        if (f->SummaryGroup == it->get())
            f->SummaryGroup = nullptr;
    m_groups.erase(it);
}

void TqmReportViewInfo::DeleteSummaryValue(const QString& fieldID)
{
    auto it = std::find_if(m_values.begin(), m_values.end(),
                           [&](const auto& v) { return v->FieldID == fieldID; });
    if (it == m_values.end())
        return;
    // As with groups, the marks pointing at the value are cleared before it is destroyed.
    for (const auto& f : m_viewFields)
        if (f->SummaryValue == it->get())
            f->SummaryValue = nullptr;
    m_values.erase(it);
}

namespace {

// Moves one item so that it ends at index to, counted in the finished list: moving A from 0 to 2
// in A B C D gives B C A D.
template <class T>
void moveItem(std::vector<std::unique_ptr<T>>& items, int from, int to)
{
    const int count = static_cast<int>(items.size());
    // Indexes out of range and a move onto itself change nothing, so a caller at either end of the
    // list needs no check of its own.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    auto item = std::move(items[from]);
    items.erase(items.begin() + from);
    // The erase has already closed the gap, so to needs no correction when the item moves towards
    // the end.
    items.insert(items.begin() + to, std::move(item));
}

} // namespace

// Shifts the column alone; the FieldPosition of the summary values is renewed by
// AdjustSummaryPositions.
void TqmReportViewInfo::MoveViewField(int from, int to)
{
    moveItem(m_viewFields, from, to);
}

// Changes the nesting of the levels. The columns follow once AdjustSummaryPositions runs.
void TqmReportViewInfo::MoveSummaryGroup(int from, int to)
{
    moveItem(m_groups, from, to);
}

// List order is sort priority. A move that no longer matches the column order makes ToXml write
// SortIndex.
void TqmReportViewInfo::MoveSort(int from, int to)
{
    moveItem(m_sorts, from, to);
}

void TqmReportViewInfo::DeleteSort(const QString& fieldID)
{
    // Removes all sorts on the field, then takes the mark off the view field, which ToXml goes by
    // when it writes the Sort attribute.
    std::erase_if(m_sorts, [&](const auto& s) { return s->Field && s->Field->FieldID == fieldID; });
    if (TqmRptViewField* vf = GetFieldByID(fieldID))
        vf->Sort = TqmrSort::strNone;
}

// Appends the sort with the lowest priority and marks the view field, if the view shows the field.
// An earlier sort on the same field is not replaced.
TqmRptSort* TqmReportViewInfo::AddSort(TqmRptField* field, TqmrSort sort)
{
    m_sorts.push_back(std::make_unique<TqmRptSort>(TqmRptSort{field, sort}));
    if (field)
        if (TqmRptViewField* vf = GetFieldByID(field->FieldID))
            vf->Sort = sort;
    return m_sorts.back().get();
}

void TqmReportViewInfo::ClearSorts()
{
    m_sorts.clear();
}

TqmRptCondition* TqmReportViewInfo::AddCondition(std::unique_ptr<TqmRptCondition> condition)
{
    m_conditions.push_back(std::move(condition));
    return m_conditions.back().get();
}

void TqmReportViewInfo::ClearConditions()
{
    m_conditions.clear();
}

// Adds the innermost level so far; returns null, adding nothing, when the view has no such field.
TqmRptSummaryGroup* TqmReportViewInfo::AddSummaryGroup(const QString& fieldID)
{
    TqmRptViewField* vf = GetFieldByID(fieldID);
    if (!vf)
        return nullptr;
    // Takes the view field's own spelling of the ID, because the lookup above ignores case while
    // DeleteSummaryGroup does not.
    m_groups.push_back(std::make_unique<TqmRptSummaryGroup>(TqmRptSummaryGroup{vf->FieldID}));
    vf->SummaryGroup = m_groups.back().get();
    return m_groups.back().get();
}

// Like AddSummaryGroup, returns null for a field the view lacks. The value also records the
// column's index at this moment as its FieldPosition.
TqmRptSummaryValue* TqmReportViewInfo::AddSummaryValue(const QString& fieldID, const QString& name,
                                                       TqmAggregate aggregate)
{
    TqmRptViewField* vf = GetFieldByID(fieldID);
    if (!vf)
        return nullptr;
    const auto at = std::find_if(m_viewFields.begin(), m_viewFields.end(),
                                 [&](const auto& f) { return f.get() == vf; });
    m_values.push_back(std::make_unique<TqmRptSummaryValue>(TqmRptSummaryValue{
        vf->FieldID, name, aggregate, static_cast<int>(at - m_viewFields.begin())}));
    vf->SummaryValue = m_values.back().get();
    return m_values.back().get();
}

// Puts the grouped columns first, outermost level leftmost, and brings the values' positions in
// line with the columns. Needed after groups or columns have been changed.
void TqmReportViewInfo::AdjustSummaryPositions()
{
    // Goes from the innermost level outwards, each step bringing one column to the front. Columns
    // A B C D with levels C, A become A B C D after A, then C A B D after C. The ungrouped columns
    // keep their order.
    for (auto g = m_groups.rbegin(); g != m_groups.rend(); ++g) {
        auto it = std::find_if(m_viewFields.begin(), m_viewFields.end(),
                               [&](const auto& f) { return f->SummaryGroup == g->get(); });
        if (it != m_viewFields.end())
            std::rotate(m_viewFields.begin(), it, it + 1);
    }
    // Values with equal positions keep the order they were added in, as the sort is stable.
    std::stable_sort(m_values.begin(), m_values.end(), [](const auto& a, const auto& b) {
        return a->FieldPosition < b->FieldPosition;
    });
    // Done last, since the rotations above may have shifted the columns the recorded indexes
    // referred to.
    for (const auto& v : m_values)
        for (size_t i = 0; i < m_viewFields.size(); ++i)
            if (m_viewFields[i]->SummaryValue == v.get())
                v->FieldPosition = static_cast<int>(i);
}

// Replaces this view's contents with copies of the source's. The source must be another view,
// because the lists are emptied before anything is read from it.
void TqmReportViewInfo::Assign(const TqmReportViewInfo& source)
{
    m_viewFields.clear();
    m_sorts.clear();
    m_conditions.clear();
    m_groups.clear();
    m_values.clear();
    for (const auto& f : source.m_viewFields) {
        // Sort, SummaryGroup and SummaryValue are left unset in the copy. The last two point into
        // the source's own lists, and all three are set again by the Add calls below, which need
        // the view fields in place first.
        auto copy = std::make_unique<TqmRptViewField>();
        copy->FieldID = f->FieldID;
        copy->Width = f->Width;
        copy->IsQuickFilter = f->IsQuickFilter;
        copy->IsMerage = f->IsMerage;
        copy->Field = m_reportInfo ? m_reportInfo->GetFieldByID(f->FieldID) : f->Field;
        m_viewFields.push_back(std::move(copy));
    }
    for (const auto& s : source.m_sorts)
        AddSort(s->Field, s->Sort);
    for (const auto& c : source.m_conditions)
        m_conditions.push_back(std::make_unique<TqmRptCondition>(*c));
    for (const auto& g : source.m_groups)
        AddSummaryGroup(g->FieldID);
    // The source's position replaces the one AddSummaryValue worked out, so that
    // AdjustSummaryPositions orders the values as the source had them.
    for (const auto& v : source.m_values)
        if (TqmRptSummaryValue* copy = AddSummaryValue(v->FieldID, v->Name, v->Aggregate))
            copy->FieldPosition = v->FieldPosition;
    ViewID = source.ViewID;
    Name = source.Name;
    IsAggregate = source.IsAggregate;
    IsTotalGroupRow = source.IsTotalGroupRow;
    IsSystem = source.IsSystem;
    AdjustSummaryPositions();
}

// Writes the view in the form LoadFromElement reads; AddUserView takes the same ReportView element
// as text.
QString TqmReportViewInfo::ToXml() const
{
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    QString open = QStringLiteral("<ReportView") + attr(QStringLiteral("ID"), ViewID) +
                   attr(QStringLiteral("Name"), Name);
    if (MulitUnit != TqmMulitUnit::mulutNone)
        open += attr(QStringLiteral("MulitUnit"), MulitUnitToXML(MulitUnit));
    open += attr(QStringLiteral("IsAggregate"),
                 IsAggregate ? QStringLiteral("True") : QStringLiteral("False")) +
            QLatin1Char('>');
    lines << open;
    // The ordering follows the sorted fields in view order unless the sorts
    // were put in another order; only then is each sort's place written.
    auto sortIndexOf = [&](const TqmRptField* field) {
        // Compares definition fields by address; -1 means the field has no entry in the sort list.
        for (size_t i = 0; i < m_sorts.size(); ++i)
            if (m_sorts[i]->Field == field)
                return static_cast<int>(i);
        return -1;
    };
    bool sortsReordered = false;
    int lastIndex = -1;
    for (const auto& f : m_viewFields) {
        if (f->Sort == TqmrSort::strNone)
            continue;
        const int index = sortIndexOf(f->Field);
        // Walking the columns, a priority lower than the one before shows a changed order. Columns
        // A, B with sorts B, A give indexes 1 then 0, so A is written with SortIndex 1 and B with
        // 0.
        sortsReordered = sortsReordered || index < lastIndex;
        lastIndex = index;
    }
    for (const auto& f : m_viewFields) {
        QString line = QStringLiteral("<ViewField") + attr(QStringLiteral("FieldID"), f->FieldID) +
                       attr(QStringLiteral("Width"), QString::number(f->Width));
        if (f->IsQuickFilter)
            line += attr(QStringLiteral("IsQuickFilter"), QStringLiteral("True"));
        if (f->IsMerage)
            line += attr(QStringLiteral("IsMerage"), QStringLiteral("True"));
        if (f->Sort != TqmrSort::strNone)
            line += attr(QStringLiteral("Sort"), SortToXML(f->Sort));
        if (sortsReordered && f->Sort != TqmrSort::strNone)
            line += attr(QStringLiteral("SortIndex"), QString::number(sortIndexOf(f->Field)));
        lines << line + QStringLiteral("/>");
    }
    if (!m_groups.empty() || !m_values.empty()) {
        lines << QStringLiteral("<Summary>");
        // Written in list order, which is what restores the nesting of the levels on reading.
        for (const auto& g : m_groups)
            lines << QStringLiteral("<SummaryGroup") + attr(QStringLiteral("FieldID"), g->FieldID) +
                         QStringLiteral("/>");
        for (const auto& v : m_values)
            lines << QStringLiteral("<SummaryValue") + attr(QStringLiteral("FieldID"), v->FieldID) +
                         attr(QStringLiteral("Name"), v->Name) +
                         attr(QStringLiteral("Aggregate"), AggregateToXML(v->Aggregate)) +
                         QStringLiteral("/>");
        lines << QStringLiteral("</Summary>");
    }
    for (const auto& c : m_conditions) {
        QString line = QStringLiteral("<Condition") +
                       attr(QStringLiteral("FieldID"), c->Field ? c->Field->FieldID : QString()) +
                       attr(QStringLiteral("ConditionType"),
                            TqmConditonTypeToXMLConditionType(c->ConditionType)) +
                       attr(QStringLiteral("Operator"), OperatorKindToXMLOperator(c->Operator));
        // Names count from 1, so Values[0] is written as Value1. Nulls are left out, since an
        // attribute that is present reads back as a value.
        for (int i = 0; i < c->Values.size(); ++i)
            if (!c->Values.at(i).isNull())
                line += attr(QStringLiteral("Value%1").arg(i + 1), valueText(c->Values.at(i)));
        lines << line + QStringLiteral("/>");
    }
    lines << QStringLiteral("</ReportView>");
    // A carriage return between elements is mere white space to an XML parser; those inside values
    // were escaped by attr.
    return lines.join(QLatin1Char('\r'));
}

// Fills a view from its element and expects it to be new: lists are appended to, not cleared. It
// needs a report whose fields are already loaded.
void TqmReportViewInfo::LoadFromElement(const QDomElement& e)
{
    ViewID = e.attribute(QStringLiteral("ID"));
    Name = e.attribute(QStringLiteral("Name"));
    IsAggregate = isTrue(e, QStringLiteral("IsAggregate"));
    // On unless the file says "False", so a view without the attribute shows the total rows.
    IsTotalGroupRow = e.attribute(QStringLiteral("IsTotalGroupRow")) != QLatin1String("False");
    MulitUnit = XMLToMulitUnit(e.attribute(QStringLiteral("MulitUnit")).trimmed());
    MustQuickFilters = splitDelimited(e.attribute(QStringLiteral("MustQuickFilters")));

    // Items on fields the definition lacks are left out: a saved view may
    // outlive a field the definition dropped.
    QList<int> sortIndexes;
    for (const QDomElement& f : children(e, QStringLiteral("ViewField"))) {
        TqmRptField* field = m_reportInfo->GetFieldByID(f.attribute(QStringLiteral("FieldID")));
        if (!field)
            continue;
        auto vf = std::make_unique<TqmRptViewField>();
        vf->FieldID = f.attribute(QStringLiteral("FieldID"));
        vf->Field = field;
        vf->Sort = XMLToSort(f.attribute(QStringLiteral("Sort")));
        vf->IsMerage = isTrue(f, QStringLiteral("IsMerage"));
        vf->IsQuickFilter = isTrue(f, QStringLiteral("IsQuickFilter"));
        bool ok = false;
        const int width = f.attribute(QStringLiteral("Width")).toInt(&ok);
        // A missing or unreadable width falls back to the definition's width for the field.
        vf->Width = ok ? width : field->Width;
        // Copied out because the view field is moved away on the next line.
        const TqmrSort sort = vf->Sort;
        AddViewField(std::move(vf));
        if (sort != TqmrSort::strNone) {
            AddSort(field, sort);
            bool indexed = false;
            const int index = f.attribute(QStringLiteral("SortIndex")).toInt(&indexed);
            // Without a SortIndex a sort takes its place in reading order, 0 for the first, so
            // files that carry none keep the order of their columns.
            sortIndexes.append(indexed ? index : static_cast<int>(m_sorts.size()) - 1);
        }
    }
    // Sorts put in another order than their fields carry their place.
    std::vector<std::pair<int, std::unique_ptr<TqmRptSort>>> placed;
    for (size_t i = 0; i < m_sorts.size(); ++i)
        placed.emplace_back(sortIndexes.value(static_cast<qsizetype>(i)), std::move(m_sorts[i]));
    // With A at index 1 and B at 0 the pairs sort to B, A. Stable, so equal indexes keep their
    // reading order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The loop above left empty pointers in m_sorts; each slot is filled again here.
    for (size_t i = 0; i < placed.size(); ++i)
        m_sorts[i] = std::move(placed[i].second);
    for (const QDomElement& c : children(e, QStringLiteral("Condition"))) {
        TqmRptField* field = m_reportInfo->GetFieldByID(c.attribute(QStringLiteral("FieldID")));
        if (!field)
            continue;
        auto condition = std::make_unique<TqmRptCondition>();
        condition->Field = field;
        condition->ConditionType =
            XMLConditionTypeToTqmConditonType(c.attribute(QStringLiteral("ConditionType")));
        condition->Operator = XMLOperatorToOperatorKind(c.attribute(QStringLiteral("Operator")));
        // Read after the operator, which decides whether the values come from a date range or from
        // the attributes.
        condition->Values = ReadConditionValues(c, condition->Operator);
        condition->Enable = isTrue(c, QStringLiteral("Enable"));
        m_conditions.push_back(std::move(condition));
    }
    const QDomElement summary = e.firstChildElement(QStringLiteral("Summary"));
    // Runs after the view fields are in, because a summary on a field the view lacks is dropped.
    // Without a Summary element the first child is null and the loop does not run.
    for (QDomElement s = summary.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
        const QString fieldID = s.attribute(QStringLiteral("FieldID"));
        if (s.tagName() == QLatin1String("SummaryGroup"))
            AddSummaryGroup(fieldID);
        else if (s.tagName() == QLatin1String("SummaryValue"))
            AddSummaryValue(fieldID, s.attribute(QStringLiteral("Name")),
                            XMLToAggregate(s.attribute(QStringLiteral("Aggregate"))));
    }
    AdjustSummaryPositions();
}

// ---------------------------------------------------------------------------

TqmReportInfo::TqmReportInfo() = default;
TqmReportInfo::~TqmReportInfo() = default;

TqmRptField* TqmReportInfo::GetFieldByID(const QString& fieldID) const
{
    return m_fieldByID.ValueOf(fieldID);
}

const TqmRptHeadBand* TqmReportInfo::GetHeadBandByID(const QString& id) const
{
    return m_headBandByID.ValueOf(id);
}

TqmReportViewInfo* TqmReportInfo::GetReportViewByID(const QString& viewID) const
{
    return FindByIDIgnoringCase(m_views, viewID, &TqmReportViewInfo::ViewID);
}

// Exact comparison: names differing in case alone count as different.
bool TqmReportInfo::IsExistViewName(const QString& viewName) const
{
    return std::any_of(m_views.cbegin(), m_views.cend(),
                       [&](const auto& v) { return v->Name == viewName; });
}

// Pointers and indexes go before the objects they refer to, and the views before the fields their
// items point at. Pointers to views or fields held elsewhere are invalid afterwards.
void TqmReportInfo::clear()
{
    CurrentReportView = nullptr;
    MasterIDField = nullptr;
    MulitUnits.clear();
    m_fieldByID.Clear();
    m_headBandByID.Clear();
    m_views.clear();
    m_fields.clear();
    m_headBands.clear();
    m_settings.reset();
}

// Returns false just for an empty file name; a file that cannot be read or parsed raises an
// exception.
bool TqmReportInfo::LoadFromXML(const QString& xmlFile)
{
    if (xmlFile.isEmpty())
        return false;
    const QString failed = QStringLiteral("加载报表配置文件[ %1 ]失败").arg(xmlFile);
    bool ok = false;
    const QDomDocument doc = parseFile(xmlFile, &ok);
    if (!ok)
        throw TqmException(failed);
    // Reached once the file has parsed, so a malformed file leaves the definition loaded before
    // untouched.
    clear();
    const QDomElement root = doc.documentElement();
    ReportID = root.attribute(QStringLiteral("ID"));
    Name = root.attribute(QStringLiteral("Name"));
    ProductField = root.attribute(QStringLiteral("ProductField")).trimmed();
    UnitField = root.attribute(QStringLiteral("UnitField")).trimmed();
    // The modes always come in this order, whatever the file's order; words
    // are not trimmed, so "Min, Normal" offers Min only.
    const QStringList units = root.attribute(QStringLiteral("MulitUnits")).split(u',');
    for (const char* word : {"Min", "Occur", "Normal"})
        if (units.contains(QLatin1String(word), Qt::CaseInsensitive))
            MulitUnits.append(XMLToMulitUnit(QLatin1String(word)));

    // A missing element gives an empty text here and in the three lines after it.
    From = root.firstChildElement(QStringLiteral("From")).text().trimmed();
    Where = root.firstChildElement(QStringLiteral("Where")).text().trimmed();
    OrderBy = root.firstChildElement(QStringLiteral("OrderBy")).text().trimmed();
    RowKey = root.firstChildElement(QStringLiteral("RowKey")).text().trimmed();
    const QDomElement include = root.firstChildElement(QStringLiteral("Include"));
    if (!include.isNull()) {
        // Loaded ahead of the fields, as readField copies refer lists out of these settings.
        m_settings = std::make_unique<TqmRptSettingInfo>();
        m_settings->LoadFromXML(
            QDir(TqmAppPaths::SettingDir())
                .filePath(QStringLiteral("Report/") + include.attribute(QStringLiteral("File"))));
    }
    for (const QDomElement& f : children(root, QStringLiteral("Field")))
        readField(f, xmlFile);
    for (const QDomElement& b : children(root, QStringLiteral("HeadBand"))) {
        auto band = std::make_unique<TqmRptHeadBand>(
            TqmRptHeadBand{b.attribute(QStringLiteral("ID")), b.attribute(QStringLiteral("Name"))});
        m_headBandByID.Add(band->ID, band.get(), true);
        m_headBands.push_back(std::move(band));
    }
    const QString defaultViewID = root.attribute(QStringLiteral("DefaultReportViewID"));
    for (const QDomElement& v : children(root, QStringLiteral("ReportView"))) {
        TqmReportViewInfo* view = AddReportView();
        view->LoadFromElement(v);
        view->IsSystem = true;
        // If no view carries the default ID, CurrentReportView stays null and the caller has to
        // choose one.
        if (view->ViewID == defaultViewID)
            CurrentReportView = view;
    }
    return true;
}

namespace {

// What the parts of the program register for the definitions, by name.
template <class T>
class TRegistered {
public:
    static void Add(const QString& name, T item)
    {
        TRegistered& all = instance();
        QMutexLocker locker(&all.m_lock);
        // Registering a name again replaces the earlier item.
        all.m_byName.insert(name, std::move(item));
    }
    static std::optional<T> Find(const QString& name)
    {
        TRegistered& all = instance();
        QMutexLocker locker(&all.m_lock);
        const auto found = all.m_byName.constFind(name);
        if (found == all.m_byName.constEnd())
            return std::nullopt;
        // Returns a copy, so the caller can use the item after the lock is released, even if the
        // name is registered anew meanwhile.
        return *found;
    }

private:
    static TRegistered& instance()
    {
        // One registry for each type, built at first use, so a registration made during static
        // initialisation finds it ready whatever the order of the source files.
        static TRegistered registered;
        return registered;
    }
    QMutex m_lock;
    QHash<QString, T> m_byName;
};

} // namespace

void TqmReportRowFigures::Register(const QString& name, Source source)
{
    TRegistered<Source>::Add(name, std::move(source));
}

std::optional<TqmReportRowFigures::Source> TqmReportRowFigures::Find(const QString& name)
{
    return TRegistered<Source>::Find(name);
}

void TqmReportFieldExpressions::Register(const QString& name, Expression expression)
{
    TRegistered<Expression>::Add(name, std::move(expression));
}

// Builds the expression for a column written as alias.column: "p.Price" passes "p" and "Price" to
// the registered function. Other forms, an unknown name or an empty function give an empty string,
// which readField treats as a faulty definition.
QString TqmReportFieldExpressions::Expand(const QString& name, const QString& field)
{
    static const QRegularExpression column(QStringLiteral(R"(^(\w+)\.(\w+)$)"));
    const QRegularExpressionMatch m = column.match(field);
    if (!m.hasMatch())
        return QString();
    const std::optional<Expression> expression = TRegistered<Expression>::Find(name);
    return expression && *expression ? (*expression)(m.captured(1), m.captured(2)) : QString();
}

// Reads one Field element, with its optional select and where parts, and adds it to the report.
// Nothing is added when it throws.
void TqmReportInfo::readField(const QDomElement& e, const QString& fileName)
{
    auto field = std::make_unique<TqmRptField>();
    field->ReportInfo = this;
    field->FieldID = e.attribute(QStringLiteral("ID"));
    field->Name = e.attribute(QStringLiteral("Name"));
    bool ok = false;
    const int width = e.attribute(QStringLiteral("Width")).toInt(&ok);
    field->Width = ok ? width : 80;
    field->DefaultSummary = XMLToAggregate(e.attribute(QStringLiteral("DefaultSummary")));
    field->HeadBandID = e.attribute(QStringLiteral("HeadBandID"));
    field->IsHide = isTrue(e, QStringLiteral("Hide"));
    field->IsNoSort = isTrue(e, QStringLiteral("NoSort"));
    field->IsNoGroup = isTrue(e, QStringLiteral("NoGroup"));
    field->IsNoSelect = isTrue(e, QStringLiteral("NoSelect"));
    field->IsMultiUnit = isTrue(e, QStringLiteral("IsMultiUnit"));
    field->IsMasterID = isTrue(e, QStringLiteral("IsMasterID"));
    field->IsMasterField = isTrue(e, QStringLiteral("IsMasterField"));
    // On unless the file says "False", unlike the flags above, which need "True".
    field->IsZeroDisplay = e.attribute(QStringLiteral("IsZeroDisplay")) != QLatin1String("False");

    const QDomElement select = e.firstChildElement(QStringLiteral("SelectField"));
    if (!select.attribute(QStringLiteral("Field")).isEmpty()) {
        field->SelectField = select.attribute(QStringLiteral("Field")).trimmed();
        const QString through = select.attribute(QStringLiteral("Through"));
        if (!through.isEmpty()) {
            static const QRegularExpression column(QStringLiteral(R"(^(\w+)\.(\w+)$)"));
            const QRegularExpressionMatch m = column.match(field->SelectField);
            // The name, alias and column are kept because SelectField is overwritten with the
            // expanded expression next.
            field->Through = through;
            field->ThroughAlias = m.captured(1);
            field->ThroughColumn = m.captured(2);
            field->SelectField = TqmReportFieldExpressions::Expand(through, field->SelectField);
            if (field->SelectField.isEmpty())
                throw TqmException(QStringLiteral("加载报表配置文件[ %1 ]失败").arg(fileName));
        }
        field->SelectNormalUnitField =
            select.attribute(QStringLiteral("NormalUnitField")).trimmed();
        field->SelectOccurUnitField = select.attribute(QStringLiteral("OccurUnitField")).trimmed();
        // An unknown type name leaves the field's default type in place.
        if (const TqmValueType* type =
                GetValueTypeByName(select.attribute(QStringLiteral("DataType"))))
            field->SelectFieldType = type;
        const int precision = select.attribute(QStringLiteral("Precision")).toInt(&ok);
        // Two decimals when the precision is absent or not a number.
        field->FieldPrecision = ok ? precision : 2;
    }

    const QDomElement where = e.firstChildElement(QStringLiteral("WhereField"));
    if (!where.attribute(QStringLiteral("Field")).isEmpty()) {
        field->WhereField = where.attribute(QStringLiteral("Field"));
        field->WhereFieldType = GetValueTypeByName(where.attribute(QStringLiteral("DataType")));
        field->ConditionType =
            XMLConditionTypeToTqmConditonType(where.attribute(QStringLiteral("ConditionType")));
        field->ReferListSettingID = where.attribute(QStringLiteral("ReferListSettingID"));
        field->IsQuickFilter = isTrue(where, QStringLiteral("IsQuickFilter"));
        // Without a setting ID the lookup is described on the field itself; with one, the shared
        // list supplies it and the field's own lookup attributes are ignored.
        if (field->ReferListSettingID.isEmpty()) {
            field->ReferSql = where.attribute(QStringLiteral("ReferSql"));
            field->ReferListKeyFieldNames =
                where.attribute(QStringLiteral("ReferListKeyFieldNames"));
            field->ReferListColumns = where.attribute(QStringLiteral("ReferListColumns"));
        } else {
            // A refer list the included settings lack is a fault of the
            // definition: say so rather than offer an empty lookup.
            const TqmReferListSetting* list =
                m_settings ? m_settings->GetReferListSetting(field->ReferListSettingID) : nullptr;
            // Also reached when the definition has no Include, as there are then no settings to
            // search.
            if (!list)
                throw TqmException(QStringLiteral("加载报表配置文件[ %1 ]失败").arg(fileName));
            field->ReferSql = list->ReferSql;
            field->ReferListKeyFieldNames = list->ReferListKeyFieldNames;
            field->ReferListNameField = list->ReferListNameField;
            field->ReferListColumns = list->ReferListColumns;
        }
    }
    // If several fields are marked, the last one read is kept.
    if (field->IsMasterID)
        MasterIDField = field.get();
    // Indexed before the move hands the object to m_fields; its address does not change.
    m_fieldByID.Add(field->FieldID, field.get(), true);
    m_fields.push_back(std::move(field));
}

// Destroys the view, so the caller's pointer is invalid afterwards. Removing the current view
// leaves none chosen.
void TqmReportInfo::RemoveReportView(const TqmReportViewInfo* view)
{
    if (CurrentReportView == view)
        CurrentReportView = nullptr;
    std::erase_if(m_views, [view](const auto& v) { return v.get() == view; });
}

TqmReportViewInfo* TqmReportInfo::AddReportView()
{
    m_views.push_back(std::make_unique<TqmReportViewInfo>(this));
    return m_views.back().get();
}

// Adds a saved view from its XML text. Text that does not parse, or has another root element,
// raises an exception naming the view and leaves the report unchanged.
TqmReportViewInfo* TqmReportInfo::AddUserView(const QString& viewName, const QString& viewXml)
{
    QDomDocument doc;
    if (!doc.setContent(viewXml) || doc.documentElement().tagName() != QLatin1String("ReportView"))
        throw TqmException(QStringLiteral("加载我的报表定义配置[ %1 ]失败").arg(viewName));
    auto view = std::make_unique<TqmReportViewInfo>(this);
    // Filled before it joins the list, so other code does not meet a half-read view there.
    view->LoadFromElement(doc.documentElement());
    view->IsSystem = false;
    m_views.push_back(std::move(view));
    return m_views.back().get();
}
