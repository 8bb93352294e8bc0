#pragma once
// The caption bar the frameless main window draws for itself: the logo, the
// caption, the five drop-down menus, and minimise, maximise/restore and
// close.
#include "qmMouseTracking.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>

class QMenu;
class TfmMain;

// The caption-bar icons; hfiMenu is the logo at the left.
enum class TqmFormIcon { hfiMenu, hfiMinimize, hfiMaximize, hfiRestore, hfiClose, hfiNone };
// The caption-bar menus.
enum class TqmFormMenu { hfmDining, hfmStock, hfmReport, hfmSystem, hfmHelp, hfmNone };

// The state of a caption element.
enum TqmCaptionState { csNormal = 0, csHot = 1, csPressed = 2 };

// The drawn caption bar of the main window.
class TfmMainCaption : public QWidget, public TqmMouseTrackingCaller {
    Q_OBJECT
public:
    static constexpr int IconCount = 5;
    static constexpr int MenuCount = 5;
    // The frame sizes the layout is measured from.
    static constexpr int cx = 4;
    static constexpr int cy = 4;

    explicit TfmMainCaption(TfmMain* owner);

    QRect IconBounds(TqmFormIcon icon) const { return FIconBounds[idx(icon)]; }
    int IconState(TqmFormIcon icon) const { return FIconState[idx(icon)]; }
    QRect MenuBounds(TqmFormMenu menu) const { return FMenuBounds[idx(menu)]; }
    int MenuState(TqmFormMenu menu) const { return FMenuState[idx(menu)]; }
    const QString& MenuName(TqmFormMenu menu) const { return FMenuName[idx(menu)]; }
    QRect MenuAreaBounds() const { return FMenuAreaBounds; }
    TqmFormIcon TrackIcon() const { return FTrackIcon; }
    // A popup has just closed: a click on the bar now is the one that closed
    // it and is swallowed.
    bool IsDebouncing() const { return m_debounce; }
    int CaptionHeight() const { return FCaptionHeight; }

    void SetPopupMenu(TqmFormMenu menu, QMenu* popup);
    QMenu* PopupMenu(TqmFormMenu menu) const { return FPopupMenu[idx(menu)]; }

    // Recomputes icon and menu states from the pointer and repaints.
    void RedrawCaption();
    void MouseLeave() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class E>
    static size_t idx(E e)
    {
        return static_cast<size_t>(e);
    }
    void calcLayout();
    TqmFormIcon iconAt(const QPoint& pos) const;
    TqmFormMenu menuAt(const QPoint& pos) const;
    bool inMenuBand(const QPoint& pos) const;
    bool inIconArea(const QPoint& pos) const;
    void updateIconStates(const QPoint& pos, bool buttonDown);
    // Menu move mode (pointer over the band) and click mode (left press).
    void menuMove(const QPoint& pos);
    void menuClick(const QPoint& pos);
    void applyMenuStates(const std::array<int, MenuCount>& states);
    void popupClosed(QMenu* popup);
    void drawIcon(QPainter& painter, TqmFormIcon icon, int state) const;

    TfmMain* m_owner;
    int FCaptionHeight = 30;
    std::array<QRect, IconCount + 1> FIconBounds;
    std::array<int, IconCount + 1> FIconState{};
    TqmFormIcon FTrackIcon = TqmFormIcon::hfiNone;
    std::array<QRect, MenuCount + 1> FMenuBounds;
    std::array<int, MenuCount + 1> FMenuState{};
    std::array<QString, MenuCount + 1> FMenuName;
    std::array<QPointer<QMenu>, MenuCount + 1> FPopupMenu;
    TqmFormMenu FTrackMenu = TqmFormMenu::hfmNone;
    QRect FMenuAreaBounds;
    // Set while a popup has just closed; the timer clears it.
    bool m_debounce = false;
    QTimer m_debounceTimer;
};
