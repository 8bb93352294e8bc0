/*
 * Checks the JSON a device sends to open a bill or place an order, turns the order's lines into
 * TLine values, and compares those with the lines the bill already holds. CheckOrder goes first:
 * it refuses the request or writes the checked numbers back into the JSON, and ReadLines relies on
 * that. ReadLines merges each sent line with the stored row of the same BillLineID, or makes it a
 * new line when no row has that ID. CheckSavedLines, KeepSavedLines and LineChanges then take
 * those lines together with the same dataset. Nothing is kept between calls. A bad request comes
 * back as false with a text in message, except an unknown status, for which ReadLines throws.
 */
#include "OrderInput.h"

#include "DeviceText.h"
#include "ServerBase.h"
#include "qmDataSet.h"
#include "qmDiningService.h"
#include "qmException.h"
#include "qmFunc.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <cmath>
#include <optional>

namespace {

const QString kBillLines = QStringLiteral("BillLines");
// This name and the three after it serve both as JSON keys of a sent line and as column names of
// the stored lines, so changing one changes both sides.
const QString kBillLineID = QStringLiteral("BillLineID");
const QString kProductID = QStringLiteral("ProductID");
const QString kUnitID = QStringLiteral("UnitID");
const QString kQuantity = QStringLiteral("Quantity");

// Whether the value has no more decimals than given, give or take the noise
// of its binary form (0.1 + 0.2 has four decimals).
bool hasDecimals(double value, int decimals)
{
    // With four decimals, 0.12345 becomes 1234.5, half away from a whole number, and fails; 0.1 +
    // 0.2 becomes about 3000.0000000000005 and passes.
    const double scaled = value * std::pow(10.0, decimals);
    // The relative part of the tolerance grows with the value, because the rounding noise of a
    // double does too; a fixed tolerance alone could refuse large amounts that are in fact exact.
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
        // An absent key gives the fallback unchecked and is not written into the object. ReadLines
        // depends on this: for a line the bill holds, a missing Price must still look missing
        // there, so that the stored price is kept and not replaced by 0.
        if (value.isUndefined())
            return fallback;
        const std::optional<double> number = JsonPlainNumber(value);
        if (!number)
            return std::nullopt;
        const double n = *number;
        // A bound belongs to the range unless it is given as open: with a minimum of 0, a sent 0
        // passes when minOpen is false and is refused when it is true.
        if (n < min || (minOpen && n <= min) || n > max || (maxOpen && n >= max))
            return std::nullopt;
        // Tested before rounding, so a number with too many decimals is refused and not quietly
        // altered: 1.23456 at four decimals fails here instead of becoming 1.2346.
        if (decimals >= 0 && !hasDecimals(n, decimals))
            return std::nullopt;
        // After the test above, rounding only removes binary noise, so 0.30000000000000004 is
        // stored as 0.3. RoundToEx takes the place as a power of ten, hence the minus sign.
        const double kept = decimals >= 0 ? RoundToEx(n, -decimals) : n;
        m_object.insert(key, kept);
        return kept;
    }

private:
    // The caller's own object, changed in place by Take; it must outlive this helper.
    QJsonObject& m_object;
};

