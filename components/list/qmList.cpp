#include "qmList.h"

#include "qmAppEnv.h"
#include "qmConditionSql.h"
#include "qmSession.h"
#include "qmSqlDialect.h"
#include "qmTextWidthBound.h"
#include "qmWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <vector>

namespace {

// Colours of the list (the definitions' colours are blue in the high byte).
const QColor kOddBack(0xFF, 0xFF, 0xFF);
const QColor kEvenBack(0xDE, 0xEB, 0xFB);
const QColor kSelectBack(0xD7, 0xFF, 0xDC);
const QColor kFooterBack(0xDE, 0xEB, 0xFB);
const QColor kRowText(0x2C, 0x2C, 0x2C);
const QColor kGridText(0x3C, 0x3C, 0x3C);
const QColor kGridLine(0xBF, 0xDF, 0xFF);
const QColor kFooterText(0x80, 0x40, 0x00);
constexpr int kRowHeight = 22;
constexpr int kFooterHeight = 22;
constexpr int kIndicatorWidth = 26;

QFont gridFont()
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(15); // 11 points on a 96 dpi screen
    return f;
}

QFont smallFont(bool bold = false)
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13); // 10 points
    f.setBold(bold);
    return f;
}

TqmFieldType selectType(const TqmListColumnInfo& column)
{
    const TqmListFieldInfo* field = column.Field();
    return field->SelectFieldType ? field->SelectFieldType->DataType : TqmFieldType::String;
}

QString fieldText(const QString& expr)
{
    return QStringLiteral("COALESCE(%1,'')").arg(expr);
}

QString castText(const QString& expr)
{
    return QStringLiteral("COALESCE(CAST(%1 AS VARCHAR(40)),'')").arg(expr);
}

// Paints the rows itself: odd and even backgrounds, the select colour, and
// horizontal grid lines only. A list's first paint is mostly its cells, so
// each costs one layout of its text where it can: a left-aligned text that
// surely fits its cell is drawn without being measured first; any other is
// measured, cut with an ellipsis only when wider than the cell, and drawn at
// its place. An empty cell lays out nothing.
class TqmListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The select colour only while the grid has the focus.
        const bool selected =
            (option.state & QStyle::State_Selected) && option.widget && option.widget->hasFocus();
        painter->fillRect(option.rect,
                          selected ? kSelectBack : (index.row() % 2 == 0 ? kOddBack : kEvenBack));
        const QString text = index.data().toString();
        if (!text.isEmpty()) {
            painter->save();
            const QVariant font = index.data(Qt::FontRole);
            painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
            const QVariant color = index.data(Qt::ForegroundRole);
            painter->setPen(color.isValid() ? color.value<QColor>() : kRowText);
            const QRect box = option.rect.adjusted(3, 0, -3, -1);
            const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
            const TqmTextWidthBound& bound = TqmTextWidthBound::For(painter->font());
            const QFontMetricsF& fm = bound.Metrics();
            const qreal baseline = box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
            const bool fits = bound.SurelyFits(text, box.width());
            if (fits && (align & (Qt::AlignRight | Qt::AlignHCenter))) {
                // Aligned by the one layout that draws it, on the same
                // baseline as every other cell.
                painter->drawText(
                    QRectF(box.left(), baseline - fm.ascent(), box.width(), fm.height()),
                    int((align & (Qt::AlignRight | Qt::AlignHCenter)) | Qt::AlignTop |
                        Qt::TextSingleLine | Qt::TextDontClip),
                    text);
                painter->restore();
                drawGridLine(painter, option.rect);
                return;
            }
            QString shown = text;
            qreal x = box.left();
            if (!fits) {
                qreal width = fm.horizontalAdvance(text);
                if (width > box.width()) {
                    shown = fm.elidedText(text, Qt::ElideRight, box.width());
                    width = fm.horizontalAdvance(shown);
                }
                if (align & Qt::AlignRight)
                    x = box.left() + box.width() - width;
                else if (align & Qt::AlignHCenter)
                    x = box.left() + (box.width() - width) / 2;
            }
            painter->drawText(QPointF(x, baseline), shown);
            painter->restore();
        }
        drawGridLine(painter, option.rect);
    }

private:
    // The bottom grid line, a pixel high: filled, not stroked with a pen.
    static void drawGridLine(QPainter* painter, const QRect& cell)
    {
        painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), kGridLine);
    }
};

