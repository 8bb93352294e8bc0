/*
 * Builds the SQL of a report view from its definition, runs it and keeps the rows; it also loads a
 * definition with the views saved for it. TqmReportDatasource joins the select list, From, Where,
 * grouping and order, which agree on field IDs as column aliases. Open tries the grouped SQLite
 * way first, otherwise runs one statement whose rows pass through TqmReportRowFills::Read, where
 * figures left out of the statement are worked out. filledIn decides which fields go that way; the
 * select list, carried columns and fills ask it, so they stay in step. The rows belong to
 * m_dataSet until the next successful Open or a Close.
 */
#include "qmReportEngine.h"

#include "qmConditionSql.h"
#include "qmException.h"
#include "qmReportProcessor.h"
#include "qmSession.h"
#include "qmSqlDialect.h"
#include "qmSqliteGroups.h"

#include <QRegularExpression>

namespace {

// A view item naming a field the definition lacks cannot be built.
const TqmRptField& fieldOf(const TqmRptField* field, const QString& fieldID)
{
    if (!field)
        throw TqmException(QStringLiteral("报表字段[ %1 ]不存在").arg(fieldID));
    return *field;
}

// A field ID stands in the statement as an alias and in parameter names.
const QString& checkedID(const QString& id)
{
    TqmCheckSqlIdentifier(id);
    return id;
}

// True when the statement totals the column. A view that is not an aggregate totals nothing,
// whatever the field's default says. vf.Field may be dereferenced here, so callers run fieldOf on
// it first.
bool isAggregated(const TqmReportViewInfo& view, const TqmRptViewField& vf)
{
    return view.IsAggregate &&
           ((vf.SummaryValue && vf.SummaryValue->Aggregate != TqmAggregate::ageNone) ||
            vf.Field->DefaultSummary != TqmAggregate::ageNone);
}

// The total of an aggregated view field: the view's own, else the field's
// default one.
TqmAggregate aggregateOf(const TqmRptViewField& vf)
{
    return vf.SummaryValue && vf.SummaryValue->Aggregate != TqmAggregate::ageNone
               ? vf.SummaryValue->Aggregate
               : vf.Field->DefaultSummary;
}

// A column of an aggregate view that is neither totalled nor named in the
// GROUP BY would be some row's value: only fields with no total are grouped.
bool isGroupedBy(const TqmRptField& f, const TqmRptViewField& vf)
{
    // A SummaryValue keeps the field out of the grouping even when its Aggregate is ageNone. With
    // no default total either, the column is then neither totalled nor grouped, and
    // OpenGroupedOnSqlite declines such a view.
    return f.DefaultSummary == TqmAggregate::ageNone && !vf.SummaryValue;
}

bool isGroupField(const TqmReportViewInfo& view, const TqmRptField* field)
{
    for (const auto& g : view.SummaryGroups())
        if (QString::compare(g->FieldID, field->FieldID, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The names of the columns a field's rows carry for its figures: one set
// for each source and alias.
QString carriedPrefix(const TqmRptField& f)
{
    // Source "Stock" with alias "S" gives "QmCarriedStockS_", and carriedColumns adds the position
    // of the expression: "QmCarriedStockS_0". GetSelectColumns tells these columns from reused
    // field columns by this prefix.
    return checkedID(QStringLiteral("QmCarried") + f.Through + f.ThroughAlias) + QLatin1Char('_');
}

// The spaces on both sides matter: the text is put straight after a column name. Code that
// compares a direction has to trim it first.
QString direction(TqmrSort sort)
{
    return sort == TqmrSort::strDESC ? QStringLiteral(" DESC ") : QStringLiteral(" ASC ");
}

} // namespace

// Runs the read and then lets each source work out its figures for the rows read. Both happen
// inside one ReadAtOneMoment call, so that the figures belong to the same state of the data as the
// rows. Without fills the read runs alone.
std::unique_ptr<TqmDataSet>
TqmReportRowFills::Read(TqmSession& session,
                        const std::function<std::unique_ptr<TqmDataSet>()>& read) const
{
    if (IsEmpty())
        return read();
    std::unique_ptr<TqmDataSet> rows;
    session.ReadAtOneMoment([&] {
        rows = read();
        QList<TqmReportRowFigures::OrderTerm> order;
        // Names become column positions here, once the rows are known. A term without a column
        // name gets -1; GetRowFills leaves the name empty for the row key and for plain columns of
        // the definition's own ordering.
        for (const OrderTerm& t : Order)
            order.append(
                {t.Expression, t.Descending, t.Column.isEmpty() ? -1 : rows->FindField(t.Column)});
        for (const Fill& fill : Fills) {
            const std::optional<TqmReportRowFigures::Source> source =
                TqmReportRowFigures::Find(fill.Source);
            if (!source)
                throw TqmException(
                    QStringLiteral("报表字段的计算来源[ %1 ]不存在").arg(fill.Source));
            TqmReportRowFigures::Rows given{*rows, fill.Alias, {}, order, From};
            // The positions keep the order of the source's Carried expressions, because
            // carriedColumns lists them in that order. The source can tell its inputs apart by
            // their place in the list.
            for (const QString& column : fill.Carried)
                given.Carried.append(rows->FieldIndex(column));
            QList<std::pair<QString, int>> figures;
            // The target is the column selected under the field's ID, where the statement put the
            // source's Placeholder instead of a value.
            for (const auto& [column, into] : fill.Figures)
                figures.append({column, rows->FieldIndex(into)});
            source->Fill(session, given, figures);
        }
    });
    return rows;
}

// Pairs each expression the source needs with the result column that holds it. With expressions
// "S.ItemID" and "S.Qty" and a view field ItemID that selects "S.ItemID", the columns are "ItemID"
// and "QmCarriedStockS_1". The source is looked up without a null check, so call this only for a
// field that filledIn accepts.
QList<std::pair<QString, QString>>
TqmReportDatasource::carriedColumns(const TqmReportViewInfo& view, const TqmRptField& field) const
{
    // Expressions are compared as text without spaces and letter case, so "S.Qty + 1" equals
    // "s.qty+1". A missed match costs only one more column in the statement.
    const auto plain = [](QString expression) {
        expression.remove(QLatin1Char(' '));
        return expression.toLower();
    };
    QList<std::pair<QString, QString>> columns;
    const QStringList expressions =
        TqmReportRowFigures::Find(field.Through)->Carried(field.ThroughAlias);
    for (int i = 0; i < expressions.size(); ++i) {
        QString column = carriedPrefix(field) + QString::number(i);
        for (const auto& vf : view.ViewFields()) {
            const TqmRptField& f = fieldOf(vf->Field, vf->FieldID);
            // A field that is itself filled in cannot lend its column: the statement reads a
            // placeholder there, not the value of its SelectField.
            if (!filledIn(view, f) && plain(f.SelectField) == plain(expressions[i])) {
                column = checkedID(f.FieldID);
                break;
            }
        }
        columns.append({expressions[i], column});
    }
    return columns;
}

// True when the field's value is left out of the statement and worked out after the read. That
// needs a plain row view, a source and alias on the field, and a source that Find knows; otherwise
// the statement reads SelectField itself.
bool TqmReportDatasource::filledIn(const TqmReportViewInfo& view, const TqmRptField& field) const
{
    if (view.IsAggregate || field.Through.isEmpty() || field.ThroughAlias.isEmpty() ||
        !TqmReportRowFigures::Find(field.Through))
        return false;
    // The statement orders by what it reads.
    for (const auto& s : view.Sorts())
        if (s->Field == &field)
            return false;
    // Summary groups head the Order By through sortTerms, so a grouping field must have its real
    // value in the statement too.
    return !isGroupField(view, &field);
}

// Collects the filled fields of the view into one Fill per source and alias, so that several
// figures from the same source are worked out in one call. Fields of a view that filledIn rejects
// add nothing.
TqmReportRowFills TqmReportDatasource::GetRowFills(const TqmReportViewInfo& view) const
{
    TqmReportRowFills fills;
    for (const auto& vf : view.ViewFields()) {
        const TqmRptField& f = fieldOf(vf->Field, vf->FieldID);
        if (!filledIn(view, f))
            continue;
        auto fill = std::find_if(fills.Fills.begin(), fills.Fills.end(), [&](const auto& x) {
            return x.Source == f.Through &&
                   x.Alias.compare(f.ThroughAlias, Qt::CaseInsensitive) == 0;
        });
        if (fill == fills.Fills.end()) {
            TqmReportRowFills::Fill added{f.Through, f.ThroughAlias, {}, {}};
            for (const auto& [expression, column] : carriedColumns(view, f))
                added.Carried.append(column);
            fills.Fills.append(added);
            // Appending can move the list's storage, which makes the iterator from the search
            // unusable, so it is taken again from the end.
            fill = std::prev(fills.Fills.end());
        }
        fill->Figures.append({f.ThroughColumn, checkedID(f.FieldID)});
    }
    // Read looks at nothing but the fills when there are none, so the order and the From text are
    // not worked out in that case.
    if (fills.IsEmpty())
        return fills;
    // What the rows are sorted by, and where their values are read: a
    // source may rely on the rows' order.
    for (const SortTerm& t : sortTerms(view)) {
        // direction() returns " DESC " with spaces and the definition's terms give " DESC", hence
        // the trim. An empty direction counts as ascending.
        const bool descending =
            t.Direction.trimmed().compare(QStringLiteral("DESC"), Qt::CaseInsensitive) == 0;
        if (t.Field)
            fills.Order.append({t.Field->SelectField, descending, checkedID(t.Field->FieldID)});
        else
            fills.Order.append({t.Text, descending, t.OfDefinition ? QString() : t.Text});
    }
    // GetKeyedReportSql ends its order with the row key, ascending. The order told to the sources
    // has to end the same way, or they would be given another order than the rows have.
    if (CanReadInChunks(view))
        fills.Order.append({ReportInfo->RowKey, false, QString()});
    fills.From = ReportInfo->From;
    return fills;
}

// Lists the columns in statement order: for each view field its own column, then its unit column,
// then carried columns not yet listed for its source; the master ID comes last. GetSelectSql and
// OpenGroupedOnSqlite both work from this list, so they read the same columns under the same
// aliases.
QList<TqmReportDatasource::SelectColumn>
TqmReportDatasource::GetSelectColumns(const TqmReportViewInfo& view) const
{
    QList<SelectColumn> list;
    auto add = [&](const TqmRptViewField& vf, const QString& expr, const QString& alias,
                   bool firstOfField) {
        const bool aggregated = isAggregated(view, vf);
        // A column is totalled or grouped but not both: GroupedBy is false as soon as there is a
        // total. With neither, it is a bare column.
        list.append(SelectColumn{expr, alias, aggregated ? aggregateOf(vf) : TqmAggregate::ageNone,
                                 !aggregated && isGroupedBy(*vf.Field, vf), firstOfField});
    };
    QStringList carried;
    for (const auto& vf : view.ViewFields()) {
        const TqmRptField& f = fieldOf(vf->Field, vf->FieldID);
        const bool filled = filledIn(view, f);
        // The placeholder keeps the column at its place and under its field ID, which is how Read
        // finds it again through FieldIndex.
        add(*vf, filled ? TqmReportRowFigures::Find(f.Through)->Placeholder : f.SelectField,
            checkedID(f.FieldID), true);
        if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutNormal)
            add(*vf, f.SelectNormalUnitField, f.AsNormalFieldID(), false);
        if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutOccur)
            add(*vf, f.SelectOccurUnitField, f.AsOccurFieldID(), false);
        // What the figures are worked out from, once for each source and
        // alias.
        if (filled && !carried.contains(carriedPrefix(f))) {
            carried.append(carriedPrefix(f));
            // Columns without the prefix are reused view fields, which are in the list under their
            // own IDs. Adding them again would select the same alias twice.
            for (const auto& [expression, column] : carriedColumns(view, f))
                if (column.startsWith(carriedPrefix(f)))
                    list.append(
                        SelectColumn{expression, column, TqmAggregate::ageNone, false, true});
        }
    }
    // The master ID is read even when the view does not show it, since sortTerms orders by its
    // alias. It is marked as grouped because GetGroupSql names it too.
    if (const TqmRptField* master = ReportInfo->MasterIDField)
        list.append(SelectColumn{master->SelectField, checkedID(master->FieldID),
                                 TqmAggregate::ageNone, true, false});
    return list;
}

QString TqmReportDatasource::GetSelectSql(const TqmReportViewInfo& view) const
{
    QString sql = QStringLiteral("Select ");
    bool first = true;
    for (const SelectColumn& c : GetSelectColumns(view)) {
        // The flag changes nothing but the spacing: ", " before a field's main column and ","
        // before a column that accompanies it.
        if (c.FirstOfField)
            sql += first ? QStringLiteral(" ") : QStringLiteral(", ");
        else
            sql += QLatin1Char(',');
        first = false;
        if (c.Aggregate != TqmAggregate::ageNone)
            sql += GetSummarySqlString(c.Aggregate) + QStringLiteral("(") + c.Expr +
                   QStringLiteral(") As ") + c.Alias;
        else
            sql += c.Expr + QStringLiteral(" As ") + c.Alias;
    }
    return sql;
}

// Replaces the macros in the definition's From text with named parameters and adds their values to
// params. Text between the macros is copied unchanged.
QString TqmReportDatasource::GetFromSql(const TqmReportViewInfo& view, TqmParameters& params) const
{
    // {Name|n}: the n-th value of the view's condition on the field Name,
    // bound under a name of its own. A macro without such a condition stays
    // as written.
    static const QRegularExpression macro(QStringLiteral(R"(\{(\w+)\|(\w+)\})"));
    const QString& from = ReportInfo->From;
    QString sql;
    qsizetype at = 0;
    int k = 1;
    for (auto it = macro.globalMatch(from); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const TqmRptCondition* condition = view.GetConditionByID(name);
        // The position in the text is not moved on here, so the macro is copied as it stands
        // together with the text that follows it.
        if (!condition)
            continue;
        bool ok = false;
        const int number = m.captured(2).toInt(&ok, 10);
        if (!ok)
            throw TqmException(QStringLiteral("'%1' 不是有效的整数").arg(m.captured(2)));
        const TqmRptField& f = fieldOf(condition->Field, name);
        // The running number keeps names apart when a macro occurs twice: two times "{Day|1}"
        // gives ":Day_1_1" and ":Day_1_2". It counts replaced macros, not those left as written.
        const QString param = checkedID(name) + QLatin1Char('_') + QString::number(number) +
                              QLatin1Char('_') + QString::number(k++);
        // Macros count values from 1 and GetValue from 0, so "{Day|2}" takes GetValue(1).
        params.AddParameter(param,
                            f.WhereFieldType ? f.WhereFieldType->DataType : TqmFieldType::Unknown,
                            condition->GetValue(number - 1));
        sql += from.mid(at, m.capturedStart() - at) + QLatin1Char(':') + param;
        at = m.capturedEnd();
    }
    return sql + from.mid(at);
}

// Joins the definition's fixed Where with the conditions of the view. The result has no "Where"
// keyword and is empty when there is neither; GetFromWhereSql relies on that to leave the clause
// out.
QString TqmReportDatasource::GetConditionSql(const TqmSqlDialect& dialect,
                                             const TqmReportViewInfo& view,
                                             TqmParameters& params) const
{
    QString w;
    if (!ReportInfo->Where.isEmpty())
        w = QStringLiteral(" (") + ReportInfo->Where + QStringLiteral(")");
    QList<TqmConditionInput> inputs;
    for (const auto& c : view.Conditions()) {
        const TqmRptField& f = fieldOf(c->Field, QString());
        // Such a condition does not filter by itself, but GetFromSql can still take its values for
        // a macro in the From text.
        if (f.IsNoSelect)
            continue;
        // A condition with nothing to compare would filter nothing while the
        // user believes it does.
        if (f.WhereField.isEmpty())
            throw TqmException(QStringLiteral("报表字段[ %1 ]不能作为条件").arg(f.Name));
        TqmConditionInput in;
        in.FieldExpr = f.WhereField;
        in.ParamType = f.WhereFieldType ? f.WhereFieldType->DataType : TqmFieldType::Unknown;
        in.NameBase = checkedID(f.FieldID);
        in.Operator = c->Operator;
        in.Values = c->Values;
        // Whole days, whatever time of day a stored value has.
        in.IsDate = f.ConditionType == TqmConditonType::ctDate;
        inputs.append(in);
    }
    int counter = 0;
    const QString conditions = ConditionsToSql(dialect, inputs, counter, params);
    // Both sides stand in brackets because And binds tighter than Or. A definition with "A=1 Or
    // B=2" becomes " (A=1 Or B=2) And (...)"; without the brackets the conditions would limit only
    // the B=2 rows.
    if (!conditions.isEmpty())
        w = w.isEmpty() ? QStringLiteral("(") + conditions + QStringLiteral(")")
                        : w + QStringLiteral(" And (") + conditions + QStringLiteral(")");
    return w;
}

// Names the columns to group by, or returns an empty text when there are none. It does not look at
// IsAggregate; reportSql and CheckFirstLast do that before they call it.
QString TqmReportDatasource::GetGroupSql(const TqmReportViewInfo& view) const
{
    QString list;
    for (const auto& vf : view.ViewFields()) {
        const TqmRptField& f = fieldOf(vf->Field, vf->FieldID);
        if (!isGroupedBy(f, *vf))
            continue;
        list += QLatin1Char(' ') + f.SelectField + QLatin1Char(',');
        // GetSelectColumns adds the unit column for the same setting. It has to be grouped along
        // with its field, or it would stand bare in a grouped statement.
        if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutNormal)
            list += f.SelectNormalUnitField + QLatin1Char(',');
        else if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutOccur)
            list += f.SelectOccurUnitField + QLatin1Char(',');
    }
    if (const TqmRptField* master = ReportInfo->MasterIDField)
        list += master->SelectField + QLatin1Char(',');
    // With no columns to group by, totals run over all rows and give a single row, so no Group By
    // may be written.
    if (list.isEmpty())
        return QString();
    list.chop(1);
    return QStringLiteral("Group By ") + list;
}

