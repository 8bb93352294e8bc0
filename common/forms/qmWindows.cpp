#include "qmWindows.h"

#include "qmBookGuard.h"
#include "qmBookLink.h"
#include "qmException.h"
#include "qmLog.h"
#include "qmScreenFit.h"
#include "qmUserLogin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QTabBar>
#include <QTabWidget>
#include <exception>
#include <utility>

namespace {

// A message raised while a window covers the whole program (the screen lock,
// marked with the property "qmCoversProgram") is shown over that window:
// under it nobody could see or answer it, and its modality would leave the
// covering window without input.
QWidget* aboveCover(QWidget* parent)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property("qmCoversProgram").toBool() &&
            (!parent || parent->window() != w))
            return w;
    return parent;
}

QHash<QString, TqmWindows::TqmFormFactory>& factories()
{
    static QHash<QString, TqmWindows::TqmFormFactory> registry;
    return registry;
}

// Holds the main window's drawing while windows open and close in it, so it
// does not flicker through the intermediate states; always released, also
// when making a window fails.
class TDrawingLock {
public:
    explicit TDrawingLock(QWidget* window)
        : m_window(window)
    {
        if (m_window) {
            m_wasEnabled = m_window->updatesEnabled();
            m_window->setUpdatesEnabled(false);
        }
    }
    ~TDrawingLock()
    {
        if (m_window)
            m_window->setUpdatesEnabled(m_wasEnabled);
    }
    TDrawingLock(const TDrawingLock&) = delete;
    TDrawingLock& operator=(const TDrawingLock&) = delete;

private:
    QPointer<QWidget> m_window;
    bool m_wasEnabled = true;
};

} // namespace

TqmWindows& TqmWindows::GetWindows()
{
    static TqmWindows* windows = new TqmWindows;
    return *windows;
}

TqmWindows::TqmWindows()
{
    qRegisterMetaType<TqmWindowMessage>();
    // Every window of the program, the dialogs included, fits the screen it
    // comes up on.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new TqmScreenFit(this));
}

void TqmWindows::RegisterFormClass(const QString& className, TqmFormFactory factory)
{
    factories().insert(className, std::move(factory));
}

bool TqmWindows::IsFormClassRegistered(const QString& className)
{
    return factories().contains(className);
}

QStringList TqmWindows::RegisteredFormClasses()
{
    QStringList names = factories().keys();
    names.sort();
    return names;
}

TqmChildForm* TqmWindows::MakeFormOfClass(const QString& className)
{
    const auto factory = factories().constFind(className);
    return factory == factories().constEnd() ? nullptr : (*factory)();
}

void TqmWindows::UnregisterFormClass(const QString& className)
{
    factories().remove(className);
}

void TqmWindows::SetMainWindow(QWidget* mainWindow, QMdiArea* mdiArea)
{
    disconnect(m_activation);
    m_mainWindow = mainWindow;
    m_mdiArea = mdiArea;
    if (mdiArea)
        m_activation =
            connect(mdiArea, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* frame) {
                if (!frame)
                    return;
                if (auto* form = qobject_cast<TqmChildForm*>(frame->widget()))
                    form->formActivated();
            });
}

void TqmWindows::SetShowMessageHook(TqmShowMessageHook hook)
{
    m_showMessage = std::move(hook);
}

QString TqmWindows::NoPermissionText()
{
    return QStringLiteral("亲，你没有权限哦，请与管理员联系...");
}

QString TqmWindows::DatabaseFailureText()
{
    return QStringLiteral("数据库操作失败，请与管理员联系!（详细信息已写入错误日志）");
}

QString TqmWindows::UserMessage(const QString& text)
{
    // How the book's sessions begin the text of a statement that failed, or
    // of a book they could not open; everything from there on is for the
    // administrator.
    static const QList<std::pair<QString, QString (*)()>> detailTexts{
        {QStringLiteral("执行查询 ["), &DatabaseFailureText},
        {QStringLiteral("执行Sql 命令 ["), &DatabaseFailureText},
        {QStringLiteral("执行 ["), &DatabaseFailureText},
        {QStringLiteral("数据库连接出错："), &TqmBookLink::UnreachableText},
    };
    qsizetype at = -1;
    QString (*shown)() = nullptr;
    for (const auto& [start, instead] : detailTexts) {
        const qsizetype found = text.indexOf(start);
        if (found >= 0 && (at < 0 || found < at)) {
            at = found;
            shown = instead;
        }
    }
    if (at < 0)
        return text;
    if (auto log = TqmLog::CreateErrorLog())
        log->Write(text);
    // A write the book refused for the program's version says so itself.
    const QString refusal = TqmBookGuard::RefusalIn(text.mid(at));
    if (!refusal.isEmpty())
        return text.left(at) + refusal;
    return text.left(at) + shown();
}

