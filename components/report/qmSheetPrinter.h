#pragma once
// Printing a sheet on pages: the rows are cut into pages that fit the paper,
// the sheet's head rows repeat at the top of every page, and each page gets
// a header and a footer in its margins whose texts may name the page
// ("[第 # 页]") and the page count ("[总页数]"). The print link holds what a
// report window sets up for its print sheet; the printer lays it out on a
// QPrinter (CUPS or PDF) and serves the preview.
#include "qmSheet.h"

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <functional>

class QPrintPreviewDialog;
class QPrinter;
class QWidget;

struct TqmSheetPageParts {
    QString HeaderLeft, HeaderCenter, HeaderRight;
    QFont HeaderFont;
    QString FooterLeft, FooterCenter, FooterRight;
    QFont FooterFont;
};

class TqmSheetPrintLink {
public:
    TqmSheetPrintLink();

    // The token a page part shows the page number with, and the page count.
    static QString PageNumberToken() { return QStringLiteral("[第 # 页]"); }
    static QString PageCountToken() { return QStringLiteral("[总页数]"); }
    // A page part's text for one page.
    static QString PageText(const QString& text, int page, int pageCount);

    QString Title;
    TqmSheetPageParts Parts;
    // Rows 0 to RepeatHeadRows - 1 print at the top of every page.
    int RepeatHeadRows = 0;
    // Paper size, orientation and margins; the header sits in the top
    // margin, the footer in the bottom one.
    QPageLayout PageLayout;
    // Percent of the sheet's true size; a sheet wider than the paper is
    // always shrunk to its width.
    int ScaleFactor = 100;
    // 0: ScaleFactor; 1: every page as wide as the paper allows.
    int ScaleMode = 0;
    // How much taller and wider a sheet pixel prints than its 1/96 inch
    // (the receipt strips keep the print engine's 1.1388...).
    double PixelScale = 1.0;
    // The area printed; -1: the rows or columns the sheet uses.
    int LastRow = -1;
    int LastCol = -1;
};

// Sizes a print preview before it shows: as wide as its whole toolbar where
// the screen has the room, not the two thirds of the screen a new window
// gets, which on a 1024-pixel screen puts the toolbar's last buttons (the
// print button among them) behind its extension arrow.
void FitPrintPreview(QPrintPreviewDialog& dialog);

class TqmSheetPrinter {
public:
    // The sheet and the link are read while printing; both outlive it.
    TqmSheetPrinter(const TqmSheet& sheet, const TqmSheetPrintLink& link);

    // The first and last row of each page's own rows (the repeated head rows
    // come on top); one empty page for an empty sheet.
    struct Page {
        int FirstRow = 0;
        int LastRow = -1;
    };
    QList<Page> Paginate(QPrinter& printer) const;

    // Prints every page on the printer, whose page layout it sets from the
    // link. Empty on success, else what went wrong in the user's words.
    QString Print(QPrinter& printer) const;
    // Draws the pages on a printer the preview hands over; false when the
    // printer could not be painted on.
    bool PaintPages(QPrinter& printer) const;

    // Shows the print preview of the link's pages; hook() gets the dialog
    // before it runs (tests close it).
    static void SetPreviewHook(std::function<void(QWidget*)> hook);
    void Preview(QPrinter& printer, QWidget* parent) const;

private:
    struct Metrics;
    Metrics metrics(QPrinter& printer) const;

    const TqmSheet& m_sheet;
    const TqmSheetPrintLink& m_link;
};
