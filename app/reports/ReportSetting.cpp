/*
 * The dialog edits a private copy of a report view and gives it back only when the user confirms.
 * LoadSetting has to run before any handler is used: it makes the copy, m_view, and fills the
 * pages from it. Changes to fields, groups, totals and sorts go into m_view at once, and the lists
 * that depend on them are filled again; the name, the aggregate flag and the conditions stay in
 * their controls until apply() collects them. confirm() validates, applies, saves where the edit
 * style asks for it, and then assigns the copy to the caller's view, which must still exist by
 * then.
 */
#include "ReportSetting.h"

#include "CommonList.h"
#include "qmCommonService.h"
#include "qmDataSet.h"
#include "qmFilterControl.h"
#include "qmReportInfo.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The order is a rule: position i stands for the TqmAggregate of value i + 1, and the type combo
// is filled from this same list. A new caption must keep both in step.
const QStringList AggregateCaptions = {QStringLiteral("求和"), QStringLiteral("平均"),
                                       QStringLiteral("最大"), QStringLiteral("最小"),
                                       QStringLiteral("最前"), QStringLiteral("最后")};

QString aggregateCaption(TqmAggregate a)
{
    // An aggregate of value 0 gives index -1, for which value() returns an empty string instead of
    // failing.
    return AggregateCaptions.value(static_cast<int>(a) - 1);
}

// A total in the list: "[" + its name (or its aggregate's caption) + "]" and
// the field's name.
QString summaryText(const TqmRptSummaryValue& value, const TqmRptViewField& field)
{
    // The field ID stands in for the name when the view field is not linked to a field of the
    // report.
    return QStringLiteral("[") +
           (value.Name.isEmpty() ? aggregateCaption(value.Aggregate) : value.Name) +
           QStringLiteral("]") + (field.Field ? field.Field->Name : field.FieldID);
}

QPushButton* small(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumSize(44, 44);
    // Without a focus policy, a click leaves the keyboard focus where it was, for instance on the
    // list whose row is being moved.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A missing field and a field without a type both give Unknown. The fill methods rely on this:
// such a field counts neither as groupable nor as numeric.
TqmFieldType typeOf(const TqmRptField* f)
{
    return f && f->SelectFieldType ? f->SelectFieldType->DataType : TqmFieldType::Unknown;
}

QString sortText(TqmrSort sort, const QString& name)
{
    return (sort == TqmrSort::strDESC ? QStringLiteral("[降序] ") : QStringLiteral("[升序] ")) +
           name;
}

// The item's own data: the field ID it stands for.
QListWidgetItem* itemFor(QListWidget* list, const QString& text, const QString& fieldID)
{
    // Constructing the item with the list appends it and makes the list its owner, so nobody has
    // to delete it.
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, fieldID);
    return item;
}

QString fieldOf(const QListWidget* list)
{
    // With no current row the ID is empty, which the handlers take as nothing to do.
    const QListWidgetItem* item = list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

} // namespace

