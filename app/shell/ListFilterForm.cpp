/*
 * Turns a list definition's columns into rows of the condition editor and, on confirmation, turns
 * the rows back into conditions. LoadSetting has to run before the dialog is executed, since it
 * stores the definition that applyFilter writes to. The definition changes only in applyFilter;
 * the search itself is left to the caller, who reads the dialog's result code.
 */
#include "ListFilterForm.h"

#include "CommonList.h"
#include "qmFilterControl.h"
#include "qmGuarded.h"
#include "qmListInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmListFilterForm::TfmListFilterForm(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("更多筛选条件"));
    resize(560, 360);
    auto* hint = new QLabel(QStringLiteral("提示：可在下面设置列表的筛选条件"), this);
    qmFilterList = new TqmFilterControl(this);
    btnFilter = new QPushButton(QStringLiteral("筛选"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    for (QPushButton* b : {btnFilter, btnCancel})
        b->setMinimumSize(88, 44);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnFilter);
    buttons->addWidget(btnCancel);
    auto* box = new QVBoxLayout(this);
    box->addWidget(hint);
    box->addWidget(qmFilterList, 1);
    box->addLayout(buttons);
    connect(btnFilter, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { applyFilter(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TfmListFilterForm::LoadSetting(TqmListInfo* info)
{
    FqmListInfo = info;
    qmFilterList->BeginUpdate();
    // Every column is offered, a column without a filter of its own as text.
    for (const TqmListColumnInfo* c : info->Columns()) {
        if (c->FilterType == TqmConditonType::ctNull)
            continue;
        // Both refer kinds are edited as a single choice: a ctReferListCheck column is added here
        // as ctReferList, and applyFilter takes ctReferListCheck from the column again.
        const bool refer = c->FilterType == TqmConditonType::ctReferList ||
                           c->FilterType == TqmConditonType::ctReferListCheck;
        TqmItemInfo* item = qmFilterList->AddItem(
            c->ColumnID, c->Name, refer ? TqmConditonType::ctReferList : c->FilterType);
        if (!refer)
            continue;
        item->ReferListKeyFieldNames = c->ReferListKeyFieldNames;
        item->ReferListColumns = c->ReferListColumns;
        if (!c->ReferSql.isEmpty())
            item->ReferListDatasource = TqmCommonList::ReportFilterRows(c->ReferSql);
    }
    qmFilterList->EndUpdate();
    // The conditions are shown last, when the items they refer to have been added.
    ShowListConditions(*qmFilterList, *info);
}

void TfmListFilterForm::applyFilter()
{
    if (!FqmListInfo) {
        done(mrFilter);
        return;
    }
    // The editor was filled with the definition's conditions, so its rows replace them; without
    // the clearing, each confirmation would add them a second time.
    FqmListInfo->ClearConditions();
    for (int r = 0; r < qmFilterList->RowCount(); ++r) {
        const TqmCustomRowViewInfo* row = qmFilterList->GetRow(r);
        // A row without a chosen column, or with one the definition does not know, yields no
        // condition.
        if (!row->Item)
            continue;
        TqmListColumnInfo* column = FqmListInfo->GetColumnByID(row->Item->FieldID);
        if (!column)
            continue;
        auto condition = std::make_unique<TqmListCondition>();
        condition->Column = column;
        // A check-list column chosen as a single refer keeps its own kind.
        condition->ConditionType = column->FilterType;
        for (int i = 0; i < row->Values.GetCount(); ++i)
            condition->AddValue(row->Values.GetValue(i));
        condition->Operator = row->Operator;
        // Until release the unique_ptr frees the condition if a step above throws; from here on it
        // belongs to the definition.
        FqmListInfo->AddCondition(condition.release());
    }
    done(mrFilter);
}
