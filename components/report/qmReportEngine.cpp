#include "qmReportEngine.h"

#include "qmConditionSql.h"
#include "qmException.h"
#include "qmReportProcessor.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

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

// E As A, or F(E) As A for an aggregated column. The view's own total wins
// over the field's default one.
QString column(const TqmReportViewInfo& view, const TqmRptViewField& vf, const QString& expr,
               const QString& alias)
{
    if (isAggregated(view, vf)) {
        const TqmAggregate a = aggregateOf(vf);
        return GetSummarySqlString(a) + QStringLiteral("(") + expr + QStringLiteral(") As ") +
               alias;
    }
    return expr + QStringLiteral(" As ") + alias;
}

bool isGroupField(const TqmReportViewInfo& view, const TqmRptField* field)
{
    for (const auto& g : view.SummaryGroups())
        if (QString::compare(g->FieldID, field->FieldID, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString direction(TqmrSort sort)
{
    return sort == TqmrSort::strDESC ? QStringLiteral(" DESC ") : QStringLiteral(" ASC ");
}

} // namespace

QString TqmReportDatasource::GetSelectSql(const TqmReportViewInfo& view) const
{
    QString sql = QStringLiteral("Select ");
    const auto& fields = view.ViewFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const TqmRptViewField& vf = *fields[i];
        const TqmRptField& f = fieldOf(vf.Field, vf.FieldID);
        sql += QLatin1Char(' ') + column(view, vf, f.SelectField, checkedID(f.FieldID));
        if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutNormal)
            sql +=
                QLatin1Char(',') + column(view, vf, f.SelectNormalUnitField, f.AsNormalFieldID());
        if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutOccur)
            sql += QLatin1Char(',') + column(view, vf, f.SelectOccurUnitField, f.AsOccurFieldID());
        if (i + 1 < fields.size())
            sql += QLatin1Char(',');
    }
    if (const TqmRptField* master = ReportInfo->MasterIDField)
        sql += QLatin1Char(',') + master->SelectField + QStringLiteral(" As ") +
               checkedID(master->FieldID);
    return sql;
}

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
        if (!condition)
            continue;
        bool ok = false;
        const int number = m.captured(2).toInt(&ok, 10);
        if (!ok)
            throw TqmException(QStringLiteral("'%1' 不是有效的整数").arg(m.captured(2)));
        const TqmRptField& f = fieldOf(condition->Field, name);
        const QString param = checkedID(name) + QLatin1Char('_') + QString::number(number) +
                              QLatin1Char('_') + QString::number(k++);
        params.AddParameter(param,
                            f.WhereFieldType ? f.WhereFieldType->DataType : TqmFieldType::Unknown,
                            condition->GetValue(number - 1));
        sql += from.mid(at, m.capturedStart() - at) + QLatin1Char(':') + param;
        at = m.capturedEnd();
    }
    return sql + from.mid(at);
}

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
    if (!conditions.isEmpty())
        w = w.isEmpty() ? QStringLiteral("(") + conditions + QStringLiteral(")")
                        : w + QStringLiteral(" And (") + conditions + QStringLiteral(")");
    return w;
}

QString TqmReportDatasource::GetGroupSql(const TqmReportViewInfo& view) const
{
    QString list;
    for (const auto& vf : view.ViewFields()) {
        const TqmRptField& f = fieldOf(vf->Field, vf->FieldID);
        if (f.DefaultSummary != TqmAggregate::ageNone || vf->SummaryValue)
            continue;
        list += QLatin1Char(' ') + f.SelectField + QLatin1Char(',');
        if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutNormal)
            list += f.SelectNormalUnitField + QLatin1Char(',');
        else if (f.IsMultiUnit && view.MulitUnit == TqmMulitUnit::mulutOccur)
            list += f.SelectOccurUnitField + QLatin1Char(',');
    }
    if (const TqmRptField* master = ReportInfo->MasterIDField)
        list += master->SelectField + QLatin1Char(',');
    if (list.isEmpty())
        return QString();
    list.chop(1);
    return QStringLiteral("Group By ") + list;
}

