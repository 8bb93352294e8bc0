#pragma once
// The system's small rules in one place: database values to texts and
// numbers, texts to dates and numbers, tolerant comparison and rounding of
// amounts, number formats, code increments, SQL fragments and holder objects.
#include "qmCurrency.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// ---------------------------------------------------------------------------
// Field types named by list and report definitions

enum class TqmFieldType {
    String,
    WideString,
    Integer,
    Largeint,
    Boolean,
    Float,
    Currency,
    FMTBcd,
    BCD,
    Word,
    DateTime,
    Date,
    Time,
    Blob,
    Unknown
};

// How a grid column holds and edits its values.
enum class TqmGridValueKind {
    String,
    WideString,
    Integer,
    LargeInt,
    Word,
    Boolean,
    Float,
    Currency,
    FMTBcd,
    DateTime,
    Variant
};

class TqmValueType {
public:
    TqmValueType(TqmFieldType dataType, QString name)
        : DataType(dataType)
        , Name(std::move(name))
    {
    }
    TqmGridValueKind GetTcxValueTypeClass() const;

    TqmFieldType DataType;
    QString Name;
};

// The twelve named types, in the order "String", "WideString", "Integer",
// "Largeint", "Boolean", "Float", "Currency", "FMTBcd", "Word", "DateTime",
// "Date", "Time".
const QList<TqmValueType>& ValueTypes();
// The entry whose name equals name exactly (letter case counts), or nothing.
const TqmValueType* GetValueTypeByName(const QString& name);

// Holders that hang a value on an entry of a list.
struct TqmStringObject {
    QString Value;
};
struct TDoubleValue {
    double Value = 0;
};

// ---------------------------------------------------------------------------
// Database values

bool VarIsNullEmpty(const QVariant& v);
QString VarToString(const QVariant& v);
bool VarToBoolean(const QVariant& v);
int VarToInt(const QVariant& v);
// Null, or a value whose text is empty, gives 0.
double VarToDouble(const QVariant& v);
TqmCurrency VarToCurrency(const QVariant& v);
// A value whose text is empty gives the zero date (ZeroDateTime()); texts in
// the stored form "yyyy-MM-dd HH:mm:ss.zzz" (and its shorter forms) are read.
QDateTime VarToDateTime1(const QVariant& v);

// A value in the type a parameter or field declares: text for a number,
// money, flag, date or date-time is read as that type (a number or date typed into a
// filter arrives as text); other values, NULL, an empty text and the text
// types stay as they are. Text that does not read as the type raises
// TqmException.
QVariant VarToFieldType(const QVariant& v, TqmFieldType type);

// The zero point of the date-time type (1899-12-30 00:00), the value of a
// date that was never set.
QDateTime ZeroDateTime();
bool IsZeroDateTime(const QDateTime& d);

template <class T>
T IIF(bool condition, const T& a, const T& b)
{
    return condition ? a : b;
}

// ---------------------------------------------------------------------------
// Texts to values

// "yyyy-mm-dd" at midnight; bad text raises TqmException.
QDateTime StringToDate(const QString& s);
// "yyyy-mm-dd HH:MM:ss" (time optional, seconds optional); bad text gives
// 1900-01-01 00:00:00.
QDateTime StringToDateTime(const QString& s);
// Decimal, or hexadecimal after "$" or "0x"; 0 for bad text.
int StringToInteger(const QString& s);
// The same reading; false for bad text, leaving value alone.
bool TryStringToInteger(const QString& s, int* value);
// Every "," removed, then read with "." as the decimal point whatever the
// locale; 0 for bad text.
double StringToDouble(const QString& s);

// ---------------------------------------------------------------------------
// Tests

bool IsEmpty(const QString& s);
// Empty, or exactly "_NULL": the placeholder reference pickers store for none.
bool IsFKEmpty(const QString& s);
// Digits with at most one inner "."; no sign, no exponent.
bool IsNumber(const QString& s);
bool CompareByteArrays(const QByteArray& a, const QByteArray& b);
// Each byte as two upper-case hex digits and a comma: 0A,FF,01,
QString ByteAToHexStr(const QByteArray& bytes);

// ---------------------------------------------------------------------------
// Numbers

constexpr double kFloatTolerance = 0.000001;
bool FloatGT(double a, double b);
bool FloatLT(double a, double b);
bool FloatEQ(double a, double b);

// Rounds halves away from zero at the power of ten given by digit (-2 keeps
// two decimals). The decimal value is rounded, not its binary neighbour, so
// RoundToEx(1.005, -2) is 1.01.
double RoundToEx(double value, int digit);

int MaxI(int a, int b);
int MinI(int a, int b);
quint32 MaxD(quint32 a, quint32 b);
quint32 MinD(quint32 a, quint32 b);

// A number in the display formats the windows and print templates use:
// "0" and "#" digit places, "." the decimal point, "," anywhere in the
// integer part for thousands groups, up to three sections "positive;negative;
// zero", literal text before and after the digits ("#,##0.00元", "0.0折").
// Halves are rounded away from zero.
QString FormatFloat(const QString& format, double value);

// ---------------------------------------------------------------------------
// Colours

// A colour with red in the lowest byte to ARGB with alpha 255, and back.
quint32 ColorToAlphaColor(quint32 color);
quint32 AlphaColorToColor(quint32 alphaColor);
// Eight hex digits "AARRGGBB"; 0 for bad text.
quint32 HexToAlphaColor(const QString& s);

// ---------------------------------------------------------------------------
// Dates

// "星期一" for Monday through "星期日" for Sunday.
QString GetDayOfTheWeekName(const QDate& d);
// The texts toString gives for "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss", written
// without reading the format each time (a list or report shows thousands).
QString DateText(const QDate& d);
QString DateTimeText(const QDateTime& d);

// ---------------------------------------------------------------------------
// Codes, SQL fragments and lists

// The code that follows: its trailing number plus one, zero-padded to the
// same width (0001 -> 0002, A09 -> A10, 99 -> 100); "1" appended when it ends
// in no digit.
QString GetStringNextCode(const QString& code);

// Rewrites every "{alias.Column}" so a row in the recycle bin shows the mark
// "[已删除到回收站]" after its name.
QString SqlRecycleNameReplace(const QString& sql);

// "a,b" -> 'a','b' with inner quotes doubled. Callers should bind values
// instead; this stays for texts that are known to be codes.
QString GetQuotedString(const QString& s);
// The value parts of "name=value" items, each quoted with inner quotes doubled,
// joined by commas.
QString QuotedStrings(const QStringList& list);
// A SQL string literal with inner quotes doubled.
QString QuotedSqlString(const QString& s);
// The bound pattern of "LIKE :p ESCAPE '\'" that finds s anywhere in a text,
// with "%", "_" and "\" in s taken literally.
QString SqlLikeContains(const QString& s);

// s split at every match of the regular expression; an empty list for none.
QStringList SplitString(const QString& s, const QString& pattern);

// Path with a trailing separator ("/"); a path that ends in one is kept.
QString ExtractPathBacklash(const QString& path);

// A new GUID in its braced upper-case text form.
QString GetGUID();

// Deletes the object of every entry and empties the list.
template <class T>
void FreeTStringListObject(QList<QPair<QString, T*>>* list)
{
    if (!list)
        return;
    for (auto& item : *list)
        delete item.second;
    list->clear();
}

// Start-up marker of the libraries.
QString GetKub20150525();
