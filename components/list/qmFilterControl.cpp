/*
 * Implements a scroll area in which the user builds filter rows of field, operator and values.
 * Items are the fields on offer, rows the conditions; layoutRow gives the rectangles that
 * painting, mouse and focus code share. Clicks and keys set the focused row, part and value, and
 * act() opens the menu, drop-down or editor for it. takeEditor hands the edited text to
 * SetValueText, which parses it into the row. The free functions at the end exchange fields and
 * conditions with a TqmListInfo; items must be added before conditions, since AddCondition does
 * nothing without them.
 */
#include "qmFilterControl.h"

#include "qmLookupComboBox.h"
#include "qmSession.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <algorithm>

namespace {

using Op = TqmFilterOperatorKind;

// What kind of value a row holds.
enum class ValueClass { Text, DateTime, Boolean, Float };

// Both refer list types and ctNull count as text, so what is typed for them is stored as it
// stands, without parsing.
ValueClass valueClassOf(TqmConditonType type)
{
    switch (type) {
    case TqmConditonType::ctDate:
        return ValueClass::DateTime;
    case TqmConditonType::ctBoolean:
        return ValueClass::Boolean;
    case TqmConditonType::ctNumeric:
        return ValueClass::Float;
    default:
        return ValueClass::Text;
    }
}

// The operator a row gets when its field is chosen. SetRowItem does not ask for ctReferListCheck
// and ctNull, whose rows keep the operator they have.
Op newRowOperator(TqmConditonType type)
{
    switch (type) {
    case TqmConditonType::ctText:
        return Op::Like;
    case TqmConditonType::ctReferList:
        return Op::InList;
    default:
        return Op::Equal;
    }
}

// How many value places a row draws and lets the focus reach. layoutRow and partsOf both count
// with it and must agree, or the focus could land on a value without a rectangle. Between gives 2
// even when fewer are stored, and a relative date gives 0 even when some are.
int shownValueCount(const TqmCustomRowViewInfo& row)
{
    if (row.Operator == Op::Between)
        return 2;
    if (row.Operator == Op::InList || row.Operator == Op::NotInList)
        return row.Values.GetCount();
    return TqmCustomFilterControl::ShowsValues(row.Operator) ? 1 : 0;
}

bool isList(Op op)
{
    return op == Op::InList || op == Op::NotInList;
}

// These two words are what a row shows, what the Boolean editor offers and what SetValueText reads
// back, so all three change together.
const QString kYes = QStringLiteral("是");
const QString kNo = QStringLiteral("否");

QString boolText(const QVariant& v)
{
    return VarToBoolean(v) ? kYes : kNo;
}

constexpr int kAddValueWidth = 14;

} // namespace

// ---------------------------------------------------------------------------

TqmCustomFilterControl::TqmCustomFilterControl(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    FontItem = font();
    FontItem.setUnderline(true);
    // Copied after the underline is set, so field and operator are both underlined, while values
    // use the plain font.
    FontCondition = FontItem;
    FontValue = font();
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports mouse moves only while a button is held, and nothing would
    // react to hovering.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    resize(300, 200);
    Localize();
}

TqmCustomFilterControl::~TqmCustomFilterControl() = default;

void TqmCustomFilterControl::Localize()
{
    NullString = QStringLiteral("<空>");
    AddRowCaption = QStringLiteral("添加更多条件...");
}

// The items are held by pointer, so the one returned stays valid while later items are added;
// AddListFilterItems goes on to fill in its refer list data.
TqmItemInfo* TqmCustomFilterControl::AddItem(const QString& fieldId, const QString& caption,
                                             TqmConditonType type)
{
    auto item = std::make_unique<TqmItemInfo>();
    item->FieldID = fieldId;
    item->Caption = caption;
    item->ConditionType = type;
    m_items.push_back(std::move(item));
    LayoutChanged();
    return m_items.back().get();
}

// The operators offered in the drop-down, in the order shown. ctReferListCheck and ctNull offer
// none. The list does not bind AddCondition or SetRowOperator: a stored condition may carry an
// operator such as NotInList that is not offered here.
QList<TqmFilterOperatorKind> TqmCustomFilterControl::ItemOperators(TqmConditonType type)
{
    switch (type) {
    case TqmConditonType::ctText:
        return {Op::Equal,   Op::NotEqual,     Op::Less, Op::LessEqual,
                Op::Greater, Op::GreaterEqual, Op::Like, Op::Between};
    case TqmConditonType::ctReferList:
        return {Op::Equal, Op::NotEqual, Op::LessEqual, Op::GreaterEqual, Op::Between, Op::InList};
    case TqmConditonType::ctDate:
        return {Op::Equal,    Op::Between,  Op::Yesterday, Op::Today,
                Op::Tomorrow, Op::LastWeek, Op::LastMonth, Op::LastYear,
                Op::InPast,   Op::ThisWeek, Op::ThisMonth, Op::ThisYear};
    case TqmConditonType::ctBoolean:
        return {Op::Equal, Op::NotEqual};
    case TqmConditonType::ctNumeric:
        return {Op::Equal,   Op::NotEqual,     Op::Less,   Op::LessEqual,
                Op::Greater, Op::GreaterEqual, Op::Between};
    default:
        return {};
    }
}

bool TqmCustomFilterControl::ShowsValues(TqmFilterOperatorKind op)
{
    // The relative date operators take their days from today: a value shown
    // beside them would look as if it counted.
    const int n = static_cast<int>(op);
    // 12 to 25 runs from Yesterday to ThisYear and takes in the unused ordinals between them.
    return !((n >= 12 && n <= 25));
}

// Fits the stored values to a newly chosen operator: two for Between, one for a plain comparison,
// and for a list as many as there are but at least one, so that there is a place to click.
void TqmCustomFilterControl::fitValues(TqmCustomRowViewInfo& row) const
{
    if (row.Operator == Op::Between)
        row.Values.Resize(2);
    else if (isList(row.Operator)) {
        if (row.Values.GetCount() == 0)
            row.Values.Resize(1);
    } else if (ShowsValues(row.Operator))
        row.Values.Resize(1);
    // Operators without values keep what is stored, unshown.
}

