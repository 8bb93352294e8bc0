#pragma once
// The real print program run by a test: started on a spool folder of the
// test's own (its "PDF:<label>" printers write PrintSpool/Pdf/<task>_<label>.pdf
// there), the tickets it printed read back with pdftotext, and stopped again.
#include "LocalPrograms.h"
#include "PrivateProgramTree.h"
#include "qmPrintTaskClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

// Text of a PDF file without its line breaks and blanks, so a cell that
// wraps still reads as one.
inline QString PdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000)) << file.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput())
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

// The lines of a PDF file as they stand on the page (pdftotext -layout),
// each without its blanks: a caption and its value read as one line only when
// they stand side by side.
inline QStringList PdfLines(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000)) << file.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QStringList lines;
    for (QString line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        line.remove(QRegularExpression(QStringLiteral("\\s")));
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

class TPrintProgramRun {
public:
    ~TPrintProgramRun() { Stop(); }

    // Leaves the program to the code under test: its start (NeedPrintProcess)
    // runs it on this spool, and Stop ends it.
    void LetItBeStarted() { SetPrintProgram(TestProgram("DvPrint"), {"-spool", m_spool.path()}); }
    // Starts the program and waits until it answers. A program the code
    // under test starts again (NeedPrintProcess) runs on the same spool.
    void Start()
    {
        LetItBeStarted();
        m_program = std::make_unique<QProcess>();
        m_program->setProcessChannelMode(QProcess::ForwardedChannels);
        m_program->start(TestProgram("DvPrint"), {"-silent", "-spool", m_spool.path()});
        ASSERT_TRUE(m_program->waitForStarted(30000));
        // A loaded machine may be slow to start a program; the wait is generous.
        ASSERT_TRUE(QTest::qWaitFor([] { return IsRunPrintProcess(); }, 60000));
    }
    void Stop()
    {
        Resume();
        if (m_program && m_program->state() != QProcess::NotRunning) {
            ClosePrintProcess();
            if (!m_program->waitForFinished(60000))
                m_program->kill();
        } else if (IsRunPrintProcess()) {
            // One the code under test started (after the test's was killed).
            ClosePrintProcess();
            EXPECT_TRUE(QTest::qWaitFor([] { return !IsRunPrintProcess(); }, 60000));
        }
        SetPrintProgram(QString());
    }
    // Ends the program at once, as a crash does: what it took stays in its
    // spool for its next start.
    void Kill()
    {
        if (!m_program)
            return;
        m_program->kill();
        m_program->waitForFinished(60000);
    }
    // Stalls the program and lets it run again, as a machine too busy to
    // run it does: it takes no request meanwhile.
    void Pause()
    {
        ASSERT_TRUE(m_program && m_program->state() == QProcess::Running);
        ASSERT_EQ(::kill(static_cast<pid_t>(m_program->processId()), SIGSTOP), 0);
    }
    void Resume()
    {
        if (m_program && m_program->state() == QProcess::Running)
            ::kill(static_cast<pid_t>(m_program->processId()), SIGCONT);
    }
    // How often the program's error log says it.
    static int Logged(const QString& what)
    {
        QFile log(QFileInfo(TestProgram("DvPrint")).dir().filePath(QStringLiteral("Error.log")));
        return log.open(QIODevice::ReadOnly)
                   ? static_cast<int>(QString::fromUtf8(log.readAll()).count(what))
                   : 0;
    }
    QString PdfFile(const QString& name) const
    {
        return QDir(m_spool.filePath("Pdf")).filePath(name);
    }
    QStringList PdfFiles() const
    {
        return QDir(m_spool.filePath("Pdf")).entryList({"*.pdf"}, QDir::Files, QDir::Name);
    }
    // The tickets printed, in the order they were taken: file name, text.
    QList<std::pair<QString, QString>> WaitForTickets(int count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return PdfFiles().size() >= count; }, 120000))
            << PdfFiles().join(' ').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000));
        QList<std::pair<QString, QString>> tickets;
        for (const QString& file : PdfFiles())
            tickets.append({file, PdfText(QDir(m_spool.filePath("Pdf")).filePath(file))});
        return tickets;
    }

private:
    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_spool;
    std::unique_ptr<QProcess> m_program;
};
