/*
 * Runs grouped SELECTs on a SQLite connection by reading the ungrouped rows through the C
 * interface and gathering the groups in memory. TqmSqliteGroupedQuery hands over to
 * TqmSqliteGroupedUnion and that to TqmSqliteGroupedThen, which validates with checkLinedUp, has
 * groupRows scan once for each distinct FromWhere, and lets putGroups fill one temporary table
 * that the final statement reads. The Column layout built for each select ties the steps together:
 * its slot tells where a column's value or Total lives in a Group. An untellable collation ends
 * the work with nullptr before the temporary table is touched. TqmGroupedUnionSql only builds the
 * equivalent statement text and runs nothing.
 */
#include "qmSqliteGroups.h"

#include "qmSession.h"
#include "qmSessionException.h"
#include "qmSqlDialect.h"

#include <QSqlDriver>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// TqmSqliteGroupedThen creates this table with CREATE TEMP TABLE and the bare name
// qm_grouped_rows, so the two spellings must change together.
const QString TempTable = QStringLiteral("temp.qm_grouped_rows");

struct ValueFree {
    void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueFree>;

struct StatementFree {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

// How a column compares its texts: the collations SQLite ships.
enum class Collation { Binary, NoCase, RTrim };

// Gives the name to write after COLLATE; collationOf does the reverse mapping.
const char* collationName(Collation c)
{
    switch (c) {
    case Collation::NoCase:
        return "NOCASE";
    case Collation::RTrim:
        return "RTRIM";
    default:
        return "BINARY";
    }
}

// The text as the collation compares it: NOCASE folds ASCII letters only,
// RTRIM ignores trailing blanks.
std::string_view collated(const char* text, int bytes, Collation c, std::string& scratch)
{
    // The result is a view, either into text itself or into scratch, so it holds only while both
    // stay unchanged. "ab  " gives "ab" under RTRIM, and "Ab " gives "ab " under NOCASE, which
    // keeps its blanks.
    if (c == Collation::RTrim) {
        while (bytes > 0 && text[bytes - 1] == ' ')
            --bytes;
        return {text, size_t(bytes)};
    }
    if (c == Collation::Binary)
        return {text, size_t(bytes)};
    // Only NOCASE needs changed bytes and so a copy; the caller owns scratch so that its buffer
    // can be reused from row to row.
    scratch.assign(text, size_t(bytes));
    for (char& ch : scratch)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return scratch;
}

// SQLite's order of values: NULL, numbers, texts, blobs.
int typeClass(int type)
{
    // INTEGER and FLOAT share a class, so that 1 and 1.0 are compared as numbers and not told
    // apart by their storage.
    switch (type) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 1;
    case SQLITE_TEXT:
        return 2;
    default:
        return 3;
    }
}

// Byte order first, then length: "ab" against "abc" ties on the first two bytes and gives -1
// because it is shorter. The bytes need no terminating zero.
int compareBytes(std::string_view a, std::string_view b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Compares two values as min() and max() do.
int compareValues(sqlite3_value* a, sqlite3_value* b, Collation coll)
{
    // Returns a negative number, zero or a positive number; only the sign counts, as memcmp's
    // result may be passed through.
    const int ta = sqlite3_value_type(a);
    const int tb = sqlite3_value_type(b);
    // Different classes settle the order without looking at the contents: the number 5 is less
    // than the text "1", so max() over both is the text.
    if (typeClass(ta) != typeClass(tb))
        return typeClass(ta) < typeClass(tb) ? -1 : 1;
    switch (typeClass(ta)) {
    case 1: {
        if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
            const sqlite3_int64 x = sqlite3_value_int64(a), y = sqlite3_value_int64(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // long double holds every 64-bit whole number exactly.
        const long double x = ta == SQLITE_INTEGER ? (long double)sqlite3_value_int64(a)
                                                   : (long double)sqlite3_value_double(a);
        const long double y = tb == SQLITE_INTEGER ? (long double)sqlite3_value_int64(b)
                                                   : (long double)sqlite3_value_double(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2: {
        // Two scratch strings are needed, because under NOCASE both views must stay valid until
        // compareBytes has run.
        std::string sa, sb;
        // The text is fetched before its length, because sqlite3_value_text may convert the
        // encoding and the byte count must be that of the UTF-8 form.
        const auto* pa = reinterpret_cast<const char*>(sqlite3_value_text(a));
        const int na = sqlite3_value_bytes(a);
        const auto* pb = reinterpret_cast<const char*>(sqlite3_value_text(b));
        const int nb = sqlite3_value_bytes(b);
        return compareBytes(collated(pa, na, coll, sa), collated(pb, nb, coll, sb));
    }
    case 3: {
        // SQLite returns a null pointer for a blob of zero length; the empty literal stands in, as
        // memcmp must not be given a null pointer even for zero bytes.
        const auto* pa = static_cast<const char*>(sqlite3_value_blob(a));
        const auto* pb = static_cast<const char*>(sqlite3_value_blob(b));
        return compareBytes({pa ? pa : "", size_t(sqlite3_value_bytes(a))},
                            {pb ? pb : "", size_t(sqlite3_value_bytes(b))});
    }
    default:
        return 0;
    }
}

// A total as SQLite's sum() and avg() keep it: whole numbers add exactly
// until they overflow, any other value makes the total a REAL.
struct Total {
    // Every value is added here, whole ones too, so the sum is at hand when a REAL turns up later:
    // 1, 2 and 0.5 leave whole at 3, real at 3.5 and approx set, and the sum is 3.5.
    double real = 0;
    sqlite3_int64 whole = 0;
    // Counts the non-NULL values only. It is the divisor of an average, and zero means the result
    // is NULL.
    sqlite3_int64 count = 0;
    bool approx = false;
    bool overflow = false;

    void add(sqlite3_stmt* row, int column)
    {
        int type = sqlite3_column_type(row, column);
        if (type == SQLITE_NULL)
            return;
        ++count;
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            // A text counts as the number it reads as, else as 0.
            OwnedValue v(sqlite3_value_dup(sqlite3_column_value(row, column)));
            type = sqlite3_value_numeric_type(v.get());
            if (type == SQLITE_INTEGER)
                addWhole(sqlite3_value_int64(v.get()));
            else
                addReal(sqlite3_value_double(v.get()));
            return;
        }
        if (type == SQLITE_INTEGER)
            addWhole(sqlite3_column_int64(row, column));
        else
            addReal(sqlite3_column_double(row, column));
    }
    void addWhole(sqlite3_int64 v)
    {
        // Kept up even while the total is exact, since averages always divide this field and a sum
        // needs it once approx is set.
        real += double(v);
        // Exact adding stops at the first REAL or overflow. Adding 1 to 9223372036854775807 sets
        // both flags, and whole is not read after that; if a REAL came earlier, approx is already
        // set and overflow stays false.
        if (!approx && !overflow && __builtin_add_overflow(whole, v, &whole))
            approx = overflow = true;
    }
    void addReal(double v)
    {
        real += v;
        approx = true;
    }
};

// A Min or Max place in values stays a null pointer until the group meets a non-NULL value;
// putGroups writes such a place as NULL. The values are owned, so a Group can be moved but not
// copied.
struct Group {
    std::vector<OwnedValue> values; // keys, then min and max, by column
    std::vector<Total> totals;      // sums and averages, by column
};

struct Column {
    TqmGroupedKind kind = TqmGroupedKind::Key;
    Collation collation = Collation::Binary;
    QByteArray declared; // the source column's declared type, for keys and bare
    // Values and totals are numbered apart: the kinds Key, Sum, Min, Avg get the slots 0, 0, 1, 1,
    // the first and third in values, the others in totals.
    int slot = 0;        // its place in Group::values or Group::totals
};

// Keys and bare values are the group's first row's; the totals gather.
bool takenFromFirstRow(TqmGroupedKind kind)
{
    // These are also the columns that get a declared type and a COLLATE clause in the temporary
    // table, and that may face each other in different selects.
    return kind == TqmGroupedKind::Key || kind == TqmGroupedKind::Bare;
}

bool keptAsValue(TqmGroupedKind kind)
{
    // Chooses the vector a slot belongs to; groupRows, putGroups and keptUnder must all ask this
    // same question or they would index the wrong one.
    return kind != TqmGroupedKind::Sum && kind != TqmGroupedKind::Avg;
}

// One select's groups, and how its columns compare and are typed.
struct GroupedRows {
    // In the order of the select's columns, so that an index into layout is also the column's
    // place in the temporary table.
    std::vector<Column> layout;
    std::vector<Group> groups;
};

sqlite3* handleOf(TqmSession& session)
{
    // Qt hands out the driver's native handle as a QVariant holding a pointer. The type name is
    // checked before the cast, since another driver's handle would be read as the wrong type; a
    // null handle ends in the same exception. The connection stays the driver's and must not be
    // closed here.
    const QVariant v = session.Database().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        if (sqlite3* db = *static_cast<sqlite3* const*>(v.constData()))
            return db;
    throw TqmException(QStringLiteral("分组汇总只能在SQLite帐套上运行"));
}

// The error as the session words a failed query.
[[noreturn]] void failQuery(const QString& sql, const QString& why)
{
    throw TqmSessionException(TqmSessionException::ErrorQuery,
                              QStringLiteral("执行查询 [%1] 出错,错误信息：%2").arg(sql, why));
}

[[noreturn]] void failQuery(sqlite3* db, const QString& sql)
{
    failQuery(sql, QString::fromUtf8(sqlite3_errmsg(db)));
}

// shownSql is the wording for the error message: the scan is prepared with positional
// placeholders, but a failure shows the statement with its names.
Statement prepare(sqlite3* db, const QString& sql, const QString& shownSql)
{
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK) {
        // Finalizing a null statement does nothing, so this holds whether or not SQLite set s.
        sqlite3_finalize(s);
        failQuery(db, shownSql);
    }
    return Statement(s);
}

// Binds a value as Qt's SQLite driver does, after the dialect's conversion.
int bindValue(sqlite3_stmt* s, int index, const QVariant& v)
{
    // index counts from 1, as SQLite numbers its parameters. The result code is returned for the
    // caller to check.
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(s, index);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because b is gone when
        // this function returns; the same holds for the text below.
        return sqlite3_bind_blob(s, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int(s, index, v.toInt());
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(s, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(s, index, v.toDouble());
    default: {
        const QByteArray text = v.toString().toUtf8();
        return sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

// The collation a column of the scan groups and orders its texts by, from
// its source column; nothing when it cannot be told or is none of SQLite's.
std::optional<Collation> collationOf(sqlite3* db, sqlite3_stmt* scan, int i, const QString& expr)
{
    // The origin names are null when the result column is an expression and not a plain column.
    // These calls exist only in a SQLite built with SQLITE_ENABLE_COLUMN_METADATA.
    const char* dbName = sqlite3_column_database_name(scan, i);
    const char* table = sqlite3_column_table_name(scan, i);
    const char* origin = sqlite3_column_origin_name(scan, i);
    if (!dbName || !table || !origin) {
        // An expression compares by BINARY unless it names a collation, or
        // passes a column's on through a CAST.
        const QString e = expr.toLower();
        // A plain substring test that leans towards giving up: an expression over a column called
        // forecast also matches "cast". That costs only the hash grouping, since groupRows then
        // returns false.
        if (e.contains(QStringLiteral("collate")) || e.contains(QStringLiteral("cast")))
            return std::nullopt;
        return Collation::Binary;
    }
    const char* coll = nullptr;
    if (sqlite3_table_column_metadata(db, dbName, table, origin, nullptr, &coll, nullptr, nullptr,
                                      nullptr) != SQLITE_OK ||
        !coll)
        return std::nullopt;
    if (sqlite3_stricmp(coll, "BINARY") == 0)
        return Collation::Binary;
    if (sqlite3_stricmp(coll, "NOCASE") == 0)
        return Collation::NoCase;
    if (sqlite3_stricmp(coll, "RTRIM") == 0)
        return Collation::RTrim;
    // A collation registered by the application lands here, because its idea of equal texts cannot
    // be reproduced by collated.
    return std::nullopt;
}

// A declared type written back into the temporary table: letters, digits,
// blanks, brackets and commas only (it comes from the book's own schema).
QByteArray safeDeclared(const char* declared)
{
    // SQLite gives no declared type for an expression. An empty result means the column is created
    // without a type, so values are stored as they come.
    if (!declared)
        return {};
    const QByteArray d(declared);
    // One character outside the list discards the whole type instead of being cut out, since a
    // shortened type could have another affinity.
    for (char c : d)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '(' || c == ')' ||
              c == ',' || c == '_'))
            return {};
    return d;
}

// Appends a key value to the group's hash key: values SQLite finds equal
// give equal bytes (a REAL holding a whole number counts as that number).
void appendKey(std::string& key, sqlite3_stmt* row, int i, Collation coll, std::string& scratch)
{
    // Each value starts with a tag byte, and texts and blobs carry their length, so the joined
    // bytes of several keys cannot run into each other: the keys ("a", "bc") and ("ab", "c")
    // differ already in the first length.
    const int type = sqlite3_column_type(row, i);
    auto appendRaw = [&](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
    switch (type) {
    case SQLITE_NULL:
        key.push_back('n');
        return;
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(row, i);
        key.push_back('i');
        appendRaw(&v, sizeof v);
        return;
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(row, i);
        // The bounds keep the cast inside the range of a 64-bit integer. 2.0 gives the same bytes
        // as the integer 2, -0.0 those of 0, and 2.5 goes to the other branch with its own tag.
        if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
            const auto v = static_cast<sqlite3_int64>(d);
            key.push_back('i');
            appendRaw(&v, sizeof v);
        } else {
            key.push_back('r');
            appendRaw(&d, sizeof d);
        }
        return;
    }
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, i));
        // The length written below is that of the collated text, so under RTRIM "ab" and "ab  "
        // both give length 2 and fall into one group.
        const std::string_view text = collated(p, sqlite3_column_bytes(row, i), coll, scratch);
        const auto n = static_cast<quint32>(text.size());
        key.push_back('t');
        appendRaw(&n, sizeof n);
        key.append(text);
        return;
    }
    default: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(row, i));
        const auto n = static_cast<quint32>(sqlite3_column_bytes(row, i));
        key.push_back('b');
        appendRaw(&n, sizeof n);
        if (p)
            key.append(p, n);
        return;
    }
    }
}

