/*
 * Builds a list window's quick filter bar from the list's column information, lays its captioned
 * editors out in two rows, and carries values between the editors and the list's conditions.
 * BuildQuickFilter fills and lays out the container, ApplyQuickFilterConditions reads it into
 * conditions plus a keyword, and SyncQuickFilterFromConditions writes conditions back. An item's
 * condition type tells which of its editors exists, and the item's switches dereference that
 * editor without testing it. The controls are children of the container's panel, but the items
 * delete them. In a date range, the period box and the two date edits update each other under a
 * shared guard flag.
 */
#include "qmQuickFilterItem.h"

#include "qmClock.h"
#include "qmDate.h"
#include "qmDateTimeTyping.h"
#include "qmFunc.h"
#include "qmListInfo.h"
#include "qmLookupComboBox.h"
#include "qmProgramStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QTableView>
#include <algorithm>

namespace {

constexpr int kEditorHeight = 22;

// The bar's editors: white, in a thin light grey frame that darkens under
// the pointer. Drawn by a style of the bar's own over the application's,
// shared by every editor of every bar (a style sheet on each editor made
// each a style of its own to build, polish and paint through).
class TqmBarEditorStyle : public QProxyStyle {
public:
    TqmBarEditorStyle()
        : QProxyStyle(new TqmProgramStyle)
    {
        // Widgets do not own a style set on them, so the application object does. When it goes,
        // the style goes too and the pointer in Shared turns null.
        setParent(qApp);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        switch (element) {
        case PE_PanelLineEdit:
            // The panel is drawn with its border included, which is why the separate frame
            // primitive below draws nothing.
            drawBox(option, painter);
            return;
        case PE_FrameLineEdit:
            return; // the box has it
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        if (control != CC_ComboBox) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        drawBox(option, painter);
        if (option->subControls & SC_ComboBoxArrow) {
            QStyleOption arrow(*option);
            arrow.rect = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
            // Clearing these states keeps the arrow looking the same while the box is pressed or
            // under the pointer.
            arrow.state &= ~(State_Sunken | State_MouseOver);
            QProxyStyle::drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
        }
    }

    // Inside the frame: the drop-down arrow in the last 16 pixels, the text
    // in the rest.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        if (control != CC_ComboBox)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        // A 120 by 22 box leaves an inner area from x 1 to 118. The arrow takes 103 to 118 and the
        // text of a plain combo box 4 to 102, so the two never overlap. The +1 is needed because
        // right() is the last pixel inside a QRect.
        const QRect inner = option->rect.adjusted(1, 1, -1, -1);
        switch (sub) {
        case SC_ComboBoxArrow:
            return QRect(inner.right() - kArrowWidth + 1, inner.top(), kArrowWidth, inner.height());
        case SC_ComboBoxEditField:
            // A date editor's line edit keeps a margin of its own.
            return inner.adjusted(qobject_cast<const QDateTimeEdit*>(widget) ? 0 : 3, 0,
                                  -kArrowWidth, 0);
        case SC_ComboBoxFrame:
            return option->rect;
        default:
            return QProxyStyle::subControlRect(control, option, sub, widget);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        // Matches the one pixel border that drawBox paints and subControlRect leaves free.
        if (metric == PM_DefaultFrameWidth || metric == PM_ComboBoxFrameWidth)
            return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    static TqmBarEditorStyle* Shared()
    {
        // A QPointer notices when the style is deleted with the application, so a later call makes
        // a new one instead of returning a dead pointer.
        static QPointer<TqmBarEditorStyle> style;
        if (!style)
            style = new TqmBarEditorStyle;
        return style;
    }

private:
    static constexpr int kArrowWidth = 16;

    static void drawBox(const QStyleOption* option, QPainter* painter)
    {
        const QRect r = option->rect;
        painter->fillRect(r, Qt::white);
        const QColor edge =
            (option->state & State_MouseOver) ? QColor(0x7F, 0x9D, 0xB9) : QColor(0xCC, 0xCC, 0xCC);
        // The edges are filled strips, one pixel thick, so they fall exactly inside the rectangle;
        // bottom() and right() are its last row and column.
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), edge);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), edge);
        painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), edge);
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), edge);
    }
};

