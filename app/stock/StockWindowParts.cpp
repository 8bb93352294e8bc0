/*
 * Reads and checks the figures typed into stock lines. CheckTypedFigures installs one check on a
 * line grid, which sends a cell's text to QuantityRefusal or MoneyRefusal and, if that passes, has
 * the resulting line figure judged by AmountRefusal. An empty string means accepted throughout;
 * any other is the message for the user. QuantityOf and MoneyOf turn unreadable text into 0, so
 * they suit text that has been checked or where 0 will do.
 */
#include "StockWindowParts.h"

#include "StockLineGrid.h"
#include "qmException.h"
#include "qmFigureText.h"

#include <QLineEdit>
#include <QLocale>
#include <cmath>

namespace StockParts {

namespace {

// Rows count from 0 in the grid but from 1 for the user: row 0 reads "第1行的".
QString linePrefix(int row, const QString& caption)
{
    return QStringLiteral("第%1行的%2").arg(row + 1).arg(caption.trimmed());
}

QString maxMoneyText()
{
    return MaxMoney().Format(QString());
}

} // namespace

TqmCurrency MaxMoney()
{
    return TqmCurrency::MaxTyped();
}

std::optional<double> ParseQuantity(const QString& text)
{
    return TqmFigureText::Quantity(text);
}

double QuantityOf(const QString& text)
{
    return ParseQuantity(text).value_or(0.0);
}

QString QuantityRefusal(const QString& text, int row, const QString& caption)
{
    if (text.trimmed().isEmpty())
        return QString();
    const std::optional<double> parsed = ParseQuantity(text);
    if (!parsed)
        return linePrefix(row, caption) + QStringLiteral("不是有效的数字，请重新录入!");
    const double value = *parsed;
    // The size is tested before the sign: 999999999 passes, -1000000000 is refused as out of range
    // and -5 as below 0.
    if (std::fabs(value) > MaxQuantity) {
        QLocale grouped(QLocale::C);
        // The C locale leaves out group separators by default; this brings them back, so the limit
        // reads 999,999,999.
        grouped.setNumberOptions(QLocale::DefaultNumberOptions);
        return linePrefix(row, caption) +
               QStringLiteral("超出范围，数量最大为%1!").arg(grouped.toString(MaxQuantity, 'f', 0));
    }
    // Which way goods move is the document's: a return has one of its own.
    if (value < 0)
        return linePrefix(row, caption) + QStringLiteral("不能小于0!");
    return QString();
}

QString MoneyRefusal(const QString& text, int row, const QString& caption, bool mayBeMinus)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return QString();
    // Parse fails in two ways: it throws for a figure beyond the money type and returns nothing
    // for text that is no amount. Each gets its own message.
    std::optional<TqmCurrency> value;
    try {
        value = TqmCurrency::Parse(typed);
    } catch (const TqmException&) {
        // Beyond the money type itself: refused below as too large.
        return linePrefix(row, caption) +
               QStringLiteral("超出范围，金额最大为%1!").arg(maxMoneyText());
    }
    if (!value)
        return linePrefix(row, caption) + QStringLiteral("不是有效的金额，请重新录入!");
    if (*value > MaxMoney() || *value < -MaxMoney())
        return linePrefix(row, caption) +
               QStringLiteral("超出范围，金额最大为%1!").arg(maxMoneyText());
    if (!mayBeMinus && *value < TqmCurrency())
        return linePrefix(row, caption) + QStringLiteral("不能小于0!");
    return QString();
}

QString AmountRefusal(const TFigureIf& figure, int row, const QString& caption)
{
    // A price worked out by dividing by a zero quantity is infinite or not a number, and is
    // refused here as well.
    if (std::isfinite(figure.Value) && std::fabs(figure.Value) <= MaxMoney().ToDouble())
        return QString();
    return linePrefix(row, caption) +
           QStringLiteral("使%1超出范围，%1最大为%2!").arg(figure.Name, maxMoneyText());
}

TqmCurrency MoneyOf(const QString& text)
{
    try {
        return TqmCurrency::Parse(text).value_or(TqmCurrency());
    } catch (const TqmException&) {
        return TqmCurrency(); // beyond the money type: refused by its cell's check
    }
}

void CheckTypedFigures(QTableWidget* grid, const QList<int>& quantityColumns,
                       const QList<int>& moneyColumns, const TAmountIf& amountIf,
                       bool moneyMayBeMinus)
{
    // A grid of another class is left without checks.
    auto* lines = qobject_cast<TStockLineGrid*>(grid);
    if (!lines)
        return;
    // The lists and amountIf are copied into the check, because it runs long after the caller's
    // arguments are gone.
    lines->SetCellCheck([lines, quantityColumns, moneyColumns, amountIf,
                         moneyMayBeMinus](int row, int column, const QString& text) -> QString {
        const bool quantity = quantityColumns.contains(column);
        if (!quantity && !moneyColumns.contains(column))
            return QString();
        const QTableWidgetItem* header = lines->horizontalHeaderItem(column);
        const QString caption = header ? header->text() : QString();
        const QString refusal = quantity ? QuantityRefusal(text, row, caption)
                                         : MoneyRefusal(text, row, caption, moneyMayBeMinus);
        // The line figure is worked out only from a typed figure that passed its own check; blank
        // text never reaches amountIf.
        if (!refusal.isEmpty() || !amountIf || text.trimmed().isEmpty())
            return refusal;
        const double typed = quantity ? QuantityOf(text) : MoneyOf(text).ToDouble();
        return AmountRefusal(amountIf(row, column, typed), row, caption);
    });
}

void InsertSorted(QStringList& ids, const QString& id)
{
    if (ids.contains(id))
        return;
    ids.append(id);
    // Sorts as text, not by number: "10" comes before "9".
    ids.sort();
}

QLineEdit* LineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumHeight(36);
    return e;
}

} // namespace StockParts
