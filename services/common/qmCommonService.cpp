#include "qmCommonService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDate.h"
#include "qmDiningService.h"
#include "qmEntitys.h"
#include "qmFunc.h"
#include "qmLog.h"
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
                     if (const auto serial = serialOf(row.value(0).toString(), head))
                         highest = qMax(highest, *serial);
                 });
    return highest;
}

// The tables that keep documents under numbers of their own, read from the
// book's schema: a document names its number (DocNo) and its kind
// (EntryTypeID). The rows of the stock ledger name the document they came
// from (EntryID) and repeat its number; the queues of the cost and stock
// walks and the print log name no kind.
QStringList documentTables(TqmSession& s)
{
    QStringList tables;
    const QStringList kinds = s.TablesWithColumn(QStringLiteral("EntryTypeID"));
    const QStringList copies = s.TablesWithColumn(QStringLiteral("EntryID"));
    for (const QString& table : s.TablesWithColumn(QStringLiteral("DocNo")))
        if (kinds.contains(table, Qt::CaseInsensitive) &&
            !copies.contains(table, Qt::CaseInsensitive))
            tables << table;
    return tables;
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
    p.Add(QStringLiteral("DocNo"), docNo);
    QStringList looks;
    for (const QString& table : documentTables(s)) {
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

bool numberTaken(TqmSession& s, const QString& docNo)
{
    return !heldNumber(s, docNo).isEmpty();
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
        // kind or table) is passed over too.
        QString number;
        do
            number = documentNumber(info->Prefix, partyCode, date, ++serial);
        while (numberTaken(s, number));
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
            // or table (a restored backup's) stays with its document; the
            // counter goes on.
            if (!numberTaken(book, number))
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
    TqmParameters p;
    const QString own =
        ownDocumentCondition(notDocNo.isEmpty() ? QString() : QStringLiteral("DocNo"), notDocNo,
                             entryTypeField, entryTypeID, p);
    const QString held = heldNumber(session(), docNo, entity, own, p);
    return held.isEmpty() ? QString() : QStringLiteral("单据编号:%1").arg(held);
}

QString TCommonService::DocNoHeld(const QString& docNo, const QString& ownTable,
                                  const QString& ownKey, const QString& ownID,
                                  const QString& ownKind)
{
    TqmParameters p;
    const QString own = ownDocumentCondition(
        ownKey, ownID, ownKind.isEmpty() ? QString() : QStringLiteral("EntryTypeID"), ownKind, p);
    return heldNumber(session(), docNo, ownTable, own, p);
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
