#include "BaseListForm.h"

#include "ListDelete.h"
#include "ListPage.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmWindows.h"

#include <QPushButton>
#include <QVBoxLayout>

TfmBaseListForm::TfmBaseListForm(QWidget* parent)
    : TqmChildForm(parent)
    , m_page(new TqmListPage(this, false))
{
    SetMdiChild(false);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(720, 480);
    m_page->btnNew->setText(QStringLiteral("  新增  "));
    m_page->btnEdit->setText(QStringLiteral("  编辑  "));
    m_page->btnDelete->setText(QStringLiteral("  删除  "));
    m_page->btnClose->setText(QStringLiteral("关闭(&C)"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_page);
    connect(m_page, &TqmListPage::NewClicked, this, [this] {
        TqmGuarded(this, [this] {
            if (!GetEntityFormClass().isEmpty())
                TqmEntityForm::NewEntity(GetEntityFormClass(), nullptr, IntanceSign());
        });
    });
    connect(m_page, &TqmListPage::EditClicked, this,
            [this] { TqmGuarded(this, [this] { editClicked(); }); });
    connect(m_page, &TqmListPage::RowDoubleClicked, this,
            [this] { TqmGuarded(this, [this] { ListDblClick(); }); });
    connect(m_page, &TqmListPage::DeleteClicked, this,
            [this] { TqmGuarded(this, [this] { deleteClicked(); }); });
    connect(m_page, &TqmListPage::ExportClicked, this,
            [this] { TqmGuarded(this, [this] { m_page->Export(true); }); });
    connect(m_page, &TqmListPage::CloseClicked, this, [this] { close(); });
}

TfmBaseListForm::~TfmBaseListForm() = default;

TqmList* TfmBaseListForm::qmList() const
{
    return m_page->List();
}

void TfmBaseListForm::CreateList()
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

void TfmBaseListForm::showEvent(QShowEvent* event)
{
    if (!m_created)
        TqmGuarded(this, [this] { CreateList(); });
    TqmChildForm::showEvent(event);
}

void TfmBaseListForm::InitListConfig() {}

QString TfmBaseListForm::GetEntityFormClass() const
{
    return QString();
}

bool TfmBaseListForm::RefuseEdit(const QString&)
{
    return false;
}

bool TfmBaseListForm::RefuseDelete(const QString&)
{
    return false;
}

void TfmBaseListForm::editClicked()
{
    const QString key = m_page->FocusedKey();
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
    if (key.isEmpty() || RefuseDelete(key))
        return;
    TqmListDeleteParam param;
    param.EntityName = FEntityName;
    param.EntityDescription = FEntityDescription;
    param.Key = key;
    if (TqmListDelete::Run(param, this) == TqmListDeleteOutcome::None)
        return;
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        this, TqmDataMessage(this, FMasterNotityDataType), false);
}

void TfmBaseListForm::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    if (dataMessage.DataType != FMasterNotityDataType &&
        !FSubscriptNotityDataTypes.contains(dataMessage.DataType))
        return;
    TqmGuarded(this, [this] { m_page->ListView()->Refresh(); });
}
