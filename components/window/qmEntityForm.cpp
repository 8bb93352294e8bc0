#include "qmEntityForm.h"

#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmListNavigator.h"
#include "qmToast.h"
#include "qmValidateHint.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTreeWidget>
#include <algorithm>

namespace {

template <class Work>
bool Guarded(QWidget* parent, Work&& work)
{
    return TqmGuarded(parent, std::forward<Work>(work));
}

// Switches the change monitor off while code fills the controls, and on
// again however the filling ends.
class TMonitorOff {
public:
    explicit TMonitorOff(TqmDataChangeMonitor* monitor)
        : m_monitor(monitor)
    {
        m_monitor->SetEnableMonitor(false);
    }
    ~TMonitorOff() { m_monitor->SetEnableMonitor(true); }
    TMonitorOff(const TMonitorOff&) = delete;
    TMonitorOff& operator=(const TMonitorOff&) = delete;

private:
    TqmDataChangeMonitor* m_monitor;
};

bool g_customSortAscending = true;

} // namespace

// What a modal run hands back to its class operation; filled when the window
// closes, or when it goes without closing (its owner freed it).
struct TqmEntityForm::TModalRun {
    QEventLoop* loop = nullptr;
    bool done = false;
    QString entityID;
    bool saveSuccess = false;
};

TqmEntityForm::TqmEntityForm(QWidget* parent)
    : TqmChildForm(parent)
    , FSaveTipMessage(DefaultSaveTipMessage())
{
    // Entity windows are dialogs over the main window; the document windows
    // that derive from this one place themselves in the MDI area again.
    SetMdiChild(false);
    qmValidate = new TqmValidateHint(this);
    qmValidate->SetForm(this);
    FDataChangeMonitor = new TqmDataChangeMonitor(this);
}

TqmEntityForm::~TqmEntityForm()
{
    finishModal();
    delete FDataChangeMonitor;
    FDataChangeMonitor = nullptr;
}

// ---- class operations

TqmEntityForm* TqmEntityForm::makeForm(const QString& formClass)
{
    TqmWindows& windows = TqmWindows::GetWindows();
    TqmChildForm* child = nullptr;
    if (!windows.CreateForm(formClass, child)) {
        // Refused (the manager told the user), or a window of the class is
        // already open and in use: that one comes to the front.
        if (child) {
            child->raise();
            child->activateWindow();
        }
        return nullptr;
    }
    auto* form = qobject_cast<TqmEntityForm*>(child);
    if (!form) {
        delete child;
        throw TqmException(QStringLiteral("窗口类[%1]不是实体窗口").arg(formClass));
    }
    return form;
}

TqmEntityForm::TModalRun
TqmEntityForm::runClassOperation(const QString& formClass, TqmEditStyle style,
                                 const QStringList* params,
                                 const std::function<bool(TqmEntityForm*)>& prepare)
{
    QPointer<TqmEntityForm> form;
    TModalRun run;
    Guarded(nullptr, [&] {
        form = makeForm(formClass);
        if (!form)
            return;
        form->RunFormCreate();
        form->FEditStyle = style;
        form->SetDataParam(params);
        if (prepare(form))
            form->runModal(run);
    });
    delete form.data();
    run.loop = nullptr;
    return run;
}

QString TqmEntityForm::NewEntity(const QString& formClass, const QStringList* params,
                                 const QString& formIntanceSign)
{
    const TModalRun run =
        runClassOperation(formClass, TqmEditStyle::essNew, params, [&](TqmEntityForm* form) {
            if (!formIntanceSign.isEmpty())
                form->FListWindowsIntanceSign = formIntanceSign;
            // A window that found nothing to start from (it told the user
            // why) is not shown: it could only save an empty row.
            return form->DoNewEntity(params);
        });
    return run.done ? run.entityID : QString();
}