void exec(sqlite3* db, const QString& sql)
{
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        failQuery(db, sql);
}

// Reads the rows of selects over one FROM clause once, each select's
// columns side by side, and gathers each select's groups in a hash table of
// its own; false when a column's collation cannot be told.
bool groupRows(TqmSession& session, sqlite3* db,
               const std::vector<const TqmGroupedSelect*>& selects, const TqmParameters& params,
               const std::vector<GroupedRows*>& outs)
{
    // Builds a single select list from all the selects' columns, one after another; they can share
    // it because the caller passes only selects with the same FromWhere.
    QString list;
    for (const TqmGroupedSelect* select : selects)
        for (const TqmGroupedColumn& c : select->Columns)
            list += (list.isEmpty() ? QStringLiteral("Select ") : QStringLiteral(", ")) + c.Expr;
    const QString scanSql = list + QLatin1Char(' ') + selects.front()->FromWhere;

    QStringList names;
    const QString positional = TqmConvertNamedPlaceholders(scanSql, &names);
    Statement scan = prepare(db, positional, scanSql);
    for (int i = 0; i < names.size(); ++i) {
        // Placeholders are bound by position, names[i] giving the parameter for place i + 1. A
        // name that params does not hold is bound as NULL and raises no error.
        const TqmParameter* p = params.Find(names[i]);
        const QVariant v = p ? session.Dialect().ToDb(TqmParameterValue(*p)) : QVariant();
        if (bindValue(scan.get(), i + 1, v) != SQLITE_OK)
            failQuery(db, scanSql);
    }
    struct Grouping {
        GroupedRows* out;
        // With selects of three and two columns, the second starts at 3, and its column i is read
        // from the scan at 3 + i.
        int first; // its first column in the scan
        int values, totals;
        // Maps key bytes to a position in out->groups. Positions stay right when that vector grows
        // and moves its elements; pointers would not.
        std::unordered_map<std::string, size_t> index;
    };
    std::vector<Grouping> groupings;
    int at = 0;
    for (size_t s = 0; s < selects.size(); ++s) {
        Grouping g{outs[s], at, 0, 0, {}};
        for (const TqmGroupedColumn& column : selects[s]->Columns) {
            Column c;
            c.kind = column.Kind;
            if (keptAsValue(c.kind)) {
                const auto coll = collationOf(db, scan.get(), at, column.Expr);
                // Leaves before any row has been read. Some layouts may already be partly filled,
                // so the caller must drop the outs on false.
                if (!coll)
                    return false;
                c.collation = *coll;
                c.slot = g.values++;
            } else {
                c.slot = g.totals++;
            }
            if (takenFromFirstRow(c.kind))
                c.declared = safeDeclared(sqlite3_column_decltype(scan.get(), at));
            g.out->layout.push_back(std::move(c));
            ++at;
        }
        groupings.push_back(std::move(g));
    }

    std::string key, scratch;
    int rc;
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
        for (Grouping& grouping : groupings) {
            const std::vector<Column>& layout = grouping.out->layout;
            std::vector<Group>& groups = grouping.out->groups;
            // One key buffer serves all rows and selects, so it must be emptied here or the
            // previous key would stay in front.
            key.clear();
            for (size_t i = 0; i < layout.size(); ++i)
                if (layout[i].kind == TqmGroupedKind::Key)
                    appendKey(key, scan.get(), grouping.first + int(i), layout[i].collation,
                              scratch);
            // groups.size() is the position the new group will get from push_back below; an
            // existing key keeps its old position. The key is copied into the map only when it is
            // new.
            auto [found, added] = grouping.index.try_emplace(key, groups.size());
            if (added) {
                Group g;
                g.values.resize(size_t(grouping.values));
                g.totals.resize(size_t(grouping.totals));
                // The values are duplicated because a column's value belongs to the statement and
                // is lost at the next sqlite3_step.
                for (size_t i = 0; i < layout.size(); ++i)
                    if (takenFromFirstRow(layout[i].kind))
                        g.values[size_t(layout[i].slot)].reset(sqlite3_value_dup(
                            sqlite3_column_value(scan.get(), grouping.first + int(i))));
                groups.push_back(std::move(g));
            }
            // The reference is taken only after the push_back, which may move all the groups.
            Group& g = groups[found->second];
            for (size_t i = 0; i < layout.size(); ++i) {
                const Column& c = layout[i];
                const int column = grouping.first + int(i);
                switch (c.kind) {
                case TqmGroupedKind::Sum:
                case TqmGroupedKind::Avg:
                    g.totals[size_t(c.slot)].add(scan.get(), column);
                    break;
                case TqmGroupedKind::Min:
                case TqmGroupedKind::Max: {
                    sqlite3_value* v = sqlite3_column_value(scan.get(), column);
                    // min() and max() pass over NULLs. Without this a NULL, which orders lowest,
                    // would win every minimum.
                    if (sqlite3_value_type(v) == SQLITE_NULL)
                        break;
                    OwnedValue& best = g.values[size_t(c.slot)];
                    // The first of equal values stays, as in SQLite.
                    const int order = best ? compareValues(v, best.get(), c.collation) : 0;
                    if (!best || (c.kind == TqmGroupedKind::Max ? order > 0 : order < 0))
                        best.reset(sqlite3_value_dup(v));
                    break;
                }
                case TqmGroupedKind::Key:
                case TqmGroupedKind::Bare:
                    break;
                }
            }
        }
    }
    // The loop also ends on an error, such as an interrupted or busy database; throwing here keeps
    // half-read groups from being reported as totals.
    if (rc != SQLITE_DONE)
        failQuery(db, scanSql);
    return true;
}