TfmReportSetting::TfmReportSetting(QWidget* parent)
    : QDialog(parent)
    , m_validate(new TqmValidateHint(this))
{
    setWindowTitle(QStringLiteral("报表设置"));
    resize(640, 480);
    m_validate->SetForm(this);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    layout->addWidget(m_pages, 1);

    // 0 the name
    auto* namePage = new QWidget(m_pages);
    auto* nameLayout = new QVBoxLayout(namePage);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("报表名称:"), namePage));
    m_name = new QLineEdit(namePage);
    m_name->setMaxLength(100); // MyReportView.ViewName
    nameRow->addWidget(m_name, 1);
    nameLayout->addLayout(nameRow);
    m_aggregate = new QCheckBox(
        QStringLiteral(" 报表中全部数据汇总显示，即非分组汇总的数据列也汇总后显示"), namePage);
    nameLayout->addWidget(m_aggregate);
    nameLayout->addStretch(1);
    m_pages->addTab(namePage, QStringLiteral("报表名称"));

    // 1 the fields
    auto* fieldPage = new QWidget(m_pages);
    auto* fieldLayout = new QGridLayout(fieldPage);
    fieldLayout->addWidget(new QLabel(QStringLiteral("已选报表栏目:"), fieldPage), 0, 0);
    fieldLayout->addWidget(new QLabel(QStringLiteral("未选报表栏目:"), fieldPage), 0, 2);
    m_selected = new QListWidget(fieldPage);
    m_unselected = new QListWidget(fieldPage);
    fieldLayout->addWidget(m_selected, 1, 0);
    fieldLayout->addWidget(m_unselected, 1, 2);
    auto* fieldButtons = new QVBoxLayout;
    m_addField = small(QStringLiteral("<"), fieldPage);
    m_removeField = small(QStringLiteral(">"), fieldPage);
    auto* up = small(QStringLiteral("∧"), fieldPage);
    auto* down = small(QStringLiteral("∨"), fieldPage);
    for (QPushButton* b : {m_addField, m_removeField, up, down})
        fieldButtons->addWidget(b);
    fieldButtons->addStretch(1);
    fieldLayout->addLayout(fieldButtons, 1, 1);
    m_pages->addTab(fieldPage, QStringLiteral("报表栏目"));
    connect(m_addField, &QPushButton::clicked, this, &TfmReportSetting::addField);
    connect(m_unselected, &QListWidget::itemDoubleClicked, this, &TfmReportSetting::addField);
    connect(m_removeField, &QPushButton::clicked, this, &TfmReportSetting::removeField);
    connect(m_selected, &QListWidget::itemDoubleClicked, this, &TfmReportSetting::removeField);
    connect(up, &QPushButton::clicked, this, [this] { moveField(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveField(1); });

    // 2 groups and summaries
    auto* sumPage = new QWidget(m_pages);
    auto* sumLayout = new QGridLayout(sumPage);
    sumLayout->addWidget(new QLabel(QStringLiteral("可分组项目:"), sumPage), 0, 0);
    m_groupCombo = new QComboBox(sumPage);
    sumLayout->addWidget(m_groupCombo, 0, 1);
    m_addGroup = small(QStringLiteral("增加"), sumPage);
    sumLayout->addWidget(m_addGroup, 0, 2);
    m_groups = new QListWidget(sumPage);
    sumLayout->addWidget(m_groups, 1, 0, 1, 2);
    m_groupUp = small(QStringLiteral("∧"), sumPage);
    m_groupDown = small(QStringLiteral("∨"), sumPage);
    auto* removeGroupButton = small(QStringLiteral("删"), sumPage);
    auto* groupButtons = new QVBoxLayout;
    groupButtons->addWidget(m_groupUp);
    groupButtons->addWidget(m_groupDown);
    groupButtons->addWidget(removeGroupButton);
    groupButtons->addStretch(1);
    sumLayout->addLayout(groupButtons, 1, 2);
    sumLayout->addWidget(new QLabel(QStringLiteral("可汇总项目:"), sumPage), 2, 0);
    m_summaryCombo = new QComboBox(sumPage);
    sumLayout->addWidget(m_summaryCombo, 2, 1);
    auto* addSummaryButton = small(QStringLiteral("新增"), sumPage);
    sumLayout->addWidget(addSummaryButton, 2, 2);
    sumLayout->addWidget(new QLabel(QStringLiteral("汇总类型"), sumPage), 3, 0);
    m_summaryType = new QComboBox(sumPage);
    // The index of this combo plus 1 is the aggregate, so the captions must be neither sorted nor
    // filtered here.
    m_summaryType->addItems(AggregateCaptions);
    sumLayout->addWidget(m_summaryType, 3, 1);
    m_summaries = new QListWidget(sumPage);
    sumLayout->addWidget(m_summaries, 4, 0, 1, 2);
    auto* removeSummaryButton = small(QStringLiteral("删"), sumPage);
    sumLayout->addWidget(removeSummaryButton, 4, 2, Qt::AlignTop);
    m_pages->addTab(sumPage, QStringLiteral("汇总设置"));
    connect(m_addGroup, &QPushButton::clicked, this, &TfmReportSetting::addGroup);
    connect(removeGroupButton, &QPushButton::clicked, this, &TfmReportSetting::removeGroup);
    connect(m_groupUp, &QPushButton::clicked, this, [this] { moveGroup(-1); });
    connect(m_groupDown, &QPushButton::clicked, this, [this] { moveGroup(1); });
    connect(m_groups, &QListWidget::itemDoubleClicked, this, &TfmReportSetting::removeGroup);
    connect(addSummaryButton, &QPushButton::clicked, this, &TfmReportSetting::addSummary);
    connect(removeSummaryButton, &QPushButton::clicked, this, &TfmReportSetting::removeSummary);
    connect(m_summaries, &QListWidget::itemDoubleClicked, this, &TfmReportSetting::removeSummary);
    // The signal also comes when a refill clears the list; there is no current item then, and the
    // combo keeps its choice.
    connect(m_summaries, &QListWidget::currentRowChanged, this, &TfmReportSetting::showSummaryType);
    // Only the user's choice: showing a total's aggregate changes nothing.
    connect(m_summaryType, &QComboBox::activated, this, &TfmReportSetting::summaryTypeChosen);

    // 3 conditions
    auto* filterPage = new QWidget(m_pages);
    auto* filterLayout = new QVBoxLayout(filterPage);
    filterLayout->addWidget(new QLabel(QStringLiteral("请在下面设置报表的筛选条件:"), filterPage));
    m_filter = new TqmFilterControl(filterPage);
    filterLayout->addWidget(m_filter, 1);
    m_pages->addTab(filterPage, QStringLiteral("查询条件"));

    // 4 sorts
    auto* sortPage = new QWidget(m_pages);
    auto* sortLayout = new QGridLayout(sortPage);
    sortLayout->addWidget(new QLabel(QStringLiteral("已排序栏目:"), sortPage), 0, 0);
    sortLayout->addWidget(new QLabel(QStringLiteral("未排序栏目:"), sortPage), 0, 2);
    m_sorts = new QListWidget(sortPage);
    m_unsorted = new QListWidget(sortPage);
    sortLayout->addWidget(m_sorts, 1, 0);
    sortLayout->addWidget(m_unsorted, 1, 2);
    auto* sortButtons = new QVBoxLayout;
    auto* addSortButton = small(QStringLiteral("<"), sortPage);
    auto* removeSortButton = small(QStringLiteral(">"), sortPage);
    m_sortUp = small(QStringLiteral("∧"), sortPage);
    m_sortDown = small(QStringLiteral("∨"), sortPage);
    sortButtons->addWidget(addSortButton);
    sortButtons->addWidget(removeSortButton);
    sortButtons->addWidget(m_sortUp);
    sortButtons->addWidget(m_sortDown);
    sortButtons->addStretch(1);
    sortLayout->addLayout(sortButtons, 1, 1);
    auto* directionRow = new QHBoxLayout;
    directionRow->addWidget(new QLabel(QStringLiteral("排序设置:"), sortPage));
    m_sortDirection = new QComboBox(sortPage);
    // Index 0 is ascending and 1 descending; setSortDirection() and the row handler below both
    // count on it.
    m_sortDirection->addItems({QStringLiteral("升序"), QStringLiteral("降序")});
    directionRow->addWidget(m_sortDirection);
    sortLayout->addLayout(directionRow, 2, 0);
    m_pages->addTab(sortPage, QStringLiteral("排序"));
    connect(addSortButton, &QPushButton::clicked, this, &TfmReportSetting::addSort);
    connect(m_unsorted, &QListWidget::itemDoubleClicked, this, &TfmReportSetting::addSort);
    connect(removeSortButton, &QPushButton::clicked, this, &TfmReportSetting::removeSort);
    connect(m_sortUp, &QPushButton::clicked, this, [this] { moveSort(-1); });
    connect(m_sortDown, &QPushButton::clicked, this, [this] { moveSort(1); });
    connect(m_sorts, &QListWidget::itemDoubleClicked, this, &TfmReportSetting::removeSort);
    connect(m_sorts, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the list reports row -1. The upper bound matters because the row is used
        // directly as an index into the view's sorts.
        if (row < 0 || !m_view || row >= static_cast<int>(m_view->Sorts().size()))
            return;
        const QSignalBlocker block(m_sortDirection);
        m_sortDirection->setCurrentIndex(m_view->Sorts()[row]->Sort == TqmrSort::strDESC ? 1 : 0);
    });
    connect(m_sortDirection, &QComboBox::activated, this, &TfmReportSetting::setSortDirection);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setMinimumSize(100, 44);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TfmReportSetting::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmReportSetting::~TfmReportSetting() = default;

