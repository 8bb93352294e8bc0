#pragma once
// What every stock document window shares (receipts, returns, payments, and
// the issues, transfers and counts built the same way): the entry toolbar
// ("保存", "保存新增", "新增", "前一张", "后一张", "审核单据", the history
// list, "打印", "   关闭    "), the head with the document kind, the store and
// the audited mark, the number and date (a new date takes a number of its
// day), the footer with "制单:", "审核:", "确定(&S)" and "取消(&C)", the
// audit (saved first, as audited, so the stored operator stays; then the
// service's mark) and read-only state, and the operation log of a save.
//
// TfmSupplierDocForm adds the supplier party of purchase documents: the
// supplier, its contact (chosen or typed), phone, address, the person and
// the memo, with their look-ups.
#include "CommonList.h"
#include "EntryListForm.h"
#include "qmStockDocService.h"

#include <functional>

class QBoxLayout;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmLookupComboBox;
class TStockGoodsLines;
namespace StockLookups {
class TLookupAdds;
}

// A document's view on its row; null when the document is gone, and when it
// is of another entry type (the user is told "单据类型不正确!" and the type).
TqmDataSetPtr ReadDocumentView(TqmDataSetPtr view, const QString& entryType, QWidget* parent);

class TfmStockDocForm : public TfmEntryListForm {
    Q_OBJECT
public:
    // A tap selects a line's cell; a second tap (TStockLineGrid), a double
    // tap, F2 or typing edits it.
    static const QAbstractItemView::EditTriggers LineEditTriggers;

    ~TfmStockDocForm() override;

    bool IsChecked() const { return FIsChecked; }
    const QString& EntryType() const { return FEntryType; }

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

    QLabel* lblKind;
    QLabel* lblStore;
    QLabel* lblChecked;
    QLabel* lblDateCaption;
    QLabel* lblOperator;
    QLabel* lblChecker;
    QLineEdit* cxTextCode;
    QDateTimeEdit* cxDate;
    QPushButton* btnSave;
    QPushButton* btnSaveNew;
    QPushButton* btnNew;
    QPushButton* btnPrev;
    QPushButton* btnNext;
    QPushButton* btnCheck;
    QPushButton* btnHistory;
    QPushButton* btnPrint;
    QPushButton* btnClose;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The one-line summary of goods lines: the pieces joined by "; ", cut
    // at 190 characters followed by "..".
    static QString ProductMemo(const QStringList& pieces);
    // A line cell's text; setting makes the cell when it has none (editable
    // or not).
    static QString CellText(const QTableWidget* grid, int row, int column);
    static void SetCellText(QTableWidget* grid, int row, int column, const QString& text,
                            bool editable = true);
    // A button of at least 44 pixels at the end of the row.
    static QPushButton* MakeButton(QWidget* parent, QBoxLayout* bar, const QString& text,
                                   const char* name);

    struct TCaptions {
        QString Window;      // "采购入库"
        QString EntryTab;    // "采购入库单据"
        QString ListTab;     // "   采购入库历史清单   "
        QString Kind;        // "采购入库单"
        QString History;     // "入库历史清单"
        QString DateCaption; // "入库日期:"
    };

protected:
    TfmStockDocForm(QWidget* parent, const QString& entryType, const QString& permission,
                    const TCaptions& captions);

    // The entry page's column: toolbar and head are in, the window adds its
    // fields, lines and then the footer.
    QBoxLayout* EntryLayout() const { return m_page; }
    // Adds a button to the toolbar, before the stretch that keeps "关闭" right.
    QPushButton* AddToolButton(const QString& text, const char* name);
    // The line buttons and, under them, the grid of lines with the headers
    // given; the columns from firstHidden on are hidden.
    QTableWidget* AddLineGrid(const QString& addCaption, const QString& deleteCaption,
                              const QStringList& headers, int firstHidden, QPushButton*& addButton,
                              QPushButton*& deleteButton);
    // Adds the footer; extra sits after "审核:".
    void AddFooter(QWidget* extra = nullptr);
    // A caption and its control in a grid of fields, cells of two columns;
    // the caption's label.
    QLabel* AddField(QGridLayout* grid, int row, int col, const QString& caption, QWidget* control);

    // The audit mark of the service: TReceiveService::Checked and its kin.
    virtual void CheckDocument(const QString& id, bool checked) = 0;
    // Makes the window's own controls read-only too; call the base.
    virtual void SetReadOnly(bool readOnly);
    void ShowChecked();
    // A change the monitor cannot see (look-ups, cell widgets) counts.
    void MarkChanged();
    // The "新增" under the look-ups of rooms, people, departments and
    // suppliers: the row made there is chosen in its look-up, once the
    // look-ups were listed again (ReloadLookups, each keeping its choice).
    StockLookups::TLookupAdds* LookupAdds() const { return m_lookupAdds; }
    virtual void ReloadLookups() {}

    // Loading a document: DoLoadEntity reads its view (ReadView), then, with
    // the change monitor off and the window filling its controls, the head
    // (LoadHeader, then the window's LoadDocumentHead), then the lines and
    // what follows them (LoadDocumentLines). No window loads another way.
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    // The document's view; null or empty when the document is gone.
    virtual TqmDataSetPtr ReadView(const QString& id) = 0;
    virtual void LoadDocumentHead(const TqmDataSet& view) = 0;
    virtual void LoadDocumentLines(const QString& id, const TqmDataSet& view) = 0;