// The row numbers. The header is as wide as its widest section, which Qt
// measures one section after another, making each one's font anew: a
// thousand rows cost the opening of a list more than all its other widgets.
// Numbers as long take the same room, so each length is measured once.
class TqmRowNumberHeader : public QHeaderView {
public:
    explicit TqmRowNumberHeader(QWidget* parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        // As the grid's own row header.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        const qsizetype length =
            model() ? model()->headerData(logicalIndex, orientation()).toString().size() : 0;
        const auto known = m_sizes.constFind(length);
        if (known != m_sizes.cend())
            return *known;
        const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        m_sizes.insert(length, size);
        return size;
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_sizes.clear();
        QHeaderView::changeEvent(event);
    }

private:
    mutable QHash<qsizetype, QSize> m_sizes;
};

// Shows "行" over the row numbers.
class TqmCornerPainter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        QPainter p(button);
        QStyleOptionHeader opt;
        opt.initFrom(button);
        opt.rect = button->rect();
        opt.text = QStringLiteral("行");
        opt.textAlignment = Qt::AlignCenter;
        opt.position = QStyleOptionHeader::OnlyOneSection;
        button->style()->drawControl(QStyle::CE_Header, &opt, &p, button);
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// the footer: the summary values under their columns

class TqmListFooter : public QWidget {
public:
    TqmListFooter(QTableView* grid, TqmListView* view, QWidget* parent)
        : QWidget(parent)
        , m_grid(grid)
        , m_view(view)
    {
        setFixedHeight(kFooterHeight);
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
                qOverload<>(&QWidget::update));
        connect(grid->horizontalHeader(), &QHeaderView::sectionMoved, this,
                qOverload<>(&QWidget::update));
        connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                qOverload<>(&QWidget::update));
        // The sums are read once the new rows are on the screen: on a list of
        // a busy year they cost more than its first page.
        connect(view, &TqmListView::DataLoaded, this, [this] {
            update();
            QMetaObject::invokeMethod(this, &TqmListFooter::readSums, Qt::QueuedConnection);
        });
    }

    // The text of a column's footer cell, empty for a column without a sum.
    QString CellText(int column) const
    {
        const TqmListInfo* info = m_view->ListInfo();
        if (!m_view->SummaryRead())
            return QString();
        const TqmDataSet* sums = m_view->SummaryDataSet();
        if (!info || !sums || sums->IsEmpty() || column >= info->Columns().size())
            return QString();
        const TqmListColumnInfo* c = info->Columns().at(column);
        const int field = sums->FindField(c->FieldID);
        if (c->Summary.isEmpty() || field < 0)
            return QString();
        const double value = VarToDouble(sums->ValueAt(0, field));
        return c->SummaryFormat.isEmpty() ? QString::number(value)
                                          : FormatFloat(c->SummaryFormat, value);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kFooterBack);
        const TqmListInfo* info = m_view->ListInfo();
        if (!info)
            return;
        const int left = m_grid->frameWidth() + m_grid->verticalHeader()->width();
        p.setClipRect(QRect(left, 0, width() - left, height()));
        p.setFont(smallFont());
        p.setPen(kFooterText);
        const QHeaderView* header = m_grid->horizontalHeader();
        for (int i = 0; i < info->Columns().size(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString text = CellText(i);
            if (text.isEmpty())
                continue;
            const QRect cell(left + header->sectionViewportPosition(i), 0, header->sectionSize(i),
                             height());
            const bool isString = selectType(*info->Columns().at(i)) == TqmFieldType::String;
            p.drawText(cell.adjusted(2, 2, -2, -2),
                       int((isString ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter), text);
        }
    }

private:
    void readSums()
    {
        if (m_view->SummaryRead())
            return;
        try {
            m_view->SummaryDataSet();
        } catch (const TqmException& e) {
            TqmWindows::GetWindows().ShowMessage(e.message());
        }
        update();
    }

    QTableView* m_grid;
    TqmListView* m_view;
};

// ---------------------------------------------------------------------------
// model

TqmListModel::TqmListModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_boldGridFont(gridFont())
    , m_rowNumberFont(smallFont())
    , m_currentRowNumberFont(smallFont(true))
{
    m_boldGridFont.setBold(true);
}

void TqmListModel::SetListInfo(const TqmListInfo* info)
{
    beginResetModel();
    m_info = info;
    m_dataSet = nullptr;
    m_types.clear();
    m_fetched = 0;
    endResetModel();
}

void TqmListModel::SetDataSet(const TqmDataSet* dataSet)
{
    beginResetModel();
    m_dataSet = dataSet;
    m_fieldIndex.clear();
    m_types.clear();
    if (m_info && dataSet)
        for (const TqmListColumnInfo* c : m_info->Columns()) {
            m_fieldIndex.append(dataSet->FindField(c->FieldID));
            m_types.append(selectType(*c));
        }
    m_fetched = dataSet ? qMin(dataSet->RecordCount(), kPageSize) : 0;
    m_currentRow = -1;
    endResetModel();
}