// Adds a row from stored data, with the values given as a list. It does not emit Changed, unlike
// the edits a user makes, so loading conditions does not look like editing. The result is null
// when the control has no items.
TqmCustomRowViewInfo* TqmCustomFilterControl::AddCondition(const QString& fieldId,
                                                           TqmFilterOperatorKind op,
                                                           const QVariant& values)
{
    if (m_items.empty())
        return nullptr;
    int itemIndex = -1;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->FieldID.compare(fieldId, Qt::CaseInsensitive) == 0) {
            itemIndex = int(i);
            break;
        }
    // An id that no item has takes the item after the last row's, wrapping round: with 3 items and
    // a last row on item 2, (2 + 1) % 3 gives item 0.
    if (itemIndex < 0)
        itemIndex = m_rows.empty() ? 0 : (m_rows.back()->ItemIndex + 1) % int(m_items.size());
    auto row = std::make_unique<TqmCustomRowViewInfo>();
    row->ItemIndex = itemIndex;
    row->Item = m_items[itemIndex].get();
    row->ItemText = row->Item->Caption;
    row->Operator = op;
    row->OperatorText = GetFilterOperatorText(op);
    const QVariantList list = values.isNull() ? QVariantList() : values.toList();
    for (int i = 0; i < list.size(); ++i) {
        // The place is made before the Null check, so a Null keeps its position: in the list Null,
        // 5 the 5 remains the second value.
        while (row->Values.GetCount() < i + 1)
            row->Values.Append();
        if (list.at(i).isNull())
            continue;
        TqmValueInfo& v = row->Values.At(i);
        v.Value = list.at(i);
        // The text is formed by the field's type first and then by the value's own: a Boolean
        // field shows yes or no even for a stored number, and a date loses its time of day.
        v.ValueText =
            valueClassOf(row->Item->ConditionType) == ValueClass::Boolean ? boolText(v.Value)
            : list.at(i).typeId() == QMetaType::QDateTime || list.at(i).typeId() == QMetaType::QDate
                ? VarToDateTime1(list.at(i)).toString(QStringLiteral("yyyy-MM-dd"))
                : VarToString(list.at(i));
    }
    m_rows.push_back(std::move(row));
    LayoutChanged();
    return m_rows.back().get();
}

// Adds a row for the user to fill in, on the item after the last row's so that repeated adding
// walks through the fields. An open editor is closed first and its text dropped.
TqmCustomRowViewInfo* TqmCustomFilterControl::AddRow()
{
    if (m_items.empty())
        return nullptr;
    closeEditor();
    const int itemIndex = m_rows.empty() ? 0 : (m_rows.back()->ItemIndex + 1) % int(m_items.size());
    auto row = std::make_unique<TqmCustomRowViewInfo>();
    m_rows.push_back(std::move(row));
    // The empty row has to be in m_rows already, because SetRowItem finds it by index. It also has
    // to run before SetFocus: its LayoutChanged extends the scroll range, without which the new
    // last row could not be scrolled into view.
    SetRowItem(RowCount() - 1, itemIndex);
    SetFocus(RowCount() - 1, TqmFilterPart::Item);
    emit Changed();
    return m_rows.back().get();
}

// Puts a row on another field and starts it afresh. Operator and values are reset even when the
// same field is picked again. Both indexes must be in range, as at() does not check them in
// release builds of Qt containers and throws for standard ones.
void TqmCustomFilterControl::SetRowItem(int rowIndex, int itemIndex)
{
    TqmCustomRowViewInfo& row = *m_rows.at(rowIndex);
    row.ItemIndex = itemIndex;
    row.Item = m_items.at(itemIndex).get();
    row.ItemText = row.Item->Caption;
    const TqmConditonType type = row.Item->ConditionType;
    if (type != TqmConditonType::ctReferListCheck && type != TqmConditonType::ctNull)
        row.Operator = newRowOperator(type);
    row.OperatorText = GetFilterOperatorText(row.Operator);
    // Emptying first makes every place a new one; a single Resize would carry the old field's
    // values over to the new field.
    row.Values.Resize(0);
    row.Values.Resize(row.Operator == Op::Between ? 2 : 1);
    LayoutChanged();
    emit Changed();
}

// Changes the operator and keeps the values as far as it has room for them. A relative date leaves
// them stored but unshown, so they are back when the user returns to a comparison.
void TqmCustomFilterControl::SetRowOperator(int rowIndex, TqmFilterOperatorKind op)
{
    TqmCustomRowViewInfo& row = *m_rows.at(rowIndex);
    row.Operator = op;
    row.OperatorText = GetFilterOperatorText(op);
    fitValues(row);
    LayoutChanged();
    emit Changed();
}

// Parses a text by the row's field type and stores value and shown text together. A text that does
// not parse throws TqmException before the row is touched, so the old value stays; takeEditor
// relies on this to keep its editor open.
void TqmCustomFilterControl::SetValueText(int rowIndex, int valueIndex, const QString& text)
{
    TqmCustomRowViewInfo& row = *m_rows.at(rowIndex);
    const ValueClass kind =
        valueClassOf(row.Item ? row.Item->ConditionType : TqmConditonType::ctText);
    QVariant value;
    QString shown = text;
    // Blank input clears a date, number or Boolean to Null. In a text field it is not special and
    // is stored as typed.
    if (text.trimmed().isEmpty() && kind != ValueClass::Text) {
        value = QVariant();
        shown.clear();
    } else if (row.Operator == Op::Like || kind == ValueClass::Text) {
        value = text;
    } else if (kind == ValueClass::DateTime) {
        try {
            value = StringToDate(text.trimmed());
        } catch (const TqmException&) {
            throw TqmException(QStringLiteral("无效的值"));
        }
        shown = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    } else if (kind == ValueClass::Float) {
        bool ok = false;
        // Thousands separators are taken out first: "1,234.5" is stored as 1234.5, while the row
        // goes on showing the text as typed.
        const double d = QString(text.trimmed()).remove(u',').toDouble(&ok);
        if (!ok)
            throw TqmException(QStringLiteral("无效的值"));
        value = d;
    } else {
        if (text == kYes || text == QLatin1String("1"))
            value = true;
        else if (text == kNo || text == QLatin1String("0"))
            value = false;
        else
            throw TqmException(QStringLiteral("无效的值"));
        shown = boolText(value);
    }
    // A value index past the end is allowed: the places before it are filled with blank values.
    while (row.Values.GetCount() <= valueIndex)
        row.Values.Append();
    row.Values.At(valueIndex) = TqmValueInfo{value, shown};
    LayoutChanged();
    emit Changed();
}

