#pragma once
// The sweep through the program's windows on a real display, as a finger
// goes through them: each window that comes up is looked at in its frame
// (owned, on the screen, every button and box in reach, names cut with an
// ellipsis, tender names whole in their cells), its touch keyboards are
// brought up and its typed boxes tapped, every button, tool button, menu
// entry, context menu and page of it that may open a further window is
// pressed (all but those the caption lists below keep away), and it is
// closed by Esc. What it saw and what was wrong is kept for the test to
// report.
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QMenuBar;
class TfmKeyboard;

// How long a window, a keyboard or a menu is waited for at most: only a
// hang runs out of it.
inline constexpr int kPatienceMs = 60000;
// What the book's names are filled up with to their longest.
inline const QString kNameFill = QStringLiteral("长");

QString rectText(const QRect& r);
// The window in the frame the window manager drew.
QRect FrameRect(const QWidget* window);
// The buttons and boxes a cashier presses or types into in the window.
QList<QWidget*> PressedControls(QWidget* window);
// What a control is called in a failure: its caption, else its name, and
// its class.
QString ControlName(const QWidget* w);
// The buttons and boxes of the window that a finger cannot reach.
QStringList OutOfSight(QWidget* window);
// Labels and buttons that cut one of the book's names at its longest without an
// ellipsis.
QStringList NamesCutWithoutAnEllipsis(QWidget* window);
// Where QM_SCREENSHOT_DIR names a folder, the screen as the window stands
// on it.
void SaveScreenPicture(QWidget* window, const QString& what);
// The floating keyboard shown for the window.
TfmKeyboard* ShownKeyboard(QWidget* window);
// Who holds the activation, for a failure: the program's windows shown
// (the active one marked), the window Qt gives the keys to, and the window
// the X server and the window manager say is focused.
QString ActivationState();
// A tap on the widget at the point as a finger makes it on the screen:
// through the X server, so the window manager sees it (and gives the window
// the keys, as it does for a click) before the program does.
void TapThroughTheWindowManager(QWidget* widget, const QPoint& at);
// A floating keyboard shown over the box (a message, a question) on the
// screen, above it as the window manager stacks them; the box not on the
// screen.
QStringList KeyboardOverTheBox(QWidget* box);
// What the keyboard covers of the window (its buttons, where buttons says
// so, and the box being typed into), or pushes off the screen.
QStringList UnderTheKeyboard(QWidget* window, TfmKeyboard* keyboard, bool buttons = true);
// The window's keyboard button pressed and its boxes stepped through.
QStringList KeyboardStepFaults(QWidget* window, QAbstractButton* keyboardButton);
// Every keyboard button of the window, pressed; stepped names the windows
// whose floating keyboard was stepped through.
QStringList EveryKeyboardFaults(QWidget* window, QSet<QString>* stepped = nullptr);
// Every box of the window that a cashier types into, tapped: a touch
// keyboard comes up for it, clear of it and (where buttonsFree says so; a
// back-office window may be too tall for a keyboard beside it) of the
// window's buttons, the
// window moved for it only where it finds no place beside the box and back
// when it closes, and no tap changes what a box or cell shows or leaves the
// window asking before it closes. tapped counts the boxes. With answered, a
// message of the program comes over the window with its keyboard up (and,
// in a window that asks before it lets changes go, the question of Esc
// after a figure typed): each stands above the keyboard, and a tap answers
// it; answered counts them.
QStringList TappedBoxFaults(QWidget* window, int* tapped = nullptr, int* answered = nullptr,
                            bool buttonsFree = true);
