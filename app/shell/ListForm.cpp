#include "ListForm.h"

#include "ListDelete.h"
#include "ListPage.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmWindows.h"

#include <QPushButton>
#include <QVBoxLayout>

TfmListForm::TfmListForm(QWidget* parent)
    : TqmChildForm(parent)
    , m_page(new TqmListPage(this, true))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_page);
    connect(m_page, &TqmListPage::NewClicked, this, [this] {
        TqmGuarded(this, [this] {
            if (!GetEntityFormClass().isEmpty())
                OpenNewEntity();
        });
    });
    connect(m_page, &TqmListPage::EditClicked, this, [this] {
        TqmGuarded(this, [this] {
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
    connect(m_page, &TqmListPage::ExportClicked, this,
            [this] { TqmGuarded(this, [this] { m_page->Export(true); }); });
    connect(m_page, &TqmListPage::CloseClicked, this, [this] { close(); });
    connect(m_page, &TqmListPage::FocusedRowChanged, this, [this](const QString& key) {
        TqmGuarded(this, [this, key] { FocusedRecordChanged(key); });
    });
}

TfmListForm::~TfmListForm() = default;

TqmList* TfmListForm::qmList() const
{
    return m_page->List();
}

TqmListInfo* TfmListForm::FqmListInfo() const
{
    return m_page->ListInfo();
}

TqmQuickFilterContainer* TfmListForm::QuickFilterContainer() const
{
    return m_page->QuickFilter();
}

void TfmListForm::CreateList()
{
    if (m_created)
        return;
    m_created = true;
    InitListConfig();
    m_page->LoadList(FListXmlConfigFile);
    TqmWindows& windows = TqmWindows::GetWindows();
    if (!FMasterNotityDataType.isEmpty())
        windows.SubscriptDataNotify(FMasterNotityDataType, this);
    for (const QString& name : FSubscriptNotityDataTypes)
        windows.SubscriptDataNotify(name, this);
}

void TfmListForm::showEvent(QShowEvent* event)
{
    if (!m_created)
        TqmGuarded(this, [this] { CreateList(); });
    TqmChildForm::showEvent(event);
}

void TfmListForm::InitListConfig() {}

QString TfmListForm::GetEntityFormClass() const
{
    return QString();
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
    TqmEntityForm::LoadEntity(GetEntityFormClass(), id, nullptr, this);
}

void TfmListForm::deleteClicked()
{
    TqmListDeleteParam param;
    param.EntityName = FEntityName;
    param.EntityDescription = FEntityDescription;
    param.Key = m_page->FocusedKey();
    param.AllowAfterPrompt = [this](const QString& key) { return CanDeleteEntity(key); };
    if (TqmListDelete::Run(param, this) == TqmListDeleteOutcome::None)
        return;
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        this, TqmDataMessage(this, FMasterNotityDataType), false);
}

void TfmListForm::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    if (dataMessage.DataType != FMasterNotityDataType &&
        !FSubscriptNotityDataTypes.contains(dataMessage.DataType))
        return;
    TqmGuarded(this, [&] {
        m_page->ListView()->Refresh();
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
