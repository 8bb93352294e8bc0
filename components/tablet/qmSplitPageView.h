#pragma once
// TqmSplitPageView: how the designer control draws and edits a split page:
// the user draws straight segments across the page, moves them in parallel,
// drags their ends, rotates and deletes them, and the page is cut into cells
// again after every change. Captions snap to the cells' pins as on a free
// page. There are no caption groups.
#include "qmPageView.h"
#include "qmSplitPageLayout.h"

class TqmSplitPageView : public TqmPageView {
public:
    enum THandleState {
        hsNone = 0,
        hsStartAddLine,
        hsAddLine,
        hsSelectedLine,
        hsMoveLine,
        hsMoveLineEndPoint,
        hsMoveCaption,
        hsSelectedCaption,
        hsSelectedImage,
    };
    enum THitTestType { htNone = 0, htCaptionView, htLine, htLineMark, htImageView };
    struct THitTestRecord {
        THitTestType HitTestType = htNone;
        TPoint2D ObjectHitPoint;
        int SegmentIndex = -1;
        int MarkIndex = 0;
        TqmCaptionView* CaptionView = nullptr;
        TqmImageView* ImageView = nullptr;
    };
    struct THandleValue {
        THandleState State = hsNone;
        TPoint2D StartPoint;
        TPoint2D EndPoint;
        TPoint2D ObjectHitPoint;
        int SegmentIndex = -1;
        TSegment2D InctSegments[2];
        TSegment2D MoveSegment;
        bool HasMoveSegment = false; // an add draws nothing until the mouse moved
        TRectangle MarkRect[2];
        int MarkIndex = 0;
        TqmCaptionView* CaptionView = nullptr;
        TqmImageView* ImageView = nullptr;
    };

    // A segment moved in parallel stays at least this long.
    static constexpr double kMinMoveLength = 10;
    static constexpr double kLineTolerance = 3;

    explicit TqmSplitPageView(TqmTabletPreview* owner);

    TqmSplitPageLayout* SplitPageLayout() const
    {
        return static_cast<TqmSplitPageLayout*>(FPageLayout);
    }
    const THandleValue& SplitHandleValue() const { return FHandleValue; }

    void Draw(QPainter& painter) override;
    void CalculateLayout(TqmPageLayout* layout) override;
    void DoMouseDown(Qt::KeyboardModifiers shift, bool doubleClick, const TPoint2D& p) override;
    void DoMouseMove(Qt::KeyboardModifiers shift, const TPoint2D& p) override;
    void DoMouseUp(Qt::KeyboardModifiers shift, const TPoint2D& p) override;

    // The free page's operations do nothing here.
    void AddImageOperator() override {}
    void AddCaptionGroupOperator() override {}
    void DeleteOperator() override {}

    void AddSegmentOperator(TSplitSegmentType splitSegmentType);
    void DeleteSegmentOperator();
    void SetSegmentAngle(int segmentIndex, double angle, bool isAddup);
    void SetSelectedSegmentAngle(double angle, bool isAddup);
    THitTestRecord HitTest(const TPoint2D& p) const;
    // A segment's angle in degrees, 0 to 360, counter-clockwise on the screen
    // from the direction to the right.
    static double SegmentAngle(const TSegment2D& s);

    TqmItemView* SelectedView() const override;
    int SelectedSegment() const override;

private:
    void setMarks(const TSegment2D& s);
    void drawSegment(QPainter& painter, const TSegment2D& s, bool selected);
    void drawGuide(QPainter& painter, const TSegment2D& s);
    // Replaces the segment and stretches the ends that rested on its old
    // place; then the layout pass.
    void replaceSegment(int index, const TSegment2D& s);

    THandleValue FHandleValue;
};
