#pragma once
// The lines of one dining bill as the order, checkout and quick-service
// windows hold them while the cashier works: one row per dish line and, under
// a set-meal line, one child row per side dish. The windows change lines only
// through the operations here, so the arithmetic of amounts, side-dish
// quantities, merging and the limits set by what the kitchen already has is
// the same in every window; nothing is written to the book until a window
// saves, and then WriteLines and WriteAssembles fill the book's datasets.
//
// Money (prices, amounts) is fixed-point; quantities and discount rates are
// doubles. A discount rate runs from 0 to 10, 10 being the full price.
#include "qmCurrency.h"
#include "qmOutDiningService.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TAssemble;
class TqmDataSet;

// One side dish of a set-meal line.
struct TBillAssembleRow {
    QString ProductName;
    QString ProductID;
    QString UnitName;
    QString UnitID;
    // The owning line's ID; empty while that line was never saved.
    QString BillLineID;
    // The side dish's own row ID; empty on a new row.
    QString LineAssembleID;
    double Quantity = 0;
    // Quantity given free.
    double GiveQty = 0;
    TqmCurrency Price;
    double Discount = 10;
    TqmCurrency Amount;
    // The package's component is one the guest may change ("是").
    bool IsNeeded = false;

    // "是" or "否", as the "配菜可选" column shows it.
    QString IsNeededText() const;
};

// One dish line.
struct TBillLine {
    // Kitchen status: "JI_QI", "JIAO_QI", "JIJI_QI", "QI_CAI", "RETURN", "GIVE".
    QString StatusID;
    // The shown caption (CaptionOf), kept in step by the model.
    QString Caption;
    // The dish's name, or the typed name of a temporary dish.
    QString ProductNameOrig;
    QString ProductID;
    // Empty on a line that was never saved (a new line).
    QString BillLineID;
    QString UnitID;
    QString UnitName;
    // Factor of the line's unit to the dish's minimum unit.
    int UnitFactor = 1;
    double Quantity = 0;
    TqmCurrency Price;
    double Discount = 10;
    TqmCurrency DiscountPrice;
    TqmCurrency Amount;
    // Already sent to the kitchen.
    double BackPrintQty = 0;
    QString Notes;
    // When the dish was ordered, to the millisecond the book keeps: its goods
    // leave the shelf at that moment, before or after a count saved in the
    // same second. Invalid on a line not yet saved (its save stamps it).
    QDateTime OrderedAt;
    QString ReturnMemo;
    double ReturnQty = 0;
    double GiveQty = 0;
    bool IsCurrentPrice = false;
    bool IsTempProduct = false;
    bool IsPackage = false;
    // The dish has a discount setting of its own at full price: the
    // whole-bill discounts pass it by.
    bool IsNoDiscount = false;
    // Quantity in minimum units as loaded (quantity x factor); none on a new
    // line.
    std::optional<double> QtyOrig;
    QList<TBillAssembleRow> Assembles;

    bool IsNew() const { return BillLineID.isEmpty(); }
    // The time as the grid shows it (TDiningBillLineModel::TimeFormat).
    QString TimeText() const;
    // Quantity x factor minus what was loaded: the minimum units this window
    // adds to the bill.
    double AddedMinQty() const;
};

// What "-" did to a line or a side-dish row.
enum class TBillLineDecrease { Decreased, Deleted, Refused };

class TDiningBillLineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The shown columns of line rows; side-dish rows use the same positions
    // for their name, quantity, amount, unit, price and discount, and
    // ColStatus for "配菜可选".
    enum Column {
        ColStatus,
        ColProduct,
        ColQty,
        ColAmount,
        ColUnit,
        ColPrice,
        ColDiscount,
        ColDiscountPrice,
        ColBackPrintQty,
        ColNotes,
        ColTime,
        ColumnCount
    };
    // The raw value of a cell (a double, TqmCurrency or text) beside the shown
    // text of Qt::DisplayRole.
    static constexpr int RawValueRole = Qt::UserRole + 1;

    // The statuses of returned and free lines (the kitchen marks are
    // TDiningService's).
    static inline const QString LineReturn = QStringLiteral("RETURN");
    static inline const QString LineGive = QStringLiteral("GIVE");

    // The time format of the grid's time column.
    static inline const QString TimeFormat = QStringLiteral("HH:mm:ss yyyy-MM-dd");

    explicit TDiningBillLineModel(QObject* parent = nullptr);

    // The quantity of one side dish in one package, in the side dish's unit:
    // by default the book's package definition (0 for a component removed
    // from it since).
    using TComponentQtySource =
        std::function<double(const QString& packageID, const QString& sideDishID)>;
    void SetComponentQtySource(TComponentQtySource source);
    // The texts of the line-status codes the status column shows (the enum
    // "DINING_LINE_STATUS"); a code without a text shows itself.
    void SetStatusTexts(const QHash<QString, QString>& texts);
    // The currency symbol of money cells.
    void SetCurrencySymbol(const QString& symbol);

    // ---- the lines

    int LineCount() const { return static_cast<int>(m_lines.size()); }
    const TBillLine& Line(int row) const { return m_lines.at(row); }
    const QList<TBillLine>& Lines() const { return m_lines; }
    // Replaces every line (captions refreshed).
    void SetLines(QList<TBillLine> lines);
    void Clear();
    // Appends a line (its caption refreshed); its row.
    int AppendLine(TBillLine line);
    // Replaces one line as a whole (captions refreshed).
    void SetLine(int row, TBillLine line);
    void RemoveLine(int row);

    // Reads the bill's lines with their side dishes from the book, replacing
    // what the model holds. isNeeded tells whether a side dish of a package
    // may be changed; by default the book's package definition. A dish is
    // named by the line view's column nameField (the quick-service window
    // names its dishes with their code, "ProductCodeName"); a temporary dish by the
    // name it was given.
    void LoadBillLines(const QString& billID,
                       const QString& nameField = QStringLiteral("ProductName"));

    // ---- amounts and totals

    // quantity x discount / 10 x price.
    static TqmCurrency LineAmount(double quantity, TqmCurrency price, double discount);
    // price x discount / 10.
    static TqmCurrency DiscountPriceOf(TqmCurrency price, double discount);
    // Sum over the lines of quantity x price (before discount).
    TqmCurrency ExpendAmount() const;
    // Sum of the line amounts.
    TqmCurrency Amount() const;
    // ExpendAmount minus Amount.
    TqmCurrency DiscountAmount() const { return ExpendAmount() - Amount(); }

    // ---- captions

    // The name, "[临时]" for a temporary dish, and "(退r,赠g,剩q)" when the
    // line has returns or gifts, numbers in their shortest form.
    static QString CaptionOf(const TBillLine& line);
    // Shortest decimal form of a quantity ("2", "1.5").
    static QString QtyText(double quantity);
    // The tip under the grid for a line: name[quantity unit] and, when there
    // are any, " <退:r,赠:g,打印:p,退因:reason,做法:notes>"; cut to 58
    // characters and "...".
    static QString LineTip(const TBillLine& line);
    // A temporary dish's typed name (the caption follows).
    void SetLineName(int row, const QString& name);
    void SetLineNotes(int row, const QString& notes);

    // The text colour of a line's cell: red for a returned line, green for
    // a free one; orange in the caption of a new line; in the status column
    // red for a rush and green for a held line. Invalid for the default.
    static QColor LineColor(const TBillLine& line, int column);

    // ---- returns, gifts and kitchen marks
    //
    // Only the grid changes; the save writes them, and the kitchen tickets
    // of a save print the returns the kitchen was not told of yet.

    // quantity -= qty, returned += qty, status "RETURN", the reason kept.
    void ReturnLine(int row, double qty, const QString& reason);
    // Every return of the line undone: "GIVE" when it has gifts, else
    // "JI_QI" (a hold or rush mark is not restored).
    void CancelReturn(int row);
    // quantity -= qty, free += qty; "RETURN" stays when the line has
    // returns, else "GIVE".
    void GiftLine(int row, double qty);
    // Every gift undone: "RETURN" when the line has returns, else "JI_QI".
    void CancelGift(int row);
    // A kitchen mark ("JI_QI", "JIAO_QI", "JIJI_QI") on one line.
    void SetLineStatus(int row, const QString& status);
    // "整单叫起": every line the kitchen has nothing of yet and that is to be
    // served at once, urgently or was called up is held ("JIAO_QI"); sent,
    // returned and free lines keep their status. The rows changed.
    int HoldWholeBill();

    // ---- adding dishes

    // Whether the line is a new line of the same dish: product, unit, price,
    // name and notes all equal.
    bool IsSameNewLine(int row, const TBillLine& dish) const;
    // The line a dish being added merges into, or -1: with autoMerge the
    // first line from the top that IsSameNewLine accepts, else only the
    // focused line, when it is the last one and accepted. A package with
    // components to choose (neverMerge) never merges.
    int FindMergeLine(const TBillLine& dish, bool autoMerge, int focusedRow, bool neverMerge) const;
    // The components of a set meal in the book's order, those of deleted
    // dishes left out.
    static QList<TAssemble> DefaultAssembles(const QString& packageID);
    // Replaces the line's side dishes with the chosen components: each
    // quantity is the component's quantity x the line's quantity x the
    // line unit's factor, at the line's discount.
    void FillAssembleLines(int row, const QList<TAssemble>& components);

    // ---- changing quantities

    // New quantity and amount (the discount price stays); a package's side
    // dishes follow.
    void SetLineQty(int row, double quantity);
    // New unit, price and quantity with the discount price and amount.
    void SetLineQtyPriceUnit(int row, const QString& unitID, const QString& unitName, int factor,
                             TqmCurrency price, double quantity);
    // A new discount and discount price (a member's price): the amount
    // follows, and the side dishes take the discount.
    void SetLineDiscount(int row, double discount, TqmCurrency discountPrice);
    // New quantity and amount of a side dish; the free quantity only when
    // freeQty is not -1.
    void SetAssembleQty(int row, int assembleRow, double freeQty, double quantity);
    // Each side dish := line quantity (and free quantity) x the component's
    // quantity x the line unit's factor.
    void RecalcAssembleQty(int row);

    // "+" on a line.
    void IncreaseLine(int row);
    // "-" on a line: refused (message set) when it would go below what the
    // kitchen has; a line at 0 is deleted.
    TBillLineDecrease DecreaseLine(int row, QString* message);
    // The refusal of "-" below the sent quantity.
    static QString BelowSentMessage(const TBillLine& line);
    // Why the line may not be deleted; empty when it may.
    static QString DeleteRefusal(const TBillLine& line);
    // "删除": false, with the reason, for a line the kitchen has or with
    // returns.
    bool DeleteLine(int row, QString* message);

    // Side-dish rows: only those the guest may change.
    bool IsAssembleChangeable(int row, int assembleRow) const;
    void IncreaseAssemble(int row, int assembleRow);
    // At 0 the row is deleted.
    TBillLineDecrease DecreaseAssemble(int row, int assembleRow);
    void RemoveAssemble(int row, int assembleRow);

    // ---- merging

    // ProductID|UnitID|StatusID|price|discount|"notes".
    static QString MergeKey(const TBillLine& line);
    // Merges lines with equal keys into the first of them: quantities,
    // returns, gifts, sent and loaded quantities added, the later line's
    // time taken. Package lines never merge; with newOnly saved lines are
    // left alone.
    void MergeSameLines(bool newOnly);

    // ---- saving

    // Per line, the minimum units added by this window to its product,
    // summed from the top, checked against today's limits: the rows at which
    // a product's sum exceeds what is left (every later line of that
    // product too).
    QList<int> OverSoldRows(const TOutDiningItems& limits) const;

    // The IDs a save draws.
    using TNextID = std::function<QString(const QString& entity)>;
    // Fills the book's line rows from the model: a new line, or one whose ID
    // the book no longer holds, is appended with a new ID (written back into
    // the model), the time now and operatorID; a line whose quantity grew
    // since loading gets the time now and operatorID. Every stored row that
    // no line of the model names is deleted.
    void WriteLines(TqmDataSet& lineDs, const QString& billID, const QString& tableID,
                    const QString& operatorID, const QDateTime& now, const TNextID& nextID);
    // Fills the book's side-dish rows after WriteLines (so side dishes of new
    // lines name their line's new ID): a new row gets the next ID of
    // "DiningBillLineAssemble" followed by "T". Stored rows no side dish of
    // the model names are deleted.
    void WriteAssembles(TqmDataSet& assembleDs, const QString& billID, const TNextID& nextID);

    // ---- QAbstractItemModel

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The line row of an index (its own row, or its parent's for a side dish).
    static int LineRowOf(const QModelIndex& index);
    // The side-dish row of an index; -1 for a line row.
    static int AssembleRowOf(const QModelIndex& index);

signals:
    // The totals may have changed.
    void TotalsChanged();

private:
    void lineChanged(int row);
    QVariant lineData(const TBillLine& line, int column, int role) const;
    QVariant assembleData(const TBillAssembleRow& a, int column, int role) const;
    QString money(TqmCurrency value) const;

    QList<TBillLine> m_lines;
    TComponentQtySource m_componentQty;
    QHash<QString, QString> m_statusTexts;
    QString m_currency = QStringLiteral("¥");
};