// Prepares the dialog for one view and must be called before it is shown. Both pointers are kept
// and used again on confirmation, so the report and the view have to stay alive until then.
void TfmReportSetting::LoadSetting(TqmReportInfo* reportInfo, TqmReportViewInfo* viewInfo,
                                   TqmSettingEditStyle editStyle, const QString& setType)
{
    FReportInfo = reportInfo;
    FSourceViewInfo = viewInfo;
    FEditStyle = editStyle;
    // Saving under a new name starts from a view without an ID and without the system mark, so
    // confirm() will write it and save() does not address the row it came from. This is set on the
    // caller's object before the copy is taken, so the copy carries it too.
    if (editStyle == TqmSettingEditStyle::hssSavaAs) {
        viewInfo->ViewID.clear();
        viewInfo->IsSystem = false;
        QStringList definitionNames;
        for (const auto& v : reportInfo->ReportViews())
            if (v->IsSystem)
                definitionNames << v->Name;
        viewInfo->Name = TReportViewService::GetNextViewName(viewInfo->Name, reportInfo->ReportID,
                                                             definitionNames);
    }
    // From here on the handlers change this copy, which is what makes cancelling possible.
    m_view = std::make_unique<TqmReportViewInfo>(viewInfo->ReportInfo());
    m_view->Assign(*viewInfo);
    m_name->setText(m_view->Name);
    m_aggregate->setChecked(m_view->IsAggregate);
    fillSorts();
    fillConditions();
    fillFields();
    fillGroups();
    fillSummaries();
    // The positions match the order in which the tabs were added. For example "sum" becomes "SUM",
    // is found at 2 and opens the groups and totals page; an unknown word gives -1, which qMax
    // turns into the first page.
    const QStringList firstPages = {QString(), QStringLiteral("FIELD"), QStringLiteral("SUM"),
                                    QStringLiteral("FILTER"), QStringLiteral("SORT")};
    m_pages->setCurrentIndex(qMax(0, firstPages.indexOf(setType.toUpper())));
    // A temporary setting keeps the plain caption, since confirm() writes nothing for it.
    if (editStyle != TqmSettingEditStyle::hssTemp)
        m_ok->setText(QStringLiteral("保存并查询"));
}

