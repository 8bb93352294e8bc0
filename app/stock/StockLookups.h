#pragma once
// The look-ups the purchase windows share: suppliers (with their usual
// contact), a supplier's contacts, stock products, and the code-and-name
// look-ups of rooms, staff and payment methods; set up and loaded the same
// way in every window. A failed load is shown to the user (title "提示") and
// the look-up keeps the rows it had.
#include "CommonList.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TqmDataMessage;
class TqmLookupComboBox;
class TqmLookupEdit;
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

// The "新增" at the foot of a document window's look-ups, and what the window
// does with a row of a look-up's kind saved while it is open. The press opens
// the window that makes such a row on a new one, modally; the row saved there
// is listed and chosen, since the user made it for this document, and the
// choice counts as the document's edit. A row saved in any other window is
// only listed (the window reloads its look-ups on the data-change message)
// and the document keeps its choice: a save elsewhere never changes an open
// document behind its user's back.
class TLookupAdds : public QObject {
public:
    // Owned by the document window, whose messages it shows; reload lists
    // the rows of its look-ups again, each keeping its choice.
    TLookupAdds(QWidget* window, std::function<void()> reload);

    // "新增" under the drop-down of a room, a person (the new one proposed
    // in the document's department, when it has one), a department or a
    // supplier look-up.
    void OfferRoom(TqmLookupComboBox* lookup);
    void OfferEmployee(TqmLookupComboBox* lookup, const TqmLookupTreeView* department);
    void OfferDepartment(TqmLookupTreeView* tree);
    void OfferSupplier(TqmLookupComboBox* lookup);

    // Every data-change message the window gets passes here first: the last
    // row a running "新增" saved counts when its window closes on a blank
    // new row ("保存并新增").
    void Note(const TqmDataMessage& message);

private:
    // formClass makes the row ("TfmStock") and its save sends dataType
    // ("wmStock"); params are read at the press.
    void offer(TqmLookupEdit* lookup, const QString& formClass, const QString& dataType,
               std::function<QStringList()> params = {});

    QWidget* m_window;
    std::function<void()> m_reload;
    QString m_runningType;
    QString m_saved;
};

} // namespace StockLookups