// Gives an editor the bar's look.
void styleEditor(QWidget* editor)
{
    editor->setStyle(TqmBarEditorStyle::Shared());
    // Makes Qt repaint the editor when the pointer enters or leaves, without which the frame
    // colour chosen in drawBox could lag behind.
    editor->setAttribute(Qt::WA_Hover);
}

QFont captionFont()
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13); // 10 points
    return f;
}

QDate zeroDate()
{
    return ZeroDateTime().date();
}

QDateEdit* newDateEdit(QWidget* panel, const QDate& date)
{
    auto* edit = new QDateEdit(panel);
    styleEditor(edit);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The zero date is the empty edit.
    edit->setMinimumDate(zeroDate());
    // Qt shows this text in place of the value when the date equals the minimum, so the minimum
    // set above is what makes the zero date look blank. It is a space because an empty special
    // text switches the feature off.
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setCalendarPopup(true);
    // Typed dates read as in every date box; "至今天" leaves the start
    // empty, and a date typed there is a date too.
    TqmTypeDate(edit);
    edit->setDate(date);
    edit->resize(TqmDateRange::kDateWidth, kEditorHeight);
    edit->show();
    return edit;
}

// The blank edit reads as the zero date-time and any later date as midnight at the start of that
// day. This holds for the end of a range too, so the end value carries no time of day.
QDateTime dateOf(const QDateEdit* edit)
{
    const QDate d = edit->date();
    return d <= zeroDate() ? ZeroDateTime() : QDateTime(d, QTime(0, 0));
}

// An invalid value and the zero date-time both blank the edit; otherwise the time of day is
// dropped.
void setDateOf(QDateEdit* edit, const QDateTime& value)
{
    edit->setDate(!value.isValid() || IsZeroDateTime(value) ? zeroDate() : value.date());
}

} // namespace

// ---------------------------------------------------------------------------
// date range

const QList<QPair<QString, TqmFilterOperatorKind>>& TqmDateRange::Periods()
{
    using K = TqmFilterOperatorKind;
    // This table sets the order of the entries in the box and maps captions to kinds and back.
    // OperatorKind looks up by caption, so two entries must not share one.
    static const QList<QPair<QString, K>> periods = {
        {QStringLiteral("今天"), K::Today},     {QStringLiteral("明天"), K::Tomorrow},
        {QStringLiteral("昨天"), K::Yesterday}, {QStringLiteral("本周"), K::ThisWeek},
        {QStringLiteral("上周"), K::LastWeek},  {QStringLiteral("本月"), K::ThisMonth},
        {QStringLiteral("上月"), K::LastMonth}, {QStringLiteral("本年"), K::ThisYear},
        {QStringLiteral("去年"), K::LastYear},  {QStringLiteral("至今天"), K::InPast},
        {QStringLiteral("自定义"), K::Between}};
    return periods;
}

namespace {

// The period box: its drop-down a little wider than itself. The drop-down's
// list is made only when first opened, not with every list window.
class TqmPeriodComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        // Set before view() is called, because that call makes the drop-down. From here on style
        // changes take QComboBox's own path and reach it.
        m_popupMade = true;
        view()->setMinimumWidth(TqmDateRange::kComboWidth + 20);
        QComboBox::showPopup();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // Given the bar's style, Qt would make the drop-down at once to hand
        // it the style's item delegate. The bar's style is the application's
        // for drop-downs, so one not made yet is made as it is wanted then;
        // nothing else of the box is measured or placed by a layout yet.
        if (event->type() == QEvent::StyleChange && !m_popupMade) {
            QWidget::changeEvent(event);
            return;
        }
        QComboBox::changeEvent(event);
    }

private:
    bool m_popupMade = false;
};

} // namespace

TqmDateRange::TqmDateRange(QObject* owner, QWidget* panel)
    : QObject(owner)
    , FPanel(panel)
    , FDateCombobox(new TqmPeriodComboBox(panel))
{
    styleEditor(FDateCombobox);
    for (const auto& p : Periods())
        FDateCombobox->addItem(p.first);
    FDateCombobox->setMaxVisibleItems(12);
    FDateCombobox->resize(kComboWidth, kEditorHeight);
    // The period and both dates are set before any signal is connected, so the starting values
    // trigger neither periodChosen nor dateEdited.
    FDateCombobox->setCurrentText(QStringLiteral("本月"));
    FDateCombobox->show();
    QDateTime first, last;
    GetThisMonthDate(first, last);
    FDateEditStart = newDateEdit(panel, first.date());
    FDateEditEnd = newDateEdit(panel, last.date());
    connect(FDateCombobox, &QComboBox::currentIndexChanged, this, [this] { periodChosen(); });
    connect(FDateEditStart, &QDateEdit::dateChanged, this, [this] { dateEdited(); });
    connect(FDateEditEnd, &QDateEdit::dateChanged, this, [this] { dateEdited(); });
    SetLeft(0);
}