// Writes one select's groups into the temporary table.
void putGroups(sqlite3* db, sqlite3_stmt* put, const QString& insert, const QString& scanSql,
               const GroupedRows& rows)
{
    for (const Group& g : rows.groups) {
        // A stepped statement must be reset before it is bound again. The old bindings survive the
        // reset, but each parameter is bound anew below.
        sqlite3_reset(put);
        for (size_t i = 0; i < rows.layout.size(); ++i) {
            const Column& c = rows.layout[i];
            const int at = int(i) + 1;
            if (!keptAsValue(c.kind)) {
                const Total& t = g.totals[size_t(c.slot)];
                // A group whose values were all NULL gives NULL, not 0. Otherwise the values 1 and
                // 2 give the integer 3 as Sum and 1.5 as Avg.
                if (t.count == 0)
                    sqlite3_bind_null(put, at);
                else if (c.kind == TqmGroupedKind::Avg)
                    sqlite3_bind_double(put, at, t.real / double(t.count));
                else if (t.overflow)
                    failQuery(scanSql, QStringLiteral("integer overflow"));
                else if (t.approx)
                    sqlite3_bind_double(put, at, t.real);
                else
                    sqlite3_bind_int64(put, at, t.whole);
            } else {
                const OwnedValue& v = g.values[size_t(c.slot)];
                if (v)
                    sqlite3_bind_value(put, at, v.get());
                else
                    sqlite3_bind_null(put, at);
            }
        }
        if (sqlite3_step(put) != SQLITE_DONE)
            failQuery(db, insert);
    }
}

