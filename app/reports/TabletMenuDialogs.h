#pragma once
// The small modal dialogs of the tablet menu windows: the typeset kind, the
// tablet screen sizes, the caption fonts and the caption group settings.
// Each LoadForm shows its dialog and gives its results only when the user
// confirms.
#include "qmMenuLayoutService.h"
#include "qmTabletLayout.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TqmTabletPreview;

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
    QCheckBox* chkDisplayDesc;
    QCheckBox* chkApplyAll;
    QLabel* lblSample;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void checkSize(QComboBox* box);
    void updateSample();
    quint32 m_colors[3] = {};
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
    QCheckBox* chkGroupWidth;
    QSpinBox* spnGroupWidth;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    quint32 FontColor = 0xFF2C2C2C;

private:
    void updateEnabled();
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
