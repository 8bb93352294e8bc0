/*
 * Paints heading cells that carry spreadsheet-style column letters, where an empty result from
 * Letter makes PaintHeading draw a plain white cell whether or not it is selected.
 */
#include "qmReportPainter.h"

#include "qmXlsxFile.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

QString TqmReportPainter::Letter(int col) const
{
    // With FirstColumn 2 and ColumnCount 3, columns 2 to 4 give indexes 0 to 2; column 5 gives 3
    // and gets no letter.
    const int index = col - FirstColumn;
    if (index < 0 || index >= ColumnCount)
        return {};
    return TqmXlsxFile::ColumnName(index);
}

void TqmReportPainter::PaintHeading(QPainter& painter, const QRect& rect, int col,
                                    bool selected) const
{
    const QPalette palette = QApplication::palette();
    const QColor shadow = palette.color(QPalette::Dark);
    const QString letter = Letter(col);
    painter.save();
    if (letter.isEmpty()) {
        painter.fillRect(rect, Qt::white);
        painter.setPen(shadow);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        // Blank cells have no side lines, except that the one just before the first lettered
        // column closes its right edge.
        if (col == FirstColumn - 1)
            painter.drawLine(rect.topRight(), rect.bottomRight());
        // This early return needs its own restore to balance the save above.
        painter.restore();
        return;
    }
    if (selected) {
        QLinearGradient gradient(rect.topLeft(), rect.topRight());
        gradient.setColorAt(0, palette.color(QPalette::Inactive, QPalette::Highlight));
        gradient.setColorAt(1, palette.color(QPalette::Inactive, QPalette::Highlight).lighter(150));
        painter.fillRect(rect, gradient);
    } else {
        painter.fillRect(rect, palette.color(QPalette::Button));
    }
    painter.setPen(shadow);
    // A one-pixel outline extends past the rectangle's right and bottom, so it is shrunk by one to
    // stay inside the cell.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawText(rect.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, letter);
    painter.restore();
}