// SQLite's affinity of a declared type.
char affinityOf(const QByteArray& declared)
{
    // The order of the tests is part of SQLite's rule: a type holding both INT and CHAR counts as
    // integer. VARCHAR(20) gives 't', DECIMAL(10,2) matches nothing and gives 'n', and an empty
    // type gives 'b', which converts nothing.
    const QByteArray t = declared.toUpper();
    if (t.contains("INT"))
        return 'i';
    if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT"))
        return 't';
    if (t.isEmpty() || t.contains("BLOB"))
        return 'b';
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB"))
        return 'r';
    return 'n';
}

// Whether every value a select gave a column keeps its storage class in a
// column of the declared type.
bool keptUnder(const QByteArray& declared, const GroupedRows& rows, size_t column)
{
    const char affinity = affinityOf(declared);
    if (affinity == 'b')
        return true;
    const Column& c = rows.layout[column];
    if (!keptAsValue(c.kind))
        return false; // totals are numbers a typed column may turn
    // Looks at the actual values, so the answer depends on the data and not only on the two
    // declared types.
    for (const Group& g : rows.groups) {
        sqlite3_value* v = g.values[size_t(c.slot)].get();
        const int type = v ? sqlite3_value_type(v) : SQLITE_NULL;
        if (type == SQLITE_NULL || type == SQLITE_BLOB)
            continue;
        // A text column would turn the number 5 into "5", so a single number is enough to refuse.
        if (affinity == 't') {
            if (type != SQLITE_TEXT)
                return false;
            continue;
        }
        // A numeric column turns texts that read as numbers, whole REALs
        // (or, for REAL, whole numbers).
        if (type == SQLITE_TEXT) {
            // Works on a copy, since the numeric check may convert the value and the original is
            // still to be written. Under INTEGER the text "007" would be stored as 7 and is
            // refused, while "A1" stays a text and passes.
            OwnedValue copy(sqlite3_value_dup(v));
            if (sqlite3_value_numeric_type(copy.get()) != SQLITE_TEXT)
                return false;
        } else if (affinity == 'r' ? type == SQLITE_INTEGER
                                   : type == SQLITE_FLOAT && std::trunc(sqlite3_value_double(v)) ==
                                                                 sqlite3_value_double(v)) {
            return false;
        }
    }
    return true;
}

