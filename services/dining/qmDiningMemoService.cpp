// Dining memos and cook notes: the ready-made texts of the order and checkout
// windows (TDiningService).
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

// "<text column> followed by its pinyin initials contains what was typed":
// the pattern is bound, so the user's "%", "_" and quotes stay plain text.
QString containsTyped(TqmSession& s, TqmParameters& p, const QString& column, const QString& search)
{
    // The pattern goes into the caller's p, so the returned condition works only in a statement
    // run with that same p.
    p.Add(QStringLiteral("Search"), SqlLikeContains(search));
    // Both %1 places take the column and %2 the dialect's LIKE operator. The doubled backslash
    // reaches the database as a single one, the escape character. A row whose text is NULL does
    // not match, since joining with NULL gives NULL.
    return QStringLiteral("(%1 || GetPinyin(%1)) %2 :Search ESCAPE '\\'")
        .arg(column, s.Dialect().CaseInsensitiveLike());
}

} // namespace

// ---------------------------------------------------------------------------
// Dining memos

TqmDataSetPtr TDiningService::getDiningMemoByType(const QString& memoType)
{
    return session().ExecQuery(
        QStringLiteral("SELECT M.* FROM Memo M WHERE M.MemoType = :MemoType ORDER BY M.MemoID"),
        TqmParameters().Add(QStringLiteral("MemoType"), memoType));
}

TqmDataSetPtr TDiningService::getDiningMemoViewByType(const QString& memoType)
{
    // PinyinColumn is computed per row and holds the pinyin first, then a space and the text, so
    // one column serves a lookup by either.
    return session().ExecQuery(
        QStringLiteral("SELECT M.*, GetPinyin(M.Memo) || ' ' || M.Memo AS PinyinColumn"
                       " FROM Memo M WHERE M.MemoType = :MemoType ORDER BY M.MemoID"),
        TqmParameters().Add(QStringLiteral("MemoType"), memoType));
}

// An ID that matches no memo gives a dataset without rows, not an error.
TqmDataSetPtr TDiningService::getDiningMemoByID(const QString& memoID)
{
    return session().ExecQuery(QStringLiteral("SELECT M.* FROM Memo M WHERE M.MemoID = :MemoID"),
                               TqmParameters().Add(QStringLiteral("MemoID"), memoID));
}

TqmDataSetPtr TDiningService::SearchDiningMemoByType(const QString& search, const QString& memoType)
{
    TqmSession& s = session();
    TqmParameters p;
    p.Add(QStringLiteral("MemoType"), memoType);
    // This call also binds the search text into p, so it has to come before the query runs. Only
    // the fixed condition is put into the SQL; the typed text travels as a parameter.
    const QString contains = containsTyped(s, p, QStringLiteral("M.Memo"), search);
    return s.ExecQuery(QStringLiteral("SELECT M.* FROM Memo M WHERE M.MemoType = :MemoType"
                                      " AND %1 ORDER BY M.MemoID")
                           .arg(contains),
                       p);
}

bool TDiningService::IsExistDiningMemo(const QString& memo, const QString& memoType)
{
    // Selecting the constant 1 makes a found row give a valid value and no row an invalid one. The
    // memo is compared as given, untrimmed, and only within its own type.
    return session()
        .ExecQueryScale(QStringLiteral("SELECT 1 FROM Memo M WHERE M.MemoType = :MemoType"
                                       " AND M.Memo = :Memo LIMIT 1"),
                        TqmParameters()
                            .Add(QStringLiteral("MemoType"), memoType)
                            .Add(QStringLiteral("Memo"), memo))
        .isValid();
}

bool TDiningService::SaveDiningMemo(TqmDataSet* memoDs)
{
    // A null dataset writes nothing; a row that already has a MemoID keeps it.
    return qmServiceSave::SaveRows(session(), memoDs, QStringLiteral("Memo"),
                                   QStringLiteral("MemoID"));
}

// ---------------------------------------------------------------------------
// Cook notes

TqmDataSetPtr TDiningService::getCookNoteByID(const QString& noteID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT N.* FROM CookNote N WHERE N.NoteID = :NoteID"),
        TqmParameters().Add(QStringLiteral("NoteID"), noteID));
}

