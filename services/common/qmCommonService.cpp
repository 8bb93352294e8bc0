#include "qmCommonService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDate.h"
#include "qmDiningService.h"
#include "qmDocNo.h"
#include "qmEntitys.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmSchema.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmSessionException.h"
#include "qmSysFunc.h"

#include <optional>

namespace {

struct EntryTypeInfo {
    QString EntityName;
    QString Prefix;
};

std::optional<EntryTypeInfo> readEntryType(TqmSession& s, const QString& entryType)
{
    auto ds = s.ExecQuery(
        QStringLiteral(
            "SELECT E.EntityName, E.Prefix FROM EntryType E WHERE E.EntryTypeID = :EntryTypeID"),
        TqmParameters().Add(QStringLiteral("EntryTypeID"), entryType), true);
    if (ds->IsEmpty())
        return std::nullopt;
    EntryTypeInfo info{ds->AsString(QStringLiteral("EntityName")),
                       ds->AsString(QStringLiteral("Prefix"))};
    TqmCheckSqlIdentifier(info.EntityName);
    return info;
}

// The longest serial a number of the program can have: a counter hands out
// int, and a tail past this is no serial the program wrote.
constexpr int kLongestSerial = 9;

// The serial a stored number ends in: what follows its head (prefix, party
// code, "yyyymmdd"), whatever its width, so the count goes on past 9999.
// Nothing when the number has another head (another kind's prefix, another
// party), or its tail is no serial: letters, a text longer than any serial,
// nothing at all.
std::optional<int> serialOf(const QString& docNo, const QString& head)
{
    if (!docNo.startsWith(head, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView tail = QStringView(docNo).mid(head.size());
    if (tail.isEmpty() || tail.size() > kLongestSerial)
        return std::nullopt;
    for (const QChar c : tail)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return tail.toInt();
}

// The highest serial among the day's numbers of a kind under its head; 0
// when there is none. Every number of the day counts, not only the one that
// sorts last: a number that is no serial (letters at its end, a tail of a
// hundred digits) says nothing of the numbers beside it.
int highestSerialOfDay(TqmSession& s, const QString& entityName, const QString& entryType,
                       const QDate& date, const QString& head,
                       const QString& partyCondition = QString(),
                       const QString& partyID = QString())
{
    TqmParameters p;
    p.Add(QStringLiteral("DayStart"), QDateTime(date, QTime(0, 0)))
        .Add(QStringLiteral("NextDay"), QDateTime(date.addDays(1), QTime(0, 0)))
        .Add(QStringLiteral("EntryTypeID"), entryType);
    if (!partyCondition.isEmpty())
        p.Add(QStringLiteral("PartyID"), partyID);
    int highest = 0;
    s.ForEachRow(QStringLiteral("SELECT DocNo FROM %1 WHERE DocDate >= :DayStart"
                                " AND DocDate < :NextDay AND EntryTypeID = :EntryTypeID%2")
                     .arg(entityName, partyCondition),
                 p, [&](const QVariantList& row) {
                     // Stored in the book's form; one a book kept before it
                     // had one is read in it too (full-width digits count).
                     if (const auto serial =
                             serialOf(TqmNormalDocNo(row.value(0).toString()), head))
                         highest = qMax(highest, *serial);
                 });
    return highest;
}

// The tables that keep documents under numbers of their own.
QStringList documentTablesOf(TqmSession& s)
{
    return TqmSchema::DocumentTables(s);
}

// The number as a document of the book holds it, whatever its table, day or
// kind: two documents never show the same number. In ownTable only the rows
// ownCondition (with ownParams) names count: the document being saved is not
// its own clash, and a document may carry the number of one of another kind
// of its table (a purchase return its receipt's). Empty when no other
// document holds it.
QString heldNumber(TqmSession& s, const QString& docNo, const QString& ownTable = QString(),
                   const QString& ownCondition = QString(), const TqmParameters& ownParams = {})
{
    TqmParameters p = ownParams;
    // The book keeps every number in its form: a look-alike is the number.
    p.Add(QStringLiteral("DocNo"), TqmNormalDocNo(docNo));
    QStringList looks;
    for (const QString& table : documentTablesOf(s)) {
        QString look = QStringLiteral("SELECT DocNo FROM %1 WHERE DocNo = :DocNo").arg(table);
        if (!ownCondition.isEmpty() && table.compare(ownTable, Qt::CaseInsensitive) == 0)
            look += QStringLiteral(" AND ") + ownCondition;
        looks << look;
    }
    if (looks.isEmpty())
        return QString();
    // One statement for every table; each look goes by the table's index on
    // DocNo where it has one.
    return VarToString(s.ExecQueryScale(QStringLiteral("SELECT DocNo FROM (%1) H LIMIT 1")
                                            .arg(looks.join(QStringLiteral(" UNION ALL "))),
                                        p));
}

// The condition heldNumber takes for the table of a document being saved:
// not the row whose `column` holds `value`, and of its kind only.
QString ownDocumentCondition(const QString& column, const QString& value, const QString& kindField,
                             const QString& kind, TqmParameters& params)
{
    QStringList condition;
    if (!column.isEmpty() && !value.isEmpty()) {
        TqmCheckSqlIdentifier(column);
        condition << QStringLiteral("%1 <> :OwnValue").arg(column);
        params.Add(QStringLiteral("OwnValue"), value);
    }
    if (!kindField.isEmpty()) {
        TqmCheckSqlIdentifier(kindField);
        condition << QStringLiteral("%1 = :OwnKind").arg(kindField);
        params.Add(QStringLiteral("OwnKind"), kind);
    }
    return condition.join(QStringLiteral(" AND "));
}

QString numberHead(const QString& prefix, const QString& party, const QDate& date)
{
    return prefix + party + date.toString(QStringLiteral("yyyyMMdd"));
}

QString documentNumber(const QString& prefix, const QString& party, const QDate& date, int serial)
{
    return numberHead(prefix, party, date) +
           QString::number(serial).rightJustified(4, QLatin1Char('0'));
}

// The number's own lock, the one every road that gives or takes a number
// goes through: a draw, a typed number's save, under whichever kind, table
// or station. Held until the transaction ends (PostgreSQL: an advisory lock
// of the transaction; SQLite: the writer's turn the transaction holds), so
// of two that want one number the second waits and then reads what the
// first committed.
void lockNumber(TqmSession& s, const QString& normalDocNo)
{
    s.LockForWrite(QStringLiteral("DocNo:") + normalDocNo.toUpper());
}

// The number as a day counter gave it out, when one did: the number a draw
// of a kind makes of its prefix, a day and a serial no more than that day's
// counter. A drawn number belongs to the document the drawing station saves
// next, which no read can see before that save commits; exceptKind's own
// counter is the drawer's. Empty when no counter gave it.
QString counterHolding(TqmSession& s, const QString& normalDocNo,
                       const QString& exceptKind = QString())
{
    struct Candidate {
        QString Kind;
        QDate Day;
        int Serial;
        QString Number;
    };
    QList<Candidate> candidates;
    s.ForEachRow(QStringLiteral("SELECT E.EntryTypeID, E.Prefix FROM EntryType E"), {},
                 [&](const QVariantList& row) {
                     const QString kind = row.value(0).toString();
                     const QString prefix = row.value(1).toString();
                     if (kind.compare(exceptKind, Qt::CaseInsensitive) == 0 ||
                         !normalDocNo.startsWith(prefix, Qt::CaseInsensitive))
                         return;
                     const QString dayText = normalDocNo.mid(prefix.size(), 8);
                     const QDate day = QDate::fromString(dayText, QStringLiteral("yyyyMMdd"));
                     if (!day.isValid())
                         return;
                     const auto serial = serialOf(normalDocNo, prefix + dayText);
                     if (!serial)
                         return;
                     // Only a number a draw makes: "0008", never "00008".
                     const QString drawn = documentNumber(prefix, QString(), day, *serial);
                     if (drawn.compare(normalDocNo, Qt::CaseInsensitive) == 0)
                         candidates.append({kind, day, *serial, drawn});
                 });
    for (const Candidate& c : candidates) {
        TqmParameters p;
        p.Add(QStringLiteral("EntryTypeID"), c.Kind)
            .Add(QStringLiteral("SerialDate"), c.Day.toString(QStringLiteral("yyyy-MM-dd")));
        const QVariant counter = TqmSession::GetSeqSession()->ExecQueryScale(
            QStringLiteral("SELECT Serial FROM DocNoSerial"
                           " WHERE SerialDate = :SerialDate AND EntryTypeID = :EntryTypeID"),
            p);
        if (!VarIsNullEmpty(counter) && VarToInt(counter) >= c.Serial)
            return c.Number;
    }
    return QString();
}

// Whether a drawn number is free, under its lock: no document holds it, and
// no counter but the drawer's own gave it out.
bool claimDrawn(TqmSession& s, const QString& number, const QString& ownCounter = QString())
{
    lockNumber(s, number);
    return heldNumber(s, number).isEmpty() && counterHolding(s, number, ownCounter).isEmpty();
}

// The uniqueness checks share one shape: is there a row with this value, other
// than the edited row's own, within the type when one is given.
QVariant findClash(const QString& entity, const QString& column, const QString& value,
                   const QString& notValue, const QString& typeField, const QString& typeID,
                   const QString& extraColumns = QString())
{
    TqmCheckSqlIdentifier(entity);
    TqmParameters p;
    p.Add(QStringLiteral("Value"), value);
    QString sql =
        QStringLiteral("SELECT %1%2 FROM %3 WHERE (%1 = :Value)").arg(column, extraColumns, entity);
    if (!notValue.isEmpty()) {
        sql += QStringLiteral(" AND (%1 <> :NotValue)").arg(column);
        p.Add(QStringLiteral("NotValue"), notValue);
    }
    if (!typeField.isEmpty()) {
        TqmCheckSqlIdentifier(typeField);
        sql += QStringLiteral(" AND %1 = :TypeID").arg(typeField);
        p.Add(QStringLiteral("TypeID"), typeID);
    }
    sql += QStringLiteral(" LIMIT 1");
    auto ds = session().ExecQuery(sql, p, true);
    if (ds->IsEmpty())
        return QVariant();
    return ds->Value(extraColumns.isEmpty() ? 0 : 1);
}

} // namespace

void LogServiceReadError(const TqmSessionException& e)
{
    TqmLog::CreateErrorLog()->Write(e.message());
}

// ---------------------------------------------------------------------------
// Codes and numbers

QString TCommonService::NewEntityCode(const QString& entity, const QString& recentCode,
                                      const QString& whereSql, const TqmParameters& whereParams)
{
    TqmCheckSqlIdentifier(entity);
    TqmSession& s = session();
    const QString where =
        whereSql.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(whereSql);
    // Serialised per table: the caller's writing transaction, or one of our
    // own for the reads, so two stations asking at once are served one after
    // the other.
    try {
        return TqmInTransaction(s, [&] {
            s.LockForWrite(QStringLiteral("Code:") + entity.toLower());
            if (!recentCode.isEmpty()) {
                const QString candidate = GetStringNextCode(recentCode);
                TqmParameters p = whereParams;
                p.Add(QStringLiteral("Candidate"), candidate);
                if (VarIsNullEmpty(s.ExecQueryScale(
                        QStringLiteral("SELECT Code FROM %1 WHERE (Code = :Candidate)%2 LIMIT 1")
                            .arg(entity, where),
                        p)))
                    return candidate;
            }
            const QVariant highest =
                s.ExecQueryScale(QStringLiteral("SELECT Code FROM %1 WHERE 1 = 1%2"
                                                " ORDER BY length(Code) DESC, Code DESC LIMIT 1")
                                     .arg(entity, where),
                                 whereParams);
            return VarIsNullEmpty(highest) ? QStringLiteral("0001")
                                           : GetStringNextCode(VarToString(highest));
        });
    } catch (const TqmException&) {
        return QString(); // a database error proposes no code
    }
}

QString TCommonService::NewEntryNo(const QString& entryType, const QDate& date,
                                   const QString& partyID)
{
    TqmSession& s = session();
    const auto info = readEntryType(s, entryType);
    if (!info)
        return QString();
    QString partyCode;
    QString partyCondition;
    if (!partyID.isEmpty()) {
        const bool bySite = entryType == QLatin1String("DINING_BILL") ||
                            entryType == QLatin1String("DINING_SHORT_ORDER");
        partyCode = GetEntityCode(
            bySite ? QStringLiteral("PosSite") : QStringLiteral("Department"),
            bySite ? QStringLiteral("PosSiteID") : QStringLiteral("DepartmentID"), partyID);
        partyCondition = bySite ? QStringLiteral(" AND PosSiteID = :PartyID")
                                : QStringLiteral(" AND DepartmentID = :PartyID");
    }
    // Serialised per kind and day: the caller's writing transaction, or one
    // of our own for the read.
    return TqmInTransaction(s, [&] {
        s.LockForWrite(QStringLiteral("EntryNo:") + entryType + date.toString(Qt::ISODate));
        int serial =
            highestSerialOfDay(s, info->EntityName, entryType, date,
                               numberHead(info->Prefix, partyCode, date), partyCondition, partyID);
        // A number any document of the book holds (kept under another date,
        // kind or table), or a day counter gave out, is passed over too; the
        // number's lock is held with the caller's transaction.
        QString number;
        do
            number = documentNumber(info->Prefix, partyCode, date, ++serial);
        while (!claimDrawn(s, number));
        return number;
    });
}

QString TCommonService::NewEntryDocNoSerial(const QString& entryType, const QDate& date)
{
    TqmSession& book = session();
    try {
        const auto info = readEntryType(book, entryType);
        if (!info)
            return QString();
        // The counter goes on after the documents the day already has,
        // whatever it says: a new day's counter, and one a restored book's
        // backup left behind its bills.
        int first = highestSerialOfDay(book, info->EntityName, entryType, date,
                                       numberHead(info->Prefix, QString(), date)) +
                    1;
        for (;;) {
            // One statement on the sequence store reserves the next serial:
            // it commits on its own, apart from the caller's transaction, and
            // the counter row serialises every station.
            TqmParameters p;
            p.Add(QStringLiteral("EntryTypeID"), entryType)
                .Add(QStringLiteral("SerialDate"), date.toString(QStringLiteral("yyyy-MM-dd")))
                .Add(QStringLiteral("First"), first);
            const QVariant serial = TqmSession::GetSeqSession()->ExecQueryScale(
                QStringLiteral("INSERT INTO DocNoSerial (EntryTypeID, SerialDate, Serial)"
                               " VALUES (:EntryTypeID, :SerialDate, :First)"
                               " ON CONFLICT (EntryTypeID, SerialDate) DO UPDATE"
                               " SET Serial = CASE WHEN DocNoSerial.Serial < excluded.Serial"
                               " THEN excluded.Serial ELSE DocNoSerial.Serial + 1 END"
                               " RETURNING Serial"),
                p);
            const QString number = documentNumber(info->Prefix, QString(), date, serial.toInt());
            // A number a document of the book holds under another day, kind
            // or table (a restored backup's, a typed one) stays with its
            // document; the counter goes on. Looked at under the number's
            // lock, inside the caller's transaction or one of its own: a
            // document saving under that number meanwhile (typed, on another
            // station) is waited for and then seen.
            if (TqmInTransaction(book, [&] { return claimDrawn(book, number, entryType); }))
                return number;
            first = serial.toInt() + 1;
        }
    } catch (const TqmSessionException&) {
        // The book's error keeps its kind: its text names the statement.
        throw;
    } catch (const TqmException& e) {
        throw EServiceException(e.message());
    }
}

QString TCommonService::PreReadEntryDocNoSerial(const QString& entryType, const QDate& date)
{
    try {
        const auto info = readEntryType(session(), entryType);
        if (!info)
            return QString();
        TqmParameters p;
        p.Add(QStringLiteral("EntryTypeID"), entryType)
            .Add(QStringLiteral("SerialDate"), date.toString(QStringLiteral("yyyy-MM-dd")));
        const QVariant serial = TqmSession::GetSeqSession()->ExecQueryScale(
            QStringLiteral("SELECT Serial FROM DocNoSerial"
                           " WHERE SerialDate = :SerialDate AND EntryTypeID = :EntryTypeID"),
            p);
        return documentNumber(info->Prefix, QString(), date, VarToInt(serial) + 1);
    } catch (const TqmSessionException&) {
        // The book's error keeps its kind: its text names the statement.
        throw;
    } catch (const TqmException& e) {
        throw EServiceException(e.message());
    }
}

QString TCommonService::GetEntityCode(const QString& entity, const QString& idField,
                                      const QString& entityID)
{
    TqmCheckSqlIdentifier(entity);
    TqmCheckSqlIdentifier(idField);
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT Code FROM %1 WHERE (%2 = :ID) LIMIT 1").arg(entity, idField),
        TqmParameters().Add(QStringLiteral("ID"), entityID)));
}