// Removes a row and moves the focus to the field of the row above, or to the new first row when
// the first one went. An index out of range is ignored, and text in an open editor is dropped.
void TqmCustomFilterControl::RemoveRow(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= RowCount())
        return;
    closeEditor();
    m_rows.erase(m_rows.begin() + rowIndex);
    if (m_rows.empty()) {
        m_focusRow = -1;
        m_focusPart = TqmFilterPart::None;
    } else {
        m_focusRow = rowIndex > 0 ? rowIndex - 1 : 0;
        m_focusPart = TqmFilterPart::Item;
    }
    m_focusValue = 0;
    LayoutChanged();
    emit Changed();
}

// Empties the rows but keeps the items. Like AddCondition it emits no Changed, so
// ShowListConditions can reload a control silently.
void TqmCustomFilterControl::Clear()
{
    closeEditor();
    m_rows.clear();
    m_focusRow = -1;
    m_focusPart = TqmFilterPart::None;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    LayoutChanged();
}

// A control without rows counts as valid, because all_of is true for an empty range.
bool TqmCustomFilterControl::IsValid() const
{
    return std::all_of(m_rows.begin(), m_rows.end(), [](const auto& r) { return r->Ready(); });
}

// Holds back layout and repaint until the matching EndUpdate. Calls nest, and only the outermost
// EndUpdate lays out again; a surplus EndUpdate does nothing.
void TqmCustomFilterControl::BeginUpdate()
{
    ++m_lockCount;
}

void TqmCustomFilterControl::EndUpdate()
{
    if (m_lockCount > 0 && --m_lockCount == 0)
        LayoutChanged();
}

