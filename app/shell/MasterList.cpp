/*
 * Shows a two-level list window: master rows on the left, whose keys become filters on the
 * definition-driven detail list on the right. LoadMaster creates the window, fills it and holds
 * its caller until the window is destroyed. List clicks and searches become text commands, which
 * DoMasterCommand turns into a filter or a keyword for searchDetails. Deletes are broadcast by
 * data-type name, and NotityDataUpdate brings such messages from other windows back into the two
 * lists. InitListConfig must have set the names before anything loads, so LoadMasterDetail calls
 * it first.
 */
#include "MasterList.h"

#include "ListDelete.h"
#include "qmCommonService.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmEntitys.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmTextWidthBound.h"
#include "qmWindows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The parent owns the button; 44 pixels is the same finger height the list items keep.
QPushButton* button(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setMinimumHeight(44);
    return b;
}

// Items a finger can hit: at least 44 pixels high. (A style sheet would say
// the same, but dressing each list in one costs the window's opening more
// than all its other widgets.)
class TFingerItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only the height is raised: a style's 20 pixels become 44, while 50 stay 50.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(size.height(), 44));
        return size;
    }

    // An item of one line of text, as the style draws it (its panel and focus
    // frame by the style itself), the text laid out once: the style measures
    // it for its place, again to cut it and a third time to draw it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // Works on a copy, because initStyleOption fills in the text, font, palette and features
        // of this index.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // The features the short way can draw. Any other bit, such as a check box, an icon or
        // wrapped text, survives the mask below and sends the item to the base class.
        const QStyleOptionViewItem::ViewItemFeatures plain =
            QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate;
        // drawText knows only one left-aligned, vertically centred, left-to-right line. Everything
        // else gets the full drawing, with the untouched option, since the base class fills in its
        // own copy.
        if ((item.features & ~plain) || item.text.contains(QChar::LineFeed) ||
            !(item.displayAlignment & Qt::AlignLeft) ||
            (item.displayAlignment & Qt::AlignVertical_Mask) != Qt::AlignVCenter ||
            item.direction != Qt::LeftToRight) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget* widget = item.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // The panel goes first because it paints the background and the selection; the text and
        // then the focus frame lie over it.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        if (!item.text.isEmpty())
            drawText(painter, item, style);
        if (item.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Takes over just the part both option types share, such as state, rectangle and
            // palette; the rectangle is then replaced by the one the style wants for the focus
            // frame.
            focus.QStyleOption::operator=(item);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &item, widget);
            // Some styles draw the frame only after keyboard navigation; this state makes them
            // draw it here too.
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            const QPalette::ColorGroup group =
                (item.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
            // The colour the frame lies on, so that a style can choose a frame that stands out
            // from it.
            focus.backgroundColor = item.palette.color(group, (item.state & QStyle::State_Selected)
                                                                  ? QPalette::Highlight
                                                                  : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    void drawText(QPainter* painter, const QStyleOptionViewItem& item, const QStyle* style) const
    {
        // Picks the palette group by state: disabled items first, then enabled ones in an inactive
        // window, else normal. A selected item thus changes its text colour when the window loses
        // activation.
        QPalette::ColorGroup group =
            (item.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(item.state & QStyle::State_Active))
            group = QPalette::Inactive;
        // The style's focus margin plus one pixel, on both sides: with a margin of 2, an item 200
        // pixels wide leaves 194 for its text.
        const int margin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
        const QRect room = item.rect.adjusted(margin, 0, -margin, 0);
        const TqmTextWidthBound& bound = TqmTextWidthBound::For(item.font);
        const QFontMetricsF& metrics = bound.Metrics();
        QString text = item.text;
        // The exact width is measured only when the bound cannot already vouch for the text, and
        // only text wider than the room is cut. Most of the saving over the style's own drawing
        // depends on this order of the two tests.
        if (!bound.SurelyFits(text, room.width()) && metrics.horizontalAdvance(text) > room.width())
            text = metrics.elidedText(text, item.textElideMode, room.width());
        // Where the style puts a line: centred between the room's first and
        // last rows of pixels.
        const qreal height = metrics.ascent() + metrics.descent();
        // QRect's bottom is its last row, not one past it. For a room from 0 to 43 and a text
        // height of 16 the top is (0 + 43 - 16) / 2 = 13.5; drawText wants the baseline, so the
        // ascent is added below.
        const qreal top = (room.top() + room.bottom() - height) / 2;
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(group, (item.state & QStyle::State_Selected)
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        // Intersecting keeps the clip the view has already set in force; save and restore confine
        // the font, pen and clip to this item.
        painter->setClipRect(room, Qt::IntersectClip);
        painter->drawText(QPointF(room.left(), top + metrics.ascent()), text);
        painter->restore();
    }
};

} // namespace

// Builds and connects the widgets without reading any data; the lists stay unfilled until
// LoadMasterDetail runs.
TfmMasterList::TfmMasterList(QWidget* parent)
    : TqmChildForm(parent)
{
    // The window stands alone as a dialog even when it has a parent. The flags are set before the
    // first show, since changing them on a visible widget hides it.
    SetMdiChild(false);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("主从列表"));
    resize(900, 600);

    auto* left = new QWidget(this);
    auto* masterGroup = new QLabel(QStringLiteral("部门 (服务台)"), left);
    masterGroup->setObjectName(QStringLiteral("MasterGroup"));
    navMaster = new QListWidget(left);
    auto* viewGroup = new QLabel(QStringLiteral("视图"), left);
    viewGroup->setObjectName(QStringLiteral("ViewGroup"));
    // SetCaptions renames row 0 of this list, so the row must exist from the start.
    navView = new QListWidget(left);
    navView->addItem(QStringLiteral("全部员工"));
    // Items a finger can hit, each a line of text as high as the first: the
    // list measures one item, not every one.
    for (QListWidget* nav : {navMaster, navView}) {
        // A view does not take ownership of its delegate; the list as parent frees it.
        nav->setItemDelegate(new TFingerItemDelegate(nav));
        nav->setUniformItemSizes(true);
    }
    // Room for the one 44-pixel item, with 8 pixels to spare for the frame.
    navView->setMaximumHeight(52);
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->addWidget(masterGroup);
    leftBox->addWidget(navMaster, 1);
    leftBox->addWidget(viewGroup);
    leftBox->addWidget(navView);

    auto* right = new QWidget(this);
    lblTitle = new QLabel(right);
    auto* searchCaption = new QLabel(QStringLiteral("搜索:"), right);
    cxTextSearch = new QLineEdit(right);
    btnSearch = button(QStringLiteral("查找"), right);
    qmDetailList = new TqmList(right);
    auto* hint = new QLabel(QStringLiteral("提示:可以通过查找功能搜索数据。"), right);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(lblTitle, 1);
    searchRow->addWidget(searchCaption);
    searchRow->addWidget(cxTextSearch);
    searchRow->addWidget(btnSearch);
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->addLayout(searchRow);
    rightBox->addWidget(qmDetailList, 1);
    rightBox->addWidget(hint);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra width goes to the detail side; the left pane keeps its stretch of 0.
    splitter->setStretchFactor(1, 1);

    btnNewMaster = button(QStringLiteral("新增"), this);
    btnEditMaster = button(QStringLiteral("编辑"), this);
    btnDeleteMaster = button(QStringLiteral("删除"), this);
    btnNewDetail = button(QStringLiteral("新增"), this);
    btnEditDetail = button(QStringLiteral("编辑"), this);
    btnDeleteDetail = button(QStringLiteral("删除"), this);
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {btnNewMaster, btnEditMaster, btnDeleteMaster})
        bar->addWidget(b);
    // The gap separates the master buttons from the detail buttons, whose captions are the same
    // until SetCaptions changes them.
    bar->addSpacing(40);
    for (QPushButton* b : {btnNewDetail, btnEditDetail, btnDeleteDetail})
        bar->addWidget(b);
    bar->addStretch();
    btnClose = button(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bar->addWidget(btnClose);
    auto* box = new QVBoxLayout(this);
    box->addLayout(bar);
    box->addWidget(splitter, 1);

    // The master items' menu: new, edit and delete master, then new detail.
    navMaster->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu entry clicks the button rather than calling the handler, so both take the same
    // guarded path, and a disabled button also stops its menu entry.
    const auto menuAction = [this](QPushButton* b) {
        auto* a = new QAction(b->text(), navMaster);
        connect(a, &QAction::triggered, b, &QPushButton::click);
        navMaster->addAction(a);
        return a;
    };
    menuAction(btnNewMaster);
    menuAction(btnEditMaster);
    menuAction(btnDeleteMaster);
    auto* separator = new QAction(navMaster);
    separator->setSeparator(true);
    navMaster->addAction(separator);
    menuAction(btnNewDetail);

    // Wraps a member function into a slot that catches its errors, since an exception must not
    // travel through Qt's signal delivery. The handler is captured by value because the slot
    // outlives this constructor.
    const auto guarded = [this](void (TfmMasterList::*handler)()) {
        return [this, handler] { TqmGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(btnNewMaster, &QPushButton::clicked, this, guarded(&TfmMasterList::newMaster));
    connect(btnEditMaster, &QPushButton::clicked, this, guarded(&TfmMasterList::editMaster));
    connect(btnDeleteMaster, &QPushButton::clicked, this, guarded(&TfmMasterList::deleteMaster));
    connect(btnNewDetail, &QPushButton::clicked, this, guarded(&TfmMasterList::newDetail));
    connect(btnEditDetail, &QPushButton::clicked, this, guarded(&TfmMasterList::editDetail));
    connect(btnDeleteDetail, &QPushButton::clicked, this, guarded(&TfmMasterList::deleteDetail));
    connect(qmDetailList->ListGrid(), &QAbstractItemView::doubleClicked, this,
            guarded(&TfmMasterList::editDetail));
    // An item carries its index into FMasterEntityIDs, not the key itself; value() answers an
    // empty string for an index that is out of range.
    connect(navMaster, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        TqmGuarded(this, [this, item] {
            const int index = item->data(Qt::UserRole).toInt();
            DoMasterCommand(QStringLiteral("MASTER"), FMasterEntityIDs.value(index));
        });
    });
    connect(navView, &QListWidget::itemClicked, this, [this] {
        TqmGuarded(this,
                   [this] { DoMasterCommand(QStringLiteral("VIEW"), QStringLiteral("ALL")); });
    });
    // One slot for both the button and Enter in the search box.
    const auto search = [this] {
        TqmGuarded(this,
                   [this] { DoMasterCommand(QStringLiteral("SEARCH"), cxTextSearch->text()); });
    };
    connect(btnSearch, &QPushButton::clicked, this, search);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(cxTextSearch, &QLineEdit::returnPressed, this, search);
}

TfmMasterList::~TfmMasterList() = default;

// Opens the window of that class and returns when it is gone. When CreateForm answers false but
// hands back a window, that window is only brought to the front, without loading or waiting.
void TfmMasterList::LoadMaster(const QString& formClass)
{
    TqmWindows& windows = TqmWindows::GetWindows();
    TqmChildForm* child = nullptr;
    if (!windows.CreateForm(formClass, child)) {
        if (child)
            child->raise();
        return;
    }
    // A QPointer, because the window can be deleted while this function still holds it. A window
    // of another class is freed here before the error is thrown.
    QPointer<TfmMasterList> form = qobject_cast<TfmMasterList*>(child);
    if (!form) {
        delete child;
        throw TqmException(QStringLiteral("窗口类[%1]不是主从列表").arg(formClass));
    }
    // Loading comes before showing: if the definition or the rows cannot be read, the window is
    // deleted without ever appearing.
    if (!TqmGuarded(nullptr, [&] { form->LoadMasterDetail(); })) {
        delete form.data();
        return;
    }
    // The loop ends when the window object is destroyed; merely hiding the window does not end it.
    // The connection must be in place before the window shows, and nothing after the loop may
    // touch the window.
    QEventLoop loop;
    connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Modality takes effect only on a window that is not yet visible, so it is set before show().
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    loop.exec(QEventLoop::DialogExec);
}

// Prepares the names once, then reads the masters and the detail list. A later call reads both
// again but does not repeat InitListConfig. Subscribing comes last, so a load that throws leaves
// no new subscription behind.
void TfmMasterList::LoadMasterDetail()
{
    if (!m_initialised) {
        m_initialised = true;
        InitListConfig();
    }
    LoadMasterItems();
    qmDetailList->XmlConfigFile = FListXmlConfigFile;
    qmDetailList->Load();
    TqmWindows& windows = TqmWindows::GetWindows();
    if (!FMasterNotityDataType.isEmpty())
        windows.SubscriptDataNotify(FMasterNotityDataType, this);
    for (const QString& name : FSubscriptNotifyDataTypes)
        windows.SubscriptDataNotify(name, this);
}

// Rebuilds the left list from the master entity. The entity check and the reading come before
// anything is cleared, so when either throws, the old items and keys stay as they were.
void TfmMasterList::LoadMasterItems()
{
    const TqmEntity* entity = TqmEntitys::GetEntitys().GetEntityByName(FMasterEntityName);
    if (!entity || !entity->MasterTable)
        throw TqmException(QStringLiteral("没有发现实体[%1]").arg(FMasterEntityName));
    TqmDataSetPtr rows = TEntityService::GetEntityData(FMasterEntityName);
    FMasterEntityIDs.clear();
    navMaster->clear();
    // A negative index means the field is missing, and each use below tests for it. Code "01" and
    // Name "Desk" give "01-Desk"; with no code the caption is just "Desk".
    const int code = rows->FindField(QStringLiteral("Code"));
    const int name = rows->FindField(QStringLiteral("Name"));
    const int key = rows->FindField(entity->MasterTable->PK);
    for (int r = 0; r < rows->RecordCount(); ++r) {
        QString caption = code < 0 ? QString() : VarToString(rows->ValueAt(r, code));
        if (!caption.isEmpty())
            caption += QLatin1Char('-');
        if (name >= 0)
            caption += VarToString(rows->ValueAt(r, name));
        auto* item = new QListWidgetItem(caption, navMaster);
        // The size before the append is the index the next key will get: the first item stores 0,
        // the second 1. Swapping these two lines would shift every item to the wrong key.
        item->setData(Qt::UserRole, int(FMasterEntityIDs.size()));
        // A missing key field still appends an empty string, which keeps items and keys in step.
        FMasterEntityIDs.append(key < 0 ? QString() : VarToString(rows->ValueAt(r, key)));
    }
    dsMaster = std::move(rows);
}

// The single way to the detail list's search: the "and" filter narrows the rows, the "or" filter
// lets extra ones in, and each brings its own parameters.
void TfmMasterList::searchDetails(const QString& keyword, const QString& andFilter,
                                  const TqmParameters& andParams, const QString& orFilter,
                                  const TqmParameters& orParams)
{
    TqmListView* view = qmDetailList->ListView();
    // The view takes one parameter set for both filters, so they are merged in a copy. The "or"
    // values must not get into andParams, which can be m_andParams itself when NotityDataUpdate
    // calls.
    TqmParameters params = andParams;
    for (int i = 0; i < orParams.Count(); ++i)
        params.AddParameter(orParams.GetItem(i).Name, orParams.GetItem(i).DataType,
                            orParams.GetItem(i).Value);
    // Set before Search, which needs values for the names in the filters.
    view->FilterParams = params;
    view->Search(keyword, andFilter, orFilter);
    // Only the "and" part is remembered, so NotityDataUpdate can repeat the search without
    // carrying along the key of an earlier saved row.
    m_andParams = andParams;
}

// Each command replaces the previous search instead of adding to it: picking a master or the view
// drops the keyword, and a keyword search drops the master filter and so looks through the details
// of all masters. An unknown command changes nothing.
void TfmMasterList::DoMasterCommand(const QString& command, const QString& value)
{
    if (command == QStringLiteral("MASTER") || command == QStringLiteral("VIEW")) {
        QString filter;
        TqmParameters params;
        GetDetailFilter(command, value, filter, params);
        searchDetails(QString(), filter, params, QString(), {});
    } else if (command == QStringLiteral("SEARCH")) {
        searchDetails(value, QString(), {}, QString(), {});
    }
}

// With the key field "TypeID" and master "7" the filter becomes " T.TypeID = :MasterKey", with
// MasterKey bound to "7". For "VIEW", or when no key field is set, the filter is empty and all
// details are listed. Parameters are only added, so the caller passes an empty set.
void TfmMasterList::GetDetailFilter(const QString& command, const QString& masterID,
                                    QString& filter, TqmParameters& params)
{
    // The master's key travels as a bound value.
    if (command == u"MASTER" && !FDetailMasterKeyField.isEmpty()) {
        filter = QStringLiteral(" T.%1 = :MasterKey").arg(FDetailMasterKeyField);
        params.Add(QStringLiteral("MasterKey"), masterID);
    } else {
        filter.clear();
    }
}

// Empty here: the place where a descendant sets the entity names, form classes, definition file
// and data-type names that the rest reads.
void TfmMasterList::InitListConfig() {}

// This hook and the next do nothing here; deleteRow calls them after a successful delete and
// before the broadcast.
void TfmMasterList::AfterDeleteMaster(const QString&) {}

void TfmMasterList::AfterDeleteDetail(const QString&) {}

// The key of the current master, or empty when there is none. With selectFirst the first row
// becomes current if none is; that emits no itemClicked, so the detail list keeps its filter.
QString TfmMasterList::selectedMasterKey(bool selectFirst)
{
    if (navMaster->count() == 0)
        return QString();
    if (!navMaster->currentItem() && selectFirst)
        navMaster->setCurrentRow(0);
    QListWidgetItem* item = navMaster->currentItem();
    return item ? FMasterEntityIDs.value(item->data(Qt::UserRole).toInt()) : QString();
}

// Empty when the list has no definition or its definition has no primary-key column; callers take
// an empty key as nothing to act on.
QString TfmMasterList::detailKey() const
{
    const TqmListInfo* info = qmDetailList->ListInfo();
    if (!info || !info->ColumnPK())
        return QString();
    return VarToString(
        qmDetailList->ListView()->GetSelectedRecordItemValue(info->ColumnPK()->FieldID));
}

void TfmMasterList::newMaster()
{
    TqmEntityForm::NewEntity(FMasterEntityFormClass, nullptr, IntanceSign());
}

// An empty list is passed over in silence, while a row without a key gets the message. With no row
// current, the first one is edited.
void TfmMasterList::editMaster()
{
    if (navMaster->count() == 0)
        return;
    const QString key = selectedMasterKey(true);
    if (key.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(NoRecordMessage(), this);
        return;
    }
    TqmEntityForm::LoadEntity(FMasterEntityFormClass, key, nullptr, nullptr);
}

void TfmMasterList::deleteMaster()
{
    if (navMaster->count() == 0)
        return;
    deleteRow(true, selectedMasterKey(true));
}

// Unlike edit and delete, this does not fall back to the first master: with none current, the new
// detail starts without one. With master "7" current, the form receives "TypeID=7".
void TfmMasterList::newDetail()
{
    const QString key = navMaster->currentItem() ? selectedMasterKey(false) : QString();
    if (key.isEmpty()) {
        TqmEntityForm::NewEntity(FDetailEntityFormClass, nullptr, IntanceSign());
        return;
    }
    const QStringList params{QStringLiteral("TypeID=") + key};
    TqmEntityForm::NewEntity(FDetailEntityFormClass, &params, IntanceSign());
}

// Serves both the button and a double click on a row; without a key nothing opens.
void TfmMasterList::editDetail()
{
    const QString key = detailKey();
    if (!key.isEmpty())
        TqmEntityForm::LoadEntity(FDetailEntityFormClass, key, nullptr, this);
}

void TfmMasterList::deleteDetail()
{
    const QString key = detailKey();
    if (!key.isEmpty())
        deleteRow(false, key);
}

// Allows every delete as it stands. An override can alter the parameters, which come by reference,
// or return false to drop the delete before TqmListDelete sees it.
bool TfmMasterList::PrepareDelete(bool, TqmListDeleteParam&)
{
    return true;
}

// The shared path of both deletes; master chooses the entity, the hook and the data-type name.
void TfmMasterList::deleteRow(bool master, const QString& key)
{
    TqmListDeleteParam param;
    param.EntityName = master ? FMasterEntityName : FDetailEntityName;
    param.EntityDescription = master ? FMasterEntityDescription : FDetailEntityDescription;
    param.Key = key;
    if (!PrepareDelete(master, param))
        return;
    // Nothing was deleted, so neither the hook nor the broadcast may run.
    if (TqmListDelete::Run(param, this) == TqmListDeleteOutcome::None)
        return;
    // The hook runs before the message, so whatever it changes is in place when other windows hear
    // of the delete.
    if (master)
        AfterDeleteMaster(key);
    else
        AfterDeleteDetail(key);
    TqmDataMessage message(this, master ? FMasterNotityDataType : FDetailNotityDataType);
    if (!master)
        message.OperatorType = QStringLiteral("DELETE");
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, message, false);
}