// The dish as messages name it, in quotes: its name, or its product ID when the device sent no
// name.
QString lineName(const QJsonObject& line)
{
    QString name = JsonStr(line, QStringLiteral("ProductName"));
    if (name.isEmpty())
        name = JsonStr(line, kProductID);
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The result is false in every case, so a check can set its message and fail in one return
// statement. The message pointer is written without a test and must not be null.
bool refuse(QString* message, const QString& text)
{
    *message = text;
    return false;
}

const QString kRetry = QStringLiteral("下单");

// The texts of a line (its name is checked apart, before it names the line
// in any message).
const std::initializer_list<TDeviceText> kLineTexts = {
    {"BillLineID", "明细编号", TOrderInput::kMaxKeyLength},
    {"ProductID", "菜品编号", TOrderInput::kMaxKeyLength},
    {"UnitID", "单位编号", TOrderInput::kMaxKeyLength},
    {"StatusID", "上菜状态", TOrderInput::kMaxLineStatusLength},
    {"DiningTime", "点菜时间", TOrderInput::kMaxKeyLength},
    {"DiningNotes", "备注", TOrderInput::kMaxNotesLength},
    {"TempProductName", "临时菜名", TOrderInput::kMaxTempNameLength},
};

// Checks one line and normalises its numbers in place. The index counts from 0 while the message
// counts from 1, so index 0 is reported as dish 1; the position is used because the name is not
// yet known to be fit to show.
bool checkLine(QJsonObject& line, qsizetype index, QString* message)
{
    const int d = TOrderInput::kDecimals;
    const QString named = DeviceTextProblem(JsonStr(line, QStringLiteral("ProductName")),
                                            {"ProductName", "菜名", TOrderInput::kMaxNameLength},
                                            QStringLiteral("第%1个菜品的").arg(index + 1), kRetry);
    if (!named.isEmpty())
        return refuse(message, named);
    const QString name = lineName(line);
    TNumbers n(line);
    // A line without a quantity orders nothing: refused like a wrong one.
    const auto quantity = n.Take(kQuantity, 0, 0, true, TOrderInput::kMaxQuantity, true, d);
    // A sent 0 already fails on the open minimum. The second test is for the missing key, where
    // Take returns its fallback 0 without checking it.
    if (!quantity || *quantity <= 0)
        return refuse(message, name + QStringLiteral("的数量无效：数量必须大于0且小于10000，最多"
                                                     "4位小数！"));
    // The gift's upper bound is the quantity just checked, so the quantity has to come first: of 2
    // ordered, 2 may be given free but 2.5 may not. As in the checks below, the test asks whether
    // Take returned a number at all; a valid 0 passes.
    if (!n.Take(QStringLiteral("GiveQty"), 0, 0, false, *quantity, false, d))
        return refuse(message, name + QStringLiteral("的赠送数量无效：赠送数量必须在0到点菜数量"
                                                     "之间，最多4位小数！"));
    if (!n.Take(QStringLiteral("Price"), 0, 0, false, TOrderInput::kMaxPrice, true, d))
        return refuse(message, name + QStringLiteral("的单价无效：单价必须在0到100000000之间，最"
                                                     "多4位小数！"));
    // The -1 leaves the decimals unlimited and the value unrounded, here and for the amount below.
    if (!n.Take(QStringLiteral("Discount"), 0, 0, false, 10, false, -1))
        return refuse(message, name + QStringLiteral("的折扣无效：折扣必须在0到10之间！"));
    if (!n.Take(QStringLiteral("Amount"), 0, -TOrderInput::kMaxAmount, true,
                TOrderInput::kMaxAmount, true, -1))
        return refuse(message, name + QStringLiteral("的金额无效！"));
    if (!n.Take(QStringLiteral("UnitFactor"), 0, 0, false, 1000000, true, 0) ||
        !n.Take(QStringLiteral("QtyOrigMin"), 0, 0, false, TOrderInput::kMaxAmount, true, d))
        return refuse(message, name + QStringLiteral("的数据无效，请重新更新无线点菜端的菜品"
                                                     "数据！"));
    const QString text = DeviceTextsProblem(line, kLineTexts, name + QStringLiteral("的"), kRetry);
    if (!text.isEmpty())
        return refuse(message, text);
    return true;
}

} // namespace

