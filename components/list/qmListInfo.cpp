/*
 * Turns list definitions in XML into linked objects and keeps those objects afterwards.
 * LoadFromXML hands over to parse, which reads the shared refer lists first, then fields, columns
 * and default conditions: a column's Filter looks up a refer list, and a default condition looks
 * up a column. A TqmListInfo owns its fields, columns and conditions through plain pointer lists,
 * while the ID hashes beside them serve the lookups. Problems travel as TqmException, and the
 * loading methods wrap them in a message that names the file. The free functions at the end
 * resolve a definition's path and take apart the drop-down column text that the lookup boxes use.
 */
#include "qmListInfo.h"

#include "qmAppPaths.h"
#include "qmDate.h"
#include "qmSqlDialect.h"
#include "qmXmlDefinition.h"

#include <QDir>
#include <QDomDocument>
#include <QRegularExpression>

namespace {

QString listSettingFolder()
{
    return QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("List"));
}

QDomDocument readDocument(const QString& path)
{
    const TqmXmlDefinition read = ReadXmlDefinition(path);
    // Tested before WellFormed, so a file that cannot be opened is reported as such and not as an
    // XML error at some line.
    if (!read.Readable)
        throw TqmException(QStringLiteral("文件不存在或不能读取"));
    if (!read.WellFormed)
        throw TqmException(
            QStringLiteral("XML 格式错误(第%1行): %2").arg(read.Line).arg(read.Error));
    return read.Document;
}

QString required(const QDomElement& e, const QString& name)
{
    // Only absence is an error: an attribute written as Name="" passes and gives an empty string.
    if (!e.hasAttribute(name))
        throw TqmException(QStringLiteral("%1 缺少属性 %2").arg(e.tagName(), name));
    return e.attribute(name);
}

int requiredInt(const QDomElement& e, const QString& name)
{
    // Blanks around the number are accepted, so " 80 " gives 80. An empty text, "80px" or a number
    // beyond the range of int leaves ok false and raises the error with the text as read.
    const QString text = required(e, name).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw TqmException(
            QStringLiteral("%1 的属性 %2 不是整数: %3").arg(e.tagName(), name, text));
    return value;
}

// Only the exact text "True" is true.
bool isTrue(const QDomElement& e, const QString& name)
{
    return e.attribute(name) == QLatin1String("True");
}

QDomElement requiredChild(const QDomElement& parent, const QString& name)
{
    // Takes the first child of that name; further ones are ignored. The element must exist, but
    // its text may be empty.
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        throw TqmException(QStringLiteral("%1 缺少 %2").arg(parent.tagName(), name));
    return e;
}

// A field or column ID becomes an alias and a parameter name in SQL.
void checkIdentifier(const QString& id)
{
    TqmCheckSqlIdentifier(id);
}

// Fills an expression and its type together, so the two always come from the same element. The
// type is a borrowed pointer: the field that keeps it does not delete it.
void readExpression(const QDomElement& e, QString& expr, const TqmValueType*& type)
{
    expr = e.text().trimmed();
    type = GetValueTypeByName(e.attribute(QStringLiteral("DataType")));
}

bool isRelativeDate(TqmFilterOperatorKind op)
{
    // The test goes by the numeric values of TqmFilterOperatorKind, so renumbering that enum or
    // adding a relative date operator means changing these ranges too. For example 13, 16 and 25
    // are accepted, 15 and 19 are not.
    const int n = static_cast<int>(op);
    return (n >= 12 && n <= 14) || n == 16 || (n >= 20 && n <= 25);
}

} // namespace

// ---------------------------------------------------------------------------
// refer lists

TqmListSettingInfo::TqmListSettingInfo() = default;

TqmListSettingInfo::~TqmListSettingInfo()
{
    // m_list holds the same pointers as the hash, so the objects are deleted through the hash
    // alone; deleting them through the list as well would free them twice.
    m_hash.Clear(); // owns the refer lists
    m_list.clear();
}

