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
    if (c == Collation::RTrim) {
        while (bytes > 0 && text[bytes - 1] == ' ')
            --bytes;
        return {text, size_t(bytes)};
    }
    if (c == Collation::Binary)
        return {text, size_t(bytes)};
    scratch.assign(text, size_t(bytes));
    for (char& ch : scratch)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return scratch;
}

// SQLite's order of values: NULL, numbers, texts, blobs.
int typeClass(int type)
{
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
    const int ta = sqlite3_value_type(a);
    const int tb = sqlite3_value_type(b);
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
        std::string sa, sb;
        const auto* pa = reinterpret_cast<const char*>(sqlite3_value_text(a));
        const int na = sqlite3_value_bytes(a);
        const auto* pb = reinterpret_cast<const char*>(sqlite3_value_text(b));
        const int nb = sqlite3_value_bytes(b);
        return compareBytes(collated(pa, na, coll, sa), collated(pb, nb, coll, sb));
    }
    case 3: {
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
    double real = 0;
    sqlite3_int64 whole = 0;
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
        real += double(v);
        if (!approx && !overflow && __builtin_add_overflow(whole, v, &whole))
            approx = overflow = true;
    }
    void addReal(double v)
    {
        real += v;
        approx = true;
    }
};

struct Group {
    std::vector<OwnedValue> values; // keys, then min and max, by column
    std::vector<Total> totals;      // sums and averages, by column
};

struct Column {
    TqmGroupedKind kind = TqmGroupedKind::Key;
    Collation collation = Collation::Binary;
    QByteArray declared; // the source column's declared type, for keys
    int slot = 0;        // its place in Group::values or Group::totals
};

sqlite3* handleOf(TqmSession& session)
{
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

Statement prepare(sqlite3* db, const QString& sql, const QString& shownSql)
{
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        failQuery(db, shownSql);
    }
    return Statement(s);
}

