#pragma once
// Report definitions: the XML files of ../Setting/Report/ that say what a
// report of the back office is built from (the SQL pieces and its fields)
// and how it may be shown (its views: which fields, grouped, sorted,
// filtered and totalled how). Users save views of their own as XML texts in
// the book (MyReportView); they are read beside the file's views and written
// back with ToXml.
//
// The SQL of a report comes only from the definition file: a view names the
// definition's fields by ID, and a saved view that names a field the
// definition lacks loses that item (its column, sort, condition or total)
// rather than reaching the statement.
#include "qmComponentType.h"
#include "qmFunc.h"
#include "qmHash.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDomElement;
class TqmDataSet;
class TqmSession;

enum class TqmMulitUnit { mulutNone, mulutMin, mulutNormal, mulutOccur };
enum class TqmrSort { strNone, strASC, strDESC };
enum class TqmAggregate { ageNone, ageSum, ageAvg, ageMax, ageMin, ageFirst, ageLast };

// The words of the definition files (exact letter case); any other word gives
// the first member, whose word is empty.
TqmMulitUnit XMLToMulitUnit(const QString& word);
QString MulitUnitToXML(TqmMulitUnit unit);
TqmrSort XMLToSort(const QString& word);
QString SortToXML(TqmrSort sort);
TqmAggregate XMLToAggregate(const QString& word);
QString AggregateToXML(TqmAggregate aggregate);
// The SQL function of an aggregate: "Sum", "Avg", "Max", "Min"; empty for
// none, first and last.
QString GetSummarySqlString(TqmAggregate aggregate);
// The caption of the view designer.
QString GetAggregateCaption(TqmAggregate aggregate);

class TqmReportInfo;

// Values a definition reads through an expression the program writes rather
// than the definition: a field <SelectField Field="F.BalStockQty"
// Through="LedgerBalance"/> reads F.BalStockQty as the expression registered
// under "LedgerBalance" gives it for the alias F and the column BalStockQty
// (the stock ledger's running balance in the row's room, which no row
// stores). The parts of the program that own such figures register their
// expressions as their library loads; a definition naming one nobody
// registered is not loaded.
class TqmReportFieldExpressions {
public:
    using Expression = std::function<QString(const QString& alias, const QString& column)>;
    static void Register(const QString& name, Expression expression);
    // The field's text read through the expression name: "alias.column"
    // given to it; empty when no expression has that name or the field is
    // no column of an alias.
    static QString Expand(const QString& name, const QString& field);
};

// Figures the program works out for the rows a report reads once they are
// read, rather than in their statement: the stock ledger's running balance
// after each row (the sum of every row before it) costs a statement of the
// rows' own a row, and a few statements for all the rows read together. A
// view of plain rows reads such a field (SelectField Through="name", where
// a source is registered under the name) as a placeholder, and beside its
// columns the columns the figures are worked out from (Carried, over the
// field's alias); the source then fills the figures in. A view that groups
// or totals its rows, or sorts them by such a field, reads the field
// through its expression (TqmReportFieldExpressions) in the statement.
class TqmReportRowFigures {
public:
    // A term of the order the statement reads the rows in, from the first.
    struct OrderTerm {
        // The term's expression: a field's own select expression, or the
        // definition's text.
        QString Expression;
        bool Descending = false;
        // The rows' column holding the term's value; -1 when they hold none.
        int Column = -1;
    };
    // The rows read and what a source is given of them.
    struct Rows {
        TqmDataSet& Data;
        // The field's alias, and the carried columns in the order of Carried.
        QString Alias;
        QList<int> Carried;
        QList<OrderTerm> Order;
        // The definition's FROM text: what the order's aliases name.
        QString From;
    };
    struct Source {
        // What the statement reads for a figure until it is filled in.
        QString Placeholder;
        // The expressions over the alias each row carries for the figures.
        std::function<QStringList(const QString& alias)> Carried;
        // Fills in the figures of the rows read, on the session that read
        // them: each figure's column of the alias (the field's column) into
        // the rows' column given.
        std::function<void(TqmSession& session, const Rows& rows,
                           const QList<std::pair<QString, int>>& figures)>
            Fill;
    };
    static void Register(const QString& name, Source source);
    // The source registered under the name; nothing when none is.
    static std::optional<Source> Find(const QString& name);
};