void TqmListModel::SetCurrentRow(int row)
{
    if (row == m_currentRow)
        return;
    const int old = m_currentRow;
    m_currentRow = row;
    if (old >= 0 && old < m_fetched)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < m_fetched)
        emit headerDataChanged(Qt::Vertical, row, row);
}

QVariant TqmListModel::RawValue(int row, int column) const
{
    if (!m_dataSet || column < 0 || column >= m_fieldIndex.size() || m_fieldIndex.at(column) < 0)
        return QVariant();
    return m_dataSet->ValueAt(row, m_fieldIndex.at(column));
}

QString TqmListModel::DisplayText(int column, const QVariant& value) const
{
    if (value.isNull())
        return QString();
    // A format the definition gives the column is the one it is shown in (a
    // business period's start is a time of day, whatever day it is stored
    // on).
    const QString& format = m_info->Columns().at(column)->DisplayFormat;
    if (!format.isEmpty()) {
        switch (columnType(column)) {
        case TqmFieldType::Date:
        case TqmFieldType::DateTime: {
            const QDateTime d = VarToDateTime1(value);
            return IsZeroDateTime(d) ? QString() : d.toString(format);
        }
        case TqmFieldType::Currency:
        case TqmFieldType::Float:
        case TqmFieldType::Integer:
            return FormatFloat(format, VarToDouble(value));
        default:
            break;
        }
    }
    switch (columnType(column)) {
    case TqmFieldType::Date: {
        const QDateTime d = VarToDateTime1(value);
        return IsZeroDateTime(d) ? QString() : DateText(d.date());
    }
    case TqmFieldType::DateTime: {
        const QDateTime d = VarToDateTime1(value);
        return IsZeroDateTime(d) ? QString() : DateTimeText(d);
    }
    case TqmFieldType::Currency:
        return VarToCurrency(value).Format(_CRY);
    case TqmFieldType::Float:
        return FormatFloat(QStringLiteral("#,0.####;-#,0.####"), VarToDouble(value));
    default:
        return VarToString(value);
    }
}

TqmFieldType TqmListModel::columnType(int column) const
{
    return column < m_types.size() ? m_types.at(column) : selectType(*m_info->Columns().at(column));
}

Qt::Alignment TqmListModel::ColumnAlignment(int column) const
{
    switch (columnType(column)) {
    case TqmFieldType::Date:
    case TqmFieldType::DateTime:
    case TqmFieldType::Currency:
    case TqmFieldType::Float:
    case TqmFieldType::Integer:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

int TqmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_fetched;
}

int TqmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_info ? 0 : int(m_info->Columns().size());
}

void TqmListModel::SetRowTextColor(TRowTextColor rowTextColor)
{
    m_rowTextColor = std::move(rowTextColor);
}

QVariant TqmListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_info)
        return QVariant();
    const TqmListColumnInfo* c = m_info->Columns().at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(index.column(), RawValue(index.row(), index.column()));
    case Qt::EditRole:
        return RawValue(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(ColumnAlignment(index.column()));
    case Qt::FontRole:
        return c->FontBold ? QVariant(m_boldGridFont) : QVariant();
    case Qt::ForegroundRole:
        if (m_rowTextColor) {
            const QColor color = m_rowTextColor(index.row(), index.column());
            if (color.isValid())
                return color;
        }
        if (!c->TextColor.isEmpty())
            return QColor::fromRgba(
                ColorToAlphaColor(static_cast<quint32>(StringToInteger(c->TextColor))));
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TqmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && m_info && section < m_info->Columns().size())
            return m_info->Columns().at(section)->Name;
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(section + 1);
    case Qt::FontRole:
        return section == m_currentRow ? m_currentRowNumberFont : m_rowNumberFont;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return QVariant();
    }
}

bool TqmListModel::canFetchMore(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_dataSet)
        return false;
    return m_fetched < m_dataSet->RecordCount() || (m_source.HasMore && m_source.HasMore());
}

void TqmListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    if (m_fetched >= m_dataSet->RecordCount()) {
        // The grid asks while it scrolls or lays itself out: a failing read
        // is said once the grid is done, and the rows shown stay.
        try {
            if (!m_source.ReadMore())
                return;
        } catch (const TqmException& e) {
            QMetaObject::invokeMethod(
                this, [message = e.message()] { TqmWindows::GetWindows().ShowMessage(message); },
                Qt::QueuedConnection);
            return;
        }
    }
    const int more = qMin(kPageSize, m_dataSet->RecordCount() - m_fetched);
    if (more <= 0)
        return;
    beginInsertRows(QModelIndex(), m_fetched, m_fetched + more - 1);
    m_fetched += more;
    endInsertRows();
}