// Refreshes scroll ranges and picture after a change to rows or items. It does nothing while
// updates are held back or the drop-down is open, so whoever ends either state has to call it
// again, as EndUpdate and closeDropDown do.
void TqmCustomFilterControl::LayoutChanged()
{
    if (m_lockCount > 0 || (m_dropDown && m_dropDown->isVisible()))
        return;
    updateScroll();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// layout

int TqmCustomFilterControl::RowHeight() const
{
    const int fonts =
        qMax(QFontMetrics(FontItem).height(),
             qMax(QFontMetrics(FontCondition).height(), QFontMetrics(FontValue).height()));
    // A throw-away line edit tells how high an editor is in the current style, so that one opened
    // inside a row fits.
    const int editor = QLineEdit().sizeHint().height();
    // Half as much again plus 2 pixels: a tallest part of 20 gives a row of 32.
    return qMax(fonts, editor) * 3 / 2 + 2;
}

// The vertical scroll bar counts rows, not pixels. With row 3 on top and rows 32 high, row 5
// starts at 64; rows scrolled off get a negative top.
int TqmCustomFilterControl::rowTop(int row) const
{
    return (row - verticalScrollBar()->value()) * RowHeight();
}

// The placeholder appears only when both value and text are missing; a text kept beside a Null
// value is still shown.
QString TqmCustomFilterControl::valueText(const TqmValueInfo& v) const
{
    return v.Value.isNull() && v.ValueText.isEmpty() ? NullString : v.ValueText;
}

// Works out where each part of a row lies, in viewport coordinates with scrolling already taken
// off. Nothing is cached, so the result always follows the current texts, fonts, focus and hover.
TqmCustomFilterControl::RowLayout TqmCustomFilterControl::layoutRow(int rowIndex) const
{
    RowLayout l;
    const TqmCustomRowViewInfo& row = *m_rows.at(rowIndex);
    const int top = rowTop(rowIndex);
    const int h = RowHeight();
    const int x0 = -horizontalScrollBar()->value();
    const int zero = QFontMetrics(FontValue).horizontalAdvance(u'0');
    const int textH = QFontMetrics(FontItem).height() + 2;
    const int textTop = top + (h - textH) / 2;
    l.button = QRect(x0 + 14, textTop, 3 * zero, textH);
    l.item = QRect(x0 + 44, textTop, QFontMetrics(FontItem).horizontalAdvance(row.ItemText), textH);
    // QRect::right() is the last pixel inside, one less than left plus width. The 1 makes up for
    // that and the 8 is the gap: an item at 44 with a width of 50 ends at 93, and the operator
    // starts at 102.
    l.op = QRect(l.item.right() + 1 + 8, textTop,
                 QFontMetrics(FontCondition).horizontalAdvance(row.OperatorText), textH);
    int x = l.op.right() + 1 + 8;
    const QFontMetrics fm(FontValue);
    auto addText = [&](const QString& t) {
        const int w = fm.horizontalAdvance(t);
        l.texts.append({QRect(x, textTop, w, textH), t});
        x += w;
    };
    const int count = shownValueCount(row);
    const bool list = isList(row.Operator);
    if (list && count > 0)
        addText(QStringLiteral("( "));
    for (int i = 0; i < count; ++i) {
        // The focused value and the one under the mouse are at least 12 digits wide, which gives a
        // short or blank value room to be clicked. The parts to its right move along, so a
        // rectangle is good only for the focus and hover it was computed with.
        const bool wide =
            (m_focusRow == rowIndex && m_focusPart == TqmFilterPart::Value && m_focusValue == i) ||
            (m_hotRow == rowIndex && m_hotPart == TqmFilterPart::Value && m_hotValue == i);
        // Between may have fewer than two values stored; a missing one shows the placeholder.
        const QString text = i < row.Values.GetCount() ? valueText(row.Values.At(i)) : NullString;
        int w = fm.horizontalAdvance(text);
        if (wide)
            w = qMax(w, 12 * zero);
        l.values.append(QRect(x, textTop, w, textH));
        x += w;
        if (i + 1 < count) {
            if (row.Operator == Op::Between) {
                x += 4;
                addText(QStringLiteral("和"));
                x += 4;
            } else if (list) {
                addText(QStringLiteral(", "));
            } else {
                x += 4;
            }
        }
    }
    if (list && count > 0) {
        addText(QStringLiteral(" )"));
        x += 4;
        // Set for list operators only. For the others the rectangle stays null, which paintEvent
        // tests before it draws the plus button.
        l.addValue = QRect(x, textTop, kAddValueWidth, textH);
    }
    return l;
}

QRect TqmCustomFilterControl::PartRect(int row, TqmFilterPart part, int valueIndex) const
{
    // The button that adds a row stands on the line below the last row and belongs to none, so the
    // row argument is not looked at.
    if (part == TqmFilterPart::AddRow) {
        const int h = RowHeight();
        const int w = QFontMetrics(font()).horizontalAdvance(AddRowCaption) + 8;
        return QRect(-horizontalScrollBar()->value() + 24, rowTop(RowCount()) + (h - 22) / 2, w,
                     22);
    }
    if (row < 0 || row >= RowCount())
        return QRect();
    const RowLayout l = layoutRow(row);
    switch (part) {
    case TqmFilterPart::Button:
        return l.button;
    case TqmFilterPart::Item:
        return l.item;
    case TqmFilterPart::Operator:
        return l.op;
    case TqmFilterPart::Value:
        return valueIndex < l.values.size() ? l.values.at(valueIndex) : QRect();
    case TqmFilterPart::AddValue:
        return l.addValue;
    default:
        return QRect();
    }
}

// Finds the part under a point. The button below the rows is reported as row RowCount(), one past
// the last, which is also the row number the focus uses for it. On a miss the row is -1 and the
// part None.
bool TqmCustomFilterControl::hitTest(const QPoint& pos, int& row, TqmFilterPart& part,
                                     int& value) const
{
    value = 0;
    if (PartRect(-1, TqmFilterPart::AddRow).contains(pos)) {
        row = RowCount();
        part = TqmFilterPart::AddRow;
        return true;
    }
    for (int r = 0; r < RowCount(); ++r) {
        const RowLayout l = layoutRow(r);
        row = r;
        if (l.button.contains(pos))
            part = TqmFilterPart::Button;
        else if (l.item.contains(pos))
            part = TqmFilterPart::Item;
        else if (l.op.contains(pos))
            part = TqmFilterPart::Operator;
        else if (l.addValue.contains(pos))
            part = TqmFilterPart::AddValue;
        else {
            part = TqmFilterPart::None;
            for (int i = 0; i < l.values.size(); ++i)
                if (l.values.at(i).contains(pos)) {
                    part = TqmFilterPart::Value;
                    value = i;
                }
        }
        if (part != TqmFilterPart::None)
            return true;
    }
    row = -1;
    part = TqmFilterPart::None;
    return false;
}

// Sets both scroll ranges from the current rows. It has to run after anything that changes row
// count, text widths or viewport size, which LayoutChanged and resizeEvent see to.
void TqmCustomFilterControl::updateScroll()
{
    const int h = RowHeight();
    const int visible = qMax(1, viewport()->height() / h);
    // The extra line is the one of the add button: 10 rows with 4 visible allow a top row of up to
    // 7, which shows rows 7 to 9 and the button.
    verticalScrollBar()->setRange(0, qMax(0, RowCount() + 1 - visible));
    verticalScrollBar()->setPageStep(visible);
    int widest = 0;
    for (int r = 0; r < RowCount(); ++r) {
        const RowLayout l = layoutRow(r);
        int right = l.op.right();
        for (const QRect& v : l.values)
            right = qMax(right, v.right());
        right = qMax(right, l.addValue.right());
        // layoutRow has already taken the scroll offset off, so it is added back to get the true
        // width; otherwise the range would shrink as the user scrolls right.
        widest = qMax(widest, right + horizontalScrollBar()->value() + 16);
    }
    horizontalScrollBar()->setRange(0, qMax(0, widest - viewport()->width()));
    horizontalScrollBar()->setSingleStep(8);
}

void TqmCustomFilterControl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScroll();
}

// An open editor is a child widget placed over its value and would not follow the painted rows, so
// scrolling closes it and drops its text.
void TqmCustomFilterControl::scrollContentsBy(int, int)
{
    closeEditor();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// painting

void TqmCustomFilterControl::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (m_items.empty())
        return;
    const bool enabled = isEnabled();
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    QBrush dotted(palette().color(QPalette::Mid), Qt::Dense4Pattern);
    // The scroll value is itself the index of the top row, so painting starts there and stops at
    // the first row below the viewport.
    for (int r = verticalScrollBar()->value(); r < RowCount(); ++r) {
        const int top = rowTop(r);
        if (top > viewport()->height())
            break;
        const TqmCustomRowViewInfo& row = *m_rows.at(r);
        const RowLayout l = layoutRow(r);
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = l.button;
        button.text = QStringLiteral("...");
        button.state = enabled ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_None;
        style()->drawControl(QStyle::CE_PushButton, &button, &p, this);
        p.setFont(FontItem);
        p.setPen(enabled ? ColorItem : grey);
        p.drawText(l.item, Qt::AlignLeft | Qt::AlignVCenter, row.ItemText);
        p.setFont(FontCondition);
        p.setPen(enabled ? ColorCondition : grey);
        p.drawText(l.op, Qt::AlignLeft | Qt::AlignVCenter, row.OperatorText);
        p.setFont(FontValue);
        p.setPen(enabled ? ColorValue : grey);
        for (int i = 0; i < l.values.size(); ++i) {
            const QString text =
                i < row.Values.GetCount() ? valueText(row.Values.At(i)) : NullString;
            p.drawText(l.values.at(i), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        p.setPen(enabled ? palette().color(QPalette::Text) : grey);
        for (const auto& [rect, text] : l.texts)
            p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        if (!l.addValue.isNull()) {
            QStyleOptionButton plus;
            plus.initFrom(this);
            plus.rect = l.addValue;
            plus.text = QStringLiteral("+");
            plus.state = QStyle::State_Enabled | QStyle::State_Raised;
            style()->drawControl(QStyle::CE_PushButton, &plus, &p, this);
        }
        p.fillRect(QRect(0, top + RowHeight() - 1, viewport()->width(), 1), dotted);
    }
    const QRect add = PartRect(-1, TqmFilterPart::AddRow);
    QStyleOptionButton link;
    link.initFrom(this);
    link.rect = add;
    link.text = AddRowCaption;
    link.state = enabled ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_None;
    style()->drawControl(QStyle::CE_PushButton, &link, &p, this);
    // The editor and the drop-down hold the keyboard focus themselves while open, yet the frame
    // should still mark the part they belong to.
    const bool focused =
        hasFocus() || (m_editor && m_editor->hasFocus()) || (m_dropDown && m_dropDown->isVisible());
    if (focused && m_focusPart != TqmFilterPart::None) {
        const QRect r = PartRect(m_focusRow, m_focusPart, m_focusValue);
        p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 0, 0));
    }
}