int TCommonService::GetEntryCalcOrder(const QString& entryTypeID)
{
    return VarToInt(session().ExecQueryScale(
        QStringLiteral(
            "SELECT E.CostCalcOrder FROM EntryType E WHERE E.EntryTypeID = :EntryTypeID"),
        TqmParameters().Add(QStringLiteral("EntryTypeID"), entryTypeID)));
}

// ---------------------------------------------------------------------------
// Uniqueness

QString TCommonService::CheckCodeUnique(const QString& entity, const QString& code,
                                        const QString& notCode, const QString& entityTypeField,
                                        const QString& entityTypeID)
{
    const QVariant found =
        findClash(entity, QStringLiteral("Code"), code, notCode, entityTypeField, entityTypeID);
    return VarIsNullEmpty(found) ? QString() : QStringLiteral("编号:%1").arg(VarToString(found));
}

QString TCommonService::CheckNameUnique(const QString& entity, const QString& name,
                                        const QString& notName, const QString& entityTypeField,
                                        const QString& entityTypeID)
{
    const QVariant found =
        findClash(entity, QStringLiteral("Name"), name, notName, entityTypeField, entityTypeID);
    return VarIsNullEmpty(found) ? QString() : QStringLiteral("名称:%1").arg(VarToString(found));
}

