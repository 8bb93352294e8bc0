#pragma once
// TfmDiningReserve: the reservation editor ("顾客预订"). A new reservation
// may be preset by the parameter lines "ReserveTime=yyyy-mm-dd...",
// "TimeSpan=<period name>" and "ReserveTableID=<table>" (the home screen
// and the reservation sheet pass them); an existing one is loaded by its
// ReserveID and can be changed only while it is booked.
//
// The save runs in one transaction: the reservation's row version is read
// again under its write lock (a reservation changed, cancelled or arrived
// elsewhere since it was opened is refused), a new reservation draws its
// number there (the day's number lock is held until the commit, so two
// stations never store the same number), and the reservation service checks
// the booked tables again under their write locks.
#include "KeyboardForm.h"
#include "qmCurrency.h"
#include "qmEntityForm.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimeEdit;
class TqmExtLookupComboBox;
class TqmLookupComboBox;
class TqmDataSet;

// A reservation as the editor writes it.
struct TReserveDraft {
    struct Table {
        QString RecordID; // ReserveTableID; empty for a new row
        QString TableID;
    };
    struct Dish {
        QString RecordID; // ReserveProductID; empty for a new row
        QString ProductID;
        TqmCurrency Price;
        double Quantity = 0;
        TqmCurrency Amount;
    };

    QString ReserveID;    // empty: a new reservation
    QByteArray TimeStamp; // the row version read when it was loaded
    QDateTime DocDate;
    QString MemberID;
    QString CustomerName;
    QString MobilePhone;
    QString TelePhone;
    QString GuestUnit;
    QString TimeID;
    QDateTime ReserveTime;
    QDateTime CancelTime;
    TqmCurrency DepositAmount;
    int Persons = 0;
    int Tables = 0;
    QString Note;
    QList<Table> TableRows;
    QList<Dish> DishRows;
};