TqmDateRange::~TqmDateRange()
{
    // The three controls are children of the panel, not of this object, so without these deletes
    // they would stay on the bar after the range is gone.
    delete FDateCombobox;
    delete FDateEditStart;
    delete FDateEditEnd;
}

void TqmDateRange::periodChosen()
{
    // Setting the dates below fires dateChanged, and the flag makes dateEdited ignore it. Without
    // it the box would jump to the custom period as soon as a named one is picked.
    FIsHandleDateChange = true;
    const TqmFilterOperatorKind kind = OperatorKind();
    // The custom period has no dates of its own, so picking it leaves both edits alone. They also
    // stay unchanged when GetRangeDate returns false.
    if (kind != TqmFilterOperatorKind::Between) {
        QDateTime first = DateStart(), last = DateEnd();
        if (GetRangeDate(kind, first, last)) {
            SetDateStart(first);
            SetDateEnd(last);
        }
    }
    FIsHandleDateChange = false;
}

void TqmDateRange::dateEdited()
{
    // Only a date changed from outside this class's own updates gets past here, and it turns the
    // period into the custom one.
    if (FIsHandleDateChange)
        return;
    FIsHandleDateChange = true;
    SetOperatorKind(TqmFilterOperatorKind::Between);
    FIsHandleDateChange = false;
}

TqmFilterOperatorKind TqmDateRange::OperatorKind() const
{
    const QString text = FDateCombobox->currentText();
    for (const auto& p : Periods())
        if (p.first == text)
            return p.second;
    // A text missing from the table, such as that of a box with no current entry, reads as today.
    return TqmFilterOperatorKind::Today;
}

void TqmDateRange::SetOperatorKind(TqmFilterOperatorKind kind)
{
    // The old value is put back at the end rather than false, so a call made from dateEdited does
    // not lift the guard its caller still holds.
    const bool handling = FIsHandleDateChange;
    FIsHandleDateChange = true;
    QString caption = kind == TqmFilterOperatorKind::Between ? QStringLiteral("自定义")
                                                             : GetFilterOperatorText(kind);
    // A caption from the table wins over the general operator text, as the box holds only the
    // table's captions.
    for (const auto& p : Periods())
        if (p.second == kind)
            caption = p.first;
    const int index = FDateCombobox->findText(caption);
    // Showing the period here never recomputes the dates: the caller sets them.
    const QSignalBlocker block(FDateCombobox);
    // findText gives -1 for a caption the box does not hold, and that leaves the box without a
    // current entry.
    FDateCombobox->setCurrentIndex(index);
    FIsHandleDateChange = handling;
}

QDateTime TqmDateRange::DateStart() const
{
    return dateOf(FDateEditStart);
}

QDateTime TqmDateRange::DateEnd() const
{
    return dateOf(FDateEditEnd);
}

void TqmDateRange::SetDateStart(const QDateTime& value)
{
    setDateOf(FDateEditStart, value);
}

void TqmDateRange::SetDateEnd(const QDateTime& value)
{
    setDateOf(FDateEditEnd, value);
}

// Places all three controls edge to edge from the given x, and applies the stored top as well.
// SetTop relies on that and only stores its value before coming here.
void TqmDateRange::SetLeft(int value)
{
    FLeft = value;
    FDateCombobox->move(value, FTop);
    FDateEditStart->move(value + FDateCombobox->width(), FTop);
    FDateEditEnd->move(FDateEditStart->x() + FDateEditStart->width(), FTop);
}

void TqmDateRange::SetTop(int value)
{
    FTop = value;
    SetLeft(FLeft);
}

int TqmDateRange::Width() const
{
    return FDateCombobox->width() + FDateEditStart->width() + FDateEditEnd->width();
}

// ---------------------------------------------------------------------------
// refer check list

TqmReferListCheck::TqmReferListCheck(QObject* owner, QWidget* panel)
    : QObject(owner)
    , FPanel(panel)
{
}

