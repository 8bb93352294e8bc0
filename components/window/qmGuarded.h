#pragma once
// Runs the work of a window's event handler and shows what it raised in a
// message box titled "提示": nothing above a handler could catch it, and the
// window stays usable. False when the work raised.
#include "qmException.h"
#include "qmWindows.h"

#include <exception>

class QWidget;

template <class Work>
bool TqmGuarded(QWidget* parent, Work&& work)
{
    try {
        work();
        return true;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), parent);
    }
    return false;
}
