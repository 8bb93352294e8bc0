#pragma once
// TfmMenuTypeset ("电子菜谱页面排版"): where the back office lays out the
// picture menu the tablets show, one root dish category at a time. The
// category's typeset kind decides its pages: one whole-category page (-1)
// that the tablet fills with every dish, or numbered pages with their own
// bound dishes, listed as tabs that the user drags to reorder. The page is
// drawn by the page control in lock mode; pages are read and written through
// TMenuLayoutService. A modified page is saved without asking when the user
// leaves it for another page, category or kind, or previews it.
#include "TabletMenuDialogParts.h"
#include "TabletMenuPages.h"
#include "qmChildForm.h"
#include "qmImageData.h"
#include "qmMenuLayoutService.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;
class TqmTabletPreview;
class TqmView;

class TfmMenuTypeset : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmMenuTypeset(QWidget* parent = nullptr);
    ~TfmMenuTypeset() override;

    const QString& CategoryID() const { return FCategoryID; }
    const QString& TypesetType() const { return FTypesetType; }
    const QString& LayoutID() const { return FLayoutID; }
    int PageNo() const { return FPageNo; }
    bool IsModified() const;
    // The caption size of the page shown; 0 without a page.
    int PageLayoutCaptionSize() const;

    void FormClose(TqmCloseAction& action) override;

    QListWidget* lstCategory;
    QLabel* lblCategory;
    QLineEdit* edtTypeset;
    QPushButton* btnSelectTypeset;
    QComboBox* cbxScreenSize;
    QComboBox* cbxZoom;
    QLabel* lblLayoutStyle;
    QTabBar* tabPages;
    TqmTabletPreview* preview;
    QPushButton* btnSave;
    QPushButton* btnPreview;
    QPushButton* btnNewPage;
    QPushButton* btnDeletePage;
    QPushButton* btnFitWindow;
    QPushButton* btnActualSize;
    QPushButton* btnDishPictures;
    QPushButton* btnDesign;
    QPushButton* btnBind;
    QPushButton* btnBackground;
    QPushButton* btnTemplate;
    QPushButton* btnFont;
    QPushButton* btnCaptionGroup;
    QPushButton* btnClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class Work>
    void command(Work&& work);
    void startUp();
    void fillScreenSizes();
    void selectCategory(int index);
    void loadPage(int pageNo);
    void showEmptyPage();
    void putNewEmptyPage();
    bool savePage();
    void rebuildTabs();
    void selectTab(int index);
    void onTabChanged(int index);
    void reorderPages();
    void updateToolBar();
    void selectTypeset();
    void onScreenChosen(int index);
    void applyTemplate(const TLayoutTemplate& layoutTemplate);
    void useTemplate();
    void newPage();
    void deletePage();
    void previewPage();
    void designPage();
    void bindDishes();
    void changeBackground();
    void setCaptionGroup();
    void onViewDoubleClick(TqmView* view);
    void clearCaches();
    void setTypesetText();

    QStringList FCategoryIDs;
    QString FCategoryID;
    QString FTypesetType;
    QString FLayoutType = TMenuLayoutService::LayoutStyleSplit;
    QString FLayoutID;
    int FPageNo = -1;
    int FCateLastSelectedLink = -1;
    int FLastDisplaySizeIndex = 0;
    bool FLockComboSize = true;
    bool FLockTabPage = true;
    TabletMenuPages::TDishBinder FBinder;
    // A background chosen in the page designer for the page shown, written
    // by the page's save; dropped with the page.
    TPendingBackground FPendingBackground;
};
