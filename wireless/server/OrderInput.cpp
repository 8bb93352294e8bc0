#include "OrderInput.h"

#include "ServerBase.h"
#include "qmDataSet.h"
#include "qmFunc.h"

#include <QHash>
#include <QJsonArray>
#include <cmath>
#include <optional>

namespace {

const QString kBillLines = QStringLiteral("BillLines");
const QString kBillLineID = QStringLiteral("BillLineID");
const QString kProductID = QStringLiteral("ProductID");
const QString kUnitID = QStringLiteral("UnitID");
const QString kQuantity = QStringLiteral("Quantity");

// Whether the value has no more decimals than given, give or take the noise
// of its binary form (0.1 + 0.2 has four decimals).
bool hasDecimals(double value, int decimals)
{
    const double scaled = value * std::pow(10.0, decimals);
    return std::fabs(scaled - std::round(scaled)) <=
           std::max(kFloatTolerance, std::fabs(scaled) * 1e-15);
}

// One number of the request: checked, then written back as the number it is.
class TNumbers {
public:
    explicit TNumbers(QJsonObject& object)
        : m_object(object)
    {
    }

    // The key's number, or the fallback when the key is absent; nothing when
    // it is present but no plain number, outside [min, max] (a bound given as
    // open excluded), or with more decimals than allowed (decimals < 0:
    // any, kept as sent).
    std::optional<double> Take(const QString& key, double fallback, double min, bool minOpen,
                               double max, bool maxOpen, int decimals)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            return fallback;
        const std::optional<double> number = JsonPlainNumber(value);
        if (!number)
            return std::nullopt;
        const double n = *number;
        if (n < min || (minOpen && n <= min) || n > max || (maxOpen && n >= max))
            return std::nullopt;
        if (decimals >= 0 && !hasDecimals(n, decimals))
            return std::nullopt;
        const double kept = decimals >= 0 ? RoundToEx(n, -decimals) : n;
        m_object.insert(key, kept);
        return kept;
    }

private:
    QJsonObject& m_object;
};

QString lineName(const QJsonObject& line)
{
    QString name = JsonStr(line, QStringLiteral("ProductName"));
    if (name.isEmpty())
        name = JsonStr(line, kProductID);
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool refuse(QString* message, const QString& text)
{
    *message = text;
    return false;
}

// Whether the key's text fits a column of that many characters, counted as
// the book counts them (a character outside the basic plane is one).
bool textFits(const QJsonObject& object, const QString& key, int maxLength)
{
    const QString text = JsonStr(object, key);
    return text.size() <= maxLength || text.toUcs4().size() <= maxLength;
}

bool checkLine(QJsonObject& line, QString* message)
{
    const int d = TOrderInput::kDecimals;
    const QString name = lineName(line);
    TNumbers n(line);
    // A line without a quantity orders nothing: refused like a wrong one.
    const auto quantity = n.Take(kQuantity, 0, 0, true, TOrderInput::kMaxQuantity, true, d);
    if (!quantity || *quantity <= 0)
        return refuse(message, name + QStringLiteral("的数量无效：数量必须大于0且小于10000，最多"
                                                     "4位小数！"));
    if (!n.Take(QStringLiteral("GiveQty"), 0, 0, false, *quantity, false, d))
        return refuse(message, name + QStringLiteral("的赠送数量无效：赠送数量必须在0到点菜数量"
                                                     "之间，最多4位小数！"));
    if (!n.Take(QStringLiteral("Price"), 0, 0, false, TOrderInput::kMaxPrice, true, d))
        return refuse(message, name + QStringLiteral("的单价无效：单价必须在0到100000000之间，最"
                                                     "多4位小数！"));
    if (!n.Take(QStringLiteral("Discount"), 0, 0, false, 10, false, -1))
        return refuse(message, name + QStringLiteral("的折扣无效：折扣必须在0到10之间！"));
    if (!n.Take(QStringLiteral("Amount"), 0, -TOrderInput::kMaxAmount, true,
                TOrderInput::kMaxAmount, true, -1))
        return refuse(message, name + QStringLiteral("的金额无效！"));
    if (!n.Take(QStringLiteral("UnitFactor"), 0, 0, false, 1000000, true, 0) ||
        !n.Take(QStringLiteral("QtyOrigMin"), 0, 0, false, TOrderInput::kMaxAmount, true, d))
        return refuse(message, name + QStringLiteral("的数据无效，请重新更新无线点菜端的菜品"
                                                     "数据！"));
    if (!textFits(line, QStringLiteral("DiningNotes"), TOrderInput::kMaxNotesLength))
        return refuse(message,
                      name + QStringLiteral("的备注太长：备注最多%1个字，请删减后重新下单！")
                                 .arg(TOrderInput::kMaxNotesLength));
    if (!textFits(line, QStringLiteral("TempProductName"), TOrderInput::kMaxTempNameLength))
        return refuse(
            message, name + QStringLiteral("的临时菜名太长：临时菜名最多%1个字，请删减后重新下单！")
                                .arg(TOrderInput::kMaxTempNameLength));
    return true;
}

} // namespace