// ---------------------------------------------------------------------------
// input

void TqmCustomFilterControl::SetFocus(int row, TqmFilterPart part, int valueIndex)
{
    // For the add button the row is RowCount(), so the scrolling below is skipped for it.
    m_focusRow = row;
    m_focusPart = part;
    m_focusValue = valueIndex;
    if (row >= 0 && row < RowCount()) {
        // Scroll by whole rows until the row shows.
        QScrollBar* v = verticalScrollBar();
        // With 4 rows visible from row 0, going to row 6 makes 6 - 4 + 1 = 3 the top row, so row 6
        // is the last one shown.
        const int visible = qMax(1, viewport()->height() / RowHeight());
        if (row < v->value())
            v->setValue(row);
        else if (row >= v->value() + visible)
            v->setValue(row - visible + 1);
    }
    viewport()->update();
}

void TqmCustomFilterControl::mousePressEvent(QMouseEvent* event)
{
    // While an editor or the drop-down is open the click is not used here. takeEditor writes to
    // the focused row and value, so the focus must not move before the editor is done.
    if (m_items.empty() || event->button() != Qt::LeftButton || m_editor ||
        (m_dropDown && m_dropDown->isVisible()))
        return;
    if (m_rejected) {
        m_rejected = false;
        return;
    }
    int row = -1, value = 0;
    TqmFilterPart part = TqmFilterPart::None;
    if (!hitTest(event->position().toPoint(), row, part, value))
        return;
    setFocus();
    SetFocus(row, part, value);
    act();
}

// Tracks the part under the mouse so that layoutRow can widen a hovered value. Without keyboard
// focus it works only when HotTrackOnUnfocused is set.
void TqmCustomFilterControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!hasFocus() && !HotTrackOnUnfocused)
        return;
    int row = -1, value = 0;
    TqmFilterPart part = TqmFilterPart::None;
    hitTest(event->position().toPoint(), row, part, value);
    // Repaints only when another part is hit, not on every move within the same one.
    if (row != m_hotRow || part != m_hotPart || value != m_hotValue) {
        m_hotRow = row;
        m_hotPart = part;
        m_hotValue = value;
        viewport()->update();
    }
}

void TqmCustomFilterControl::leaveEvent(QEvent*)
{
    m_hotRow = -1;
    m_hotPart = TqmFilterPart::None;
    viewport()->update();
}

// The parts of a row in the order the arrow and Tab keys visit them. The number is the value index
// and is 0 for parts that are no value; it has to equal m_focusValue for the searches in moveFocus
// and focusNextPrevChild to find the focused part.
QList<QPair<TqmFilterPart, int>> TqmCustomFilterControl::partsOf(int row) const
{
    QList<QPair<TqmFilterPart, int>> parts{
        {TqmFilterPart::Button, 0}, {TqmFilterPart::Item, 0}, {TqmFilterPart::Operator, 0}};
    const int count = shownValueCount(*m_rows.at(row));
    for (int i = 0; i < count; ++i)
        parts.append({TqmFilterPart::Value, i});
    if (isList(m_rows.at(row)->Operator))
        parts.append({TqmFilterPart::AddValue, 0});
    return parts;
}

// Moves within one row and stops at its ends. When the focused part is not in the list, indexOf
// gives -1, so a step right lands on the first part and a step left does nothing.
void TqmCustomFilterControl::moveFocus(int step)
{
    if (m_focusRow < 0 || m_focusRow >= RowCount())
        return;
    const auto parts = partsOf(m_focusRow);
    int at = int(parts.indexOf(qMakePair(m_focusPart, m_focusValue)));
    at += step;
    if (at < 0 || at >= parts.size())
        return;
    SetFocus(m_focusRow, parts.at(at).first, parts.at(at).second);
}

// With WantTabs set, Tab walks through the parts of a row and on to the next row, and backwards
// from the first part to the last part of the row above. With the focus on no row, or on the add
// button, Qt's usual move between widgets applies.
bool TqmCustomFilterControl::focusNextPrevChild(bool next)
{
    if (!WantTabs || m_focusRow < 0 || m_focusRow >= RowCount())
        return QAbstractScrollArea::focusNextPrevChild(next);
    const auto parts = partsOf(m_focusRow);
    const int at = int(parts.indexOf(qMakePair(m_focusPart, m_focusValue)));
    if (next && at + 1 < parts.size())
        SetFocus(m_focusRow, parts.at(at + 1).first, parts.at(at + 1).second);
    else if (next && m_focusRow + 1 < RowCount())
        SetFocus(m_focusRow + 1, TqmFilterPart::Button);
    else if (!next && at > 0)
        SetFocus(m_focusRow, parts.at(at - 1).first, parts.at(at - 1).second);
    else if (!next && m_focusRow > 0) {
        const auto prev = partsOf(m_focusRow - 1);
        SetFocus(m_focusRow - 1, prev.last().first, prev.last().second);
    }
    // True also when there was nowhere left to go: the focus then stays on the first or last part.
    return true;
}