// Splits the report's fields into two lists: the view's own fields in their column order, and the
// rest in the report's order.
void TfmReportSetting::fillFields()
{
    m_selected->clear();
    m_unselected->clear();
    for (const auto& vf : m_view->ViewFields())
        if (vf->Field)
            itemFor(m_selected, vf->Field->Name, vf->FieldID);
    // Hidden fields and those barred from selection are not offered. A field the view already has
    // is left out, so it cannot be added twice.
    for (const auto& f : FReportInfo->Fields())
        if (!f->IsHide && !f->IsNoSelect && !m_view->GetFieldByID(f->FieldID))
            itemFor(m_unselected, f->Name, f->FieldID);
}

// Fills the chosen groups and the combo of candidates together, because a field that joins or
// leaves the groups has to leave or rejoin the combo.
void TfmReportSetting::fillGroups()
{
    m_groups->clear();
    m_groupCombo->clear();
    for (const auto& g : m_view->SummaryGroups())
        if (const TqmRptViewField* vf = m_view->GetFieldByID(g->FieldID))
            itemFor(m_groups, vf->Field ? vf->Field->Name : vf->FieldID, vf->FieldID);
    // Candidates are text and date columns of the view that are not grouped yet and whose
    // definition does not forbid it. Grouping by a field therefore needs the field in the view
    // first.
    for (const auto& vf : m_view->ViewFields()) {
        const TqmFieldType type = typeOf(vf->Field);
        const bool groupable = type == TqmFieldType::String || type == TqmFieldType::Date ||
                               type == TqmFieldType::DateTime;
        if (groupable && !vf->SummaryGroup && vf->Field && !vf->Field->IsNoGroup)
            m_groupCombo->addItem(vf->Field->Name, vf->FieldID);
    }
}