bool TOrderInput::CheckOpening(QJsonObject& data, QString* message)
{
    TNumbers n(data);
    if (!n.Take(QStringLiteral("Persons"), 0, 0, false, kMaxPersons, false, 0))
        return refuse(message, QStringLiteral("就餐人数无效：人数必须是0到9999之间的整数！"));
    for (const char* key : {"ExpendAmount", "DiscountAmount", "PayableAmount"})
        if (!n.Take(QLatin1String(key), 0, -kMaxAmount, true, kMaxAmount, true, -1))
            return refuse(message, QStringLiteral("消费单金额无效，请重新下单！"));
    if (!textFits(data, QStringLiteral("CheckOutNotes"), kMaxNotesLength))
        return refuse(message, QStringLiteral("消费单备注太长：备注最多%1个字，请删减后重新下单！")
                                   .arg(kMaxNotesLength));
    return true;
}

bool TOrderInput::CheckOrder(QJsonObject& data, QString* message)
{
    if (!CheckOpening(data, message))
        return false;
    const QJsonValue sent = data.value(kBillLines);
    if (sent.isUndefined())
        return true;
    if (!sent.isArray())
        return refuse(message, QStringLiteral("消费单明细无效，请重新下单！"));
    QJsonArray lines = sent.toArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).isObject())
            return refuse(message, QStringLiteral("消费单明细无效，请重新下单！"));
        QJsonObject line = lines.at(i).toObject();
        if (!checkLine(line, message))
            return false;
        lines[i] = line;
    }
    data.insert(kBillLines, lines);
    return true;
}

bool TOrderInput::CheckSavedLines(const QJsonObject& data, const TqmDataSet& lineDs,
                                  QString* message)
{
    struct TSaved {
        QString Product;
        QString Unit;
        double Quantity = 0;
    };
    QHash<QString, TSaved> saved;
    for (int row = 0; row < lineDs.RecordCount(); ++row)
        saved.insert(VarToString(lineDs.ValueAt(row, kBillLineID)),
                     {VarToString(lineDs.ValueAt(row, kProductID)),
                      VarToString(lineDs.ValueAt(row, kUnitID)),
                      VarToDouble(lineDs.ValueAt(row, kQuantity))});
    const QJsonArray lines = data.value(kBillLines).toArray();
    for (const QJsonValue& v : lines) {
        const QJsonObject line = v.toObject();
        const auto it = saved.constFind(JsonStr(line, kBillLineID));
        if (it == saved.constEnd())
            continue;
        if (JsonStr(line, kProductID) != it->Product || JsonStr(line, kUnitID) != it->Unit ||
            JsonDouble(line, kQuantity) < it->Quantity - kFloatTolerance)
            return refuse(message, lineName(line) + QStringLiteral("已经下单，点菜端不能更换菜品"
                                                                   "、单位或减少数量，退菜请到收"
                                                                   "银台办理！"));
    }
    return true;
}
