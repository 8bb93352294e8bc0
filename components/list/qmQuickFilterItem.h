#pragma once
// The quick filter bar of the list and document windows: a small panel in
// their search tool bar with one filter field per quick-filter column of the
// list definition (a drop-down for a refer list, a row of check boxes for a
// refer check list, a period with two dates for a date column) and one
// full-text box. "查询" turns the filled fields into the definition's
// conditions; the full-text box is never a condition, its text is the
// keyword of the search.
//
// Fields are laid out in columns of two rows with their captions
// right-aligned inside a column, so the bar stays two rows high however many
// fields a definition marks.
#include "qmComponentType.h"
#include "qmDataSet.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QWidget;
class TqmListInfo;
class TqmLookupComboBox;

// A period and its two dates: choosing a period sets the dates, typing a
// date makes the period "自定义".
class TqmDateRange : public QObject {
    Q_OBJECT
public:
    static constexpr int kComboWidth = 58;
    static constexpr int kDateWidth = 90;

    // Starts on "本月" with the current month's first and last day.
    TqmDateRange(QObject* owner, QWidget* panel);
    ~TqmDateRange() override;

    QComboBox* DateComboboxControl() const { return FDateCombobox; }
    QDateEdit* DateEditStartControl() const { return FDateEditStart; }
    QDateEdit* DateEditEndControl() const { return FDateEditEnd; }

    // The period's operator; a text that names no period gives "今天".
    TqmFilterOperatorKind OperatorKind() const;
    // Shows the period of an operator without touching the dates.
    void SetOperatorKind(TqmFilterOperatorKind kind);
    // An empty edit gives the zero date (30 December 1899).
    QDateTime DateStart() const;
    QDateTime DateEnd() const;
    void SetDateStart(const QDateTime& value);
    void SetDateEnd(const QDateTime& value);

    int Left() const { return FLeft; }
    void SetLeft(int value);
    int Top() const { return FTop; }
    void SetTop(int value);
    int Width() const;

    // The periods in the order of the drop-down, with their operators.
    static const QList<QPair<QString, TqmFilterOperatorKind>>& Periods();

private:
    void periodChosen();
    void dateEdited();

    QWidget* FPanel;
    QComboBox* FDateCombobox;
    QDateEdit* FDateEditStart;
    QDateEdit* FDateEditEnd;
    bool FIsHandleDateChange = false;
    int FLeft = 0;
    int FTop = 0;
};

// One check box per row of a refer list; the values are the keys of the
// ticked boxes, in box order, as the boxes stand when asked.
class TqmReferListCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int kGap = 5;

    TqmReferListCheck(QObject* owner, QWidget* panel);
    ~TqmReferListCheck() override;

    // One box per row, captioned with nameField, filed under keyField;
    // nothing without rows.
    void LoadReferListCheck(const TqmDataSet* rows, const QString& keyField,
                            const QString& nameField);
    // Unticks every box, then ticks the box of every non-empty value; a
    // value without a box is skipped.
    void SetValues(const QVariantList& values);
    int ValueCount() const;
    QVariant GetValue(int index) const;
    // The boxes with their keys, in box order.
    const QList<QPair<QString, QCheckBox*>>& CheckControls() const { return FCheckControls; }

    int Left() const { return FLeft; }
    void SetLeft(int value);
    int Top() const { return FTop; }
    void SetTop(int value);
    int Width() const;

private:
    QStringList values() const;

    QWidget* FPanel;
    QList<QPair<QString, QCheckBox*>> FCheckControls;
    int FLeft = 0;
    int FTop = 0;
};

// One field of the bar: its caption and its editor.
class TqmQuickFilterItem : public QObject {
    Q_OBJECT
public:
    static constexpr int kEditorWidth = 90;

    TqmQuickFilterItem(QObject* owner, QWidget* panel);
    ~TqmQuickFilterItem() override;

    QLabel* Caption() const { return FCaption; }
    // The editor: a line edit, a look-up combo box, or the panel's boxes or
    // dates (the first box, the period choice).
    QWidget* ItemControl() const;
    QLineEdit* TextEdit() const { return m_text; }
    TqmLookupComboBox* LookupEdit() const { return m_lookup; }
    TqmReferListCheck* ReferListCheck() const { return m_check.get(); }
    TqmDateRange* DateRange() const { return m_date.get(); }

    const QString& ColumnID() const { return FColumnID; }
    TqmConditonType ConditionType() const { return FConditionType; }

