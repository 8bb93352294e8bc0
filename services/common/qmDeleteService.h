#pragma once
// Rows that other business rows refer to must not disappear: the reference
// check reads the entity model, a referenced row goes to the recycle bin
// (IsDelete = 1 with its DeleteTime) together with its detail rows, and only
// an unreferenced row is erased.
#include "qmDataSet.h"

#include <QString>

class TDeleteService {
public:
    // True when a relation of the entity has a row referring to the entity's
    // row; message gets the row's description and its references. With
    // checkAll false it stops at the first referring relation. An unknown
    // entity raises "没有发现实体[%s]".
    static bool CheckEntityRef(const QString& entity, const QString& entityID, QString& message,
                               bool checkAll = false);
    // Marks the master row and its detail rows deleted, now.
    static bool RecycleEntityData(const QString& entity, const QString& entityID);
    // Brings them back (DeleteTime stays as it was).
    static bool UnRecycleEntityData(const QString& entity, const QString& entityID);
    // Erases the master row and its detail rows.
    static bool DeleteEntityData(const QString& entity, const QString& entityID);
    // Erases them only when nothing refers to the row, checked under the
    // row's write lock inside the transaction (joined or its own), so a
    // reference another station added since the user was asked is never
    // left dangling. False, with nothing erased and the references in
    // message, when the row is referenced now.
    static bool DeleteUnreferencedEntityData(const QString& entity, const QString& entityID,
                                             QString& message);
    // Whether a live row of the child table refers to the master row.
    static bool ExistChildEntity(const QString& childEntity, const QString& fkName,
                                 const QString& masterEntityID);
    // The entity's rows in the recycle bin.
    static TqmDataSetPtr GetRecycleData(const QString& entity);
};
