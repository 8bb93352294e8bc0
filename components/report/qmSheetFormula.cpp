/*
 * Formulas are handled here as plain text, both rewritten when cells move and evaluated to values.
 * Rewriting goes through one scanner that hands each reference to a callback, so inserting,
 * deleting and copying differ only in what they do to a row or column. Evaluation parses and
 * computes in a single pass without building a tree, and reads other formula cells on demand while
 * it runs. Errors inside a formula travel as thrown values up to the evaluation of that formula,
 * where they become its result. Calculate gathers the results first and then writes them to the
 * sheet as formatted text.
 */
#include "qmSheetFormula.h"

#include "qmXlsxFile.h"

#include <QRegularExpression>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// References in a formula text

struct Ref {
    // Both numbers count from 0 while formula text counts rows from 1, so "$B$3" is Row 2, Col 1
    // with both flags set.
    int Row = 0;
    int Col = 0;
    bool AbsRow = false;
    bool AbsCol = false;
};

// The reverse of readRef: the dollar signs come back from the flags and the row gets its 1 added
// again.
QString refText(const Ref& r)
{
    return (r.AbsCol ? QStringLiteral("$") : QString()) + TqmXlsxFile::ColumnName(r.Col) +
           (r.AbsRow ? QStringLiteral("$") : QString()) + QString::number(r.Row + 1);
}

// Digits and '.' count as part of a name, so "LOG10" is one name and a reference followed by such
// a character is no reference.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.';
}