// Binds a value as Qt's SQLite driver does, after the dialect's conversion.
int bindValue(sqlite3_stmt* s, int index, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(s, index);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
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
    const char* dbName = sqlite3_column_database_name(scan, i);
    const char* table = sqlite3_column_table_name(scan, i);
    const char* origin = sqlite3_column_origin_name(scan, i);
    if (!dbName || !table || !origin) {
        // An expression compares by BINARY unless it names a collation, or
        // passes a column's on through a CAST.
        const QString e = expr.toLower();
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
    return std::nullopt;
}

// A declared type written back into the temporary table: letters, digits,
// blanks, brackets and commas only (it comes from the book's own schema).
QByteArray safeDeclared(const char* declared)
{
    if (!declared)
        return {};
    const QByteArray d(declared);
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

} // namespace

TqmDataSetPtr TqmSqliteGroupedQuery(TqmSession& session, const QList<TqmGroupedColumn>& columns,
                                    const QString& fromWhere, const QString& orderBy,
                                    const TqmParameters& params)
{
    sqlite3* db = handleOf(session);
    QString select;
    QStringList keyAliases;
    for (const TqmGroupedColumn& c : columns) {
        TqmCheckSqlIdentifier(c.Alias);
        select += (select.isEmpty() ? QStringLiteral("Select ") : QStringLiteral(", ")) + c.Expr;
        if (c.Kind == TqmGroupedKind::Key)
            keyAliases.append(c.Alias);
    }
    if (keyAliases.isEmpty())
        throw TqmException(QStringLiteral("分组汇总没有分组字段"));
    const QString scanSql = select + QLatin1Char(' ') + fromWhere;

    // The rows, read once.
    QStringList names;
    const QString positional = TqmConvertNamedPlaceholders(scanSql, &names);
    Statement scan = prepare(db, positional, scanSql);
    for (int i = 0; i < names.size(); ++i) {
        const TqmParameter* p = params.Find(names[i]);
        const QVariant v = p ? session.Dialect().ToDb(TqmParameterValue(*p)) : QVariant();
        if (bindValue(scan.get(), i + 1, v) != SQLITE_OK)
            failQuery(db, scanSql);
    }
    std::vector<Column> layout;
    int values = 0, totals = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const TqmGroupedKind kind = columns[i].Kind;
        Column c;
        c.kind = kind;
        if (kind == TqmGroupedKind::Key || kind == TqmGroupedKind::Min ||
            kind == TqmGroupedKind::Max) {
            const auto coll = collationOf(db, scan.get(), i, columns[i].Expr);
            if (!coll)
                return nullptr;
            c.collation = *coll;
            c.slot = values++;
        } else {
            c.slot = totals++;
        }
        if (kind == TqmGroupedKind::Key)
            c.declared = safeDeclared(sqlite3_column_decltype(scan.get(), i));
        layout.push_back(std::move(c));
    }

    std::vector<Group> groups;
    std::unordered_map<std::string, size_t> index;
    std::string key, scratch;
    int rc;
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
        key.clear();
        for (size_t i = 0; i < layout.size(); ++i)
            if (layout[i].kind == TqmGroupedKind::Key)
                appendKey(key, scan.get(), int(i), layout[i].collation, scratch);
        auto [at, added] = index.try_emplace(key, groups.size());
        if (added) {
            Group g;
            g.values.resize(size_t(values));
            g.totals.resize(size_t(totals));
            for (size_t i = 0; i < layout.size(); ++i)
                if (layout[i].kind == TqmGroupedKind::Key)
                    g.values[size_t(layout[i].slot)].reset(
                        sqlite3_value_dup(sqlite3_column_value(scan.get(), int(i))));
            groups.push_back(std::move(g));
        }
        Group& g = groups[at->second];
        for (size_t i = 0; i < layout.size(); ++i) {
            const Column& c = layout[i];
            switch (c.kind) {
            case TqmGroupedKind::Sum:
            case TqmGroupedKind::Avg:
                g.totals[size_t(c.slot)].add(scan.get(), int(i));
                break;
            case TqmGroupedKind::Min:
            case TqmGroupedKind::Max: {
                sqlite3_value* v = sqlite3_column_value(scan.get(), int(i));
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
                break;
            }
        }
    }
    if (rc != SQLITE_DONE)
        failQuery(db, scanSql);
    scan.reset(); // ends the read before the temporary table is written

    // The groups into a temporary table typed like their sources.
    QString create = QStringLiteral("CREATE TEMP TABLE qm_grouped_rows (");
    QString finalSelect;
    for (size_t i = 0; i < layout.size(); ++i) {
        const QString name = QStringLiteral("c%1").arg(i);
        create += (i ? QStringLiteral(", ") : QString()) + name;
        if (!layout[i].declared.isEmpty())
            create += QLatin1Char(' ') + QString::fromUtf8(layout[i].declared);
        if (layout[i].kind == TqmGroupedKind::Key)
            create +=
                QStringLiteral(" COLLATE ") + QLatin1String(collationName(layout[i].collation));
        finalSelect += (i ? QStringLiteral(", ") : QStringLiteral("Select ")) + name +
                       QStringLiteral(" As ") + columns[int(i)].Alias;
    }
    create += QLatin1Char(')');
    finalSelect += QStringLiteral(" From ") + TempTable + QStringLiteral(" Order By ") +
                   (orderBy.trimmed().isEmpty() ? keyAliases.join(QStringLiteral(", ")) : orderBy);

    exec(db, QStringLiteral("DROP TABLE IF EXISTS ") + TempTable);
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
        for (size_t i = 0; i < layout.size(); ++i)
            insert += i ? QStringLiteral(", ?") : QStringLiteral("?");
        insert += QLatin1Char(')');
        Statement put = prepare(db, insert, insert);
        for (const Group& g : groups) {
            sqlite3_reset(put.get());
            for (size_t i = 0; i < layout.size(); ++i) {
                const Column& c = layout[i];
                const int at = int(i) + 1;
                if (c.kind == TqmGroupedKind::Sum || c.kind == TqmGroupedKind::Avg) {
                    const Total& t = g.totals[size_t(c.slot)];
                    if (t.count == 0)
                        sqlite3_bind_null(put.get(), at);
                    else if (c.kind == TqmGroupedKind::Avg)
                        sqlite3_bind_double(put.get(), at, t.real / double(t.count));
                    else if (t.overflow)
                        failQuery(scanSql, QStringLiteral("integer overflow"));
                    else if (t.approx)
                        sqlite3_bind_double(put.get(), at, t.real);
                    else
                        sqlite3_bind_int64(put.get(), at, t.whole);
                } else {
                    const OwnedValue& v = g.values[size_t(c.slot)];
                    if (v)
                        sqlite3_bind_value(put.get(), at, v.get());
                    else
                        sqlite3_bind_null(put.get(), at);
                }
            }
            if (sqlite3_step(put.get()) != SQLITE_DONE)
                failQuery(db, insert);
        }
    }
    return session.ExecQuery(finalSelect, TqmParameters(), true);
}
