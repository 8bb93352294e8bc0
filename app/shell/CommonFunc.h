#pragma once
// The small routines the touch windows of the front desk share: feedback
// sounds, the captions of member card kinds, typing and keypad entry of money
// amounts, paging grids by touch gestures, row numbers in a grid's indicator
// column, and two plain records of the order windows and the cook-note
// picker.
#include <QHeaderView>
#include <QPointer>
#include <QString>

class QKeyEvent;
class TqmCurrency;
class QLineEdit;
class QAbstractItemView;
class QTableView;

enum class TFeedAudioEnum {
    tfdaClick = 0,
    tfdaYes = 1,
    tfdaError = 2,
    tfdaNotify = 3,
    tfdaNotifyOnline = 4,
    tfdaNotifyOffline = 5
};

class TCommonFunc {
public:
    // Plays the sound of the kind when force is set or the station has
    // feedback audio on (TqmAppEnv::IsFeedBackAudio), without waiting for it
    // to end; a new sound cuts the one playing. True when a sound was started.
    // A station whose sound cannot be played goes on silently: the failure is
    // written to the error log and false returned, so no checkout or order is
    // ever stopped by the loudspeaker.
    static bool Beep(TFeedAudioEnum audioEnum, bool force = false);
    // The sound resource of a kind ("WAV_CLICK" for values it does not know).
    static QString SoundResourceName(TFeedAudioEnum audioEnum);
    // Where that resource lives among the program's resources.
    static QString SoundResourcePath(TFeedAudioEnum audioEnum);
    // The resource of the sound started last, empty when none was.
    static QString LastSound();
};

// One chosen component of a package dish.
class TAssemble {
public:
    QString ProductName;
    QString UnitName;
    double Price = 0;
    // The component product's key.
    QString AssembleProductID;
    QString UnitID;
    double Quantity = 0;
    // The component is compulsory.
    bool IsNeeded = false;
};

// "H" and "V": cards that hold money.
bool IsStoredValueCard(const QString& cardKind);
// "充值实卡", "折扣实卡", "充值虚卡", "无卡" for "H", "D", "V", "N"; empty for
// other codes.
QString GetCardKindCaption(const QString& cardKind);

// Key filter of money edits, called before the edit handles the key: once a
// text has a decimal point, digits typed after it overtype the decimals (their
// number stays), and a point typed right before the point steps over it.
// Returns true when the key is swallowed. Keys with Shift, Alt or Ctrl, keys
// other than digits and the point, a selection, and a caret at the end of the
// text are left to the edit.
bool DecimalEditKeyDown(const QKeyEvent& key, QLineEdit* edit);
// The money a money edit holds, its text read as every typed figure is
// (qmFigureText.h) and rounded to the cent, as the edits show money; nothing
// typed, a text that is no amount and an amount beyond the range of money
// count as 0.
TqmCurrency MoneyOfEdit(const QLineEdit* edit);
// The refusal of an amount beyond the largest a window takes
// (TqmCurrency::MaxTyped), naming the box by its caption.
QString TooMuchMoneyMessage(const QString& caption);
// Runs DecimalEditKeyDown on every key the edit (or the line of a spin box)
// gets, as long as the edit lives.
void InstallDecimalEditKeyDown(QWidget* edit);
// Lets the edit hold what a person types of a figure that is no less than
// 0, as every typed figure is read (qmFigureText.h): figures in full width
// too, a point and thousands' separators. A figure with more whole digits or
// decimals than given is not taken; a text that is no figure yet ("12,5",
// "1,") stays as typed, for its reader to refuse in words rather than the
// box dropping a key and turning it into another figure.
void SetFigureValidator(QLineEdit* edit, int wholeDigits, int decimals);
// What such a box says, in a tip beside it, when a key would pass its digits.
QString FigureDigitsMessage(int wholeDigits, int decimals);
// Something typed that is no figure ("12,5"); nothing typed is none.
bool IsNoFigure(const QString& typed);
// The refusal of a typed text that is no figure.
QString NotAFigureMessage(const QString& typed);
// What a figure box says to a minus key: it takes no figure below 0.
QString NegativeFigureMessage();

// Adds a keypad amount to the number in the edit (an empty or unreadable text
// counts as 0, thousands separators are ignored), writes the sum as "0.00"
// and puts the caret right before the point.
void AddAmountToEdit(int amount, QLineEdit* edit);

// The standard touch gestures a grid pages by.
enum TGestureID { sgiLeft = 1, sgiRight = 2, sgiUp = 3, sgiDown = 4 };
// Pages the grid (a table, a tree or a list) by a gesture: left and right
// scroll by nine tenths of its width, up shows the next page of rows, down
// the page before. handled becomes true for these four and is left as it was
// for any other gesture.
void GridGesture(QAbstractItemView* grid, int gestureID, bool& handled);

// Every list and grid of the program pages by a finger's swipe: a touch
// that moves mostly one way, 60 pixels or more, between its press and its
// release pages the view that way (GridGesture: a finger pushing the rows up
// brings the next page). The press chooses its row as a tap does (without
// the view scrolling to it a moment later); once the finger moves on, no
// rows are dragged over, and its release clicks nothing.
// A mouse drag stays the view's own (it selects rows).
class TGridSwipe : public QObject {
    Q_OBJECT
public:
    explicit TGridSwipe(QObject* parent = nullptr);
    // Watches every view of the application, once.
    static void Install();
    static bool IsInstalled();
    // The gesture (TGestureID) of a finger moved so far between its press
    // and its release; 0 when it is none.
    static int GestureOf(const QPoint& moved);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The view pressed gets back its scrolling to the row chosen.
    void restoreAutoScroll();

    QPointer<QAbstractItemView> m_view;
    QPoint m_press;
    bool m_swiping = false;
    bool m_autoScroll = true;
};

// The indicator column of a grid: the header "行" in its corner and the row
// numbers (1 for the first row of the view) beside the rows, the focused
// row's in bold. Installing it replaces the grid's vertical header.
class TGridIndicator : public QHeaderView {
    Q_OBJECT
public:
    explicit TGridIndicator(QTableView* grid);
    // Installs the indicator on the grid; the grid owns it.
    static TGridIndicator* DrawGridIndicator(QTableView* grid);

    // Whether the row's number is drawn in bold.
    bool IsBoldRow(int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* m_grid;
};
