#pragma once
// List definitions: what every list window of the back office shows is
// described in an XML file under Setting/List/ (the FROM part of the query,
// the fields, the grid columns with their look, sorting, summaries and
// filters, and the conditions in force when the list opens); the refer lists
// that filter values are picked from are shared by every list and stand in
// Setting/List/ListSetting.xml.
//
// The SQL inside a definition (FROM part, field and summary expressions) is
// part of the shipped program, written in the subset both engines run. The
// names that a statement builds from the definition (field and column IDs,
// which become aliases and parameter names) are checked as plain identifiers
// when the definition is read, so a damaged file cannot smuggle SQL in.
#include "qmComponentType.h"
#include "qmFunc.h"
#include "qmHash.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

enum class TqmSort { stNone = 0, stASC = 1, stDESC = 2 };

// One refer list of ListSetting.xml.
struct TqmReferListSettingInfo {
    QString ID;
    QString ReferListKeyFieldNames;
    QString ReferListNameField;
    // Drop-down columns: "{caption,field,width}" groups; the field
    // "PINYINCOLUMN" (any case) is the one typing searches.
    QString ReferListColumns;
    QString ReferSql;
};

class TqmListSettingInfo {
public:
    TqmListSettingInfo();
    ~TqmListSettingInfo();
    TqmListSettingInfo(const TqmListSettingInfo&) = delete;
    TqmListSettingInfo& operator=(const TqmListSettingInfo&) = delete;

    // Reads fileName from Setting/List/ beside the programs; any error raises
    // "加载报表通用设置配置文件[ <path> ]失败".
    void LoadFromXML(const QString& fileName);
    // Reads a file by its full path, with the same error.
    void LoadFromFile(const QString& path);

    const QList<TqmReferListSettingInfo*>& ReferLists() const { return m_list; }
    // The refer list of that ID (letter case ignored), or nothing.
    TqmReferListSettingInfo* GetReferListSetting(const QString& id) const;

private:
    QList<TqmReferListSettingInfo*> m_list;
    TqmHash<TqmReferListSettingInfo> m_hash{true};
};

// One Field of a definition: what is selected, what a condition or the
// keyword compares, and what a refer-list condition compares.
struct TqmListFieldInfo {
    QString FieldID;
    QString SelectField;
    const TqmValueType* SelectFieldType = nullptr;
    QString WhereField;
    const TqmValueType* WhereFieldType = nullptr;
    QString ReferField;
    const TqmValueType* ReferFieldType = nullptr;
    bool IsReferFilter() const { return !ReferField.isEmpty(); }
};

class TqmListInfo;

// One grid column.
struct TqmListColumnInfo {
    QString ColumnID;
    QString Name;
    QString FieldID;
    bool Visible = false;
    int Width = 0;
    int Order = 0;
    TqmSort Sort = TqmSort::stNone;
    QString TextColor; // the colour as written (blue in the high byte); empty: default
    bool FontBold = false;
    bool IsFixed = false;
    bool IsPK = false;
    bool IsScrollFixed = false;
    QString Summary; // SQL aggregate of the footer
    QString SummaryFormat;
    // How the grid and the export show the column's values: a date-time
    // pattern of Qt's ("hh:mm") for a date or time column, a number
    // pattern of FormatFloat ("#,0.00") for a figure; empty: the list's
    // own way for the column's type.
    QString DisplayFormat;

    // Whether the column has a Filter (with its FilterType): only such
    // columns are offered in the quick filter bar; a list's advanced search
    // offers every column, one without a Filter as text.
    bool HasFilter = false;
    TqmConditonType FilterType = TqmConditonType::ctText;
    bool IsQuickFilter = false;
    int FilterOrder = 0;
    bool IsKeyWordSearch = false;
    QString ReferListSettingID;
    QString ReferListKeyFieldNames;
    QString ReferListNameField;
    QString ReferListColumns;
    QString ReferSql;

