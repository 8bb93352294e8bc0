/*
 * Builds the list page with its bars and the child window around it, and holds the loading,
 * subscribing and deleting that list windows share. The page runs its two searches itself but
 * passes the other commands on as signals, so the window decides what they do. Both searches write
 * conditions into the one list definition and then have the list view search by it. A window sets
 * its configuration in InitListConfig first; CreateList then loads the list and subscribes to data
 * changes.
 */
#include "ListPage.h"

#include "CommonList.h"
#include "ListDelete.h"
#include "ListFilterForm.h"
#include "qmChildForm.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmListExport.h"
#include "qmQuickFilterItem.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QShowEvent>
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
    // A page without the search bar has no quick filter container either, hence the null tests in
    // LoadList, Search and AdvancedSearch.
    if (withSearchBar) {
        m_searchBar = new QWidget(this);
        FQuickFilterContainer = new TqmQuickFilterContainer(this, m_searchBar);
        // The same loader fills the refer choices of the advanced filter dialog, so both offer the
        // same rows. It is set before LoadList builds the items.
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
    // Bound to the selection model the grid has now. Giving the grid another model later would
    // replace that selection model, and FocusedRowChanged would fall silent.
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
    // The items depend on the loaded definition, so they are built after Load. Clearing first
    // keeps a second load from doubling them.
    if (FQuickFilterContainer && ListInfo()) {
        FQuickFilterContainer->ClearItems();
        BuildQuickFilter(*FQuickFilterContainer, *ListInfo());
    }
}

QString TqmListPage::FocusedKey() const
{
    const TqmListInfo* info = ListInfo();
    // Without a definition or a key column the key is empty, which TqmListDelete::Run takes as
    // nothing to delete.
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
    // Writes the bar's values into the definition as conditions and returns the keyword, which is
    // not a condition and goes to the search as an argument. It has to run before the search,
    // which would otherwise use the previous conditions.
    const QString keyword = ApplyQuickFilterConditions(*FQuickFilterContainer, *info);
    // Emptied so that parameters left from an earlier filter do not narrow this search.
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
    // Only mrFilter, 1, goes on: the cancel button's 2 and Escape's 0 both end here without a
    // search.
    if (dialog.exec() != TfmListFilterForm::mrFilter)
        return;
    // The dialog changed the conditions behind the bar's back. Without this step the bar would
    // show old values, and the next press of its search button would put them back into the
    // definition.
    if (FQuickFilterContainer)
        SyncQuickFilterFromConditions(*FQuickFilterContainer, *info);
    ListView()->FilterParams = TqmParameters();
    // The keyword is left empty: an advanced search goes by the dialog's conditions alone.
    ListView()->Search(QString(), QString(), QString());
}

void TqmListPage::Export(bool openFolder)
{
    TqmListExport::Export(*ListView(), this, openFolder);
}

// ---------------------------------------------------------------------------
// what the list windows share

void TqmListWindowConfig::LoadListAndSubscribe(TqmListPage* page, TqmChildForm* window) const
{
    // Loading comes first: if it throws, the window is not subscribed and gets no notices for a
    // list it does not have.
    page->LoadList(FListXmlConfigFile);
    TqmWindows& windows = TqmWindows::GetWindows();
    // A window without a data type of its own may leave the name empty; it then follows just the
    // additional types.
    if (!FMasterNotityDataType.isEmpty())
        windows.SubscriptDataNotify(FMasterNotityDataType, window);
    for (const QString& name : FSubscriptNotityDataTypes)
        windows.SubscriptDataNotify(name, window);
}

bool TqmListWindowConfig::FollowsDataType(const TqmDataMessage& message) const
{
    return message.DataType == FMasterNotityDataType ||
           FSubscriptNotityDataTypes.contains(message.DataType);
}

bool TqmListWindowConfig::DeleteAndBroadcast(
    TqmChildForm* window, const QString& key,
    const std::function<bool(const QString&)>& allowAfterPrompt,
    const std::function<bool(const QString&)>& insideTransaction)
{
    TqmListDeleteParam param;
    param.EntityName = FEntityName;
    param.EntityDescription = FEntityDescription;
    param.Key = key;
    param.AllowAfterPrompt = allowAfterPrompt;
    param.InsideTransaction = insideTransaction;
    // None covers an empty key, a refusal by the user or the window, and a row that came into use
    // meanwhile. Nothing was deleted, so no other window is told. An error leaves through here as
    // an exception, also without a broadcast.
    if (TqmListDelete::Run(param, window) == TqmListDeleteOutcome::None)
        return false;
    // Sent after the transaction has ended, so windows that reload on it read the finished change.
    // Recycled and erased rows are announced alike, since both leave the list.
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        window, TqmDataMessage(window, FMasterNotityDataType), false);
    return true;
}

// ---------------------------------------------------------------------------
// the child window around a page

TqmListChildForm::TqmListChildForm(QWidget* parent, bool withSearchBar)
    : TqmChildForm(parent)
    , m_page(new TqmListPage(this, withSearchBar))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_page);
    connect(m_page, &TqmListPage::ExportClicked, this,
            [this] { TqmGuarded(this, [this] { m_page->Export(true); }); });
    connect(m_page, &TqmListPage::CloseClicked, this, [this] { close(); });
}

TqmListChildForm::~TqmListChildForm() = default;

TqmList* TqmListChildForm::qmList() const
{
    return m_page->List();
}

void TqmListChildForm::CreateList()
{
    if (m_created)
        return;
    // Set before the work, so a show event during loading does not start it again. It also stays
    // set when loading fails: later shows do not repeat the attempt.
    m_created = true;
    // Has to precede loading, which reads the file name and data types set here. Called from the
    // constructor it would reach the empty version below instead of the descendant's.
    InitListConfig();
    LoadListAndSubscribe(m_page, this);
}

// Errors pass to whoever opens the window, unlike in showEvent, where they are caught on the spot.
void TqmListChildForm::LoadBeforeOpen()
{
    CreateList();
}

void TqmListChildForm::showEvent(QShowEvent* event)
{
    // Reached with no list yet when the window is shown without LoadBeforeOpen. The guard is
    // needed because an exception must not leave a Qt event handler.
    if (!m_created)
        TqmGuarded(this, [this] { CreateList(); });
    TqmChildForm::showEvent(event);
}

void TqmListChildForm::InitListConfig() {}

// The empty name means rows have no entity window; TfmListForm then ignores new, edit and double
// click.
QString TqmListChildForm::GetEntityFormClass() const
{
    return QString();
}

void TqmListChildForm::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    // Reloads for followed types whatever the operation was; TfmListForm overrides this to go to
    // an edited row as well.
    if (FollowsDataType(dataMessage))
        TqmGuarded(this, [this] { m_page->ListView()->Refresh(); });
}
