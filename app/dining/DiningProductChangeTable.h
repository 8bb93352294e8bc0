#pragma once
// TfmDiningProdcutChangeTable ("菜品转台"): where one ordered dish goes when
// the cashier moves it to another table, whose bill then pays for it. It
// only chooses among the tables where guests are dining; the order window
// moves the line itself once a table was chosen.
#include <QDialog>

class QLabel;
class QPushButton;
class TDiningGrid;

class TfmDiningProdcutChangeTable : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningProdcutChangeTable(QWidget* parent = nullptr);
    ~TfmDiningProdcutChangeTable() override;

    static inline const QString Caption = QStringLiteral("菜品转台");
    static QString NoTableMessage() { return QStringLiteral("请选择要转到的餐台!"); }

    // Shows the dish and the dining tables other than tableID, modally; the
    // chosen table's ID, empty when cancelled.
    static QString LoadChangeTable(const QString& tableID, const QString& productID,
                                   const QString& billLineID, const QString& productName,
                                   const QString& tableName, double qty, double amount,
                                   QWidget* parent = nullptr);

    // Fills the map: the dining tables except the dish's own, by table type
    // code and then table code; the first is selected.
    void LoadTables();
    // "确定(&O)": closes with OK when a table is selected, else says so.
    void Confirm();

    TDiningGrid* DiningGrid() const { return m_grid; }
    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    QString SelectedTableID() const;
    QString TableText() const;
    QString ProductText() const;
    QString QtyText() const;
    QString AmountText() const;

private:
    QString FTableID;
    QString FProductID;
    QString FBillLineID;
    double FQty = 0;
    double FAmount = 0;
    QLabel* cxTextTable;
    QLabel* cxTextProduct;
    QLabel* cxTextQty;
    QLabel* cxTextAmount;
    TDiningGrid* m_grid;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCancel;
};
