#include "ListPage.h"

#include "CommonList.h"
#include "ListFilterForm.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmListExport.h"
#include "qmQuickFilterItem.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* commandButton(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    // Touch targets.
    b->setMinimumHeight(44);
    b->setMinimumWidth(64);
    return b;
}

} // namespace

TqmListPage::TqmListPage(QWidget* parent, bool withSearchBar)
    : QWidget(parent)
    , qmList(new TqmList(this))
    , m_commandBar(new QWidget(this))
{
    auto* bars = new QHBoxLayout;
    bars->setContentsMargins(4, 2, 4, 2);
    if (withSearchBar) {
        m_searchBar = new QWidget(this);
        FQuickFilterContainer = new TqmQuickFilterContainer(this, m_searchBar);
        FQuickFilterContainer->ReferRowsLoader = &TqmCommonList::ReportFilterRows;
        btnSearch = commandButton(QStringLiteral("查询"), m_searchBar);
        btnAdvancedSearch = commandButton(QStringLiteral("高级查询..."), m_searchBar);
        auto* search = new QHBoxLayout(m_searchBar);
        search->setContentsMargins(0, 0, 0, 0);
        search->addWidget(FQuickFilterContainer->Panel());
        search->addWidget(btnSearch);
        search->addWidget(btnAdvancedSearch);
        bars->addWidget(m_searchBar);
        // The command bar follows 30 pixels after the search bar's end.
        bars->addSpacing(30);
        connect(btnSearch, &QPushButton::clicked, this,
                [this] { TqmGuarded(this, [this] { Search(); }); });
        connect(btnAdvancedSearch, &QPushButton::clicked, this,
                [this] { TqmGuarded(this, [this] { AdvancedSearch(); }); });
    }
    btnNew = commandButton(QStringLiteral("新增"), m_commandBar);
    btnEdit = commandButton(QStringLiteral("编辑"), m_commandBar);
    btnDelete = commandButton(QStringLiteral("删除"), m_commandBar);
    btnExport = commandButton(QStringLiteral("导出"), m_commandBar);
    btnClose = commandButton(QStringLiteral("关闭"), m_commandBar);
    auto* commands = new QHBoxLayout(m_commandBar);
    commands->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {btnNew, btnEdit, btnDelete, btnExport})
        commands->addWidget(b);
    commands->addSpacing(12); // the separator before "关闭"
    commands->addWidget(btnClose);
    bars->addWidget(m_commandBar);
    bars->addStretch();
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addLayout(bars);
    box->addWidget(qmList, 1);

    connect(btnNew, &QPushButton::clicked, this, &TqmListPage::NewClicked);
    connect(btnEdit, &QPushButton::clicked, this, &TqmListPage::EditClicked);
    connect(btnDelete, &QPushButton::clicked, this, &TqmListPage::DeleteClicked);
    connect(btnExport, &QPushButton::clicked, this, &TqmListPage::ExportClicked);
    connect(btnClose, &QPushButton::clicked, this, &TqmListPage::CloseClicked);
    connect(qmList->ListGrid(), &QAbstractItemView::doubleClicked, this,
            [this] { emit RowDoubleClicked(FocusedKey()); });
    connect(qmList->ListGrid()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { emit FocusedRowChanged(FocusedKey()); });
}

TqmListPage::~TqmListPage()
{
    // The items let go of their editors on the search bar, which goes with
    // this page's children after the container otherwise.
    delete FQuickFilterContainer;
}

TqmListView* TqmListPage::ListView() const
{
    return qmList->ListView();
}

TqmListInfo* TqmListPage::ListInfo() const
{
    return qmList->ListInfo();
}

void TqmListPage::LoadList(const QString& xmlConfigFile)
{
    qmList->XmlConfigFile = xmlConfigFile;
    qmList->Load();
    if (FQuickFilterContainer && ListInfo()) {
        FQuickFilterContainer->ClearItems();
        BuildQuickFilter(*FQuickFilterContainer, *ListInfo());
    }
}

QString TqmListPage::FocusedKey() const
{
    const TqmListInfo* info = ListInfo();
    if (!info || !info->ColumnPK())
        return QString();
    return VarToString(ListView()->GetSelectedRecordItemValue(info->ColumnPK()->FieldID));
}

bool TqmListPage::Locate(const QString& key)
{
    return ListView()->LocateKey(key);
}

void TqmListPage::Search()
{
    TqmListInfo* info = ListInfo();
    if (!info || !FQuickFilterContainer)
        return;
    const QString keyword = ApplyQuickFilterConditions(*FQuickFilterContainer, *info);
    ListView()->FilterParams = TqmParameters();
    ListView()->Search(keyword, QString(), QString());
}

void TqmListPage::AdvancedSearch()
{
    TqmListInfo* info = ListInfo();
    if (!info)
        return;
    TfmListFilterForm dialog(this);
    dialog.LoadSetting(info);
    if (dialog.exec() != TfmListFilterForm::mrFilter)
        return;
    if (FQuickFilterContainer)
        SyncQuickFilterFromConditions(*FQuickFilterContainer, *info);
    ListView()->FilterParams = TqmParameters();
    ListView()->Search(QString(), QString(), QString());
}

void TqmListPage::Export(bool openFolder)
{
    TqmListExport::Export(*ListView(), this, openFolder);
}