// The rows of the window's combo boxes' lists lower than a finger takes,
// each list dropped down by a tap on its box's arrow; measured counts the
// lists.
QStringList LowComboRows(QWidget* window, int* measured = nullptr);
// The rows of the menu lower than a finger takes.
QStringList LowMenuRows(const QMenu* menu);
// The cells of the window's lists that show one of the texts cut short:
// each reads whole in its column (or wraps whole in its row). shown is set
// when any cell showed one.
QStringList CellsCutShort(QWidget* window, const QStringList& texts, bool* shown = nullptr);
// Every list and grid of the window swiped by a finger, up and back down,
// and left and back right where its columns pass its width: each pages and
// comes back, and no swipe clicks a row or opens a window. A list with rows
// for less than a page is made a row and a half high while it is swiped.
// paged names the lists that paged, unpaged those that had too few rows or
// columns to page; the lists swiped names those done, which are passed over.
QStringList SwipeFaults(QWidget* window, QStringList* paged, QStringList* unpaged,
                        QSet<QString>* swiped = nullptr);
// Whether the window shows a list that swiped does not name.
bool Unswiped(QWidget* window, const QSet<QString>& swiped);

// The window classes the program's code makes, read from its sources under
// root (common/, components/, services/, app/ and dbbook/, tests left out):
// every class declared there that derives, however far, from a dialog, a
// main window or the program's child window, or from a widget it builds as a
// window of its own (a tool window, a splash screen), with the file declaring
// it. A dialog the code adds is in it whether or not the program registers
// it.
QMap<QString, QString> WindowClassesOfTheCode(const QString& root);

// Whether a window went away through its close path, as its own close box
// takes it: it took a close event, or it is a dialog that ended rejected (a
// dialog's Esc and close box both end there). wentAway hears which, once.
class TCloseWatch : public QObject {
public:
    TCloseWatch(QWidget* window, std::function<void(bool closedByItsPath)> wentAway);
    bool Closed() const { return m_closeEvent || m_rejected; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void gone();

    std::function<void(bool)> m_wentAway;
    bool m_closeEvent = false;
    bool m_rejected = false;
};

// The captions the sweep does not press, in one place: what deletes, voids,
// settles, commits, prints, exports, ends the program or closes the window
// (its close path is Esc's, tried on every window). A caption is matched
// without its "&" and blanks; a word matches where the caption holds it, an
// exact caption only itself.
struct TSweepCaptions {
    static const QStringList& Words();
    static const QStringList& Exact();
    // Captions that hold one of the words but only open a window, whose own
    // buttons then keep to the rule (the return after checkout's view).
    static const QStringList& Opens();
    static bool Skipped(const QString& caption);
    // A caption as the lists read it.
    static QString Plain(const QString& caption);
};

class TWindowSweep : public QObject {
public:
    explicit TWindowSweep(QWidget* main);
    ~TWindowSweep() override;

    // Windows looked at ("Class \"title\""), and what was wrong with them.
    QStringList seen;
    QStringList faults;
    // The window classes looked at.
    QSet<QString> classes;
    // Those and every class they derive from.
    QSet<QString> classChains;
    // Run on each window once, after it was first looked at, before the
    // presses of its buttons; it may close the window.
    std::function<void(QWidget*)> FirstLook;
    // Whether each window's touch keyboards are brought up and stepped
    // through (EveryKeyboardFaults), and the windows whose floating keyboard
    // was.
    bool Keyboards = false;
    QSet<QString> keyboarded;
    // Whether the windows coming up now are the cashier's (their lists
    // show tenders whole). With Keyboards every typed box of every window
    // and tab is tapped for the touch keyboard; tappedBoxes counts them,
    // tappedIn names their windows.
    bool Cashier = false;
    // Whether messages come over each window and tab whose boxes are
    // tapped, with its keyboard up (TappedBoxFaults); messagesAnswered
    // counts them, answeredIn names their windows.
    bool Messages = false;
    int messagesAnswered = 0;
    QSet<QString> answeredIn;
    int tappedBoxes = 0;
    QSet<QString> tappedIn;
    // The combo boxes' lists dropped down and measured, in every window and
    // tab.
    int combosMeasured = 0;
    // Whether the lists of the cashier's windows and tabs are swiped
    // (SwipeFaults), and those that paged and that could not.
    bool Swipes = false;
    QStringList pagedLists;
    QStringList unpagedLists;
    // Texts that must read whole wherever a list shows them (a tender's
    // name), and the windows whose lists showed them.
    QStringList WholeTexts;
    QSet<QString> wholeTextsIn;
    // The captions left unpressed, per window class; the menus measured.
    QMap<QString, QSet<QString>> skipped;
    // Every press made, in order ("Class/caption/menu entry").
    QStringList presses;
    int menusMeasured = 0;
    // Run by Explore after each press has settled (the tabs it opened put
    // away).
    std::function<void()> AfterPress;
    // Windows deeper than this many over one another are looked at and
    // closed, their buttons left unpressed.
    int PressDepth = 2;

