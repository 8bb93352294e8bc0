#pragma once
// What the list benchmarks do to a list as a user scrolling through it does.
#include "qmList.h"

#include <QApplication>

// Fetches every row into the grid's model and shows the last one.
inline void ScrollListToEnd(TqmList& list)
{
    TqmListModel* model = list.ListView()->Model();
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    list.ListGrid()->scrollToBottom();
    QApplication::processEvents();
}
