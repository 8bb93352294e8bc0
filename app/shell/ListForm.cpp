/*
 * Connects the page's signals to the entity window and to the shared delete, and answers data
 * changes by reloading the list. User commands run inside TqmGuarded and end in virtual methods,
 * so a descendant changes what opening or deleting means without touching the connections. The
 * slots fire only after construction, when the descendant's overrides are in force.
 */
#include "ListForm.h"

#include "ListPage.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmWindows.h"

#include <QPushButton>

TfmListForm::TfmListForm(QWidget* parent)
    : TqmListChildForm(parent, true)
{
    connect(m_page, &TqmListPage::NewClicked, this, [this] {
        TqmGuarded(this, [this] {
            if (!GetEntityFormClass().isEmpty())
                OpenNewEntity();
        });
    });
    connect(m_page, &TqmListPage::EditClicked, this, [this] {
        TqmGuarded(this, [this] {
            // No focused row gives an empty key, and a list without an entity window gives an
            // empty class name; either makes the button do nothing.
            const QString key = m_page->FocusedKey();
            if (!key.isEmpty() && !GetEntityFormClass().isEmpty())
                OpenEntity(key);
        });
    });
    connect(m_page, &TqmListPage::RowDoubleClicked, this, [this](const QString& key) {
        TqmGuarded(this, [this, key] {
            if (!GetEntityFormClass().isEmpty())
                OpenEntity(key);
        });
    });
    connect(m_page, &TqmListPage::DeleteClicked, this,
            [this] { TqmGuarded(this, [this] { deleteClicked(); }); });
    connect(m_page, &TqmListPage::FocusedRowChanged, this, [this](const QString& key) {
        TqmGuarded(this, [this, key] { FocusedRecordChanged(key); });
    });
}

TfmListForm::~TfmListForm() = default;

TqmListInfo* TfmListForm::FqmListInfo() const
{
    return m_page->ListInfo();
}

TqmQuickFilterContainer* TfmListForm::QuickFilterContainer() const
{
    return m_page->QuickFilter();
}

bool TfmListForm::CanDeleteEntity(const QString&)
{
    return true;
}

void TfmListForm::FocusedRecordChanged(const QString&) {}

void TfmListForm::OpenNewEntity()
{
    TqmEntityForm::NewEntity(GetEntityFormClass(), nullptr, IntanceSign());
}

void TfmListForm::OpenEntity(const QString& id)
{
    // Hands over this window, whose GotoNextList and GotoPrevList move through the rows; a new
    // entity gets only IntanceSign.
    TqmEntityForm::LoadEntity(GetEntityFormClass(), id, nullptr, this);
}

void TfmListForm::deleteClicked()
{
    // The key is read once, before the prompt, so the row asked about is the row deleted even if
    // the focus moves meanwhile.
    DeleteAndBroadcast(this, m_page->FocusedKey(),
                       [this](const QString& key) { return CanDeleteEntity(key); });
}

void TfmListForm::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    if (!FollowsDataType(dataMessage))
        return;
    TqmGuarded(this, [&] {
        m_page->ListView()->Refresh();
        // Comes after Refresh, so the edited row is looked for among the reloaded rows; Data
        // serves as its key. Other operations do not move the focus this way.
        if (dataMessage.OperatorType == QStringLiteral("EDIT"))
            m_page->Locate(dataMessage.Data);
    });
}

QString TfmListForm::GotoNextList(bool& isEof)
{
    return m_page->ListView()->GotoNext(isEof);
}

QString TfmListForm::GotoPrevList(bool& isBof)
{
    return m_page->ListView()->GotoPrev(isBof);
}
