#pragma once
// The small modal dialogs of the tablet menu windows: the typeset kind, the
// tablet screen sizes, the caption fonts and the caption group settings.
// Each LoadForm shows its dialog and gives its results only when the user
// confirms.
#include "qmImageData.h"
#include "qmMenuLayoutService.h"
#include "qmTabletLayout.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TqmTabletPreview;

// A page background chosen but not stored yet: a picture, or none.
struct TPendingBackground {
    bool Changed = false;
    std::shared_ptr<TImageData> Image;
};

// The page commands the typesetting window and the designer share.
namespace TabletMenuCommands {

// "菜品字体": the page's caption fonts through the font dialog; on OK the
// page is calculated, redrawn and marked modified, and with its box ticked
// every stored page takes the fonts. True when confirmed.
bool ChangePageFonts(TqmTabletPreview& control);
// "标题组设置": the selected caption group through its dialog; without one
// the user is told.
void SetSelectedCaptionGroup(TqmTabletPreview& control, bool isSetCaptionNum, QWidget* parent);
// "绑定菜品": the dishes of the selected picture block (one) or caption
// group (up to 30) through the binding dialog; without a selection the user
// is told. On OK the page is bound, calculated, redrawn and marked modified.
// "上传底图": the page's background through its dialog, which stores it; on
// OK the page shows the new picture (or none) and is marked modified. True
// when confirmed.
bool ChangeBackground(TqmTabletPreview& control);
// The same for a page being designed: the page shows the picture chosen, which
// pending keeps until the design is confirmed; nothing is stored.
bool ChooseBackground(TqmTabletPreview& control, TPendingBackground& pending);
// "菜谱图片上传...": the dish picture window in picture mode.
void OpenDishPictures();
// A choice in the screen size list. A screen entry: the control takes the
// screen (the page rescaled, fitted to the window, marked modified) and it is
// returned. "新增屏幕尺寸": the screen dialog; on OK the list is refilled and
// the new screen's entry selected, which comes back through the list's
// handler; else the list returns to lastIndex.
std::optional<TTabletScreen> ChooseScreen(QComboBox* list, int index, int lastIndex,
                                          TqmTabletPreview& control);
void BindSelectedView(TqmTabletPreview& control, const QString& categoryID, int pageNo,
                      QWidget* parent);
// The zoom commands, "20%" to "500%": a list that shows the zoom last
// chosen and sets the control's zoom to it.
QComboBox* NewZoomBox(QWidget* parent, TqmTabletPreview* control);

} // namespace TabletMenuCommands

namespace TabletMenuChecks {

constexpr int kMinFontSize = 6;
constexpr int kMaxFontSize = 90;
constexpr int kDefaultFontSize = 12;
constexpr int kMinGroupWidth = 50;

// A typed font size: empty when it is a whole number from 6 to 90, else the
// message to show, with value set to 12.
QString CheckFontSize(const QString& typed, int& value);
// The refusal of a fixed caption group width, empty when accepted.
QString CheckGroupWidth(bool isGroupWidth, int width);
// A screen size in inches as the screen dialog takes it: one or two digits,
// then optionally a point and one or two digits.
bool IsScreenInchText(const QString& text);

} // namespace TabletMenuChecks

// TfmSelectTypeset ("选择菜品分类的排版方式").
class TfmSelectTypeset : public QDialog {
    Q_OBJECT
public:
    explicit TfmSelectTypeset(QWidget* parent = nullptr);
    // True only when the user confirmed the other kind; typesetType is it.
    static bool LoadForm(QString& typesetType);

    QRadioButton* rbAll;
    QRadioButton* rbFree;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// TfmTabletScreenSize ("平板屏幕尺寸管理"): the custom tablet screens.
class TfmTabletScreenSize : public QDialog {
    Q_OBJECT
public:
    explicit TfmTabletScreenSize(QWidget* parent = nullptr);
    // True and the screen of the edits when confirmed and saved.
    static bool LoadForm(TTabletScreen& screen);

    QListWidget* lstScreens;
    QLineEdit* edtInch;
    QSpinBox* spnWidth;
    QSpinBox* spnHeight;
    QPushButton* btnSave;
    QPushButton* btnNew;
    QPushButton* btnDelete;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void fillScreens();
    // Saves the edits as a change of the selected screen, or as a new one.
    bool saveScreen(bool asNew);
    void confirm();
    TTabletScreen edits() const;
    QList<TTabletScreen> m_screens;
};

// A colour box: shows its colour and lets the user choose another in the
// colour dialog. The colour is kept as ARGB, its alpha as it came.
class TColorBox : public QPushButton {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);
    quint32 Argb() const { return m_argb; }
    void SetArgb(quint32 argb);

signals:
    void Changed();

private:
    void choose();
    quint32 m_argb = 0xFF000000;
};

