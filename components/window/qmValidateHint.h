#pragma once
// TqmValidateHint: how a window shows what is wrong with its input. Each
// problem becomes a hint on the control or grid cell concerned: the control
// or cell turns the warning colour, a balloon with the message appears when
// the pointer rests on it, and ShowHint leads the user to the first problem.
// Windows clear all hints before each validation pass, add one per problem
// and then call ShowHint. Clearing a hint gives the control back its colour,
// tool tip and handlers exactly as they were.
//
// Grid cells are addressed by the row of the view's model (the record) and
// the column (the item). Any row inserted, removed or moved, or a reset of
// the model, drops every cell hint of that view: the rows they named moved.
//
// Window thread only.
#include "qmHintBalloon.h"

#include <QHash>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class QAbstractItemDelegate;
class QAbstractItemView;
class QModelIndex;
class QWidget;
class TqmValidateHint;
class TqmValidateHintDelegate;

// What a hint changed on a control; freeing the item puts it back.
class TqmValidateHintControlItem {
public:
    TqmValidateHintControlItem(QWidget* control, const QString& hintText);
    ~TqmValidateHintControlItem();
    TqmValidateHintControlItem(const TqmValidateHintControlItem&) = delete;
    TqmValidateHintControlItem& operator=(const TqmValidateHintControlItem&) = delete;

    void SetHintText(const QString& hintText);

    QPointer<QWidget> Control;
    const QObject* Key; // the control, also while it is being destroyed
    QString HintText;
    QString SaveHintText;
    bool SaveOwnPalette = false;
    QPalette SavePalette;
};

struct TqmValidateHintGridCellItem {
    QPointer<QAbstractItemView> GridView;
    int RecordIndex = -1;
    int ItemID = -1;
    QString HintText;
};

// The cell hints of one view and what the component changed on the view:
// its delegates (which paint the hinted cells) and its viewport's mouse
// tracking. Freeing it puts them back and repaints the view.
class TqmValidateHintGridItem {
public:
    TqmValidateHintGridItem(TqmValidateHint* owner, QAbstractItemView* view);
    ~TqmValidateHintGridItem();
    TqmValidateHintGridItem(const TqmValidateHintGridItem&) = delete;
    TqmValidateHintGridItem& operator=(const TqmValidateHintGridItem&) = delete;

    static QString CellKey(int recordIndex, int itemID);
    TqmValidateHintGridCellItem* Cell(int recordIndex, int itemID) const;
    TqmValidateHintGridCellItem* Cell(const QModelIndex& index) const;
    // Cells in the order their hints were added.
    const std::vector<std::unique_ptr<TqmValidateHintGridCellItem>>& Cells() const
    {
        return m_cells;
    }
    TqmValidateHintGridCellItem* AddCell(int recordIndex, int itemID, const QString& hintText);
    bool RemoveCell(int recordIndex, int itemID);

    QPointer<QAbstractItemView> GridView;
    const QObject* Key; // the view, also while it is being destroyed

private:
    std::vector<std::unique_ptr<TqmValidateHintGridCellItem>> m_cells;
    // The view's delegate and its column delegates, each wrapped.
    QPointer<QAbstractItemDelegate> m_saveDelegate;
    QHash<int, QPointer<QAbstractItemDelegate>> m_saveColumnDelegates;
    std::vector<QPointer<TqmValidateHintDelegate>> m_wrappers;
    bool m_saveMouseTracking = false;
    std::vector<QMetaObject::Connection> m_connections;
};

class TqmValidateHint : public QObject {
    Q_OBJECT
public:
    // The warning colour of hinted controls and cells: RGB 255, 220, 185.
    static const QColor HintColor;
    static QString HintCaption() { return QStringLiteral("提示"); }

    explicit TqmValidateHint(QObject* parent = nullptr);
    ~TqmValidateHint() override;

    // The window that gets the focus moved to the first problem; without
    // one, ShowHint only moves the pointer.
    QWidget* Form() const { return m_form; }
    void SetForm(QWidget* form) { m_form = form; }
    // How long a cell balloon stays up, in milliseconds.
    int HintHidePause() const { return m_hideTimer.interval(); }
    void SetHintHidePause(int ms) { m_hideTimer.setInterval(ms); }

    // A hint on a control; a second hint on it replaces the text. Check
    // boxes get a maroon text, every other control (editors, list boxes,
    // grids) the warning background.
    bool AddHint(QWidget* control, const QString& hintText);
    bool AddGridHint(QAbstractItemView* grid, const QString& hintText);
    // A hint on a cell of the view; a second one replaces the text.
    bool AddCellHint(QAbstractItemView* tableView, int recordIndex, int itemID,
                     const QString& hintText);
    // Gives the control back what the hint changed; false when it had none.
    bool DeleteHint(QWidget* control);
    bool DeleteCellHint(QAbstractItemView* tableView, int recordIndex, int itemID);

    // Moves the pointer to the first problem, a hinted control before any
    // cell, and focuses it through Form.
    void ShowHint();
    void ShowHintControl(QWidget* control);
    void ShowHintCell(QAbstractItemView* tableView, int recordIndex, int itemID);
    void ClearAll();

    // Read back by windows and tests.
    TqmValidateHintControlItem* ControlItem(const QWidget* control) const;
    TqmValidateHintGridItem* GridItem(const QAbstractItemView* view) const;
    int ControlHintCount() const { return int(m_controlItems.size()); }
    int GridHintCount() const { return int(m_gridItems.size()); }
    // The balloon, made with the first one shown.
    TqmHintBalloon* Balloon() const { return m_balloon.get(); }
    // The cell whose balloon is up, when one is.
    const TqmValidateHintGridCellItem* CurrentCell() const { return m_currentCell; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TqmValidateHintGridItem;
    void showBalloon(const QPoint& screenPoint, const QString& text);
    void hideBalloon();
    void viewportMouseMove(QAbstractItemView* view, const QPoint& pos);
    // Drops every cell hint of the view (its rows moved).
    void dropGridItem(const QObject* view);
    // Gives the control back what the hint changed.
    void releaseControl(std::vector<std::unique_ptr<TqmValidateHintControlItem>>::iterator it);
    void repaintCell(QAbstractItemView* view, int recordIndex, int itemID);

    QPointer<QWidget> m_form;
    std::vector<std::unique_ptr<TqmValidateHintControlItem>> m_controlItems;
    std::vector<std::unique_ptr<TqmValidateHintGridItem>> m_gridItems;
    std::unique_ptr<TqmHintBalloon> m_balloon;
    const TqmValidateHintGridCellItem* m_currentCell = nullptr;
    QTimer m_hideTimer;
};
