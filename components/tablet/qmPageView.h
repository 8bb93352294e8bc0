#pragma once
// TqmPageView: how the designer control draws and edits a free page: picture
// cells placed anywhere as rectangles, each with its dish caption, and
// caption groups floating on the page. It mirrors the page with item views,
// finds what lies under the mouse and runs one mouse state machine for
// selecting, multi-selecting, moving, resizing and adding objects, and the
// control's delete, align and caption group operations. TqmSplitPageView
// derives from it for split pages.
//
// Coordinates are page dip; the control hands the mouse over rounded to
// whole dip. While an object is dragged the canvas is drawn once without it
// and the object moves on the control's overlay.
#include "qmTabletPreview.h"
#include "qmTabletViews.h"

#include <array>
#include <vector>

class TqmPageView : public TqmView {
public:
    enum TPHandleState {
        hspNone = 0,
        hspStartMultiSelected,
        hspMultiSelected,
        hspMultiSelectedMove,
        hspMoveCaption,
        hspStartAddCaptionGroup,
        hspAddCaptionGroup,
        hspSelectedCaption,
        hspMoveCaptionGroup,
        hspSelectedCaptionGroup,
        hspStartAddImage,
        hspAddImage,
        hspMoveImage,
        hspSizeImage,
        hspSelectedImage,
    };
    enum TPHitTestType {
        htpNone = 0,
        htpPage,
        htpCaptionView,
        htpCaptionGroupView,
        htpImageViewMark,
        htpImageView,
    };
    struct TPHitTestRecord {
        TPHitTestType HitTestType = htpNone;
        TPoint2D HitPoint;
        TPoint2D ObjectHitPoint;
        TqmCaptionView* CaptionView = nullptr;
        TqmImageView* ImageView = nullptr;
        TqmCaptionGroupView* CaptionGroupView = nullptr;
        int MarkIndex = 0;
    };
    struct TPHandleValue {
        TPHandleState State = hspNone;
        TPoint2D StartPoint;
        TPoint2D EndPoint;
        TPoint2D ObjectHitPoint;
        std::array<TRectangle, 8> MarkRect{}; // marks 1 to 8 at 0 to 7
        int MarkIndex = 0;
        TqmCaptionView* CaptionView = nullptr;
        TqmCaptionGroupView* CaptionGroupView = nullptr;
        TqmImageView* ImageView = nullptr;
        QList<TqmItemView*> MultiViews; // first selected first
    };

    // Within this distance a caption's pin is near a cell's pin, within the
    // second it attaches to it.
    static constexpr double kPinNear = 25;
    static constexpr double kPinSink = 15;
    static constexpr double kMarkHalfSide = 4;

    explicit TqmPageView(TqmTabletPreview* owner);
    ~TqmPageView() override;

    void Draw(QPainter& painter) override;
    virtual void CalculateLayout(TqmPageLayout* layout);
    virtual void DoMouseDown(Qt::KeyboardModifiers shift, bool doubleClick, const TPoint2D& p);
    virtual void DoMouseMove(Qt::KeyboardModifiers shift, const TPoint2D& p);
    virtual void DoMouseUp(Qt::KeyboardModifiers shift, const TPoint2D& p);

    const std::vector<std::unique_ptr<TqmImageView>>& ImageViews() const { return FImageViews; }
    const std::vector<std::unique_ptr<TqmCaptionGroupView>>& CaptionGroupViews() const
    {
        return FCaptionGroupViews;
    }
    TqmPageLayout* PageLayout() const { return FPageLayout; }
    const TPHandleValue& HandleValue() const { return FPHandleValue; }

    // ---- the control's operations

    virtual void AddImageOperator();
    virtual void AddCaptionGroupOperator();
    virtual void DeleteOperator();
    void DeleteImageView(TqmImageView* view);
    void DeleteCaptionGroupView(TqmCaptionGroupView* view);
    void MultiSelectedAlignment(TqmAlignment alignment);
    void SetCaptionGroup(bool isDisplayCaption, const QString& groupCaption, quint32 fontColor,
                         int fontSize, bool isGroupWidth, int groupWidth, int captionNum);
    void SetCaptionGroupNum(int n);
    void SetCaptionGroupID(const QStringList& captionIDs);
    void SetSelectedCaptionView(TqmCaptionView* view);
    TPHitTestRecord HitTestPoint(const TPoint2D& p) const;

    // The resize marks of a cell's bounding rectangle, 1 to 8 at 0 to 7.
    static std::array<TRectangle, 8> CreateImageMarkRect(const TRectangle& bounds);
    // Whether a point lies in a rectangle, edges included.
    static bool InRect(const TPoint2D& p, const TRectangle& r);

    // The state and selection as the control's queries read them.
    virtual TqmItemView* SelectedView() const;
    virtual int SelectedSegment() const { return -1; }

protected:
    // A split page's view names its own kind.
    TqmPageView(TqmTabletPreview* owner, TViewType viewType);
    bool insidePage(const TPoint2D& p) const;
    TRectangle pageRectangle() const;
    // One view per cell of the page, view i on cell i; views are reused by
    // position, so references to them survive a layout pass.
    void bindImageViews(bool drawBorder);
    void resetState();
    // Drags start and end here (the object drawn on the overlay alone).
    void beginDrag(TqmItemView* view, const std::function<void(QPainter&)>& overlay);
    void showOverlay(const std::function<void(QPainter&)>& overlay);
    void endOperation();
    void layoutChanged();
    void setCursor(Qt::CursorShape shape);
    // Starts dragging a cell's caption grabbed at objectHit from its corner;
    // false (nothing started) for a caption placed below or outside its cell.
    bool startCaptionDrag(TqmImageView* cell, TqmCaptionView* caption, const TPoint2D& p,
                          const TPoint2D& objectHit);
    // Moves the caption of a drag and snaps it to the cell's pins.
    void moveCaption(const TPoint2D& p);
    void drawCaptionDrag(QPainter& painter);
    void drawPositionText(QPainter& painter, const TRectangle& r);
    void drawMarks(QPainter& painter, int highlight);

    TqmTabletPreview* FTabletPreview;
    TqmPageLayout* FPageLayout = nullptr;
    TqmRect FBounds;
    std::vector<std::unique_ptr<TqmImageView>> FImageViews;
    std::vector<std::unique_ptr<TqmCaptionGroupView>> FCaptionGroupViews;
    TPHandleValue FPHandleValue;
    // The caption's pins near the cell's during a caption drag.
    std::optional<TCaptionPin> m_nearCaptionPin;
    std::optional<TCaptionPin> m_nearCellPin;

private:
    void toggleMultiSelection(TqmItemView* view);
    void drawSelection(QPainter& painter);
    static TRectangle viewBounds(const TqmItemView* view);
    static void setViewBounds(TqmItemView* view, const TRectangle& r);
};
