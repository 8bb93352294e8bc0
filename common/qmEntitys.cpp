/*
 * Reads the entity model from XML and answers lookups by name or type. The process-wide accessor
 * loads it under a lock on first use and remembers a failed load, while the loader walks root,
 * entity, table and field in one forward pass, each parser consuming its own element. Vectors own
 * the parsed objects and keep file order; the hashes beside them hold bare pointers keyed by
 * upper-case name. Lookups therefore raise their argument to upper case, and whatever they return
 * lives only as long as the model.
 */
#include "qmEntitys.h"

#include "qmAppPaths.h"
#include "qmException.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <mutex>

namespace {

QString attribute(const QXmlStreamReader& xml, QLatin1StringView name)
{
    // An absent attribute reads as empty text, so checkedName treats a missing name and an empty
    // one alike.
    return xml.attributes().value(name).toString();
}

// Names end up in SQL text as identifiers; anything but a plain (possibly
// qualified) identifier could change the statement.
QString checkedName(const QString& name, bool mayBeEmpty = false)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    if (name.isEmpty() && mayBeEmpty)
        return name;
    // "T_Stock" and "main.T_Stock" pass; "1Stock" and "Stock Item" raise.
    if (!identifier.match(name).hasMatch())
        throw TqmException(QStringLiteral("\"%1\"不是有效的表名或字段名").arg(name));
    return name;
}

} // namespace

// ---- TqmEntityTable, TqmEntity

TqmEntityField* TqmEntityTable::GetFieldByName(const QString& name) const
{
    return m_fieldIndex.ValueOf(name.toUpper());
}

void TqmEntityTable::AddField(std::unique_ptr<TqmEntityField> field)
{
    // The name must already be in upper case, since GetFieldByName searches for the raised text.
    // Indexing comes before the move, which empties the local pointer; the object itself stays put
    // when the vector grows.
    m_fieldIndex.Add(field->Name, field.get());
    Fields.push_back(std::move(field));
}

TqmEntityTable* TqmEntity::GetTableByName(const QString& name) const
{
    return m_tableIndex.ValueOf(name.toUpper());
}

void TqmEntity::AddTable(std::unique_ptr<TqmEntityTable> table)
{
    m_tableIndex.Add(table->Name, table.get());
    Tables.push_back(std::move(table));
}

// ---- TqmEntitys: the process-wide model

namespace {
std::mutex g_modelLock;
std::unique_ptr<TqmEntitys> g_model;
QString g_modelFailure; // the error of a failed load, raised again on every call
} // namespace

TqmEntitys& TqmEntitys::GetEntitys()
{
    // Held through the whole load, so threads arriving during the first call wait for one model
    // instead of each reading the file. The returned reference is used after the lock is gone.
    std::lock_guard lock(g_modelLock);
    if (!g_modelFailure.isEmpty())
        throw TqmException(g_modelFailure);
    if (!g_model) {
        auto model = std::make_unique<TqmEntitys>();
        try {
            model->LoadFromXML(EntitysFile());
        } catch (const TqmException& e) {
            // LoadFromXML puts its own prefix before the reason, so this text is never empty and
            // can serve as the failure flag.
            g_modelFailure = e.message();
            throw;
        }
        // Published only once fully loaded; a throw above destroys the local model instead.
        g_model = std::move(model);
    }
    return *g_model;
}

// Ends the life of every reference and pointer taken from the model, so callers must have let go
// of them first.
void TqmEntitys::ReleaseEntitys()
{
    std::lock_guard lock(g_modelLock);
    g_model.reset();
    g_modelFailure.clear();
}

QString TqmEntitys::EntitysFile()
{
    return QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Entity/Entitys.xml"));
}

// ---- loading

bool TqmEntitys::LoadFromXML(const QString& xmlFile)
{
    if (xmlFile.isEmpty())
        return false;
    clear();
    try {
        QFile file(xmlFile);
        if (!file.open(QIODevice::ReadOnly))
            throw TqmException(QStringLiteral("文件不存在或无法读取"));
        QXmlStreamReader xml(&file);
        parserEntitys(xml);
    } catch (const TqmException& e) {
        // Entities read before the fault are already listed, so they are dropped too.
        clear();
        throw TqmException(
            QStringLiteral("加载实体配置文件[ %1 ]失败,%2").arg(xmlFile, e.message()));
    }
    return true;
}

void TqmEntitys::clear()
{
    // The index goes first because its pointers refer to objects the vector is about to free.
    m_entityIndex.Clear();
    m_entitys.clear();
}