class TqmReportViewInfo;

// The first item of an owning list whose ID (member) equals id in any letter
// case, or nothing.
template <class T>
T* FindByIDIgnoringCase(const std::vector<std::unique_ptr<T>>& items, const QString& id,
                        QString T::*member)
{
    for (const auto& item : items)
        if (QString::compare((*item).*member, id, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

struct TqmReferListSetting {
    QString ID;
    QString ReferListKeyFieldNames;
    QString ReferListNameField;
    QString ReferListColumns;
    QString ReferSql;
};

// The shared refer lists of an included settings file.
class TqmRptSettingInfo {
public:
    // Reads the file; throws "加载报表通用设置配置文件[ %s ]失败" with the path.
    void LoadFromXML(const QString& fileName);
    const TqmReferListSetting* GetReferListSetting(const QString& id) const;
    const std::vector<std::unique_ptr<TqmReferListSetting>>& ReferLists() const { return m_lists; }

private:
    std::vector<std::unique_ptr<TqmReferListSetting>> m_lists;
    TqmHash<TqmReferListSetting> m_byID;
};

struct TqmRptHeadBand {
    QString ID;
    QString Name;
};

class TqmRptField {
public:
    QString FieldID;
    QString Name;
    int Width = 80;
    QString SelectField;
    QString SelectNormalUnitField;
    QString SelectOccurUnitField;
    const TqmValueType* SelectFieldType = nullptr;
    int FieldPrecision = 2;
    QString WhereField;
    const TqmValueType* WhereFieldType = nullptr;
    TqmConditonType ConditionType = TqmConditonType::ctNull;
    QString ReferListSettingID;
    QString ReferListKeyFieldNames;
    QString ReferListNameField;
    QString ReferListColumns;
    QString ReferSql;
    bool IsQuickFilter = false;
    bool IsHide = false;
    bool IsNoSelect = false;
    bool IsNoGroup = false;
    bool IsNoSort = false;
    bool IsMultiUnit = false;
    bool IsZeroDisplay = true;
    bool IsMasterID = false;
    bool IsMasterField = false;
    TqmAggregate DefaultSummary = TqmAggregate::ageNone;
    QString HeadBandID;
    // A field read through an expression the program registers
    // (SelectField Through): its name, and the alias and column it was
    // given.
    QString Through;
    QString ThroughAlias;
    QString ThroughColumn;

    bool IsWhereField() const { return !WhereField.isEmpty(); }
    const TqmRptHeadBand* HeadBand() const;
    QString AsNormalFieldID() const { return FieldID + QStringLiteral("_NormalUnit"); }
    QString AsOccurFieldID() const { return FieldID + QStringLiteral("_OccurUnit"); }

    TqmReportInfo* ReportInfo = nullptr;
};

struct TqmRptSummaryGroup {
    QString FieldID;
};

struct TqmRptSummaryValue {
    QString FieldID;
    QString Name;
    TqmAggregate Aggregate = TqmAggregate::ageNone;
    int FieldPosition = -1;
};

struct TqmRptViewField {
    QString FieldID;
    TqmrSort Sort = TqmrSort::strNone;
    int Width = 80;
    bool IsQuickFilter = false;
    bool IsMerage = false;
    TqmRptSummaryGroup* SummaryGroup = nullptr;
    TqmRptSummaryValue* SummaryValue = nullptr;
    TqmRptField* Field = nullptr;
};

struct TqmRptSort {
    TqmRptField* Field = nullptr;
    TqmrSort Sort = TqmrSort::strNone;
};

// The values of a condition, in order: one, two for a range, any number for
// an in-list.
class TqmConditionValues {
public:
    QVariantList Values;

    void AddValue(const QVariant& value) { Values.append(value); }
    // Null beyond the end.
    QVariant GetValue(int index) const;
    // Grows the list with Nulls to reach index.
    void SetValue(int index, const QVariant& value);
    // Null when there are no values, else the values.
    QVariant ValuesArray() const;
    // True when there is no value that is not Null or empty.
    bool ValuesIsNull() const;
};

// The values of a condition element of a definition: the range of a
// relative date operator as it stands today, else "Value1" then "Value2"
// when present (so a lone "Value2" is the first value).
QVariantList ReadConditionValues(const QDomElement& element, TqmFilterOperatorKind op);

class TqmRptCondition : public TqmConditionValues {
public:
    TqmRptField* Field = nullptr;
    TqmConditonType ConditionType = TqmConditonType::ctNull;
    TqmFilterOperatorKind Operator = TqmFilterOperatorKind::Equal;
    bool Enable = true;
};

class TqmReportViewInfo {
public:
    explicit TqmReportViewInfo(TqmReportInfo* reportInfo);
    TqmReportViewInfo(const TqmReportViewInfo&) = delete;
    TqmReportViewInfo& operator=(const TqmReportViewInfo&) = delete;

    QString ViewID;
    QString Name;
    bool IsAggregate = false;
    bool IsTotalGroupRow = true;
    bool IsSystem = false;
    TqmMulitUnit MulitUnit = TqmMulitUnit::mulutNone;
    QStringList MustQuickFilters;

    const std::vector<std::unique_ptr<TqmRptViewField>>& ViewFields() const { return m_viewFields; }
    const std::vector<std::unique_ptr<TqmRptSort>>& Sorts() const { return m_sorts; }
    const std::vector<std::unique_ptr<TqmRptCondition>>& Conditions() const { return m_conditions; }
    const std::vector<std::unique_ptr<TqmRptSummaryGroup>>& SummaryGroups() const
    {
        return m_groups;
    }
    const std::vector<std::unique_ptr<TqmRptSummaryValue>>& SummaryValues() const
    {
        return m_values;
    }
    TqmReportInfo* ReportInfo() const { return m_reportInfo; }

    // The view field of a field ID (any letter case), or nothing.
    TqmRptViewField* GetFieldByID(const QString& fieldID) const;
    // The first condition on that field (exact letter case), or nothing.
    TqmRptCondition* GetConditionByID(const QString& fieldID) const;

    // Editing, for the view designer.
    TqmRptViewField* AddViewField(std::unique_ptr<TqmRptViewField> field);
    void DeleteViewField(const QString& fieldID);
    // Moves a view field to another place in the view's order.
    void MoveViewField(int from, int to);
    // Moves a group to another level (the first is the outermost) and a sort
    // to another place in the ordering (the first orders first).
    void MoveSummaryGroup(int from, int to);
    void MoveSort(int from, int to);
    // Drops the sort of a field; its view field is left unsorted.
    void DeleteSort(const QString& fieldID);
    void DeleteSummaryGroup(const QString& fieldID);
    void DeleteSummaryValue(const QString& fieldID);
    TqmRptSort* AddSort(TqmRptField* field, TqmrSort sort);
    void ClearSorts();
    TqmRptCondition* AddCondition(std::unique_ptr<TqmRptCondition> condition);
    void ClearConditions();
    TqmRptSummaryGroup* AddSummaryGroup(const QString& fieldID);
    TqmRptSummaryValue* AddSummaryValue(const QString& fieldID, const QString& name,
                                        TqmAggregate aggregate);

    // Copies the source's fields, conditions, totals and sorts, its ID, name
    // and flags (not MulitUnit nor MustQuickFilters) and puts the group
    // columns first.
    void Assign(const TqmReportViewInfo& source);
    // Group columns to the front, outermost first; totals renumbered by the
    // place of their columns.
    void AdjustSummaryPositions();

    // The view as the text stored in MyReportView.ViewXML: lines separated
    // by a carriage return. Every character of names and values survives a
    // round trip through LoadFromElement.
    QString ToXml() const;
    // Reads a "ReportView" element. Items naming fields the report lacks are
    // left out.
    void LoadFromElement(const QDomElement& element);

private:
    TqmReportInfo* m_reportInfo;
    std::vector<std::unique_ptr<TqmRptViewField>> m_viewFields;
    std::vector<std::unique_ptr<TqmRptSort>> m_sorts;
    std::vector<std::unique_ptr<TqmRptCondition>> m_conditions;
    std::vector<std::unique_ptr<TqmRptSummaryGroup>> m_groups;
    std::vector<std::unique_ptr<TqmRptSummaryValue>> m_values;
};

class TqmReportInfo {
public:
    TqmReportInfo();
    ~TqmReportInfo();
    TqmReportInfo(const TqmReportInfo&) = delete;
    TqmReportInfo& operator=(const TqmReportInfo&) = delete;

    QString ReportID;
    QString Name;
    QString From;
    QString Where;
    QString OrderBy;
    // An expression of the FROM that tells its rows apart (a key column):
    // it settles the order the view leaves open, so that a report of plain
    // rows can be read a chunk at a time. Empty: the report is read whole.
    QString RowKey;
    QString ProductField;
    QString UnitField;
    QList<TqmMulitUnit> MulitUnits;
    TqmReportViewInfo* CurrentReportView = nullptr;
    TqmRptField* MasterIDField = nullptr;

    bool IsMulitUnit() const { return !MulitUnits.isEmpty(); }
    bool IsMasterDetail() const { return MasterIDField != nullptr; }
    QString UnitFieldHideName() const
    {
        return QLatin1Char('_') + UnitField + QStringLiteral("_HIDE_");
    }

    const std::vector<std::unique_ptr<TqmRptField>>& Fields() const { return m_fields; }
    const std::vector<std::unique_ptr<TqmReportViewInfo>>& ReportViews() const { return m_views; }
    const std::vector<std::unique_ptr<TqmRptHeadBand>>& HeadBands() const { return m_headBands; }
    const TqmRptSettingInfo* RptSettingInfo() const { return m_settings.get(); }

    // The field of an ID (any letter case), or nothing.
    TqmRptField* GetFieldByID(const QString& fieldID) const;
    const TqmRptHeadBand* GetHeadBandByID(const QString& id) const;
    // The first view of that ID (any letter case), or nothing.
    TqmReportViewInfo* GetReportViewByID(const QString& viewID) const;
    // Whether a view has exactly that name.
    bool IsExistViewName(const QString& viewName) const;

    // Reads the definition file; false for an empty name. Throws
    // "加载报表配置文件[ %s ]失败" when the file is missing or wrong, and the
    // settings message when the included file is.
    bool LoadFromXML(const QString& xmlFile);

    // Adds a user's saved view (MyReportView.ViewXML) after the others.
    // Throws "加载我的报表定义配置[ %s ]失败" with the view's name when the
    // text is no view.
    TqmReportViewInfo* AddUserView(const QString& viewName, const QString& viewXml);
    // Adds a new empty view, for the view designer.
    TqmReportViewInfo* AddReportView();
    // Drops a view (a user's deleted one); the current view when it was that
    // one becomes none.
    void RemoveReportView(const TqmReportViewInfo* view);

private:
    void clear();
    void readField(const QDomElement& element, const QString& fileName);

    std::vector<std::unique_ptr<TqmRptField>> m_fields;
    TqmHash<TqmRptField> m_fieldByID;
    std::vector<std::unique_ptr<TqmReportViewInfo>> m_views;
    std::vector<std::unique_ptr<TqmRptHeadBand>> m_headBands;
    TqmHash<TqmRptHeadBand> m_headBandByID;
    std::unique_ptr<TqmRptSettingInfo> m_settings;
};
