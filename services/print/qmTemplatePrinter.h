#pragma once
// Printing on a print template in this process: the template of the kind and
// paper width is filled with the report data, its formulas computed, and the
// filled rows drawn on a page as wide as the paper and as tall as the rows
// (roll paper), once per copy. Top-up tickets, purchase documents and
// hand-over slips print this way; the print program prints its tasks through
// the same code, so a ticket looks the same whichever way it goes.
#include "qmPrintTask.h"
#include "qmSheet.h"
#include "qmTemplateReport.h"

#include <QImage>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <functional>

class QPainter;
class QWidget;

// One filled print template, ready to be drawn.
class TtpFilledTemplate {
public:
    // Loads, fills and computes the template. Throws TqmException when the
    // file cannot be read or its markers are wrong.
    TtpFilledTemplate(const QString& templateFile, const TtpReportData& data);

    const TqmSheet& Sheet() const { return m_sheet; }
    // The filled rows and columns that print.
    int LastRow() const { return m_lastRow; }
    int LastCol() const { return m_lastCol; }

    // The content at the paper's printable width (mm): how far a sheet pixel
    // is scaled and how tall everything is, header picture included, in µm.
    struct Layout {
        double Scale = 1; // device units per sheet pixel
        double HeaderWidth = 0;
        double HeaderHeight = 0;  // device units
        double ContentHeight = 0; // device units
        qint64 ContentHeightUm = 0;
    };
    Layout LayoutFor(double printableWidthMm, double dpi) const;

    // Draws the header picture, centred, and the sheet below it, from the
    // painter's origin.
    void Paint(QPainter& painter, const Layout& layout, double printableWidth) const;

    const QImage& Header() const { return m_header; }

private:
    TqmSheet m_sheet;
    QImage m_header;
    int m_lastRow = -1;
    int m_lastCol = -1;
};

// Where a print to a CUPS queue went: the queue and the job CUPS took, or
// why it was not taken.
struct TtpQueueJob {
    // Given by the caller: told the queue and the job's number once CUPS
    // made the job, before its document goes; a text it returns (the
    // number could not be kept) cancels the job and is the print's error.
    std::function<QString(const QString& queue, int job)> Taking;

    QString Queue;
    int Job = 0; // CUPS's number of the job; 0 while none was taken
    // The connection to CUPS broke while the document went and CUPS could
    // not be asked since: it may have the job (Job), though the print
    // failed.
    bool Unsure = false;
    // Not taken because of the print server's or the queue's state (no
    // server, no queue, jobs refused), which is worth trying again soon.
    bool QueueFailure = false;
    // Taken by a queue that is stopped: the job waits there, for this reason.
    bool Held = false;
    QString HeldReason;
    // Taken and held until somebody releases it (job-hold-until), for this
    // reason.
    bool HeldUntilReleased = false;
};

class TfmTemplatePrinter {
public:
    // Prints (or previews) the data on the template of its kind, one print at
    // a time in the process; a named printer that is not installed gives way
    // to the default printer. Printer problems are shown to the user through
    // the message hook and give false; a template that cannot be read raises
    // TqmException. A preview opens only on the window thread. A PDF target
    // (PrintPdfTarget) prints into the print spool's "Pdf" folder, in a file
    // named after the moment and the target's label.
    static bool Print(const TtpReportData& printData, TtpTemplateType templateType,
                      const TtpPrinterInfo& printerInfo, bool isPreview);

    // The template file of a kind at a paper width, in templateDir (empty:
    // the working templates, TqmAppPaths::WorkingPrintTemplateDir).
    static QString GetPrintTemplate(TtpTemplateType templateType, int printWidth,
                                    const QString& templateDir = {});

    // The same print without messages: empty on success, else the error in
    // the user's words. A named printer that is not installed is an error
    // here (the print program keeps such tickets queued); an empty name is
    // the default printer. The ticket is printed once CUPS took its job: a
    // queue that refuses jobs, a queue that is gone and a print server that
    // does not answer are errors; job (when given) says where it went, and
    // the job is named jobName (empty: the ticket's title). PrintToPdf
    // writes the file whole or not at all.
    static QString PrintToPrinter(const TtpReportData& printData, TtpTemplateType templateType,
                                  const TtpPrinterInfo& printerInfo,
                                  const QString& templateDir = {}, TtpQueueJob* job = nullptr,
                                  const QString& jobName = {});
    static QString PrintToPdf(const TtpReportData& printData, TtpTemplateType templateType,
                              const TtpPrinterInfo& printerInfo, const QString& pdfFile,
                              const QString& templateDir = {});

    // Paper of a filled template: width = the printer info's width (else the
    // printer's own paper width), height = margins + content, in µm.
    static QSizeF GetPaperSizeUm(const TtpFilledTemplate& filled, double paperWidthMm,
                                 const QMarginsF& marginsMm, double dpi);

    // How printer problems reach the user; by default a message box titled
    // "提示" on the window thread. Tests replace it.
    using TMessageHook = std::function<void(const QString& text)>;
    static void SetMessageHook(TMessageHook hook);
    // Called with the open preview dialog before it runs (tests close it).
    using TPreviewHook = std::function<void(QWidget* dialog)>;
    static void SetPreviewHook(TPreviewHook hook);

    static QString NoPrinterText(const QString& printerName);
    static QString PrintErrorText(const QString& message);
    static QString SpoolerErrorText();
    // A queue that refuses jobs, with the queue's own reason.
    static QString NotAcceptingText(const QString& printerName, const QString& reason);
    // A ticket CUPS took that waits in a stopped queue, with its reason.
    static QString HeldText(const QString& printerName, const QString& reason);
    // A ticket CUPS holds until somebody releases it (the printer runs).
    static QString JobHeldText(const QString& printerName, const QString& reason);
    // A ticket CUPS took that its printer has not printed for a while
    // (it cannot be reached, it is out of paper ...): the reason the queue
    // gives, with CUPS's own words kept after ours.
    static QString StalledText(const QString& printerName, const QString& reason);
    // A job CUPS took and then cancelled (started: while it printed, so
    // part of it may have come out) or gave up.
    static QString JobCanceledText(const QString& reason, bool started);
    static QString JobAbortedText(const QString& reason);
    // CUPS has no room left to store the ticket.
    static QString CupsSpoolFullText();

private:
    static QString print(const TtpReportData& printData, TtpTemplateType templateType,
                         const TtpPrinterInfo& printerInfo, const QString& templateDir,
                         const QString& pdfFile, TtpQueueJob* job, const QString& jobName);
};