void TqmCustomFilterControl::keyPressEvent(QKeyEvent* event)
{
    // A key the control does not use (Esc above all) goes on to its window,
    // which closes by it.
    if (m_items.empty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const auto mods = event->modifiers();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (WantTabs && !(mods & Qt::ControlModifier)) {
            focusNextPrevChild(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Insert && mods == Qt::NoModifier) {
        AddRow();
        return;
    }
    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier)) {
        removeFocused();
        return;
    }
    switch (key) {
    case Qt::Key_Left:
        moveFocus(-1);
        return;
    case Qt::Key_Right:
        moveFocus(1);
        return;
    case Qt::Key_Up:
        // The add button counts as the line below the last row, so Up from it returns to that row
        // and Down from the last row reaches it.
        if (m_focusPart == TqmFilterPart::AddRow && RowCount() > 0)
            SetFocus(RowCount() - 1, TqmFilterPart::Item);
        else if (m_focusRow > 0 && m_focusRow < RowCount())
            SetFocus(m_focusRow - 1, TqmFilterPart::Item);
        return;
    case Qt::Key_Down:
        if (RowCount() == 0)
            return;
        if (m_focusRow >= 0 && m_focusRow + 1 < RowCount())
            SetFocus(m_focusRow + 1, TqmFilterPart::Item);
        else if (m_focusRow == RowCount() - 1)
            SetFocus(RowCount(), TqmFilterPart::AddRow);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        act();
        return;
    default:
        break;
    }
    // Typing on a focused value opens its editor with that character in place of the old text.
    // Space never gets here, since it acts on the part like Enter.
    if (m_focusPart == TqmFilterPart::Value && !event->text().isEmpty() &&
        event->text().at(0).isPrint())
        openEditor(event->text(), true);
    else
        QAbstractScrollArea::keyPressEvent(event);
}

// On one of several list values only that value goes; on any other part, or on the last value
// left, the whole row goes.
void TqmCustomFilterControl::removeFocused()
{
    if (m_focusRow < 0 || m_focusRow >= RowCount())
        return;
    TqmCustomRowViewInfo& row = *m_rows.at(m_focusRow);
    if (m_focusPart == TqmFilterPart::Value && isList(row.Operator) && row.Values.GetCount() > 1) {
        closeEditor();
        row.Values.RemoveAt(m_focusValue);
        // Removing the last of 3 values leaves the focus index at 2, past the end, so it is pulled
        // back to 1.
        m_focusValue = qMin(m_focusValue, row.Values.GetCount() - 1);
        LayoutChanged();
        emit Changed();
        return;
    }
    RemoveRow(m_focusRow);
}