// A detail or subscribed name updates the detail list, the master name rereads the left list, and
// other names are ignored. The detail test comes first, so a name that is both takes the detail
// path.
void TfmMasterList::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    TqmGuarded(this, [&] {
        if (dataMessage.DataType != FDetailNotityDataType &&
            !FSubscriptNotifyDataTypes.contains(dataMessage.DataType)) {
            if (dataMessage.DataType == FMasterNotityDataType)
                LoadMasterItems();
            return;
        }
        TqmListView* view = qmDetailList->ListView();
        // Only "EDIT" is treated as news of one saved row, with its key in Data; every other
        // operation, "DELETE" included, rereads the list under its current search.
        if (dataMessage.OperatorType != QStringLiteral("EDIT")) {
            view->Refresh();
            return;
        }
        // The saved row is listed even when the current filter leaves it out.
        const TqmListInfo* info = qmDetailList->ListInfo();
        // Without a primary-key column no condition on the saved row can be written, so a plain
        // refresh has to do.
        if (!info || !info->ColumnPK()) {
            view->Refresh();
            return;
        }
        const QString whereField = info->ColumnPK()->Field()->WhereField;
        // Repeats the current search and adds the saved row through the "or" side. For Data "42"
        // and a WhereField of "T.ID" that is "T.ID = :SavedDetailKey" with "42" bound. The next
        // ordinary search passes no "or" filter, so the extra row then drops out.
        TqmParameters orParams;
        orParams.Add(QStringLiteral("SavedDetailKey"), dataMessage.Data);
        searchDetails(view->Keyword, view->AndFilterWhere, m_andParams,
                      whereField + QStringLiteral(" = :SavedDetailKey"), orParams);
        // Comes after the search, because the row may not have been listed before it.
        view->LocateKey(dataMessage.Data);
    });
}

// This and GotoPrevList move within the detail list, so a caller steps through the rows as they
// are currently searched, not through the whole table.
QString TfmMasterList::GotoNextList(bool& isEof)
{
    return qmDetailList->ListView()->GotoNext(isEof);
}

QString TfmMasterList::GotoPrevList(bool& isBof)
{
    return qmDetailList->ListView()->GotoPrev(isBof);
}

void TfmMasterList::SetCaptions(const TCaptions& captions)
{
    setWindowTitle(captions.Window);
    // Found by the object name given in the constructor; if the two names differ, the caption
    // silently stays as it was.
    if (auto* group = findChild<QLabel*>(QStringLiteral("MasterGroup")))
        group->setText(captions.MasterGroup);
    navView->item(0)->setText(captions.AllRow);
    lblTitle->setText(captions.Title);
    btnNewMaster->setText(captions.NewMaster);
    btnEditMaster->setText(captions.EditMaster);
    btnDeleteMaster->setText(captions.DeleteMaster);
    btnNewDetail->setText(captions.NewDetail);
    btnEditDetail->setText(captions.EditDetail);
    btnDeleteDetail->setText(captions.DeleteDetail);
}
