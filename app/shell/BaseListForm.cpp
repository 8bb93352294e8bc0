/*
 * Wires a list page's buttons and double click to creating, opening and deleting entities of the
 * class that GetEntityFormClass names. Every handler runs inside TqmGuarded, and those that act on
 * a row take it from the page's focused key. The refusal hooks are asked before a window opens or
 * a delete starts; their defaults let everything through, so a descendant overrides only what it
 * restricts.
 */
#include "BaseListForm.h"

#include "ListPage.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmWindows.h"

#include <QPushButton>

TfmBaseListForm::TfmBaseListForm(QWidget* parent)
    : TqmListChildForm(parent, false)
{
    SetMdiChild(false);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(720, 480);
    m_page->btnNew->setText(QStringLiteral("  新增  "));
    m_page->btnEdit->setText(QStringLiteral("  编辑  "));
    m_page->btnDelete->setText(QStringLiteral("  删除  "));
    m_page->btnClose->setText(QStringLiteral("关闭(&C)"));
    connect(m_page, &TqmListPage::NewClicked, this, [this] {
        TqmGuarded(this, [this] {
            if (!GetEntityFormClass().isEmpty())
                TqmEntityForm::NewEntity(GetEntityFormClass(), nullptr, IntanceSign());
        });
    });
    connect(m_page, &TqmListPage::EditClicked, this,
            [this] { TqmGuarded(this, [this] { editClicked(); }); });
    // ListDblClick is called when the click comes, not bound here, so a descendant's override
    // runs.
    connect(m_page, &TqmListPage::RowDoubleClicked, this,
            [this] { TqmGuarded(this, [this] { ListDblClick(); }); });
    connect(m_page, &TqmListPage::DeleteClicked, this,
            [this] { TqmGuarded(this, [this] { deleteClicked(); }); });
}

TfmBaseListForm::~TfmBaseListForm() = default;

bool TfmBaseListForm::RefuseEdit(const QString&)
{
    return false;
}

bool TfmBaseListForm::RefuseDelete(const QString&)
{
    return false;
}

bool TfmBaseListForm::AllowInsideDelete(const QString&)
{
    return true;
}

void TfmBaseListForm::editClicked()
{
    const QString key = m_page->FocusedKey();
    // The order matters: RefuseEdit may show the user a reason, so it is asked only when a row is
    // focused.
    if (key.isEmpty() || RefuseEdit(key) || GetEntityFormClass().isEmpty())
        return;
    // No opener list: an entity window cannot step through this list.
    TqmEntityForm::LoadEntity(GetEntityFormClass(), key, nullptr, nullptr);
}

void TfmBaseListForm::ListDblClick()
{
    const QString key = m_page->FocusedKey();
    if (RefuseEdit(key) || GetEntityFormClass().isEmpty())
        return;
    TqmEntityForm::LoadEntity(GetEntityFormClass(), key, nullptr, nullptr);
}

void TfmBaseListForm::deleteClicked()
{
    const QString key = m_page->FocusedKey();
    // RefuseDelete is asked before the delete begins; AllowInsideDelete travels along as a
    // callback for DeleteAndBroadcast to call.
    if (!key.isEmpty() && !RefuseDelete(key))
        DeleteAndBroadcast(this, key, {},
                           [this](const QString& id) { return AllowInsideDelete(id); });
}