// Does what a click or Enter means for the focused part. mousePressEvent sets the focus first, so
// mouse and keyboard both come through here.
void TqmCustomFilterControl::act()
{
    if (m_focusPart == TqmFilterPart::AddRow) {
        AddRow();
        return;
    }
    if (m_focusRow < 0 || m_focusRow >= RowCount())
        return;
    TqmCustomRowViewInfo& row = *m_rows.at(m_focusRow);
    switch (m_focusPart) {
    case TqmFilterPart::Button: {
        QMenu menu(this);
        QAction* add = menu.addAction(QStringLiteral("添加更多条件"));
        menu.addSeparator();
        QAction* remove = menu.addAction(QStringLiteral("删除条件"));
        const QRect r = PartRect(m_focusRow, TqmFilterPart::Button);
        QAction* chosen = menu.exec(viewport()->mapToGlobal(r.bottomLeft()));
        if (chosen == add)
            AddRow();
        else if (chosen == remove)
            RemoveRow(m_focusRow);
        return;
    }
    case TqmFilterPart::Item: {
        QStringList captions;
        for (const auto& item : m_items)
            captions.append(item->Caption);
        // Tells dropDownChosen how to read the line picked, as the same list widget serves fields
        // and operators.
        m_dropKind = DropKind::Item;
        openDropDown(captions, row.ItemIndex, PartRect(m_focusRow, TqmFilterPart::Item));
        return;
    }
    case TqmFilterPart::Operator: {
        // Kept in a member because the choice arrives later as a line number, which dropDownChosen
        // looks up in this list.
        m_dropOperators = ItemOperators(row.Item->ConditionType);
        QStringList captions;
        for (Op op : m_dropOperators)
            captions.append(GetFilterOperatorText(op));
        m_dropKind = DropKind::Operator;
        openDropDown(captions, int(m_dropOperators.indexOf(row.Operator)),
                     PartRect(m_focusRow, TqmFilterPart::Operator));
        return;
    }
    case TqmFilterPart::Value:
        openEditor();
        return;
    case TqmFilterPart::AddValue:
        row.Values.Append();
        // Lay out before the focus moves and the editor opens, so that the scroll range already
        // covers the new value.
        LayoutChanged();
        SetFocus(m_focusRow, TqmFilterPart::Value, row.Values.GetCount() - 1);
        openEditor();
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// drop-downs

void TqmCustomFilterControl::openDropDown(const QStringList& texts, int current, const QRect& at)
{
    // Made on first use and then reused with new lines. The signals are connected only here, so a
    // choice is not reported once more for each opening.
    if (!m_dropDown) {
        m_dropDown = new QListWidget(this);
        m_dropDown->setWindowFlags(Qt::Popup);
        m_dropDown->installEventFilter(this);
        connect(m_dropDown, &QListWidget::itemActivated, this,
                [this](QListWidgetItem* item) { dropDownChosen(m_dropDown->row(item)); });
        connect(m_dropDown, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { dropDownChosen(m_dropDown->row(item)); });
    }
    m_dropDown->clear();
    m_dropDown->addItems(texts);
    // An operator that is not offered gives -1; the first line is then marked, so that the keys
    // have a place to start.
    m_dropDown->setCurrentRow(qMax(0, current));
    const int lineH = m_dropDown->sizeHintForRow(0) > 0 ? m_dropDown->sizeHintForRow(0) : 18;
    // At most 12 lines show without scrolling, which is just enough for the operators of a date
    // field.
    const int lines = qMin(12, int(texts.size()));
    int w = at.width();
    for (const QString& t : texts)
        w = qMax(w, m_dropDown->fontMetrics().horizontalAdvance(t) + 24);
    m_dropDown->resize(w, lines * lineH + 2 * m_dropDown->frameWidth());
    m_dropDown->move(viewport()->mapToGlobal(at.topLeft()));
    m_dropDown->show();
    m_dropDown->setFocus();
}

// Applies the line picked to the focused row. A new field moves the focus on to the operator, a
// new operator to the first value if it shows any, so the row can be filled in from left to right.
void TqmCustomFilterControl::dropDownChosen(int index)
{
    const int row = m_focusRow;
    // Closed before the row changes, because LayoutChanged does nothing while the list is visible.
    closeDropDown();
    if (row < 0 || row >= RowCount() || index < 0)
        return;
    if (m_dropKind == DropKind::Item) {
        SetRowItem(row, index);
        SetFocus(row, TqmFilterPart::Operator);
    } else if (index < m_dropOperators.size()) {
        SetRowOperator(row, m_dropOperators.at(index));
        if (shownValueCount(*m_rows.at(row)) > 0)
            SetFocus(row, TqmFilterPart::Value, 0);
    }
}

// Also the way out without a choice. The list is hidden before LayoutChanged is called, so the
// refresh held back while it was open now takes place.
void TqmCustomFilterControl::closeDropDown()
{
    if (m_dropDown && m_dropDown->isVisible())
        m_dropDown->hide();
    setFocus();
    LayoutChanged();
}

// ---------------------------------------------------------------------------
// value editors

void TqmCustomFilterControl::openEditor(const QString& startText, bool withText)
{
    // Only one editor is open at a time, and it always belongs to the focused value.
    if (m_focusRow < 0 || m_focusRow >= RowCount() || m_editor)
        return;
    TqmCustomRowViewInfo& row = *m_rows.at(m_focusRow);
    if (!row.Item)
        return;
    // The value may not be stored yet, as when Between has only one; it is created before a
    // reference to it is taken.
    while (row.Values.GetCount() <= m_focusValue)
        row.Values.Append();
    const TqmValueInfo& v = row.Values.At(m_focusValue);
    QRect r = PartRect(m_focusRow, TqmFilterPart::Value, m_focusValue);
    const int zero = QFontMetrics(FontValue).horizontalAdvance(u'0');
    // An editor is at least 12 digits wide plus 24 pixels, even over a short or blank value.
    r.setWidth(qMax(r.width(), 12 * zero) + 24);
    QWidget* editor = nullptr;
    switch (row.Item->ConditionType) {
    case TqmConditonType::ctReferList: {
        auto* lookup = new TqmLookupComboBox(viewport());
        lookup->Properties().AssignReferList(row.Item->ReferListKeyFieldNames,
                                             row.Item->ReferListColumns);
        // A text not in the list is a condition of its own.
        lookup->Properties().TextOutsideList = true;
        lookup->SetListSource(row.Item->ReferListDatasource.get());
        lookup->SetEditValue(v.Value);
        // A condition typed as free text has no key to select by, so its text is put back by hand.
        if (lookup->EditValue().isNull())
            lookup->LineEdit()->setText(v.ValueText);
        lookup->LineEdit()->installEventFilter(this);
        r.setWidth(qMax(r.width(), 160));
        editor = lookup;
        if (withText) {
            lookup->LineEdit()->clear();
            // The first character is sent as a key press rather than set as text, so the look-up
            // receives it the way it receives typing.
            QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, startText);
            QCoreApplication::sendEvent(lookup->LineEdit(), &typed);
        }
        break;
    }
    case TqmConditonType::ctBoolean: {
        auto* box = new QComboBox(viewport());
        box->addItems({kYes, kNo});
        // A value not set yet starts on yes, the first line.
        box->setCurrentIndex(v.Value.isNull() || VarToBoolean(v.Value) ? 0 : 1);
        box->installEventFilter(this);
        editor = box;
        break;
    }
    default: {
        auto* line = new QLineEdit(viewport());
        line->setText(withText ? startText : v.ValueText);
        if (row.Item->ConditionType == TqmConditonType::ctDate)
            line->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
        line->installEventFilter(this);
        editor = line;
        break;
    }
    }
    // Centred in the row by the editor's own height, which is usually not that of the text
    // rectangle.
    editor->setGeometry(r.x(), rowTop(m_focusRow) + (RowHeight() - editor->sizeHint().height()) / 2,
                        r.width(), editor->sizeHint().height());
    m_editor = editor;
    editor->show();
    editor->setFocus();
}

// Stores the editor's content in the focused value and closes the editor. It gives false only when
// the text was refused, and callers must then leave the focus where it is; with no editor open
// there is nothing to store and it gives true.
bool TqmCustomFilterControl::takeEditor()
{
    if (!m_editor || m_focusRow < 0 || m_focusRow >= RowCount())
        return true;
    QString text;
    QVariant lookupKey;
    bool isLookup = false;
    if (auto* lookup = qobject_cast<TqmLookupComboBox*>(m_editor.data())) {
        isLookup = true;
        lookupKey = lookup->EditValue();
        text = lookup->Text();
    } else if (auto* box = qobject_cast<QComboBox*>(m_editor.data()))
        text = box->currentText();
    else if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
        text = line->text();
    try {
        // A look-up with a key takes this branch. One without a key holds free text, which is
        // stored like that of a line edit.
        if (isLookup && !lookupKey.isNull()) {
            // The key is the value; the name is what the row shows.
            auto* lookup = static_cast<TqmLookupComboBox*>(m_editor.data());
            lookup->SetEditValue(lookupKey);
            SetValueText(m_focusRow, m_focusValue, lookup->Text());
            // SetValueText has just stored the name as the value too, so the key must be put in
            // after it, not before.
            m_rows.at(m_focusRow)->Values.At(m_focusValue).Value = lookupKey;
        } else {
            SetValueText(m_focusRow, m_focusValue, text);
        }
    } catch (const TqmException&) {
        // Refused: the editor stays open and the next click is not taken.
        m_rejected = true;
        m_editor->setFocus();
        return false;
    }
    closeEditor();
    return true;
}

// Closes the editor without storing anything; takeEditor calls it after storing, the other callers
// use it to drop the text.
void TqmCustomFilterControl::closeEditor()
{
    if (!m_editor)
        return;
    QWidget* editor = m_editor;
    // Cleared before the editor is hidden, because hiding and refocusing can lead back here, for
    // instance through scrollContentsBy; the second call then finds nothing to close.
    m_editor = nullptr;
    editor->removeEventFilter(this);
    editor->hide();
    // Deleted later, not at once: the call may come from eventFilter while the editor is still
    // being sent the very key that closes it.
    editor->deleteLater();
    m_rejected = false;
    setFocus();
    LayoutChanged();
}

// Watches the drop-down list and the open editor. True means the key is used up and the widget
// does not see it; anything else goes on to the widget.
bool TqmCustomFilterControl::eventFilter(QObject* watched, QEvent* event)
{
    if (m_dropDown && watched == m_dropDown) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Space) {
                dropDownChosen(m_dropDown->currentRow());
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                closeDropDown();
                return true;
            }
        } else if (event->type() == QEvent::Hide) {
            // The popup can also hide without a choice, as on a click outside it, and the control
            // needs the keyboard back then too.
            setFocus();
        }
        return false;
    }
    // A look-up passes its events through its inner line edit, where the filter was installed, so
    // both objects count as the editor.
    const bool fromEditor =
        m_editor && (watched == m_editor ||
                     (qobject_cast<TqmLookupComboBox*>(m_editor.data()) &&
                      watched == static_cast<TqmLookupComboBox*>(m_editor.data())->LineEdit()));
    if (!fromEditor)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            takeEditor();
            return true;
        case Qt::Key_Escape:
            closeEditor();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // With a modifier the key stays with the combo box, so that Alt+Down can open its
            // list.
            if (auto* box = qobject_cast<QComboBox*>(m_editor.data()); box && key->modifiers())
                return false;
            // Moves on only if the text was taken; a refused one keeps both editor and focus in
            // place.
            if (takeEditor()) {
                const int row = m_focusRow + (key->key() == Qt::Key_Up ? -1 : 1);
                if (row >= 0 && row < RowCount())
                    SetFocus(row, TqmFilterPart::Item);
            }
            return true;
        case Qt::Key_Tab:
            if (!WantTabs)
                return false;
            if (takeEditor())
                focusNextPrevChild(true);
            return true;
        case Qt::Key_Delete:
            if (key->modifiers() & Qt::ControlModifier) {
                // The editor goes first, because removeFocused may delete the value or row it
                // stands for.
                closeEditor();
                removeFocused();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        auto* focus = static_cast<QFocusEvent*>(event);
        // A look-up's own drop-down takes the focus for a while.
        if (focus->reason() != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Runs after the focus change is complete, when focusWidget() names the new
                    // holder. Focus that only moved within the editor keeps it open; focus gone
                    // elsewhere stores the text. By then the editor may already be closed, hence
                    // the first test.
                    if (m_editor && !m_editor->isAncestorOf(QApplication::focusWidget()) &&
                        QApplication::focusWidget() != m_editor)
                        takeEditor();
                },
                Qt::QueuedConnection);
    }
    return false;
}

