#pragma once
// TfmTabletDemo ("演示"): a dish category's menu pages as a tablet shows
// them, page by page, with the real dishes filled in. A whole-category page
// serves every page, each filled with the next dishes of the category and its
// sub-categories; numbered pages show their own bound dishes. Reads only.
#include "qmImageData.h"
#include "qmTabletLayout.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QPushButton;
class TqmTabletPreview;

class TfmTabletDemo : public QDialog {
    Q_OBJECT
public:
    explicit TfmTabletDemo(QWidget* parent = nullptr);
    ~TfmTabletDemo() override;

    // Shows the category's pages modally, from page pageNo of numbered
    // pages or the first page of a whole-category page (pageNo -1).
    static void LoadDemo(const QString& categoryID, int pageNo);
    // Fills the window without showing it.
    void Open(const QString& categoryID, int pageNo);

    int PageNum() const { return FPageNum; }
    int PageIndex() const { return FPageIndex; }
    // The dishes shown on the page: the place's dish ID or "" when empty.
    QStringList PlacedDishes() const;

    QPushButton* btnPrior;
    QPushButton* btnNext;
    QLabel* lblPage;
    QPushButton* btnFitWindow;
    QPushButton* btnActualSize;
    QPushButton* btnZoomIn;
    QPushButton* btnZoomOut;
    QPushButton* btnExit;
    QLabel* lblScreen;
    TqmTabletPreview* preview;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadPageRow(int pageNo);
    void showPage(int index);
    void bindDishes(TqmImageLayouts& images, TqmCaptionGroupLayouts* groups);

    QString FCategoryID;
    QString FTypesetType;
    int FPageNum = 1;
    int FPageIndex = 0;
    int FProductNumPrePage = 0;
    std::unique_ptr<TqmPageLayout> FPageLayout; // a loaded page not yet handed to the control
    bool m_hasPage = false;
    QWidget* m_toolBar = nullptr;
    QList<TProductData> FProductDatas;
    QHash<QString, TProductData> FDataKey;
};