void TfmReportSetting::fillSummaries()
{
    m_summaries->clear();
    m_summaryCombo->clear();
    for (const auto& v : m_view->SummaryValues())
        if (const TqmRptViewField* vf = m_view->GetFieldByID(v->FieldID))
            itemFor(m_summaries, summaryText(*v, *vf), vf->FieldID);
    // A field that already has a total is not offered again, so the combo leads to one total per
    // field.
    for (const auto& vf : m_view->ViewFields()) {
        const TqmFieldType type = typeOf(vf->Field);
        const bool numeric = type == TqmFieldType::Integer || type == TqmFieldType::Float ||
                             type == TqmFieldType::Currency;
        // The field pointer needs no check of its own here: typeOf() gives Unknown for null, which
        // is not numeric.
        if (numeric && !vf->SummaryValue)
            m_summaryCombo->addItem(vf->Field->Name, vf->FieldID);
    }
}

// Lists the sorts with their direction, then the view's remaining columns that may be sorted.
void TfmReportSetting::fillSorts()
{
    m_sorts->clear();
    m_unsorted->clear();
    for (const auto& s : m_view->Sorts())
        if (s->Field)
            itemFor(m_sorts, sortText(s->Sort, s->Field->Name), s->Field->FieldID);
    for (const auto& vf : m_view->ViewFields()) {
        if (!vf->Field || vf->Field->IsNoSort)
            continue;
        // Fields are compared by address, not by ID. This works as long as the sorts and the view
        // fields point to the same field objects of the report, as addSort() and addField() make
        // them do by looking both up in FReportInfo.
        const bool sorted = std::any_of(m_view->Sorts().begin(), m_view->Sorts().end(),
                                        [&](const auto& s) { return s->Field == vf->Field; });
        if (!sorted)
            itemFor(m_unsorted, vf->Field->Name, vf->FieldID);
    }
}

// Works in two passes: the first tells the filter control which fields can be filtered, the second
// adds the view's conditions. The order matters because a condition names its item by field ID.
void TfmReportSetting::fillConditions()
{
    m_filter->BeginUpdate();
    for (const auto& f : FReportInfo->Fields()) {
        if (!f->IsWhereField() || f->ConditionType == TqmConditonType::ctNull)
            continue;
        // Both kinds of reference list are shown as a plain one. apply() takes the condition type
        // from the report field again, so this simplification does not reach the view.
        const bool refer = f->ConditionType == TqmConditonType::ctReferList ||
                           f->ConditionType == TqmConditonType::ctReferListCheck;
        TqmItemInfo* item = m_filter->AddItem(
            f->FieldID, f->Name, refer ? TqmConditonType::ctReferList : f->ConditionType);
        if (!refer)
            continue;
        item->ReferListKeyFieldNames = f->ReferListKeyFieldNames;
        item->ReferListColumns = f->ReferListColumns;
        // The rows to choose from are read while the dialog loads, one query text per field, so
        // many such fields make opening it slower.
        if (!f->ReferSql.isEmpty())
            item->ReferListDatasource = TqmCommonList::ReportFilterRows(f->ReferSql);
    }
    m_filter->Clear();
    for (const auto& c : m_view->Conditions())
        if (c->Field)
            m_filter->AddCondition(c->Field->FieldID, c->Operator, c->ValuesArray());
    m_filter->EndUpdate();
}