// Gives the report's order as a list: summary groups first, then the user's sorts, then the
// definition's OrderBy. GetSqlOrder turns it into SQL and GetRowFills hands it to the sources, so
// both describe the same order.
QList<TqmReportDatasource::SortTerm>
TqmReportDatasource::sortTerms(const TqmReportViewInfo& view) const
{
    QList<SortTerm> terms;
    // A group is ascending unless the user sorts by the same field. With group Region and sorts
    // Date ASC and Region DESC, the terms are Region descending, then Date ascending: the group
    // stays in front and takes only the direction from the sort.
    for (const auto& g : view.SummaryGroups()) {
        TqmrSort sort = TqmrSort::strASC;
        for (const auto& s : view.Sorts())
            if (s->Field &&
                QString::compare(s->Field->FieldID, g->FieldID, Qt::CaseInsensitive) == 0) {
                sort = s->Sort;
                break;
            }
        const TqmRptViewField* vf = view.GetFieldByID(g->FieldID);
        if (vf && vf->Field)
            terms.append({vf->Field, {}, direction(sort)});
        else
            terms.append({nullptr, checkedID(g->FieldID), direction(sort)});
    }
    // Fields that are groups are skipped, as the loop above has already placed them with their
    // direction.
    auto addSorts = [&](auto&& wanted) {
        for (const auto& s : view.Sorts()) {
            const TqmRptField& f = fieldOf(s->Field, QString());
            if (!isGroupField(view, &f) && wanted(f))
                terms.append({&f, {}, direction(s->Sort)});
        }
    };
    if (const TqmRptField* master = ReportInfo->MasterIDField) {
        // Master columns first, then the master itself, so a master's lines
        // stay together under it.
        addSorts([](const TqmRptField& f) { return f.IsMasterField; });
        terms.append({master, {}, QString()});
        addSorts([](const TqmRptField& f) { return !f.IsMasterField; });
    } else {
        addSorts([](const TqmRptField&) { return true; });
    }
    if (!ReportInfo->OrderBy.isEmpty()) {
        // The definition's own terms; a plain column is told apart from its
        // direction.
        static const QRegularExpression term(
            QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_.]*)\\s*(ASC|DESC)?\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        // "D.Date desc" becomes the text "D.Date" with direction " DESC" and is marked
        // OfDefinition, which lets GetSqlOrder ask for faster terms. A part such as "Len(Name)"
        // does not match and is kept exactly as written, unmarked.
        for (const QString& part : ReportInfo->OrderBy.split(QLatin1Char(','))) {
            const QRegularExpressionMatch m = term.match(part);
            if (m.hasMatch())
                terms.append({nullptr, m.captured(1),
                              m.captured(2).isEmpty() ? QString()
                                                      : QLatin1Char(' ') + m.captured(2).toUpper(),
                              true});
            else
                terms.append({nullptr, part, QString(), false});
        }
    }
    return terms;
}