    // Checks a window in its frame as it stands now.
    void Check(QWidget* window);
    // The rows of the window's combo boxes' lists measured, and its typed
    // boxes tapped for the touch keyboard where tap says.
    void LookAtBoxes(QWidget* window, bool tap);
    // The same, once for each tab of the main window (with Keyboards, its
    // boxes tapped).
    void LookAtTabsBoxes(QWidget* tab);
    // With Swipes, the lists of a cashier's window or tab swiped, each list
    // of a class once, as it shows.
    void SwipeLists(QWidget* window);
    // Everything the window (a tab of the main window, which stays open)
    // offers a finger, pressed as on a window of its own, each press once
    // what it opened has gone; false when a press left windows open.
    bool Explore(QWidget* tab);
    // True once no window but the main one is up, no menu is open and none
    // is being answered.
    bool AllClosed() const;
    // Options that change a window's size, chosen by their captions.
    static const QHash<QString, QStringList>& SizeOptions();
    // What the skipped captions were, for the test's output.
    QString SkippedText() const;

private:
    struct TVisit;
    // Where a menu that comes up is answered: by listing its entries as
    // further presses (an empty path), or by the entry at the end of path.
    struct TMenuRequest {
        TVisit* visit = nullptr;
        QString key;
        QStringList path;
        int at = 0;
        std::function<void(const QStringList&)> again;
        bool wanted = false;
        // The menu whose entry opened a sub-menu, which comes up a moment
        // later: that menu is not answered again meanwhile.
        QPointer<QMenu> opener;
        QElapsedTimer openerSince;
    };

    static QString nameOf(const QWidget* window);
    bool isSweptWindow(const QWidget* w) const;
    QWidget* front() const;
    static bool framed(QWidget* w);
    void poll();
    void startVisit(TVisit* visit, QWidget* top);
    // The next press the window offers that was not made on a window of its
    // class; empty when none is left.
    std::function<void()> nextPress(TVisit* visit);
    void pressButton(TVisit* visit, QPointer<QAbstractButton> button, const QString& key,
                     const QStringList& path);
    void pressContext(TVisit* visit, QPointer<QWidget> target, const QString& key,
                      const QStringList& path);
    void pressMenuBar(TVisit* visit, QPointer<QMenuBar> bar, QPointer<QAction> title,
                      const QString& key, const QStringList& path);
    // Before a press: it is recorded, and a menu it brings up is answered
    // by listing its entries, or by the entry at the end of path; again
    // makes the same press towards an entry.
    void beginPress(TVisit* visit, const QString& key, const QStringList& path,
                    std::function<void(const QStringList&)> again);
    // After a press: what it brought up is answered or put away.
    void settlePress();
    void answerMenu(QMenu* menu);
    void skip(const QString& cls, const QString& caption);

    QWidget* m_main;
    QTimer m_poll;
    std::vector<std::unique_ptr<TVisit>> m_visits;
    QSet<QString> m_pressed;
    QSet<const QMenu*> m_measured;
    QSet<QString> m_tapped;
    QSet<QString> m_swiped;
    // The faults Check found, each told once whatever press showed it.
    QSet<QString> m_faultsSeen;
    TMenuRequest m_menu;
    bool m_answering = false;
    // The boxes tapped in a window now: what comes up over it is answered
    // there, not visited.
    bool m_holding = false;
};
