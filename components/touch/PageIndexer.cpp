/*
 * Draws a row of page dots between two buttons and turns clicks on either into page changes. Dot
 * clicks and buttons both end in SetPageIndex, which checks the range, updates the buttons and
 * then emits OnPageChange. CalculateView is the way in for the host: it sets page and count
 * without emitting, and lays out the dot area that painting and hit testing share.
 */
#include "PageIndexer.h"

#include "DiningItem.h"
#include "TransBtn.h"

#include <QMouseEvent>
#include <QPainter>

TPageIndexer::TPageIndexer(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and the hover dot would
    // not follow the pointer.
    setMouseTracking(true);
    m_dot = TTouchPicture::Load(QStringLiteral("PAGE_INDEX_ICON"));
    m_dotSelected = TTouchPicture::Load(QStringLiteral("PAGE_INDEX_ICON_SEL"));
    m_dotHover = TTouchPicture::Load(QStringLiteral("PAGE_INDEX_ICON_HOVER"));
    m_prevButton = CreateStripButton(this, QStringLiteral("PAGE_BUTTON_PREV"), QSize(46, 41));
    m_nextButton = CreateStripButton(this, QStringLiteral("PAGE_BUTTON_NEXT"), QSize(46, 41));
    connect(m_prevButton, &TTransparentButton::OnClick, this,
            [this] { SetPageIndex(m_pageIndex - 1); });
    connect(m_nextButton, &TTransparentButton::OnClick, this,
            [this] { SetPageIndex(m_pageIndex + 1); });
    // Must come after both buttons are created, since the layout reads their sizes.
    CalculateView(0, 0);
}

TPageIndexer::~TPageIndexer() = default;

void TPageIndexer::CalculateView(int pageIndex, int pageCount)
{
    m_pageIndex = pageIndex;
    m_pageCount = pageCount;
    const int step = C_PageIndexIconSize + C_PageIndexIconGap;
    // Each dot takes a step of 28 + 4 = 32 pixels. With 3 pages and buttons 46 wide, the area
    // starts at x 61 and is 96 wide, and the strip becomes 96 + 46 + 46 + 30 = 218 wide, which
    // leaves 15 pixels free on either side of the dots.
    m_areaRect = QRect(m_prevButton->width() + 15, C_PagePanelHeight / 2 - C_PageIndexIconSize / 2,
                       step * pageCount, C_PageIndexIconSize);
    // A shorter page list may have dropped the dot under the pointer.
    if (m_hoverIndex >= pageCount)
        m_hoverIndex = -1;
    updateButtons();
    resize(step * pageCount + m_prevButton->width() + m_nextButton->width() + 30,
           C_PagePanelHeight);
    m_prevButton->move(0, (height() - m_prevButton->height()) / 2);
    m_nextButton->move(width() - m_nextButton->width(), (height() - m_nextButton->height()) / 2);
    update();
}

void TPageIndexer::updateButtons()
{
    if (m_pageCount <= 0) {
        m_prevButton->setEnabled(false);
        m_nextButton->setEnabled(false);
        return;
    }
    m_prevButton->setEnabled(m_pageIndex > 0);
    m_nextButton->setEnabled(m_pageIndex < m_pageCount - 1);
}

void TPageIndexer::SetPageIndex(int index)
{
    if (index < 0 || index >= m_pageCount)
        return;
    // The new page is stored before the signal goes out, so a handler that reads PageIndex already
    // sees it. Asking for the current page emits again.
    m_pageIndex = index;
    updateButtons();
    emit OnPageChange(index);
    update();
}

TPageIndexHitInfo TPageIndexer::GetHitInfo(QPoint p) const
{
    TPageIndexHitInfo info;
    if (!m_areaRect.contains(p))
        return info;
    info.HitTest = TPageIndexHitTest::htpIndex;
    // The gap belongs to the dot on its left: 30 pixels into the area is still index 0, and 32 is
    // index 1. The area is exactly one step per page wide, so the result stays below the page
    // count.
    info.Index = (p.x() - m_areaRect.left()) / (C_PageIndexIconSize + C_PageIndexIconGap);
    return info;
}

void TPageIndexer::VisibleControl(bool value)
{
    setVisible(value);
}

void TPageIndexer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int step = C_PageIndexIconSize + C_PageIndexIconGap;
    for (int i = 0; i < m_pageCount; ++i) {
        const QRect dot(m_areaRect.left() + i * step, m_areaRect.top(), C_PageIndexIconSize,
                        C_PageIndexIconSize);
        // The selected picture wins over the hover picture when the pointer is on the current
        // page.
        const TTouchPicture& picture = i == m_pageIndex    ? m_dotSelected
                                       : i == m_hoverIndex ? m_dotHover
                                                           : m_dot;
        picture.Draw(p, dot);
    }
}

void TPageIndexer::mousePressEvent(QMouseEvent* event)
{
    const TPageIndexHitInfo hit = GetHitInfo(event->position().toPoint());
    if (hit.HitTest == TPageIndexHitTest::htpIndex)
        SetPageIndex(hit.Index);
}

void TPageIndexer::mouseMoveEvent(QMouseEvent* event)
{
    const TPageIndexHitInfo hit = GetHitInfo(event->position().toPoint());
    const int hover = hit.HitTest == TPageIndexHitTest::htpIndex ? hit.Index : -1;
    if (hover != m_hoverIndex) {
        m_hoverIndex = hover;
        update();
    }
}

void TPageIndexer::leaveEvent(QEvent*)
{
    if (m_hoverIndex != -1) {
        m_hoverIndex = -1;
        update();
    }
}
