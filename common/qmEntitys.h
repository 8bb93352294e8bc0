#pragma once
// The entity model: which table holds each business object, its key, its
// detail tables, the fields that name a row and the tables that refer to it.
// The generic rules (delete with a reference check, the recycle bin, master
// lists) read it instead of knowing every table. It comes from
// Setting/Entity/Entitys.xml and is read once per process.
//
// Names of entities, tables and columns from the file are later pasted into
// SQL as identifiers (they cannot be bound), so the file is refused when one
// of them is not a plain identifier.
#include "qmHash.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

class QXmlStreamReader;

enum class TqmEntityType {
    etDataEntity, // master data, restorable from the recycle bin
    etBizEntity   // business documents
};

class TqmEntityField {
public:
    QString Name; // upper case
    QString Description;
};

class TqmEntityTable {
public:
    QString PK;   // the key column
    QString FK;   // in a detail table: the column that holds the master's key
    QString Name; // upper case
    std::vector<std::unique_ptr<TqmEntityField>> Fields;

    // The field of that name, letter case ignored; nullptr when absent.
    TqmEntityField* GetFieldByName(const QString& name) const;
    // Appends and files the field; a name already present is an error.
    void AddField(std::unique_ptr<TqmEntityField> field);

private:
    TqmHash<TqmEntityField> m_fieldIndex;
};

class TqmEntityRelation {
public:
    QString RelationTable;  // upper case: a table that refers to the entity
    QString RelationEntity; // upper case: the entity that owns RelationTable
    QString RFK;            // as written: the column of RelationTable holding the key
};

class TqmEntity {
public:
    QString Description;
    QString Name; // upper case
    QString NotifyMessageType;
    TqmEntityType EntityType = TqmEntityType::etDataEntity;
    std::unique_ptr<TqmEntityTable> MasterTable;
    std::vector<std::unique_ptr<TqmEntityTable>> Tables; // detail tables
    std::vector<std::unique_ptr<TqmEntityRelation>> Relations;

    // The detail table of that name, letter case ignored; the master table
    // is not among them.
    TqmEntityTable* GetTableByName(const QString& name) const;
    void AddTable(std::unique_ptr<TqmEntityTable> table);

private:
    TqmHash<TqmEntityTable> m_tableIndex;
};

class TqmEntitys {
public:
    TqmEntitys() = default;
    TqmEntitys(const TqmEntitys&) = delete;
    TqmEntitys& operator=(const TqmEntitys&) = delete;

    // The process-wide model, loaded from Setting/Entity/Entitys.xml on the
    // first call. A file that fails to load leaves no model: that call and
    // every later one raise the same error, so a half-read model (missing
    // relations) never lets the delete checks pass.
    static TqmEntitys& GetEntitys();
    // Drops the process-wide model and its failure; the next GetEntitys reads
    // the file again.
    static void ReleaseEntitys();
    // Where the process-wide model is read from.
    static QString EntitysFile();

    // Reads the model from a file, replacing what was there. An empty name
    // does nothing and gives false. Any fault raises
    // "加载实体配置文件[ file ]失败,reason" and leaves the model empty.
    bool LoadFromXML(const QString& xmlFile);

    // The entity of that name, letter case ignored; nullptr when absent.
    TqmEntity* GetEntityByName(const QString& name) const;
    // The entities of one type in file order; the model keeps owning them.
    QList<TqmEntity*> GetDataEntitys() const;
    QList<TqmEntity*> GetBizEntitys() const;

    const std::vector<std::unique_ptr<TqmEntity>>& Entitys() const { return m_entitys; }

private:
    void clear();
    void parserEntitys(QXmlStreamReader& xml);
    std::unique_ptr<TqmEntity> ParserEntity(QXmlStreamReader& xml);
    std::unique_ptr<TqmEntityTable> ParserTable(QXmlStreamReader& xml);
    std::unique_ptr<TqmEntityField> ParserField(QXmlStreamReader& xml);
    std::unique_ptr<TqmEntityRelation> ParserRelation(QXmlStreamReader& xml);
    QList<TqmEntity*> entitysOfType(TqmEntityType type) const;

    std::vector<std::unique_ptr<TqmEntity>> m_entitys;
    TqmHash<TqmEntity> m_entityIndex;
};
