#pragma once
// Kitchen tickets: every dish of a bill not yet sent to the kitchen is routed
// to its kitchen printer (by its root category at this POS site), the dishes
// are grouped by printer, and each ticket goes to the print program as a task
// of its own: total tickets (all dishes of a bill for one printer), per-dish
// tickets, dish-transfer tickets for the pass, hurry-up tickets and
// table-change notices.
//
// The bill's quantities count as sent only once every ticket has reached the
// print program: PrintNewDishTickets is that road for the callers.
#include "qmDataSet.h"
#include "qmDiningService.h"
#include "qmPrintTask.h"
#include "qmPrinterCache.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <utility>

enum class TqmBackPrinterType {
    tbaktNormal = 0,      // new dishes
    tbaktTrans = 1,       // dish transfer
    tbaktChangeTable = 2, // table change
    tbaktCall = 3,        // hurry-up
    tbaktRePrint = 4,     // reprint
};

class TqmBackPrinter {
public:
    TqmBackPrinter() = default;

    TqmBackPrinterType BackPrinterType() const { return m_type; }
    // Set before Print: tbaktRePrint for a reprint.
    void SetBackPrinterType(TqmBackPrinterType type) { m_type = type; }

    // The tickets of the dishes not yet sent (or of a reprint). False when
    // the site's kitchen printing is off (nothing sent) or when a ticket did
    // not reach the print program (Undelivered() then says how many); true
    // when every ticket was taken, or when no dish needs one. The bill's
    // sent quantities are the caller's to mark, and only on true.
    bool Print(TqmDataSet* billDs, TqmDataSet* billLineDs);
    bool Print(const QString& billID);
    // Dish-transfer tickets; false also when no dish routes anywhere.
    bool PrintTrans(const QString& billID);
    // The kitchen (transfer false) or dish-transfer tickets of what a claim
    // took. False when that printing is off or a ticket was not taken;
    // UndeliveredLines() then names the lines of the printers that missed one.
    bool PrintClaim(const TDiningBackPrintClaim& claim, bool transfer);
    const QSet<QString>& UndeliveredLines() const { return m_undeliveredLines; }
    // One hurry-up ticket for one line; false also when the line routes
    // nowhere or the ticket was not taken.
    bool PrintCall(const QString& billID, const QString& billLineID);
    // Table-change notices to every kitchen printer of the bill's dishes and
    // to the transfer printer.
    bool PrintChangeTable(const QString& billID, const QString& oldTableID);

    // Tickets of the last print that the print program did not take.
    int Undelivered() const { return m_undelivered; }
    // True when the last print stopped because the printing it needs is off.
    bool PrinterOff() const { return m_printerOff; }

    // After an order: the new dishes' kitchen and transfer tickets, from one
    // claim of the bill's unsent quantities (see ClaimDiningBackPrintQty and
    // TqmNewDishTickets, whose steps it runs). Empty on success; otherwise
    // what the cashier is told.
    static QString PrintNewDishTickets(const QString& billID);
    // What the cashier is told when a kitchen ticket did not go out.
    static QString NotDeliveredText();
    // ... and when the pass missed dishes the kitchen took (named).
    static QString PassNotDeliveredText(const QStringList& dishes);
    // ... and when one kitchen printer missed a dish another took (named).
    static QString KitchenPartNotDeliveredText(const QStringList& dishes);

    // Runs after each ticket the print program took.
    std::function<void()> TicketTaken;

    // The key under which routes print together.
    static QString PrinterKey(const TqmBackPrinterInfo& route);

private:
    friend class TqmNewDishTickets;

    struct Entry {
        QString Key;
        TqmBackPrinterInfo Route;
    };

    void reset();
    // Routes the lines (rows in print order); the transfer settings replace a
    // route when transfer is set.
    void getBackPrinters(bool transfer);
    QString routeProduct(const QString& productID, bool transfer);
    bool belongs(int row, const Entry& entry) const;
    TqmDataSet* components(int row);

    void printEntry(const Entry& entry);
    // The tickets of the loaded lines with the settings in m_default.
    bool printLines(bool transfer);
    void printTotal(const Entry& entry);
    void printTotalByCategory(const Entry& entry);
    void printParts(const Entry& entry);

