#pragma once
// TqmEntityForm: the base of every window that shows and edits one entity (a
// dish, a table, a cook note, a user, a bill being ordered or settled). It
// holds, once for all of them, the protocols where an edit can be lost:
//
// - opening: NewEntity and LoadEntity make the window through the window
//   manager (which checks its permission), prepare it, show it modally, read
//   its result and free it;
// - building: InitForm registers the edit controls with the change monitor,
//   then AfterFormCreate subscribes to data-change names, then the window's
//   own FormCreate;
// - saving: validation with hints beside the controls, the write, a tip, and
//   the data-change message ("EDIT" with the saved key) to every subscribed
//   window;
// - closing: a window with unsaved changes asks whether to save, to discard
//   or to stay;
// - stepping to the next or previous row of the list window that opened it.
//
// Windows override the hooks and never copy a protocol. Every hook that runs
// from an event of the window (a click, the close) has its errors caught and
// shown in a message box titled "提示"; the window stays as it was. Window
// thread only.
#include "qmChildForm.h"
#include "qmClosePrompt.h"
#include "qmWindows.h"

#include <QStringList>
#include <functional>
#include <optional>

class QAbstractButton;
class QCloseEvent;
class QEventLoop;
class QTreeWidget;
class QTreeWidgetItem;
class TqmDataChangeMonitor;
class TqmDataMessage;
class TqmValidateHint;

enum class TqmEditState { estLoad = 0, estModify = 1 };
enum class TqmEditStyle { essNew = 0, essLoad = 1 };

class TqmEntityForm : public TqmChildForm {
    Q_OBJECT
public:
    explicit TqmEntityForm(QWidget* parent = nullptr);
    ~TqmEntityForm() override;

    static QString DefaultSaveTipMessage() { return QStringLiteral("保存成功..."); }
    // Told instead of opening a window on an entity that is gone.
    static QString EntityGoneMessage() { return QStringLiteral("该数据已不存在或已被删除！"); }
    // Asked before stepping away from a changed entity.
    static QString SaveBeforeStepMessage()
    {
        return QStringLiteral("数据已经修改，是否保存后继续?");
    }

    // The value of a Name=Value line of a parameter list (names compared
    // regardless of letter case); empty when absent.
    static QString DataParamValue(const QStringList* params, const QString& name);

    // ---- the window's state

    bool SaveSuccess() const { return FSaveSuccess; }
    void SetSaveSuccess(bool value) { FSaveSuccess = value; }
    const QString& ListWindowsIntanceSign() const { return FListWindowsIntanceSign; }
    void SetListWindowsIntanceSign(const QString& value) { FListWindowsIntanceSign = value; }
    // The parameters given to the class operation; nullptr when none.
    const QStringList* DataParam() const { return FDataParam ? &*FDataParam : nullptr; }
    void SetDataParam(const QStringList* params);
    const QString& EntityID() const { return FEntityID; }
    // estModify while the change monitor has seen a change.
    TqmEditState EditState() const;
    TqmEditStyle EditStyle() const { return FEditStyle; }
    void SetEditStyle(TqmEditStyle value) { FEditStyle = value; }
    TqmDataChangeMonitor* DataChangeMonitor() const { return FDataChangeMonitor; }
    TqmValidateHint* ValidateHint() const { return qmValidate; }
    const QString& SaveTipMessage() const { return FSaveTipMessage; }

    // Clears the hints, validates, and shows the hints when something is
    // wrong; the result of ValidateEntity.
    bool ValidateEntityAndShowHints();
    // Shows a tip for 1650 ms through the main window's toast.
    void ShowTipMessage(const QString& message);
    // The same toast for any window: over the main window, or over the
    // window itself when there is none.
    static void ShowTip(const QString& message, QWidget* window);
    // Step the opener list one row and load the entity of that row; the
    // result is whether the list stands at its end (start), for the
    // "下一张" ("上一张") button. False, and nothing done, when the window
    // has no opener list any more.
    bool GotoNextEntity();
    bool GotoPrevEntity();

    // Builds the window (DoFormCreate) once. The class operations call it
    // right after making the window; a window shown another way is built
    // when it is first shown.
    void RunFormCreate();

protected:
    // ---- hooks, in the order of their slots

    // Registers the edit controls with the change monitor, fills fixed
    // choice lists.
    virtual void InitForm();
    // Prepares a new entity: the monitor is off while ClearEntity empties
    // the controls, then on with Changed false; no key; estLoad, essNew.
    // Windows set their titles, call this and then apply the parameters.
    virtual bool DoNewEntity(const QStringList* params);
    // Empties the controls and proposes a new code.
    virtual bool ClearEntity();
    // Windows read the entity, return false when it does not exist, fill the
    // controls with the monitor off and call this last: estLoad, essLoad,
    // the key kept, Changed false, the monitor on.
    virtual bool DoLoadEntity(const QString& entityID, const QStringList* params);
    // Writes the entity through the services in one transaction and sets
    // FEntityID to the saved key. An error (or false) leaves the book as it
    // was; the base keeps the window as it was too.
    virtual bool WriteEntity();
    // Adds one hint per wrong control to the validation hints; false when
    // any check failed.
    virtual bool ValidateEntity();
    // Frees the datasets the window holds.
    virtual void ReleaseEntityData();
    // Subscribes to data-change names and loads lookup lists.
    virtual void AfterFormCreate();
    // The texts of the close prompt.
    virtual TqmMsgPromptParam GetClosePromptParam();
    // The close protocol: a changed window asks; cancel keeps it open, save
    // keeps it open when the save fails, the other answers close it. Then
    // the window's own FormCloseQuery.
    virtual void DoFormCloseQuery(bool& canClose);
    // Releases the entity data, then the child window's own close handling
    // (FormClose, unregistering).
    virtual void DoFormClose(QCloseEvent* event);
    // InitForm, AfterFormCreate, then the window's own FormCreate.
    virtual void DoFormCreate();
    // Sets the data-change name of the message a save sends ("wmCookNote");
    // a name left empty sends nothing.
    virtual void SetDataMessage(TqmDataMessage& dataMsg);