// ---------------------------------------------------------------------------
// statements and rows

// The rows of a list: the pages read so far, one after the other.
class TqmListRows : public TqmDataSet {
public:
    TqmListRows() = default;
    explicit TqmListRows(TqmDataSet&& page)
        : TqmDataSet(std::move(page))
    {
    }

    // Adds the rows of the next page after those held, as read.
    void Append(TqmDataSet&& page)
    {
        TqmListRows more(std::move(page));
        m_rows.reserve(m_rows.size() + more.m_visible.size());
        m_visible.reserve(m_visible.size() + more.m_visible.size());
        for (int index : std::as_const(more.m_visible)) {
            QVariantList& values = more.m_rows[index].current;
            m_visible.append(int(m_rows.size()));
            m_rows.append(newRow(values, values, TqmRowState::Unchanged));
        }
    }
};

TqmListView::TqmListView(QTableView* gridView, QObject* parent)
    : QObject(parent)
    , m_gridView(gridView)
    , m_model(new TqmListModel(this))
{
    m_dataSet = std::make_unique<TqmListRows>();
    m_model->SetRowSource({[this] { return m_more; }, [this] { return ReadMoreRows(); }});
    if (!gridView)
        return;
    gridView->setModel(m_model);
    gridView->viewport()->installEventFilter(this);
    connect(gridView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { onCurrentChanged(current); });
    connect(gridView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { onHeaderClicked(section); });
}

TqmListView::~TqmListView() = default;

const TqmDataSet* TqmListView::DataSet() const
{
    return m_dataSet.get();
}

bool TqmListView::CreateView(TqmListInfo* info)
{
    m_info = info;
    m_model->SetListInfo(info);
    m_sort.clear();
    for (int i = 0; i < info->Columns().size(); ++i) {
        const TqmListColumnInfo* c = info->Columns().at(i);
        c->Field(); // a column whose field is missing fails here
        if (c->Sort != TqmSort::stNone)
            m_sort.append(
                {i, c->Sort == TqmSort::stASC ? Qt::AscendingOrder : Qt::DescendingOrder});
    }
    if (!m_gridView)
        return true;
    QHeaderView* header = m_gridView->horizontalHeader();
    // Columns take their place by Order, in the order of the definition.
    QList<int> order;
    for (int i = 0; i < info->Columns().size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [info](int a, int b) {
        return info->Columns().at(a)->Order < info->Columns().at(b)->Order;
    });
    for (int visual = 0; visual < order.size(); ++visual)
        header->moveSection(header->visualIndex(order.at(visual)), visual);
    for (int i = 0; i < info->Columns().size(); ++i) {
        const TqmListColumnInfo* c = info->Columns().at(i);
        header->resizeSection(i, c->Width);
        header->setSectionHidden(i, !c->Visible);
    }
    SetSortColumns(m_sort);
    return true;
}

void TqmListView::SetSortColumns(const QList<SortItem>& sort)
{
    m_sort = sort;
    if (!m_gridView)
        return;
    QHeaderView* header = m_gridView->horizontalHeader();
    if (m_sort.isEmpty()) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(m_sort.last().column, m_sort.last().order);
}

void TqmListView::onHeaderClicked(int section)
{
    // Shift adds the column to the sort; a plain click sorts by it alone. A
    // second click on a sorted column turns its order round.
    const bool add = QApplication::keyboardModifiers() & Qt::ShiftModifier;
    QList<SortItem> sort = add ? m_sort : QList<SortItem>();
    Qt::SortOrder order = Qt::AscendingOrder;
    for (int i = 0; i < m_sort.size(); ++i)
        if (m_sort.at(i).column == section) {
            order =
                m_sort.at(i).order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
            if (add)
                sort.removeAt(i);
        }
    sort.append({section, order});
    const QList<SortItem> before = m_sort;
    SetSortColumns(sort);
    try {
        LoadData();
    } catch (const TqmException& e) {
        SetSortColumns(before);
        TqmWindows::GetWindows().ShowMessage(e.message());
    }
}

