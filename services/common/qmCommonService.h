#pragma once
// The operations every business area shares: master-data codes, document
// numbers, uniqueness checks, entry types and enumerations, the pinyin of a
// text, the marks that tell tablets which tables changed, and the users' saved
// report views.
//
// Table and column names are identifiers from the entity model or fixed code
// and are checked; every value is bound.
#include "qmComponentType.h"
#include "qmCurrency.h"
#include "qmDataSet.h"
#include "qmException.h"
#include "qmParameters.h"
#include "qmSessionException.h"

#include <QDate>
#include <QString>

class TqmSession;

// The error class of the services.
class EServiceException : public TqmException {
public:
    using TqmException::TqmException;
};

// Writes a database error that a read answers with nothing to the error log.
void LogServiceReadError(const TqmSessionException& e);

// Runs a read whose callers test for nothing instead of catching: a database
// error gives nothing, and the error log keeps its message.
template <class Read>
TqmDataSetPtr ReadOrNothing(Read read)
{
    try {
        return read();
    } catch (const TqmSessionException& e) {
        LogServiceReadError(e);
        return nullptr;
    }
}

class TCommonService {
public:
    // The next master-data code of a table: after recentCode when that code is
    // free, else after the longest, then highest code ("0001" for an empty
    // table). whereSql narrows the table (bound values in whereParams). A
    // database error gives an empty code.
    //
    // The code is free only for as long as the transaction it was read in:
    // called inside the saving transaction, it holds the table's code lock
    // until that transaction writes the row and ends, so no other station
    // can take it. Called alone, it is a proposal another station may take
    // before the save; such saves check the code again (CheckCodeUnique)
    // inside their transaction.
    static QString NewEntityCode(const QString& entity, const QString& recentCode,
                                 const QString& whereSql = QString(),
                                 const TqmParameters& whereParams = TqmParameters());

    // A document number continuing the day's highest number of that kind in the
    // documents themselves: prefix, party code, "yyyymmdd", a serial of at
    // least four digits (the 10,000th of a day has five).
    //
    // Unique only inside the saving transaction: called there, it holds the
    // lock of the kind and day, and the number's own lock, until the
    // document is written and the transaction ends, so two stations never get
    // the same number, nor a station the number another one saves typed.
    // Called alone, the number is free only when read; the next caller may
    // get it too (a window's proposal, checked again by TakeDocNo). A number
    // a document of any table holds, or a day counter gave out, is passed.
    static QString NewEntryNo(const QString& entryType, const QDate& date,
                              const QString& partyID = QString());
    // A document number from the day's counter of the kind, reserved on the
    // sequence store apart from the caller's transaction; for the kinds that
    // several stations number at once. The number is then looked at under
    // its own lock (in the caller's transaction, or one of its own: a number
    // saved typed meanwhile is waited for and passed), and passed when a
    // document of any table holds it or another kind's counter gave it out.
    static QString NewEntryDocNoSerial(const QString& entryType, const QDate& date);
    // The number the next NewEntryDocNoSerial would give, without reserving it.
    static QString PreReadEntryDocNoSerial(const QString& entryType, const QDate& date);

    // The Code of the row whose idField equals entityID; empty when none.
    static QString GetEntityCode(const QString& entity, const QString& idField,
                                 const QString& entityID);
    static int GetEntryCalcOrder(const QString& entryTypeID);

