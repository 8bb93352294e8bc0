/*
 * Prepares the look-up boxes of the stock windows: their columns, their rows and the button that
 * adds a missing record. The Setup functions describe the columns, while the Load functions fill a
 * TqmDataSource; those for rooms, employees and departments also hand the rows to the control and
 * restore the kept key. TLookupAdds handles a press of the add button: it opens the record's
 * window, reloads the lists and selects the new key. During that press offer and Note share
 * m_runningType and m_saved, so a save announced by message is found even when the window returns
 * no key.
 */
#include "StockLookups.h"

#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmSupplierService.h"
#include "qmWindows.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QTableView>

namespace StockLookups {

namespace {

// Runs read and stores its result. If read throws a TqmException the assignment never happens, so
// source keeps its former rows, the user sees the message and the caller gets false. True means
// that the read did not throw, not that there are rows.
template <class Load>
bool load(TqmDataSource& source, QWidget* parent, Load&& read)
{
    try {
        source.DataSet = read();
        return true;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
        return false;
    }
}

// Every look-up of the stock windows finds its rows as the front desk does:
// by code, name or the name's pinyin initials, held in a hidden last column.
const QString kSearchColumn = QStringLiteral("{,PinyinColumn,0}");

void setup(TqmLookupComboBox* lookup, const QString& key, const QString& columns)
{
    // A column is written as {caption,field,width}. With "{仓库,CodeName,200}" the box gets
    // "{仓库,CodeName,200}{,PinyinColumn,0}", where width 0 hides the search column.
    lookup->Properties().AssignReferList(key, columns + kSearchColumn);
    lookup->setMinimumHeight(44);
}

} // namespace

void SetupSupplier(TqmLookupComboBox* lookup)
{
    setup(lookup, QStringLiteral("SupplierID"),
          QStringLiteral("{供应商,CodeName,200}{类别,SupplierTypeName,90}"
                         "{联系人,SupplierContact,80}{电话,ContactTelePhone,100}"));
}

void SetupContact(TqmLookupComboBox* lookup)
{
    // A supplier's contacts are few and have no code: found by name.
    lookup->Properties().AssignReferList(
        QStringLiteral("ContactID"),
        QStringLiteral("{联系人,Contact,100}{手机,MobilePhone,100}{地址,Address,160}"));
    // Counts the columns from 0, so 0 is Contact; putting another column first above would change
    // what is searched. This box bypasses setup and so has no pinyin column.
    lookup->Properties().SearchFieldIndex = 0;
    lookup->setMinimumHeight(44);
}

void SetupProduct(TqmLookupComboBox* lookup, const QString& quantityCaption)
{
    setup(lookup, QStringLiteral("ProductID"),
          QStringLiteral("{货品,Name,140}{编号,Code,70}{货品分类,CategoryName,90}"
                         "{仓库,StockName,80}{计量单位,UnitName,60}{%1,BookQuantity,80}")
              .arg(quantityCaption));
}

void SetupCodeName(TqmLookupComboBox* lookup, const QString& keyField, const QString& caption)
{
    setup(lookup, keyField, QStringLiteral("{%1,CodeName,200}").arg(caption));
    // With a single visible column a header row would add nothing.
    lookup->PopupGrid()->horizontalHeader()->hide();
}

bool LoadSuppliers(TqmDataSource& source, const QString& includeID, QWidget* parent)
{
    return load(source, parent, [&] {
        // No key gives an empty list rather than a list holding one empty key.
        return TSupplierService::GetSupplierViewAll(includeID.isEmpty() ? QStringList()
                                                                        : QStringList{includeID});
    });
}

bool LoadContacts(TqmDataSource& source, const QString& supplierID, QWidget* parent)
{
    return load(source, parent,
                [&] { return TSupplierService::GetContactBySupplierID(supplierID); });
}

namespace {

// The list goes in before the value, so the key is set against the new rows. It is passed as a
// bare pointer and source remains the owner. An empty key is passed as a null value, not as an
// empty string.
void choose(TqmLookupComboBox* lookup, const TqmDataSource& source, const QString& keep)
{
    lookup->SetListSource(source.DataSet.get());
    lookup->SetEditValue(keep.isEmpty() ? QVariant() : QVariant(keep));
}

} // namespace

void LoadRooms(TqmLookupComboBox* lookup, TqmDataSource& source, const QString& keep)
{
    // When the loader returns false the box is not touched and keeps its list and value.
    if (TqmCommonList::LoadDataStockList(source, {keep}))
        choose(lookup, source, keep);
}

void LoadEmployees(TqmLookupComboBox* lookup, TqmDataSource& source, const QString& keep)
{
    if (TqmCommonList::LoadDataEmployeeList(source, QString(), {keep}))
        choose(lookup, source, keep);
}

void LoadDepartments(TqmLookupTreeView* tree, TqmDataSource& source, const QString& keep)
{
    if (!TqmCommonList::LoadDataDepartmentList(source, QStringLiteral("NORMAL_DPT"), {keep}))
        return;
    // As in choose, rows first and then the key; here an empty key is passed on as it is.
    tree->SetListSource(source.DataSet.get());
    tree->SetKeyFieldValue(keep);
}

// A contact that is not found gives an empty phone and address. Unlike the Load functions above,
// this catches nothing, so an exception of the read reaches the caller.
TContactReach ContactPhoneAddress(const QString& contactID)
{
    TqmDataSetPtr row = TSupplierService::GetContactByID(contactID);
    if (row->IsEmpty())
        return {};
    row->First();
    // A contact reached by a landline only keeps it as the telephone.
    const QString mobile = row->AsString(QStringLiteral("MobilePhone"));
    return {mobile.isEmpty() ? row->AsString(QStringLiteral("TelePhone")) : mobile,
            row->AsString(QStringLiteral("Address"))};
}

// The window is also the QObject parent and deletes this object with itself. The reload callable
// has to refresh the list of the look-up concerned, since a new key is selected right after it.
TLookupAdds::TLookupAdds(QWidget* window, std::function<void()> reload)
    : QObject(window)
    , m_window(window)
    , m_reload(std::move(reload))
{
}

void TLookupAdds::OfferRoom(TqmLookupComboBox* lookup)
{
    offer(lookup, QStringLiteral("TfmStock"), QStringLiteral("wmStock"));
}

void TLookupAdds::OfferEmployee(TqmLookupComboBox* lookup, const TqmLookupTreeView* department)
{
    // The department is read at each press, not now, so the new employee starts with the one
    // chosen at that time. Without a tree the parameter is sent with an empty value. The tree must
    // live as long as the button can be pressed.
    offer(lookup, QStringLiteral("TfmEmployee"), QStringLiteral("wmEmployee"), [department] {
        return QStringList{QStringLiteral("DepartmentID=") +
                           (department ? department->KeyFieldValue() : QString())};
    });
}

void TLookupAdds::OfferDepartment(TqmLookupTreeView* tree)
{
    offer(tree, QStringLiteral("TfmDepartment"), QStringLiteral("wmDepartment"));
}

void TLookupAdds::OfferSupplier(TqmLookupComboBox* lookup)
{
    offer(lookup, QStringLiteral("TfmSupplier"), QStringLiteral("wmSupplier"));
}

void TLookupAdds::offer(TqmLookupEdit* lookup, const QString& formClass, const QString& dataType,
                        std::function<QStringList()> params)
{
    lookup->PopupEditButtonOption().SetAddButton(true);
    connect(lookup, &TqmLookupEdit::OnPopupEditBtnClick, this,
            [this, lookup, formClass, dataType,
             params = std::move(params)](TqmPopupEditButtonType type) {
                // A set m_runningType means that an add is still under way, and a second press is
                // ignored.
                if (type != TqmPopupEditButtonType::pbtnAdd || !m_runningType.isEmpty())
                    return;
                TqmGuarded(m_window, [&] {
                    // Set before the window opens because Note accepts messages only while it is
                    // set; m_saved is cleared so that a key from an earlier press cannot be
                    // selected.
                    m_runningType = dataType;
                    m_saved.clear();
                    // Clears the mark on an exception too; otherwise every later press would be
                    // ignored.
                    const auto done = qScopeGuard([this] { m_runningType.clear(); });
                    const QStringList given = params ? params() : QStringList();
                    QString id = TqmEntityForm::NewEntity(formClass, params ? &given : nullptr);
                    // The messages of saves made just before that window
                    // closed are still on their way: they are its own.
                    QCoreApplication::sendPostedEvents(m_window, WM_NotityDataUpdate);
                    // The key returned by the window comes first; the noted one stands in when
                    // that is empty.
                    if (id.isEmpty())
                        id = m_saved;
                    // Cleared before the reload, so that messages arriving from here on are no
                    // longer taken for this add.
                    m_runningType.clear();
                    if (id.isEmpty())
                        return;
                    // Listed first, then chosen as a pick of the user's: the
                    // window follows the choice as it follows a tap.
                    m_reload();
                    // The two controls set their key through different methods, so the kind is
                    // found at run time.
                    if (auto* tree = qobject_cast<TqmLookupTreeView*>(lookup))
                        tree->SetKeyFieldValue(id);
                    else if (auto* box = qobject_cast<TqmLookupComboBox*>(lookup))
                        box->SetEditValue(id);
                });
            });
}

void TLookupAdds::Note(const TqmDataMessage& message)
{
    // The window opened by the press is modal: while it is up, a save of its
    // kind is its own.
    if (!m_runningType.isEmpty() && message.DataType == m_runningType && !message.Data.isEmpty() &&
        message.OperatorType != u"DELETE")
        m_saved = message.Data;
}

} // namespace StockLookups
