#include "qmProgramStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QStyleOptionMenuItem>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace {

const QColor kGroove(0xEC, 0xEC, 0xEC);
const QColor kHandle(0xBF, 0xBF, 0xBF);
const QColor kHandleHover(0xA6, 0xA6, 0xA6);
const QColor kHandlePressed(0x8C, 0x8C, 0x8C);
const QColor kButtonPressed(0xD4, 0xD4, 0xD4);
const QColor kHeaderLine(0xC8, 0xC8, 0xC8);

bool isActive(const QStyleOptionComplex* option, QStyle::SubControl sub)
{
    return (option->activeSubControls & sub) != 0;
}

// The keys of a spin box that Qt's spin box would read as another figure,
// refused and said where they are typed.
class TSpinBoxKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* spin = qobject_cast<QAbstractSpinBox*>(watched);
        if (!spin && qobject_cast<QLineEdit*>(watched))
            spin = qobject_cast<QAbstractSpinBox*>(watched->parent());
        // Number boxes only: a date or time box has its own separators.
        const bool whole = qobject_cast<QSpinBox*>(spin) != nullptr;
        if (!whole && !qobject_cast<QDoubleSpinBox*>(spin))
            return false;
        const QString text = static_cast<QKeyEvent*>(event)->text();
        for (const QChar c : text) {
            const bool comma = c == u',' || c == u'\uFF0C';
            const bool point = c == u'.' || c == u'\u3002' || c == u'\uFF0E';
            if (comma || (whole && point)) {
                QToolTip::showText(spin->mapToGlobal(QPoint(0, spin->height())),
                                   SpinBoxKeyMessage(whole), spin);
                return true;
            }
        }
        return false;
    }
};

// The rows of a combo box's list drawn by a delegate of its own (the font
// box's, which shows each font in itself) kept as they are drawn, a finger
// high: such a delegate measures its rows without the style.
class TFingerRows : public QAbstractItemDelegate {
public:
    TFingerRows(QAbstractItemDelegate* rows, QObject* parent)
        : QAbstractItemDelegate(parent)
        , m_rows(rows)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (m_rows)
            m_rows->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = m_rows ? m_rows->sizeHint(option, index) : QSize();
        return size.expandedTo(QSize(0, TqmProgramStyle::kTouchHeight));
    }

private:
    QPointer<QAbstractItemDelegate> m_rows;
};

} // namespace

QString SpinBoxKeyMessage(bool whole)
{
    return whole ? QStringLiteral("此处只能录入整数")
                 : QStringLiteral("此处不能录入逗号，小数点请用“.”");
}

TqmProgramStyle::TqmProgramStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void TqmProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                         QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A plain groove, a rounded handle that darkens under the pointer and
    // while dragged, and the two step buttons with their arrows.
    painter->fillRect(option->rect, kGroove);
    const bool enabled = option->state & State_Enabled;
    const bool vertical = bar->orientation == Qt::Vertical;
    const SubControl steps[] = {SC_ScrollBarSubLine, SC_ScrollBarAddLine};
    for (const SubControl step : steps) {
        if (!(option->subControls & step))
            continue;
        QStyleOption arrow(*option);
        arrow.rect = subControlRect(control, option, step, widget);
        if (enabled && isActive(option, step) && (option->state & State_Sunken))
            painter->fillRect(arrow.rect, kButtonPressed);
        arrow.rect.adjust(3, 3, -3, -3);
        arrow.state &= ~(State_Sunken | State_MouseOver);
        const PrimitiveElement shape =
            step == SC_ScrollBarSubLine
                ? (vertical ? PE_IndicatorArrowUp : PE_IndicatorArrowLeft)
                : (vertical ? PE_IndicatorArrowDown : PE_IndicatorArrowRight);
        proxy()->drawPrimitive(shape, &arrow, painter, widget);
    }
    if (!enabled || !(option->subControls & SC_ScrollBarSlider) || bar->maximum == bar->minimum)
        return;
    QColor handle = kHandle;
    if (isActive(option, SC_ScrollBarSlider))
        handle = (option->state & State_Sunken)      ? kHandlePressed
                 : (option->state & State_MouseOver) ? kHandleHover
                                                     : kHandle;
    const QRect slider =
        subControlRect(control, option, SC_ScrollBarSlider, widget).adjusted(2, 2, -2, -2);
    if (slider.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(handle);
    painter->drawRoundedRect(slider, 3, 3);
    painter->restore();
}

void TqmProgramStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const
{
    // A grid sorted up shows its arrow pointing up (▲), down pointing down
    // (▼). Qt hands the header an ascending order as "SortDown", which
    // Fusion draws pointing down.
    if (element == CE_Header) {
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeaderV2*>(option);
            header && header->sortIndicator != QStyleOptionHeader::None) {
            QStyleOptionHeaderV2 turned = *header;
            turned.sortIndicator = header->sortIndicator == QStyleOptionHeader::SortDown
                                       ? QStyleOptionHeader::SortUp
                                       : QStyleOptionHeader::SortDown;
            QProxyStyle::drawControl(element, &turned, painter, widget);
            return;
        }
    }
    if (element != CE_HeaderSection) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The section's face in the button colour, a line under it and one at its
    // end; pressed, a shade darker.
    const QRect r = option->rect;
    QColor face = option->palette.button().color();
    if (option->state & State_Sunken)
        face = face.darker(110);
    painter->fillRect(r, face);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kHeaderLine);
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), kHeaderLine);
}

QSize TqmProgramStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                        const QSize& size, const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // A message box's buttons (its OK, its Yes and No) are pressed with a
    // finger on a touch station.
    if (type == CT_PushButton && widget && widget->parentWidget() &&
        qobject_cast<const QMessageBox*>(widget->parentWidget()->parentWidget()))
        result = result.expandedTo(QSize(kTouchWidth, kTouchHeight));
    // Every entry of every popup menu (a table's menu, a button's, a
    // window's "更多...") is pressed with a finger too; a separator stays a
    // line.
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType != QStyleOptionMenuItem::Separator &&
            result.height() < kTouchHeight) {
            // Fusion's check column before the text grows with the entry's
            // height (four fifths of it) where the width was worked out for
            // the column of the entry's own height: the entry is as much
            // wider, or its text is cut in the middle.
            const int column = std::max(item->maxIconWidth, 21);
            const int grown = (kTouchHeight * 4 + 4) / 5;
            result.setWidth(result.width() + std::max(0, grown - column));
            result.setHeight(kTouchHeight);
        }
    }
    // So is every row of a combo box's drop-down list: an editable box's
    // (a note's earlier texts) drops down a list, not a menu.
    if (type == CT_ItemViewItem && IsComboBoxList(widget))
        result.setHeight(std::max(result.height(), kTouchHeight));
    return result;
}

void TqmProgramStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // A combo box is polished while it is made, before it chose its list's
    // delegate: the delegate is looked at as the box shows.
    if (qobject_cast<QComboBox*>(widget))
        widget->installEventFilter(this);
}

bool TqmProgramStyle::eventFilter(QObject* watched, QEvent* event)
{
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (combo && event->type() == QEvent::Show) {
        // The box's own delegates are measured by this style, and QComboBox
        // swaps them as the box turns editable: they stay unwrapped.
        QAbstractItemView* view = combo->view();
        QAbstractItemDelegate* rows = view->itemDelegate();
        if (rows && !qobject_cast<QStyledItemDelegate*>(rows) &&
            !dynamic_cast<TFingerRows*>(rows) && !rows->inherits("QComboMenuDelegate"))
            view->setItemDelegate(new TFingerRows(rows, view));
    }
    return QProxyStyle::eventFilter(watched, event);
}

bool TqmProgramStyle::IsComboBoxList(const QWidget* view)
{
    // The list lies in the drop-down frame the combo box makes as its child.
    const QWidget* frame = view ? view->parentWidget() : nullptr;
    return frame && frame->isWindow() && qobject_cast<const QComboBox*>(frame->parentWidget());
}

void InstallProgramStyle()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        dynamic_cast<TqmProgramStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new TqmProgramStyle);
    qApp->installEventFilter(new TSpinBoxKeys(qApp));
}