    // The close question of unsaved edits (DoFormCloseQuery), then the base's.
    bool QueryClose() override;

public:
    // The window's class, which the class operations make: by default the
    // class of this window.
    virtual QString GetEntityFormClass() const;
    // The save protocol: validate and show the hints, write, and on success
    // a tip, Changed reset and the data-change message. False when nothing
    // was saved; the window then keeps the user's edits and still counts as
    // changed.
    virtual bool SaveEntity();

    // ---- class operations

    // Opens a window of the class (registered with the window manager) on a
    // new entity, modally, and returns the key of the entity it showed when
    // it closed: empty when that entity was never saved, and when the user
    // lacks the window's permission (the manager told the user so). params
    // are Name=Value lines, or nullptr; formIntanceSign names the list window
    // that asks, for stepping through its rows.
    static QString NewEntity(const QString& formClass, const QStringList* params = nullptr,
                             const QString& formIntanceSign = QString());
    template <class T>
    static QString NewEntity(const QStringList* params = nullptr,
                             const QString& formIntanceSign = QString())
    {
        return NewEntity(formClassOf<T>(), params, formIntanceSign);
    }

    // Opens a window of the class on an existing entity, modally; true when
    // the window wrote its entity at least once and its last write did not
    // fail. An entity that no longer exists opens no window: the user is
    // told so and the result is false. listForm is the list window that
    // asks, or nullptr.
    static bool LoadEntity(const QString& formClass, const QString& entityID,
                           const QStringList* params = nullptr, TqmChildForm* listForm = nullptr);
    template <class T>
    static bool LoadEntity(const QString& entityID, const QStringList* params = nullptr,
                           TqmChildForm* listForm = nullptr)
    {
        return LoadEntity(formClassOf<T>(), entityID, params, listForm);
    }

protected:
    // The "<" and ">" buttons: each steps the opener list and is disabled at
    // the list's end, enabling the other.
    void ConnectStepButtons(QAbstractButton* prev, QAbstractButton* next);

    // The window's own handlers, run after the base's part of the protocol.
    virtual void FormCloseQuery(bool& canClose);
    virtual void FormCreate();

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    TqmValidateHint* qmValidate;
    TqmDataChangeMonitor* FDataChangeMonitor;
    QString FEntityID;
    TqmEditState FEditState = TqmEditState::estLoad;
    TqmEditStyle FEditStyle = TqmEditStyle::essNew;
    bool FSaveSuccess = false;
    QString FListWindowsIntanceSign;
    // A copy of the caller's list: a window that outlives the call (a
    // document window) must not point into the caller's freed list.
    std::optional<QStringList> FDataParam;
    QString FSaveTipMessage;

private:
    struct TModalRun;

    // The class name of T, registered with the window manager on first use.
    template <class T>
    static QString formClassOf()
    {
        const QString name = QString::fromLatin1(T::staticMetaObject.className());
        if (!TqmWindows::IsFormClassRegistered(name))
            TqmWindows::RegisterFormClass<T>();
        return name;
    }

    // Makes and registers a window of the class; nullptr when refused.
    static TqmEntityForm* makeForm(const QString& formClass);
    // A class operation: makes and builds the window, lets prepare fill it,
    // shows a window prepare accepted modally, and frees it at the end.
    static TModalRun runClassOperation(const QString& formClass, TqmEditStyle style,
                                       const QStringList* params,
                                       const std::function<bool(TqmEntityForm*)>& prepare);
    // Shows the window modally until it closes or goes.
    void runModal(TModalRun& run);
    void finishModal();
    bool stepEntity(bool forward);
    // After the entity of a step could not be loaded: the window shows the
    // entity it showed before, or closes when that is gone too.
    void recoverFromLostStep(const QString& previousID, TqmEditStyle previousStyle);

    bool m_formCreated = false;
    TModalRun* m_modalRun = nullptr;
};

// Step a list window one row and give back the key of the row it moved to.
// Only windows that offer TqmListNavigator move; for any other the key is
// empty and the flag untouched.
void ListWindowGotoNext(QWidget* listWindow, bool& isEof, QString& id);
void ListWindowGotoPrev(QWidget* listWindow, bool& isBof, QString& id);

// The comparison of windows that sort a plain list view by a clicked column:
// column 0 compares the items' first texts, column n their n-th; texts
// regardless of letter case; a column an item lacks counts as equal. The
// sign follows one ascending flag for all windows, which CustomSortListView
// flips after each sort, so a second click on a column reverses the order.
int CustomSortCompare(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2, int column);
bool CustomSortAscending();
void SetCustomSortAscending(bool ascending);
// Sorts the view's top-level items by the column, then flips the flag.
void CustomSortListView(QTreeWidget* view, int column);
