/*
 * Shows the operation log in the shared list form, with the editing buttons hidden and two
 * commands added for clearing the log and setting how long it is kept.
 */
#include "LogsList.h"

#include "ListPage.h"
#include "LogsClean.h"
#include "LogsSetting.h"
#include "qmGuarded.h"
#include "qmList.h"

#include <QHBoxLayout>
#include <QPushButton>

TfmLogsList::TfmLogsList(QWidget* parent)
    : TfmListForm(parent)
{
    setObjectName(QStringLiteral("fmLogsList"));
    setWindowTitle(QStringLiteral("操作日志列表"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    for (QPushButton* b : {m_page->btnNew, m_page->btnEdit, m_page->btnDelete})
        b->hide();
    btnClean = new QPushButton(QStringLiteral("清除日志"), m_page->CommandBar());
    btnClean->setObjectName(QStringLiteral("btnClean"));
    btnSetting = new QPushButton(QStringLiteral("日志设置"), m_page->CommandBar());
    btnSetting->setObjectName(QStringLiteral("btnSetting"));
    if (auto* bar = qobject_cast<QHBoxLayout*>(m_page->CommandBar()->layout())) {
        // Both buttons go in at position 0, so the later one pushes the earlier to the right:
        // clearing stands first, the setting second.
        bar->insertWidget(0, btnSetting);
        bar->insertWidget(0, btnClean);
    }
    for (QPushButton* b : {btnClean, btnSetting})
        b->setMinimumHeight(44);
    connect(btnClean, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            // A cancelled or failed clearing answers false and leaves the list as it is, without a
            // reload.
            if (TfmLogsClean::LoadCleanForm(this))
                m_page->ListView()->Refresh();
        });
    });
    connect(btnSetting, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [] { TqmEntityForm::LoadEntity<TfmLogsSetting>(QString()); });
    });
}

void TfmLogsList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\LogsList.xml");
}
