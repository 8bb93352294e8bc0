#pragma once
// TfmOutDiningItemEdit, "沽清菜品": one dish's limit on the sold-out list and
// the unit it is counted in.
#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmTouchKeyboard2;

class TfmOutDiningItemEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfmOutDiningItemEdit(QWidget* parent = nullptr);

    // Asks a dish's limit (qty) and unit; true when confirmed, with both
    // set. isNew: the dish is being added.
    static bool LoadItemEdit(const QString& productID, double& qty, bool isNew, QString& unitID,
                             QWidget* parent = nullptr);

    QLineEdit* QtyEdit() const { return cxTextQty; }
    QTableWidget* UnitGrid() const { return cxGridUnit; }
    QPushButton* OkButton() const { return cxBtnOk; }
    QLabel* TitleLabel() const { return lblTitle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();

    QLabel* lblTitle;
    QLineEdit* cxTextQty;
    QTableWidget* cxGridUnit;
    TqmTouchKeyboard2* KeyboardNum;
    QPushButton* cxBtnOk;
    QPushButton* cxBtnCancel;
    QStringList m_unitIDs;
};