TqmReferListCheck::~TqmReferListCheck()
{
    for (const auto& c : FCheckControls)
        delete c.second;
}

void TqmReferListCheck::LoadReferListCheck(const TqmDataSet* rows, const QString& keyField,
                                           const QString& nameField)
{
    if (!rows)
        return;
    // A negative index means the column is missing. The boxes are still made, with a blank caption
    // or an empty key.
    const int key = rows->FindField(keyField);
    const int name = rows->FindField(nameField);
    for (int r = 0; r < rows->RecordCount(); ++r) {
        auto* box =
            new QCheckBox(name < 0 ? QString() : VarToString(rows->ValueAt(r, name)), FPanel);
        box->setFont(captionFont());
        box->setAttribute(Qt::WA_TranslucentBackground);
        // The box is as wide as its caption plus 24 pixels, so a 40 pixel caption gives 64.
        // SetLeft and Width add these widths up to place the boxes in a row.
        box->resize(QFontMetrics(box->font()).horizontalAdvance(box->text()) + 24, kEditorHeight);
        box->show();
        // Boxes are appended, so a second load adds to those already there.
        FCheckControls.append({key < 0 ? QString() : VarToString(rows->ValueAt(r, key)), box});
    }
    SetLeft(FLeft);
}

void TqmReferListCheck::SetValues(const QVariantList& values)
{
    // Everything is unticked first, so the ticks afterwards come from the given values alone. Keys
    // that match no box are passed over.
    for (const auto& c : FCheckControls)
        c.second->setChecked(false);
    for (const QVariant& v : values) {
        const QString key = VarToString(v);
        // Null values read as the empty text and must not tick a box whose own key is empty.
        // SetCondition passes two nulls for a condition without values.
        if (key.isEmpty())
            continue;
        for (const auto& c : FCheckControls)
            if (c.first == key) {
                c.second->setChecked(true);
                // When several boxes share a key, only the first is ticked.
                break;
            }
    }
}

// The keys come in the order of the boxes, not in the order they were ticked or passed to
// SetValues.
QStringList TqmReferListCheck::values() const
{
    QStringList out;
    for (const auto& c : FCheckControls)
        if (c.second->isChecked())
            out.append(c.first);
    return out;
}

int TqmReferListCheck::ValueCount() const
{
    return int(values().size());
}

QVariant TqmReferListCheck::GetValue(int index) const
{
    // The index counts ticked boxes only. With boxes A, B and C and B unticked, index 1 gives C
    // and index 2 a null value.
    const QStringList v = values();
    return index >= 0 && index < v.size() ? QVariant(v.at(index)) : QVariant();
}

void TqmReferListCheck::SetLeft(int value)
{
    FLeft = value;
    int x = value;
    for (const auto& c : FCheckControls) {
        c.second->move(x, FTop);
        // A gap follows the last box as well, and Width counts it the same way.
        x += c.second->width() + kGap;
    }
}

void TqmReferListCheck::SetTop(int value)
{
    FTop = value;
    SetLeft(FLeft);
}

int TqmReferListCheck::Width() const
{
    int w = 0;
    for (const auto& c : FCheckControls)
        w += c.second->width() + kGap;
    return w;
}

// ---------------------------------------------------------------------------
// item

TqmQuickFilterItem::TqmQuickFilterItem(QObject* owner, QWidget* panel)
    : QObject(owner)
    , FPanel(panel)
    , FCaption(new QLabel(panel))
{
    FCaption->setFont(captionFont());
    FCaption->setAttribute(Qt::WA_TranslucentBackground);
    FCaption->show();
}

TqmQuickFilterItem::~TqmQuickFilterItem()
{
    delete FCaption;
    delete m_text;
    // This runs before the members are destroyed, so the look-up goes before the rows the item
    // keeps for it. The date range and check list are held by smart pointers and delete their own
    // controls.
    delete m_lookup;
}

// For an item with several controls this is just the first: the period box of a date range, or the
// first check box. A check list without boxes gives null.
QWidget* TqmQuickFilterItem::ItemControl() const
{
    if (m_text)
        return m_text;
    if (m_lookup)
        return m_lookup;
    if (m_date)
        return m_date->DateComboboxControl();
    if (m_check && !m_check->CheckControls().isEmpty())
        return m_check->CheckControls().first().second;
    return nullptr;
}

