#pragma once
// The views that draw the objects of a tablet menu page: a picture cell with
// its caption, a caption, a caption group. A view wraps one object of the
// page model without owning it; the page views make one view per object,
// bind them again at every layout pass and draw them in page dip (the
// designer sets the painter's zoom).
#include "qmTabletLayout.h"

#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

class TqmPageView;

enum class TViewType { vtPage, vtSplitPage, vtImageCaption, vtCaption, vtCaptionGroup };

class TqmView {
public:
    explicit TqmView(TViewType type)
        : m_viewType(type)
    {
    }
    virtual ~TqmView() = default;
    TqmView(const TqmView&) = delete;
    TqmView& operator=(const TqmView&) = delete;

    TViewType ViewType() const { return m_viewType; }
    virtual void Draw(QPainter&) {}

private:
    TViewType m_viewType;
};

class TqmItemView : public TqmView {
public:
    using TqmView::TqmView;

    TqmLayout* Layout = nullptr; // the object shown, not owned
    // The page views set it for one redraw while the object is dragged.
    bool StopDraw = false;
    TqmPageView* PageView = nullptr;
};

class TqmCaptionView : public TqmItemView {
public:
    TqmCaptionView()
        : TqmItemView(TViewType::vtCaption)
    {
    }

    bool Selected = false;

    TqmCaptionLayout* GetLayout() const { return static_cast<TqmCaptionLayout*>(Layout); }
    void SetLayout(TqmCaptionLayout* layout) { Layout = layout; }
    void CalculateLayout(TqmCaptionLayout* layout) { SetLayout(layout); }
    // A caption is drawn by its owner, which says whether it has a background.
    using TqmItemView::Draw;
    void Draw(QPainter& painter, bool isDrawTransparentBkg);
};

class TqmCaptionGroupView : public TqmItemView {
public:
    TqmCaptionGroupView()
        : TqmItemView(TViewType::vtCaptionGroup)
    {
    }

    std::vector<std::unique_ptr<TqmCaptionView>> CaptionViews;

    TqmCaptionGroupLayout* GetLayout() const { return static_cast<TqmCaptionGroupLayout*>(Layout); }
    void SetLayout(TqmCaptionGroupLayout* layout) { Layout = layout; }
    // One caption view per caption of the group, view i on caption i.
    void CalculateLayout(TqmCaptionGroupLayout* layout);
    void Draw(QPainter& painter) override;
};

class TqmImageView : public TqmItemView {
public:
    TqmImageView();

    TqmCaptionView CaptionView;
    bool IsDrawBorder = false;
    // Demo mode shows the page as the tablet does: no cell numbers.
    bool IsDemo = false;

    TqmImageLayout* GetLayout() const { return static_cast<TqmImageLayout*>(Layout); }
    void SetLayout(TqmImageLayout* layout) { Layout = layout; }
    void CalculateLayout(TqmImageLayout* layout);
    void Draw(QPainter& painter) override;
    // The placeholder for a cell without a picture, loaded once per view.
    const QImage& EmptyImage();
    bool HasLoadedEmptyImage() const { return m_emptyImageLoaded; }

private:
    QImage m_emptyImage;
    bool m_emptyImageLoaded = false;
};
