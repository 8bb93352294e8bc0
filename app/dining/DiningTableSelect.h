#pragma once
// TfmDiningTableSelect ("选择餐台"): the cashier picks one table of a given
// status when a home-screen action has no suitable table selected. A search
// box narrows the map by table code or the pinyin initials of the name as it
// is typed, the arrow keys in it move through the map, and a floating
// keyboard types into it on a touch screen.
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class TDiningGrid;
class TfmKeyboard;

class TfmDiningTableSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningTableSelect(QWidget* parent = nullptr);
    ~TfmDiningTableSelect() override;

    static QString DefaultTitle() { return QStringLiteral("请先选择餐台"); }
    static QString NoTableMessage() { return QStringLiteral("    请选择餐台！      "); }

    // Lists the tables of diningStatus modally, under caption when it is not
    // empty; the chosen table's ID, empty when cancelled or when the tables
    // could not be read (the window does not open then).
    static QString SelectTable(const QString& diningStatus, const QString& caption = QString(),
                               QWidget* parent = nullptr);

    // Fills the map with the tables of diningStatus whose code or name's
    // pinyin contains search, in code order; the first is selected. A read
    // error is shown and leaves the map empty (false).
    bool LoadTables(const QString& diningStatus, const QString& search);
    // "选择(&S)": the selected table is the answer, else says to choose one.
    void Choose();
    // The floating keyboard's button: shows or closes it.
    void GraphicBtnKeyboardClick();

    TDiningGrid* DiningGrid() const { return m_grid; }
    QLineEdit* SearchEdit() const { return cxTextSearch; }
    QPushButton* SearchButton() const { return cxBtnSearch; }
    QPushButton* KeyboardButton() const { return GraphicBtnKeyboard; }
    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CancelButton() const { return cxBtnCancel; }
    TfmKeyboard* Keyboard() const;
    QString Title() const;
    QString TableID() const { return FTableID; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    // The search box's own keys; true when handled.
    bool searchKey(int key);

    QString FTableID;
    QString FDiningStatus;
    // While true the search box's changes do not reload the map.
    bool FLockSearch = false;
    QPointer<TfmKeyboard> FKeyboard;
    QLabel* dxLayoutLabeledItemTitle;
    TDiningGrid* m_grid;
    QLineEdit* cxTextSearch;
    QPushButton* cxBtnSearch;
    QPushButton* GraphicBtnKeyboard;
    QPushButton* cxBtnSave;
    QPushButton* cxBtnCancel;
};