// Missing keys pass. The person count is rewritten in data as a whole number, possibly before a
// later check refuses the request.
bool TOrderInput::CheckOpening(QJsonObject& data, QString* message)
{
    TNumbers n(data);
    if (!n.Take(QStringLiteral("Persons"), 0, 0, false, kMaxPersons, false, 0))
        return refuse(message, QStringLiteral("就餐人数无效：人数必须是0到9999之间的整数！"));
    // Totals may be negative, within the same limit on both sides, and keep the decimals they were
    // sent with.
    for (const char* key : {"ExpendAmount", "DiscountAmount", "PayableAmount"})
        if (!n.Take(QLatin1String(key), 0, -kMaxAmount, true, kMaxAmount, true, -1))
            return refuse(message, QStringLiteral("消费单金额无效，请重新下单！"));
    const QString bill = DeviceTextsProblem(data,
                                            {{"BillID", "消费单编号", kMaxKeyLength},
                                             {"TableID", "餐台编号", kMaxKeyLength},
                                             {"TableName", "餐台名称", kMaxNameLength},
                                             {"WaiterID", "服务员编号", kMaxKeyLength},
                                             {"TimeID", "营业时段编号", kMaxKeyLength}},
                                            QString(), kRetry);
    if (!bill.isEmpty())
        return refuse(message, bill);
    const QString note = DeviceTextProblem(JsonStr(data, QStringLiteral("CheckOutNotes")),
                                           {"CheckOutNotes", "备注", kMaxNotesLength},
                                           QStringLiteral("消费单"), kRetry);
    if (!note.isEmpty())
        return refuse(message, note);
    return true;
}

// An order must pass everything an opening does, then its own number and its lines. On a refused
// line, BillLines in data stays as it was sent, since the checked array is put back only at the
// end.
bool TOrderInput::CheckOrder(QJsonObject& data, QString* message)
{
    if (!CheckOpening(data, message))
        return false;
    const QString number =
        DeviceTextsProblem(data, {{"OrderID", "下单编号", kMaxOrderIDLength}}, QString(), kRetry);
    if (!number.isEmpty())
        return refuse(message, number);
    const QJsonValue sent = data.value(kBillLines);
    // An order without lines is accepted, as is one with an empty array; ReadLines gives an empty
    // list for both.
    if (sent.isUndefined())
        return true;
    if (!sent.isArray())
        return refuse(message, QStringLiteral("消费单明细无效，请重新下单！"));
    QJsonArray lines = sent.toArray();
    // Counted before the loop, so an oversized request is refused without checking its lines one
    // by one.
    if (lines.size() > kMaxLines)
        return refuse(
            message,
            QStringLiteral("消费单明细太多：一次下单最多%1行，请与管理员联系！").arg(kMaxLines));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).isObject())
            return refuse(message, QStringLiteral("消费单明细无效，请重新下单！"));
        QJsonObject line = lines.at(i).toObject();
        if (!checkLine(line, i, message))
            return false;
        // The array and the line are copies. Without this assignment and the insert after the
        // loop, the rounded numbers would be lost and ReadLines would read the raw ones.
        lines[i] = line;
    }
    data.insert(kBillLines, lines);
    return true;
}

QString TOrderInput::TLine::Name() const
{
    return QLatin1Char('"') + (ProductName.isEmpty() ? ProductID : ProductName) + QLatin1Char('"');
}

