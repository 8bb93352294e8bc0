/*
 * Watches input controls and records that a value has changed. AddMonitorItem picks the signal
 * that fits the control and connects it to ControlChanged, which has noteChange mark the item and
 * the monitor and tell the listeners, and then runs the handler saved in the item. Items are found
 * by the address of their control and keep their connections, so that the destructor can cut them.
 */
#include "qmDataChangeMonitor.h"

#include "qmException.h"
#include "qmLookupComboBox.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>

TqmDataChangeMonitor::TqmDataChangeMonitor(QObject* parent)
    : QObject(parent)
{
}

TqmDataChangeMonitor::~TqmDataChangeMonitor()
{
    // The controls may outlive the monitor: nothing of ours may fire on them.
    for (int i = 0; i < FMoniterItems.Count(); ++i)
        for (const auto& c : FMoniterItems.GetObject(i)->Connections)
            disconnect(c);
}

// The address serves only as a number and is not followed, so the key can still be formed for an
// object that is being destroyed. The QObject pointer type makes a widget give the same key from
// every caller.
QString TqmDataChangeMonitor::keyOf(const QObject* control)
{
    return QString::number(reinterpret_cast<quintptr>(control));
}

TqmDataChangeMonitorItem* TqmDataChangeMonitor::Item(const QObject* control) const
{
    // noteChange takes a null result as "not monitored" and does nothing.
    return control ? FMoniterItems.ValueOf(keyOf(control)) : nullptr;
}

TqmDataChangeMonitorItem* TqmDataChangeMonitor::newItem(QObject* control,
                                                        TqmMonitorControlType type)
{
    if (!control)
        throw TqmException(QStringLiteral("监控的控件不能为空！"));
    auto* item = new TqmDataChangeMonitorItem;
    item->Control = control;
    item->ControlType = type;
    try {
        // Until Add succeeds the item belongs to this function, so a throwing Add has to free it
        // before the error goes on to the caller.
        FMoniterItems.Add(keyOf(control), item);
    } catch (...) {
        delete item;
        throw;
    }
    // A control that goes away takes its item with it, so a new object at the
    // same address is a new registration.
    item->Connections.push_back(connect(control, &QObject::destroyed, this, [this](QObject* gone) {
        // QObject sends destroyed from its own destructor, when the widget part is already gone;
        // only the address of the object may be used here.
        FMoniterItems.Remove(keyOf(gone));
    }));
    return item;
}

// The order of the tests matters: a QListWidget is also a QAbstractItemView and would be taken for
// a grid if that test came first. A null control fails every cast and ends in the exception for
// unsupported types, with an empty class name.
TqmDataChangeMonitorItem* TqmDataChangeMonitor::AddMonitorItem(QWidget* control,
                                                               TqmNotifyEvent savedHandler)
{
    using T = TqmMonitorControlType;
    auto changed = [this, control] { ControlChanged(control, control); };

    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        TqmDataChangeMonitorItem* item = newItem(control, T::mctRadioButton);
        item->OnSaveClick = std::move(savedHandler);
        // clicked comes from a click but not from setChecked, so a program that presets the choice
        // causes no change; the check box below uses toggled, which reports both.
        item->Connections.push_back(connect(radio, &QRadioButton::clicked, this, changed));
        return item;
    }
    if (auto* list = qobject_cast<QListWidget*>(control)) {
        TqmDataChangeMonitorItem* item = newItem(control, T::mctCustomCheckListEdit);
        item->OnSaveChange = std::move(savedHandler);
        item->Connections.push_back(connect(list, &QListWidget::itemChanged, this, changed));
        return item;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        // The signals of a grid come from its model, so the model has to be set before the view is
        // registered.
        if (!view->model())
            throw TqmException(QStringLiteral("监控的表格还没有数据模型！"));
        TqmDataChangeMonitorItem* item = newItem(control, T::mctGridView);
        item->OnSaveTableViewDataChanged = std::move(savedHandler);
        connectGrid(view, item);
        return item;
    }

    // The edits: one signal each that fires on every change of the value.
    QMetaObject::Connection connection;
    // The first match wins. For a combo box isEditable is asked just once, here, so a box made
    // editable after its registration keeps the signal chosen for a list box.
    if (auto* lookup = qobject_cast<TqmLookupEdit*>(control))
        // The look-up editors (combo box, the wide one, the tree) change
        // their value when the user picks or types a row; their line edit's
        // text alone is no change of the entity.
        connection = connect(lookup, &TqmLookupEdit::EditValueChanged, this, changed);
    else if (auto* line = qobject_cast<QLineEdit*>(control))
        connection = connect(line, &QLineEdit::textChanged, this, changed);
    else if (auto* text = qobject_cast<QTextEdit*>(control))
        connection = connect(text, &QTextEdit::textChanged, this, changed);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        connection = connect(plain, &QPlainTextEdit::textChanged, this, changed);
    else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(control))
        connection = connect(dateTime, &QDateTimeEdit::dateTimeChanged, this, changed);
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        connection = connect(spin, &QSpinBox::valueChanged, this, changed);
    else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(control))
        connection = connect(doubleSpin, &QDoubleSpinBox::valueChanged, this, changed);
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        // An editable box changes with every key; a list box only by choice.
        connection = combo->isEditable()
                         ? connect(combo, &QComboBox::currentTextChanged, this, changed)
                         : connect(combo, &QComboBox::currentIndexChanged, this, changed);
    else if (auto* check = qobject_cast<QCheckBox*>(control))
        connection = connect(check, &QCheckBox::toggled, this, changed);
    else
        throw TqmException(
            QStringLiteral("不支持监控的控件类型[%1]！")
                .arg(QString::fromLatin1(control ? control->metaObject()->className() : "")));

    // One control type is enough for these edits: they differ only in their signal, and
    // ControlChanged runs OnSaveChange for them.
    TqmDataChangeMonitorItem* item = newItem(control, T::mctCustomEdit);
    item->OnSaveChange = std::move(savedHandler);
    item->Connections.push_back(connection);
    return item;
}

