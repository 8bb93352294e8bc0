#pragma once
// The condition editor: filter conditions composed as sentences, one row per
// condition: an action button "...", the field, the operator and the value or
// values, for example "单据日期 在..之间 2024-05-01 和 2024-05-31". A window
// registers the fields that may be filtered (items), adds rows for the
// conditions in force, lets the user edit, and reads the rows back into its
// own conditions (FillListConditions does it for a list definition).
//
// The rows are drawn by the control; a value is edited in an editor placed
// over it (a text edit, a look-up combo box for refer lists, a yes/no box).
#include "qmComponentType.h"
#include "qmDataSet.h"
#include "qmListInfo.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QVariant>
#include <memory>

class TqmSession;
class QListWidget;

// One field that may be filtered.
struct TqmItemInfo {
    QString FieldID;
    QString Caption;
    TqmConditonType ConditionType = TqmConditonType::ctText;
    // Refer lists: the key field(s), the drop-down columns "{caption,field,
    // width}" and the rows, which the window reads.
    QString ReferListKeyFieldNames;
    QString ReferListColumns;
    TqmDataSetPtr ReferListDatasource;
};

struct TqmValueInfo {
    QVariant Value; // Null when empty
    QString ValueText;
};

class TqmValuesViewInfo {
public:
    int GetCount() const { return static_cast<int>(m_values.size()); }
    QVariant GetValue(int index) const { return m_values.at(index).Value; }
    const TqmValueInfo& At(int index) const { return m_values.at(index); }
    TqmValueInfo& At(int index) { return m_values[index]; }
    void Append() { m_values.append(TqmValueInfo()); }
    void RemoveAt(int index) { m_values.removeAt(index); }
    void Resize(int count)
    {
        while (m_values.size() > count)
            m_values.removeLast();
        while (m_values.size() < count)
            Append();
    }

private:
    QList<TqmValueInfo> m_values;
};

// One condition.
struct TqmCustomRowViewInfo {
    int ItemIndex = -1;
    TqmItemInfo* Item = nullptr;
    QString ItemText;
    TqmFilterOperatorKind Operator = TqmFilterOperatorKind::Equal;
    QString OperatorText;
    TqmValuesViewInfo Values;
    bool Ready() const { return !ItemText.isEmpty() && !OperatorText.isEmpty(); }
};

// Which part of the control is meant.
enum class TqmFilterPart { None, Button, Item, Operator, Value, AddValue, AddRow };

class TqmCustomFilterControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TqmCustomFilterControl(QWidget* parent = nullptr);
    ~TqmCustomFilterControl() override;

    QString NullString;
    QString AddRowCaption;
    QFont FontItem;
    QFont FontCondition;
    QFont FontValue;
    QColor ColorItem = QColor(0x00, 0x80, 0x00);
    QColor ColorCondition = QColor(0x80, 0x00, 0x00);
    QColor ColorValue = QColor(0x00, 0x00, 0xFF);
    bool HotTrackOnUnfocused = true;
    bool WantTabs = false;

    TqmItemInfo* AddItem(const QString& fieldId, const QString& caption, TqmConditonType type);
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    TqmItemInfo* GetItem(int index) const { return m_items.at(index).get(); }

    // A row for the item of that field (letter case ignored), else the item
    // after the last row's; the operator as given; values from the list (Null
    // entries leave their place empty).
    TqmCustomRowViewInfo* AddCondition(const QString& fieldId, TqmFilterOperatorKind op,
                                       const QVariant& values);
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    TqmCustomRowViewInfo* GetRow(int index) const { return m_rows.at(index).get(); }
    // Removes every row; the items stay.
    void Clear();
    bool IsValid() const;
    void BeginUpdate();
    void EndUpdate();
    void LayoutChanged();
    void Localize();

    // ---- what the user does, also for windows and tests

    // A new row (the item after the last row's), its field focused; nothing
    // without items.
    TqmCustomRowViewInfo* AddRow();
    void RemoveRow(int row);
    // The row's field as chosen from the drop-down: the new item's operator
    // and empty values.
    void SetRowItem(int row, int itemIndex);
    // The row's operator as chosen: the values fitted to it.
    void SetRowOperator(int row, TqmFilterOperatorKind op);
    // Takes a value typed as text for the row's value; raises "无效的值" when
    // it does not fit the row's kind of value.
    void SetValueText(int row, int valueIndex, const QString& text);
    // The operators the item offers, and a new row's operator.
    static QList<TqmFilterOperatorKind> ItemOperators(TqmConditonType type);
    // Whether an operator shows values.
    static bool ShowsValues(TqmFilterOperatorKind op);

    int FocusedRow() const { return m_focusRow; }
    TqmFilterPart FocusedPart() const { return m_focusPart; }
    int FocusedValue() const { return m_focusValue; }
    void SetFocus(int row, TqmFilterPart part, int valueIndex = 0);
    // The rectangle of a part, in viewport coordinates.
    QRect PartRect(int row, TqmFilterPart part, int valueIndex = 0) const;
    int RowHeight() const;
    // The open value editor, the open drop-down.
    QWidget* ValueEditor() const { return m_editor; }
    QListWidget* DropDown() const { return m_dropDown; }

signals:
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct RowLayout {
        QRect button, item, op, addValue;
        QList<QRect> values;
        QList<QPair<QRect, QString>> texts; // "(", ", ", ")", "和"
    };
    RowLayout layoutRow(int row) const;
    int rowTop(int row) const;
    bool hitTest(const QPoint& pos, int& row, TqmFilterPart& part, int& value) const;
    QString valueText(const TqmValueInfo& v) const;
    void fitValues(TqmCustomRowViewInfo& row) const;
    void act();
    void openDropDown(const QStringList& texts, int current, const QRect& at);
    void dropDownChosen(int index);
    void closeDropDown();
    void openEditor(const QString& startText = QString(), bool withText = false);
    bool takeEditor(); // false when the value was refused
    void closeEditor();
    void removeFocused();
    void moveFocus(int step);
    QList<QPair<TqmFilterPart, int>> partsOf(int row) const;
    void updateScroll();

    std::vector<std::unique_ptr<TqmItemInfo>> m_items;
    std::vector<std::unique_ptr<TqmCustomRowViewInfo>> m_rows;
    int m_focusRow = -1;
    TqmFilterPart m_focusPart = TqmFilterPart::None;
    int m_focusValue = 0;
    int m_hotRow = -1;
    TqmFilterPart m_hotPart = TqmFilterPart::None;
    int m_hotValue = 0;
    int m_lockCount = 0;
    bool m_rejected = false;
    QPointer<QWidget> m_editor;
    QListWidget* m_dropDown = nullptr;
    enum class DropKind { Item, Operator } m_dropKind = DropKind::Item;
    QList<TqmFilterOperatorKind> m_dropOperators;
};

class TqmFilterControl : public TqmCustomFilterControl {
    Q_OBJECT
public:
    using TqmCustomFilterControl::TqmCustomFilterControl;
};

// The filterable columns of a list as items, in their filter order; refer
// lists get their rows from their statement on the session.
void AddListFilterItems(TqmCustomFilterControl& control, const TqmListInfo& info,
                        TqmSession* session);
// The list's conditions as rows.
void ShowListConditions(TqmCustomFilterControl& control, const TqmListInfo& info);
// The rows as the list's conditions, replacing the ones it had.
void FillListConditions(const TqmCustomFilterControl& control, TqmListInfo& info);