QString TqmListView::KeywordSql(const TqmSqlDialect& dialect, TqmParameters& params) const
{
    if (Keyword.isEmpty() || !m_info)
        return QString();
    QStringList parts;
    for (const TqmListColumnInfo* c : m_info->Columns()) {
        if (!c->IsKeyWordSearch)
            continue;
        const TqmListFieldInfo* field = c->Field();
        if (c->FilterType == TqmConditonType::ctReferList) {
            parts.append(fieldText(field->SelectField));
            continue;
        }
        const TqmFieldType type =
            field->WhereFieldType ? field->WhereFieldType->DataType : TqmFieldType::Unknown;
        switch (type) {
        case TqmFieldType::String:
        case TqmFieldType::WideString:
            parts.append(fieldText(field->WhereField));
            break;
        case TqmFieldType::Boolean:
            parts.append(castText(field->SelectField));
            break;
        case TqmFieldType::Date:
            parts.append(fieldText(dialect.DateTextSql(field->WhereField)));
            break;
        case TqmFieldType::DateTime:
            parts.append(fieldText(dialect.DateTimeTextSql(field->WhereField)));
            break;
        case TqmFieldType::Float:
        case TqmFieldType::Currency:
        case TqmFieldType::FMTBcd:
        case TqmFieldType::Integer:
        case TqmFieldType::Largeint:
        case TqmFieldType::Word:
            parts.append(castText(field->WhereField));
            break;
        default:
            break;
        }
    }
    if (parts.isEmpty())
        return QString();
    // Bound, with its wildcards and quotes taken as plain characters.
    params.AddParameter(QStringLiteral("KeyWord"), TqmFieldType::String, SqlLikeContains(Keyword));
    return QStringLiteral("(%1) %2 :KeyWord ESCAPE '\\'")
        .arg(parts.join(QStringLiteral(" || ' ' || ")), dialect.CaseInsensitiveLike());
}

QString TqmListView::fromAndWhere(const TqmSqlDialect& dialect, TqmParameters& params) const
{
    QString b = QStringLiteral(" ") + m_info->SqlFrom;
    QList<TqmConditionInput> inputs;
    for (const TqmListCondition* c : m_info->Conditions()) {
        if (!c->Column)
            continue;
        const TqmListFieldInfo* field = c->Column->Field();
        const TqmValueType* type = nullptr;
        TqmConditionInput in;
        in.FieldExpr = TqmListInfo::ConditionField(*field, &type);
        in.ParamType = type ? type->DataType : TqmFieldType::Unknown;
        in.NameBase = c->Column->ColumnID;
        in.Operator = c->Operator;
        in.Values = c->Values();
        // Days compare whole, whatever time a stored value has.
        in.IsDate = c->ConditionType == TqmConditonType::ctDate;
        inputs.append(in);
    }
    int counter = 0;
    QString w = ConditionsToSql(dialect, inputs, counter, params).trimmed();
    if (!w.isEmpty())
        w = QStringLiteral("(") + w + QStringLiteral(" )");
    const QString k = KeywordSql(dialect, params);
    if (!k.isEmpty())
        w = w.isEmpty() ? k : w + QStringLiteral(" And ( ") + k + QStringLiteral(")");
    if (!m_info->WhereFrom.isEmpty())
        w = w.isEmpty() ? m_info->WhereFrom
                        : w + QStringLiteral(" And (") + m_info->WhereFrom + QStringLiteral(")");
    if (!AndFilterWhere.isEmpty())
        w = w.isEmpty() ? AndFilterWhere
                        : w + QStringLiteral(" And (") + AndFilterWhere + QStringLiteral(")");
    // Last and not bracketed with the rest: rows that pass everything before,
    // or that pass this filter (a window shows a row it just saved).
    if (!OrFilterWhere.isEmpty())
        w = w.isEmpty() ? OrFilterWhere
                        : w + QStringLiteral(" Or (") + OrFilterWhere + QStringLiteral(")");
    for (int i = 0; i < FilterParams.Count(); ++i)
        params.AddParameter(FilterParams.GetItem(i).Name, FilterParams.GetItem(i).DataType,
                            FilterParams.GetItem(i).Value);
    if (!w.isEmpty())
        b += QStringLiteral(" Where ") + w;
    return b;
}

QString TqmListView::BuildSelectSql(const TqmSqlDialect& dialect, TqmParameters& params) const
{
    return buildSelectSql(dialect, params, false);
}