    // The field the column shows; a FieldID that names none raises
    // 列:"<Name>"没有发现 "<FieldID>" !
    TqmListFieldInfo* Field() const;

private:
    friend class TqmListInfo;
    const TqmListInfo* m_owner = nullptr;
};

struct TqmConditionValue {
    QVariant Value;
};

// One condition of a list: a column, its condition type, an operator and its
// values.
class TqmListCondition {
public:
    TqmListCondition() = default;
    TqmListCondition(const TqmListCondition&) = delete;
    TqmListCondition& operator=(const TqmListCondition&) = delete;

    TqmListColumnInfo* Column = nullptr;
    TqmConditonType ConditionType = TqmConditonType::ctText;
    TqmFilterOperatorKind Operator = TqmFilterOperatorKind::Equal;

    int Count() const { return static_cast<int>(m_values.size()); }
    TqmConditionValue& AddValue(const QVariant& value);
    // Null at or past the end.
    QVariant GetValue(int index) const;
    // The index must exist.
    void SetValue(int index, const QVariant& value);
    // Null when there are none, else a list of copies of the values.
    QVariant ValuesArray() const;
    QVariantList Values() const;
    // No values, or every one Null.
    bool ValuesIsNull() const;
    void Assign(const TqmListCondition& source);

private:
    QList<TqmConditionValue> m_values;
};

class TqmListInfo {
public:
    TqmListInfo();
    ~TqmListInfo();
    TqmListInfo(const TqmListInfo&) = delete;
    TqmListInfo& operator=(const TqmListInfo&) = delete;

    // Reads a definition by its full path; an empty path reads nothing and
    // gives false. Any error raises "加载列表配置文件[ <path> ]失败,[<why>]".
    bool LoadFromXML(const QString& path);

    QString ListID;
    QString Name;
    bool GroupBySorting = false;
    bool IsSummary = false;
    QString SqlFrom;
    QString WhereFrom;

    const QList<TqmListFieldInfo*>& Fields() const { return m_fields; }
    const QList<TqmListColumnInfo*>& Columns() const { return m_columns; }
    const QList<TqmListCondition*>& Conditions() const { return m_conditions; }
    TqmListColumnInfo* ColumnPK() const { return m_columnPK; }
    TqmListSettingInfo* ListSettingInfo() const { return m_listSetting.get(); }

    // Letter case ignored; nothing when absent.
    TqmListColumnInfo* GetColumnByID(const QString& id) const;
    TqmListFieldInfo* GetFieldByID(const QString& id) const;

    // The definition owns what is added; a duplicate ID (letter case
    // ignored) is an error.
    void AddField(TqmListFieldInfo* field);
    void AddColumn(TqmListColumnInfo* column);
    void AddCondition(TqmListCondition* condition);
    void ClearConditions();
    // Removes the conditions of the column whose ColumnID is exactly id.
    void ClearConditions(const QString& columnId);

    // The SQL path of every column's field: the refer expression of a
    // refer-list condition, else the where expression, with its type.
    static QString ConditionField(const TqmListFieldInfo& field, const TqmValueType** type);

private:
    void parse(const QString& path);

    QList<TqmListFieldInfo*> m_fields;
    QList<TqmListColumnInfo*> m_columns;
    QList<TqmListCondition*> m_conditions;
    TqmHash<TqmListFieldInfo> m_fieldHash;
    TqmHash<TqmListColumnInfo> m_columnHash;
    TqmListColumnInfo* m_columnPK = nullptr;
    std::unique_ptr<TqmListSettingInfo> m_listSetting;
};

// The full path of a definition named relative to the program folder, as
// windows name them ("..\Setting\List\StockList.xml"; either separator).
QString ListDefinitionPath(const QString& xmlConfigFile);

// One drop-down column of a refer list: "{caption,field,width}".
struct TqmReferListColumn {
    QString Caption;
    QString FieldName;
    int Width = 0;
};
QList<TqmReferListColumn> ParseReferListColumns(const QString& text);
// The index of the "PINYINCOLUMN" group, -1 when there is none.
int ReferListSearchIndex(const QList<TqmReferListColumn>& columns);
