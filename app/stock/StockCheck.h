#pragma once
// Stock counts: the counted quantities of one room against its book, and
// the differences the count posts. Goods counted on several lines (cases and
// loose bottles) are counted once: their lines' counts add up, and the book
// quantity stands on the first of them (the window says so when a product
// comes on a second line).
#include "StockGoodsDocForm.h"

class QLineEdit;
class TqmLookupComboBox;

class TfmStockCheck : public TfmStockGoodsDocForm {
    Q_OBJECT
public:
    explicit TfmStockCheck(QWidget* parent = nullptr);
    QString GetEntityFormClass() const override;

    TqmLookupComboBox* qmLookupStock;

protected:
    void AddRooms(QGridLayout* grid) override;
    QStringList ChosenRooms() const override;
    void ClearRooms() override;
    void LoadRooms(const TqmDataSet& view) override;
    void ReloadRooms() override;
    bool ValidateRooms() override;
    void WriteRooms(TqmDataSet& head) const override;
    QString LogTail() const override;
    void LinesDeleted() override;
    void LoadLineOwn(int row, const TqmDataSet& line) override;
    void WriteLineOwn(int row, TqmDataSet& line) const override;
    void LinePriced(int row, int factor) override;
    void QuantityEdited(int row) override;
    QString QuantityHint(int row) const override;
    // The book quantities as the ledger holds them now: where another
    // station's movement came in since they were read, the counts stay, the
    // differences follow, and the user sees them before they are saved.
    bool LinesStillHold() override;
    // The save books the count against the ledger as it stands then: the
    // book quantity and difference shown follow it.
    bool ReloadLinesAfterSave() const override { return true; }
    // Counted, book and difference.
    QString TotalQuantities() const override;

private:
    // The room's balance before the document (smallest units) and its
    // balance price; zeros when the product has no ledger row there.
    QPair<double, double> roomBalance(const QString& product) const;
    // Whether saving the lines as they stand counts the goods anew: they
    // then stand after everything else of their day, and their books are
    // read there.
    bool recountedNow(const QString& product) const;
    // Book quantities again at the chosen room and date, the differences
    // kept and the counts moved with the books.
    void RecountLines();
    void setBook(int row, double book);
    // The book quantity shown beside what was counted, which stays.
    void showBook(int row, double book);
    // The first line of the product (-1 for none): it holds the books of
    // the goods, and a further line adds what it counts.
    int firstLineOf(const QString& product) const;
    // Books the product's lines again: the room's balance on its first line,
    // nothing on the others, each keeping what it counted.
    void rebook(const QString& product);
    // Whether the saved count holds the goods in the chosen room: a line of
    // them that now agrees with the books is a count typed again, not a
    // line of no difference.
    bool countedBefore(const QString& product) const;
    // The factor of the line's unit (1 for none).
    int unitFactor(int row) const;

    TqmDataSource m_stocks;
    // The product each line's book quantity was read for.
    QStringList m_booked;
};
