/*
 * Shows the recycled rows of one master data entity at a time and lets the user inspect, restore
 * or erase the selected one. LoadEntitys fills the list on the left; a change of its row runs
 * ShowEntity, which sets FCurrentEntity, builds the columns from the entity's master table and
 * stores each row's key in its item. The three commands get that key through selectedKey and do
 * nothing when it is empty. After a restore or an erase ShowEntity runs again, so the view is read
 * anew from the delete service.
 */
#include "DataRecycle.h"

#include "ClassOperations.h"
#include "qmDataMessage.h"
#include "qmDeleteService.h"
#include "qmEntitys.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmWindows.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TfmDataRecycle::TfmDataRecycle(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmDataRecycle"));
    setWindowTitle(QStringLiteral("回收站"));
    resize(900, 560);
    auto* row = new QHBoxLayout(this);
    auto* nav = new QGroupBox(QStringLiteral("基础数据 (回收站)"), this);
    auto* navBox = new QVBoxLayout(nav);
    navEntitys = new QListWidget(nav);
    navEntitys->setObjectName(QStringLiteral("navEntitys"));
    navBox->addWidget(navEntitys);
    nav->setFixedWidth(200);
    row->addWidget(nav);

    auto* right = new QVBoxLayout;
    auto* commands = new QHBoxLayout;
    btnDetail = new QPushButton(QStringLiteral("查看数据详情"), this);
    btnDetail->setObjectName(QStringLiteral("btnDetail"));
    btnRestore = new QPushButton(QStringLiteral("恢复数据"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnErase = new QPushButton(QStringLiteral("彻底删除"), this);
    btnErase->setObjectName(QStringLiteral("btnErase"));
    for (QPushButton* b : {btnDetail, btnRestore, btnErase}) {
        b->setMinimumHeight(44);
        // Push buttons in a QDialog are auto-default, so Enter could press one of them; this turns
        // that off.
        b->setAutoDefault(false);
        commands->addWidget(b);
    }
    commands->addStretch(1);
    right->addLayout(commands);
    lvData = new QTreeWidget(this);
    lvData->setObjectName(QStringLiteral("lvData"));
    lvData->setRootIsDecorated(false);
    lvData->setContextMenuPolicy(Qt::CustomContextMenu);
    right->addWidget(lvData, 1);
    row->addLayout(right, 1);

    popData = new QMenu(this);
    popData->addAction(QStringLiteral("查看详情"), this,
                       [this] { TqmGuarded(this, [this] { showDetail(); }); });
    popData->addAction(QStringLiteral("恢复数据"), this,
                       [this] { TqmGuarded(this, [this] { restore(); }); });
    // A scroll area reports the position in viewport coordinates, so the viewport has to map it to
    // the screen.
    connect(lvData, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popData->popup(lvData->viewport()->mapToGlobal(at)); });
    connect(btnDetail, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { showDetail(); }); });
    connect(btnRestore, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { restore(); }); });
    connect(btnErase, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { erase(); }); });
    connect(navEntitys, &QListWidget::currentRowChanged, this,
            [this](int index) { TqmGuarded(this, [this, index] { ShowEntity(index); }); });
}

// The window lives on the stack, and exec returns only once it is closed. LoadEntitys runs under
// the guard first: if it fails, the dialog is not shown at all.
void TfmDataRecycle::Load(QWidget* parent)
{
    TfmDataRecycle window(TqmWindows::GetWindows().DialogOwner(parent));
    if (!TqmGuarded(&window, [&] { window.LoadEntitys(); }))
        return;
    window.exec();
}

void TfmDataRecycle::RegisterClassOperations()
{
    TqmClassOperations::Register(QStringLiteral("TfmDataRecycle"), QStringLiteral("Load"),
                                 [](const QStringList&) { Load(); });
}

void TfmDataRecycle::LoadEntitys()
{
    m_entitys = TqmEntitys::GetEntitys().GetDataEntitys();
    // Without the blocker setCurrentRow would run ShowEntity through the guarded signal handler.
    // The direct call below lets an error reach the caller of LoadEntitys instead, and the first
    // entity is read just once.
    const QSignalBlocker quiet(navEntitys);
    navEntitys->clear();
    for (const TqmEntity* e : std::as_const(m_entitys)) {
        auto* item = new QListWidgetItem(e->Description, navEntitys);
        item->setSizeHint(QSize(0, 44));
    }
    if (!m_entitys.isEmpty()) {
        navEntitys->setCurrentRow(0);
        ShowEntity(0);
    }
}

