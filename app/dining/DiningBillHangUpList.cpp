/*
 * Shows the parked bills in a modal list and hands back the ID of the one the cashier picks.
 * LoadHangup drives it all: it builds the list, runs the form modally, reads m_picked and
 * FEntityID once the modal run has ended, then deletes the form. The first showEvent runs the
 * first search, and each click on a radio button runs it again through ApplyFilter. Button, double
 * click and Enter all end in pickup, while deleteBill works on the focused row and leaves the form
 * open.
 */
#include "DiningBillHangUpList.h"

#include "CommonFunc.h"
#include "DiningModalChild.h"
#include "ListPage.h"
#include "qmAppEnv.h"
#include "qmDeletePrompt.h"
#include "qmDiningService.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmWindows.h"

#include <QButtonGroup>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {

QButtonGroup* radioGroup(QWidget* bar, QHBoxLayout* row, const QStringList& captions, int first)
{
    // Each button's ID is its position in captions, which is what checkedId() returns in
    // ApplyFilter. The value of first must be a valid position, since button() gives null for an
    // unknown ID.
    auto* group = new QButtonGroup(bar);
    for (int i = 0; i < captions.size(); ++i) {
        auto* b = new QRadioButton(captions[i], bar);
        group->addButton(b, i);
        row->addWidget(b);
    }
    group->button(first)->setChecked(true);
    return group;
}

} // namespace

TfmDiningBillHangUpList::TfmDiningBillHangUpList(QWidget* parent)
    : TfmBaseListForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningBillHangUpList"));
    setWindowTitle(QStringLiteral("挂单取回"));
    FPermissionID = QStringLiteral("_DINING_SHORT_BILL");
    resize(900, 520);
    QWidget* bar = m_page->CommandBar();
    // The cast is unchecked, so the command bar's layout has to be a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(bar->layout());
    m_page->btnNew->hide();
    m_page->btnEdit->hide();
    m_page->btnExport->hide();
    m_page->btnDelete->setText(QStringLiteral("  删除(&D)"));
    dxBarBtnPickup = new QPushButton(QStringLiteral("挂单取回(&Q)"), bar);
    dxBarBtnPickup->setObjectName(QStringLiteral("dxBarBtnPickup"));
    dxBarBtnPickup->setMinimumHeight(m_page->btnDelete->minimumHeight());
    row->insertWidget(0, dxBarBtnPickup);
    row->addSpacing(20);
    cxBarFilterBillType =
        radioGroup(bar, row, {QStringLiteral("只显示挂账单"), QStringLiteral("全部显示")}, 1);
    row->addSpacing(20);
    cxBarFilterPosSite = radioGroup(
        bar, row, {QStringLiteral("显示本机站点的挂单"), QStringLiteral("显示所有站点的挂单")}, 0);
    // idClicked answers clicks only, not setChecked, so the preset choices start no search here;
    // showEvent does that.
    for (QButtonGroup* g : {cxBarFilterBillType, cxBarFilterPosSite})
        connect(g, &QButtonGroup::idClicked, this,
                [this] { TqmGuarded(this, [this] { ApplyFilter(); }); });
    connect(dxBarBtnPickup, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { pickup(); }); });
    // The list has its own delete: only a bill parked for a moment goes,
    // through the dining service, and nothing is broadcast.
    disconnect(m_page, &TqmListPage::DeleteClicked, this, nullptr);
    // Has to follow the disconnect, which drops every connection from this signal to this form and
    // would take this one with it.
    connect(m_page, &TqmListPage::DeleteClicked, this,
            [this] { TqmGuarded(this, [this] { deleteBill(); }); });
}

TfmDiningBillHangUpList::~TfmDiningBillHangUpList()
{
    // Ends a modal run that is still going when the form is destroyed.
    if (m_loop)
        m_loop->quit();
}

QPushButton* TfmDiningBillHangUpList::DeleteButton() const
{
    return m_page->btnDelete;
}

void TfmDiningBillHangUpList::InitListConfig()
{
    // The base class goes first, so that the values below replace whatever it has set.
    TfmBaseListForm::InitListConfig();
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\DiningBillHangUpList.xml");
    FMasterNotityDataType.clear();
    FEntityName = QStringLiteral("DiningBill");
}

