/*
 * Keeps a drop-down's list of add, edit and delete buttons in step with three flags, places and
 * paints the buttons, and turns mouse events into a click signal. The option object edits a button
 * list it is attached to and then runs a callback; LayoutButtons is what gives the listed buttons
 * their rectangles. Painting and hit testing both read those rectangles, so LayoutButtons has to
 * run after the list changes and before either is relied on. The mouse handlers move each button's
 * state between normal, hot and pressed, and painting only reads it.
 */
#include "qmPopupEditButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

// These are variables read afresh by sizeHint and LayoutButtons, so a changed value shows only
// after the next layout.
int qmLookupButtonWidth = 46;
int qmLookupButtonHeight = 17;
int qmLookupButtonOffset = 0;
int qmLookupButtonOfButtonOffset = 4;
int qmLookupButtonIconWidth = 16;
int qmLookupTreeButtonWidth = 40;
int qmLookupTreeButtonOfButtonOffset = 4;
int qmLookupTreeButtonHeight = 17;

TqmPopupEditButton TqmPopupEditButton::NewButton(TqmPopupEditButtonType type)
{
    // The fields not set below keep their defaults: normal state, visible, and an empty rectangle
    // that no point hits until LayoutButtons fills it.
    TqmPopupEditButton b;
    b.ButtonType = type;
    switch (type) {
    case TqmPopupEditButtonType::pbtnAdd:
        b.Caption = QStringLiteral("新增");
        b.ImageIndex = 6;
        break;
    case TqmPopupEditButtonType::pbtnEdit:
        b.Caption = QStringLiteral("编辑");
        b.ImageIndex = 9;
        break;
    case TqmPopupEditButtonType::pbtnDelete:
        b.Caption = QStringLiteral("删除");
        b.ImageIndex = 8;
        break;
    }
    return b;
}

// ---------------------------------------------------------------------------

void TqmPopupEditButtonOption::set(bool& flag, bool value, TqmPopupEditButtonType type)
{
    // The flag is stored even while no list is attached; Load applies it later.
    flag = value;
    sync(type, value);
    if (m_buttons && m_changed)
        m_changed();
}

// Compares the wanted state with the list, so a repeated call neither inserts a second button of a
// type nor removes one twice.
void TqmPopupEditButtonOption::sync(TqmPopupEditButtonType type, bool wanted)
{
    if (!m_buttons)
        return;
    TqmPopupEditButton* present = GetPopupEditButton(type);
    if (wanted && !present) {
        // Keep add, edit, delete in that order whatever order they came in.
        int at = 0;
        // With add (0) and delete (2) in the list, edit (1) passes add, stops at delete and goes
        // in at index 1.
        while (at < m_buttons->size() && m_buttons->at(at).ButtonType < type)
            ++at;
        m_buttons->insert(at, TqmPopupEditButton::NewButton(type));
    } else if (!wanted && present) {
        // The pointer found above points into the list's own storage, so its distance from data()
        // is the button's index.
        m_buttons->removeAt(int(present - m_buttons->data()));
    }
}

// The three syncs come first and the callback runs once after them, on a list that is already
// complete. Passing null detaches: the syncs return at once and the callback stays silent.
void TqmPopupEditButtonOption::Load(TqmPopupEditButtons* buttons, std::function<void()> changed)
{
    m_buttons = buttons;
    m_changed = std::move(changed);
    sync(TqmPopupEditButtonType::pbtnAdd, m_add);
    sync(TqmPopupEditButtonType::pbtnEdit, m_edit);
    sync(TqmPopupEditButtonType::pbtnDelete, m_delete);
    if (m_buttons && m_changed)
        m_changed();
}

// Going through the setters brings this object's own attached list along. The source's list and
// callback are not taken over.
void TqmPopupEditButtonOption::Assign(const TqmPopupEditButtonOption& source)
{
    SetAddButton(source.m_add);
    SetEditButton(source.m_edit);
    SetDeleteButton(source.m_delete);
}

// The result points into the list, so it is good only until a button is inserted or removed.
TqmPopupEditButton* TqmPopupEditButtonOption::GetPopupEditButton(TqmPopupEditButtonType type) const
{
    if (!m_buttons)
        return nullptr;
    for (TqmPopupEditButton& b : *m_buttons)
        if (b.ButtonType == type)
            return &b;
    return nullptr;
}

// ---------------------------------------------------------------------------