TqmFilterOperatorKind TqmQuickFilterItem::Operator() const
{
    switch (FConditionType) {
    case TqmConditonType::ctReferListCheck:
        return TqmFilterOperatorKind::InList;
    case TqmConditonType::ctDate:
        return m_date->OperatorKind();
    default:
        return TqmFilterOperatorKind::Equal;
    }
}

int TqmQuickFilterItem::ValueCount() const
{
    switch (FConditionType) {
    case TqmConditonType::ctReferListCheck:
        return m_check->ValueCount();
    case TqmConditonType::ctDate:
        // The start and the end, which GetValue returns for index 0 and 1.
        return 2;
    default:
        return 1;
    }
}

bool TqmQuickFilterItem::ValueIsNull() const
{
    switch (FConditionType) {
    case TqmConditonType::ctText:
        return m_text->text().isEmpty();
    case TqmConditonType::ctReferList:
        return VarIsNullEmpty(m_lookup->EditValue());
    case TqmConditonType::ctReferListCheck:
        return m_check->ValueCount() == 0;
    default:
        // A date item never counts as null, even with both edits blank, so it takes part in every
        // ApplyQuickFilterConditions run.
        return false;
    }
}

QVariant TqmQuickFilterItem::GetValue(int index) const
{
    switch (FConditionType) {
    case TqmConditonType::ctText:
        return m_text->text();
    case TqmConditonType::ctReferList:
        return m_lookup->EditValue();
    case TqmConditonType::ctReferListCheck:
        return m_check->GetValue(index);
    case TqmConditonType::ctDate:
        return index == 0 ? m_date->DateStart() : m_date->DateEnd();
    default:
        return QVariant();
    }
}

// Shows a condition in the item's editor. The operator matters to the look-up and date kinds; a
// text box or check list just takes the values.
void TqmQuickFilterItem::SetCondition(TqmFilterOperatorKind op, QVariantList values)
{
    using K = TqmFilterOperatorKind;
    // Two nulls stand in for a missing value list, so first() below has something to read and text
    // boxes and check lists are emptied.
    if (values.isEmpty())
        values << QVariant() << QVariant();
    switch (FConditionType) {
    case TqmConditonType::ctText:
        m_text->setText(VarToString(values.first()));
        break;
    case TqmConditonType::ctReferList:
        // With other operators the look-up keeps what it shows. Of several values only the first
        // is used.
        if (op == K::Equal || op == K::Between || op == K::InList)
            m_lookup->SetEditValue(values.first());
        break;
    case TqmConditonType::ctReferListCheck:
        m_check->SetValues(values);
        break;
    case TqmConditonType::ctDate: {
        m_date->SetOperatorKind(op);
        QDateTime first, last;
        // A single day becomes a range that starts and ends on it.
        if (op == K::Equal) {
            first = last = VarToDateTime1(values.first());
        } else if (!GetRangeDate(op, first, last)) {
            // Reached only when GetRangeDate cannot work the range out; for periods it can, the
            // condition's stored values are not used. value(1) gives a null when the condition has
            // just one value.
            first = VarToDateTime1(values.value(0));
            last = VarToDateTime1(values.value(1));
        }
        // The dates follow the condition without making it "自定义".
        const QSignalBlocker a(m_date->DateEditStartControl());
        const QSignalBlocker b(m_date->DateEditEndControl());
        m_date->SetDateStart(first);
        m_date->SetDateEnd(last);
        break;
    }
    default:
        break;
    }
}

// The date range and check list are asked first because ItemControl would give the width of their
// first control alone.
int TqmQuickFilterItem::editorWidth() const
{
    if (m_date)
        return m_date->Width();
    if (m_check)
        return m_check->Width();
    if (QWidget* editor = ItemControl())
        return editor->width();
    return 0;
}

void TqmQuickFilterItem::placeEditor()
{
    // The editor starts where the caption text ends, so an item's left edge plus its caption width
    // is the editor's x. LayoutItem uses this to line editors up.
    const int x = FLeft + CaptionWidth();
    if (m_date) {
        m_date->SetTop(FTop);
        m_date->SetLeft(x);
    } else if (m_check) {
        m_check->SetTop(FTop);
        m_check->SetLeft(x);
    } else if (QWidget* editor = ItemControl()) {
        editor->move(x, FTop);
    }
}