    TqmFilterOperatorKind Operator() const;
    int ValueCount() const;
    bool ValueIsNull() const;
    QVariant GetValue(int index) const;
    // Shows a condition in the editor (two empty values when none is given).
    void SetCondition(TqmFilterOperatorKind op, QVariantList values);

    int Left() const { return FLeft; }
    void SetLeft(int value);
    int Top() const { return FTop; }
    void SetTop(int value);
    int Width() const;
    // Only a look-up editor follows a new width.
    void SetWidth(int value);
    int CaptionWidth() const;

private:
    friend class TqmQuickFilterContainer;
    int editorWidth() const;
    void placeEditor();

    QWidget* FPanel;
    QLabel* FCaption;
    QString FColumnID;
    TqmConditonType FConditionType = TqmConditonType::ctText;
    QLineEdit* m_text = nullptr;
    TqmLookupComboBox* m_lookup = nullptr;
    std::unique_ptr<TqmReferListCheck> m_check;
    std::unique_ptr<TqmDateRange> m_date;
    TqmDataSetPtr m_referRows;
    int FLeft = 0;
    int FTop = 0;
};

class TqmQuickFilterContainer : public QObject {
    Q_OBJECT
public:
    // The column ID and caption of the full-text box.
    static QString AllTextID() { return QStringLiteral("_ALL_TEXT"); }
    static QString AllTextCaption() { return QStringLiteral("全文[内容]"); }
    static constexpr int kTopRow = 4;
    static constexpr int kBottomRow = 30;
    // As high as the bottom row's editors (22 pixels) reach: they show whole.
    static constexpr int kPanelHeight = kBottomRow + 22;

    // The panel is a child of panelParent (the window), empty until items
    // are added.
    TqmQuickFilterContainer(QObject* owner, QWidget* panelParent);
    ~TqmQuickFilterContainer() override;

    QWidget* Panel() const { return FPanel; }
    const std::vector<std::unique_ptr<TqmQuickFilterItem>>& QuickFilterItems() const
    {
        return FQuickFilterItems;
    }

    // Runs a refer list's statement for its rows; a failure is reported by
    // the loader, which gives nothing, and the field stays empty. Windows
    // hand the lookup loaders' report-filter loader.
    std::function<TqmDataSetPtr(const QString& sql)> ReferRowsLoader;
    // Refer lists added from now on read their rows when first wanted (the
    // drop-down opened, text typed, a condition shown) instead of at once;
    // a failure is then reported at that moment.
    bool ReadReferRowsWhenWanted = false;

    TqmQuickFilterItem* AddTextFilterItem(const QString& name, const QString& fieldID);
    TqmQuickFilterItem* AddReferListFilterItem(const QString& name, const QString& fieldID,
                                               const QString& referListKeyFieldNames,
                                               const QString& referListColumns,
                                               const QString& referSql);
    TqmQuickFilterItem* AddReferListCheckFilterItem(const QString& name, const QString& fieldID,
                                                    const QString& keyField,
                                                    const QString& nameField,
                                                    const QString& referSql);
    TqmQuickFilterItem* AddDateFilterItem(const QString& name, const QString& fieldID);

    // The first item of exactly that column ID; nullptr when none.
    TqmQuickFilterItem* GetQuickFilterItemByID(const QString& fieldID) const;
    void ClearItems();
    // Date items, then refer check lists, then text and refer lists, each
    // group in the order of addition.
    void ItemSort();
    // Sorts and places the items, and sizes the panel.
    void LayoutItem();

private:
    TqmQuickFilterItem* addItem(const QString& name, const QString& fieldID, TqmConditonType type);
    TqmDataSetPtr loadRows(const QString& sql) const;

    QWidget* FPanel;
    std::vector<std::unique_ptr<TqmQuickFilterItem>> FQuickFilterItems;
};

// What connects the bar with a list definition, the same in every list and
// document window.
//
// One item per quick-filter column in column order (refer lists, refer check
// lists and dates; other kinds get none), then the full-text box; laid out.
void BuildQuickFilter(TqmQuickFilterContainer& container, const TqmListInfo& info);
// Replaces the definition's conditions by one per filled item (the full-text
// box excepted); the full-text box's text is returned, the search keyword.
QString ApplyQuickFilterConditions(const TqmQuickFilterContainer& container, TqmListInfo& info);
// Shows the definition's conditions in the items of their columns.
void SyncQuickFilterFromConditions(TqmQuickFilterContainer& container, const TqmListInfo& info);
