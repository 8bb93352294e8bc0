#pragma once
// TfmMenuDesign ("平板菜谱布局设计"): the page designer. One menu page is
// edited freely on a copy: split lines drawn and turned, picture blocks and
// caption groups added, aligned, sized and deleted, fonts and caption places
// set. The page control does the geometry; this window picks the operation.
// Only "确定" hands the edited page back; the designer saves nothing.
#include "TabletMenuDialogParts.h"
#include "TabletMenuPages.h"
#include "qmMenuLayoutService.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TqmTabletPreview;
class TqmView;

class TfmMenuDesign : public QDialog {
    Q_OBJECT
public:
    explicit TfmMenuDesign(QWidget* parent = nullptr);
    ~TfmMenuDesign() override;

    // Edits a copy of page for the category's page pageNo on screen. True
    // when confirmed: designed is a new page, screen the screen chosen. A
    // background chosen is written nowhere: pending holds it (it comes in
    // holding the page's choice not saved yet) for the page's save.
    static bool LoadDesign(const QString& categoryID, const QString& typesetType,
                           const QString& layoutType, int pageNo, const TqmPageLayout& page,
                           TTabletScreen& screen, std::unique_ptr<TqmPageLayout>& designed,
                           TPendingBackground& pending);
    // Fills the window for the page; the control takes a copy of it.
    void Open(const QString& categoryID, const QString& typesetType, const QString& layoutType,
              int pageNo, const TqmPageLayout& page, const TTabletScreen& screen);
    const TTabletScreen& TabletScreen() const { return FTabletScreen; }

    QLabel* lblHeading;
    QLabel* lblStyle;
    QComboBox* cbxScreenSize;
    QComboBox* cbxZoom;
    TqmTabletPreview* preview;
    // Split pages.
    QPushButton* btnAddSegment;
    QWidget* boxRotate;
    QPushButton* btnRotate90;
    QPushButton* btnRotate90Back;
    QPushButton* btnRotate180;
    QPushButton* btnRotateVertical;
    QPushButton* btnRotateHorizontal;
    QPushButton* btnRotateFree;
    // Free pages.
    QPushButton* btnAddCaption;
    QPushButton* btnAddImage;
    QWidget* boxAlign;
    QList<QPushButton*> alignButtons; // in the order of TqmAlignment
    QPushButton* btnCaptionGroup;
    // Both.
    QPushButton* btnBind;
    QPushButton* btnBackground; // free pages
    QPushButton* btnFont;
    QPushButton* btnTitleLocation;
    QPushButton* btnDelete;
    QPushButton* btnDishPictures;
    QPushButton* btnFitWindow;
    QPushButton* btnActualSize;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    template <class Work>
    void command(Work&& work);
    // The background chosen here, handed back when the design is confirmed.
    TPendingBackground FPendingBackground;
    void updateTools();
    void onScreenChosen(int index);
    void onOperatorComplete(int operatorType);
    void align(int kind);
    // The user is told when no split line is selected.
    bool hasSelectedSegment();
    void rotate(double angle, bool isAddup);
    void rotateFree();
    void deleteSelection();
    void setTitleLocation();
    void onViewDoubleClick(TqmView* view);

    QString FTypesetType;
    QString FLayoutType;
    QString FCategoryID;
    int FPageNo = -1;
    TTabletScreen FTabletScreen;
    int FLastDisplaySizeIndex = 0;
    bool FLockComboSize = true;
    TabletMenuPages::TDishBinder FBinder;
};
