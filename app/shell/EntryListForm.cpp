/*
 * Runs the document windows that stay open, one per class. The static NewEntity and LoadEntity get
 * the window from documentWindow: a new one is filled first and shown after, while an open one is
 * reused, with a question before unsaved edits are dropped. In the window with a list page, the
 * page's signals lead to the same steps from inside. Wherever an open window replaces its
 * document, ReleaseEntityData runs before the new one is started or loaded, and code added here
 * has to keep that order.
 */
#include "EntryListForm.h"

#include "ListPage.h"
#include "qmDataMessage.h"
#include "qmException.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmWindows.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The open window of a document class, or a new one made, built and
// registered (created true); nullptr when the user may not open it (the
// manager told the user).
template <class Form>
Form* documentWindow(const QString& formClass, bool& created)
{
    TqmWindows& windows = TqmWindows::GetWindows();
    TqmChildForm* child = nullptr;
    // The result tells whether this call made the window. Callers need it, because a new window
    // still has to be filled and shown, while an open one may hold edits.
    created = windows.CreateForm(formClass, child);
    if (!child)
        return nullptr;
    auto* form = qobject_cast<Form*>(child);
    // The class name is only text, so the window may be of another kind than Form. A window made
    // by this call is then deleted before the throw; one that was already open is left alone.
    if (!form) {
        if (created)
            delete child;
        throw TqmException(QStringLiteral("窗口类[%1]不是单据窗口").arg(formClass));
    }
    if (!created) {
        windows.CreateShowForm(formClass);
        return form;
    }
    try {
        // Runs the creation hooks, which for TfmEntryListForm load the list. The error goes on to
        // the caller after the half-built window is gone.
        form->RunFormCreate();
    } catch (...) {
        // A window whose list or data could not be read does not open.
        delete form;
        throw;
    }
    // Built but not yet shown. The caller fills it first, so a document that cannot be loaded
    // never flashes up an empty window.
    return form;
}

// Any answer other than Ok counts as no, so the edits are dropped only on a clear yes.
bool confirmed(const QString& question, QWidget* parent)
{
    return TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}

} // namespace

// ---------------------------------------------------------------------------
// the document window with its list page