// The selects line up: as many columns, keys and bare values in the same
// places, each total of the same kind.
void checkLinedUp(const QList<TqmGroupedSelect>& selects)
{
    // Must come first, as the code below and the callers take selects.first() on the strength of
    // this check.
    if (selects.isEmpty())
        throw TqmException(QStringLiteral("分组汇总没有查询"));
    const QList<TqmGroupedColumn>& first = selects.first().Columns;
    bool keyed = true;
    for (const TqmGroupedSelect& s : selects) {
        // Tracked for each select, since one without a key would have no GROUP BY list of its own,
        // even if the others have keys.
        bool selectKeyed = false;
        if (s.Columns.size() != first.size())
            throw TqmException(QStringLiteral("分组汇总的各段字段数不同"));
        for (int i = 0; i < first.size(); ++i) {
            // Aliases are joined into SQL text unquoted, so each goes through this check before
            // any statement is built.
            TqmCheckSqlIdentifier(s.Columns[i].Alias);
            const TqmGroupedKind a = first[i].Kind, b = s.Columns[i].Kind;
            // A Key may face a Bare, as both are plain values from a group's first row; a Sum
            // facing an Avg, or a Key facing a Max, is refused.
            if (a != b && !(takenFromFirstRow(a) && takenFromFirstRow(b)))
                throw TqmException(QStringLiteral("分组汇总的各段字段不一致"));
            selectKeyed = selectKeyed || b == TqmGroupedKind::Key;
        }
        if (!selectKeyed)
            keyed = false;
    }
    if (!keyed)
        throw TqmException(QStringLiteral("分组汇总没有分组字段"));
    if (std::none_of(first.begin(), first.end(), [](const TqmGroupedColumn& c) { return c.Shown; }))
        throw TqmException(QStringLiteral("分组汇总没有显示的字段"));
}

