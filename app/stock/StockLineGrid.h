#pragma once
// The line grid of the stock documents, keyed as a spreadsheet is: a tap
// selects a cell, typing, F2 or a double tap edits it, and Tab or Enter takes
// the value and opens the next cell (a grid that is not editing moves on to
// it). The keys stay in the grid: Tab past the last cell of the last line
// goes nowhere rather than into the header's boxes, and no cell's editor
// keeps the keyboard once its value is taken. Its lines are numbered in the
// indicator column (TGridIndicator).
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>

class TStockLineGrid : public QTableWidget {
    Q_OBJECT
public:
    TStockLineGrid(int rows, int columns, QWidget* parent);

    // The check of a value typed into a cell: the words of its refusal, or
    // nothing to take it. A refused value never reaches its cell, which keeps
    // what it held (and the amounts worked out from it); the refusal is shown
    // once the edit has ended.
    using TCellCheck = std::function<QString(int row, int column, const QString& text)>;
    void SetCellCheck(TCellCheck check) { m_check = std::move(check); }
    QString CheckTyped(int row, int column, const QString& text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool m_tapOnCurrent = false;
    TCellCheck m_check;
};

// The editors of the grid's cells: Enter ends an edit as Tab does.
class TStockCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Enter or Return, with no modifier but the keypad's.
    static bool IsEnter(const QEvent* event);

    // The typed text into its cell unless the grid's check refuses it.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The editor's value into its cell, then the editor closed with the hint;
    // nothing while the editor may not finish.
    void FinishEdit(QWidget* editor, EndEditHint hint);
    // Whether Enter may end the edit now: an editor whose text is still to be
    // put right stays open.
    virtual bool MayFinish(const QWidget*) const { return true; }
    // The same once the event being handled is done (the editor is still
    // inside it); nothing when the editor closed meanwhile.
    void FinishEditLater(QWidget* editor, EndEditHint hint);
    // While the edit of the editor ends: the focus it loses then is no
    // leaving of the cell.
    bool IsFinishing(const QWidget* editor) const { return m_finishing == editor; }
    // From setModelData: the editor's value is not taken, its cell keeps
    // what it held and the cursor stays on it, and the words are shown once
    // the edit has ended.
    void Refuse(const QWidget* editor, const QString& words) const;

private:
    const QWidget* m_finishing = nullptr;
    // Whether the last value handed to a cell was refused.
    mutable bool m_refused = false;
};
