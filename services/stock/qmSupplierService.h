#pragma once
// Suppliers, the parties of purchase receipts, returns and payments: each
// belongs to a supplier type and has contacts, one of them its normal
// contact. Every operation uses the calling thread's session; a returned
// dataset belongs to the caller.
#include "qmDataSet.h"

#include <QString>
#include <QStringList>

class TSupplierService {
public:
    static TqmDataSetPtr GetSupplierByID(const QString& supplierID);
    // Empty when unknown.
    static QString GetSupplierNameByID(const QString& supplierID);
    // With SupplierTypeName, and Contact, TelePhone and Email of the normal
    // contact (empty when it has none); one row at most.
    static TqmDataSetPtr GetSupplierViewByID(const QString& supplierID);
    // Live suppliers, plus those listed even when recycled (their names
    // marked), with CodeName, SupplierTypeName, SupplierContact,
    // ContactTelePhone, Email and Address of the normal contact, and
    // PinyinColumn; by code.
    static TqmDataSetPtr GetSupplierViewAll(const QStringList& includeIds = QStringList());
    static TqmDataSetPtr GetSupplierTypeViewAll(const QStringList& includeIds = QStringList());
    static TqmDataSetPtr GetSupplierTypeByID(const QString& supplierTypeID);
    static TqmDataSetPtr GetContactBySupplierID(const QString& supplierID);
    static TqmDataSetPtr GetContactByID(const QString& contactID);
    // The normal contact; where several are marked, the last one by key
    // wins. Empty when none is marked; a failing read raises.
    static QString GetNormalContactID(const QString& supplierID);
    // The rows, a new one with a key from "SupplierType"; joins the caller's
    // transaction. True, or the error.
    static bool SaveSupplierType(TqmDataSet* typeDs);
    // The supplier (a new one gets a key from "Supplier") and its contacts
    // (keys from "SupplierContact", all given the supplier's key), in one
    // transaction joining the caller's. A single normal contact is the
    // window's concern. True, or the error.
    static bool SaveSupplier(TqmDataSet* supplierDs, TqmDataSet* contactDs);
};