    // ClearEntity's part: no number kept, today and its number, the current
    // user as operator, no checker, editable.
    void ClearHeader();
    // DoLoadEntity's part from the document's view: number, date, operator
    // and checker names, the audit mark as read.
    void LoadHeader(const TqmDataSet& view);
    // The audit mark as read, for the service to check at the save.
    TStockDocKept Kept() const { return TStockDocKept{FKeptChecked}; }
    // Sets DocNo, DocDate and, while unaudited, OperatorID on the header row.
    void WriteHeader(TqmDataSet& head) const;
    // After a save: the saved number, the operator shown, the audit button,
    // and the operation log with the detail's tail (" 供应商:…").
    void AfterWrite(const QString& docNo, bool wasSaved, const QString& detailTail);
    // The words before the date in the log's detail: " 业务日期:" unless the
    // kind names its date itself (" 调拨日期:").
    void SetLogDateCaption(const QString& caption) { m_logDateCaption = caption; }
    // The toolbar of the documents priced at cost, in their own order and
    // words: previous, next, the history list, "新增", "保存并新增", "保存",
    // "单据审核", then the close button with its caption; they print nothing.
    void UseCostDocToolbar(const QString& prev, const QString& next, const QString& close);

    // The supplier (or other party) is checked by the window; these are the
    // number (given, and free in the table for the entry type, the shown
    // document's own number excepted) and the date, with their hints.
    bool ValidateNumberAndDate(const QString& table, const QString& dateHint);
    // Each line of the grid through checkLine, whose cell(column, hint) puts
    // a hint on the line's cell; false when any line got one.
    using TCellHint = std::function<void(int column, const QString& hint)>;
    bool ValidateLines(QTableWidget* grid,
                       const std::function<void(int row, const TCellHint& cell)>& checkLine);

    // The user's choice on a goods line, answered alike by every document:
    // nothing while the window fills its lines; else the window counts as
    // changed, and a line with a product is priced (price) at the factor of
    // its unit: a picked product takes the unit of its row in the view the
    // window reads for it (no row: the line stays as it is), a changed unit
    // its own factor.
    using TLinePricer = std::function<void(int row, const QString& product, int factor)>;
    void GoodsProductPicked(TStockGoodsLines* goods, int row,
                            const std::function<TqmDataSetPtr(const QString& product)>& view,
                            const TLinePricer& price);
    void GoodsUnitChanged(TStockGoodsLines* goods, int row, const TLinePricer& price);

    // "删除…项(&D)": the selected lines (or the current one) after the
    // question; beforeRemove sees each row before it goes. False when none
    // went.
    bool DeleteSelectedLines(QTableWidget* grid, const std::function<void(int row)>& beforeRemove);

    QString FEntryType;
    QString FDocNo;
    bool FIsChecked = false;
    bool FKeptChecked = false;
    bool FHasCheckPermission = false;
    // Set while the window itself fills controls: their signals are no edits.
    bool m_filling = false;

private:
    void saveClicked(bool andNew, bool andClose);
    // The product of the goods line the user chose on, the window counting
    // as changed; empty while the window fills its lines, or when the line
    // has none: nothing to price.
    QString chosenLineProduct(TStockGoodsLines* goods, int row);
    void checkClicked();

    QBoxLayout* m_page;
    QBoxLayout* m_toolbar;
    StockLookups::TLookupAdds* m_lookupAdds;
    QString m_logDateCaption = QStringLiteral(" 业务日期:");
    QString m_checkCaption = QStringLiteral("审核单据");
};

class TfmSupplierDocForm : public TfmStockDocForm {
    Q_OBJECT
public:
    QLabel* lblSupplier;
    TqmLookupComboBox* qmLookupSupplier;
    TqmLookupComboBox* qmLookupContact;
    TqmLookupComboBox* qmLookupEmployee;
    QLineEdit* cxTextPhone;
    QLineEdit* cxTextAddress;
    QLineEdit* cxTextNotes;

protected:
    TfmSupplierDocForm(QWidget* parent, const QString& entryType, const QString& permission,
                       const TCaptions& captions, const QString& employeeCaption);

    void SetReadOnly(bool readOnly) override;
    // The fields of the entry page: number, date and the kind's own field
    // on the first row; supplier, contact and phone; address, a second
    // field of the kind's and the person; the memo. The grid, for more.
    QGridLayout* AddPartyFields(const QString& topCaption, QWidget* top,
                                const QString& middleCaption, QWidget* middle,
                                const QString& personCaption);
    // Supplier, contact and person emptied.
    void ClearParty();
    // Supplier, contacts, contact (a deleted one found again by its name,
    // else kept as text), phone, address, person and memo from the view;
    // the look-ups keep the document's own rows even from the recycle bin.
    void LoadParty(const TqmDataSet& view);
    // SupplierID, ContactID, Contact, TelePhone, Address, Notes, EmployeeID.
    void WriteParty(TqmDataSet& head) const;
    // The number and the party's text boxes stop at what the columns of the
    // document's table hold.
    void LimitHeadTexts(const QString& table);
    // The look-ups again, each keeping the value it holds.
    void LoadPartyLookups();
    void LoadSuppliers(const QString& selectID = QString());
    void LoadContacts(const QString& supplierID);
    // The head of a purchase document: a supplier ("请选择供货商!" when none
    // is chosen), the number and date (ValidateNumberAndDate), and the
    // window's required choice (the stock, the pay method) with its hint.
    bool ValidateHead(const QString& table, const QString& dateHint, TqmLookupComboBox* required,
                      const QString& requiredHint);
    // After the user chose another supplier: its contacts, no phone or
    // address, its usual contact chosen.
    void SupplierChanged();
    QString SupplierID() const;

    // The window's own reaction to a supplier chosen by the user.
    virtual void SupplierChosen();

private:
    void contactChosen();

    TqmDataSource m_suppliers;
    TqmDataSource m_contacts;
    TqmDataSource m_employees;
};
