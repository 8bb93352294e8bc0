#pragma once
// One dining table on the table map, and the codes of its status.
#include <QList>
#include <QMetaType>
#include <QString>

// Codes 0 to 3 are a table's status, stored as text in the book. The same
// one-byte codes name the small sub-status icons the host puts on a table;
// the names of codes 2 and 4 to 8 say what the cashier home screen means by
// them. Any other code is allowed in a sub-status list and draws nothing.
enum TDiningStatus : quint8 {
    tsWaiting = 0,
    tsDirty = 1,
    tsReserve = 2,
    tsDining = 3,
    tsOpened = 4,      // open, nothing ordered yet
    tsOrdered = 5,     // open, dishes ordered
    tsReserveDue = 6,  // the reserved guests are late
    tsMergeMaster = 7, // master of merged bills
    tsMergeMember = 8, // merged under another table's bill
    // Reported where no sub-status icon was hit.
    tsNone = 255,
};

// The status words of codes 0 to 3.
extern const QString C_StatusNames[4];
constexpr int C_IconSize = 16;
constexpr int C_StatusIconSize = 18;
constexpr int C_TopMargin = 15;
constexpr int C_LeftMargin = 15;
constexpr int C_PagePanelHeight = 50;
constexpr int C_PageIndexIconSize = 28;
constexpr int C_PageIndexIconGap = 4;

class TDiningItem {
public:
    TDiningItem() = default;
    TDiningItem(QString tableID, QString tableCode, QString tableName, TDiningStatus status,
                QString note);
    // Sets the status from its stored text (see SetStatusName).
    TDiningItem(QString tableID, QString tableCode, QString tableName, const QString& statusString,
                QString note);
    virtual ~TDiningItem() = default;

    // Copies everything but Tag, which belongs to the host that made the item.
    virtual void Assign(const TDiningItem& source);

    // The status word shown in the cell ("可供", "脏台", "预订", "就餐").
    QString StatusName() const;
    // Parses the stored status text regardless of letter case: "WAITING",
    // "DIRTY", "RESERVE", "DINING"; any other text reads as waiting.
    void SetStatusName(const QString& value);

    // The key of the item in the grid.
    QString TableID;
    QString TableCode;
    QString TableName;
    // The line under the status word: seats, amount spent, or guest and time
    // of a reservation.
    QString Note;
    TDiningStatus Status = tsWaiting;
    // The sub-status icons, the first drawn rightmost.
    QList<TDiningStatus> SubStatus;
    // Free for the host (the cashier home screen keeps a reservation ID here).
    QString Tag;

protected:
    TDiningItem(const TDiningItem&) = default;
    TDiningItem& operator=(const TDiningItem&) = default;
};

// The table map's signals carry both across queued connections too.
Q_DECLARE_METATYPE(TDiningStatus)
Q_DECLARE_METATYPE(TDiningItem*)