const char* aggregateName(TqmGroupedKind kind)
{
    // Null for Key and Bare, which tells TqmGroupedUnionSql to write the expression without a
    // function around it.
    switch (kind) {
    case TqmGroupedKind::Sum:
        return "SUM";
    case TqmGroupedKind::Avg:
        return "AVG";
    case TqmGroupedKind::Min:
        return "MIN";
    case TqmGroupedKind::Max:
        return "MAX";
    default:
        return nullptr;
    }
}

} // namespace

TqmDataSetPtr TqmSqliteGroupedQuery(TqmSession& session, const QList<TqmGroupedColumn>& columns,
                                    const QString& fromWhere, const QString& orderBy,
                                    const TqmParameters& params)
{
    // A union of one select, so both entry points share the same checks, ordering and fallback.
    return TqmSqliteGroupedUnion(session, {TqmGroupedSelect{columns, fromWhere}}, orderBy, params);
}

TqmDataSetPtr TqmSqliteGroupedUnion(TqmSession& session, const QList<TqmGroupedSelect>& selects,
                                    const QString& orderBy, const TqmParameters& params)
{
    // Checked here as well as in TqmSqliteGroupedThen, because selects.first() is used before that
    // call.
    checkLinedUp(selects);
    QStringList shown, keyAliases;
    for (const TqmGroupedColumn& c : selects.first().Columns) {
        if (c.Kind == TqmGroupedKind::Key)
            keyAliases.append(c.Alias);
        if (c.Shown)
            shown.append(c.Alias);
    }
    // The order speaks of the aliases, shown or not, as of the union's T.
    const QString order =
        orderBy.trimmed().isEmpty() ? keyAliases.join(QStringLiteral(", ")) : orderBy;
    // The lambda holds shown and order by reference, which works because TqmSqliteGroupedThen
    // calls it before it returns.
    return TqmSqliteGroupedThen(
        session, selects, params,
        [&](const QString& groups) {
            return QStringLiteral("Select ") + shown.join(QStringLiteral(", ")) +
                   QStringLiteral(" From ") + groups + QStringLiteral(" T Order By ") + order;
        },
        TqmParameters());
}