void TqmListSettingInfo::LoadFromXML(const QString& fileName)
{
    LoadFromFile(QDir(listSettingFolder()).filePath(fileName));
}

void TqmListSettingInfo::LoadFromFile(const QString& path)
{
    try {
        const QDomDocument doc = readDocument(path);
        for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("ReferList"));
             !e.isNull(); e = e.nextSiblingElement(QStringLiteral("ReferList"))) {
            auto refer = std::make_unique<TqmReferListSettingInfo>();
            // These attributes are all optional here: a missing one is read as an empty string and
            // raises nothing.
            refer->ID = e.attribute(QStringLiteral("ID"));
            refer->ReferListKeyFieldNames = e.attribute(QStringLiteral("ReferListKeyFieldNames"));
            refer->ReferListNameField = e.attribute(QStringLiteral("ReferListNameField"));
            refer->ReferListColumns = e.attribute(QStringLiteral("ReferListColumns"));
            refer->ReferSql = e.attribute(QStringLiteral("ReferSql"));
            // The hash is filled while the unique_ptr still holds the object, and the pointer is
            // released only for the list.
            m_hash.Add(refer->ID, refer.get());
            m_list.append(refer.release());
        }
    } catch (const TqmException&) {
        // The inner reason, such as the line of an XML error, is dropped here; the caller learns
        // just the path.
        throw TqmException(QStringLiteral("加载报表通用设置配置文件[ %1 ]失败").arg(path));
    }
}

TqmReferListSettingInfo* TqmListSettingInfo::GetReferListSetting(const QString& id) const
{
    return m_hash.ValueOf(id);
}

// ---------------------------------------------------------------------------
// columns and conditions

TqmListFieldInfo* TqmListColumnInfo::Field() const
{
    // The field is looked up at every call and not while loading, so a definition with a wrong
    // FieldID loads and fails when the column's field is first asked for. A column not yet given
    // to AddColumn has no owner and raises the same error.
    TqmListFieldInfo* field = m_owner ? m_owner->GetFieldByID(FieldID) : nullptr;
    if (!field)
        throw TqmException(QStringLiteral("列:\"%1\"没有发现 \"%2\" !").arg(Name, FieldID));
    return field;
}

TqmConditionValue& TqmListCondition::AddValue(const QVariant& value)
{
    m_values.append(TqmConditionValue{value});
    // The reference points into the list, so a later AddValue may leave it dangling; use it before
    // adding the next value.
    return m_values.last();
}

QVariant TqmListCondition::GetValue(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index).Value : QVariant();
}

void TqmListCondition::SetValue(int index, const QVariant& value)
{
    m_values[index].Value = value;
}

QVariantList TqmListCondition::Values() const
{
    QVariantList values;
    for (const TqmConditionValue& v : m_values)
        values.append(v.Value);
    return values;
}

QVariant TqmListCondition::ValuesArray() const
{
    return m_values.isEmpty() ? QVariant() : QVariant(Values());
}

bool TqmListCondition::ValuesIsNull() const
{
    for (const TqmConditionValue& v : m_values)
        if (!v.Value.isNull())
            return false;
    return true;
}

void TqmListCondition::Assign(const TqmListCondition& source)
{
    // Copies the pointer, not the column: both conditions then refer to the same column, and its
    // TqmListInfo must outlive them. The values are replaced, not added to.
    Column = source.Column;
    ConditionType = source.ConditionType;
    Operator = source.Operator;
    m_values = source.m_values;
}

// ---------------------------------------------------------------------------
// the definition

TqmListInfo::TqmListInfo() = default;

TqmListInfo::~TqmListInfo()
{
    // Conditions point to columns, so they go first. The columns and fields are then deleted
    // through the lists, which hold each object once.
    ClearConditions();
    qDeleteAll(m_columns);
    qDeleteAll(m_fields);
}