QString TqmListView::buildSelectSql(const TqmSqlDialect& dialect, TqmParameters& params,
                                    bool tieBreak) const
{
    if (!m_info)
        return QString();
    QString b = fromAndWhere(dialect, params);
    QStringList order;
    bool keyOrdered = false;
    const TqmListColumnInfo* pk = m_info->ColumnPK();
    for (const SortItem& s : m_sort)
        if (s.column >= 0 && s.column < m_info->Columns().size()) {
            const TqmListColumnInfo* c = m_info->Columns().at(s.column);
            keyOrdered = keyOrdered || c == pk;
            order.append(c->FieldID + (s.order == Qt::AscendingOrder ? QStringLiteral(" ASC ")
                                                                     : QStringLiteral(" DESC ")));
        }
    // Rows read a page at a time follow on from one page to the next only
    // in an order without ties: the key settles what the sort leaves open.
    if (tieBreak && pk && !keyOrdered)
        order.append(pk->FieldID + QStringLiteral(" ASC "));
    if (!order.isEmpty())
        b += QStringLiteral(" Order By ") + order.join(u',');
    QStringList select;
    for (const TqmListColumnInfo* c : m_info->Columns())
        select.append(c->Field()->SelectField + QStringLiteral(" As ") + c->FieldID);
    return SqlRecycleNameReplace(QStringLiteral("Select ") + select.join(u',') +
                                 QStringLiteral(" ") + b);
}

QString TqmListView::BuildSummarySql(const TqmSqlDialect& dialect, TqmParameters& params) const
{
    if (!m_info || !m_info->IsSummary)
        return QString();
    QStringList sums;
    for (const TqmListColumnInfo* c : m_info->Columns())
        if (!c->Summary.isEmpty())
            sums.append(c->Summary + QStringLiteral(" As ") + c->FieldID);
    return SqlRecycleNameReplace(QStringLiteral("Select ") + sums.join(u',') + QStringLiteral(" ") +
                                 fromAndWhere(dialect, params));
}

namespace {

QString pageClause(int offset, int count)
{
    return PageClauseSql(TqmSession::GetSession()->Dialect(), offset, count);
}

} // namespace

QString TqmListView::BuildFirstPageSql(const TqmSqlDialect& dialect, TqmParameters& params) const
{
    return buildSelectSql(dialect, params, true) + pageClause(0, TqmListModel::kPageSize);
}

bool TqmListView::LoadData()
{
    if (!m_info)
        return false;
    TqmSession& session = *TqmSession::GetSession();
    TqmParameters params;
    const QString sql = buildSelectSql(session.Dialect(), params, true);
    TqmParameters sumParams;
    const QString sumSql = BuildSummarySql(session.Dialect(), sumParams);
    // The statement runs before anything shown is replaced: a failure
    // leaves the rows and sums that were there.
    const int first = firstRows();
    TqmDataSetPtr rows = session.ExecQuery(sql + pageClause(0, first), params, true);
    // One reset of the grid: the rows shown until now stay alive until the
    // model has let go of them.
    const std::unique_ptr<TqmListRows> shown = std::move(m_dataSet);
    m_dataSet = std::make_unique<TqmListRows>(std::move(*rows));
    m_more = m_dataSet->RecordCount() >= first;
    ++m_loads;
    m_restWaitsForPaint = m_more && first < TqmListModel::kPageSize;
    m_pageSql = sql;
    m_pageParams = params;
    m_sumSql = sumSql;
    m_sumParams = sumParams;
    m_summary.reset();
    m_summaryRead = sumSql.isEmpty();
    m_model->SetDataSet(m_dataSet.get());
    // As wide as the numbers of the whole first page from the start: the
    // grid's columns stay where they are when the rest of it comes.
    if (m_gridView && m_more)
        widenRowNumbers(TqmListModel::kPageSize);
    if (m_gridView && !m_dataSet->IsEmpty())
        setCurrentRow(0);
    emit DataLoaded();
    return true;
}

int TqmListView::firstRows() const
{
    if (!m_gridView)
        return TqmListModel::kPageSize;
    // The rows of the grid's screen, were the grid as tall as the screen.
    const QScreen* screen = m_gridView->screen();
    const int height = screen ? screen->availableGeometry().height() : 1080;
    const int row = qMax(1, m_gridView->verticalHeader()->defaultSectionSize());
    return qBound(20, height / row + 1, TqmListModel::kPageSize);
}

