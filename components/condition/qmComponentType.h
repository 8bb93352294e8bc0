#pragma once
// The condition vocabulary that lists, reports, template reports and the
// condition editor share: what kind of value a field holds, the filter
// operators with the words definition files store them under, their captions
// and SQL texts, and the summary kinds. Words compare exactly (letter case
// counts).
#include <QString>

// What kind of value a field holds, and so which editor filters it.
enum class TqmConditonType {
    ctText,
    ctReferList,      // a row of a refer list (key and name)
    ctReferListCheck, // several rows of a refer list, ticked in a check list
    ctDate,
    ctBoolean,
    ctNumeric,
    ctNull // no condition type: the field cannot be filtered
};

// Filter operators. The ordinals are the ones stored and compared as numbers;
// the gaps (15, 17-19) and every ordinal above 25 are operators the system
// never produces: no caption, no SQL text, no date range.
enum class TqmFilterOperatorKind : int {
    Equal = 0,
    NotEqual = 1,
    Less = 2,
    LessEqual = 3,
    Greater = 4,
    GreaterEqual = 5,
    Like = 6,
    NotLike = 7,
    Between = 8,
    NotBetween = 9,
    InList = 10,
    NotInList = 11,
    Yesterday = 12,
    Today = 13,
    Tomorrow = 14,
    LastWeek = 16,
    LastMonth = 20,
    LastYear = 21,
    InPast = 22,
    ThisWeek = 23,
    ThisMonth = 24,
    ThisYear = 25
};

enum class TqmSummaryKind : int { None = 0, Sum = 1, Min = 2, Max = 3, Count = 4, Average = 5 };

// The condition type of a word; any other text, the empty one included, is
// ctNull.
TqmConditonType XMLConditionTypeToTqmConditonType(const QString& text);
// The word of a condition type; ctNull has none.
QString TqmConditonTypeToXMLConditionType(TqmConditonType type);

// The operator of a word; any other text reads as Equal.
TqmFilterOperatorKind XMLOperatorToOperatorKind(const QString& text);
// The word of an operator, which XMLOperatorToOperatorKind reads back as the
// same operator; empty for the ordinals the system never produces.
QString OperatorKindToXMLOperator(TqmFilterOperatorKind kind);

// The summary kind of a word; any other text is None.
TqmSummaryKind XMLSummaryKindToSummaryKind(const QString& text);

// The caption the user sees; empty for operators without one.
QString GetFilterOperatorText(TqmFilterOperatorKind kind);
// The SQL text between the field and its parameters; empty for operators
// without one.
QString GetFilterOperatorFilterText(TqmFilterOperatorKind kind);