// Moves the selected field into the view with the width and quick filter mark of its definition.
void TfmReportSetting::addField()
{
    const QString id = fieldOf(m_unselected);
    const TqmRptField* field = FReportInfo->GetFieldByID(id);
    if (!field)
        return;
    auto vf = std::make_unique<TqmRptViewField>();
    vf->FieldID = field->FieldID;
    vf->IsQuickFilter = field->IsQuickFilter;
    vf->Width = field->Width;
    // The lookup result is held as const here, while the view field keeps a pointer it may write
    // through. The object still belongs to the report.
    vf->Field = const_cast<TqmRptField*>(field);
    m_view->AddViewField(std::move(vf));
    // The row is taken before the refill, because clearing the list loses it.
    const int row = m_unselected->currentRow();
    fillFields();
    m_selected->setCurrentRow(m_selected->count() - 1);
    // Selecting the same row again lands on the next field, so repeated clicks add one after
    // another. When the last of 5 rows (row 4) is added, 4 remain and qMin(4, 3) selects row 3; an
    // emptied list gives -1, no selection.
    m_unselected->setCurrentRow(qMin(row, m_unselected->count() - 1));
    // The new column may also be a candidate for grouping, totals and sorting, so these pages
    // follow.
    fillGroups();
    fillSummaries();
    fillSorts();
}

// Takes the selected column out of the view and refreshes each page that could have offered or
// used it.
void TfmReportSetting::removeField()
{
    const QString id = fieldOf(m_selected);
    if (id.isEmpty())
        return;
    const int row = m_selected->currentRow();
    // Its group, total and sort go with it.
    m_view->DeleteSort(id);
    m_view->DeleteViewField(id);
    fillFields();
    // The field that moved up into the gap is selected, or the new last one when the removed field
    // stood at the end.
    m_selected->setCurrentRow(qMin(row, m_selected->count() - 1));
    fillGroups();
    fillSummaries();
    fillSorts();
}

// Shared by the up and down buttons of fields, groups and sorts. The caller supplies how to move
// the entry in the view and how to fill the list again; rows are passed on as positions in the
// view, so both must be in the same order.
void TfmReportSetting::moveRow(QListWidget* list, int delta,
                               const std::function<void(int from, int to)>& move,
                               const std::function<void()>& refill)
{
    const int row = list->currentRow();
    const int to = row + delta;
    // Moves past either end are ignored: row 0 with delta -1 gives -1, and row 3 of 4 with delta 1
    // gives 4. A list without a current row stops here as well.
    if (row < 0 || to < 0 || to >= list->count())
        return;
    // The view changes first and the list is rebuilt from it. The selection comes last, since the
    // refill drops it, and it follows the entry so that the button can be pressed repeatedly.
    move(row, to);
    refill();
    list->setCurrentRow(to);
}

void TfmReportSetting::moveField(int delta)
{
    moveRow(
        m_selected, delta, [this](int from, int to) { m_view->MoveViewField(from, to); },
        [this] { fillFields(); });
    // The candidates for groups, totals and sorts are listed in column order, so they are
    // refreshed as well.
    fillGroups();
    fillSummaries();
    fillSorts();
}

void TfmReportSetting::addGroup()
{
    // An empty combo has no data, which turns into an empty ID.
    const QString id = m_groupCombo->currentData().toString();
    if (id.isEmpty())
        return;
    m_view->AddSummaryGroup(id);
    fillGroups();
    // The new group is selected so that the up and down buttons act on it right away.
    m_groups->setCurrentRow(m_groups->count() - 1);
}

void TfmReportSetting::removeGroup()
{
    const QString id = fieldOf(m_groups);
    if (id.isEmpty())
        return;
    m_view->DeleteSummaryGroup(id);
    fillGroups();
    // The field is a candidate again, and choosing it in the combo lets one click on the add
    // button bring it back. If it is not offered, findData gives -1 and the combo shows no choice.
    m_groupCombo->setCurrentIndex(m_groupCombo->findData(id));
}