void TqmQuickFilterItem::SetLeft(int value)
{
    FLeft = value;
    FCaption->move(value, FCaption->y());
    placeEditor();
}

void TqmQuickFilterItem::SetTop(int value)
{
    FTop = value;
    // The caption sits 4 pixels lower than the editor's top edge.
    FCaption->move(FCaption->x(), value + 4);
    placeEditor();
}

int TqmQuickFilterItem::Width() const
{
    return CaptionWidth() + editorWidth();
}

void TqmQuickFilterItem::SetWidth(int value)
{
    // The width covers the caption too: with a 50 pixel caption, 200 makes the look-up 150 wide.
    // Items without a look-up ignore the call.
    if (m_lookup)
        m_lookup->resize(value - CaptionWidth(), m_lookup->height());
}

int TqmQuickFilterItem::CaptionWidth() const
{
    return QFontMetrics(FCaption->font()).horizontalAdvance(FCaption->text());
}

// ---------------------------------------------------------------------------
// container

TqmQuickFilterContainer::TqmQuickFilterContainer(QObject* owner, QWidget* panelParent)
    : QObject(owner)
    , FPanel(new QWidget(panelParent))
{
    FPanel->setObjectName(QStringLiteral("QuickFilterPanel"));
    // The panel has no width until LayoutItem measures the items.
    FPanel->setFixedSize(0, kPanelHeight);
}

TqmQuickFilterContainer::~TqmQuickFilterContainer()
{
    FQuickFilterItems.clear();
}

TqmQuickFilterItem* TqmQuickFilterContainer::addItem(const QString& name, const QString& fieldID,
                                                     TqmConditonType type)
{
    // The item gets no QObject parent, as the container's smart pointer is its owner. The raw
    // pointer returned stays good when items are sorted, since only the smart pointers move, and
    // ends with ClearItems.
    auto item = std::make_unique<TqmQuickFilterItem>(nullptr, FPanel);
    item->FCaption->setText(name + QStringLiteral(":"));
    item->FCaption->adjustSize();
    item->FColumnID = fieldID;
    item->FConditionType = type;
    FQuickFilterItems.push_back(std::move(item));
    return FQuickFilterItems.back().get();
}

TqmDataSetPtr TqmQuickFilterContainer::loadRows(const QString& sql) const
{
    // Without a loader the rows are null, which a check list takes as having no boxes.
    return ReferRowsLoader ? ReferRowsLoader(sql) : nullptr;
}

TqmQuickFilterItem* TqmQuickFilterContainer::AddTextFilterItem(const QString& name,
                                                               const QString& fieldID)
{
    TqmQuickFilterItem* item = addItem(name, fieldID, TqmConditonType::ctText);
    item->m_text = new QLineEdit(FPanel);
    styleEditor(item->m_text);
    item->m_text->resize(TqmQuickFilterItem::kEditorWidth, kEditorHeight);
    item->m_text->show();
    item->SetLeft(0);
    return item;
}

TqmQuickFilterItem* TqmQuickFilterContainer::AddReferListFilterItem(
    const QString& name, const QString& fieldID, const QString& referListKeyFieldNames,
    const QString& referListColumns, const QString& referSql)
{
    TqmQuickFilterItem* item = addItem(name, fieldID, TqmConditonType::ctReferList);
    auto* lookup = new TqmLookupComboBox(FPanel);
    lookup->Properties().AssignReferList(referListKeyFieldNames, referListColumns);
    item->m_lookup = lookup;
    // Either the rows are fetched later through a loader handed to the look-up, or they are read
    // now, while the bar is being built.
    if (ReadReferRowsWhenWanted) {
        lookup->SetListSource(nullptr);
        // The loader and the SQL are captured by value, so the look-up does not refer back to the
        // container. Replacing ReferRowsLoader afterwards does not affect this item.
        lookup->SetListSourceLoader([loader = ReferRowsLoader, referSql]() -> TqmDataSetPtr {
            return loader ? loader(referSql) : nullptr;
        });
    } else {
        // The item holds on to the rows because the look-up is given only a raw pointer to them.
        item->m_referRows = loadRows(referSql);
        lookup->SetListSource(item->m_referRows.get());
    }
    lookup->resize(TqmQuickFilterItem::kEditorWidth, kEditorHeight);
    lookup->show();
    item->SetLeft(0);
    return item;
}

