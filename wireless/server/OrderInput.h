#pragma once
// The numbers a device sends with an opening or an order, checked before
// anything is written: each is a number (a JSON number or a text that is a
// plain decimal, never "nan", "inf" or an exponent), lies in its range and
// has no more decimals than the book keeps. A refusal names the field in the
// system's words; what passes is written back into the request as the number
// it is (quantities and prices rounded to the book's four decimals), so the
// writes that follow read exactly what was checked.
//
// The texts an order writes or looks up (the bill's and the lines' keys, the
// waiter, the period, a line's status and note, an ad-hoc dish's name, the
// bill's note, the names put into the log) are refused, naming them, when
// longer than their columns or holding control characters (DeviceText.h):
// cut, the kitchen would cook from half a note; stored, one engine would keep
// it whole and the other refuse the whole order without saying why.
//
// A line the bill already holds keeps its dish and unit and never shrinks on
// a device: fewer portions are a return, which the cashier books, and
// anything else would hand portions of a sold-out dish back to the day's
// limit after the kitchen cooked them. Its price, discount and gift stay as
// stored unless the device's user may change them as at a station
// (LineChanges lists what a device changed; the order decides).
#include "qmDiningService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class TqmDataSet;

class TOrderInput {
public:
    // A line's quantity lies above 0 and below this; prices below kMaxPrice;
    // amounts (which the server computes again) within +/- kMaxAmount.
    static constexpr double kMaxQuantity = TDiningService::MaxLineQuantity;
    static constexpr double kMaxPrice = TDiningService::MaxLinePrice;
    static constexpr double kMaxAmount = 1000000000000.0;
    static constexpr int kMaxPersons = 9999;
    // Quantities and money carry four decimals in the book.
    static constexpr int kDecimals = 4;
    // Characters the book keeps of a line's "DiningNotes", an ad-hoc dish's
    // "TempProductName" and a bill's "CheckOutNotes".
    static constexpr int kMaxNotesLength = 200;
    static constexpr int kMaxTempNameLength = 100;
    // Keys (VARCHAR(32)), a line's status (VARCHAR(20)); the names of tables
    // and dishes a device sends for messages and the log have no column of
    // their own: the book's names are never longer.
    static constexpr int kMaxKeyLength = 32;
    static constexpr int kMaxLineStatusLength = 20;
    static constexpr int kMaxNameLength = 100;
    // The number a device gives an order ("OrderID"), which a retry sends
    // again (a GUID fits).
    static constexpr int kMaxOrderIDLength = 64;
    // Lines an order may hold (the bill's saved ones sent back included):
    // as many as a bill holds (TDiningService::MaxBillLines), so a device
    // can always send a bill back whole, and few enough that no order holds
    // the book long enough to keep the others waiting.
    static constexpr int kMaxLines = TDiningService::MaxBillLines;

    // "Persons", the bill's amounts ("ExpendAmount", "DiscountAmount",
    // "PayableAmount") of an opening's "DataValue", when present, and its
    // texts ("BillID", "TableID", "TableName", "WaiterID", "TimeID",
    // "CheckOutNotes").
    static bool CheckOpening(QJsonObject& data, QString* message);
    // The opening's numbers and texts, the order's number ("OrderID"), and
    // every line of "BillLines":
    // "Quantity", "GiveQty" (0 up to the quantity), "Price", "Discount" (0 to
    // 10), "Amount", "UnitFactor", "QtyOrigMin", and its texts
    // ("BillLineID", "ProductID", "UnitID", "ProductName", "StatusID",
    // "DiningTime", "DiningNotes", "TempProductName").
    static bool CheckOrder(QJsonObject& data, QString* message);
    // One line of an order as it is written: read once from the request
    // (ReadLines), then checked and corrected in place, and the write takes
    // nothing else.
    struct TLine {
        // The held line's ID; empty for a new line (the write draws one).
        QString BillLineID;
        QString ProductID;
        QString UnitID;
        // The dish as the device names it, for messages and the log.
        QString ProductName;
        QString StatusID;
        QString DiningNotes;
        QString TempProductName;
        // The time a saved line was ordered, as the device sent it.
        QString DiningTime;
        bool IsPackage = false;
        bool IsTempProduct = false;
        double Quantity = 0;
        double GiveQty = 0;
        double Price = 0;
        double Discount = 10;
        // What the day's limits count: the device's unit factor and the
        // quantity it had in the smallest unit.
        int UnitFactor = 0;
        double QtyOrigMin = 0;

        bool IsNew() const { return BillLineID.isEmpty(); }
        // The dish, quoted, as messages name it.
        QString Name() const;
    };
    using TLines = QList<TLine>;

    // The lines of "BillLines" (checked by CheckOrder) against the bill's
    // lines as held (lineDs, read in the order's transaction): a line
    // naming an ID the bill does not hold is a new line; a saved line keeps
    // its stored kind, and the stored price, discount or gift it leaves
    // out.
    static TLines ReadLines(const QJsonObject& data, const TqmDataSet& lineDs);
    // The saved lines against the bill's lines as stored: the same dish and
    // unit, no fewer portions.
    static bool CheckSavedLines(const TLines& lines, const TqmDataSet& lineDs, QString* message);

    // The saved lines of a self-ordering guest's order against the bill's
    // lines as stored: false when one changes its quantity, price, discount
    // or gift; else each keeps its stored notes, status, name and time
    // whatever was sent (a guest changes no dish already ordered).
    static bool KeepSavedLines(TLines& lines, const TqmDataSet& lineDs);

    // A change a line makes that needs a right at a station.
    struct TLineChange {
        // The line's dish, quoted, as messages name it.
        QString LineName;
        QString ProductID;
        enum Kind { Price, Discount, Gift } What = Price;
        // Whether the line is new: its discount then differs from the
        // station's, not from a stored one.
        bool NewLine = false;
        double Stored = 0;
        double Sent = 0;
    };
    // What the saved lines change on the bill's lines as stored (lineDs):
    // the price, the discount and the gift; and the gifts of the new lines,
    // as changes from none.
    static QList<TLineChange> LineChanges(const TLines& lines, const TqmDataSet& lineDs);
};
