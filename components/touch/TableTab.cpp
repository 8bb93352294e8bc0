/*
 * Shows a row of equally wide tabs, and adds two scroll buttons when the row is too long for the
 * widget. calculateView derives the tab area and the number of shown tabs from width, tab width
 * and tab count; painting and hit testing both start from that area and m_firstTab, so they agree
 * on where a tab lies. Clicks and scrolling change the selection through SetTabIndex, which emits
 * OnTabChange. AddTab only stores a tab, so Render must follow once the tabs are in.
 */
#include "TableTab.h"

#include "TransBtn.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const QColor kStripColour(217, 234, 255);
const QColor kTopLineColour(34, 118, 213);
const QColor kSelectedText(0, 60, 89);
const QColor kText(60, 60, 60);
const QColor kHoverText(31, 139, 44);
} // namespace

TTableTab::TTableTab(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    m_selBackground = TTouchPicture::Load(QStringLiteral("TABLE_TAB_SEL_BG"));
    m_splitLine = TTouchPicture::Load(QStringLiteral("TABLE_TAB_SPLIT_LINE"));
    m_prevButton = CreateStripButton(this, QStringLiteral("PAGE_BUTTON_PREV"), QSize(40, 36));
    m_nextButton = CreateStripButton(this, QStringLiteral("PAGE_BUTTON_NEXT"), QSize(40, 36));
    connect(m_prevButton, &TTransparentButton::OnClick, this, &TTableTab::scrollPrev);
    connect(m_nextButton, &TTransparentButton::OnClick, this, &TTableTab::scrollNext);
    m_prevButton->hide();
    m_nextButton->hide();
}

TTableTab::~TTableTab() = default;

void TTableTab::AddTab(const QString& id, const QString& name)
{
    m_items.push_back(std::make_unique<TTabItem>(TTabItem{id, name}));
}

void TTableTab::Clear()
{
    m_items.clear();
    // The first shown tab and the hover tab belong to the tabs just removed.
    m_firstTab = 0;
    m_hoverIndex = -1;
    calculateView();
    update();
}

void TTableTab::Render()
{
    calculateView();
    const int h = height() - 4;
    const int w = h + 4;
    const int top = (height() - h) / 2;
    // Next sits at the right edge and previous 2 pixels to its left. A strip 600 by 40 gives
    // buttons 40 wide and 36 high at y 2, with next at x 560 and previous at x 518.
    m_nextButton->setGeometry(width() - w, top, w, h);
    m_prevButton->setGeometry(width() - w - 2 - w, top, w, h);
    update();
}

void TTableTab::VisibleControl(bool value)
{
    setVisible(value);
}

QString TTableTab::TabID() const
{
    // The index kept over Clear can point past the current tabs, so it is checked before Item is
    // asked.
    if (m_tabIndex < 0 || m_tabIndex >= TabCount())
        return QString();
    return Item(m_tabIndex).ID;
}

void TTableTab::SetTabWidth(int value)
{
    // The width is a divisor in calculateView and GetHitInfo, so it must never be zero.
    m_tabWidth = qMax(1, value);
    Render();
}

void TTableTab::SetTabIndex(int index)
{
    if (index < 0 || index >= TabCount())
        return;
    m_tabIndex = index;
    updateButtons();
    emit OnTabChange(index);
    update();
}

bool TTableTab::allTabsFit() const
{
    // The comparison is strict: 3 tabs of 150 need 458 pixels with both margins, and fit from a
    // width of 459 on.
    return TabCount() * m_tabWidth + 2 * C_LeftRightMarge < width();
}

void TTableTab::calculateView()
{
    if (allTabsFit()) {
        m_tabArea = QRect(C_LeftRightMarge, 0, TabCount() * m_tabWidth, height());
        m_shownCount = TabCount();
    } else {
        const int buttons = m_prevButton->width() + m_nextButton->width() + 6;
        const int right = width() - buttons - C_LeftRightMarge;
        m_tabArea = QRect(C_LeftRightMarge, 0, qMax(0, right - C_LeftRightMarge), height());
        // Rounding up counts a tab that is only partly visible. At width 600 with buttons 40 wide,
        // 5 tabs of 150 do not fit; the area is 600 - 86 - 4 - 4 = 506 wide, and 506 / 150 gives 4
        // shown tabs.
        m_shownCount = static_cast<int>(std::ceil(double(m_tabArea.width()) / m_tabWidth));
    }
    updateButtons();
}

