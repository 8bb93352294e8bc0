/*
 * Lays out items left to right and breaks into further lines when the width runs out. Measuring
 * and placing share one routine, arrange: heightForWidth runs it without touching the items,
 * setGeometry runs it to move them, so the height promised for a width is the height used.
 * Stretches are spacer items kept in the same list as the rest; they take no part in the size
 * hints and only share out what a line leaves over. The layout owns its items until takeAt hands
 * one out.
 */
#include "qmFlowLayout.h"

#include <QSpacerItem>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

// A fixed spacer does not count as a stretch; since Qt reports spacer items as empty, the other
// methods skip it.
bool isStretch(QLayoutItem* item)
{
    return item->spacerItem() && (item->expandingDirections() & Qt::Horizontal);
}

} // namespace

TqmFlowLayout::TqmFlowLayout(QWidget* parent)
    : QLayout(parent)
{
    setSpacing(6);
}

TqmFlowLayout::~TqmFlowLayout()
{
    // QLayout's own destructor does not delete the items, so they are taken out and freed here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TqmFlowLayout::addStretch()
{
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void TqmFlowLayout::addLayout(QLayout* layout)
{
    addChildLayout(layout);
    addItem(layout);
}

void TqmFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int TqmFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* TqmFlowLayout::itemAt(int index) const
{
    // Gives nullptr for an index out of range, which Qt relies on to end its walk over the items.
    return m_items.value(index);
}

QLayoutItem* TqmFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations TqmFlowLayout::expandingDirections() const
{
    return {};
}

bool TqmFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TqmFlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

int TqmFlowLayout::gap() const
{
    // A negative spacing would make items overlap, so 6 stands in for it.
    return spacing() >= 0 ? spacing() : 6;
}

QSize TqmFlowLayout::minimumSize() const
{
    // As narrow as the widest item: everything else goes to further lines.
    QSize least;
    // The height covers just the tallest single item; the height of wrapped lines comes from
    // heightForWidth.
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty() && !isStretch(item))
            least = least.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return least.grownBy(m);
}

QSize TqmFlowLayout::sizeHint() const
{
    // Everything in one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty() || isStretch(item))
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    // With nothing shown the gap count is held at 0 instead of -1. Widths 100, 100 and 120 with
    // gap 6 give 332.
    width += std::max(0, shown - 1) * gap();
    const QMargins m = contentsMargins();
    return QSize(width, height).grownBy(m);
}

void TqmFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int TqmFlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int room = std::max(0, area.width());
    struct TPlaced {
        QLayoutItem* item;
        int width;
    };
    std::vector<std::vector<TPlaced>> lines(1);
    int used = 0;
    for (QLayoutItem* item : m_items) {
        // Must come before the isEmpty test, which is true for spacers and would drop the stretch.
        if (isStretch(item)) {
            lines.back().push_back({item, 0});
            continue;
        }
        if (item->isEmpty())
            continue;
        // The preferred width is cut to the room but never below the minimum, so an item can still
        // be wider than its line.
        const int width =
            std::max(item->minimumSize().width(), std::min(item->sizeHint().width(), room));
        bool holdsItems = std::any_of(lines.back().cbegin(), lines.back().cend(),
                                      [](const TPlaced& p) { return !isStretch(p.item); });
        // A line without items never breaks, so an oversized item leaves no blank line before it.
        // With room 300 and gap 6, items 100, 100, a stretch and 120 need 332: the stretch and the
        // last item move down, and that item starts at 180.
        if (holdsItems && used + gap() + width > room) {
            // A stretch just before the break goes along: what it pushed
            // right stands at the right end of the next line.
            std::vector<TPlaced> carried;
            while (!lines.back().empty() && isStretch(lines.back().back().item)) {
                carried.insert(carried.begin(), lines.back().back());
                lines.back().pop_back();
            }
            lines.push_back(std::move(carried));
            used = 0;
            holdsItems = false;
        }
        used += (holdsItems ? gap() : 0) + width;
        lines.back().push_back({item, width});
    }

    int y = area.top();
    bool first = true;
    for (const std::vector<TPlaced>& line : lines) {
        int height = 0;
        int width = 0;
        int items = 0;
        int stretches = 0;
        for (const TPlaced& p : line) {
            if (isStretch(p.item)) {
                ++stretches;
                continue;
            }
            height = std::max(height, p.item->sizeHint().height());
            width += p.width;
            ++items;
        }
        // A line of stretches alone takes neither height nor gap.
        if (items == 0)
            continue;
        if (!first)
            y += gap();
        first = false;
        width += (items - 1) * gap();
        int extra = std::max(0, room - width);
        int x = area.left();
        bool afterItem = false;
        for (const TPlaced& p : line) {
            if (isStretch(p.item)) {
                // Dividing what is left by the stretches left loses no pixel to rounding: 100 over
                // three gives 33, 33, 34.
                const int share = extra / stretches;
                x += share;
                extra -= share;
                --stretches;
                continue;
            }
            if (afterItem)
                x += gap();
            afterItem = true;
            // Items lower than the line are centred in it.
            const int h = std::max(p.item->minimumSize().height(),
                                   std::min(height, p.item->maximumSize().height()));
            if (apply)
                p.item->setGeometry(QRect(x, y + (height - h) / 2, p.width, h));
            x += p.width;
        }
        y += height;
    }
    const QMargins m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}
