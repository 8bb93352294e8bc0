#pragma once
// TPageIndexer: the strip under the table map with one dot per page and a
// previous and a next button; it shows and turns the pages.
#include "TouchImages.h"

#include <QRect>
#include <QWidget>

class TTransparentButton;

enum class TPageIndexHitTest { htpNone, htpIndex };

struct TPageIndexHitInfo {
    TPageIndexHitTest HitTest = TPageIndexHitTest::htpNone;
    int Index = -1;
};

class TPageIndexer : public QWidget {
    Q_OBJECT
public:
    explicit TPageIndexer(QWidget* parent = nullptr);
    ~TPageIndexer() override;

    // Takes the grid's page and page count and sizes the strip to its dots.
    void CalculateView(int pageIndex, int pageCount);
    int PageIndex() const { return m_pageIndex; }
    // Turns to a page and fires OnPageChange; a page outside the strip is ignored.
    void SetPageIndex(int index);
    int PageCount() const { return m_pageCount; }
    int HoverIndex() const { return m_hoverIndex; }
    const QRect& PageIndexAreaRect() const { return m_areaRect; }
    TPageIndexHitInfo GetHitInfo(QPoint p) const;
    void VisibleControl(bool value);

    TTransparentButton* PrevButton() const { return m_prevButton; }
    TTransparentButton* NextButton() const { return m_nextButton; }

signals:
    void OnPageChange(int pageIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateButtons();

    int m_pageIndex = 0;
    int m_pageCount = 0;
    int m_hoverIndex = -1;
    QRect m_areaRect;
    TTouchPicture m_dot;
    TTouchPicture m_dotSelected;
    TTouchPicture m_dotHover;
    TTransparentButton* m_prevButton;
    TTransparentButton* m_nextButton;
};