void TqmEntitys::parserEntitys(QXmlStreamReader& xml)
{
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1StringView("Entity")) {
                std::unique_ptr<TqmEntity> entity = ParserEntity(xml);
                m_entityIndex.Add(entity->Name, entity.get());
                m_entitys.push_back(std::move(entity));
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // Read to the end: a fault after the last entity spoils the file too.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // readNextStartElement gives false both at a closing tag and on a fault, so the loops above
    // end quietly either way; this check tells the two apart and reports the position.
    if (xml.hasError())
        throw TqmException(QStringLiteral("第%1行第%2列：%3")
                               .arg(xml.lineNumber())
                               .arg(xml.columnNumber())
                               .arg(xml.errorString()));
}

std::unique_ptr<TqmEntity> TqmEntitys::ParserEntity(QXmlStreamReader& xml)
{
    auto entity = std::make_unique<TqmEntity>();
    entity->Name = checkedName(attribute(xml, QLatin1StringView("Name")).toUpper());
    // Only the exact word makes a business entity.
    entity->EntityType = attribute(xml, QLatin1StringView("Type")) == QLatin1StringView("BizEntity")
                             ? TqmEntityType::etBizEntity
                             : TqmEntityType::etDataEntity;
    entity->NotifyMessageType = attribute(xml, QLatin1StringView("NotifyMessageType"));
    entity->Description = attribute(xml, QLatin1StringView("Description"));
    while (xml.readNextStartElement()) {
        // A view into the reader's own text, so it is compared before a parser moves the reader
        // on.
        const auto name = xml.name();
        // A second MasterTable matches no branch and is skipped: the first one stands.
        if (name == QLatin1StringView("MasterTable") && !entity->MasterTable)
            entity->MasterTable = ParserTable(xml);
        else if (name == QLatin1StringView("Table"))
            entity->AddTable(ParserTable(xml));
        else if (name == QLatin1StringView("Relation"))
            entity->Relations.push_back(ParserRelation(xml));
        else
            xml.skipCurrentElement();
    }
    // Every rule that reads the model starts from the master table.
    if (!xml.hasError() && !entity->MasterTable)
        throw TqmException(QStringLiteral("实体[%1]没有主表").arg(entity->Name));
    return entity;
}

std::unique_ptr<TqmEntityTable> TqmEntitys::ParserTable(QXmlStreamReader& xml)
{
    auto table = std::make_unique<TqmEntityTable>();
    table->Name = checkedName(attribute(xml, QLatin1StringView("Name")).toUpper());
    // Keys may be left out and keep their letter case, unlike the table name.
    table->PK = checkedName(attribute(xml, QLatin1StringView("PK")), true);
    table->FK = checkedName(attribute(xml, QLatin1StringView("FK")), true);
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1StringView("Field"))
            table->AddField(ParserField(xml));
        else
            xml.skipCurrentElement();
    }
    return table;
}

std::unique_ptr<TqmEntityField> TqmEntitys::ParserField(QXmlStreamReader& xml)
{
    auto field = std::make_unique<TqmEntityField>();
    field->Name = checkedName(attribute(xml, QLatin1StringView("Name")).toUpper());
    field->Description = attribute(xml, QLatin1StringView("Description"));
    // Moves to the closing tag, so the caller's loop continues with the next sibling.
    xml.skipCurrentElement();
    return field;
}

std::unique_ptr<TqmEntityRelation> TqmEntitys::ParserRelation(QXmlStreamReader& xml)
{
    auto relation = std::make_unique<TqmEntityRelation>();
    relation->RelationTable =
        checkedName(attribute(xml, QLatin1StringView("RelationTable")).toUpper());
    // Required here, while a table's PK and FK are optional.
    relation->RFK = checkedName(attribute(xml, QLatin1StringView("RFK")));
    relation->RelationEntity =
        checkedName(attribute(xml, QLatin1StringView("RelationEntity")).toUpper());
    // RelationEntity is not looked up, so a relation may name an entity that comes later in the
    // file.
    xml.skipCurrentElement();
    return relation;
}

// ---- lookups

TqmEntity* TqmEntitys::GetEntityByName(const QString& name) const
{
    return m_entityIndex.ValueOf(name.toUpper());
}

QList<TqmEntity*> TqmEntitys::entitysOfType(TqmEntityType type) const
{
    QList<TqmEntity*> result;
    // Walks the owning vector rather than the index, which keeps file order; each call builds a
    // new list.
    for (const auto& entity : m_entitys)
        if (entity->EntityType == type)
            result.append(entity.get());
    return result;
}

QList<TqmEntity*> TqmEntitys::GetDataEntitys() const
{
    return entitysOfType(TqmEntityType::etDataEntity);
}

QList<TqmEntity*> TqmEntitys::GetBizEntitys() const
{
    return entitysOfType(TqmEntityType::etBizEntity);
}
