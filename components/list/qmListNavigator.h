#pragma once
// TqmListNavigator: what a list window offers the entry windows it opens, so
// that "上一张" and "下一张" in an entry window step through the rows of its
// list. The list windows whose rows are entities (the definition-driven list
// window, the document window's list page, the detail list of the
// master-detail window) implement it next to TqmChildForm; a window without
// it cannot be stepped through.
//
// A step moves the list's focused row by one and returns that row's key;
// the flag tells whether the row reached is the last (first). At the end a
// further step stays on that row and returns its key again with the flag
// set. An empty key means the list has no row to stand on.
#include <QString>

class TqmListNavigator {
public:
    virtual ~TqmListNavigator();

    virtual QString GotoNextList(bool& isEof) = 0;
    virtual QString GotoPrevList(bool& isBof) = 0;
};