// Expects data that CheckOrder has passed; the ranges of the numbers are not tested again here.
TOrderInput::TLines TOrderInput::ReadLines(const QJsonObject& data, const TqmDataSet& lineDs)
{
    struct TStored {
        double Price = 0;
        double Discount = 0;
        double Gift = 0;
        bool IsPackage = false;
    };
    // Stored values by line ID, so each sent line finds its row without another scan of the
    // dataset.
    QHash<QString, TStored> stored;
    for (int row = 0; row < lineDs.RecordCount(); ++row)
        stored.insert(VarToString(lineDs.ValueAt(row, kBillLineID)),
                      {VarToCurrency(lineDs.ValueAt(row, QStringLiteral("Price"))).ToDouble(),
                       VarToDouble(lineDs.ValueAt(row, QStringLiteral("Discount"))),
                       VarToDouble(lineDs.ValueAt(row, QStringLiteral("GiveQty"))),
                       VarToBoolean(lineDs.ValueAt(row, QStringLiteral("IsPackage")))});
    TLines lines;
    for (const QJsonValue& v : data.value(kBillLines).toArray()) {
        const QJsonObject o = v.toObject();
        TLine line;
        line.BillLineID = JsonStr(o, kBillLineID);
        line.ProductID = JsonStr(o, kProductID);
        line.UnitID = JsonStr(o, kUnitID);
        line.ProductName = JsonStr(o, QStringLiteral("ProductName"));
        line.StatusID = JsonStr(o, QStringLiteral("StatusID"));
        // A line's status is one of the kitchen's codes; none is served at
        // once.
        static const QStringList statuses{TDiningService::LineServeNow, TDiningService::LineHold,
                                          TDiningService::LineRush, TDiningService::LineCalled};
        // A code outside the list throws, so the caller gets no lines at all rather than part of
        // the order.
        if (line.StatusID.isEmpty())
            line.StatusID = TDiningService::LineServeNow;
        else if (!statuses.contains(line.StatusID))
            throw TqmException(
                QStringLiteral("请求数据无效：\"StatusID\"不是已知的上菜状态，请检查后重新操作！"));
        line.DiningNotes = JsonStr(o, QStringLiteral("DiningNotes"));
        line.TempProductName = JsonStr(o, QStringLiteral("TempProductName"));
        line.DiningTime = JsonStr(o, QStringLiteral("DiningTime"));
        line.IsPackage = JsonBool(o, QStringLiteral("IsPackage"));
        line.IsTempProduct = JsonBool(o, QStringLiteral("IsTempProduct"));
        // Checked and rounded to the book's decimals by CheckOrder.
        line.Quantity = JsonDouble(o, kQuantity);
        line.UnitFactor = JsonInt(o, QStringLiteral("UnitFactor"));
        line.QtyOrigMin = JsonDouble(o, QStringLiteral("QtyOrigMin"));
        // A key that is absent or null keeps the stored value, while a sent 0 counts as a value:
        // with 38 stored, no Price gives 38 and a Price of 0 gives 0.
        const auto sent = [&](const QString& key, double kept) {
            const QJsonValue value = o.value(key);
            return value.isUndefined() || value.isNull() ? kept : JsonDouble(o, key);
        };
        const auto it = stored.constFind(line.BillLineID);
        if (it == stored.constEnd()) {
            // An ID the bill does not hold is dropped, so the line is treated as new and the later
            // lookups by ID never meet an unknown one.
            line.BillLineID.clear();
            line.Price = JsonDouble(o, QStringLiteral("Price"));
            line.Discount = JsonDouble(o, QStringLiteral("Discount"));
            line.GiveQty = JsonDouble(o, QStringLiteral("GiveQty"));
        } else {
            // A line the bill holds stays the kind of dish it was saved as.
            line.IsPackage = it->IsPackage;
            line.Price = sent(QStringLiteral("Price"), it->Price);
            line.Discount = sent(QStringLiteral("Discount"), it->Discount);
            line.GiveQty = sent(QStringLiteral("GiveQty"), it->Gift);
        }
        lines.append(line);
    }
    return lines;
}

// Looks only at the lines that were sent; a stored line missing from the request is not noticed
// here. Price, discount and gift may differ, and LineChanges reports those.
bool TOrderInput::CheckSavedLines(const TLines& lines, const TqmDataSet& lineDs, QString* message)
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
    for (const TLine& line : lines) {
        if (line.IsNew())
            continue;
        // The result is used without a test for a missing row, so lineDs must hold the same lines
        // that ReadLines was given.
        const auto it = saved.constFind(line.BillLineID);
        // The quantity may grow but not shrink: with 3 saved, 3 and 5 pass and 2 is refused. The
        // tolerance keeps binary noise from looking like a reduction.
        if (line.ProductID != it->Product || line.UnitID != it->Unit ||
            line.Quantity < it->Quantity - kFloatTolerance)
            return refuse(message, line.Name() + QStringLiteral("已经下单，点菜端不能更换菜品"
                                                                "、单位或减少数量，退菜请到收"
                                                                "银台办理！"));
    }
    return true;
}

