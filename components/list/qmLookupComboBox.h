#pragma once
// Look-up editors: pick a row of another table (an employee, a supplier, a
// department) by typing its code, name or pinyin initials. Typing keeps every
// row whose search column contains the typed text anywhere, not only at its
// start, as candidates, and picks only the row the text names: the one whose
// code, initials, name or shown text is the whole text typed. A part of one
// (a fragment of a name) picks none, however few rows it leaves, and the box
// says so when it is left or confirmed; Enter and Tab never take a row the
// text does not name. The drop-down may carry the add, edit and delete
// buttons of qmPopupEditButton.h.
//
// The rows come from a dataset the window reads (a service call or a refer
// list's statement); the editor keeps a copy of what it shows.
#include "qmDataSet.h"
#include "qmListInfo.h"
#include "qmPopupEditButton.h"

#include <QFrame>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QAbstractItemView;
class QTableView;
class TqmBoxHint;

// Whether the typed text names a row by one of its texts: the text whole, or
// one of its words. Texts that hold several names apart ("01 XJ 现金", a code
// with its name "01- 大厅", a name with another in brackets "ls[李四]") are
// split into their words. Surrounding blanks of the typed text do not count.
bool LookupTextNames(const QString& rowText, const QString& typed, Qt::CaseSensitivity cs);

// Keeps the rows whose text in the filter column contains the filter text,
// and the row the text names by another of its texts (keptRow).
class TqmLookupFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetSearch(int column, const QString& text,
                   Qt::CaseSensitivity sensitivity = Qt::CaseSensitive, int keptRow = -1);
    QString Search() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_column = 0;
    QString m_text;
    Qt::CaseSensitivity m_sensitivity = Qt::CaseSensitive;
    int m_keptRow = -1;
};

// The line edit with a drop-down: what the combo box and the tree share.
class TqmLookupEdit : public QWidget {
    Q_OBJECT
public:
    explicit TqmLookupEdit(TqmPopupButtonBar::Look look, QWidget* parent = nullptr);
    ~TqmLookupEdit() override;

    QLineEdit* LineEdit() const { return m_edit; }
    QFrame* Popup() const { return m_popup; }
    TqmPopupButtonBar* ButtonBar() const { return m_bar; }
    TqmPopupEditButtonOption& PopupEditButtonOption() { return m_option; }

    void DropDown();
    void CloseUp();
    bool IsPopupVisible() const;
    // Rows the drop-down shows at most before it scrolls.
    static constexpr int DropDownRows = 7;
    QString Text() const { return m_edit->text(); }

    // What the box says of a typed text that names no row.
    static QString NoRowNamedHint(const QString& typed);
    // Whether the text typed names no row (and may not stand as it is), so
    // the box says NoRowNamedHint of it.
    bool TextNamesNoRow() const;

signals:
    void OnPopupEditBtnClick(TqmPopupEditButtonType type);
    void EditValueChanged();
    // Enter in the box, once an open list took its marked row and closed: a
    // window in which Enter moves on to the next box does so here, so that
    // with the list open or closed the next keys land in the next box. With
    // a receiver connected the box keeps the key; without one it goes on as
    // a line edit's Enter goes.
    void EnterPressed();

protected:
    // The view inside the drop-down, set once by the subclass.
    void setPopupView(QAbstractItemView* view);
    virtual void textTyped(const QString& text) = 0;
    virtual void popupRowChosen(const QModelIndex& index) = 0;
    // How many candidate rows the drop-down shows now, and the size its view
    // wants for them: the columns' width and up to DropDownRows rows, with
    // the view's borders.
    virtual int candidateRows() const = 0;
    virtual QSize popupViewSize() const = 0;
    // Runs before the drop-down opens.
    virtual void beforeDropDown() {}
    // Enter in the drop-down while no row of it is marked.
    virtual void noRowChosen() { sayWhetherNamed(); }
    // The keyboard left the editor (Tab, a click elsewhere).
    virtual void editorLeft() { sayWhetherNamed(); }
    // Whether a row is chosen now.
    virtual bool hasChoice() const = 0;
    // A text that names no row may stand as it is (a condition's free text).
    virtual bool textMayStandAlone() const { return false; }
    // Says that the text names no row, unless it is empty, may stand as it
    // is, or a row is chosen.
    void sayWhetherNamed();
    void hideHint();
    // While the user types, the drop-down shows the rows still in question:
    // opened and sized to them, closed when none is left. The keys typed
    // meanwhile still reach the line edit.
    void showCandidates();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setTextQuietly(const QString& text);

private:
    // Sizes the drop-down by what it shows and puts it under the editor.
    void placePopup();
    void chooseFromPopup();
    // Enter taken by the box: the open list's row, then EnterPressed.
    void enterPressed();

protected:
    QLineEdit* m_edit;
    QFrame* m_popup;
    QAbstractItemView* m_popupView = nullptr;
    TqmPopupButtonBar* m_bar;
    TqmPopupEditButtonOption m_option;
    bool m_settingText = false;
    // A moving key is on its way from the drop-down to its list.
    bool m_forwardingKey = false;
    TqmBoxHint* m_hint;

private:
    // Hands a touch keyboard the finger that the open drop-down holds.
    bool passFingerToKeyboard(QEvent* event);
    // The touch keyboard the finger went down on while the drop-down was open.
    QPointer<QWidget> m_fingerKeyboard;
};