// Writes the terms as a comma-separated list without the "Order By" keyword. Terms with a field
// normally go by the column alias; wholeRead, when given, may supply other terms built on the
// field's SelectField expression.
QString TqmReportDatasource::GetSqlOrder(const TqmReportViewInfo& view,
                                         const TqmSqlDialect* wholeRead) const
{
    QString list;
    for (const SortTerm& t : sortTerms(view)) {
        // A text field, or a plain column of the definition's, sorted by
        // terms that sort the whole rows faster, where the engine has such
        // (a plain row view's only).
        QString fast;
        if (wholeRead && t.Field && t.Field->SelectFieldType &&
            t.Field->SelectFieldType->DataType == TqmFieldType::String)
            fast = wholeRead->FastSortTerms(t.Field->SelectField, t.Direction);
        else if (wholeRead && t.OfDefinition)
            fast = wholeRead->FastSortTerms(t.Text, t.Direction);
        // An empty answer from FastSortTerms means there is nothing faster for this term, and the
        // usual one is used.
        if (!fast.isEmpty())
            list += fast;
        else if (t.Field)
            list += checkedID(t.Field->FieldID) + t.Direction;
        else
            list += t.Text + t.Direction;
        list += QLatin1Char(',');
    }
    // Removes the last comma. On an empty list this does nothing, and callers test for the empty
    // result before they write "Order By".
    list.chop(1);
    return list;
}