TqmPopupButtonBar::TqmPopupButtonBar(Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
{
    // Without tracking, moves would arrive only while a button is held, and those are the ones
    // mouseMoveEvent ignores.
    setMouseTracking(true);
}

QSize TqmPopupButtonBar::sizeHint() const
{
    const int h = m_look == Look::Combo ? qmLookupButtonHeight : qmLookupTreeButtonHeight;
    // An empty list takes no height. Otherwise a 17 pixel button gives 21, which leaves 2 pixels
    // above and below once LayoutButtons centres it.
    return QSize(0, m_buttons.isEmpty() ? 0 : h + 4);
}

void TqmPopupButtonBar::LayoutButtons()
{
    const bool combo = m_look == Look::Combo;
    const int w = combo ? qmLookupButtonWidth : qmLookupTreeButtonWidth;
    const int h = combo ? qmLookupButtonHeight : qmLookupTreeButtonHeight;
    const int gap = combo ? qmLookupButtonOfButtonOffset : qmLookupTreeButtonOfButtonOffset;
    // Right to left from the last button, so they read add, edit, delete.
    int right = width() - (combo ? qmLookupButtonOffset + gap : gap);
    // In the Combo look at width 200, the right edge starts at 196, so delete sits at x 150, edit
    // at 100 and add at 50. A button that is not visible takes no room.
    for (int i = m_buttons.size() - 1; i >= 0; --i) {
        TqmPopupEditButton& b = m_buttons[i];
        if (!b.Visible)
            continue;
        b.Bounds = QRect(right - w, (height() - h) / 2, w, h);
        right -= w + gap;
    }
    setVisible(!m_buttons.isEmpty());
    // The size hint depends on whether the list is empty, so the surrounding layout must ask for
    // it again.
    updateGeometry();
    update();
}

void TqmPopupButtonBar::resizeEvent(QResizeEvent*)
{
    LayoutButtons();
}

void TqmPopupButtonBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    for (int i = m_buttons.size() - 1; i >= 0; --i) {
        const TqmPopupEditButton& b = m_buttons.at(i);
        if (!b.Visible)
            continue;
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = b.Bounds;
        opt.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (b.ButtonState == TqmButtonState::Hot)
            opt.state |= QStyle::State_MouseOver;
        if (b.ButtonState == TqmButtonState::Pressed)
            opt.state = (opt.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
        if (b.ButtonState == TqmButtonState::Disabled)
            opt.state &= ~QStyle::State_Enabled;
        // Only the bevel comes from the style; the caption is drawn separately below to get its
        // own left inset.
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
        p.setPen(b.ButtonState == TqmButtonState::Disabled
                     ? palette().color(QPalette::Disabled, QPalette::ButtonText)
                     : palette().color(QPalette::ButtonText));
        p.drawText(b.Bounds.adjusted(m_look == Look::Combo ? 10 : 8, 0, 0, 0),
                   Qt::AlignLeft | Qt::AlignVCenter, b.Caption);
    }
}

int TqmPopupButtonBar::hit(const QPoint& pos) const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons.at(i).Visible && m_buttons.at(i).Bounds.contains(pos))
            return i;
    return -1;
}

void TqmPopupButtonBar::mousePressEvent(QMouseEvent* event)
{
    const int i = hit(event->position().toPoint());
    if (event->button() == Qt::LeftButton && i >= 0 &&
        m_buttons.at(i).ButtonState != TqmButtonState::Disabled) {
        m_buttons[i].ButtonState = TqmButtonState::Pressed;
        update();
    }
}

void TqmPopupButtonBar::mouseMoveEvent(QMouseEvent* event)
{
    // While a mouse button is held the states stay as they are, so a pressed button remains
    // pressed when the pointer is dragged off it.
    if (event->buttons() != Qt::NoButton)
        return;
    const int at = hit(event->position().toPoint());
    for (int i = 0; i < m_buttons.size(); ++i) {
        TqmButtonState& s = m_buttons[i].ButtonState;
        if (i == at && s == TqmButtonState::Normal)
            s = TqmButtonState::Hot;
        else if (i != at && s == TqmButtonState::Hot)
            s = TqmButtonState::Normal;
    }
    update();
}

void TqmPopupButtonBar::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons.at(i).ButtonState != TqmButtonState::Pressed)
            continue;
        // The type is copied before the signal goes out, since a receiver may change the button
        // list.
        const TqmPopupEditButtonType type = m_buttons.at(i).ButtonType;
        m_buttons[i].ButtonState = m_buttons.at(i).Bounds.contains(event->position().toPoint())
                                       ? TqmButtonState::Hot
                                       : TqmButtonState::Normal;
        update();
        if (m_buttons.at(i).ButtonState == TqmButtonState::Hot) {
            // Hot served only to mark a release inside the button. It goes back to normal before
            // the signal, and nothing reads the list after it.
            m_buttons[i].ButtonState = TqmButtonState::Normal;
            emit Clicked(type);
        }
        return;
    }
}

void TqmPopupButtonBar::leaveEvent(QEvent*)
{
    for (TqmPopupEditButton& b : m_buttons)
        if (b.ButtonState != TqmButtonState::Disabled)
            b.ButtonState = TqmButtonState::Normal;
    update();
}
