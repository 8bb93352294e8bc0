#pragma once
// TqmScreenFit: keeps every window of the program within the work area of
// its screen. Many restaurant touch screens are 1024x768, smaller than the
// size a window was laid out for: a window larger than the work area is made
// as large as the work area, frame included, and when its content cannot be
// that small it scrolls inside the window, so its buttons and its frame's
// close box stay in reach. A window that fits is left as it is. A maximised
// window's content that cannot be as small as the work area scrolls too.
//
// The window manager (TqmWindows) installs one on the application, so every
// window is fitted as it is shown, and moved back onto the work area when
// the window manager placed its frame off it. A child window (TqmChildForm)
// is fitted already before its layout first sets its controls out.
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

class TqmScreenFit : public QObject {
    Q_OBJECT
public:
    explicit TqmScreenFit(QObject* parent = nullptr);

    // Fits the top-level window to the work area of its screen: smaller when
    // it is larger (its content scrolling when it cannot shrink so far), and
    // moved onto the work area once it stands there in its frame.
    static void FitToWorkArea(QWidget* window);
    // The room a window's frame may take: the work area of the screen the
    // window shows on (its owner's before it is shown).
    static QRect WorkAreaOf(const QWidget* window);
    // The frame the window manager puts around the window: its own once it
    // is framed, else that of a framed window of the program, else a
    // generous guess.
    static QMargins FrameOf(const QWidget* window);
    // Whether the window's content was put into a scrolling area to fit.
    static bool IsScrolled(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