// A cell reference starting at i, its end in end.
std::optional<Ref> readRef(const QString& f, qsizetype i, qsizetype& end)
{
    // \G together with the anchor option ties the match to position i; without them the search
    // would run on and return a reference from further along the text. "$AB$12" is captured as
    // "$", "AB", "$", "12".
    static const QRegularExpression ref(
        QStringLiteral("\\G(\\$?)([A-Za-z]{1,3})(\\$?)([0-9]{1,7})"));
    const QRegularExpressionMatch m = ref.match(f, i, QRegularExpression::NormalMatch,
                                                QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return std::nullopt;
    // Set before the remaining checks, so end has a meaning only when a reference is returned;
    // callers test the result before they use it.
    end = m.capturedEnd();
    // "LOG10(" is a function, "A1B" no reference.
    if (end < f.size() && (isNameChar(f.at(end)) || f.at(end) == u'('))
        return std::nullopt;
    int row = 0, col = 0;
    if (!TqmXlsxFile::ParseCellName(QString(m.captured(2) + m.captured(4)), row, col))
        return std::nullopt;
    // The dollar sign before the digits (capture 3) fixes the row, the one before the letters
    // (capture 1) the column.
    return Ref{row, col, !m.captured(3).isEmpty(), !m.captured(1).isEmpty()};
}

// Calls edit for every reference or range of the formula and puts its answer
// in place of the reference; texts in quotes are left alone.
QString rewriteRefs(const QString& f,
                    const std::function<QString(const Ref&, const std::optional<Ref>&)>& edit)
{
    QString out;
    out.reserve(f.size());
    qsizetype i = 0;
    while (i < f.size()) {
        const QChar c = f.at(i);
        if (c == u'"') {
            // A doubled quote inside a text is a quote character and not its end, so "a""A1" stays
            // one text and its A1 is not rewritten.
            qsizetype j = i + 1;
            while (j < f.size()) {
                if (f.at(j) == u'"') {
                    if (j + 1 < f.size() && f.at(j + 1) == u'"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // With the closing quote missing, j stands at the end of the text: mid() takes what is
            // left and i passes the end, which finishes the loop.
            out.append(QStringView(f).mid(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        // A reference may begin only where no name is running, that is, at the start or after a
        // character that cannot belong to a name.
        const bool startsName = i == 0 || !isNameChar(f.at(i - 1));
        qsizetype end = 0;
        std::optional<Ref> first;
        if (startsName && (c == u'$' || c.isLetter()))
            first = readRef(f, i, end);
        if (!first) {
            // Skip a whole name, so the "A1" of "XA1" is never taken.
            if (c.isLetterOrNumber() || c == u'_') {
                qsizetype j = i;
                while (j < f.size() && isNameChar(f.at(j)))
                    ++j;
                out.append(QStringView(f).mid(i, j - i));
                i = j;
            } else {
                out.append(c);
                ++i;
            }
            continue;
        }
        std::optional<Ref> second;
        // When what follows the colon is no reference, the first one is edited alone and the colon
        // is copied on the next round.
        if (end < f.size() && f.at(end) == u':') {
            qsizetype end2 = 0;
            second = readRef(f, end + 1, end2);
            if (second)
                end = end2;
        }
        // Both corners go to the callback together, because a deletion has to see the whole range
        // to know whether it shrinks or disappears.
        out.append(edit(*first, second));
        i = end;
    }
    return out;
}

QString rangeText(const Ref& a, const std::optional<Ref>& b)
{
    return b ? refText(a) + QLatin1Char(':') + refText(*b) : refText(a);
}

// Serves as text written into a rewritten formula and as an error value. A formula holding it
// gives the same error when evaluated, through the '#' branch of primary().
const QString RefError = QStringLiteral("#REF!");

// ---------------------------------------------------------------------------
// Values

struct Value {
    // N holds a number, or 1 and 0 for a boolean; S holds a text or the error code; R counts only
    // for Range. An Empty keeps N at 0 and S empty, which lets compare() use it as 0 or as an
    // empty text.
    enum Kind { Empty, Number, Text, Boolean, Error, Range };
    Kind K = Empty;
    double N = 0;
    QString S;
    TqmCellRange R;

    static Value Num(double n) { return Value{Number, n, {}, {}}; }
    static Value Str(const QString& s) { return Value{Text, 0, s, {}}; }
    static Value Bool(bool b) { return Value{Boolean, b ? 1.0 : 0.0, {}, {}}; }
    static Value Err(const QString& e) { return Value{Error, 0, e, {}}; }
};

const QString ValueError = QStringLiteral("#VALUE!");

// Numbers as spreadsheet programs take them from text: blanks around, "," as
// thousands separator.
std::optional<double> textNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]{1,3}(,[0-9]{3})+|[0-9]*)(\\.[0-9]*)?([eE][+-]?[0-9]+)?$"));
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String(".") || !number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = QString(t).remove(u',').toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Each grammar method handles one precedence level and calls the next tighter one for its
// operands, from comparison() down to primary(). Results are kept for the life of the object, so
// the sheet must not change while an Evaluator is in use.
class Evaluator {
public:
    explicit Evaluator(const TqmSheet& sheet)
        : m_sheet(sheet)
    {
    }

    Value CellValue(int row, int col)
    {
        const TqmSheetCell* cell = m_sheet.Cell(row, col);
        if (!cell)
            return {};
        // The formula goes before the stored text and kind, so a text left by an earlier
        // calculation is never taken as input.
        if (!cell->Formula.isEmpty())
            return FormulaValue(row, col, cell->Formula);
        switch (cell->Kind) {
        case TqmCellKind::Number:
            // A number cell whose text does not read as a number, such as "12%", is passed on as
            // text.
            if (const auto n = textNumber(cell->Text))
                return Value::Num(*n);
            return Value::Str(cell->Text);
        case TqmCellKind::Boolean:
            return Value::Bool(cell->Text == QLatin1String("TRUE"));
        case TqmCellKind::Error:
            return Value::Err(cell->Text);
        case TqmCellKind::Text:
            break;
        }
        // An empty text counts as an absent cell: it is 0 in arithmetic, where a text without a
        // number would give #VALUE!.
        return cell->Text.isEmpty() ? Value{} : Value::Str(cell->Text);
    }

    // Computes each formula cell once and keeps the result. With A1 "=B1+1" and B1 "=A1", A1 is
    // still running when B1 asks for it, so B1 gets #REF!, and that error then becomes the result
    // of A1 as well.
    Value FormulaValue(int row, int col, const QString& formula)
    {
        const auto key = std::make_pair(row, col);
        if (auto done = m_results.find(key); done != m_results.end())
            return done->second;
        if (!m_running.insert(key).second)
            return Value::Err(RefError); // the cell refers to itself, maybe by a detour
        // Formula errors come back from here as values and not as exceptions, so the key is taken
        // out of m_running after an error too.
        Value v = Evaluate(formula);
        // Even a plain "=A1" parses to a one-cell range. Reducing it here keeps stored results
        // free of ranges, so CellValue never returns one and scalar() needs no second step.
        if (v.K == Value::Range)
            v = implicitCell(v.R, row, col);
        m_running.erase(key);
        m_results[key] = v;
        return v;
    }

    Value Evaluate(const QString& formula)
    {
        // A formula that refers to another formula cell evaluates that one
        // in the middle of its own text.
        const QString outerText = std::exchange(m_text, formula);
        // Text and position belong to the formula being read now; both are put back below, also
        // after an error, so the outer formula goes on where it stopped.
        const qsizetype outerPos = std::exchange(m_pos, 0);
        Value v;
        try {
            v = comparison();
            skipBlanks();
            // Anything left after a complete expression, as in "1 2", makes the whole formula
            // #NAME?.
            if (m_pos < m_text.size())
                v = Value::Err(QStringLiteral("#NAME?"));
        } catch (const Value& error) {
            v = error;
        }
        m_text = outerText;
        m_pos = outerPos;
        return v;
    }

private:
    // A range where one value is wanted: the cell of the formula's row (or
    // column) in a one-column (one-row) range, as spreadsheet programs do.
    Value implicitCell(const TqmCellRange& r, int row, int col)
    {
        // For "=B1:B10" in D4 the cell taken is B4. A formula outside the rows of the column, or a
        // block of several rows and columns, gives #VALUE!.
        if (r.IsSingleCell())
            return CellValue(r.Top, r.Left);
        if (r.Left == r.Right && row >= r.Top && row <= r.Bottom)
            return CellValue(row, r.Left);
        if (r.Top == r.Bottom && col >= r.Left && col <= r.Right)
            return CellValue(r.Top, col);
        return Value::Err(ValueError);
    }

    // ---- reading the text
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    // Moves past the token only when it is there; otherwise just blanks are skipped, so callers
    // can try one token after another.
    bool take(QStringView token)
    {
        skipBlanks();
        if (QStringView(m_text).mid(m_pos).startsWith(token)) {
            m_pos += token.size();
            return true;
        }
        return false;
    }
    // The nearest Evaluate catches this, so an error in a referenced formula ends that formula
    // only; the referring one receives it as an ordinary error value.
    [[noreturn]] static void fail(const QString& error) { throw Value::Err(error); }

    // ---- grammar, lowest precedence first
    Value comparison()
    {
        Value left = concatenation();
        for (;;) {
            QString op;
            // The two-character operators come first: if "<" were tried before "<=", the "=" would
            // be left over as the start of the right operand.
            for (const char16_t* candidate : {u"<>", u"<=", u">=", u"=", u"<", u">"})
                if (take(candidate)) {
                    op = QString::fromUtf16(candidate);
                    break;
                }
            if (op.isEmpty())
                return left;
            const Value right = concatenation();
            // Chains work from the left: "3>2>1" becomes TRUE>1, and as TRUE counts as 1 the
            // answer is FALSE.
            left = compare(scalar(left), scalar(right), op);
        }
    }

    Value concatenation()
    {
        // A lone operand is returned untouched at every level and converted only when an operator
        // follows. This is how "A1:A3" reaches SUM still as a range.
        Value left = additive();
        while (take(u"&")) {
            const Value right = additive();
            left = Value::Str(text(scalar(left)) + text(scalar(right)));
        }
        return left;
    }

    Value additive()
    {
        Value left = multiplicative();
        for (;;) {
            if (take(u"+"))
                left = Value::Num(number(left) + number(multiplicative()));
            else if (take(u"-"))
                left = Value::Num(number(left) - number(multiplicative()));
            else
                return left;
        }
    }

    Value multiplicative()
    {
        Value left = power();
        for (;;) {
            if (take(u"*")) {
                left = Value::Num(number(left) * number(power()));
            } else if (take(u"/")) {
                // The left side is converted before the divisor is checked, so an error it holds
                // is reported rather than #DIV/0!.
                const double a = number(left);
                const double b = number(power());
                if (b == 0)
                    fail(QStringLiteral("#DIV/0!"));
                left = Value::Num(a / b);
            } else {
                return left;
            }
        }
    }

    // The operands come from unary(), so a sign binds tighter than the power: "-2^2" is 4. Chains
    // go from the left: "2^3^2" is 64.
    Value power()
    {
        Value left = unary();
        while (take(u"^"))
            left = Value::Num(std::pow(number(left), number(unary())));
        return left;
    }

    Value unary()
    {
        if (take(u"-"))
            return Value::Num(-number(unary()));
        // A plus sign leaves its operand unconverted, while a minus sign turns it into a number:
        // +"abc" stays a text, -"abc" is #VALUE!.
        if (take(u"+"))
            return unary();
        Value v = primary();
        if (take(u"%"))
            return Value::Num(number(v) / 100);
        return v;
    }

    Value primary()
    {
        skipBlanks();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("#NAME?"));
        const QChar c = m_text.at(m_pos);
        if (c == u'(') {
            ++m_pos;
            Value v = comparison();
            if (!take(u")"))
                fail(QStringLiteral("#NAME?"));
            return v;
        }
        if (c == u'"')
            return Value::Str(quoted());
        // An error code written in the formula, for instance by a rewrite that lost its reference,
        // ends the evaluation at once with that code, so the position need not move on.
        if (c == u'#') {
            static const QRegularExpression error(
                QStringLiteral("\\G#(NULL!|DIV/0!|VALUE!|REF!|NAME\\?|NUM!|N/A)"));
            const auto m = error.match(m_text, m_pos, QRegularExpression::NormalMatch,
                                       QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch())
                fail(m.captured());
            fail(QStringLiteral("#NAME?"));
        }
        if (c.isDigit() || c == u'.') {
            static const QRegularExpression num(
                QStringLiteral("\\G[0-9]*\\.?[0-9]+([eE][+-]?[0-9]+)?|\\G[0-9]+\\."));
            const auto m = num.match(m_text, m_pos, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch())
                fail(QStringLiteral("#NAME?"));
            m_pos = m.capturedEnd();
            return Value::Num(m.captured().toDouble());
        }
        qsizetype end = 0;
        // References are tried before names; readRef refuses a name followed by "(", so function
        // names ending in digits still reach the branch below.
        if (const auto first = readRef(m_text, m_pos, end)) {
            m_pos = end;
            if (m_pos < m_text.size() && m_text.at(m_pos) == u':') {
                qsizetype end2 = 0;
                if (const auto second = readRef(m_text, m_pos + 1, end2)) {
                    m_pos = end2;
                    Value range;
                    range.K = Value::Range;
                    // Corners may be written in any order: "B3:A1" becomes rows 0 to 2 and columns
                    // 0 to 1, as the loops over ranges need it.
                    range.R = {qMin(first->Row, second->Row), qMin(first->Col, second->Col),
                               qMax(first->Row, second->Row), qMax(first->Col, second->Col)};
                    return range;
                }
                fail(RefError);
            }
            // A single reference stays a range and is not read yet, so functions can tell it from
            // a value given directly: SUM passes over a text in A1 but fails on "abc" written as
            // an argument.
            Value range;
            range.K = Value::Range;
            range.R = {first->Row, first->Col, first->Row, first->Col};
            return range;
        }
        if (c.isLetter() || c == u'_') {
            qsizetype j = m_pos;
            while (j < m_text.size() && isNameChar(m_text.at(j)))
                ++j;
            // Upper case makes function names and TRUE or FALSE independent of how they were
            // typed.
            const QString name = m_text.mid(m_pos, j - m_pos).toUpper();
            m_pos = j;
            if (take(u"("))
                return function(name);
            if (name == QLatin1String("TRUE"))
                return Value::Bool(true);
            if (name == QLatin1String("FALSE"))
                return Value::Bool(false);
        }
        fail(QStringLiteral("#NAME?"));
    }

    // Starts with m_pos on the opening quote and leaves it after the closing one. A doubled quote
    // gives one quote character; a text that is never closed is #NAME?.
    QString quoted()
    {
        QString s;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == u'"') {
                if (m_pos < m_text.size() && m_text.at(m_pos) == u'"') {
                    s.append(u'"');
                    ++m_pos;
                    continue;
                }
                return s;
            }
            s.append(c);
        }
        fail(QStringLiteral("#NAME?"));
    }

    QList<Value> arguments()
    {
        QList<Value> args;
        // Checked before the loop so that "()" gives no arguments at all, whereas "(,)" gives two
        // empty ones.
        if (take(u")"))
            return args;
        for (;;) {
            skipBlanks();
            // An argument left empty ("ROUND(A1,)") counts as empty.
            if (m_pos < m_text.size() && (m_text.at(m_pos) == u',' || m_text.at(m_pos) == u')'))
                args.append(Value{});
            else
                args.append(comparison());
            if (take(u","))
                continue;
            if (take(u")"))
                return args;
            fail(QStringLiteral("#NAME?"));
        }
    }

    // The numbers of the arguments as SUM takes them: numbers in ranges,
    // texts and empty cells there left out; numbers and numeric texts given
    // directly.
    QList<double> numbersOf(const QList<Value>& args, int* count = nullptr)
    {
        QList<double> numbers;
        for (const Value& a : args) {
            if (a.K == Value::Range) {
                for (int r = a.R.Top; r <= a.R.Bottom; ++r)
                    for (int c = a.R.Left; c <= a.R.Right; ++c) {
                        const Value v = CellValue(r, c);
                        // An error in any cell of the range becomes the result of the whole
                        // function. Booleans in cells are passed over, though TRUE given directly
                        // counts as 1.
                        if (v.K == Value::Error)
                            throw v;
                        if (v.K == Value::Number)
                            numbers.append(v.N);
                    }
            } else {
                // An argument left empty counts as 0 here, so "AVERAGE(4,)" is 2.
                numbers.append(number(a));
            }
        }
        if (count)
            *count = static_cast<int>(numbers.size());
        return numbers;
    }

    Value function(const QString& name)
    {
        const QList<Value> args = arguments();
        if (name == QLatin1String("SUM")) {
            double sum = 0;
            for (double n : numbersOf(args))
                sum += n;
            return Value::Num(sum);
        }
        if (name == QLatin1String("AVERAGE")) {
            const QList<double> n = numbersOf(args);
            if (n.isEmpty())
                fail(QStringLiteral("#DIV/0!"));
            double sum = 0;
            for (double x : n)
                sum += x;
            return Value::Num(sum / n.size());
        }
        if (name == QLatin1String("MIN") || name == QLatin1String("MAX")) {
            const QList<double> n = numbersOf(args);
            // The early return gives 0 when there are no numbers and keeps the end iterator of an
            // empty list from being dereferenced below.
            if (n.isEmpty())
                return Value::Num(0);
            return Value::Num(name == QLatin1String("MIN") ? *std::min_element(n.begin(), n.end())
                                                           : *std::max_element(n.begin(), n.end()));
        }
        // Counts with a loop of its own because numbersOf would throw on an error cell and convert
        // texts; here both are simply not counted, so COUNT("5") is 0.
        if (name == QLatin1String("COUNT")) {
            int count = 0;
            for (const Value& a : args) {
                if (a.K == Value::Range) {
                    for (int r = a.R.Top; r <= a.R.Bottom; ++r)
                        for (int c = a.R.Left; c <= a.R.Right; ++c)
                            count += CellValue(r, c).K == Value::Number ? 1 : 0;
                } else {
                    count += a.K == Value::Number ? 1 : 0;
                }
            }
            return Value::Num(count);
        }
        if (name == QLatin1String("ROUND")) {
            if (args.isEmpty() || args.size() > 2)
                fail(ValueError);
            const double v = number(args.at(0));
            // The digits are cut to a whole number and may be negative: ROUND(1234,-2) scales to
            // 12.34, rounds to 12 and gives 1200.
            const int digits = args.size() > 1 ? static_cast<int>(number(args.at(1))) : 0;
            const double scale = std::pow(10.0, digits);
            // Halves away from zero, with a nudge so 1.005 rounds to 1.01.
            return Value::Num(std::round(v * scale * (1 + 4 * DBL_EPSILON)) / scale);
        }
        if (name == QLatin1String("ABS")) {
            if (args.size() != 1)
                fail(ValueError);
            return Value::Num(std::fabs(number(args.at(0))));
        }
        if (name == QLatin1String("IF")) {
            if (args.isEmpty() || args.size() > 3)
                fail(ValueError);
            // The condition is used as a number, so the text "0" is false and a text that is no
            // number gives #VALUE!.
            const bool condition = number(args.at(0)) != 0;
            if (condition)
                return args.size() > 1 ? scalar(args.at(1)) : Value::Bool(true);
            // A missing third argument gives FALSE, one left empty gives an empty value:
            // "IF(FALSE,1)" shows FALSE, "IF(FALSE,1,)" shows 0.
            return args.size() > 2 ? scalar(args.at(2)) : Value::Bool(false);
        }
        fail(QStringLiteral("#NAME?"));
    }

    // ---- conversions
    Value scalar(const Value& v)
    {
        if (v.K != Value::Range)
            return v;
        // Inside an expression a range of several cells has no single value; only FormulaValue,
        // which knows the formula's own cell, picks one from its row or column.
        if (!v.R.IsSingleCell())
            fail(ValueError);
        return CellValue(v.R.Top, v.R.Left);
    }

    double number(const Value& value)
    {
        const Value v = scalar(value);
        switch (v.K) {
        case Value::Empty:
            return 0;
        case Value::Number:
        case Value::Boolean:
            return v.N;
        case Value::Text:
            if (const auto n = textNumber(v.S))
                return *n;
            fail(ValueError);
        case Value::Error:
            // Thrown unchanged, so the first error code met, such as #DIV/0!, survives through
            // every formula that depends on it.
            throw v;
        case Value::Range:
            break;
        }
        fail(ValueError);
    }

    // Numbers are joined in the general format and not in that of their cell: a 12.5 displayed as
    // "12.50" contributes "12.5". An empty value gives an empty text.
    QString text(const Value& v)
    {
        switch (v.K) {
        case Value::Number:
            return TqmSheetFormula::FormatNumber(v.N, {});
        case Value::Boolean:
            return v.N != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case Value::Error:
            throw v;
        default:
            return v.S;
        }
    }

    Value compare(const Value& a, const Value& b, const QString& op)
    {
        if (a.K == Value::Error)
            throw a;
        if (b.K == Value::Error)
            throw b;
        int order = 0;
        // Two values without a text compare by N, so an empty cell equals 0 and FALSE. With a text
        // on either side both are compared as texts without regard to case, and an empty cell then
        // equals "".
        const bool numeric =
            (a.K == Value::Number || a.K == Value::Boolean || a.K == Value::Empty) &&
            (b.K == Value::Number || b.K == Value::Boolean || b.K == Value::Empty);
        if (numeric)
            order = a.N < b.N ? -1 : a.N > b.N ? 1 : 0;
        else
            order = QString::compare(text(a), text(b), Qt::CaseInsensitive);
        if (op == QLatin1String("="))
            return Value::Bool(order == 0);
        if (op == QLatin1String("<>"))
            return Value::Bool(order != 0);
        if (op == QLatin1String("<"))
            return Value::Bool(order < 0);
        if (op == QLatin1String("<="))
            return Value::Bool(order <= 0);
        if (op == QLatin1String(">"))
            return Value::Bool(order > 0);
        return Value::Bool(order >= 0);
    }

    const TqmSheet& m_sheet;
    // Finished results by row and column; without them a cell used by many formulas would be
    // computed again each time.
    std::map<std::pair<int, int>, Value> m_results;
    // The cells whose formulas are being evaluated at this moment, from the outermost inwards;
    // meeting one of them again means a circle.
    std::set<std::pair<int, int>> m_running;
    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

namespace {

// Rows and columns move alike; Axis picks the coordinate of a reference.
using Axis = int Ref::*;

// Dollar signs do not matter here, as the cell itself moves. Inserting 2 rows at row 3 turns a
// range over rows 1 to 5 into 1 to 7, while one ending at row 2 stays as it is.
QString insertAt(const QString& formula, Axis axis, int at, int count)
{
    return rewriteRefs(formula, [&](Ref a, std::optional<Ref> b) {
        if (a.*axis >= at)
            a.*axis += count;
        if (b && (*b).*axis >= at)
            (*b).*axis += count;
        return rangeText(a, b);
    });
}

// Deleting rows 3 and 4 turns a range over rows 2 to 4 into row 2 alone, and one over rows 3 to 6
// into rows 3 to 4, where the old rows 5 and 6 now stand.
QString deleteAt(const QString& formula, Axis axis, int at, int count)
{
    const int last = at + count - 1;
    return rewriteRefs(formula, [&](Ref a, std::optional<Ref> b) {
        if (!b) {
            if (a.*axis >= at && a.*axis <= last)
                return RefError;
            if (a.*axis > last)
                a.*axis -= count;
            return refText(a);
        }
        // The corners may be written in reverse, so they are ordered by reference: the changes
        // below land in a and b themselves, and the text keeps its written order.
        Ref& first = a.*axis <= (*b).*axis ? a : *b;
        Ref& second = a.*axis <= (*b).*axis ? *b : a;
        if (first.*axis >= at && second.*axis <= last)
            return RefError;
        if (first.*axis > last)
            first.*axis -= count;
        else if (first.*axis >= at)
            first.*axis = at;
        // A range lying wholly in the deleted part has already left, so an end inside that part
        // means the start is before at; at - 1 therefore never falls before the start.
        if (second.*axis > last)
            second.*axis -= count;
        else if (second.*axis >= at)
            second.*axis = at - 1;
        return rangeText(a, b);
    });
}

} // namespace

// Here row counts from 0 like Ref::Row: one row inserted at 4 turns A5 into A6 and leaves A4
// alone.
QString TqmSheetFormula::InsertRows(const QString& formula, int row, int count)
{
    return insertAt(formula, &Ref::Row, row, count);
}

QString TqmSheetFormula::DeleteRows(const QString& formula, int row, int count)
{
    return deleteAt(formula, &Ref::Row, row, count);
}

QString TqmSheetFormula::InsertColumns(const QString& formula, int col, int count)
{
    return insertAt(formula, &Ref::Col, col, count);
}

QString TqmSheetFormula::DeleteColumns(const QString& formula, int col, int count)
{
    return deleteAt(formula, &Ref::Col, col, count);
}

QString TqmSheetFormula::CopyRows(const QString& formula, int delta)
{
    return CopyCells(formula, delta, 0);
}

// Unlike insertion and deletion, copying respects the dollar signs: "=$A1+B$2" copied one down and
// one right becomes "=$A2+C$2".
QString TqmSheetFormula::CopyCells(const QString& formula, int rows, int cols)
{
    return rewriteRefs(formula, [&](Ref a, std::optional<Ref> b) {
        for (Ref* r : {&a, b ? &*b : nullptr}) {
            if (!r)
                continue;
            if (!r->AbsRow)
                r->Row += rows;
            if (!r->AbsCol)
                r->Col += cols;
            // One corner pushed above the first row or left of the first column turns the whole
            // reference or range into #REF!.
            if (r->Row < 0 || r->Col < 0)
                return RefError;
        }
        return rangeText(a, b);
    });
}

void TqmSheetFormula::Calculate(TqmSheet& sheet)
{
    // Every result first, from the sheet as the template left it; then the
    // texts, so no result is computed from another's formatted text.
    std::map<std::pair<int, int>, Value> results;
    {
        Evaluator evaluator(sheet);
        for (const auto& [key, cell] : sheet.Cells())
            if (!cell.Formula.isEmpty())
                results[key] = evaluator.FormulaValue(key.first, key.second, cell.Formula);
    }
    // Only kind and text are replaced; the formula stays in the cell, so the sheet can be
    // calculated again after its inputs change.
    for (const auto& [key, v] : results) {
        TqmSheetCell& cell = sheet.CellAt(key.first, key.second);
        switch (v.K) {
        case Value::Number:
            cell.Kind = TqmCellKind::Number;
            cell.Text = FormatNumber(v.N, cell.Style.NumberFormat);
            break;
        case Value::Boolean:
            cell.Kind = TqmCellKind::Boolean;
            cell.Text = v.N != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            break;
        case Value::Error:
            cell.Kind = TqmCellKind::Error;
            cell.Text = v.S;
            break;
        case Value::Empty:
            // A formula that only points at an empty cell shows 0.
            cell.Kind = TqmCellKind::Number;
            cell.Text = FormatNumber(0, cell.Style.NumberFormat);
            break;
        default:
            cell.Kind = TqmCellKind::Text;
            cell.Text = v.S;
            break;
        }
    }
}

QString TqmSheetFormula::FormatNumber(double value, const QString& format)
{
    // An overflow or a power without a real result, such as (-1)^0.5, arrives here as infinity or
    // NaN.
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    QString f = format.trimmed();
    if (f.isEmpty() || f.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ||
        f == QLatin1String("@")) {
        // Ten significant digits, no exponent for ordinary amounts.
        if (value == 0)
            return QStringLiteral("0");
        const double a = std::fabs(value);
        if (a >= 1e11 || a < 1e-9)
            return QString::number(value, 'g', 6).toUpper();
        // The decimals are what the whole digits leave of ten: 1234.5 has four whole digits and
        // gets six decimals. Values below 1 get all ten.
        const int intDigits = a >= 1 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 0;
        QString s = QString::number(value, 'f', qBound(0, 10 - intDigits, 10));
        // Zeros are trimmed only after a decimal point; otherwise 100 would turn into 1.
        if (s.contains(u'.')) {
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u'.'))
                s.chop(1);
        }
        return s == QLatin1String("-0") ? QStringLiteral("0") : s;
    }

    // Sections: positive;negative;zero. A negative section shows the value
    // without its sign.
    const QStringList sections = f.split(u';');
    bool negativeSection = false;
    // With a single section a negative value uses that section and gets its minus sign at the end;
    // with "0;(0)" the value -5 shows as "(5)".
    if (value < 0 && sections.size() > 1) {
        f = sections.at(1);
        negativeSection = true;
    } else if (value == 0 && sections.size() > 2) {
        f = sections.at(2);
    } else {
        f = sections.at(0);
    }
    f.remove(QRegularExpression(QStringLiteral("\\[(Red|Black|Blue|Green|Color\\d+)\\]"),
                                QRegularExpression::CaseInsensitiveOption));
    // "[$¥-804]" is the currency sign ¥.
    static const QRegularExpression currency(QStringLiteral("\\[\\$([^\\]-]*)(-[^\\]]*)?\\]"));
    // Turned into a quoted literal so that the loop below copies the sign like any other fixed
    // text.
    f.replace(currency, QStringLiteral("\"\\1\""));

    // Literal parts before and after the digits; the digits in between.
    QString prefix, digits, suffix;
    // The two flags only move forward, from prefix to digits to suffix: "¥"#,##0.00"元" splits into
    // the prefix ¥, the digits #,##0.00 and the suffix 元.
    bool inDigits = false, afterDigits = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        QString literal;
        if (c == u'"') {
            const qsizetype close = f.indexOf(u'"', i + 1);
            literal = f.mid(i + 1, close < 0 ? -1 : close - i - 1);
            // A quote that is never closed makes the rest of the format literal and ends the loop.
            i = close < 0 ? f.size() : close;
        } else if (c == u'\\' && i + 1 < f.size()) {
            literal = f.at(++i);
        } else if (c == u'_' && i + 1 < f.size()) {
            ++i; // room for a character: nothing shows
            continue;
        } else if (c == u'*') {
            ++i; // fill character: nothing shows
            continue;
        } else if (!afterDigits &&
                   (c == u'0' || c == u'#' || c == u'?' || c == u',' ||
                    (c == u'.' && (inDigits || (i + 1 < f.size() &&
                                                QStringLiteral("0#?").contains(f.at(i + 1))))))) {
            inDigits = true;
            digits.append(c);
            continue;
        } else {
            literal = c;
        }
        // The first literal after the digits closes the number, so placeholders further on are
        // copied as plain characters.
        if (inDigits)
            afterDigits = true;
        (afterDigits ? suffix : prefix).append(literal);
    }
    // The percent sign itself stays in the literal part and only scales the value: 0.256 with
    // "0.0%" shows as 25.6%.
    if (suffix.contains(u'%') || prefix.contains(u'%'))
        value *= 100;

    const qsizetype point = digits.indexOf(u'.');
    const QString intPart = point < 0 ? digits : digits.left(point);
    const QString fracPart = point < 0 ? QString() : digits.mid(point + 1);
    // Every placeholder after the point allows a decimal, but only a "0" forces one: "#,##0.0#"
    // gives at most two decimals and at least one.
    const int decimals =
        static_cast<int>(fracPart.count(u'0') + fracPart.count(u'#') + fracPart.count(u'?'));
    const int minDecimals = static_cast<int>(fracPart.count(u'0'));
    const bool grouping = intPart.contains(u',');
    const int minIntDigits = static_cast<int>(intPart.count(u'0'));

    const double scale = std::pow(10.0, decimals);
    // Works on the absolute value, as the sign is added last; the small factor lifts halves that
    // binary storage left just below, as in ROUND.
    const double rounded = std::round(std::fabs(value) * scale * (1 + 4 * DBL_EPSILON)) / scale;
    QString number = QString::number(rounded, 'f', decimals);
    QString whole = number.section(u'.', 0, 0);
    QString frac = decimals > 0 ? number.section(u'.', 1) : QString();
    while (frac.size() > minDecimals && frac.endsWith(u'0'))
        frac.chop(1);
    // Without a "0" before the point a lone zero is not shown: 0.5 with "#.00" is ".50".
    if (whole == QLatin1String("0") && minIntDigits == 0 && !digits.isEmpty())
        whole.clear();
    while (whole.size() < minIntDigits)
        whole.prepend(u'0');
    // Goes from right to left so that the positions still to come stay valid: 1234567 becomes
    // 1234,567 and then 1,234,567.
    if (grouping)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, u',');
    QString out = whole;
    if (!frac.isEmpty() || (point >= 0 && minDecimals > 0))
        out += u'.' + frac;
    // A section without placeholders shows only its literals; with HiddenCellFormat nothing at all
    // remains.
    if (digits.isEmpty())
        out.clear();
    // A value rounded to zero loses its sign, so -0.001 with "0.00" shows 0.00. The minus goes
    // before the prefix, as in -¥5.
    const bool negative = value < 0 && rounded != 0 && !negativeSection;
    return (negative ? QStringLiteral("-") : QString()) + prefix + out + suffix;
}