void TTableTab::updateButtons()
{
    const bool scroll = TabCount() > 0 && !allTabsFit();
    m_prevButton->setVisible(scroll);
    m_nextButton->setVisible(scroll);
    if (scroll) {
        m_prevButton->setEnabled(m_firstTab != 0);
        m_nextButton->setEnabled(m_firstTab != TabCount() - 1);
    }
}

void TTableTab::scrollNext()
{
    // Scrolling goes on until the last tab stands first, matching the state in which updateButtons
    // disables the next button.
    if (m_firstTab >= TabCount() - 1)
        return;
    ++m_firstTab;
    updateButtons();
    // A selected tab that scrolled off the left gives way to the first shown.
    if (m_tabIndex < m_firstTab)
        SetTabIndex(m_firstTab);
    update();
}

void TTableTab::scrollPrev()
{
    if (m_firstTab <= 0)
        return;
    --m_firstTab;
    updateButtons();
    // A selected tab pushed off the right gives way to the last shown one: with 4 shown and the
    // first tab moving from 2 to 1, a selected tab 5 becomes 4. The qMin matters when the
    // selection kept over Clear lies past the last tab.
    if (m_tabIndex >= m_firstTab + m_shownCount)
        SetTabIndex(qMin(m_firstTab + m_shownCount - 1, TabCount() - 1));
    update();
}

TTabIndexHitInfo TTableTab::GetHitInfo(QPoint p) const
{
    TTabIndexHitInfo info;
    if (!m_tabArea.contains(p))
        return info;
    // With the area starting at x 4, tabs 150 wide and tab 2 shown first, x 320 gives 316 / 150 =
    // 2, plus 2 is tab 4.
    const int index = (p.x() - m_tabArea.left()) / m_tabWidth + m_firstTab;
    // Scrolled to the end, the area runs past the last tab.
    if (index >= TabCount())
        return info;
    info.HitTest = TTabIndexHitTest::htpIndex;
    info.Index = index;
    return info;
}

void TTableTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kStripColour);
    p.setPen(kTopLineColour);
    p.drawLine(0, 0, width() - 1, 0);

    // Clipping starts only after the background and top line are drawn across the full width. It
    // cuts off a partly shown last tab before it reaches the buttons.
    p.setClipRect(m_tabArea);
    QFont font(QStringLiteral("宋体"), 14);
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics metrics(font);
    for (int i = m_firstTab, x = m_tabArea.left(); i < TabCount() && x < m_tabArea.right() + 1;
         ++i, x += m_tabWidth) {
        const QRect tab(x, 0, m_tabWidth, height());
        if (i == m_tabIndex)
            m_selBackground.Draw(p, tab.adjusted(0, 0, 0, -2));
        else
            m_splitLine.Draw(p, QRect(tab.right() - 1, 8, 2, height() - 16));
        const QRect textRect = tab.adjusted(2, 0, -2, 0);
        // The names carry "&" before the digit that selects them with Alt.
        const QString text = metrics.elidedText(Item(i).TabName, Qt::ElideRight, textRect.width(),
                                                Qt::TextShowMnemonic);
        // Hover colour comes before the selected colour, so the selected tab also changes its text
        // under the pointer.
        p.setPen(i == m_hoverIndex ? kHoverText : i == m_tabIndex ? kSelectedText : kText);
        p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text);
    }
}

void TTableTab::mousePressEvent(QMouseEvent* event)
{
    const TTabIndexHitInfo hit = GetHitInfo(event->position().toPoint());
    // SetTabIndex would emit again for the selected tab, so a click on it is dropped here.
    if (hit.HitTest == TTabIndexHitTest::htpIndex && hit.Index != m_tabIndex)
        SetTabIndex(hit.Index);
}

void TTableTab::mouseMoveEvent(QMouseEvent* event)
{
    const TTabIndexHitInfo hit = GetHitInfo(event->position().toPoint());
    const int hover = hit.HitTest == TTabIndexHitTest::htpIndex ? hit.Index : -1;
    if (hover != m_hoverIndex) {
        m_hoverIndex = hover;
        update();
    }
}

void TTableTab::leaveEvent(QEvent*)
{
    if (m_hoverIndex != -1) {
        m_hoverIndex = -1;
        update();
    }
}

void TTableTab::resizeEvent(QResizeEvent*)
{
    Render();
}
