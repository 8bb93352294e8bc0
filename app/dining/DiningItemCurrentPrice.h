#pragma once
// TfmDiningItemCurrentPrice ("添加时价菜品"): asked while a dish is added that
// needs more than a tap: the price of a market-price dish, several portions,
// the name of a temporary dish, cooking notes, and the side dishes of a set
// meal with components to choose.
#include "CommonFunc.h"
#include "DiningItemPriceQty.h"

#include <QList>

class QTableWidget;
class QTabWidget;

class TfmDiningItemCurrentPrice : public TfmDiningItemPriceQty {
    Q_OBJECT
public:
    explicit TfmDiningItemCurrentPrice(QWidget* parent = nullptr);

    static QString NoSideDishMessage() { return QStringLiteral("        配菜不能为空！    "); }
    static QString NoComponentsText()
    {
        return QStringLiteral("<套餐没有配菜>，请在菜品管理中设置配菜");
    }
    // The side-dish grid's columns.
    enum SideColumn { ColChoose, ColName, ColUnit, ColQty, ColPrice, SideColumnCount };

    // True on OK with price, qty, unitID, tempProductName and dishNote
    // updated; assembles (nil for a dish that is no set meal) then holds the
    // ticked side dishes.
    static bool LoadItemEdit(const QString& productID, bool isCurrentPrice, bool isTempProduct,
                             TqmCurrency& price, double& qty, QString& unitID,
                             QString& tempProductName, QString& dishNote,
                             QList<TAssemble>* assembles);

    QTabWidget* Pages() const { return m_pages; }
    QLineEdit* NotesEdit() const { return cxTextNotes; }
    QPushButton* NotesButton() const { return cxBtnNotes; }
    QTableWidget* SideDishGrid() const { return cxGridAssemble; }
    class QLabel* NoComponentsLabel() const { return lblNoComponents; }

protected:
    void Confirm() override;
    void ShowDishPage() override;

private:
    void LoadAssembles(const QString& productID);
    void CollectAssembles();

    QTabWidget* m_pages;
    QLineEdit* cxTextNotes;
    QPushButton* cxBtnNotes;
    QTableWidget* cxGridAssemble;
    class QLabel* lblNoComponents;
    bool FIsPackage = false;
    QList<TAssemble>* FAssembles = nullptr;
    // Per grid row: what a ticked row hands back.
    QList<TAssemble> m_rows;
};