// TfmMenuTitleFont ("菜品标题样式设置"): sizes and colours of a page's
// captions, prices and descriptions.
class TfmMenuTitleFont : public QDialog {
    Q_OBJECT
public:
    explicit TfmMenuTitleFont(QWidget* parent = nullptr);
    static bool LoadForm(TCaptionFont& captionFont, TCaptionFont& priceFont,
                         TCaptionFont& descriptionFont, bool& isDisplayDesc, bool& isAplayAllPage);

    QComboBox* cbxCaptionSize;
    QComboBox* cbxPriceSize;
    QComboBox* cbxDescSize;
    TColorBox* clrCaption;
    TColorBox* clrPrice;
    TColorBox* clrDesc;
    QCheckBox* chkDisplayDesc;
    QCheckBox* chkApplyAll;
    QLabel* lblSample;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void checkSize(QComboBox* box);
    void updateSample();
};

// TfmCaptionGroup ("菜品标题组设置").
class TfmCaptionGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfmCaptionGroup(bool isSetCaptionNum, QWidget* parent = nullptr);
    // On confirm the control applies the values to its selected group.
    static bool LoadForm(const TqmCaptionGroupLayout& group, bool isSetCaptionNum,
                         TqmTabletPreview* control);
    void Fill(const TqmCaptionGroupLayout& group);
    // The checks of "确定"; the messages of every failure, in order.
    QStringList Check();

    QSpinBox* spnCount;
    QCheckBox* chkDisplayCaption;
    QLineEdit* edtCaption;
    QComboBox* cbxFontSize;
    TColorBox* clrFont;
    QCheckBox* chkGroupWidth;
    QSpinBox* spnGroupWidth;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void updateEnabled();
};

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
// taken from a file the user picks and stored only on confirm.
class TfmBackgroundImage : public QDialog {
    Q_OBJECT
public:
    explicit TfmBackgroundImage(QWidget* parent = nullptr);
    ~TfmBackgroundImage() override;
    // True when confirmed: imageID is the stored picture, empty for none.
    static bool LoadForm(QString& imageID);
    // The choice alone, stored by the caller later (StoreBackground): the
    // dialog shows pending when it holds a choice not stored yet, else the
    // stored picture. True when confirmed, pending then holding the
    // choice.
    static bool Choose(const QString& imageID, TPendingBackground& pending);
    // Writes a chosen background in place of the picture imageID (updating
    // its row, or deleting it for none) in one transaction; the picture's
    // ID, empty for none.
    static QString StoreBackground(const QString& imageID, TImageData* image);
    void Open(const QString& imageID);

    QLabel* imgPicture;
    QLabel* lblInfo;
    QPushButton* btnUpload;
    QPushButton* btnClear;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showImage(std::unique_ptr<TImageData> image);
    void upload();
    void confirm();

    QString FImageID;
    std::unique_ptr<TImageData> FImageData;
    QString m_resultID;
    // Confirming only hands the choice back.
    bool m_deferred = false;
};

// TfmLayoutTemplate ("选择布局模版"): the shipped page templates of a kind,
// with their pictures. A template file that cannot be read is not listed.
class TfmLayoutTemplate : public QDialog {
    Q_OBJECT
public:
    explicit TfmLayoutTemplate(QWidget* parent = nullptr);
    // The chosen template when confirmed.
    static std::optional<TLayoutTemplate> LoadForm();
    // The templates of a kind into the picture list.
    void FillTemplates(const QString& layoutType);
    const std::optional<TLayoutTemplate>& Chosen() const { return m_chosen; }

    QListWidget* lstKinds; // "自由底图模版", "魔术线拼图模版"
    QListWidget* lstTemplates;
    QPushButton* btnSelect;
    QPushButton* btnCancel;

protected:
    // Esc does not close this dialog: a template is chosen or cancelled.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void select();
    std::optional<TLayoutTemplate> m_chosen;
};

// TfmMenuTitleLocation ("菜品标题布局位置设置"): where a picture block's
// caption sits.
class TfmMenuTitleLocation : public QDialog {
    Q_OBJECT
public:
    explicit TfmMenuTitleLocation(bool isOrdinaryPage, QWidget* parent = nullptr);
    static bool LoadForm(TCaptionLocationStyle& style, bool isOrdinaryPage, bool& isWholePage);
    void Select(TCaptionLocationStyle style);
    TCaptionLocationStyle Chosen() const;

    QRadioButton* rbCenter;
    QRadioButton* rbBottom;
    QRadioButton* rbOutRight;
    QRadioButton* rbOutBottom;
    QCheckBox* chkWholePage;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// TfmSegmentRotate ("旋转任意角度"): the angle a split line is turned by.
class TfmSegmentRotate : public QDialog {
    Q_OBJECT
public:
    explicit TfmSegmentRotate(QWidget* parent = nullptr);

    QSpinBox* spnAngle;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// TfmViewImage ("查看大图"): a picture at full size.
class TfmViewImage : public QDialog {
    Q_OBJECT
public:
    explicit TfmViewImage(const QImage& picture, QWidget* parent = nullptr);
    static void LoadForm(const QImage& picture);

    QLabel* imgPicture;
    QPushButton* btnMaximize;
    QPushButton* btnClose;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
