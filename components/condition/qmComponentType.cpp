/*
 * Translates condition types, filter operators and summary kinds between their enum values and the
 * words stored in XML, and gives operators a caption and an SQL text. Three constant tables hold
 * the pairs, and every function scans one of them from the top, so reading and writing share the
 * same words. Nothing is modified at run time. Unmatched input raises no error: each lookup has
 * its own fallback value.
 */
#include "qmComponentType.h"

#include <array>

namespace {

struct TConditionTypeWord {
    TqmConditonType Type;
    const char16_t* Word;
};

// The size must equal the number of rows: a larger one would add zeroed rows whose null word
// matches an empty text.
constexpr std::array<TConditionTypeWord, 6> kConditionTypes = {{
    {TqmConditonType::ctText, u"Text"},
    {TqmConditonType::ctReferList, u"ReferList"},
    {TqmConditonType::ctReferListCheck, u"ReferListCheck"},
    {TqmConditonType::ctDate, u"Date"},
    {TqmConditonType::ctBoolean, u"Boolean"},
    {TqmConditonType::ctNumeric, u"Numeric"},
}};

struct TOperatorInfo {
    TqmFilterOperatorKind Kind;
    // NotLike, NotBetween, NotInList, Yesterday, Tomorrow, LastWeek and
    // ThisWeek have words of their own too: a definition or a saved view that
    // uses them must not read back as Equal.
    const char16_t* Word;
    // Empty for NotLike, NotBetween and NotInList, so an empty caption does not mean the kind is
    // unknown.
    const char16_t* Caption;
    // Empty where no single SQL operator is given, as for the date periods: Today has a caption
    // but no text here.
    const char16_t* SqlText;
};

constexpr std::array<TOperatorInfo, 22> kOperators = {{
    {TqmFilterOperatorKind::Equal, u"Equal", u"等于", u"="},
    {TqmFilterOperatorKind::NotEqual, u"NotEqual", u"不等于", u"<>"},
    {TqmFilterOperatorKind::Less, u"Less", u"小于", u"<"},
    {TqmFilterOperatorKind::LessEqual, u"LessEqual", u"小于等于", u"<="},
    {TqmFilterOperatorKind::Greater, u"Greater", u"大于", u">"},
    {TqmFilterOperatorKind::GreaterEqual, u"GreaterEqual", u"大于等于", u">="},
    {TqmFilterOperatorKind::Like, u"Like", u"含有字符", u"Like"},
    {TqmFilterOperatorKind::NotLike, u"NotLike", u"", u""},
    {TqmFilterOperatorKind::Between, u"Between", u"在..之间", u"Between"},
    {TqmFilterOperatorKind::NotBetween, u"NotBetween", u"", u""},
    {TqmFilterOperatorKind::InList, u"InList", u"包括这些值", u"In"},
    {TqmFilterOperatorKind::NotInList, u"NotInList", u"", u"Not In"},
    {TqmFilterOperatorKind::Yesterday, u"Yesterday", u"昨天", u""},
    {TqmFilterOperatorKind::Today, u"Today", u"今天", u""},
    {TqmFilterOperatorKind::Tomorrow, u"Tomorrow", u"明天", u""},
    {TqmFilterOperatorKind::LastWeek, u"LastWeek", u"上周", u""},
    {TqmFilterOperatorKind::LastMonth, u"LastMonth", u"上月", u""},
    {TqmFilterOperatorKind::LastYear, u"LastYear", u"去年", u""},
    {TqmFilterOperatorKind::InPast, u"InPast", u"至今天", u""},
    {TqmFilterOperatorKind::ThisWeek, u"ThisWeek", u"本周", u""},
    {TqmFilterOperatorKind::ThisMonth, u"ThisMonth", u"本月", u""},
    {TqmFilterOperatorKind::ThisYear, u"ThisYear", u"本年", u""},
}};

// The pointer refers into the constant table, so it stays valid and must not be freed; null means
// the kind has no row.
const TOperatorInfo* operatorInfo(TqmFilterOperatorKind kind)
{
    for (const TOperatorInfo& info : kOperators)
        if (info.Kind == kind)
            return &info;
    return nullptr;
}

struct TSummaryWord {
    TqmSummaryKind Kind;
    const char16_t* Word;
};

constexpr std::array<TSummaryWord, 5> kSummaryKinds = {{
    {TqmSummaryKind::Sum, u"Sum"},
    {TqmSummaryKind::Min, u"Min"},
    {TqmSummaryKind::Max, u"Max"},
    {TqmSummaryKind::Count, u"Count"},
    {TqmSummaryKind::Average, u"Average"},
}};

} // namespace

// The match is exact and case-sensitive: "Date" gives ctDate, while "date" or an empty text gives
// ctNull.
TqmConditonType XMLConditionTypeToTqmConditonType(const QString& text)
{
    for (const TConditionTypeWord& entry : kConditionTypes)
        if (text == QStringView(entry.Word))
            return entry.Type;
    return TqmConditonType::ctNull;
}

// ctNull has no row and gives an empty string, which reads back as ctNull.
QString TqmConditonTypeToXMLConditionType(TqmConditonType type)
{
    for (const TConditionTypeWord& entry : kConditionTypes)
        if (entry.Type == type)
            return QString::fromUtf16(entry.Word);
    return QString();
}

// An unknown word becomes Equal, indistinguishable from a stored "Equal", so a new operator needs
// its row before its word is read.
TqmFilterOperatorKind XMLOperatorToOperatorKind(const QString& text)
{
    for (const TOperatorInfo& info : kOperators)
        if (text == QStringView(info.Word))
            return info.Kind;
    return TqmFilterOperatorKind::Equal;
}

QString OperatorKindToXMLOperator(TqmFilterOperatorKind kind)
{
    const TOperatorInfo* info = operatorInfo(kind);
    return info ? QString::fromUtf16(info->Word) : QString();
}

// An unknown or empty word means None, which has no row of its own.
TqmSummaryKind XMLSummaryKindToSummaryKind(const QString& text)
{
    for (const TSummaryWord& entry : kSummaryKinds)
        if (text == QStringView(entry.Word))
            return entry.Kind;
    return TqmSummaryKind::None;
}

QString GetFilterOperatorText(TqmFilterOperatorKind kind)
{
    const TOperatorInfo* info = operatorInfo(kind);
    return info ? QString::fromUtf16(info->Caption) : QString();
}

// NotInList gives "Not In"; an empty result covers both a row without SQL text and a kind without
// a row.
QString GetFilterOperatorFilterText(TqmFilterOperatorKind kind)
{
    const TOperatorInfo* info = operatorInfo(kind);
    return info ? QString::fromUtf16(info->SqlText) : QString();
}
