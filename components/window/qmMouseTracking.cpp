#include "qmMouseTracking.h"

#include <QCoreApplication>
#include <QCursor>
#include <QList>
#include <QPointer>

namespace {

// The trackings of the process. The timers belong to the application, so
// none outlives it; the list only points at them.
QList<QPointer<TqmMouseTrackingTimer>>& Trackings()
{
    static QList<QPointer<TqmMouseTrackingTimer>> list;
    list.removeAll(nullptr);
    return list;
}

TqmMouseTrackingTimer* FindTracking(const TqmMouseTrackingCaller* caller)
{
    for (const auto& timer : Trackings())
        if (timer && timer->Caller() == caller)
            return timer;
    return nullptr;
}

} // namespace

TqmMouseTrackingCaller::~TqmMouseTrackingCaller()
{
    // A caller that goes away is never called again.
    EndMouseTracking(this);
}

TqmMouseTrackingTimer::TqmMouseTrackingTimer(const QRect& bounds, TqmMouseTrackingCaller* caller,
                                             QObject* parent)
    : QObject(parent)
    , m_bounds(bounds)
    , m_caller(caller)
{
    m_timer.setInterval(Interval);
    connect(&m_timer, &QTimer::timeout, this, &TqmMouseTrackingTimer::tick);
    m_timer.start();
}

void TqmMouseTrackingTimer::Stop()
{
    m_timer.stop();
    m_caller = nullptr;
}

void TqmMouseTrackingTimer::tick()
{
    if (!m_caller || m_bounds.contains(QCursor::pos()))
        return;
    TqmMouseTrackingCaller* caller = m_caller;
    // The tracking ends before the caller hears of it, so that the caller
    // may start a new one from MouseLeave.
    EndMouseTracking(caller);
    caller->MouseLeave();
}

void BeginMouseTracking(const QRect& bounds, TqmMouseTrackingCaller* caller)
{
    if (!caller || FindTracking(caller))
        return;
    Trackings().append(new TqmMouseTrackingTimer(bounds, caller, QCoreApplication::instance()));
}

void EndMouseTracking(TqmMouseTrackingCaller* caller)
{
    TqmMouseTrackingTimer* timer = FindTracking(caller);
    if (!timer)
        return;
    Trackings().removeAll(timer);
    timer->Stop();
    // Later: this may run inside the timer's own tick.
    timer->deleteLater();
}

bool IsMouseTracking(const TqmMouseTrackingCaller* caller)
{
    return FindTracking(caller) != nullptr;
}

const TqmMouseTrackingTimer* MouseTrackingOf(const TqmMouseTrackingCaller* caller)
{
    return FindTracking(caller);
}
