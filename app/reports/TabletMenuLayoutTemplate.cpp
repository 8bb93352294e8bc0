/*
 * Lists layout templates as thumbnails, one kind at a time, and hands back the one picked.
 * Changing the kind refills the list, whose entries carry only a file ID, not the template itself.
 * Picking an entry loads its template by that ID, and the dialog is accepted only when the load
 * yields one, so m_chosen is filled whenever LoadForm sees Accepted.
 */
#include "TabletMenuLayoutTemplate.h"

#include "TabletMenuDialogParts.h"
#include "qmAppPaths.h"
#include "qmGuarded.h"
#include "qmMenuLayoutService.h"
#include "qmWindows.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

TfmLayoutTemplate::TfmLayoutTemplate(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择布局模版"));
    resize(860, 560);
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("模版类型"), this));
    lstKinds = new QListWidget(this);
    lstKinds->setFixedWidth(180);
    for (const auto& [text, kind] :
         {std::pair{QStringLiteral("自由底图模版"), TMenuLayoutService::LayoutStyleFree},
          std::pair{QStringLiteral("魔术线拼图模版"), TMenuLayoutService::LayoutStyleSplit}}) {
        auto* item = new QListWidgetItem(text, lstKinds);
        // The kind travels with the row, so the row handler and select() read it from here rather
        // than from the caption or the row number.
        item->setData(Qt::UserRole, kind);
        item->setSizeHint(QSize(160, 44));
    }
    left->addWidget(lstKinds);
    root->addLayout(left);
    auto* right = new QVBoxLayout;
    lstTemplates = new QListWidget(this);
    lstTemplates->setViewMode(QListView::IconMode);
    lstTemplates->setIconSize(QSize(160, 140));
    lstTemplates->setGridSize(QSize(190, 190));
    lstTemplates->setResizeMode(QListView::Adjust);
    lstTemplates->setMovement(QListView::Static);
    right->addWidget(lstTemplates, 1);
    btnSelect = DialogButton(QStringLiteral("选择"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    right->addLayout(ButtonRow(btnSelect, btnCancel));
    root->addLayout(right, 1);

    connect(lstKinds, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            TqmGuarded(this,
                       [&] { FillTemplates(lstKinds->item(row)->data(Qt::UserRole).toString()); });
    });
    connect(lstTemplates, &QListWidget::itemDoubleClicked, this, [this] { select(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { select(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FillTemplates(TMenuLayoutService::LayoutStyleSplit);
    // Fires currentRowChanged, so it has to follow the connections above; its handler leaves the
    // first kind's templates listed.
    lstKinds->setCurrentRow(0);
}

// Clearing also drops the current item, so after a refill select() does nothing until the user
// picks an entry again.
void TfmLayoutTemplate::FillTemplates(const QString& layoutType)
{
    lstTemplates->clear();
    const QDir folder(QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Layout")));
    for (const std::optional<TLayoutTemplate>& t : TMenuLayoutService::GetLayoutTemplates()) {
        // An empty optional stands for a template that gave no content; it is skipped before its
        // kind is compared.
        if (!t || t->LayoutType != layoutType)
            continue;
        auto* item = new QListWidgetItem(t->Name, lstTemplates);
        // select() strips this same prefix by its length, so the two literals must change
        // together.
        item->setData(Qt::UserRole, QStringLiteral("FileID=") + t->FileID);
        if (!t->Thumbnail.isEmpty()) {
            const QImage thumbnail(folder.filePath(t->Thumbnail));
            // A thumbnail that does not load leaves the entry with its name alone, and it can
            // still be chosen.
            if (!thumbnail.isNull())
                item->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
        }
    }
}

// Serves both the button and a double click, working on the current item; with none it returns and
// the dialog stays open.
void TfmLayoutTemplate::select()
{
    QListWidgetItem* item = lstTemplates->currentItem();
    if (!item)
        return;
    const QString fileID =
        item->data(Qt::UserRole).toString().mid(QStringLiteral("FileID=").size());
    TqmGuarded(this, [&] { m_chosen = TMenuLayoutService::GetLayoutTemplate(fileID); });
    if (!m_chosen) {
        // The file changed since the list was filled.
        FillTemplates(lstKinds->currentItem()->data(Qt::UserRole).toString());
        return;
    }
    accept();
}

// QDialog turns Escape into reject(), so the key is consumed here before the base class sees it;
// other keys keep their usual dialog behaviour.
void TfmLayoutTemplate::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<TLayoutTemplate> TfmLayoutTemplate::LoadForm()
{
    TfmLayoutTemplate form(TqmWindows::GetWindows().DialogOwner());
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.Chosen();
}