// ---------------------------------------------------------------------------
// lists

void AddListFilterItems(TqmCustomFilterControl& control, const TqmListInfo& info,
                        TqmSession* session)
{
    QList<TqmListColumnInfo*> columns;
    for (TqmListColumnInfo* c : info.Columns())
        if (c->HasFilter && c->FilterType != TqmConditonType::ctNull)
            columns.append(c);
    // Stable, so columns with the same FilterOrder keep the order they have in the list.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const TqmListColumnInfo* a, const TqmListColumnInfo* b) {
                         return a->FilterOrder < b->FilterOrder;
                     });
    control.BeginUpdate();
    for (TqmListColumnInfo* c : columns) {
        TqmItemInfo* item = control.AddItem(c->ColumnID, c->Name, c->FilterType);
        // Only a refer list needs key fields, columns and rows of its own; without a session or a
        // query it gets no rows.
        if (c->FilterType != TqmConditonType::ctReferList)
            continue;
        item->ReferListKeyFieldNames = c->ReferListKeyFieldNames;
        item->ReferListColumns = c->ReferListColumns;
        if (session && !c->ReferSql.isEmpty())
            item->ReferListDatasource = session->ExecQuery(c->ReferSql, {}, true);
    }
    control.EndUpdate();
}

// Replaces the rows with the list's stored conditions. Items must have been added before, for
// instance by AddListFilterItems. Conditions without a column are left out, and no Changed is
// emitted.
void ShowListConditions(TqmCustomFilterControl& control, const TqmListInfo& info)
{
    control.BeginUpdate();
    control.Clear();
    for (const TqmListCondition* c : info.Conditions())
        if (c->Column)
            control.AddCondition(c->Column->ColumnID, c->Operator, c->ValuesArray());
    control.EndUpdate();
}

// Writes the rows back to the list, replacing all its conditions. Rows without an item, or whose
// field the list has no column for, are skipped. Rows are copied whether or not they are ready,
// and text still in an open editor is not part of them yet.
void FillListConditions(const TqmCustomFilterControl& control, TqmListInfo& info)
{
    info.ClearConditions();
    for (int r = 0; r < control.RowCount(); ++r) {
        const TqmCustomRowViewInfo* row = control.GetRow(r);
        if (!row->Item)
            continue;
        TqmListColumnInfo* column = info.GetColumnByID(row->Item->FieldID);
        if (!column)
            continue;
        auto condition = std::make_unique<TqmListCondition>();
        condition->Column = column;
        condition->ConditionType = row->Item->ConditionType;
        condition->Operator = row->Operator;
        // All stored values are copied, including those a relative date operator keeps but does
        // not show.
        for (int i = 0; i < row->Values.GetCount(); ++i)
            condition->AddValue(row->Values.GetValue(i));
        // release() gives up ownership, so the list information holds the condition from here on.
        info.AddCondition(condition.release());
    }
}
