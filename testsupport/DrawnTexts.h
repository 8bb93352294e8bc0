#pragma once
// The texts a widget draws, each with where it stands, as its own painting
// puts them on the screen: what a style shortened (an ellipsis in the middle
// of a menu's entry) is read as drawn, not as the widget holds it.
#include <QList>
#include <QPointF>
#include <QString>

class QMenu;
class QWidget;

struct TDrawnText {
    QString Text;
    // The start of the text's base line, in the widget.
    QPointF At;
    bool Bold = false;
    // How far it reaches to the right of At, in the font it is drawn in.
    qreal Width = 0;
};

// Everything the widget draws as text when it paints itself whole now.
QList<TDrawnText> DrawnTexts(QWidget* widget);

// The entries of the menu that it draws shortened (with an ellipsis), past
// the right edge of their row, or not at all, each "caption: what is drawn";
// a menu's entries are read whole.
QStringList MenuEntriesCutShort(QMenu* menu);
