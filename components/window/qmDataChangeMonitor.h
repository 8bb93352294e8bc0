#pragma once
// TqmDataChangeMonitor: tells an entry window whether the user changed
// anything since the entity was loaded, created or saved. The window
// registers its edit controls once; the monitor listens to one change signal
// of each, notes the change while monitoring is enabled, tells its listener,
// and then runs the control's own change handler, so the control behaves as
// before.
//
// Qt runs the slots of a signal in the order they were connected. A handler
// that must see the change already noted (the window's EditState follows
// Changed) is handed to AddMonitorItem: the monitor runs it right after it
// noted the change, whether monitoring is enabled or not. Handlers connected
// to the control after its registration run after the monitor too.
//
// Controls are filed by identity: names are not needed, and a control that
// goes away takes its item with it. Window thread only.
#include "qmHash.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QAbstractItemView;
class QWidget;

enum class TqmMonitorControlType {
    mctCustomEdit = 0,
    mctGridView = 1,
    mctTreeEdit = 2,
    mctCustomCheckListEdit = 3,
    mctRadioButton = 4
};

// A change handler: the sender is the object whose signal fired (for a grid,
// its model).
using TqmNotifyEvent = std::function<void(QObject* sender)>;
// The close-up handler of a tree pick edit; it may refuse the pick.
using TqmCloseUpEvent = std::function<void(QObject* sender, bool& accept)>;

struct TqmDataChangeMonitorItem {
    QPointer<QObject> Control;
    TqmMonitorControlType ControlType = TqmMonitorControlType::mctCustomEdit;
    TqmNotifyEvent OnSaveChange;               // edits and check lists
    TqmNotifyEvent OnSaveClick;                // radio buttons
    TqmNotifyEvent OnSaveTableViewDataChanged; // grids
    TqmCloseUpEvent OnSaveCloseUp;             // tree pick edits
    // This control changed while monitoring was enabled; never reset.
    bool Changed = false;
    std::vector<QMetaObject::Connection> Connections;
};

class TqmDataChangeMonitor : public QObject {
    Q_OBJECT
public:
    explicit TqmDataChangeMonitor(QObject* parent = nullptr);
    ~TqmDataChangeMonitor() override;

    // Registers an edit control; the kind of control decides the signal:
    //   the look-up editors (TqmLookupComboBox, TqmExtLookupComboBox,
    //     TqmLookupTreeView: the chosen value),
    //   line, text and plain-text edits, spin boxes, date and time edits,
    //   combo boxes (the index, or the text of an editable one), check boxes
    //     -> mctCustomEdit, handler kept in OnSaveChange;
    //   list widgets (check lists) -> mctCustomCheckListEdit, OnSaveChange;
    //   radio buttons (clicks) -> mctRadioButton, OnSaveClick;
    //   item views (grids: the model's data changes, inserted, removed and
    //     moved rows and resets) -> mctGridView, OnSaveTableViewDataChanged.
    // A grid must have its model before it is registered. Registering a
    // control twice, or one of no known kind, raises TqmException.
    TqmDataChangeMonitorItem* AddMonitorItem(QWidget* control, TqmNotifyEvent savedHandler = {});

    // Registers a tree pick edit: any control with the signal
    // CloseUp(bool& accept), which it emits when its drop-down closes.
    template <class TreeEdit>
    TqmDataChangeMonitorItem* AddMonitorTreeEdit(TreeEdit* control,
                                                 TqmCloseUpEvent savedHandler = {})
    {
        TqmDataChangeMonitorItem* item = newItem(control, TqmMonitorControlType::mctTreeEdit);
        item->OnSaveCloseUp = std::move(savedHandler);
        item->Connections.push_back(
            connect(control, &TreeEdit::CloseUp, this,
                    [this, control](bool& accept) { ControlCloseUp(control, accept); }));
        return item;
    }

    // The item of a registered control; nullptr for any other.
    TqmDataChangeMonitorItem* Item(const QObject* control) const;
    int ItemCount() const { return FMoniterItems.Count(); }

    bool Changed() const { return FChanged; }
    // Only stores the value: the items keep their own flags.
    void SetChanged(bool value) { FChanged = value; }
    bool EnableMonitor() const { return FEnableMonitor; }
    void SetEnableMonitor(bool value) { FEnableMonitor = value; }

signals:
    // A monitored control changed while monitoring was enabled: the
    // registered control (for a grid, the view rather than its model).
    void OnMonitorDataChange(QObject* control);

private:
    static QString keyOf(const QObject* control);
    TqmDataChangeMonitorItem* newItem(QObject* control, TqmMonitorControlType type);
    // Notes a change of the control's item while monitoring is enabled; the
    // item, or nullptr when the control is not monitored (any more).
    TqmDataChangeMonitorItem* noteChange(QObject* control);
    void ControlChanged(QObject* control, QObject* sender);
    void ControlCloseUp(QObject* control, bool& accept);
    void connectGrid(QAbstractItemView* view, TqmDataChangeMonitorItem* item);

    TqmHash<TqmDataChangeMonitorItem> FMoniterItems{true};
    bool FChanged = false;
    bool FEnableMonitor = false;
};