// Throws when a first or last value meets grouped rows in an aggregate view. A view whose totals
// are all first or last values, with nothing to group by, passes.
void TqmReportDatasource::CheckFirstLast(const TqmReportViewInfo& view) const
{
    if (!view.IsAggregate)
        return;
    // A first or last value is no SQL function: its column stands bare in
    // the statement. Once the rows are grouped, SQLite hands back the value
    // of some row of each group and PostgreSQL refuses the statement; the
    // view is refused on both, with the field named.
    bool grouped = !GetGroupSql(view).isEmpty();
    const TqmRptViewField* bare = nullptr;
    for (const auto& vf : view.ViewFields()) {
        // Called for its check alone: it throws on a missing field before isAggregated and the
        // message below use the pointer.
        fieldOf(vf->Field, vf->FieldID);
        if (!isAggregated(view, *vf))
            continue;
        const TqmAggregate a = aggregateOf(*vf);
        if (a == TqmAggregate::ageFirst || a == TqmAggregate::ageLast) {
            if (!bare)
                bare = vf.get();
        } else {
            // Any other total makes the statement collapse its rows even without a Group By, so a
            // first value beside a sum is refused as well.
            grouped = true;
        }
    }
    if (bare && grouped)
        throw TqmException(
            QStringLiteral("报表字段[ %1 ]的汇总方式\"%2\"不能用于分组汇总的报表视图，"
                           "请改用求和、平均、最大或最小")
                .arg(bare->Field->Name, GetAggregateCaption(aggregateOf(*bare))));
}