class TfmDiningReserve : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmDiningReserve(QWidget* parent = nullptr);
    ~TfmDiningReserve() override;

    static QString ConflictMessage();
    // Asked before a booking for a day already gone is saved.
    static QString PastReserveDateQuestion();
    // The label shown beside the number for a status code.
    static QString StatusLabel(const QString& status);
    // Writes the draft in one transaction (see above) and gives the saved
    // ReserveID. Raises TqmConcurrencyException (ConflictMessage) for a
    // reservation changed elsewhere and EServiceException for a table booked
    // elsewhere; nothing is written then.
    static QString SaveDraft(const TReserveDraft& draft);

    // The controls, for the tests and the on-screen keys.
    QLineEdit* DocNoEdit() const { return cxTextDocNo; }
    QLabel* StatusText() const { return lblStatus; }
    TqmExtLookupComboBox* MemberEdit() const { return qmLookupComboBoxMember; }
    QLineEdit* CustomerNameEdit() const { return cxTextCustomerName; }
    QLineEdit* MobilePhoneEdit() const { return cxTextMobilePhone; }
    QLineEdit* TelePhoneEdit() const { return cxTextTelePhone; }
    QLineEdit* GuestUnitEdit() const { return cxTextGuestUnit; }
    QTabWidget* Pages() const { return cxPageControl; }
    TqmExtLookupComboBox* PeriodEdit() const { return cxComboTimeName; }
    QDateEdit* ReserveDateEdit() const { return cxDateReserveDate; }
    QTimeEdit* ReserveTimeEdit() const { return cxTimeReserveTime; }
    QDateEdit* CancelDateEdit() const { return cxDateCancelDate; }
    QTimeEdit* CancelTimeEdit() const { return cxTimeCancelTime; }
    QDoubleSpinBox* DepositEdit() const { return cxCurrencyDepositAmount; }
    QSpinBox* PersonsEdit() const { return cxCalcPersons; }
    QSpinBox* TablesEdit() const { return cxCalcTables; }
    TqmExtLookupComboBox* TableLookup() const { return qmLookupTable; }
    QTableWidget* TableGrid() const { return cxGridTable; }
    QPushButton* DeleteTableButton() const { return cxBtnDeleteTable; }
    TqmExtLookupComboBox* DishLookup() const { return qmLookupProduct; }
    QSpinBox* QuantityEdit() const { return cxSpinQuantity; }
    QTableWidget* DishGrid() const { return cxGridProduct; }
    QPushButton* DeleteDishButton() const { return cxBtnDeleteProduct; }
    QPlainTextEdit* NotesEdit() const { return cxMemoNotes; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QPushButton* ArriveButton() const { return cxBtnArrive; }
    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    TfmKeyboard* Keyboard() const { return FKeyboard; }

    // Grid columns.
    enum TableColumn { tcRecordID, tcTypeName, tcTableName, tcTableID, tcCount };
    enum DishColumn {
        dcCodeName,
        dcUnitName,
        dcPrice,
        dcQuantity,
        dcAmount,
        dcProductID,
        dcRecordID,
        dcCount
    };

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    QString GetEntityFormClass() const override;
    void showEvent(QShowEvent* event) override;
    void DoFormClose(QCloseEvent* event) override;

private:
    void loadLookups();
    void loadPeriods();
    void loadMembers();
    void onPeriodChanged();
    void onReserveTimeChanged();
    void onCancelTimeChanged();
    void onMemberChanged();
    void addTable();
    void addDish();
    void deleteRow(QTableWidget* grid);
    void setReadOnly(bool readOnly);
    TReserveDraft draft() const;
    QDateTime reserveDateTime() const;
    QDateTime cancelDateTime() const;
    void arriveClick();

    QByteArray FTimeStamp;
    // The day of the booking as stored; none for a new one.
    QDate FLoadedReserveDate;
    bool m_coupling = false;
    std::shared_ptr<TqmDataSet> m_tables;
    std::shared_ptr<TqmDataSet> m_dishes;

    QLineEdit* cxTextDocNo;
    QLabel* lblStatus;
    TqmExtLookupComboBox* qmLookupComboBoxMember;
    QLineEdit* cxTextCustomerName;
    QLineEdit* cxTextMobilePhone;
    QLineEdit* cxTextTelePhone;
    QLineEdit* cxTextGuestUnit;
    QTabWidget* cxPageControl;
    TqmExtLookupComboBox* cxComboTimeName;
    QDateEdit* cxDateReserveDate;
    QTimeEdit* cxTimeReserveTime;
    QDateEdit* cxDateCancelDate;
    QTimeEdit* cxTimeCancelTime;
    QDoubleSpinBox* cxCurrencyDepositAmount;
    QSpinBox* cxCalcPersons;
    QSpinBox* cxCalcTables;
    TqmExtLookupComboBox* qmLookupTable;
    QPushButton* cxBtnDeleteTable;
    QTableWidget* cxGridTable;
    TqmExtLookupComboBox* qmLookupProduct;
    QSpinBox* cxSpinQuantity;
    QPushButton* cxBtnDeleteProduct;
    QTableWidget* cxGridProduct;
    QPlainTextEdit* cxMemoNotes;
    QLineEdit* cxTextDocDate;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
    QPushButton* cxBtnArrive;
    QPushButton* GraphicBtnKeyboard;
    QPointer<TfmKeyboard> FKeyboard;
};

// Helpers the reservation windows share: a plain read-only grid, and adding
// a picked table to it once (a table already there is focused instead).
namespace qmReserveGrid {
QTableWidget* MakeGrid(QWidget* parent, const QStringList& captions,
                       const QList<int>& hiddenColumns);
// Appends the cells as a row and focuses it, or focuses the row whose
// keyColumn already holds cells[keyColumn]. The row index.
int AddUnique(QTableWidget* grid, const QStringList& cells, int keyColumn);
QString Cell(const QTableWidget* grid, int row, int column);
// Runs added when the lookup's pick is confirmed: its drop-down closes, or
// Enter is pressed while it is closed.
void OnPicked(TqmLookupComboBox* lookup, QObject* owner, std::function<void()> added);
} // namespace qmReserveGrid