bool TqmListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && m_restWaitsForPaint && m_gridView &&
        watched == m_gridView->viewport()) {
        // Read once this paint is on the screen, not before it.
        m_restWaitsForPaint = false;
        QMetaObject::invokeMethod(
            this, [this, load = m_loads] { readRestOfFirstPage(load); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TqmListView::readRestOfFirstPage(int load)
{
    // A later load reads its own; a caller may have read on meanwhile.
    if (load != m_loads || !m_more || m_dataSet->RecordCount() >= TqmListModel::kPageSize)
        return;
    try {
        ReadMoreRows();
    } catch (const TqmException& e) {
        // The rows shown stay; a refresh tries again.
        TqmWindows::GetWindows().ShowMessage(e.message());
        return;
    }
    // The grid shows the new rows at once (its scroll bar and row numbers
    // too), not only when scrolled to its end.
    while (m_model->canFetchMore(QModelIndex()) && m_model->rowCount() < m_dataSet->RecordCount())
        m_model->fetchMore(QModelIndex());
}

bool TqmListView::ReadMoreRows()
{
    if (!m_more)
        return false;
    const int read = m_dataSet->RecordCount();
    // The rest of the first page after the rows first shown; then each page
    // as large as all read before it: a list scrolled to its end costs a few
    // statements, not one per thousand rows.
    const int count = read < TqmListModel::kPageSize ? TqmListModel::kPageSize - read : read;
    TqmDataSetPtr page;
    try {
        page = TqmSession::GetSession()->ExecQuery(m_pageSql + pageClause(read, count),
                                                   m_pageParams, true);
    } catch (...) {
        // The rows read stay; a refresh tries again.
        m_more = false;
        throw;
    }
    m_more = page->RecordCount() >= count;
    if (page->IsEmpty())
        return false;
    m_dataSet->Append(std::move(*page));
    return true;
}

void TqmListView::ReadAllRows()
{
    if (!m_more)
        return;
    const int read = m_dataSet->RecordCount();
    TqmDataSetPtr rest =
        TqmSession::GetSession()->ExecQuery(m_pageSql + pageClause(read, -1), m_pageParams, true);
    m_more = false;
    m_dataSet->Append(std::move(*rest));
}

void TqmListView::readUpTo(int row)
{
    while (row >= m_dataSet->RecordCount() && ReadMoreRows()) {
    }
}

const TqmDataSet* TqmListView::SummaryDataSet() const
{
    if (!m_summaryRead) {
        m_summary = TqmSession::GetSession()->ExecQuery(m_sumSql, m_sumParams, true);
        m_summaryRead = true;
    }
    return m_summary.get();
}

bool TqmListView::Search(const QString& keyword, const QString& andFilterWhere,
                         const QString& orFilterWhere)
{
    Keyword = keyword;
    AndFilterWhere = andFilterWhere;
    OrFilterWhere = orFilterWhere;
    return LoadData();
}

bool TqmListView::Refresh()
{
    const TqmListColumnInfo* pk = m_info ? m_info->ColumnPK() : nullptr;
    QVariant key;
    if (pk)
        key = GetSelectedRecordItemValue(pk->ColumnID);
    int top = -1;
    if (m_gridView)
        top = m_gridView->rowAt(0);
    const bool loaded = LoadData();
    if (pk && !key.isNull())
        LocateKey(VarToString(key));
    if (m_gridView && top >= 0)
        readUpTo(top);
    if (m_gridView && top >= 0 && top < m_dataSet->RecordCount()) {
        while (m_model->rowCount() <= top && m_model->canFetchMore(QModelIndex()))
            m_model->fetchMore(QModelIndex());
        m_gridView->scrollTo(m_model->index(top, 0), QAbstractItemView::PositionAtTop);
    }
    return loaded;
}

bool TqmListView::LocateKey(const QString& key)
{
    const TqmListColumnInfo* pk = m_info ? m_info->ColumnPK() : nullptr;
    if (!pk)
        return false;
    const int field = m_dataSet->FindField(pk->FieldID);
    // The rows read first, then the pages after them until the key is found.
    int row = 0;
    do {
        for (; field >= 0 && row < m_dataSet->RecordCount(); ++row)
            if (VarToString(m_dataSet->ValueAt(row, field)) == key) {
                setCurrentRow(row);
                if (m_gridView)
                    m_gridView->scrollTo(m_model->index(row, 0));
                return true;
            }
    } while (field >= 0 && ReadMoreRows());
    return false;
}

int TqmListView::currentRow() const
{
    if (m_gridView)
        return m_gridView->currentIndex().isValid() ? m_gridView->currentIndex().row() : -1;
    return m_dataSet->RecNo() - 1;
}

void TqmListView::setCurrentRow(int row)
{
    readUpTo(row);
    m_dataSet->SetRecNo(row + 1);
    if (!m_gridView)
        return;
    while (m_model->rowCount() <= row && m_model->canFetchMore(QModelIndex()))
        m_model->fetchMore(QModelIndex());
    int column = 0;
    while (column < m_model->columnCount() && m_gridView->isColumnHidden(column))
        ++column;
    const QModelIndex index = m_model->index(row, column);
    m_gridView->setCurrentIndex(index);
    m_gridView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
}

void TqmListView::onCurrentChanged(const QModelIndex& current)
{
    const int row = current.isValid() ? current.row() : -1;
    m_model->SetCurrentRow(row);
    if (row >= 0)
        m_dataSet->SetRecNo(row + 1);
    widenRowNumbers(row + 1 + 100);
}

void TqmListView::widenRowNumbers(int number)
{
    // The row numbers widen with the row reached, never narrow.
    QHeaderView* rows = m_gridView->verticalHeader();
    const QFontMetrics fm(smallFont(true));
    const int wanted = fm.horizontalAdvance(QString::number(number)) + 10;
    if (wanted > rows->minimumWidth())
        rows->setMinimumWidth(wanted);
}

QVariant TqmListView::GetSelectedRecordItemValue(const QString& name) const
{
    const int row = currentRow();
    if (!m_info || row < 0 || row >= m_dataSet->RecordCount())
        return QVariant();
    for (int i = 0; i < m_info->Columns().size(); ++i)
        if (m_info->Columns().at(i)->FieldID.compare(name, Qt::CaseInsensitive) == 0)
            return m_model->RawValue(row, i);
    return QVariant();
}

QString TqmListView::keyText(int row) const
{
    const TqmListColumnInfo* pk = m_info ? m_info->ColumnPK() : nullptr;
    if (!pk || row < 0 || row >= m_dataSet->RecordCount())
        return QString();
    return VarToString(m_dataSet->ValueAt(row, pk->FieldID));
}

QString TqmListView::GotoNext(bool& eof)
{
    const int row = currentRow();
    if (m_dataSet->IsEmpty() || row < 0)
        return QString();
    readUpTo(row + 1);
    if (row + 1 < m_dataSet->RecordCount())
        setCurrentRow(row + 1);
    const int now = currentRow();
    // The last row only when the book holds none after it.
    readUpTo(now + 1);
    eof = now >= m_dataSet->RecordCount() - 1;
    return keyText(now);
}

QString TqmListView::GotoPrev(bool& bof)
{
    const int count = m_dataSet->RecordCount();
    const int row = currentRow();
    if (count == 0 || row < 0)
        return QString();
    if (row > 0)
        setCurrentRow(row - 1);
    const int now = currentRow();
    bof = now <= 0;
    return keyText(now);
}

// ---------------------------------------------------------------------------
// the control

namespace {

// The grid with its row-number header in place before the view gives it a
// model: a header replaced afterwards would be connected to the model twice
// over (once as the grid's own, once as the new one).
QTableView* newGrid(QWidget* parent)
{
    auto* grid = new QTableView(parent);
    grid->setVerticalHeader(new TqmRowNumberHeader(grid));
    return grid;
}

} // namespace

TqmList::TqmList(QWidget* parent)
    : QWidget(parent)
    , m_grid(newGrid(this))
    , m_view(new TqmListView(m_grid, this))
    , m_footer(new TqmListFooter(m_grid, m_view, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grid);
    layout->addWidget(m_footer);
    m_footer->hide();
    buildGrid();
}

TqmList::~TqmList()
{
    // The grid, its footer and the view read the definition: they go first.
    delete m_footer;
    delete m_grid;
    delete m_view;
}

QWidget* TqmList::Footer() const
{
    return m_footer;
}

void TqmList::buildGrid()
{
    m_grid->setObjectName(QStringLiteral("ListView"));
    m_grid->setFont(gridFont());
    m_grid->setItemDelegate(new TqmListDelegate(m_grid));
    m_grid->setShowGrid(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSortingEnabled(false);
    m_grid->setWordWrap(false);
    QPalette pal = m_grid->palette();
    pal.setColor(QPalette::Base, kOddBack);
    pal.setColor(QPalette::Text, kGridText);
    m_grid->setPalette(pal);
    QHeaderView* rows = m_grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setMinimumWidth(kIndicatorWidth);
    rows->setFont(smallFont());
    QHeaderView* columns = m_grid->horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setSectionsMovable(false);
    columns->setSortIndicatorShown(true);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    if (auto* corner = m_grid->findChild<QAbstractButton*>())
        corner->installEventFilter(new TqmCornerPainter(corner));
}

void TqmList::Load()
{
    if (XmlConfigFile.isEmpty())
        return;
    LoadFromFile(ListDefinitionPath(XmlConfigFile));
}

void TqmList::LoadFromFile(const QString& path)
{
    auto info = std::make_unique<TqmListInfo>();
    info->LoadFromXML(path);
    try {
        m_view->CreateView(info.get());
    } catch (...) {
        // The grid stays on the definition it had.
        if (m_info)
            m_view->CreateView(m_info.get());
        throw;
    }
    m_info = std::move(info);
    m_footer->setVisible(m_info->IsSummary);
    m_view->LoadData();
}
