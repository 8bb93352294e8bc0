#pragma once
// TfmDiningMenu ("电子菜谱设置"): the pictures and menu attributes of the
// dishes the tablets show (material, taste, description, spiciness) and the
// restaurant's cover pictures. Pictures are files the user picks: they are
// read once, checked for size and format, shrunk when large, and stored in
// the book in one transaction. Attributes are saved when the user saves,
// moves to another dish after a change, or switches category.
#include "qmEntityForm.h"
#include "qmImageData.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolBox;
class TqmDataChangeMonitor;
class TqmList;

namespace DishPictureFile {

// How a picture of one kind is taken: below StoreAsIsBelow bytes as it is,
// else shrunk to the limits.
struct TRule {
    qint64 StoreAsIsBelow;
    int MaxWidth;
    int MaxHeight;
    QString ImageType;
};
const TRule& DishRule();       // 512000 bytes, 1280 x 1024, "PRODUCT"
const TRule& CoverRule();      // 819200 bytes, 1600 x 1200, "FACE"
const TRule& BackgroundRule(); // 819200 bytes, 1600 x 1200, "PAGE_BKG"
// The picture file the user picks; empty when none was.
QString ChooseFile(QWidget* parent, const QString& nameFilter);

// "上传图片尺寸(0.49M)大于500K，将进行自动压缩后上传..." for a file size.
QString DishCompressToast(qint64 fileSize);
// The picture of the file the user chose, ready to store: its bytes read
// once (nothing beyond 15 MiB is read), checked to be a PNG, JPEG or BMP
// picture, and shrunk by the rule when large. toast is the tip to show
// first. Refusals raise EServiceException with the message for the user.
std::unique_ptr<TImageData> Read(const QString& fileName, const TRule& rule, QString& toast);
// "大小:1280 x 1024; 类型:.jpeg; 大小:120kb".
QString InfoLine(const TImageData& image);

} // namespace DishPictureFile

class TfmDiningMenu : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmDiningMenu(QWidget* parent = nullptr);
    ~TfmDiningMenu() override;

    const QString& SelectedProductID() const { return FSelectedProductID; }
    // Whether the list draws the row in the uploaded colour.
    bool IsRowGreen(int row) const;

    QToolBox* tbNav;
    QListWidget* lstCategory;
    QListWidget* lstOther;
    QWidget* pnlDish;
    QLineEdit* edtSearch;
    QPushButton* btnSearch;
    TqmList* qmListProduct;
    QLabel* lblDish;
    QLabel* imgDish;
    QLabel* lblDishInfo;
    QPushButton* btnDishClear;
    QPushButton* btnDishUpload;
    QLineEdit* edtMaterial;
    QComboBox* cbxTaste;
    QPlainTextEdit* edtDesc;
    QRadioButton* rbLadu[4];
    QPushButton* btnSaveProperty;
    QWidget* pnlCover;
    QTableWidget* grdCover;
    QLabel* imgCover;
    QLabel* lblCoverInfo;
    QPushButton* btnCoverClear;
    QPushButton* btnCoverUpload;

protected:
    void InitForm() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool WriteEntity() override { return true; }
    bool ValidateEntity() override { return true; }
    void DoFormClose(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class Work>
    bool command(Work&& work);
    void fillTastes();
    void showCategory(int index);
    void showCovers();
    void search();
    void onProductChanged();
    void showDish();
    void saveProperties(const QString& productID);
    void uploadDishPicture();
    void clearDishPicture();
    void onCoverChanged();
    void uploadCoverPicture();
    void clearCoverPicture();
    QString chooseFile();
    void showPicture(QLabel* box, const TImageData* image);

    QStringList FImageCategoryIDs;
    int FImageCateLastSelectedLink = -1;
    QString FSelectedProductID;
    QString FSelectedOtherImageID;
    TqmDataChangeMonitor* FPropertyDataChangeMonitor = nullptr;
    int FColumnItemIsImage = -1;
    QImage m_dishImage;
    QImage m_coverImage;
};
