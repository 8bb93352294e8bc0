#pragma once
// The stock documents priced at cost: material issues and their returns
// (TfmStockTake, TfmStockTakeReturn), transfers between rooms
// (TfmStockTransfer) and counts (TfmStockCheck). Their lines show the balance
// price of the ledger (per smallest unit, times the line unit's factor) and
// cannot be priced by hand; a loaded document shows what the ledger holds
// now, after any cost run. TfmStockGoodsDocForm holds what they share: the
// department, the person, the memo, the goods lines and the save; each kind
// adds its rooms.
#include "StockDocForm.h"
#include "qmCurrency.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmLookupComboBox;
class TqmLookupTreeView;
class TStockGoodsLines;

class TfmStockGoodsDocForm : public TfmStockDocForm {
    Q_OBJECT
public:
    // Grid columns; the dish column shows only on an issue of the day's
    // sales (type "A"); the last two are hidden.
    // The book and difference columns show only on a count.
    enum Column {
        cProduct,
        cUnit,
        cPrice,
        cQuantity,
        cAmount,
        cDish,
        cBook,
        cDiff,
        cLineID,
        cMultiUnit
    };

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

    TqmLookupTreeView* qmTreeDept;
    TqmLookupComboBox* qmLookupEmployee;
    QLineEdit* cxTextNotes;
    QTableWidget* cxGrid;
    QLabel* lblTotal;
    // Shown while a product of the lines waits for the cost run.
    QLabel* lblCostAwaited;
    static const QString kCostAwaitedText;
    QPushButton* btnAddLine;
    QPushButton* btnDeleteLine;

protected:
    // The services of one kind of document.
    struct TKind {
        QString Table;       // "StockTake"
        QString Key;         // "TakeID"
        QString LineKey;     // "TakeLineID"
        QString ListFile;    // "StockTakeList.xml"
        QString DataMessage; // "wmStockTake"
        QString Description; // "领料单"
        std::function<TqmDataSetPtr(const QString& id)> View;
        std::function<TqmDataSetPtr(const QString& id)> LinesView;
        std::function<TqmDataSetPtr(const QString& id)> Head;
        std::function<TqmDataSetPtr(const QString& id)> Lines;
        std::function<bool(TqmDataSet* head, TqmDataSet* lines, const QString& entryType,
                           const TStockDocKept* kept)>
            Save;
        std::function<bool(const QString& id, bool checked)> Checked;
    };

    TfmStockGoodsDocForm(QWidget* parent, const QString& entryType, const QString& permission,
                         const TCaptions& captions, TKind kind, const QString& departmentCaption,
                         const QString& employeeCaption, const QString& addLineCaption);

    // ---- what each kind adds

    // Its room boxes in the field grid's first and second rows.
    virtual void AddRooms(QGridLayout* grid) = 0;
    // The rooms the product look-up lists.
    virtual QStringList ChosenRooms() const = 0;
    virtual void ClearRooms() = 0;
    virtual void LoadRooms(const TqmDataSet& view) = 0;
    virtual void ReloadRooms() = 0;
    virtual bool ValidateRooms() = 0;
    virtual void WriteRooms(TqmDataSet& head) const = 0;
    // " 仓库:…" and the like, after the date in the log.
    virtual QString LogTail() const = 0;
    // What the line's ledger quantity means on this window (an issue holds
    // its lines negated).
    virtual double LedgerSign() const { return 1; }
    // The kind's own header fields beyond the rooms; the total of the lines.
    virtual void WriteOwn(TqmDataSet& head, const TqmCurrency& total) const;
    virtual void LoadOwn(const TqmDataSet& view);
    virtual void ClearOwn();
    virtual void LoadLineOwn(int row, const TqmDataSet& line);
    virtual void WriteLineOwn(int row, TqmDataSet& line) const;
    // After a line got its unit's cost price (a pick or a unit change).
    virtual void LinePriced(int row, int factor);
    // The quantity typed: by default the amount follows.
    virtual void QuantityEdited(int row);
    // The line's quantity rule; the hint, or empty when it passes.
    virtual QString QuantityHint(int row) const;
    // Last before a save, once every line passed: false (the user told)
    // when the lines must be looked at again first.
    virtual bool LinesStillHold() { return true; }
    // After lines were deleted from the grid.
    virtual void LinesDeleted() {}
    // Whether the lines are shown again from the ledger once saved (the
    // save may have read the books anew).
    virtual bool ReloadLinesAfterSave() const { return false; }
    // The footer's quantity sums after "  合计:": by default the quantities'.
    virtual QString TotalQuantities() const;
    // The sum of a quantity column, as the footer shows it (",0.00").
    QString ColumnSum(int column) const;

    // A room look-up of code and name.
    TqmLookupComboBox* MakeRoomLookup(const char* name, const QString& caption);
    void LoadRoomList(TqmLookupComboBox* lookup, TqmDataSource& source, const QString& keep);

    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    TqmDataSetPtr ReadView(const QString& id) override;
    void LoadDocumentHead(const TqmDataSet& view) override;
    void LoadDocumentLines(const QString& id, const TqmDataSet& view) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void AfterFormCreate() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    void InitListConfig() override;
    bool DeleteDocumentData(const QString& id) override;
    void CheckDocument(const QString& id, bool checked) override;
    void SetReadOnly(bool readOnly) override;

    void ReloadLookups() override;
    void LoadProducts();
    TStockGoodsLines* Goods() const { return m_goods; }
    void UpdateTotal();
    // The cost price of a line (the book's four decimals; the cell shows
    // cents), and the amount of a quantity at it, rounded to the cent once.
    TqmCurrency LinePrice(int row) const;
    TqmCurrency LineAmount(int row, double quantity) const;
    // Puts the cost price, as the ledger has it, into the line.
    void SetLinePrice(int row, double price);
    // Shows or hides the note that costs wait for the cost run.
    void UpdateCostAwaited();

private:
    void LoadLookups();
    void LoadLines(const QString& id);
    void productPicked(int row);
    void unitChanged(int row);
    void setLinePrice(int row, const QString& product, int factor);
    void cellEdited(int row, int column);
    double exactLinePrice(int row) const;

    TKind m_kind;
    QGridLayout* m_fieldGrid;
    QStringList FLoadProductIDs;
    TStockGoodsLines* m_goods;
    TqmDataSource m_employees;
    TqmDataSource m_departments;
};