void TfmDataRecycle::ShowEntity(int index)
{
    lvData->clear();
    m_rows.reset();
    // value gives null for an index outside the list, such as -1 when no row is current; the view
    // then stays empty.
    FCurrentEntity = m_entitys.value(index);
    if (!FCurrentEntity)
        return;
    const TqmEntityTable& master = *FCurrentEntity->MasterTable;
    QStringList headers;
    for (const auto& field : master.Fields)
        headers << field->Description;
    headers << QStringLiteral("回收时间");
    lvData->setColumnCount(static_cast<int>(headers.size()));
    lvData->setHeaderLabels(headers);
    // The recycle time is the last column and gets more room: three master fields give four
    // columns, 0 to 2 being 120 wide and column 3 being 180.
    for (int c = 0; c + 1 < headers.size(); ++c)
        lvData->setColumnWidth(c, 120);
    lvData->setColumnWidth(static_cast<int>(headers.size()) - 1, 180);

    m_rows = TDeleteService::GetRecycleData(FCurrentEntity->Name);
    for (m_rows->First(); !m_rows->Eof(); m_rows->Next()) {
        // The texts must follow the order of the headers: the master fields first, then the
        // recycle time, which stays blank for an invalid or zero date.
        QStringList texts;
        for (const auto& field : master.Fields)
            texts << m_rows->AsString(field->Name);
        const QDateTime deleted = m_rows->AsDateTime(QStringLiteral("DeleteTime"));
        texts << (deleted.isValid() && !IsZeroDateTime(deleted)
                      ? deleted.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                      : QString());
        auto* item = new QTreeWidgetItem(lvData, texts);
        // The key goes into the user data of column 0, where selectedKey looks for it, so it need
        // not be among the fields shown.
        item->setData(0, Qt::UserRole, m_rows->AsString(master.PK));
    }
}

// Empty when no row is selected or no entity is shown. A caller that got a key may therefore use
// FCurrentEntity without a null check.
QString TfmDataRecycle::selectedKey() const
{
    const QTreeWidgetItem* item = lvData->currentItem();
    return item && FCurrentEntity ? item->data(0, Qt::UserRole).toString() : QString();
}

// Only informs: it shows the references found for the row, or the text that it can be erased.
void TfmDataRecycle::showDetail()
{
    const QString key = selectedKey();
    if (key.isEmpty())
        return;
    QString refs;
    const bool referenced = TDeleteService::CheckEntityRef(FCurrentEntity->Name, key, refs, true);
    TqmWindows::GetWindows().ShowMessage(referenced ? refs : NotUsedMessage(), this);
}

void TfmDataRecycle::restore()
{
    const QString key = selectedKey();
    if (key.isEmpty())
        return;
    TDeleteService::UnRecycleEntityData(FCurrentEntity->Name, key);
    // The row of the entity list has not moved, so ShowEntity sets FCurrentEntity to the same
    // entity again and the notice below still names the right type.
    ShowEntity(navEntitys->currentRow());
    // Open lists of the entity show the row again.
    if (!FCurrentEntity->NotifyMessageType.isEmpty())
        TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
            nullptr, TqmDataMessage(nullptr, FCurrentEntity->NotifyMessageType), false);
    lvData->setFocus();
}

// A row passes three steps: the reference check, the question and a delete that checks once more.
// The first check comes before the question, so that the user is not asked to confirm an erase
// that would be refused.
void TfmDataRecycle::erase()
{
    const QString key = selectedKey();
    if (key.isEmpty())
        return;
    QString refs;
    if (TDeleteService::CheckEntityRef(FCurrentEntity->Name, key, refs, true)) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("不能彻底删除\n----------------\n") + refs, this);
        return;
    }
    if (TqmWindows::GetWindows().ShowQuestion(
            EraseQuestion(), QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    // Checked again under the row's lock: a row that became referenced
    // meanwhile stays.
    QString meanwhile;
    if (!TDeleteService::DeleteUnreferencedEntityData(FCurrentEntity->Name, key, meanwhile)) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("不能彻底删除\n----------------\n") + meanwhile, this);
        return;
    }
    ShowEntity(navEntitys->currentRow());
}