TfmEntryListForm::TfmEntryListForm(QWidget* parent)
    : TqmEntityForm(parent)
    , m_pages(new QTabWidget(this))
    , m_entryPage(new QWidget)
    , m_listPage(new TqmListPage(nullptr, true))
{
    // A child window of the main window, not a dialog.
    SetMdiChild(true);
    m_pages->setTabPosition(QTabWidget::South);
    // addTab makes the tab widget the owner of both pages, which were made without a parent. The
    // order matters: ShowPage(0) is used throughout to bring up the document, so it has to be the
    // first tab.
    m_pages->addTab(m_entryPage, QStringLiteral("单据"));
    m_pages->addTab(m_listPage, QStringLiteral("列表"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_pages);

    // The work of these slots goes through TqmGuarded because Qt does not support exceptions
    // leaving a slot, and the steps behind them read and write data.
    connect(m_listPage, &TqmListPage::NewClicked, this,
            [this] { TqmGuarded(this, [this] { NewDocument(); }); });
    connect(m_listPage, &TqmListPage::EditClicked, this,
            [this] { TqmGuarded(this, [this] { LoadSelectedDocument(); }); });
    connect(m_listPage, &TqmListPage::RowDoubleClicked, this,
            [this] { TqmGuarded(this, [this] { LoadSelectedDocument(); }); });
    connect(m_listPage, &TqmListPage::DeleteClicked, this,
            [this] { TqmGuarded(this, [this] { deleteClicked(); }); });
    connect(m_listPage, &TqmListPage::ExportClicked, this,
            [this] { TqmGuarded(this, [this] { m_listPage->Export(false); }); });
    connect(m_listPage, &TqmListPage::CloseClicked, this, [this] { close(); });
    connect(m_listPage, &TqmListPage::FocusedRowChanged, this, [this](const QString& key) {
        TqmGuarded(this, [this, key] { FocusedRecordChanged(key); });
    });
}

TfmEntryListForm::~TfmEntryListForm() = default;

TqmList* TfmEntryListForm::qmList() const
{
    return m_listPage->List();
}

void TfmEntryListForm::ShowPage(int index)
{
    m_pages->setCurrentIndex(index);
}

void TfmEntryListForm::DoFormCreate()
{
    // The order is fixed: the descendant's configuration has to be in place before the list is
    // loaded from it, and the list has to exist before the base's hooks run.
    InitListConfig();
    LoadListAndSubscribe(m_listPage, this);
    TqmEntityForm::DoFormCreate();
}

QString TfmEntryListForm::NewEntity(const QString& formClass, const QStringList* params,
                                    const QString& formIntanceSign)
{
    bool created = false;
    TfmEntryListForm* form = documentWindow<TfmEntryListForm>(formClass, created);
    if (!form)
        return QString();
    if (created) {
        // The parameters and the list's sign go in before the document is started, so the window
        // already has them when DoNewEntity runs.
        form->SetDataParam(params);
        form->FListWindowsIntanceSign = formIntanceSign;
        form->DoNewEntity(params);
        TqmWindows::GetWindows().ShowForm(form, true);
    } else if (form->EditState() != TqmEditState::estModify || confirmed(NewQuestion(), form)) {
        // Reached when there are no unsaved edits, in which case no question is asked, or when the
        // user agreed. After a refusal the document stays as it is and only page 0 is brought up.
        form->ReleaseEntityData();
        form->DoNewEntity(params);
    }
    form->ShowPage(0);
    return QString();
}

bool TfmEntryListForm::LoadEntity(const QString& formClass, const QString& entityID,
                                  const QStringList* params, const QString& formIntanceSign)
{
    bool created = false;
    TfmEntryListForm* form = documentWindow<TfmEntryListForm>(formClass, created);
    if (!form)
        return false;
    if (created) {
        form->SetDataParam(params);
        form->FListWindowsIntanceSign = formIntanceSign;
        // The window was made for this document alone, so it is deleted when the document is gone.
        // That happens before the message, which therefore has no owner window.
        if (!form->DoLoadEntity(entityID, params)) {
            delete form;
            TqmWindows::GetWindows().ShowMessage(EntityGoneMessage());
            return false;
        }
        TqmWindows::GetWindows().ShowForm(form, true);
    } else {
        // The document shown already is reloaded only after the same
        // question: reloading it would drop the edits too.
        if (form->EditState() == TqmEditState::estModify && !confirmed(LoadQuestion(), form)) {
            // After a refusal the window keeps its edits, and the result speaks of the document
            // still shown, not of the one asked for.
            form->ShowPage(0);
            return form->SaveSuccess();
        }
        form->ReleaseEntityData();
        // Unlike a new window, an open one stays open when the document is gone; the user is only
        // told.
        if (!form->DoLoadEntity(entityID, params))
            TqmWindows::GetWindows().ShowMessage(EntityGoneMessage(), form);
    }
    form->ShowPage(0);
    return form->SaveSuccess();
}

void TfmEntryListForm::InitListConfig() {}

void TfmEntryListForm::NewDocument()
{
    if (EditState() == TqmEditState::estModify && !confirmed(NewNowQuestion(), this))
        return;
    ReleaseEntityData();
    DoNewEntity(nullptr);
    ShowPage(0);
}

void TfmEntryListForm::LoadSelectedDocument()
{
    const QString key = m_listPage->FocusedKey();
    // No row is focused, so there is nothing to load and the list page stays in front.
    if (key.isEmpty())
        return;
    if (EditState() == TqmEditState::estModify && !confirmed(LoadQuestion(), this))
        return;
    ReleaseEntityData();
    if (!DoLoadEntity(key, nullptr))
        TqmWindows::GetWindows().ShowMessage(EntityGoneMessage(), this);
    ShowPage(0);
}

void TfmEntryListForm::FocusedRecordChanged(const QString&) {}

// By default a document has no further data to remove and the delete goes ahead. Descendants with
// dependent rows override this.
bool TfmEntryListForm::DeleteDocumentData(const QString&)
{
    return true;
}

bool TfmEntryListForm::CanDeleteDocument(const QString&)
{
    return true;
}

void TfmEntryListForm::deleteClicked()
{
    const QString key = m_listPage->FocusedKey();
    // CanDeleteDocument comes first, so a document that may not be deleted never reaches the
    // prompt.
    if (key.isEmpty() || !CanDeleteDocument(key))
        return;
    if (!DeleteAndBroadcast(this, key, {},
                            [this](const QString& id) { return DeleteDocumentData(id); }))
        return;
    // If the deleted document is the one on the entry page, the page turns to a new, empty one
    // without asking, since its record is gone. Deleting A while B is open leaves B and its edits
    // alone.
    if (key == FEntityID) {
        ReleaseEntityData();
        DoNewEntity(nullptr);
    }
}

void TfmEntryListForm::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    // Messages about other kinds of data are ignored, which spares the list a needless reading.
    if (!FollowsDataType(dataMessage))
        return;
    TqmGuarded(this, [this] { m_listPage->ListView()->Refresh(); });
}