// Tells whether the saved lines carry the same numbers as the bill, and gives them back their
// stored notes, status and temporary name. New lines are left alone. On false, the lines before
// the differing one have already been overwritten.
bool TOrderInput::KeepSavedLines(TLines& lines, const TqmDataSet& lineDs)
{
    QHash<QString, int> rows;
    for (int row = 0; row < lineDs.RecordCount(); ++row)
        rows.insert(VarToString(lineDs.ValueAt(row, kBillLineID)), row);
    for (TLine& line : lines) {
        if (line.IsNew())
            continue;
        // The default must be -1, since 0 is a real row and a missing line would otherwise be
        // compared with the first one.
        const int row = rows.value(line.BillLineID, -1);
        if (row < 0)
            return false;
        const auto number = [&](const char* field) {
            return VarToDouble(lineDs.ValueAt(row, QLatin1String(field)));
        };
        if (!FloatEQ(line.Quantity, number("Quantity")) ||
            !FloatEQ(line.Price,
                     VarToCurrency(lineDs.ValueAt(row, QStringLiteral("Price"))).ToDouble()) ||
            !FloatEQ(line.Discount, number("Discount")) ||
            !FloatEQ(line.GiveQty, number("GiveQty")))
            return false;
        line.DiningNotes = VarToString(lineDs.ValueAt(row, QStringLiteral("DiningNotes")));
        line.StatusID = VarToString(lineDs.ValueAt(row, QStringLiteral("StatusID")));
        line.TempProductName = VarToString(lineDs.ValueAt(row, QStringLiteral("TempProductName")));
        line.DiningTime.clear(); // the line keeps its time
    }
    return true;
}

// Lists what differs from the bill in price, discount and gift, as old and new value. It changes
// neither the lines nor the dataset.
QList<TOrderInput::TLineChange> TOrderInput::LineChanges(const TLines& lines,
                                                         const TqmDataSet& lineDs)
{
    struct TStored {
        double Price = 0;
        double Discount = 0;
        double Gift = 0;
    };
    QHash<QString, TStored> stored;
    for (int row = 0; row < lineDs.RecordCount(); ++row)
        stored.insert(VarToString(lineDs.ValueAt(row, kBillLineID)),
                      {VarToCurrency(lineDs.ValueAt(row, QStringLiteral("Price"))).ToDouble(),
                       VarToDouble(lineDs.ValueAt(row, QStringLiteral("Discount"))),
                       VarToDouble(lineDs.ValueAt(row, QStringLiteral("GiveQty")))});
    QList<TLineChange> changes;
    for (const TLine& line : lines) {
        // A new line has no earlier values to differ from, so only a gift is reported, as a change
        // from 0; its price and discount are not.
        if (line.IsNew()) {
            if (line.GiveQty > 0)
                changes.append(
                    {line.Name(), line.ProductID, TLineChange::Gift, true, 0, line.GiveQty});
            continue;
        }
        // For an ID not in the hash this would add a row of zeros and report changes from 0, so
        // here too lineDs must be the dataset ReadLines used.
        const TStored& it = stored[line.BillLineID];
        const std::pair<TLineChange::Kind, std::pair<double, double>> values[] = {
            {TLineChange::Price, {it.Price, line.Price}},
            {TLineChange::Discount, {it.Discount, line.Discount}},
            {TLineChange::Gift, {it.Gift, line.GiveQty}},
        };
        // Each differing value becomes an entry of its own: a price going from 38 to 30 along with
        // a gift from 0 to 1 gives two entries for the one line.
        for (const auto& [kind, pair] : values)
            if (!FloatEQ(pair.first, pair.second))
                changes.append({line.Name(), line.ProductID, kind, false, pair.first, pair.second});
    }
    return changes;
}