    TtpReportData totalHead() const;
    TtpReportData partHead() const;
    void commonCells(TtpReportData& data) const;
    void addDishRows(TtpReportData& data, int row, const Entry& entry, double quantity,
                     double portions);
    void addReturnRow(TtpReportData& data, int row) const;
    // The dish rows (portions split) and the return row of a line.
    void addLineRows(TtpReportData& data, int row, const Entry& entry);
    QString dishName(int row) const;
    void send(const TtpReportData& data, TtpTemplateType templateType, const Entry& entry,
              int copies);
    // Sends the tickets the print program did not take once more, once it
    // runs again (started when it is not); true when it took them all.
    bool sendMissedAgain();
    // The lines delivered and not, from the printers' tickets taken and
    // missed: a line counts as not delivered to a printer that missed one.
    void settleLines();
    // The lines one printer took and another missed.
    QSet<QString> splitLines() const;

    double lineDouble(int row, const QString& field) const;
    QString lineText(int row, const QString& field) const;
    double unsent(int row) const;
    double unsentReturn(int row) const;
    void sortRowsByCategory();
    bool loadBill(const QString& billID, const QString& billLineID = QString());

    TqmBackPrinterType m_type = TqmBackPrinterType::tbaktNormal;
    QList<Entry> m_prints;
    QHash<QString, QString> m_productPrints;          // product ID -> entry key
    QHash<QString, QSet<QString>> m_packagePrintKeys; // package line ID -> entry keys
    std::map<int, TqmDataSetPtr> m_components;        // row -> its package's components
    TqmDataSet* m_billDs = nullptr;
    TqmDataSet* m_lineDs = nullptr;
    TqmDataSetPtr m_ownBill;
    TqmDataSetPtr m_ownLines;
    QList<int> m_rows;             // line rows in print order
    TqmTransPrinterInfo m_default; // the settings that govern this print
    QString m_posSiteID;
    QString m_changeTableText; // the table cell of a table-change notice
    QString m_cashier;         // the user logged in on this thread
    const std::map<QString, TqmDataSetPtr>* m_claimParts = nullptr; // line ID -> side dishes
    QSet<QString> m_undeliveredLines;           // lines of a printer that missed a ticket
    QSet<QString> m_deliveredLines;             // lines of a printer that took every ticket
    QHash<QString, QSet<QString>> m_entryLines; // printer key -> its lines
    // The tickets the print program did not take, as they were sent.
    struct Missed {
        TtpReportData Data;
        TtpTemplateType Template;
        TtpPrinterInfo Printer;
        QString EntryKey;
    };
    QList<Missed> m_missed;
    int m_undelivered = 0;
    bool m_printerOff = false;
};

// The new dishes' tickets of one bill, in the steps PrintNewDishTickets runs:
// the claim of the unsent quantities, the kitchen's tickets, the pass's, and
// the giving back of what missed the print program.
//
// One sent quantity serves both printings. A line the kitchen missed is
// given back, so the next print sends it to the kitchen and the pass again;
// a line one kitchen printer took and another missed (a set meal two
// kitchens cook) is not: its missed tickets are sent again at once, and
// what still misses is told.
// A line the kitchen took stays sent whatever the pass did: given back, it
// would reach the kitchen a second time and be cooked twice. The pass's
// tickets that missed only such lines are sent again at once, the print
// program started again when it is gone (it died between the two); only
// when that fails too is the cashier told which dishes the pass did not get.
// A dish only the pass prints (its category goes to no kitchen) is given
// back when the pass missed it.
class TqmNewDishTickets {
public:
    explicit TqmNewDishTickets(QString billID);

    // Claims the bill's unsent quantities; false, with nothing claimed, when
    // the site prints neither kitchen nor transfer tickets (every dish then
    // counts as sent, so that turning the printing on later does not send
    // the day's old dishes).
    bool Claim();
    // Runs after each kitchen ticket the print program took.
    void SetKitchenTicketTaken(std::function<void()> taken);
    void PrintKitchen();
    void PrintPass();
    // Gives back the lines that missed; empty when every ticket went out,
    // otherwise what the cashier is told.
    QString Finish();

private:
    QString m_billID;
    bool m_kitchenOn = false;
    bool m_passOn = false;
    TDiningBackPrintClaim m_claim;
    TqmBackPrinter m_kitchen;
    TqmBackPrinter m_pass;
};