TqmDataSetPtr TDiningService::SearchCookNote(const QString& search, const QString& typeID)
{
    TqmSession& s = session();
    TqmParameters p;
    // Each filter is optional: an empty search or type adds no condition, and with both empty
    // every note is listed.
    QStringList conditions;
    if (!search.isEmpty())
        conditions << containsTyped(s, p, QStringLiteral("N.Note"), search);
    // The condition and its parameter are added together, so p holds no name the statement lacks.
    if (!typeID.isEmpty()) {
        conditions << QStringLiteral("N.TypeID = :TypeID");
        p.Add(QStringLiteral("TypeID"), typeID);
    }
    QString sql = QStringLiteral("SELECT N.* FROM CookNote N");
    // WHERE is added only when a condition follows it. With both filters set, the text condition
    // and N.TypeID = :TypeID are joined by AND.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return s.ExecQuery(sql + QStringLiteral(" ORDER BY N.NoteID"), p);
}

bool TDiningService::IsExistCookNote(const QString& note)
{
    // Both sides are trimmed, so a stored " abc " counts as the same note as a typed "abc". The
    // type is not looked at: a note of another type counts as existing too.
    return session()
        .ExecQueryScale(
            QStringLiteral("SELECT 1 FROM CookNote N WHERE TRIM(N.Note) = :Note LIMIT 1"),
            TqmParameters().Add(QStringLiteral("Note"), note.trimmed()))
        .isValid();
}

bool TDiningService::SaveCookNote(TqmDataSet* noteDs)
{
    TqmSession& s = session();
    // SaveRows joins this transaction, so the UpdataDataSyn call and the note rows are committed
    // together or not at all.
    return TqmInTransaction(s, [&] {
        TCommonService::UpdataDataSyn(QStringLiteral("CookNote"));
        return qmServiceSave::SaveRows(s, noteDs, QStringLiteral("CookNote"),
                                       QStringLiteral("NoteID"));
    });
}

// ---------------------------------------------------------------------------
// Cook-note types

TqmDataSetPtr TDiningService::getCookNoteTypeByID(const QString& typeID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT T.* FROM CookNoteType T WHERE T.TypeID = :TypeID"),
        TqmParameters().Add(QStringLiteral("TypeID"), typeID));
}

TqmDataSetPtr TDiningService::GetCookNoteTypeView(const QStringList& includeIds)
{
    TqmParameters p;
    // The listed IDs are bound into p here, so this must precede the query. Without any non-empty
    // ID, only live types are shown.
    const QString filter =
        qmServiceSave::LiveOrListed(p, QStringLiteral("T"), QStringLiteral("TypeID"), includeIds);
    // The braces around T.Name are no SQL: SqlRecycleNameReplace must process the text before it
    // is run. For a live type with code 01 and name abc, PinyinColumn starts with 01 and ends with
    // abc.
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT T.*, T.Code || ' - ' || {T.Name} AS CodeName,"
                           " T.Code || ' ' || GetPinyin(T.Name) || ' ' || T.Name AS PinyinColumn"
                           " FROM CookNoteType T WHERE %1 ORDER BY T.Code")
                .arg(filter)),
        p);
}

// The CASE ranks the type named OtherCookNoteTypeName 0 and the rest 1, so it wins whatever its
// code. With codes 01 and 09, where 09 has that name, 09 is chosen; without such a name, 01 is.
// TypeID settles equal codes, and with no live type the result is empty.
QString TDiningService::GetDefaultCookNoteTypeID()
{
    // A type in the recycle bin is never the default: its notes would vanish
    // from the type tabs of the order windows.
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT T.TypeID FROM CookNoteType T WHERE T.IsDelete = 0"
                       " ORDER BY CASE WHEN T.Name = :Other THEN 0 ELSE 1 END, T.Code, T.TypeID"
                       " LIMIT 1"),
        TqmParameters().Add(QStringLiteral("Other"), OtherCookNoteTypeName)));
}

bool TDiningService::SaveCookNoteType(TqmDataSet* typeDs)
{
    // Only the type rows are written; the notes keep the TypeID they have.
    return qmServiceSave::SaveRows(session(), typeDs, QStringLiteral("CookNoteType"),
                                   QStringLiteral("TypeID"));
}