// Adds the condition parameters before those of the From macros, although From comes first in the
// text. The statement refers to parameters by name, so what matters is that the names differ, not
// their order.
QString TqmReportDatasource::GetFromWhereSql(const TqmSqlDialect& dialect,
                                             const TqmReportViewInfo& view,
                                             TqmParameters& params) const
{
    const QString where = GetConditionSql(dialect, view, params);
    QString sql = GetFromSql(view, params);
    if (!where.isEmpty())
        sql += QStringLiteral(" Where (") + where + QLatin1Char(')');
    return sql;
}

QString TqmReportDatasource::GetReportSql(const TqmSqlDialect& dialect,
                                          const TqmReportViewInfo& view,
                                          TqmParameters& params) const
{
    return reportSql(dialect, view, params, GetSqlOrder(view));
}

// Puts the whole statement together. The text in more goes directly behind the last column, so it
// must bring its own leading comma; order comes without its keyword and may be empty.
QString TqmReportDatasource::reportSql(const TqmSqlDialect& dialect, const TqmReportViewInfo& view,
                                       TqmParameters& params, const QString& order,
                                       const QString& more) const
{
    CheckFirstLast(view);
    QString sql =
        GetSelectSql(view) + more + QLatin1Char(' ') + GetFromWhereSql(dialect, view, params);
    if (view.IsAggregate) {
        const QString group = GetGroupSql(view);
        if (!group.isEmpty())
            sql += QLatin1Char(' ') + group;
    }
    if (!order.isEmpty())
        sql += QStringLiteral(" Order By ") + order;
    return sql;
}

