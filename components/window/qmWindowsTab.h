#pragma once
// TqmWindowsTabControl: the strip of tabs under the main window's caption,
// one tab for every child window the window manager shows, in the order they
// opened, except that the four home windows keep their places at the front in
// a fixed order. Selecting a tab brings its window to the front, maximised;
// every tab but the first carries a close glyph; the first tab (the window
// the program opened first) can never be closed from the strip. Tabs are
// 150 pixels wide while they fit and narrow evenly when they would not, so
// that every tab, the home window's first, stays in sight however many
// windows are open. At the right end a drop-down lists every open window and
// a button closes the selected one.
//
// The strip follows the manager through its signals, so a strip that is gone
// hears nothing more; the newest strip is the one that follows.
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

class QToolButton;
class TqmChildForm;
struct TqmWindowMessage;

// The tabs themselves: draws the close glyphs and reports pointer events to
// the strip.
class TqmWindowsTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TqmWindowsTabBar(QWidget* parent = nullptr);
    // The close glyph of tab k (k >= 1), in bar coordinates; empty for tab 0.
    QRect CloseGlyphRect(int index) const;
    int HotCloseButtonIndex() const { return m_hot; }
    // The title of tab k as the tab shows it, cut to its room.
    QString ShownText(int index) const;
    // Where the title of tab k is drawn, in bar coordinates: left of its
    // close glyph.
    QRect TitleRect(int index) const;

signals:
    void CloseGlyphReleased(int index);

protected:
    // The title's room ends before the close glyph.
    void initStyleOption(QStyleOptionTab* option, int tabIndex) const override;
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_hot = 0;
};

class TqmWindowsTabControl : public QWidget {
    Q_OBJECT
public:
    explicit TqmWindowsTabControl(QWidget* parent = nullptr);
    ~TqmWindowsTabControl() override;

    TqmWindowsTabBar* TabBar() const { return m_bar; }
    int HotCloseButtonIndex() const;
    // The window of each tab, in tab order.
    QList<TqmChildForm*> FormList() const;
    QToolButton* CloseButton() const { return m_closeButton; }
    QToolButton* GoToButton() const { return m_goToButton; }
    const QStringList& HomeWindows() const { return FHomeWindows; }

    void OnFormShowHandler(const TqmWindowMessage& msg);
    void OnFormCloseHandler(const TqmWindowMessage& msg);
    void OnFormActivateHandler(const TqmWindowMessage& msg);
    void OnChangeHandler(int index);
    // The strip's close button: asks the selected tab's window to close; the
    // tab goes only when the window does.
    void OnCanCloseHandler();

private:
    int indexOf(const TqmChildForm* form) const;
    void removeTab(int index);
    void closeFormAt(int index);
    void fillGoToMenu();

    TqmWindowsTabBar* m_bar;
    QToolButton* m_goToButton;
    QToolButton* m_closeButton;
    QList<QPointer<TqmChildForm>> FFormList;
    QStringList FHomeWindows;
};