// Stepping follows the list as it is shown in this window. The key of the next row comes back, and
// isEof is set by the list view; GotoPrevList is its mirror image.
QString TfmEntryListForm::GotoNextList(bool& isEof)
{
    return m_listPage->ListView()->GotoNext(isEof);
}

QString TfmEntryListForm::GotoPrevList(bool& isBof)
{
    return m_listPage->ListView()->GotoPrev(isBof);
}

// ---------------------------------------------------------------------------
// the document window without a list page

TqmEntryForm::TqmEntryForm(QWidget* parent)
    : TqmEntityForm(parent)
{
    SetMdiChild(true);
}

QString TqmEntryForm::NewEntity(const QString& formClass, const QStringList* params,
                                const QString& formIntanceSign)
{
    bool created = false;
    TqmEntryForm* form = documentWindow<TqmEntryForm>(formClass, created);
    // An open window has already been brought to the front by documentWindow, so nothing is left
    // to do for it.
    if (!form || !created)
        return QString();
    form->SetDataParam(params);
    form->FListWindowsIntanceSign = formIntanceSign;
    // The parameters reach this window through SetDataParam alone; the start and load calls of
    // TqmEntryForm get nullptr.
    form->DoNewEntity(nullptr);
    TqmWindows::GetWindows().ShowForm(form, true);
    return QString();
}

bool TqmEntryForm::LoadEntity(const QString& formClass, const QString& entityID,
                              const QStringList* params, TqmChildForm* listForm)
{
    bool created = false;
    TqmEntryForm* form = documentWindow<TqmEntryForm>(formClass, created);
    if (!form)
        return false;
    if (created) {
        form->SetDataParam(params);
        if (listForm)
            form->FListWindowsIntanceSign = listForm->IntanceSign();
        if (!form->DoLoadEntity(entityID, nullptr)) {
            delete form;
            TqmWindows::GetWindows().ShowMessage(EntityGoneMessage());
            return false;
        }
        TqmWindows::GetWindows().ShowForm(form, true);
        // The result is false on each path of this method, whether the document was loaded or not,
        // so callers cannot tell success by it. TfmEntryListForm::LoadEntity returns SaveSuccess
        // instead.
        return false;
    }
    if (form->EditState() == TqmEditState::estModify &&
        !confirmed(TfmEntryListForm::LoadQuestion(), form))
        return false;
    form->ReleaseEntityData();
    if (!form->DoLoadEntity(entityID, nullptr))
        TqmWindows::GetWindows().ShowMessage(EntityGoneMessage(), form);
    return false;
}
