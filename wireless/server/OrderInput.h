#pragma once
// The numbers a device sends with an opening or an order, checked before
// anything is written: each is a number (a JSON number or a text that is a
// plain decimal, never "nan", "inf" or an exponent), lies in its range and
// has no more decimals than the book keeps. A refusal names the field in the
// system's words; what passes is written back into the request as the number
// it is (quantities and prices rounded to the book's four decimals), so the
// writes that follow read exactly what was checked.
//
// The texts an order writes (a line's note, an ad-hoc dish's name, the bill's
// note) are refused, naming them, when longer than their columns: cut, the
// kitchen would cook from half a note; stored, one engine would keep it whole
// and the other refuse the whole order without saying why.
//
// A line the bill already holds keeps its dish and unit and never shrinks on
// a device: fewer portions are a return, which the cashier books, and
// anything else would hand portions of a sold-out dish back to the day's
// limit after the kitchen cooked them.
#include <QJsonObject>
#include <QString>

class TqmDataSet;

class TOrderInput {
public:
    // A line's quantity lies above 0 and below this; prices below kMaxPrice;
    // amounts (which the server computes again) within +/- kMaxAmount.
    static constexpr double kMaxQuantity = 10000;
    static constexpr double kMaxPrice = 100000000;
    static constexpr double kMaxAmount = 1000000000000.0;
    static constexpr int kMaxPersons = 9999;
    // Quantities and money carry four decimals in the book.
    static constexpr int kDecimals = 4;
    // Characters the book keeps of a line's "DiningNotes", an ad-hoc dish's
    // "TempProductName" and a bill's "CheckOutNotes".
    static constexpr int kMaxNotesLength = 200;
    static constexpr int kMaxTempNameLength = 100;

    // "Persons", the bill's amounts ("ExpendAmount", "DiscountAmount",
    // "PayableAmount") and its "CheckOutNotes" of an opening's "DataValue",
    // when present.
    static bool CheckOpening(QJsonObject& data, QString* message);
    // The opening's numbers and every line of "BillLines": "Quantity",
    // "GiveQty" (0 up to the quantity), "Price", "Discount" (0 to 10),
    // "Amount", "UnitFactor", "QtyOrigMin", and the length of its
    // "DiningNotes" and "TempProductName".
    static bool CheckOrder(QJsonObject& data, QString* message);
    // The lines sent against the bill's lines as stored (lineDs, read in the
    // order's transaction).
    static bool CheckSavedLines(const QJsonObject& data, const TqmDataSet& lineDs,
                                QString* message);
};