// Reading on from a row needs a key that identifies it. A row of an aggregate view stands for many
// source rows and has no such key.
bool TqmReportDatasource::CanReadInChunks(const TqmReportViewInfo& view) const
{
    return ReportInfo && !ReportInfo->RowKey.isEmpty() && !view.IsAggregate;
}

// Makes the row key the last sort term, which settles the order of rows that are equal in all
// other terms. Order "Date DESC " and key "D.ID" end in " Order By Date DESC , D.ID ASC". RowKey
// must not be empty; check CanReadInChunks first.
QString TqmReportDatasource::GetKeyedReportSql(const TqmSqlDialect& dialect,
                                               const TqmReportViewInfo& view, TqmParameters& params,
                                               bool wholeRead) const
{
    const QString order = GetSqlOrder(view, wholeRead ? &dialect : nullptr);
    // The key is read too: a read on tells the last row it took by it, even
    // where two rows show alike.
    const QString sql =
        reportSql(dialect, view, params, order,
                  QStringLiteral(", ") + ReportInfo->RowKey + QStringLiteral(" As QmRowKey"));
    return sql + (order.isEmpty() ? QStringLiteral(" Order By ") : QStringLiteral(", ")) +
           ReportInfo->RowKey + QStringLiteral(" ASC");
}