QString TqmReportDatasource::GetSqlOrder(const TqmReportViewInfo& view) const
{
    QString list;
    for (const auto& g : view.SummaryGroups()) {
        TqmrSort sort = TqmrSort::strASC;
        for (const auto& s : view.Sorts())
            if (s->Field &&
                QString::compare(s->Field->FieldID, g->FieldID, Qt::CaseInsensitive) == 0) {
                sort = s->Sort;
                break;
            }
        list += checkedID(g->FieldID) + direction(sort) + QLatin1Char(',');
    }
    auto addSorts = [&](auto&& wanted) {
        for (const auto& s : view.Sorts()) {
            const TqmRptField& f = fieldOf(s->Field, QString());
            if (!isGroupField(view, &f) && wanted(f))
                list += checkedID(f.FieldID) + direction(s->Sort) + QLatin1Char(',');
        }
    };
    if (const TqmRptField* master = ReportInfo->MasterIDField) {
        // Master columns first, then the master itself, so a master's lines
        // stay together under it.
        addSorts([](const TqmRptField& f) { return f.IsMasterField; });
        list += checkedID(master->FieldID) + QLatin1Char(',');
        addSorts([](const TqmRptField& f) { return !f.IsMasterField; });
    } else {
        addSorts([](const TqmRptField&) { return true; });
    }
    if (!ReportInfo->OrderBy.isEmpty())
        list += ReportInfo->OrderBy + QLatin1Char(',');
    list.chop(1);
    return list;
}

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
        fieldOf(vf->Field, vf->FieldID);
        if (!isAggregated(view, *vf))
            continue;
        const TqmAggregate a = aggregateOf(*vf);
        if (a == TqmAggregate::ageFirst || a == TqmAggregate::ageLast) {
            if (!bare)
                bare = vf.get();
        } else {
            grouped = true;
        }
    }
    if (bare && grouped)
        throw TqmException(
            QStringLiteral("报表字段[ %1 ]的汇总方式\"%2\"不能用于分组汇总的报表视图，"
                           "请改用求和、平均、最大或最小")
                .arg(bare->Field->Name, GetAggregateCaption(aggregateOf(*bare))));
}

QString TqmReportDatasource::GetReportSql(const TqmSqlDialect& dialect,
                                          const TqmReportViewInfo& view,
                                          TqmParameters& params) const
{
    CheckFirstLast(view);
    const QString select = GetSelectSql(view);
    const QString where = GetConditionSql(dialect, view, params);
    QString sql = select + QLatin1Char(' ') + GetFromSql(view, params);
    if (!where.isEmpty())
        sql += QStringLiteral(" Where (") + where + QLatin1Char(')');
    if (view.IsAggregate) {
        const QString group = GetGroupSql(view);
        if (!group.isEmpty())
            sql += QLatin1Char(' ') + group;
    }
    const QString order = GetSqlOrder(view);
    if (!order.isEmpty())
        sql += QStringLiteral(" Order By ") + order;
    return sql;
}

const TqmDataSet* TqmReportDatasource::Open()
{
    if (!ReportInfo || !ReportInfo->CurrentReportView)
        throw TqmException(QStringLiteral("没有选择报表视图"));
    TqmSession& session = *TqmSession::GetSession();
    TqmParameters params = TqmParameters::NewParameters();
    const QString sql = GetReportSql(session.Dialect(), *ReportInfo->CurrentReportView, params);
    Close();
    m_dataSet = session.ExecQuery(sql, params, true);
    return m_dataSet.get();
}

bool TqmReportDatasource::Close()
{
    m_dataSet.reset();
    return true;
}

std::unique_ptr<TqmNormalReportProcessor> TqmReportEngine::LoadReport(const QString& xmlFile)
{
    auto info = std::make_unique<TqmReportInfo>();
    info->LoadFromXML(xmlFile);
    LoadMyReportView(*info);
    return std::make_unique<TqmNormalReportProcessor>(std::move(info));
}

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
        if (!viewID.isEmpty())
            view->ViewID = viewID;
    }
}
