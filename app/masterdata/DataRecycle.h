#pragma once
// TfmDataRecycle: the recycle bin. It knows no table of its own: the entity
// model lists the master data that can be recycled, with the fields to show;
// the delete service reads, restores and erases the rows. A row that any row
// still names, even one in the bin itself, cannot be erased.
#include "qmDataSet.h"

#include <QDialog>

class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;
class TqmEntity;

class TfmDataRecycle : public QDialog {
    Q_OBJECT
public:
    explicit TfmDataRecycle(QWidget* parent = nullptr);

    // Makes the window, fills it and shows it modally.
    static void Load(QWidget* parent = nullptr);
    // Registers Load as the class operation the menus call.
    static void RegisterClassOperations();

    static QString NotUsedMessage() { return QStringLiteral("本数据不再被使用，可以彻底删除！"); }
    static QString EraseQuestion() { return QStringLiteral("确认彻底删除！"); }

    // Lists the data entities and shows the first; errors reach the caller.
    void LoadEntitys();
    // Shows the recycled rows of the entity at that place of the list.
    void ShowEntity(int index);

    QListWidget* navEntitys;
    QTreeWidget* lvData;
    QPushButton* btnDetail;
    QPushButton* btnRestore;
    QPushButton* btnErase;
    QMenu* popData;

private:
    QString selectedKey() const;
    void showDetail();
    void restore();
    void erase();

    QList<TqmEntity*> m_entitys;
    TqmEntity* FCurrentEntity = nullptr;
    TqmDataSetPtr m_rows;
};