    // Empty text when the value is free, else "编号:%s", "名称:%s",
    // "单据编号:%s" or "用户:%s,名称:%s". notValue is the edited row's own value.
    static QString CheckCodeUnique(const QString& entity, const QString& code,
                                   const QString& notCode = QString(),
                                   const QString& entityTypeField = QString(),
                                   const QString& entityTypeID = QString());
    static QString CheckNameUnique(const QString& entity, const QString& name,
                                   const QString& notName = QString(),
                                   const QString& entityTypeField = QString(),
                                   const QString& entityTypeID = QString());
    // The window's look before a save: the number (in the book's form,
    // TqmNormalDocNo) clashes with the documents of every other table of the
    // book, and of the entity's own with those of its type (when a type field
    // is given) other than the edited one (notDocNo); and with a number a day
    // counter gave out (a station's new bill about to be saved), unless it
    // is notDocNo. The save checks again (TakeDocNo).
    static QString CheckDocNoUnique(const QString& entity, const QString& docNo,
                                    const QString& notDocNo = QString(),
                                    const QString& entryTypeField = QString(),
                                    const QString& entryTypeID = QString());
    // Where a number is saved: the document's table and key, the saved row's
    // key (empty for a new one) and its kind.
    struct TDocNoOwner {
        QString Table;
        QString Key;
        QString ID;
        QString Kind;
        // Documents numbered by hand that may share a number among
        // themselves (cost adjustments): only other tables count.
        bool SharesNumbers = false;
    };
    // The one check of a number a document is saved under that a person
    // typed (or a window proposed), inside the save's transaction: the
    // number in the book's form, which the save stores. Taken under the
    // number's own lock, the same every draw (NewEntryNo,
    // NewEntryDocNoSerial) takes, held until the transaction ends, so of a
    // typed number and a drawn one the second waits for the first. Refused
    // (EServiceException, "单据编号重复，已有 单据编号:..."): a number another
    // document holds (of another table; of the owner's table, another row of
    // its kind), and one a day counter gave out that the saved row does not
    // hold yet; also a number of blanks alone, one with a control character,
    // and one longer than its column. An empty number is not checked.
    static QString TakeDocNo(const QString& docNo, const TDocNoOwner& owner);
    // The window's look before the save, as TakeDocNo checks: "单据编号:" and
    // the number as it clashes; empty when free (or empty).
    static QString DocNoClash(const QString& docNo, const TDocNoOwner& owner);
    static QString DocNoClashMessage(const QString& docNo);
    // The tables that keep documents under numbers of their own, read from
    // the book's schema (a number DocNo and a kind EntryTypeID, not the
    // ledger rows that name their document by EntryID): a table of documents
    // added later counts by itself.
    static QStringList DocumentTables(TqmSession& s);
    // Puts every number of the documents and of the rows that repeat them
    // into the book's form (a restored backup's, one kept before the form).
    static void NormaliseDocNos(TqmSession& s);
    static QString CheckLoingNameUnique(const QString& loginName,
                                        const QString& notLoginName = QString());
    // Whether the row exists; a database error gives false.
    static bool CheckEntityDataExist(const QString& entity, const QString& keyName,
                                     const QString& entityID);

    // An empty dataset with the table's columns, to append rows and write them
    // back; nothing on any error.
    static TqmDataSetPtr GetEmptyEntity(const QString& entityName);
    static TqmDataSetPtr GetEnum(const QString& enumType);
    static TqmDataSetPtr GetEnumValue(const QString& enumType, const QString& enumKey);
    // The pinyin initials of a text, as the book's GetPinyin gives them.
    static QString GetPinYin(const QString& text);
    // A condition on a date or date-time column for a grid filter operator:
    // the operator's days as ">= first day AND < the day after the last",
    // which both engines compare correctly whether or not the column carries
    // a time; an empty text for operators without dates. date1 and date2 are
    // the bounds of "Between".
    static QString GetDateSqlWhere(TqmFilterOperatorKind op, const QString& field,
                                   const QDate& date1 = QDate(), const QDate& date2 = QDate());
    // Sounds a tone without waiting when the station gives sound feedback.
    static bool Beep(quint32 freq, quint32 duration);
    // Marks a table that tablets hold as changed, at the program's clock.
    // Saves call it inside their own transaction, so the mark and the change
    // commit together; it never refuses a concurrent save.
    static bool UpdataDataSyn(const QString& dataSynEntity);
    // What was taken today at the program's clock: the amounts due of the
    // bills checked out today ("CHECKOUT_STATUS", by DocDate) less the
    // refunds after checkout given today, whenever their bill was paid; 0
    // without any.
    static TqmCurrency GetTodayDiningCheckAmount();
};

// Generic reads of an entity's rows through the entity model.
class TEntityService {
public:
    // The live rows of an entity's master table, by Code.
    static TqmDataSetPtr GetEntityData(const QString& entity);
    // One row by its key.
    static TqmDataSetPtr GetEntityData(const QString& entity, const QString& entityID);
};

class TReportViewService {
public:
    // Whether a view of that name exists among the definition's own views or
    // the saved views of the report.
    static bool IsExistViewName(const QString& viewName, const QString& reportID,
                                const QStringList& definitionViewNames = QStringList());
    // The name itself when free, else its next code until one is free.
    static QString GetNextViewName(const QString& viewName, const QString& reportID,
                                   const QStringList& definitionViewNames = QStringList());
    static TqmDataSetPtr GetMyReportView(const QString& reportID);
    // Writes the first row of the dataset, drawing a ViewID when it has none.
    static bool SaveReportView(TqmDataSet& viewDs);
};