// The first statement counts all rows, and one more follows for each summary group. params is
// emptied and refilled in step, so that params[i] holds the values for statement i.
QStringList TqmReportDatasource::GetCountSqls(const TqmSqlDialect& dialect,
                                              const TqmReportViewInfo& view,
                                              QList<TqmParameters>& params) const
{
    QStringList sqls;
    params.clear();
    params.append(TqmParameters::NewParameters());
    sqls.append(QStringLiteral("Select Count(*) ") + GetFromWhereSql(dialect, view, params.back()));
    // The groups follow one another in the report's order, which begins with
    // them: a level holds as many groups as its columns have distinct values.
    QString columns;
    // The column list grows from level to level. With groups Region and City, the second statement
    // counts distinct Regions and the third distinct pairs of Region and City, so a City name
    // found in two Regions counts twice.
    for (const auto& g : view.SummaryGroups()) {
        const TqmRptViewField* vf = view.GetFieldByID(g->FieldID);
        // A group whose field is not in the view throws here, because its select expression is
        // needed; sortTerms gets by with the ID alone.
        const TqmRptField& f = fieldOf(vf ? vf->Field : nullptr, g->FieldID);
        columns += (columns.isEmpty() ? QString() : QStringLiteral(", ")) + f.SelectField +
                   QStringLiteral(" As ") + checkedID(f.FieldID);
        params.append(TqmParameters::NewParameters());
        sqls.append(QStringLiteral("Select Count(*) From (Select Distinct ") + columns +
                    QLatin1Char(' ') + GetFromWhereSql(dialect, view, params.back()) +
                    QStringLiteral(") G"));
    }
    return sqls;
}