QString TCommonService::CheckDocNoUnique(const QString& entity, const QString& docNo,
                                         const QString& notDocNo, const QString& entryTypeField,
                                         const QString& entryTypeID)
{
    TqmSession& s = session();
    TqmParameters p;
    const QString own =
        ownDocumentCondition(notDocNo.isEmpty() ? QString() : QStringLiteral("DocNo"), notDocNo,
                             entryTypeField, entryTypeID, p);
    QString held = heldNumber(s, docNo, entity, own, p);
    const QString number = TqmNormalDocNo(docNo);
    // The edited document's own number is its own, whichever road gave it.
    if (held.isEmpty() && number.compare(TqmNormalDocNo(notDocNo), Qt::CaseInsensitive) != 0)
        held = counterHolding(s, number);
    return held.isEmpty() ? QString() : QStringLiteral("单据编号:%1").arg(held);
}

QString TCommonService::DocNoClashMessage(const QString& docNo)
{
    return QStringLiteral("单据编号重复，已有 单据编号:") + docNo;
}

namespace {

// The number (in the book's form) as another document holds it, or as a day
// counter gave it out; empty when it is free for the owner's document.
QString clashOf(TqmSession& s, const QString& number, const TCommonService::TDocNoOwner& owner)
{
    TqmCheckSqlIdentifier(owner.Table);
    TqmCheckSqlIdentifier(owner.Key);
    TqmParameters p;
    // Documents that share numbers among themselves (cost adjustments) do
    // not count in their own table; in any other, the row saved is not its
    // own clash, and a document of another kind of its table may carry the
    // number (a purchase return its receipt's).
    const QString own =
        owner.SharesNumbers
            ? QStringLiteral("1 <> 1")
            : ownDocumentCondition(owner.Key, owner.ID,
                                   owner.Kind.isEmpty() ? QString() : QStringLiteral("EntryTypeID"),
                                   owner.Kind, p);
    const QString held = heldNumber(s, number, owner.Table, own, p);
    if (!held.isEmpty())
        return held;
    // A number a day counter gave out is its drawer's, unless the document
    // saved holds it already.
    const bool ownNumber =
        !owner.ID.isEmpty() &&
        !VarIsNullEmpty(s.ExecQueryScale(
            QStringLiteral("SELECT DocNo FROM %1 WHERE %2 = :ID AND DocNo = :DocNo")
                .arg(owner.Table, owner.Key),
            TqmParameters()
                .Add(QStringLiteral("ID"), owner.ID)
                .Add(QStringLiteral("DocNo"), number)));
    return ownNumber ? QString() : counterHolding(s, number);
}

} // namespace