// Only the order of the groups changes, so the other pages need no refresh, unlike after
// moveField().
void TfmReportSetting::moveGroup(int delta)
{
    moveRow(
        m_groups, delta, [this](int from, int to) { m_view->MoveSummaryGroup(from, to); },
        [this] { fillGroups(); });
}

void TfmReportSetting::addSummary()
{
    const QString id = m_summaryCombo->currentData().toString();
    if (id.isEmpty())
        return;
    // The index is turned into the aggregate by adding 1: the third caption, 最大, has index 2 and
    // gives the aggregate of value 3.
    const auto aggregate = static_cast<TqmAggregate>(m_summaryType->currentIndex() + 1);
    // The caption is stored as the total's name, so the list shows it as a given name from then
    // on.
    m_view->AddSummaryValue(id, aggregateCaption(aggregate), aggregate);
    fillSummaries();
    m_summaries->setCurrentRow(m_summaries->count() - 1);
}

void TfmReportSetting::removeSummary()
{
    const QString id = fieldOf(m_summaries);
    if (id.isEmpty())
        return;
    m_view->DeleteSummaryValue(id);
    // The refill also returns the field to the combo, as it no longer has a total.
    fillSummaries();
}

// The reverse of the step in addSummary(): the aggregate's value minus 1 is the index. A total
// without an aggregate has no caption, so the combo is left as it is.
void TfmReportSetting::showSummaryType()
{
    const QString id = fieldOf(m_summaries);
    for (const auto& v : m_view->SummaryValues())
        if (v->FieldID == id && v->Aggregate != TqmAggregate::ageNone)
            m_summaryType->setCurrentIndex(static_cast<int>(v->Aggregate) - 1);
}

// Applies the chosen type to the selected total; without a selection the choice only serves the
// next addSummary().
void TfmReportSetting::summaryTypeChosen(int index)
{
    QListWidgetItem* item = m_summaries->currentItem();
    if (!item || index < 0)
        return;
    const QString id = item->data(Qt::UserRole).toString();
    for (const auto& v : m_view->SummaryValues()) {
        if (v->FieldID != id)
            continue;
        v->Aggregate = static_cast<TqmAggregate>(index + 1);
        // The name is replaced along with the type, so a total's own name gives way to the
        // caption. Choosing 平均 makes the entry read "[平均]" and the field's name.
        v->Name = aggregateCaption(v->Aggregate);
        // Changing the item's text in place, instead of filling the list again, keeps the row
        // selected.
        if (const TqmRptViewField* vf = m_view->GetFieldByID(id))
            item->setText(summaryText(*v, *vf));
    }
}

void TfmReportSetting::addSort()
{
    TqmRptField* field = FReportInfo->GetFieldByID(fieldOf(m_unsorted));
    if (!field)
        return;
    // A new sort starts ascending; selecting its row below makes the direction combo ready to
    // change it.
    m_view->AddSort(field, TqmrSort::strASC);
    fillSorts();
    m_sorts->setCurrentRow(m_sorts->count() - 1);
}

void TfmReportSetting::removeSort()
{
    const QString id = fieldOf(m_sorts);
    if (id.isEmpty())
        return;
    m_view->DeleteSort(id);
    fillSorts();
}

// The unsorted list is refilled along with the sorts, but its content stays the same.
void TfmReportSetting::moveSort(int delta)
{
    moveRow(
        m_sorts, delta, [this](int from, int to) { m_view->MoveSort(from, to); },
        [this] { fillSorts(); });
}

// Sets the direction of the selected sort, with index 1 for descending. The row serves as the
// position both in the view's sorts and in the list.
void TfmReportSetting::setSortDirection(int index)
{
    const int row = m_sorts->currentRow();
    if (row < 0 || row >= static_cast<int>(m_view->Sorts().size()))
        return;
    TqmRptSort& sort = *m_view->Sorts()[row];
    sort.Sort = index == 1 ? TqmrSort::strDESC : TqmrSort::strASC;
    // The view field holds the direction too, so both places are set together.
    if (TqmRptViewField* vf = m_view->GetFieldByID(sort.Field->FieldID))
        vf->Sort = sort.Sort;
    m_sorts->item(row)->setText(sortText(sort.Sort, sort.Field->Name));
}

