/*
 * Sets up the generic list form as a log that cannot be edited, with its new, edit and delete
 * buttons hidden and its configuration read from XML.
 */
#include "PrintLogList.h"

#include <QPushButton>

TfmPrintLogList::TfmPrintLogList(QWidget* parent)
    : TfmListForm(parent)
{
    setObjectName(QStringLiteral("fmPrintLogList"));
    setWindowTitle(QStringLiteral("消费单补打日志"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    for (QPushButton* b : {m_page->btnNew, m_page->btnEdit, m_page->btnDelete})
        b->hide();
}

void TfmPrintLogList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\PrintLogList.xml");
}