// Returns null when the view does not suit this way of grouping, and Open then runs the ordinary
// statement. Null therefore means "not handled", not "no rows".
TqmDataSetPtr TqmReportDatasource::OpenGroupedOnSqlite(TqmSession& session,
                                                       const TqmReportViewInfo& view) const
{
    // SQLite sorts every row it groups; the groups are counted in the
    // program instead when the view only groups and totals. A definition's
    // own ordering text may name any column of its tables, which the
    // grouped rows no longer have.
    if (session.Dialect().Engine() != TqmDbEngine::SQLite || !view.IsAggregate ||
        !ReportInfo->OrderBy.isEmpty())
        return nullptr;
    QList<TqmGroupedColumn> columns;
    bool keyed = false;
    for (const SelectColumn& c : GetSelectColumns(view)) {
        TqmGroupedKind kind;
        switch (c.Aggregate) {
        case TqmAggregate::ageNone:
            if (!c.GroupedBy)
                return nullptr; // a bare column: some row's value
            kind = TqmGroupedKind::Key;
            keyed = true;
            break;
        case TqmAggregate::ageSum:
            kind = TqmGroupedKind::Sum;
            break;
        case TqmAggregate::ageAvg:
            kind = TqmGroupedKind::Avg;
            break;
        case TqmAggregate::ageMax:
            kind = TqmGroupedKind::Max;
            break;
        case TqmAggregate::ageMin:
            kind = TqmGroupedKind::Min;
            break;
        default:
            return nullptr;
        }
        columns.append(TqmGroupedColumn{c.Expr, c.Alias, kind});
    }
    // Without a key column the view has only totals and gives a single row, so there are no groups
    // to count in the program.
    if (!keyed)
        return nullptr;
    TqmParameters params = TqmParameters::NewParameters();
    const QString fromWhere = GetFromWhereSql(session.Dialect(), view, params);
    return TqmSqliteGroupedQuery(session, columns, fromWhere, GetSqlOrder(view), params);
}

// Reads the current view and returns its rows. The pointer belongs to this object and is no longer
// valid after Close or another Open that gets as far as replacing the rows.
const TqmDataSet* TqmReportDatasource::Open()
{
    if (!ReportInfo || !ReportInfo->CurrentReportView)
        throw TqmException(QStringLiteral("没有选择报表视图"));
    TqmSession& session = *TqmSession::GetSession();
    const TqmReportViewInfo& view = *ReportInfo->CurrentReportView;
    // reportSql makes this check too, but the grouped SQLite way does not go through reportSql, so
    // it has to be made before that is tried.
    CheckFirstLast(view);
    TqmDataSetPtr rows = OpenGroupedOnSqlite(session, view);
    if (!rows) {
        TqmParameters params = TqmParameters::NewParameters();
        // A definition that names its rows' key reads them in one order,
        // whole or a chunk at a time.
        const QString sql = CanReadInChunks(view)
                                ? GetKeyedReportSql(session.Dialect(), view, params)
                                : GetReportSql(session.Dialect(), view, params);
        // The old rows are released before the new ones are read, so the two do not fill memory
        // together. If the query throws, no rows are left open; if building the SQL throws, the
        // old ones are still there.
        Close();
        rows =
            GetRowFills(view).Read(session, [&] { return session.ExecQuery(sql, params, true); });
    }
    m_dataSet = std::move(rows);
    return m_dataSet.get();
}

bool TqmReportDatasource::Close()
{
    m_dataSet.reset();
    return true;
}

// The definition has to be loaded first, since the saved views are looked up by the ReportID it
// contains. The processor then takes over ownership of the definition.
std::unique_ptr<TqmNormalReportProcessor> TqmReportEngine::LoadReport(const QString& xmlFile)
{
    auto info = std::make_unique<TqmReportInfo>();
    info->LoadFromXML(xmlFile);
    LoadMyReportView(*info);
    return std::make_unique<TqmNormalReportProcessor>(std::move(info));
}

// Adds the views stored in MyReportView for this ReportID to the definition. The definition's
// ReportID must be set before the call.
void TqmReportEngine::LoadMyReportView(TqmReportInfo& reportInfo)
{
    TqmParameters params;
    params.AddParameter(QStringLiteral("ReportID"), TqmFieldType::String, reportInfo.ReportID);
    const TqmDataSetPtr rows = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("Select R.* From  MyReportView R  Where R.ReportID = :ReportID"), params,
        true);
    for (int r = 0; r < rows->RecordCount(); ++r) {
        TqmReportViewInfo* view =
            reportInfo.AddUserView(VarToString(rows->ValueAt(r, QStringLiteral("ViewName"))),
                                   VarToString(rows->ValueAt(r, QStringLiteral("ViewXML"))));
        // The row's key is the view's: a view saved as new was written before
        // its key was drawn, and deleting it goes by the key.
        const QString viewID = VarToString(rows->ValueAt(r, QStringLiteral("ViewID")));
        // A row without a key leaves the view with the ID it had after AddUserView.
        if (!viewID.isEmpty())
            view->ViewID = viewID;
    }
}
