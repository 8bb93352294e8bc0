#pragma once
// TfmOutDining, "菜品沽清": today's sold-out list. For each dish on it, how
// many portions may still be sold today; a limit of 0 is sold out. The first
// opening of a day proposes the previous list's unsold dishes, not yet in
// force. Opened by class name without an ID.
#include "qmEntityForm.h"

#include <QDateTime>
#include <QList>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TDishGridView;
class TqmTouchKeyboard2;

// One dish of the list as the window holds it.
struct TOutDiningRow {
    QString OutDiningID;
    QString ProductID;
    QString ProductCode;
    QString ProductName;
    QString Category; // code "-" name
    QString UnitID;
    QString UnitName;
    double Quantity = 0; // the limit, in the row's unit
    double RestQty = 0;  // what may still be sold, in the row's unit
    QDateTime OutDate;   // the moment the limit took effect
    bool IsVoid = false;
    bool Modified = false;

    // "沽清中", "已沽清" or "未启用".
    QString Status() const;
};

class TfmOutDining : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmOutDining(QWidget* parent = nullptr);
    ~TfmOutDining() override;

    const QList<TOutDiningRow>& Rows() const { return m_rows; }
    QTreeWidget* Grid() const { return cxGridOutDining; }
    TDishGridView* Picker() const { return DishGridViewSearch; }
    QLineEdit* SearchEdit() const { return cxTextSearch; }
    QMenu* ClearMenu() const { return m_clearMenu; }
    // The on-screen keyboard of the search, shown and hidden by its button.
    TqmTouchKeyboard2* SearchKeyboard() const { return KeyboardSearch; }
    // The grid's item of a row, or nullptr.
    QTreeWidgetItem* RowItem(int row) const;

    // The commands of the window.
    void AddSelectedDish();
    void EditFocusedRow();
    void DeleteFocusedRow();
    void ClearAll();
    void ClearVoid();
    void EnableAll();
    void DisableAll();
    void ReloadYesterday();

protected:
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ClearEntity() override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void loadPicker();
    void showRows();
    int focusedRow() const;
    // Writes what the item dialog answered into the row.
    void fillEdited(TOutDiningRow& row, double qty, const QString& unitID);
    void editRow(int row);

    QLabel* lblCurrentDish;
    QLineEdit* cxTextSearch;
    TDishGridView* DishGridViewSearch;
    QTreeWidget* cxGridOutDining;
    TqmTouchKeyboard2* KeyboardSearch;
    QMenu* m_clearMenu;
    QList<TOutDiningRow> m_rows;
    bool m_filling = false;
};