TqmDataSetPtr TqmSqliteGroupedThen(TqmSession& session, const QList<TqmGroupedSelect>& selects,
                                   const TqmParameters& params,
                                   const std::function<QString(const QString& groups)>& then,
                                   const TqmParameters& thenParams)
{
    sqlite3* db = handleOf(session);
    checkLinedUp(selects);
    const QList<TqmGroupedColumn>& columns = selects.first().Columns;

    // The rows, read once for all the selects over the same FROM clause
    // (the same tables, joins and conditions). Every scan ends before the
    // temporary table is written.
    std::vector<GroupedRows> grouped(size_t(selects.size()));
    std::vector<bool> done(size_t(selects.size()));
    for (int s = 0; s < selects.size(); ++s) {
        // With the FROM texts A, B, A, the first round scans for selects 0 and 2, the second for
        // 1, and the third is skipped here. Texts that differ only in spacing count as different
        // and are scanned separately.
        if (done[size_t(s)])
            continue;
        std::vector<const TqmGroupedSelect*> sharing;
        std::vector<GroupedRows*> outs;
        for (int t = s; t < selects.size(); ++t)
            if (!done[size_t(t)] && selects[t].FromWhere == selects[s].FromWhere) {
                done[size_t(t)] = true;
                sharing.push_back(&selects[t]);
                outs.push_back(&grouped[size_t(t)]);
            }
        // groupRows finalizes its scan when it returns. Nothing has been written yet, so giving up
        // here leaves nothing to undo.
        if (!groupRows(session, db, sharing, params, outs))
            return nullptr;
    }

    // The groups into a temporary table typed like their sources: a column
    // takes the last select's declared type, which SQLite reports for a
    // union's column, unless that would change a value another select gave
    // it (then none: the values stay as they are); and the first select's
    // collation, which the union's order compares by.
    QString create = QStringLiteral("CREATE TEMP TABLE qm_grouped_rows (");
    QStringList inner;
    const std::vector<Column>& firstLayout = grouped.front().layout;
    for (size_t i = 0; i < firstLayout.size(); ++i) {
        const QString name = QStringLiteral("c%1").arg(i);
        create += (i ? QStringLiteral(", ") : QString()) + name;
        // If the last select's column is INTEGER and the first select's VARCHAR gave the text
        // "007", keptUnder refuses and the type is cleared. An empty type then accepts all the
        // other selects, so it stays cleared.
        QByteArray declared = grouped.back().layout[i].declared;
        for (const GroupedRows& g : grouped)
            if (g.layout[i].declared != declared && !keptUnder(declared, g, i))
                declared.clear();
        if (!declared.isEmpty())
            create += QLatin1Char(' ') + QString::fromUtf8(declared);
        if (takenFromFirstRow(firstLayout[i].kind))
            create += QStringLiteral(" COLLATE ") +
                      QLatin1String(collationName(firstLayout[i].collation));
        const TqmGroupedColumn& c = columns[int(i)];
        // The table's own columns are called c0, c1 and so on; the aliases appear only in this
        // inner select, which the caller's statement reads.
        inner.append(name + QStringLiteral(" As ") + c.Alias);
    }
    create += QLatin1Char(')');
    const QString groups = QStringLiteral("(Select ") + inner.join(QStringLiteral(", ")) +
                           QStringLiteral(" From ") + TempTable + QLatin1Char(')');

    // Clears a table of the same name that may still be on this connection, since CREATE would
    // fail on it.
    exec(db, QStringLiteral("DROP TABLE IF EXISTS ") + TempTable);
    // Stands before the CREATE so that the table also goes when creating, filling or querying
    // throws. On success it runs after ExecQuery has returned. Its errors are ignored, because a
    // destructor must not throw.
    struct Dropper {
        sqlite3* db;
        ~Dropper()
        {
            sqlite3_exec(db, ("DROP TABLE IF EXISTS " + TempTable).toUtf8().constData(), nullptr,
                         nullptr, nullptr);
        }
    } dropper{db};
    exec(db, create);
    {
        QString insert = QStringLiteral("INSERT INTO ") + TempTable + QStringLiteral(" VALUES (");
        for (size_t i = 0; i < firstLayout.size(); ++i)
            insert += i ? QStringLiteral(", ?") : QStringLiteral("?");
        insert += QLatin1Char(')');
        // The inner block finalizes this statement before the closing query runs. All selects go
        // through it in their order, which works because checkLinedUp made their column counts
        // equal.
        Statement put = prepare(db, insert, insert);
        for (int s = 0; s < selects.size(); ++s)
            putGroups(db, put.get(), insert, selects[s].FromWhere, grouped[size_t(s)]);
    }
    return session.ExecQuery(then(groups), thenParams, true);
}