TqmQuickFilterItem* TqmQuickFilterContainer::AddReferListCheckFilterItem(const QString& name,
                                                                         const QString& fieldID,
                                                                         const QString& keyField,
                                                                         const QString& nameField,
                                                                         const QString& referSql)
{
    TqmQuickFilterItem* item = addItem(name, fieldID, TqmConditonType::ctReferListCheck);
    item->m_check = std::make_unique<TqmReferListCheck>(nullptr, FPanel);
    // The rows can go at the end of this function, as each check box has its own copy of the key
    // and caption.
    const TqmDataSetPtr rows = loadRows(referSql);
    item->m_check->LoadReferListCheck(rows.get(), keyField, nameField);
    item->SetLeft(0);
    return item;
}

TqmQuickFilterItem* TqmQuickFilterContainer::AddDateFilterItem(const QString& name,
                                                               const QString& fieldID)
{
    TqmQuickFilterItem* item = addItem(name, fieldID, TqmConditonType::ctDate);
    item->m_date = std::make_unique<TqmDateRange>(nullptr, FPanel);
    item->SetLeft(0);
    return item;
}

TqmQuickFilterItem* TqmQuickFilterContainer::GetQuickFilterItemByID(const QString& fieldID) const
{
    // The first item with the ID wins if several share it, and an unknown ID gives null.
    for (const auto& item : FQuickFilterItems)
        if (item->ColumnID() == fieldID)
            return item.get();
    return nullptr;
}

void TqmQuickFilterContainer::ClearItems()
{
    // Deletes the items and with them their controls. The panel keeps its old size until the next
    // LayoutItem.
    FQuickFilterItems.clear();
}

void TqmQuickFilterContainer::ItemSort()
{
    // Date ranges come first, then check lists, then everything else. The sort is stable, so items
    // of a group keep the order they were added in and the keyword box, added last by
    // BuildQuickFilter, stays last.
    const auto group = [](const std::unique_ptr<TqmQuickFilterItem>& item) {
        switch (item->ConditionType()) {
        case TqmConditonType::ctDate:
            return 0;
        case TqmConditonType::ctReferListCheck:
            return 1;
        default:
            return 2;
        }
    };
    std::stable_sort(FQuickFilterItems.begin(), FQuickFilterItems.end(),
                     [&](const auto& a, const auto& b) { return group(a) < group(b); });
}

// Fills the bar column by column. A column has one item in the top row and one below it, plus a
// second one in the bottom row if it fits under the top item's width. newColumn and bottomOpen
// tell which of these places the current item gets.
void TqmQuickFilterContainer::LayoutItem()
{
    ItemSort();
    int columnStart = 0;
    int topEnd = 0;
    int bottomEnd = 0;
    int captionWidth = 0;
    bool newColumn = true;
    bool bottomOpen = false;
    const int count = int(FQuickFilterItems.size());
    for (int i = 0; i < count; ++i) {
        TqmQuickFilterItem* item = FQuickFilterItems.at(i).get();
        TqmQuickFilterItem* next = i + 1 < count ? FQuickFilterItems.at(i + 1).get() : nullptr;
        if (newColumn) {
            // The wider caption of the pair sets where both editors start. With captions of 40 and
            // 60 pixels in the first column, the items begin at x 30 and 10 and both editors at
            // 70.
            captionWidth =
                next ? std::max(item->CaptionWidth(), next->CaptionWidth()) : item->CaptionWidth();
            item->SetTop(kTopRow);
            item->SetLeft(columnStart + 10 + captionWidth - item->CaptionWidth());
            topEnd = item->Left() + item->Width();
            newColumn = false;
            bottomOpen = true;
        } else if (bottomOpen) {
            item->SetTop(kBottomRow);
            item->SetLeft(columnStart + 10 + captionWidth - item->CaptionWidth());
            bottomEnd = item->Left() + item->Width();
            // Looks ahead at whether the next item fits beside this one. With the top row ending
            // at 400 and this item at 150, a 200 wide item needs 360 and stays in the column. A
            // 250 wide one needs 410, so a new column starts at 400.
            if (next && next->Width() + bottomEnd + 10 > topEnd) {
                columnStart = std::max(topEnd, bottomEnd);
                newColumn = true;
            } else {
                bottomOpen = false;
            }
        } else {
            item->SetTop(kBottomRow);
            // The second bottom item is set flush with the right end of the top one, so both rows
            // end at the same x and the next column starts there.
            item->SetLeft(topEnd - item->Width());
            columnStart = topEnd;
            bottomEnd = topEnd;
            newColumn = true;
        }
    }
    // The larger end is right even when the last column has only a top item. bottomEnd then still
    // belongs to the column before, which ends no further right than the last one starts.
    FPanel->setFixedSize(std::max(topEnd, bottomEnd), kPanelHeight);
    // The bar around the panel, and what holds the bar, learn its new width
    // now. Left to Qt, a bar on a page behind another tab (a window's second
    // page, loaded as the window opens) lays itself out only once shown, and
    // the page first lays the bar out at the panel's old width: the dates and
    // the buttons after them stick out of it. Each layout brought up to date
    // marks the one above it stale, so they are taken from the panel out.
    for (QWidget* holder = FPanel->parentWidget(); holder; holder = holder->parentWidget()) {
        if (QLayout* layout = holder->layout())
            layout->activate();
        // The window's own layout is still brought up to date, but nothing beyond it, even if the
        // window has a parent.
        if (holder->isWindow())
            break;
    }
}