bool TqmListInfo::LoadFromXML(const QString& path)
{
    if (path.isEmpty())
        return false;
    try {
        // Nothing is cleared beforehand, so this expects a fresh object: loading the same
        // definition twice into one object meets its own IDs as duplicates. After an error,
        // whatever was read up to that point stays in the object until it is destroyed.
        parse(path);
    } catch (const TqmException& e) {
        throw TqmException(
            QStringLiteral("加载列表配置文件[ %1 ]失败,[%2]").arg(path, e.message()));
    }
    return true;
}

void TqmListInfo::parse(const QString& path)
{
    const QDomDocument doc = readDocument(path);
    m_listSetting = std::make_unique<TqmListSettingInfo>();
    // Must come before the columns, whose filters look up their refer list here. A failure in this
    // shared file therefore fails the loading of the list definition as well.
    m_listSetting->LoadFromXML(QStringLiteral("ListSetting.xml"));

    const QDomElement root = doc.documentElement();
    ListID = required(root, QStringLiteral("ListID"));
    Name = required(root, QStringLiteral("Name"));
    GroupBySorting = isTrue(root, QStringLiteral("GroupBySorting"));

    const QDomElement view = requiredChild(root, QStringLiteral("ListView"));
    SqlFrom = requiredChild(view, QStringLiteral("SqlFrom")).text().trimmed();
    // WhereFrom may be missing: the text of a null element is empty, so no check is needed, unlike
    // SqlFrom above.
    WhereFrom = view.firstChildElement(QStringLiteral("WhereFrom")).text().trimmed();
    for (QDomElement e = view.firstChildElement(QStringLiteral("Field")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Field"))) {
        // Held by a unique_ptr because the reads below can throw; ownership passes on at AddField.
        auto field = std::make_unique<TqmListFieldInfo>();
        field->FieldID = required(e, QStringLiteral("FieldID"));
        checkIdentifier(field->FieldID);
        readExpression(requiredChild(e, QStringLiteral("SelectField")), field->SelectField,
                       field->SelectFieldType);
        readExpression(requiredChild(e, QStringLiteral("WhereField")), field->WhereField,
                       field->WhereFieldType);
        const QDomElement refer = e.firstChildElement(QStringLiteral("ReferField"));
        // A ReferField element with blank text counts as none. IsReferFilter() then stays false
        // and ConditionField uses the where expression.
        if (!refer.isNull() && !refer.text().trimmed().isEmpty())
            readExpression(refer, field->ReferField, field->ReferFieldType);
        AddField(field.release());
    }

    const QDomElement ui = requiredChild(root, QStringLiteral("ListUI"));
    for (QDomElement e = ui.firstChildElement(QStringLiteral("Column")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Column"))) {
        auto column = std::make_unique<TqmListColumnInfo>();
        column->ColumnID = required(e, QStringLiteral("ColumnID"));
        checkIdentifier(column->ColumnID);
        column->Name = required(e, QStringLiteral("Name"));
        column->FieldID = required(e, QStringLiteral("FieldID"));
        checkIdentifier(column->FieldID);
        column->Visible = isTrue(e, QStringLiteral("Visible"));
        column->Width = requiredInt(e, QStringLiteral("Width"));
        column->Order = requiredInt(e, QStringLiteral("Order"));
        const QString sort = e.attribute(QStringLiteral("Sort"));
        // The match is exact: "asc", or any other text, means no sorting and raises no error.
        column->Sort = sort == QLatin1String("ASC")    ? TqmSort::stASC
                       : sort == QLatin1String("DESC") ? TqmSort::stDESC
                                                       : TqmSort::stNone;
        column->TextColor = e.attribute(QStringLiteral("TextColor")).trimmed();
        column->FontBold = isTrue(e, QStringLiteral("FontBold"));
        column->IsFixed = isTrue(e, QStringLiteral("IsFixed"));
        column->IsPK = isTrue(e, QStringLiteral("IsPK"));
        column->IsScrollFixed = isTrue(e, QStringLiteral("IsScrollFixed"));
        column->Summary = e.attribute(QStringLiteral("Summary")).trimmed();
        column->DisplayFormat = e.attribute(QStringLiteral("DisplayFormat")).trimmed();

        const QDomElement filter = e.firstChildElement(QStringLiteral("Filter"));
        // A Filter without FilterType is treated as no filter at all, so its other attributes are
        // not read and its Order may be missing. With a FilterType, Order is required and must be
        // an integer.
        if (!filter.isNull() && filter.hasAttribute(QStringLiteral("FilterType"))) {
            column->HasFilter = true;
            column->FilterType =
                XMLConditionTypeToTqmConditonType(filter.attribute(QStringLiteral("FilterType")));
            column->IsQuickFilter = isTrue(filter, QStringLiteral("IsQuickFilter"));
            column->FilterOrder = requiredInt(filter, QStringLiteral("Order"));
            column->IsKeyWordSearch = isTrue(filter, QStringLiteral("KeyWordSearch"));
            column->ReferListSettingID = filter.attribute(QStringLiteral("ReferListSettingID"));
            if (!column->ReferListSettingID.isEmpty()) {
                const TqmReferListSettingInfo* refer =
                    m_listSetting->GetReferListSetting(column->ReferListSettingID);
                if (!refer)
                    throw TqmException(
                        QStringLiteral("没有发现参照列表 \"%1\"").arg(column->ReferListSettingID));
                // The texts are copied into the column, so whoever uses the column needs no access
                // to the refer lists.
                column->ReferSql = refer->ReferSql;
                column->ReferListKeyFieldNames = refer->ReferListKeyFieldNames;
                column->ReferListNameField = refer->ReferListNameField;
                column->ReferListColumns = refer->ReferListColumns;
            }
        }
        if (!column->Summary.isEmpty()) {
            IsSummary = true;
            // SummaryFormat is read just for a column that has a Summary; without one it stays
            // empty even if the file gives it.
            column->SummaryFormat = e.attribute(QStringLiteral("SummaryFormat"));
        }
        AddColumn(column.release());
    }

    // Runs after the column loop because each condition keeps a pointer to a column already added.
    for (QDomElement e = ui.firstChildElement(QStringLiteral("DefaultCondition")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("DefaultCondition"))) {
        const QString columnId = e.attribute(QStringLiteral("ColumnID"));
        TqmListColumnInfo* column = GetColumnByID(columnId);
        // A condition on no column could never be applied; the definition is
        // broken, so it is refused rather than silently filtering nothing.
        if (!column)
            throw TqmException(QStringLiteral("默认条件的列 \"%1\" 不存在").arg(columnId));
        auto condition = std::make_unique<TqmListCondition>();
        condition->Column = column;
        condition->ConditionType =
            XMLConditionTypeToTqmConditonType(e.attribute(QStringLiteral("ConditionType")));
        condition->Operator = XMLOperatorToOperatorKind(e.attribute(QStringLiteral("Operator")));
        if (isRelativeDate(condition->Operator)) {
            QDateTime start, end;
            // The range is worked out once, while loading, and stored as two fixed values. It does
            // not move on with the clock while this object lives, and any Value1 or Value2 in the
            // file is ignored for such an operator.
            GetRangeDate(condition->Operator, start, end);
            condition->AddValue(start);
            condition->AddValue(end);
        } else {
            // Values are kept as the text in the file. An attribute that is present but empty
            // still adds a value, an absent one adds none, so Count() ends at 0, 1 or 2.
            for (const QString& name : {QStringLiteral("Value1"), QStringLiteral("Value2")})
                if (e.hasAttribute(name))
                    condition->AddValue(e.attribute(name));
        }
        AddCondition(condition.release());
    }
}

TqmListColumnInfo* TqmListInfo::GetColumnByID(const QString& id) const
{
    return m_columnHash.ValueOf(id);
}

TqmListFieldInfo* TqmListInfo::GetFieldByID(const QString& id) const
{
    return m_fieldHash.ValueOf(id);
}

void TqmListInfo::AddField(TqmListFieldInfo* field)
{
    // Takes ownership at once: if the hash refuses a duplicate ID by throwing, the field is
    // deleted here and the caller must not touch it again. The hash comes before the list, so a
    // refused field never reaches m_fields.
    std::unique_ptr<TqmListFieldInfo> owned(field);
    m_fieldHash.Add(field->FieldID, field);
    m_fields.append(owned.release());
}

void TqmListInfo::AddColumn(TqmListColumnInfo* column)
{
    std::unique_ptr<TqmListColumnInfo> owned(column);
    m_columnHash.Add(column->ColumnID, column);
    // Field() resolves the FieldID through this pointer, so the column is usable only while this
    // TqmListInfo exists.
    column->m_owner = this;
    m_columns.append(owned.release());
    // If several columns are marked IsPK, the last one added wins.
    if (column->IsPK)
        m_columnPK = column;
    if (!column->Summary.isEmpty())
        IsSummary = true;
}

void TqmListInfo::AddCondition(TqmListCondition* condition)
{
    // There is no check for duplicates: several conditions may stand on one column, and
    // ClearConditions with its ID removes them all.
    m_conditions.append(condition);
}

void TqmListInfo::ClearConditions()
{
    qDeleteAll(m_conditions);
    m_conditions.clear();
}

void TqmListInfo::ClearConditions(const QString& columnId)
{
    // Goes backwards because removeAt shifts the later entries down. With conditions on A, A, B, a
    // forward loop clearing A would remove index 0, move the second A there and go on to index 1,
    // missing it; backwards, indexes 1 and 0 are both removed.
    for (int i = m_conditions.size() - 1; i >= 0; --i) {
        const TqmListCondition* c = m_conditions.at(i);
        if (c->Column && c->Column->ColumnID == columnId) {
            delete c;
            m_conditions.removeAt(i);
        }
    }
}

QString TqmListInfo::ConditionField(const TqmListFieldInfo& field, const TqmValueType** type)
{
    // Expression and type are chosen as a pair, so a value is never compared under the type of the
    // other expression. The type pointer is written without a check and must not be null.
    if (field.IsReferFilter()) {
        *type = field.ReferFieldType;
        return field.ReferField;
    }
    *type = field.WhereFieldType;
    return field.WhereField;
}

// ---------------------------------------------------------------------------

QString ListDefinitionPath(const QString& xmlConfigFile)
{
    QString relative = xmlConfigFile;
    relative.replace(u'\\', u'/');
    // With a program folder /opt/app/bin, "..\Setting\List\StockList.xml" becomes
    // /opt/app/bin/../Setting/List/StockList.xml and then /opt/app/Setting/List/StockList.xml. The
    // cleaning works on the text alone and does not look whether the file exists.
    return QDir::cleanPath(QDir(TqmAppPaths::ProgramDir()).filePath(relative));
}

QList<TqmReferListColumn> ParseReferListColumns(const QString& text)
{
    // A group needs exactly three parts without commas or braces inside. Anything else is skipped
    // without an error, so "{Name,Name}{Code,Code,80}" gives one column, Code, at index 0.
    static const QRegularExpression group(QStringLiteral("\\{([^,{}]*),([^,{}]*),([^,{}]*)\\}"));
    QList<TqmReferListColumn> columns;
    auto it = group.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // A width that is not a number converts to 0 and a negative one is raised to 0, so "x" and
        // "-5" both give 0.
        columns.append({m.captured(1).trimmed(), m.captured(2).trimmed(),
                        qMax(0, m.captured(3).trimmed().toInt())});
    }
    return columns;
}

int ReferListSearchIndex(const QList<TqmReferListColumn>& columns)
{
    // The first match wins, and the index counts the groups that were parsed. AssignReferList
    // stores it as SearchFieldIndex; at -1 the combo box's search returns before filtering, so
    // typed text picks no row.
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).FieldName.toUpper() == QLatin1String("PINYINCOLUMN"))
            return i;
    return -1;
}