QString TqmGroupedUnionSql(const QList<TqmGroupedSelect>& selects, const QString& orderBy)
{
    // Also ensures that the GROUP BY and outer select lists built below are not empty.
    checkLinedUp(selects);
    QStringList arms;
    for (const TqmGroupedSelect& s : selects) {
        QStringList list, keys;
        for (const TqmGroupedColumn& c : s.Columns) {
            // A Key Day with alias d and a Sum of Amt with alias a, over "From Bills", give
            // "SELECT Day AS d, SUM(Amt) AS a From Bills GROUP BY Day".
            const char* f = aggregateName(c.Kind);
            list.append(
                (f ? QLatin1String(f) + QLatin1Char('(') + c.Expr + QLatin1Char(')') : c.Expr) +
                QStringLiteral(" AS ") + c.Alias);
            // Groups by the expression and not by the alias; Bare columns are left out of the
            // list.
            if (c.Kind == TqmGroupedKind::Key)
                keys.append(c.Expr);
        }
        arms.append(QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) + QLatin1Char(' ') +
                    s.FromWhere + QStringLiteral(" GROUP BY ") + keys.join(QStringLiteral(", ")));
    }
    // The outer select hides the columns that are not shown, while T still has them, so orderBy
    // may name them.
    QStringList shown;
    for (const TqmGroupedColumn& c : selects.first().Columns)
        if (c.Shown)
            shown.append(c.Alias);
    QString sql = QStringLiteral("SELECT ") + shown.join(QStringLiteral(", ")) +
                  QStringLiteral(" FROM (") + arms.join(QStringLiteral(" UNION ALL ")) +
                  QStringLiteral(") T");
    if (!orderBy.trimmed().isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    return sql;
}