QString TCommonService::DocNoClash(const QString& docNo, const TDocNoOwner& owner)
{
    const QString number = TqmNormalDocNo(docNo);
    if (number.isEmpty())
        return QString();
    const QString clash = clashOf(session(), number, owner);
    return clash.isEmpty() ? QString() : QStringLiteral("单据编号:%1").arg(clash);
}

QString TCommonService::TakeDocNo(const QString& docNo, const TDocNoOwner& owner)
{
    // A document saved without a number (none was asked for) is not
    // checked; blanks alone are no number.
    if (docNo.isEmpty())
        return docNo;
    const QString number = TqmNormalDocNo(docNo);
    const QString refusal = TqmDocNoRefusal(number);
    if (!refusal.isEmpty())
        throw EServiceException(refusal);
    TqmSession& s = session();
    // The plain form of a character may be longer than the character ("㍿").
    const int longest = s.TextColumnLength(owner.Table, QStringLiteral("DocNo"));
    if (longest > 0 && number.toUcs4().size() > longest)
        throw EServiceException(QStringLiteral("单据编号 %1 超过 %2 个字符，请重新填写单据编号!")
                                    .arg(number)
                                    .arg(longest));
    return TqmInTransaction(s, [&] {
        lockNumber(s, number);
        const QString clash = clashOf(s, number, owner);
        if (!clash.isEmpty())
            throw EServiceException(DocNoClashMessage(clash));
        return number;
    });
}

