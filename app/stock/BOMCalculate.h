#pragma once
// TfmBOMCalculate: the recipe consumption run. The sales days with their
// state, the recipe dishes sold on the checked days, the run that turns each
// checked day's sales into that day's automatic issue (one per day, in the
// chosen room, replacing an earlier one), and the issues made. The run works
// day by day on a thread of its own with a session of its own, showing its
// progress; the buttons are shut and the window does not close until it
// ends. Each day commits on its own; the cost thread is kept quiet during
// the run and woken once at its end.
#include "CommonList.h"
#include "qmChildForm.h"

#include <QStringList>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTabWidget;
class TqmLookupComboBox;

class TfmBOMCalculate : public TqmChildForm {
    Q_OBJECT
public:
    static QString NoStockMessage() { return QStringLiteral("请选择原料的耗损仓库！"); }
    // "开始计算" with no day ticked.
    static QString NoDayMessage() { return QStringLiteral("请勾选要计算的日期！"); }

    explicit TfmBOMCalculate(QWidget* parent = nullptr);
    ~TfmBOMCalculate() override;

    // Makes the window through the window manager, loads it and shows it
    // modally.
    static void LoadForm();
    // The days, the sales of the checked ones and the rooms; the station's
    // raw-material room preset.
    void LoadData();

    bool IsRunning() const { return m_worker != nullptr; }
    const QStringList& CalculatedTakeIDs() const { return FCalcluatTakeIDs; }

    QTabWidget* pages;
    QTableWidget* grdDates;
    QTableWidget* grdSales;
    QTableWidget* grdTakes;
    QCheckBox* cxCheckPending;
    TqmLookupComboBox* qmLookupStock;
    QProgressBar* pbRun;
    QLabel* lblStatus;
    QPushButton* btnRun;
    QPushButton* btnOpenTake;
    QPushButton* btnAll;
    QPushButton* btnNone;
    QPushButton* btnClose;

protected:
    void FormClose(TqmCloseAction& action) override;

private:
    void LoadDates(bool firstLoad);
    void LoadSales();
    void LoadTakes();
    QStringList checkedDates() const;
    void checkAll(bool checked);
    void run();
    // Back on the window thread after each day and at the end.
    void dayDone(const QString& takeID);
    void runEnded(const QString& error);
    void openTake();

    QStringList FCalcluatTakeIDs;
    TqmDataSource m_stocks;
    std::unique_ptr<std::thread> m_worker;
    bool m_savedAutoCalc = false;
    bool m_filling = false;
};
