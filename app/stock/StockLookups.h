#pragma once
// The look-ups the purchase windows share: suppliers (with their usual
// contact), a supplier's contacts, stock products, and the code-and-name
// look-ups of rooms, staff and payment methods; set up and loaded the same
// way in every window. A failed load is shown to the user (title "提示") and
// the look-up keeps the rows it had.
#include "CommonList.h"

#include <QString>

class QWidget;
class TqmLookupComboBox;
class TqmLookupTreeView;

namespace StockLookups {

void SetupSupplier(TqmLookupComboBox* lookup);
void SetupContact(TqmLookupComboBox* lookup);
// The stock products with the room's quantity, captioned as the window
// names it (a count calls it its book quantity).
void SetupProduct(TqmLookupComboBox* lookup,
                  const QString& quantityCaption = QStringLiteral("现有库存量"));
// A look-up of rows with CodeName, keyed by keyField.
void SetupCodeName(TqmLookupComboBox* lookup, const QString& keyField, const QString& caption);

// Live suppliers plus the one named (even from the recycle bin).
bool LoadSuppliers(TqmDataSource& source, const QString& includeID, QWidget* parent);
bool LoadContacts(TqmDataSource& source, const QString& supplierID, QWidget* parent);

// The rooms, the staff and the ordinary departments into their look-ups,
// the value given kept (even from the recycle bin) and chosen.
void LoadRooms(TqmLookupComboBox* lookup, TqmDataSource& source, const QString& keep);
void LoadEmployees(TqmLookupComboBox* lookup, TqmDataSource& source, const QString& keep);
void LoadDepartments(TqmLookupTreeView* tree, TqmDataSource& source, const QString& keep);

// What choosing a contact fills in: its mobile phone and its address.
struct TContactReach {
    QString Phone;
    QString Address;
};
TContactReach ContactPhoneAddress(const QString& contactID);

} // namespace StockLookups