QStringList TCommonService::DocumentTables(TqmSession& s)
{
    return documentTablesOf(s);
}

void TCommonService::NormaliseDocNos(TqmSession& s)
{
    TqmSchema::NormaliseDocNos(s);
}

QString TCommonService::CheckLoingNameUnique(const QString& loginName, const QString& notLoginName)
{
    const QVariant name =
        findClash(QStringLiteral("UserLogin"), QStringLiteral("LoginName"), loginName, notLoginName,
                  QString(), QString(), QStringLiteral(", Name"));
    if (!name.isValid())
        return QString();
    return QStringLiteral("用户:%1,名称:%2").arg(loginName, VarToString(name));
}

bool TCommonService::CheckEntityDataExist(const QString& entity, const QString& keyName,
                                          const QString& entityID)
{
    try {
        TqmCheckSqlIdentifier(entity);
        TqmCheckSqlIdentifier(keyName);
        return !VarIsNullEmpty(session().ExecQueryScale(
            QStringLiteral("SELECT 1 FROM %1 WHERE %2 = :ID").arg(entity, keyName),
            TqmParameters().Add(QStringLiteral("ID"), entityID)));
    } catch (const TqmException&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Other reads

TqmDataSetPtr TCommonService::GetEmptyEntity(const QString& entityName)
{
    try {
        TqmCheckSqlIdentifier(entityName);
        return session().ExecQuery(
            QStringLiteral("SELECT E.* FROM %1 E WHERE 1 <> 1").arg(entityName));
    } catch (const TqmException&) {
        return nullptr;
    }
}

TqmDataSetPtr TCommonService::GetEnum(const QString& enumType)
{
    return session().ExecQuery(
        QStringLiteral("SELECT E.* FROM Enum E WHERE E.EnumType = :EnumType ORDER BY DisplayOrder"),
        TqmParameters().Add(QStringLiteral("EnumType"), enumType));
}

TqmDataSetPtr TCommonService::GetEnumValue(const QString& enumType, const QString& enumKey)
{
    return session().ExecQuery(
        QStringLiteral("SELECT E.* FROM Enum E WHERE (E.EnumType = :EnumType)"
                       " AND (E.EnumKey = :EnumKey) ORDER BY DisplayOrder"),
        TqmParameters()
            .Add(QStringLiteral("EnumType"), enumType)
            .Add(QStringLiteral("EnumKey"), enumKey));
}

QString TCommonService::GetPinYin(const QString& text)
{
    return VarToString(session().ExecQueryScale(QStringLiteral("SELECT GetPinyin(:Text) AS Pinyin"),
                                                TqmParameters().Add(QStringLiteral("Text"), text)));
}

QString TCommonService::GetDateSqlWhere(TqmFilterOperatorKind op, const QString& field,
                                        const QDate& date1, const QDate& date2)
{
    TqmCheckSqlIdentifier(field);
    QDate first;
    QDate last;
    if (op == TqmFilterOperatorKind::Between) {
        first = date1;
        last = date2;
    } else {
        QDateTime start, end;
        if (!GetRangeDate(op, start, end))
            return QString();
        first = op == TqmFilterOperatorKind::InPast ? QDate() : start.date();
        last = end.date();
    }
    // The days are the program's own dates, never outside text: written as
    // literals so the condition can stand in any statement.
    const QString dayAfter = last.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    if (!first.isValid())
        return QStringLiteral("(%1 < '%2')").arg(field, dayAfter);
    return QStringLiteral("(%1 >= '%2') AND (%1 < '%3')")
        .arg(field, first.toString(QStringLiteral("yyyy-MM-dd")), dayAfter);
}

bool TCommonService::Beep(quint32 freq, quint32 duration)
{
    if (!TqmAppEnv::getAppEnv()->IsFeedBackAudio)
        return false;
    BeepAsync(freq, duration);
    return true;
}

bool TCommonService::UpdataDataSyn(const QString& dataSynEntity)
{
    // One statement that cannot clash: two stations saving at once both
    // raise the mark (the row lock orders them) instead of the second being
    // refused as a concurrent change, and the first mark of an entity makes
    // its row whoever gets there first.
    TqmSession& s = session();
    const QDateTime now = TqmClock::Now();
    TqmInTransaction(s, [&] {
        TqmParameters p;
        p.Add(QStringLiteral("DataSynEntity"), dataSynEntity).Add(QStringLiteral("Now"), now);
        if (s.ExecuteRowsAffected(QStringLiteral("UPDATE DataSyn SET UpdateTime = :Now"
                                                 " WHERE DataSynEntity = :DataSynEntity"),
                                  p) > 0)
            return;
        p.Add(QStringLiteral("DataSynID"),
              TqmSession::GetSeqSession()->GetEntityNextID(QStringLiteral("DataSyn")));
        s.Execute(QStringLiteral("INSERT INTO DataSyn (DataSynID, DataSynEntity, UpdateTime)"
                                 " VALUES (:DataSynID, :DataSynEntity, :Now)"
                                 " ON CONFLICT (DataSynEntity) DO UPDATE"
                                 " SET UpdateTime = excluded.UpdateTime"),
                  p);
    });
    return true;
}

// ---------------------------------------------------------------------------
// Entities

namespace {

const TqmEntityTable& masterTableOf(const QString& entity)
{
    const TqmEntity* e = TqmEntitys::GetEntitys().GetEntityByName(entity);
    if (!e || !e->MasterTable)
        throw TqmException(QStringLiteral("没有发现实体[%1]").arg(entity));
    TqmCheckSqlIdentifier(e->MasterTable->Name);
    TqmCheckSqlIdentifier(e->MasterTable->PK);
    return *e->MasterTable;
}

} // namespace

TqmDataSetPtr TEntityService::GetEntityData(const QString& entity)
{
    const TqmEntityTable& master = masterTableOf(entity);
    try {
        return session().ExecQuery(
            QStringLiteral("SELECT * FROM %1 WHERE IsDelete = 0 ORDER BY Code").arg(master.Name));
    } catch (const TqmSessionException& e) {
        throw TqmException(e.message());
    }
}

TqmDataSetPtr TEntityService::GetEntityData(const QString& entity, const QString& entityID)
{
    const TqmEntityTable& master = masterTableOf(entity);
    try {
        return session().ExecQuery(
            QStringLiteral("SELECT * FROM %1 WHERE %2 = :ID").arg(master.Name, master.PK),
            TqmParameters().Add(QStringLiteral("ID"), entityID));
    } catch (const TqmSessionException& e) {
        throw TqmException(e.message());
    }
}

// ---------------------------------------------------------------------------
// Report views

bool TReportViewService::IsExistViewName(const QString& viewName, const QString& reportID,
                                         const QStringList& definitionViewNames)
{
    if (definitionViewNames.contains(viewName))
        return true;
    return !VarIsNullEmpty(session().ExecQueryScale(
        QStringLiteral("SELECT 1 FROM MyReportView R WHERE R.ViewName = :ViewName"
                       " AND R.ReportID = :ReportID"),
        TqmParameters()
            .Add(QStringLiteral("ViewName"), viewName)
            .Add(QStringLiteral("ReportID"), reportID)));
}

QString TReportViewService::GetNextViewName(const QString& viewName, const QString& reportID,
                                            const QStringList& definitionViewNames)
{
    QString name = viewName;
    while (IsExistViewName(name, reportID, definitionViewNames))
        name = GetStringNextCode(name);
    return name;
}

TqmDataSetPtr TReportViewService::GetMyReportView(const QString& reportID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT R.* FROM MyReportView R WHERE R.ReportID = :ReportID"),
        TqmParameters().Add(QStringLiteral("ReportID"), reportID));
}

bool TReportViewService::SaveReportView(TqmDataSet& viewDs)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        viewDs.First();
        if (!viewDs.IsEmpty() && viewDs.AsString(QStringLiteral("ViewID")).isEmpty())
            viewDs.SetValue(QStringLiteral("ViewID"), TqmSession::GetSeqSession()->GetEntityNextID(
                                                          QStringLiteral("MyReportView")));
        viewDs.Post();
        viewDs.UpdateBatch(s, QStringLiteral("MyReportView"), {QStringLiteral("ViewID")});
    });
    return true;
}

TqmCurrency TCommonService::GetTodayDiningCheckAmount()
{
    // What was taken today: the bills settled today as they were paid, less
    // the refunds given back today (whichever day their bill was paid).
    return TDiningService::GetTakenAmountDay(TqmClock::Today());
}