QWidget* TqmWindows::DialogOwner(QWidget* from, const QWidget* window) const
{
    const auto usable = [window](QWidget* owner) {
        return owner && owner->isVisible() && owner != window &&
               !(window && window->isAncestorOf(owner));
    };
    if (from)
        return from;
    if (QWidget* modal = QApplication::activeModalWidget(); usable(modal))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); usable(active))
        return active;
    return m_mainWindow && m_mainWindow.data() != window ? m_mainWindow.data() : nullptr;
}

namespace {

int titleRoom(const QString& title)
{
    // The window manager writes the program's name after a box's own title
    // ("提示 — Velmaro餐饮管理专家") and elides what does not fit the box's
    // width: the room for the whole of it, its icon and its buttons.
    QString shown = title;
    if (!QGuiApplication::applicationDisplayName().isEmpty() &&
        QGuiApplication::applicationDisplayName() != title)
        shown += QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(shown) + 140;
}

QMessageBox::StandardButton execWithWholeTitle(QMessageBox& box)
{
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleRoom(box.windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void TqmWindows::ShowMessage(const QString& text, QWidget* parent)
{
    parent = aboveCover(parent ? parent : DialogOwner());
    const QString shown = UserMessage(text);
    if (m_showMessage)
        m_showMessage(parent, shown);
    else {
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), shown, QMessageBox::Ok,
                        parent);
        execWithWholeTitle(box);
    }
}

void TqmWindows::ShowMessageLater(const QString& text, QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    QMetaObject::invokeMethod(
        this,
        [this, owner, text] {
            if (owner)
                ShowMessage(text, owner);
        },
        Qt::QueuedConnection);
}

void TqmWindows::SetShowQuestionHook(TqmShowQuestionHook hook)
{
    m_showQuestion = std::move(hook);
}

QMessageBox::StandardButton TqmWindows::ShowQuestion(const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QWidget* parent, const QString& title)
{
    parent = aboveCover(parent ? parent : DialogOwner());
    if (m_showQuestion)
        return m_showQuestion(parent, text, buttons);
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    return execWithWholeTitle(box);
}

// ---- opening and closing

TqmChildForm* TqmWindows::newForm(const QString& instanceClass)
{
    const auto it = factories().constFind(instanceClass);
    if (it == factories().constEnd())
        throw TqmException(QStringLiteral("窗口类[%1]没有注册").arg(instanceClass));
    TqmChildForm* form = (*it)();
    if (!form->PermissionID().isEmpty() &&
        !TUserLoginsPermissions::GetCurrent().HasPermission(form->PermissionID())) {
        delete form;
        return nullptr;
    }
    return form;
}

void TqmWindows::registerForm(TqmChildForm* form, const QString& key)
{
    m_windowKeys.Add(key, form);
    m_windows.append(form);
    form->m_intanceSign = key;
    form->m_closed = false;
}

bool TqmWindows::loadBeforeOpen(TqmChildForm* form, QString& failure)
{
    try {
        form->LoadBeforeOpen();
        return true;
    } catch (const TqmException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Freeing it takes it out of the registry and the subscriptions.
    delete form;
    return false;
}

void TqmWindows::placeAndShow(TqmChildForm* form)
{
    if (form->IsMdiChild() && m_mdiArea) {
        QMdiSubWindow* frame = form->MdiSubWindow();
        if (!frame) {
            // Child windows fill the area without a frame of their own: the
            // main window's tab strip switches and closes them.
            frame = m_mdiArea->addSubWindow(form, Qt::FramelessWindowHint);
            // The window decides in its close handler whether it is freed.
            frame->setAttribute(Qt::WA_DeleteOnClose, false);
            form->watchMdiFrame(frame);
        }
        form->show();
        frame->showMaximized();
        m_mdiArea->setActiveSubWindow(frame);
        // Once the window's opener has filled it and the area has handed the
        // keys to its first control in the chain.
        FocusWindowContent(form);
    } else {
        form->showMaximized();
        form->raise();
        form->activateWindow();
    }
}

TqmChildForm* TqmWindows::CreateShowForm(const QString& instanceClass, const QString& intanceType)
{
    const QString key = instanceClass + intanceType;
    TqmWindowMessage message;
    if (TqmChildForm* open = m_windowKeys.ValueOf(key)) {
        TDrawingLock lock(m_mainWindow);
        placeAndShow(open);
        message = {TqmWMCode::wmActive, open, false, true};
    } else {
        TqmChildForm* form = nullptr;
        QString failure;
        {
            TDrawingLock lock(m_mainWindow);
            form = newForm(instanceClass);
            if (form) {
                registerForm(form, key);
                if (loadBeforeOpen(form, failure))
                    placeAndShow(form);
                else
                    form = nullptr;
            } else {
                failure = NoPermissionText();
            }
        }
        // The message comes after the main window draws again.
        if (!form) {
            ShowMessage(failure);
            return nullptr;
        }
        message = {TqmWMCode::wmShow, form, true, true};
    }
    emit OnFormShow(message);
    return message.Form;
}

bool TqmWindows::CreateForm(const QString& instanceClass, TqmChildForm*& childForm,
                            const QString& intanceType)
{
    const QString key = instanceClass + intanceType;
    if (TqmChildForm* open = m_windowKeys.ValueOf(key)) {
        childForm = open;
        return false;
    }
    childForm = newForm(instanceClass);
    if (!childForm) {
        ShowMessage(NoPermissionText());
        return false;
    }
    registerForm(childForm, key);
    QString failure;
    if (!loadBeforeOpen(childForm, failure)) {
        childForm = nullptr;
        ShowMessage(failure);
        return false;
    }
    return true;
}

TqmChildForm* TqmWindows::ShowForm(TqmChildForm* childForm, bool isNew)
{
    if (!childForm || !m_windows.contains(childForm))
        return nullptr;
    {
        TDrawingLock lock(m_mainWindow);
        placeAndShow(childForm);
    }
    emit OnFormShow({TqmWMCode::wmShow, childForm, isNew, true});
    return childForm;
}

bool TqmWindows::RemoveForm(TqmChildForm* childForm)
{
    if (!childForm || !m_windows.contains(childForm))
        return false;
    const QString key = childForm->IntanceSign();
    if (m_windowKeys.ValueOf(key) != childForm)
        return false;
    m_windowKeys.Remove(key);
    m_windows.removeAll(childForm);
    removeSubscriptions(childForm);
    emit OnFormClose({TqmWMCode::wmClose, childForm, false, childForm->MdiSubWindow() != nullptr});
    return true;
}

void TqmWindows::ActivateForm(TqmChildForm* childForm)
{
    emit OnFormActivate({TqmWMCode::wmActive, childForm, false, true});
}

void TqmWindows::FocusWindowContent(QWidget* form)
{
    if (!form)
        return;
    // The control that last held the keys in the window, also while the
    // program's window is not the active one. A window shown for the first
    // time starts in its first field, wherever the area put the keys.
    QWidget* holder = form->window()->focusWidget();
    if (form->property("qmFocused").toBool() && holder && form->isAncestorOf(holder))
        return;
    form->setProperty("qmFocused", true);
    QWidget* first = nullptr;
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        if (!form->isAncestorOf(w) || !w->isVisibleTo(form) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (!first)
            first = w;
        // Buttons and page tabs are no fields (a page control hands its
        // focus to its tabs).
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QTabBar*>(w) &&
            !qobject_cast<QTabWidget*>(w)) {
            first = w;
            break;
        }
    }
    if (first)
        first->setFocus(Qt::TabFocusReason);
}

TqmChildForm* TqmWindows::GetWindowByIntanceSign(const QString& intanceSign) const
{
    return m_windowKeys.ValueOf(intanceSign);
}

void TqmWindows::forgetForm(TqmChildForm* form)
{
    RemoveForm(form);
    removeSubscriptions(form);
}

// ---- messages

void TqmWindows::SubscriptDataNotify(const QString& dataType, TqmChildForm* selfChildForm)
{
    if (!selfChildForm)
        return;
    auto item = std::make_unique<TqmWindowSubscripDataItem>();
    item->Window = selfChildForm;
    item->SubscripData = dataType;
    m_subscriptions.push_back(std::move(item));
}

void TqmWindows::removeSubscriptions(TqmChildForm* form)
{
    std::erase_if(m_subscriptions, [form](const auto& item) { return item->Window == form; });
}

void TqmWindows::NotifyDataUpdateOfSubscriptWindows(TqmChildForm* childForm,
                                                    const TqmDataMessage& dataMsg, bool isDirect)
{
    // The receivers are fixed first: a window that handles the message at
    // once may open, close or subscribe windows.
    QList<QPointer<TqmChildForm>> receivers;
    for (const auto& item : m_subscriptions)
        if (item->SubscripData == dataMsg.DataType)
            receivers.append(item->Window);
    for (const QPointer<TqmChildForm>& receiver : receivers) {
        if (!receiver || receiver->m_closed)
            continue;
        auto copy = std::make_unique<TqmDataMessage>();
        copy->Assign(dataMsg);
        if (isDirect)
            receiver->NotityDataUpdate(childForm, *copy);
        else
            QCoreApplication::postEvent(
                receiver, new TqmDataMessageEvent(WM_NotityDataUpdate, childForm, std::move(copy)));
    }
}

bool TqmWindows::SendCommandMessage(const QString& targetWindowName, const TqmDataMessage& cmdMsg,
                                    TqmChildForm* sourceWindow)
{
    TqmChildForm* target = m_windowKeys.ValueOf(targetWindowName);
    if (!target)
        return false;
    auto copy = std::make_unique<TqmDataMessage>();
    copy->Assign(cmdMsg);
    QCoreApplication::postEvent(
        target, new TqmDataMessageEvent(WM_NotityCommand, sourceWindow, std::move(copy)));
    return true;
}