bool TqmEntityForm::LoadEntity(const QString& formClass, const QString& entityID,
                               const QStringList* params, TqmChildForm* listForm)
{
    const TModalRun run =
        runClassOperation(formClass, TqmEditStyle::essLoad, params, [&](TqmEntityForm* form) {
            if (listForm)
                form->FListWindowsIntanceSign = listForm->IntanceSign();
            // A window on an entity that is gone would show empty controls,
            // and saving them would write a new row in its place.
            if (form->DoLoadEntity(entityID, params))
                return true;
            TqmWindows::GetWindows().ShowMessage(EntityGoneMessage());
            return false;
        });
    return run.done && run.saveSuccess;
}

QString TqmEntityForm::DataParamValue(const QStringList* params, const QString& name)
{
    if (!params)
        return {};
    for (const QString& line : *params) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void TqmEntityForm::runModal(TModalRun& run)
{
    QEventLoop loop;
    run.loop = &loop;
    m_modalRun = &run;
    const Qt::WindowFlags hints = windowFlags() & ~Qt::WindowType_Mask;
    QWidget* owner = TqmWindows::GetWindows().DialogOwner(nullptr, this);
    if (owner && parentWidget() != owner)
        setParent(owner, hints | Qt::Dialog);
    else
        setWindowFlags(hints | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    if (!run.done)
        loop.exec(QEventLoop::DialogExec);
    run.loop = nullptr;
}

void TqmEntityForm::finishModal()
{
    TModalRun* run = m_modalRun;
    if (!run)
        return;
    m_modalRun = nullptr;
    run->done = true;
    run->entityID = FEntityID;
    run->saveSuccess = FSaveSuccess;
    if (run->loop)
        run->loop->quit();
}

// ---- state

void TqmEntityForm::SetDataParam(const QStringList* params)
{
    if (params)
        FDataParam = *params;
    else
        FDataParam.reset();
}

TqmEditState TqmEntityForm::EditState() const
{
    if (FDataChangeMonitor && FDataChangeMonitor->Changed())
        return TqmEditState::estModify;
    return FEditState;
}

bool TqmEntityForm::ValidateEntityAndShowHints()
{
    qmValidate->ClearAll();
    const bool valid = ValidateEntity();
    if (!valid)
        qmValidate->ShowHint();
    return valid;
}

void TqmEntityForm::ShowTipMessage(const QString& message)
{
    ShowTip(message, this);
}

void TqmEntityForm::ShowTip(const QString& message, QWidget* window)
{
    // The main window keeps one toast for every tip; without a main window
    // (a program without one, a test) the window shows its own.
    QWidget* host = TqmWindows::GetWindows().MainWindow();
    if (!host)
        host = window;
    auto* toast = host->findChild<TfmToast*>(QString(), Qt::FindDirectChildrenOnly);
    if (!toast)
        toast = new TfmToast(host);
    toast->ShowText(message, TfmToast::DefaultKeepTime);
}

void TqmEntityForm::RunFormCreate()
{
    if (m_formCreated)
        return;
    m_formCreated = true;
    DoFormCreate();
}

// ---- hooks

QString TqmEntityForm::GetEntityFormClass() const
{
    return QString::fromLatin1(metaObject()->className());
}

void TqmEntityForm::InitForm() {}

bool TqmEntityForm::DoNewEntity(const QStringList*)
{
    {
        TMonitorOff off(FDataChangeMonitor);
        ClearEntity();
    }
    FDataChangeMonitor->SetChanged(false);
    FEntityID.clear();
    FEditState = TqmEditState::estLoad;
    FEditStyle = TqmEditStyle::essNew;
    return true;
}

bool TqmEntityForm::ClearEntity()
{
    return true;
}

bool TqmEntityForm::DoLoadEntity(const QString& entityID, const QStringList*)
{
    FEditState = TqmEditState::estLoad;
    FEditStyle = TqmEditStyle::essLoad;
    FDataChangeMonitor->SetChanged(false);
    FEntityID = entityID;
    // On here too, so a window that forgets it still notices its edits and
    // asks before they are lost.
    FDataChangeMonitor->SetEnableMonitor(true);
    return true;
}

bool TqmEntityForm::WriteEntity()
{
    return true;
}

bool TqmEntityForm::ValidateEntity()
{
    return true;
}

void TqmEntityForm::ReleaseEntityData() {}

void TqmEntityForm::AfterFormCreate() {}

TqmMsgPromptParam TqmEntityForm::GetClosePromptParam()
{
    return TqmMsgPromptParam();
}

void TqmEntityForm::DoFormCloseQuery(bool& canClose)
{
    canClose = true;
    if (EditState() == TqmEditState::estModify) {
        const int answer = TfmClosePrompt::ClosePromptMessage(GetClosePromptParam(), this);
        if (answer == TfmClosePrompt::mrCancel)
            canClose = false;
        else if (answer == TfmClosePrompt::mrSave && !SaveEntity())
            canClose = false;
    }
    FormCloseQuery(canClose);
}

void TqmEntityForm::DoFormClose(QCloseEvent* event)
{
    // The window closes even when its data could not be let go cleanly.
    Guarded(this, [this] { ReleaseEntityData(); });
    if (!Guarded(this, [this, event] { TqmChildForm::closeEvent(event); }))
        event->ignore();
}

void TqmEntityForm::DoFormCreate()
{
    InitForm();
    AfterFormCreate();
    FormCreate();
}

void TqmEntityForm::SetDataMessage(TqmDataMessage&) {}

void TqmEntityForm::FormCloseQuery(bool&) {}

void TqmEntityForm::FormCreate() {}

// ---- the save protocol

bool TqmEntityForm::SaveEntity()
{
    bool valid = false;
    if (!Guarded(this, [&] { valid = ValidateEntityAndShowHints(); }) || !valid)
        return false;

    // A write that fails has been rolled back: a key it assigned names no
    // row, so the window keeps the key it had (a new entity stays unsaved).
    const QString keptID = FEntityID;
    bool written = false;
    Guarded(this, [&] { written = WriteEntity(); });
    FSaveSuccess = written;
    if (!written) {
        FEntityID = keptID;
        return false;
    }

    FEditState = TqmEditState::estLoad;
    FEditStyle = TqmEditStyle::essLoad;
    ShowTipMessage(FSaveTipMessage);
    FDataChangeMonitor->SetChanged(false);

    TqmDataMessage dataMsg(this, QString(), FEntityID);
    dataMsg.OperatorType = QStringLiteral("EDIT");
    // The entity is saved whatever happens to the message.
    if (Guarded(this, [&] { SetDataMessage(dataMsg); }) && !dataMsg.DataType.isEmpty())
        TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, dataMsg, false);
    return true;
}

// ---- the close protocol

bool TqmEntityForm::QueryClose()
{
    bool canClose = false;
    if (!Guarded(this, [&] { DoFormCloseQuery(canClose); }) || !canClose)
        return false;
    return TqmChildForm::QueryClose();
}

void TqmEntityForm::closeEvent(QCloseEvent* event)
{
    // A window that QueryClose asked already is not asked again.
    bool canClose = CloseAgreed();
    if (!canClose && !Guarded(this, [&] { DoFormCloseQuery(canClose); }))
        canClose = false;
    if (!canClose) {
        event->ignore();
        return;
    }
    DoFormClose(event);
}

void TqmEntityForm::showEvent(QShowEvent* event)
{
    if (!m_formCreated)
        Guarded(this, [this] { RunFormCreate(); });
    TqmChildForm::showEvent(event);
}

void TqmEntityForm::hideEvent(QHideEvent* event)
{
    // A modal run ends when the window closes or is hidden by code; a
    // window minimised by the user is still open.
    if (!event->spontaneous())
        finishModal();
    TqmChildForm::hideEvent(event);
}

// ---- stepping through the opener list

bool TqmEntityForm::GotoNextEntity()
{
    return stepEntity(true);
}

void TqmEntityForm::ConnectStepButtons(QAbstractButton* prev, QAbstractButton* next)
{
    connect(prev, &QAbstractButton::clicked, this, [this, prev, next] {
        Guarded(this, [&] {
            prev->setEnabled(!GotoPrevEntity());
            next->setEnabled(true);
        });
    });
    connect(next, &QAbstractButton::clicked, this, [this, prev, next] {
        Guarded(this, [&] {
            next->setEnabled(!GotoNextEntity());
            prev->setEnabled(true);
        });
    });
}

bool TqmEntityForm::GotoPrevEntity()
{
    return stepEntity(false);
}

bool TqmEntityForm::stepEntity(bool forward)
{
    if (FListWindowsIntanceSign.isEmpty())
        return false;
    QPointer<TqmChildForm> list =
        TqmWindows::GetWindows().GetWindowByIntanceSign(FListWindowsIntanceSign);
    if (!list)
        return false;

    bool atEnd = false;
    QString id;
    const auto step = [&list](bool next, bool& flag, QString& key) {
        if (next)
            ListWindowGotoNext(list, flag, key);
        else
            ListWindowGotoPrev(list, flag, key);
    };
    if (!Guarded(this, [&] { step(forward, atEnd, id); }) || id.isEmpty())
        return atEnd;

    // At its end the list stays on its row and names it again: only a step
    // that moved the list is undone, or list and window would part.
    const bool listMoved = !(atEnd && id == FEntityID);
    const auto stepBack = [&] {
        if (!listMoved || !list)
            return;
        bool flag = false;
        QString key;
        Guarded(this, [&] { step(!forward, flag, key); });
    };

    if (EditState() == TqmEditState::estModify &&
        TqmWindows::GetWindows().ShowQuestion(SaveBeforeStepMessage(),
                                              QMessageBox::Ok | QMessageBox::Cancel,
                                              this) == QMessageBox::Ok &&
        !SaveEntity()) {
        stepBack();
        return atEnd;
    }

    const QString previousID = FEntityID;
    const TqmEditStyle previousStyle = FEditStyle;
    bool loaded = false;
    const bool ran = Guarded(this, [&] {
        ReleaseEntityData();
        loaded = DoLoadEntity(id, nullptr);
    });
    if (!loaded) {
        if (ran)
            TqmWindows::GetWindows().ShowMessage(EntityGoneMessage(), this);
        stepBack();
        recoverFromLostStep(previousID, previousStyle);
    }
    return atEnd;
}

void TqmEntityForm::recoverFromLostStep(const QString& previousID, TqmEditStyle previousStyle)
{
    bool shown = false;
    Guarded(this, [&] {
        ReleaseEntityData();
        if (previousStyle == TqmEditStyle::essLoad && !previousID.isEmpty())
            shown = DoLoadEntity(previousID, nullptr);
        else
            shown = DoNewEntity(nullptr);
    });
    if (!shown) {
        // Nothing left to show: an empty window must not be saved as a new row.
        FDataChangeMonitor->SetChanged(false);
        close();
    }
}

// ---- unit-level helpers

void ListWindowGotoNext(QWidget* listWindow, bool& isEof, QString& id)
{
    id.clear();
    if (auto* navigator = dynamic_cast<TqmListNavigator*>(listWindow))
        id = navigator->GotoNextList(isEof);
}

void ListWindowGotoPrev(QWidget* listWindow, bool& isBof, QString& id)
{
    id.clear();
    if (auto* navigator = dynamic_cast<TqmListNavigator*>(listWindow))
        id = navigator->GotoPrevList(isBof);
}

int CustomSortCompare(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2, int column)
{
    if (!item1 || !item2 || column < 0 || column >= item1->columnCount() ||
        column >= item2->columnCount())
        return 0;
    const int order =
        QString::compare(item1->text(column), item2->text(column), Qt::CaseInsensitive);
    const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    return g_customSortAscending ? sign : -sign;
}

bool CustomSortAscending()
{
    return g_customSortAscending;
}

void SetCustomSortAscending(bool ascending)
{
    g_customSortAscending = ascending;
}

void CustomSortListView(QTreeWidget* view, int column)
{
    if (!view)
        return;
    view->setSortingEnabled(false);
    QList<QTreeWidgetItem*> items;
    while (view->topLevelItemCount() > 0)
        items.append(view->takeTopLevelItem(0));
    std::stable_sort(items.begin(), items.end(),
                     [column](auto* a, auto* b) { return CustomSortCompare(a, b, column) < 0; });
    view->addTopLevelItems(items);
    g_customSortAscending = !g_customSortAscending;
}