// Which rows a combo box shows and how typing finds one.
struct TqmLookupComboBoxProperties {
    // The dataset field(s) that make the key; several are joined with ";".
    QString KeyFieldNames;
    // The drop-down columns, in order.
    QList<TqmReferListColumn> ListColumns;
    // The column whose text the editor shows for the chosen row.
    int ListFieldIndex = 0;
    // The column that typing searches; -1 switches the search off.
    int SearchFieldIndex = 0;
    bool CaseSensitiveSearch = false;
    // A text that names no row is a value of its own (a condition's free
    // text): the box does not say it found nothing.
    bool TextOutsideList = false;
    // After a search that finds nothing, the rows of the earlier search stay
    // shown (a pick-only list) or the list shows no row.
    bool FixedList = false;

    // The look of a refer list: key, columns and the "PINYINCOLUMN" search.
    void AssignReferList(const QString& keyFieldNames, const QString& referListColumns);
};

class TqmLookupComboBox : public TqmLookupEdit {
    Q_OBJECT
public:
    explicit TqmLookupComboBox(QWidget* parent = nullptr);

    TqmLookupComboBoxProperties& Properties() { return m_properties; }
    // Copies the rows (the editor keeps them) and shows them.
    void SetListSource(const TqmDataSet* dataSet);
    // Reads the rows only when they are first wanted (the drop-down opened,
    // text typed, a key set or located) and shows them then: a window shows
    // its editors without reading every list first. The loader runs until it
    // gives rows: one that throws (the user is told) or gives none (it told
    // the user itself) runs again when the rows are next wanted.
    void SetListSourceLoader(std::function<TqmDataSetPtr()> loader);

    // The key of the chosen row; Null when none is chosen.
    QVariant EditValue() const { return m_key; }
    void SetEditValue(const QVariant& key);
    // The rows the drop-down shows now.
    int FilteredRowCount() const { return m_filter->rowCount(); }
    // The drop-down's grid (made now if it was not yet).
    QTableView* PopupGrid() const { return grid(); }
    // Finds the typed text as typing does; true when a row was picked.
    bool Locate(const QString& typed);
    // The texts by which a typed text names the row (the rows as the box
    // holds them, not only those shown): its shown text, its search column
    // and the columns of its code, name, login name, short code and
    // telephone; the other columns (a rank, a department, a price) describe
    // a row and name none.
    QStringList RowNames(int row) const;
    // The rows the box holds, whatever the search shows.
    int RowCount() const;
    // The row of a key among them; -1 for none.
    int RowOfKey(const QVariant& key) const { return findKey(key); }

protected:
    void textTyped(const QString& text) override;
    void popupRowChosen(const QModelIndex& index) override;
    int candidateRows() const override;
    QSize popupViewSize() const override;
    void beforeDropDown() override;
    void editorLeft() override;
    bool hasChoice() const override { return !m_key.isNull(); }
    bool textMayStandAlone() const override { return m_properties.TextOutsideList; }

    // Column captions over the drop-down's rows.
    void showCaptions();

private:
    QTableView* grid() const;
    void loadRows();
    // The row becomes the choice; with typed, its name follows the typed text
    // as a completion, selected so that typing on replaces it.
    void choose(int sourceRow, const QString& typed);
    // The row becomes the choice and the text stays as typed.
    void takeRow(int sourceRow);
    // Narrows the candidates to the rows containing the text and gives the
    // row it names among them, -1 for none.
    int search(const QString& typed);
    // The first row the text names, -1 for none.
    int namedRow(const QString& text) const;
    void markRow(int sourceRow);
    void chooseNone();
    Qt::CaseSensitivity sensitivity() const;
    int findKey(const QVariant& key) const;
    void setKey(const QVariant& key);

    TqmLookupComboBoxProperties m_properties;
    QStandardItemModel* m_rows;
    TqmLookupFilterModel* m_filter;
    mutable QTableView* m_grid = nullptr;
    bool m_captionsShown = false;
    // The row last chosen, for the grid to start on.
    QPersistentModelIndex m_chosen;
    QList<QVariant> m_keys; // key of each row
    QVariant m_key;
    QString m_typed;
    // The box shows a completion after what was typed.
    bool m_completed = false;
    std::function<TqmDataSetPtr()> m_loader;
};

// The same editor with the column captions over its drop-down, which takes
// the width its columns want.
class TqmExtLookupComboBox : public TqmLookupComboBox {
    Q_OBJECT
public:
    explicit TqmExtLookupComboBox(QWidget* parent = nullptr);
};

// A grid column edited with a look-up combo box: the value is the key, the
// text shown the row's list column.
class TqmLookupComboBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TqmLookupComboBoxDelegate(TqmLookupComboBoxProperties properties, const TqmDataSet* rows,
                              QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    TqmLookupComboBoxProperties m_properties;
    const TqmDataSet* m_rows;
};