QString TfmDiningBillHangUpList::LoadHangup()
{
    TfmDiningBillHangUpList* form = nullptr;
    if (!TqmWindows::GetWindows().CreateForm(form) || !form)
        return QString();
    QString chosen;
    // When the list cannot be built the form is never shown, and the caller gets the same empty
    // string as for no choice.
    if (TqmGuarded(form, [&] { form->CreateList(); })) {
        form->showModal();
        if (form->m_picked) {
            chosen = form->FEntityID;
            TCommonFunc::Beep(TFeedAudioEnum::tfdaYes);
        }
    }
    delete form;
    return chosen;
}

void TfmDiningBillHangUpList::showModal()
{
    TfmDiningModalChild::ExecModal(this, m_loop);
}

void TfmDiningBillHangUpList::FormClose(TqmCloseAction& action)
{
    // Hidden, not freed: LoadHangup still reads the choice from the form and deletes it itself.
    action = TqmCloseAction::caHide;
    if (m_loop)
        m_loop->quit();
}

void TfmDiningBillHangUpList::showEvent(QShowEvent* event)
{
    TfmBaseListForm::showEvent(event);
    if (!m_filtered) {
        // Set before the search, so a search that fails is not started again each time the form is
        // shown.
        m_filtered = true;
        TqmGuarded(this, [this] { ApplyFilter(); });
        m_page->ListView()->GridView()->installEventFilter(this);
    }
    m_page->ListView()->GridView()->setFocus();
}

void TfmDiningBillHangUpList::ApplyFilter()
{
    TqmListView* view = m_page->ListView();
    QStringList where;
    // Starts from an empty set, so a parameter of the previous choice does not stay behind without
    // its condition. With both groups on 0 the two conditions are joined by And; with both on 1
    // the condition is empty and every bill shows.
    view->FilterParams = TqmParameters();
    if (cxBarFilterPosSite->checkedId() == 0) {
        where << QStringLiteral("B.PosSiteID = :HangUpPosSite");
        view->FilterParams.Add(QStringLiteral("HangUpPosSite"),
                               TqmAppEnv::getAppEnv()->LocalPosSiteID);
    }
    if (cxBarFilterBillType->checkedId() == 0) {
        where << QStringLiteral("B.StatusID = :HangUpStatus");
        view->FilterParams.Add(QStringLiteral("HangUpStatus"), TDiningService::SignCheckoutStatus);
    }
    view->Search(QString(), where.join(QStringLiteral(" And ")), QString());
}

void TfmDiningBillHangUpList::pickup()
{
    const QString key = m_page->FocusedKey();
    if (key.isEmpty())
        return;
    // The choice is stored before close(), because closing ends the modal loop and LoadHangup then
    // reads these two fields.
    FEntityID = key;
    m_picked = true;
    close();
}

void TfmDiningBillHangUpList::ListDblClick()
{
    pickup();
}

void TfmDiningBillHangUpList::deleteBill()
{
    const QString key = m_page->FocusedKey();
    if (key.isEmpty())
        return;
    const QString status =
        m_page->ListView()->GetSelectedRecordItemValue(QStringLiteral("StatusID")).toString();
    // Checked before the prompt, so the cashier is not asked to confirm a deletion that would be
    // refused.
    if (status == TDiningService::SignCheckoutStatus) {
        TqmWindows::GetWindows().ShowMessage(NoDeleteSignMessage(), this);
        return;
    }
    TqmDeletePromptParam param;
    param.MessagePrefix = QStringLiteral("临时挂起的消费单");
    param.TipType = TqmDeleteTipType::dttDIRECT;
    param.Entity = FEntityName;
    param.EntityID = key;
    if (!TfmDeletePrompt::ShowPrompt(param, this))
        return;
    TDiningService::DeleteDiningBill(key);
    m_page->ListView()->Refresh();
}

bool TfmDiningBillHangUpList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == m_page->ListView()->GridView()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TqmGuarded(this, [this] { pickup(); });
            // The key is used up here, so the grid does not act on it as well.
            return true;
        }
    }
    return TfmBaseListForm::eventFilter(watched, event);
}