// Checks everything before it answers, so that a missing name and missing fields are both marked
// in one go.
bool TfmReportSetting::validate()
{
    m_validate->ClearAll();
    bool ok = true;
    // A name of blanks counts as missing, in line with apply(), which stores it trimmed.
    if (m_name->text().trimmed().isEmpty()) {
        m_validate->AddHint(m_name, NameMissingText());
        m_pages->setCurrentIndex(0);
        ok = false;
    }
    if (m_view->ViewFields().empty()) {
        m_validate->AddHint(m_selected, FieldsMissingText());
        // The first problem decides the page: with both missing, the name page stays in front.
        if (ok)
            m_pages->setCurrentIndex(1);
        ok = false;
    }
    if (!ok)
        m_validate->ShowHint();
    return ok;
}

// Brings into the copy what is still held only by controls. It has to run before save(), which
// writes the name and the XML from m_view.
void TfmReportSetting::apply()
{
    m_view->IsAggregate = m_aggregate->isChecked();
    m_view->Name = m_name->text().trimmed();
    // The conditions are rebuilt from the filter rows. Without clearing them, a second
    // confirmation after a failed save would add them twice.
    m_view->ClearConditions();
    for (int r = 0; r < m_filter->RowCount(); ++r) {
        const TqmCustomRowViewInfo* row = m_filter->GetRow(r);
        // A row in which no field has been chosen yet makes no condition.
        if (!row->Item)
            continue;
        auto condition = std::make_unique<TqmRptCondition>();
        condition->Field = FReportInfo->GetFieldByID(row->Item->FieldID);
        if (!condition->Field)
            continue;
        // The type comes from the report field and not from the control's item, where a checked
        // reference list was registered as a plain one.
        condition->ConditionType = condition->Field->ConditionType;
        for (int i = 0; i < row->Values.GetCount(); ++i)
            condition->Values.append(row->Values.GetValue(i));
        condition->Operator = row->Operator;
        condition->Enable = true;
        m_view->AddCondition(std::move(condition));
    }
}

// Writes the view as one row of MyReportView and throws when no data set can be had, which
// confirm() turns into a message.
void TfmReportSetting::save()
{
    TqmDataSetPtr ds =
        TEntityService::GetEntityData(QStringLiteral("MyReportView"), m_view->ViewID);
    // A save that cannot happen is said, never taken for done.
    if (!ds)
        throw TqmException(QStringLiteral("报表视图[ %1 ]无法保存！").arg(m_view->Name));
    // No row under this ID means a new view, which is the case to expect after saving under a new
    // name; otherwise the existing row is overwritten.
    if (ds->IsEmpty())
        ds->Append();
    else
        ds->Edit();
    ds->SetValue(QStringLiteral("ViewID"), m_view->ViewID);
    ds->SetValue(QStringLiteral("ReportID"), FReportInfo->ReportID);
    ds->SetValue(QStringLiteral("ViewName"), m_view->Name);
    ds->SetValue(QStringLiteral("ViewXML"), m_view->ToXml());
    TReportViewService::SaveReportView(*ds);
    // The row's key (drawn for a new view) is the view's from now on.
    m_view->ViewID = ds->AsString(QStringLiteral("ViewID"));
}

// Runs the steps in a fixed order: validate, apply, save, hand over. A failure at any step leaves
// the dialog open with the user's edits, ready for another try.
void TfmReportSetting::confirm()
{
    if (!validate())
        return;
    try {
        apply();
        // Temporary settings and system views are not written to the database; their changes reach
        // only the caller's view.
        const bool writes = FEditStyle != TqmSettingEditStyle::hssTemp && !m_view->IsSystem;
        if (writes)
            save();
    } catch (const std::exception& e) {
        // Nothing is taken over: the caller's view stays as it was.
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return;
    }
    // This follows the save so that the caller also receives the ID a new view was given there.
    FSourceViewInfo->Assign(*m_view);
    accept();
}
