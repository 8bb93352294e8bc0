#pragma once
// Small pieces the stock windows share: a money cell's text read as an
// amount, the checks of the figures typed into the lines, a sorted list of
// keys, and the boxes of the supplier windows.
#include "qmCurrency.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLineEdit;
class QTableWidget;
class QWidget;

namespace StockParts {

// The amount a cell's text holds; 0 for an empty or unreadable text.
TqmCurrency MoneyOf(const QString& text);

// The largest quantity a line takes, and the largest price or amount: far
// beyond any kitchen's, and within what the book's money columns and the
// document's total hold.
constexpr double MaxQuantity = 999999999;
TqmCurrency MaxMoney();

// The checks of a figure typed into a line's cell, named by its line (from
// 0) and its column's caption: the words of the refusal, or nothing for an
// empty text or a figure within bounds. A quantity is never below 0 (a
// document's kind says which way its goods move), an amount only where
// mayBeMinus (a payment's refund of a return).
QString QuantityRefusal(const QString& text, int row, const QString& caption);
QString MoneyRefusal(const QString& text, int row, const QString& caption, bool mayBeMinus = false);
// A figure of the line worked out from a typed one: its amount (price times
// quantity), or the price a typed amount gives; and its name.
struct TFigureIf {
    TFigureIf(double value, const QString& name = QStringLiteral("金额"))
        : Value(value)
        , Name(name)
    {
    }
    double Value;
    QString Name;
};
// The refusal of a typed figure whose line figure would pass the largest.
QString AmountRefusal(const TFigureIf& figure, int row, const QString& caption);
// The figure of a quantity cell; 0 for an empty or unreadable text.
double QuantityOf(const QString& text);
// A typed quantity, which the cell's check and the save share, read as
// every typed figure is (qmFigureText.h; a price or an amount reads the
// same way); nothing for an empty text, no number or no finite one.
std::optional<double> ParseQuantity(const QString& text);
// Sets the checks of a stock line grid's figure cells: its quantity columns
// and money columns refuse what is no figure or passes the largest, and
// amountIf (when given) works out the amount (or price) of the line were
// the typed figure taken, refused when it passes the largest.
using TAmountIf = std::function<TFigureIf(int row, int column, double typed)>;
void CheckTypedFigures(QTableWidget* grid, const QList<int>& quantityColumns,
                       const QList<int>& moneyColumns, const TAmountIf& amountIf,
                       bool moneyMayBeMinus = false);

// Adds the key once and keeps the list sorted.
void InsertSorted(QStringList& ids, const QString& id);
// A one-line box of the supplier windows, named for the tests.
QLineEdit* LineEdit(QWidget* parent, const char* name);

} // namespace StockParts
