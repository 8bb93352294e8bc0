#pragma once
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// TfmBindingProduct ("绑定菜品"): which dishes a picture block or caption
// group shows. Dishes bound elsewhere in the category (another page, or
// another object of this page) are listed grey with their page and cannot be
// chosen.
class TfmBindingProduct : public QDialog {
    Q_OBJECT
public:
    explicit TfmBindingProduct(QWidget* parent = nullptr);
    // True and the chosen IDs in order in bindingIDs when confirmed.
    static bool LoadForm(QStringList& bindingIDs, const QStringList& pageBindingIDs, int pageNo,
                         const QString& categoryID, int maxBindingNum);
    void Open(const QStringList& bindingIDs, const QStringList& pageBindingIDs, int pageNo,
              const QString& categoryID, int maxBindingNum);
    QStringList ChosenIDs() const;

    QLineEdit* edtSearch;
    QTableWidget* grdProducts; // "可选菜品", "是否已绑定", hidden ID, picture ID
    QTableWidget* grdChosen;   // "已选菜品", hidden "ID"
    QLabel* imgPicture;
    QLabel* lblPicture;
    QPushButton* btnChoose;
    QPushButton* btnRemove;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillProducts(const QString& search);
    void choose();
    void removeChosen();
    void showPicture();
    void addChosen(int row, const QString& id, const QString& name);

    QString FCategoryID;
    int FMaxBindingNum = 1;
    int FPageNo = 0;
    QHash<QString, int> FBindingProductIDKey; // product ID -> page number bound on
    QImage m_picture;
};

// TfmBackgroundImage ("页面底图设置"): a free page's background picture,
