#pragma once
// Hover tracking: tells a caller when the mouse pointer has left a rectangle
// of the screen. The main window draws icons and menus in its own caption
// bar, where no leave event arrives; it tracks each hovered one and redraws
// when the pointer is gone.
//
// A tracking ends once its MouseLeave was called (the caller may start a new
// one from there), by EndMouseTracking, or when the caller is destroyed.
// Window thread only.
#include <QObject>
#include <QRect>
#include <QTimer>

class TqmMouseTrackingCaller {
public:
    virtual ~TqmMouseTrackingCaller();
    // The pointer left the rectangle.
    virtual void MouseLeave() = 0;
};

// Starts tracking bounds (screen coordinates) for the caller; a caller that
// is tracked already keeps its first rectangle.
void BeginMouseTracking(const QRect& bounds, TqmMouseTrackingCaller* caller);
// Ends the caller's tracking; nothing happens for an untracked caller.
void EndMouseTracking(TqmMouseTrackingCaller* caller);
bool IsMouseTracking(const TqmMouseTrackingCaller* caller);

// One tracking: looks at the pointer every 50 ms.
class TqmMouseTrackingTimer : public QObject {
    Q_OBJECT
public:
    static constexpr int Interval = 50;

    TqmMouseTrackingTimer(const QRect& bounds, TqmMouseTrackingCaller* caller, QObject* parent);

    const QRect& Bounds() const { return m_bounds; }
    TqmMouseTrackingCaller* Caller() const { return m_caller; }
    // Ends the looking at once; the object goes later.
    void Stop();

private:
    void tick();

    QRect m_bounds;
    TqmMouseTrackingCaller* m_caller;
    QTimer m_timer;
};

// The tracking of a caller, nullptr when none (read by tests).
const TqmMouseTrackingTimer* MouseTrackingOf(const TqmMouseTrackingCaller* caller);