void TqmDataChangeMonitor::connectGrid(QAbstractItemView* view, TqmDataChangeMonitorItem* item)
{
    QAbstractItemModel* model = view->model();
    // The model is the grid's data controller: it is the sender handed on to
    // the grid's own handler, while the listener hears of the view.
    auto changed = [this, view, model] { ControlChanged(view, model); };
    // These connections belong to the model found now; a model given to the view later is not
    // watched. One signal is one change, however many cells or rows it covers.
    item->Connections.push_back(connect(model, &QAbstractItemModel::dataChanged, this, changed));
    item->Connections.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, changed));
    item->Connections.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, changed));
    item->Connections.push_back(connect(model, &QAbstractItemModel::rowsMoved, this, changed));
    item->Connections.push_back(connect(model, &QAbstractItemModel::modelReset, this, changed));
}

TqmDataChangeMonitorItem* TqmDataChangeMonitor::noteChange(QObject* control)
{
    TqmDataChangeMonitorItem* item = Item(control);
    if (!item)
        return nullptr;
    // The switch holds back the marks and the signal only. The item is returned either way, so the
    // control's own handler runs even while monitoring is off.
    if (FEnableMonitor) {
        // Both marks are set before the signal goes out, so a listener that reads them already
        // sees the change.
        item->Changed = true;
        FChanged = true;
        emit OnMonitorDataChange(item->Control);
    }
    return item;
}

void TqmDataChangeMonitor::ControlChanged(QObject* control, QObject* sender)
{
    // Listeners hear of the change before the saved handler runs. For an edit control and sender
    // are the same object; for a grid they are the view and its model.
    TqmDataChangeMonitorItem* item = noteChange(control);
    if (!item)
        return;
    // Copied: the handler may register or drop controls.
    TqmNotifyEvent handler =
        item->ControlType == TqmMonitorControlType::mctRadioButton ? item->OnSaveClick
        : item->ControlType == TqmMonitorControlType::mctGridView ? item->OnSaveTableViewDataChanged
                                                                  : item->OnSaveChange;
    if (handler)
        handler(sender);
}

// AddMonitorItem connects no signal to this and does not fill OnSaveCloseUp, so it has to be
// called directly and the handler set on the item. The handler may alter accept through the
// reference; without one it stays as it came. The change is noted first, so refusing in the
// handler does not take the mark back.
void TqmDataChangeMonitor::ControlCloseUp(QObject* control, bool& accept)
{
    TqmDataChangeMonitorItem* item = noteChange(control);
    if (!item)
        return;
    TqmCloseUpEvent handler = item->OnSaveCloseUp;
    if (handler)
        handler(control, accept);
}
