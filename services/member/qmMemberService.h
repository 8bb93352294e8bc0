#pragma once
// Members: regular guests with a rank, loyalty points and a stored-value
// balance; their ranks; the points they earn from their bills, fix by hand or
// exchange for rewards; the ranks they rise to; and reservations whose guests
// become members.
//
// Points. Member.ConsumeCount is the member's points. Whenever they change by
// hand or by exchange they are "fixed": the journal (MemberCount) gets a row
// for what the bills earned since the last fixing and one for the change,
// LastConsumeCount and LastConsumeCountTime record the points and the time of
// the fixing, and every settled bill of the member gets the mark
// DiningBill.IsMemberCounted. After every checkout the points are counted
// again as LastConsumeCount plus what the member's settled bills without the
// mark brought. A bill is told by its mark, never by its time: the station
// that fixes the points and the one that settles a bill may go by different
// clocks, and a bill settled just after a fixing on a clock behind it would
// never count. Both the checkout and the fixing hold the member's lock (a
// fixing either sees the bill or comes after it), and a bill settled from
// account keeps the mark it got while on account, so its points count once.
//
// Every change of a member's points reads the member row under its write
// lock inside the saving transaction, so two stations changing the same
// member at once are served one after the other and neither change is lost.
//
// The saves join a caller's transaction and end only one they began
// themselves; an error rolls back only such a transaction and is passed on
// unchanged.
#include "qmDataSet.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One line of a member's points history.
struct TMemberCountLine {
    QDateTime CountTime;
    QString CountType; // "AUTO_COUNT", "ADJUST_COUNT", "EXCHAGE_COUNT"
    int ExchangeCount = 0;
    int Count = 0;
    QString Notes;
};

class TMemberService {
public:
    // MemberCount.CountType
    static inline const QString AutoCount = QStringLiteral("AUTO_COUNT");
    static inline const QString AdjustCount = QStringLiteral("ADJUST_COUNT");
    static inline const QString ExchangeCount = QStringLiteral("EXCHAGE_COUNT");
    // MemberCountAdjustBat methods: add to the points, or set them.
    static inline const QString AdjustInc = QStringLiteral("INC");
    static inline const QString AdjustDirect = QStringLiteral("DIRECT");
    // ReserveToMember results: a member made, an existing one linked (or the
    // reservation had one already), no such reservation.
    static inline const QString ReserveMemberMade = QStringLiteral("T");
    static inline const QString ReserveMemberExists = QStringLiteral("E");
    static inline const QString ReserveMemberFailed = QStringLiteral("F");

    // ---- reads (each a new dataset that belongs to the caller)

    static TqmDataSetPtr GetMemberByID(const QString& memberID);
    // The member with RankName and the rank's Discount.
    static TqmDataSetPtr GetMemberViewByID(const QString& memberID);
    static TqmDataSetPtr GetMemberByCode(const QString& code);
    // Every member with RankName and the rank's Discount, by code.
    static TqmDataSetPtr GetMemberView();
    static TqmDataSetPtr GetMemberByRankID(const QString& rankID);
    // "Code-Name"; empty for an unknown member.
    static QString GetMemberNameByID(const QString& memberID);
    // Code; empty for an unknown member.
    static QString GetMemberCodeByID(const QString& memberID);
    // Live members, plus the listed ones even when in the recycle bin (their
    // names marked), with RankName, CodeName ("Code- Name") and PinyinColumn
    // (code, pinyin initials of the name, mobile phone and name), by code.
    static TqmDataSetPtr GetMemberAll(const QStringList& includeIds = QStringList());
    static TqmDataSetPtr GetMemberRankByID(const QString& rankID);
    // Every rank, by the points they need.
    static TqmDataSetPtr GetMemberRanks();
    // Live ranks plus the listed ones, with CodeName ("Code- Name") and
    // PinyinColumn, by code.
    static TqmDataSetPtr GetMemberRankView(const QStringList& includeIds = QStringList());

    // The member's points history in time order: the journal, then a line
    // of what the bills earned since the last fixing ("AUTO_COUNT",
    // ConsumeCount - LastConsumeCount, ConsumeCount, "当前自动累计积分")
    // stamped now. Empty for an unknown member.
    static QList<TMemberCountLine> GetMemberCountHistory(const QString& memberID);

    // ---- saves and rules

    // Writes the member rows; the first row gets a MemberID when it has none.
    // A new member's points are fixed at once: its first journal row
    // ("ADJUST_COUNT", its starting points as the change, "初始会员积分") and
    // LastConsumeCount and
    // LastConsumeCountTime, so only bills settled after it add to them.
    static bool SaveMember(TqmDataSet& memberDs);
    // Writes the rank rows; rows without a RankID get one.
    static bool SaveMemberRank(TqmDataSet& rankDs);

    // Counts the member's points again from the settled bills ("CHECKOUT_STATUS"
    // and "SIGN_CHECKOUT_STATUS") not yet marked as counted by a fixing:
    // LastConsumeCount plus
    // their PayAmount divided by the money per point, the fraction dropped;
    // then lifts the rank when ranks rise by themselves. Called by the
    // checkout, in its transaction. False when points are off or the member
    // is unknown.
    static bool MemberCount(const QString& memberID);
    // A change of the points by hand ("会员积分调整"), then the rank lifted
    // when points and automatic ranks are on. False, changing nothing, for a
    // change of 0 or an unknown member.
    static bool MemberCountAdjust(const QString& memberID, int adjustCount);
    // The same for every member of a rank ("会员积分批量调整"): "INC" adds
    // count, "DIRECT" sets the points to count; any other method changes
    // nothing. Then the rank's members are lifted when points and automatic
    // ranks are on.
    static bool MemberCountAdjustBat(const QString& rankID, int count, const QString& method);
    // Lifts the member to the highest rank its points reach (a member exactly
    // at a rank's RankCount reaches it). Ranks never fall: a member already in
    // a higher rank keeps it. False for an unknown member.
    static bool MemberAdjustRank(const QString& memberID);
    // The same for every member of a rank; false when it has none.
    static bool MemberAdjustRankBat(const QString& rankID);

    // Links the reservation's guest to a member: an existing one of the same
    // name with the same mobile or telephone number ("E"), else a new member
    // of the rank made from the reservation ("T"). "E" too when the
    // reservation has a member already; "F" when there is no such
    // reservation.
    static QString ReserveToMember(const QString& reserveID, const QString& rankID);
    // The same for every reservation without a member: "T", or "E" when there
    // is none.
    static QString ReserveAllToMember(const QString& rankID);
};

class TMemberCountService {
public:
    // Refusal of an exchange of more points than the member has.
    static QString ExchangeBeyondPointsMessage()
    {
        return QStringLiteral("兑换分数不能大于现有积分！");
    }

    // Fixes the member's points with a change: journals what the bills
    // earned since the last fixing ("AUTO_COUNT", "会员积分自动累计") when
    // anything, then the change itself when it is not 0 (exchanges pass a
    // negative one), sets ConsumeCount, LastConsumeCount and
    // LastConsumeCountTime and marks the member's settled bills as counted.
    // An exchange ("EXCHAGE_COUNT") of more points than
    // the member has is refused with TqmException
    // (ExchangeBeyondPointsMessage) and changes nothing. False for an unknown
    // member.
    static bool ExchangeMemberCount(const QString& memberID, const QString& countType,
                                    int exchangeCount, const QString& notes);
};