// ---------------------------------------------------------------------------
// the list windows' operations

void BuildQuickFilter(TqmQuickFilterContainer& container, const TqmListInfo& info)
{
    // Painting is held back until all items are made and placed. Items already in the container
    // are kept, so a rebuild needs ClearItems first.
    container.Panel()->setUpdatesEnabled(false);
    for (const TqmListColumnInfo* c : info.Columns()) {
        if (!c->IsQuickFilter || !c->HasFilter)
            continue;
        switch (c->FilterType) {
        case TqmConditonType::ctReferList:
            container.AddReferListFilterItem(c->Name, c->ColumnID, c->ReferListKeyFieldNames,
                                             c->ReferListColumns, c->ReferSql);
            break;
        case TqmConditonType::ctReferListCheck:
            container.AddReferListCheckFilterItem(c->Name, c->ColumnID, c->ReferListKeyFieldNames,
                                                  c->ReferListNameField, c->ReferSql);
            break;
        case TqmConditonType::ctDate:
            container.AddDateFilterItem(c->Name, c->ColumnID);
            break;
        // Columns of other filter types get no editor of their own.
        default:
            break;
        }
    }
    container.AddTextFilterItem(TqmQuickFilterContainer::AllTextCaption(),
                                TqmQuickFilterContainer::AllTextID());
    container.LayoutItem();
    container.Panel()->setUpdatesEnabled(true);
}

QString ApplyQuickFilterConditions(const TqmQuickFilterContainer& container, TqmListInfo& info)
{
    // The old conditions go first, so the list ends up with just what the bar holds now. An item
    // left empty adds no condition and so no restriction.
    info.ClearConditions();
    QString keyword;
    for (const auto& item : container.QuickFilterItems()) {
        if (item->ColumnID() == TqmQuickFilterContainer::AllTextID()) {
            // The text of the keyword box belongs to no single column, so it is returned to the
            // caller instead of becoming a condition.
            keyword = VarToString(item->GetValue(0));
            continue;
        }
        if (item->ValueIsNull())
            continue;
        auto condition = std::make_unique<TqmListCondition>();
        condition->Column = info.GetColumnByID(item->ColumnID());
        // An ID the list does not know is passed over, and the unfinished condition is freed with
        // its smart pointer.
        if (!condition->Column)
            continue;
        condition->ConditionType = item->ConditionType();
        // The number of values depends on the kind: one for a look-up, two for a date range, one
        // per ticked box for a check list.
        for (int i = 0; i < item->ValueCount(); ++i)
            condition->AddValue(item->GetValue(i));
        condition->Operator = item->Operator();
        // release() gives the condition up, so from here it belongs to the list information.
        info.AddCondition(condition.release());
    }
    return keyword;
}

void SyncQuickFilterFromConditions(TqmQuickFilterContainer& container, const TqmListInfo& info)
{
    // Only items whose column has a condition are written. The others, the keyword box among them,
    // keep what they show.
    for (const TqmListCondition* c : info.Conditions()) {
        if (!c->Column)
            continue;
        if (TqmQuickFilterItem* item = container.GetQuickFilterItemByID(c->Column->ColumnID))
            item->SetCondition(c->Operator, c->Values());
    }
    container.Panel()->update();
}
