// Print tasks as bytes, and the print program routines when no print program
// runs or when something else answers in its place.
#include "LocalPrograms.h"
#include "qmException.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"
#include "qmReportStream.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Checks print tasks as bytes and the client routines that hand them over. The stream tests
// compare a saved task with a layout built by hand, then read it back whole, cut short or with a
// bad template number. The client tests run in a private runtime directory, first with nobody
// listening, then with a local listener under the print program's window name whose answer the
// test picks. Both groups use this sample, which holds a picture, static cells and a row set of
// two rows, so each of these passes through the stream.
TtpReportData sampleData()
{
    TtpReportData data;
    data.PrintTitle = QStringLiteral("消费单00012");
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    data.HeaderGraphic = TtpGraphic::FromImage(logo, TtpGraphicKind::Png);
    data.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A01"));
    data.AddStaticCell(QStringLiteral("应付金额"), QStringLiteral("¥118.00"));
    TtpRowSetData& dishes = data.AddRowSet(QStringLiteral("菜品行"));
    for (const char* name : {"宫保鸡丁", "米饭"}) {
        TtpRowData& row = dishes.AddRow();
        row.AddCell(QStringLiteral("菜品"), QString::fromUtf8(name));
        row.AddCell(QStringLiteral("数量"), QStringLiteral("1"));
    }
    return data;
}

// The routines meet no print program of the user.
class PrintTaskClientTest : public ::testing::Test {
    // As a fixture member it is set up before the test body and outlasts the listeners declared
    // there.
    TPrivateRuntimeDir m_runtime;
};

} // namespace

TEST(PrintTaskStreamTest, ATaskReadBackIsTheSame)
{
    // Width and copies travel as given, even -5 and 0; nothing is corrected on the way. The last
    // name has the greatest length allowed.
    const struct {
        TtpTemplateType type;
        int width;
        QString printer;
        int copies;
    } cases[] = {
        {TtpTemplateType::tplPosDining, 80, QStringLiteral("Kitchen_1"), 2},
        {TtpTemplateType::tplPurchaseReceiveReturn, 0, QString(), 1},
        {TtpTemplateType::tplWorkShift, -5, QStringLiteral("厨房打印机"), 0},
        {TtpTemplateType::tplICCardCashSave, 58, QString(StreamStringMaxChars, QLatin1Char('p')),
         3},
    };
    for (const auto& c : cases) {
        TPrintTask task;
        task.PrintData = sampleData();
        task.Template = c.type;
        task.PrinterInfo = {c.width, c.printer, c.copies};
        const QByteArray bytes = task.SaveToBytes();

        // The layout the print program reads.
        const QByteArray name(reinterpret_cast<const char*>(c.printer.utf16()),
                              c.printer.size() * 2);
        // Two bytes of type, four of width, one of name length, the name in UTF-16, four of
        // copies, then the report data. "Kitchen_1" takes 18 bytes, so its copies begin at byte 7
        // + 18 = 25.
        QByteArray expected(2, Qt::Uninitialized);
        qToLittleEndian<quint16>(static_cast<quint16>(c.type), expected.data());
        QByteArray number(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(c.width, number.data());
        expected += number;
        // The length counts bytes, not characters: the five characters of the third case give 10.
        expected += static_cast<char>(name.size());
        expected += name;
        qToLittleEndian<qint32>(c.copies, number.data());
        expected += number;
        expected += task.PrintData.SaveToBytes();
        EXPECT_EQ(bytes, expected) << c.printer.toStdString();

        EXPECT_EQ(TPrintTask::FromBytes(bytes), task) << c.printer.toStdString();
        // The shortcut that needs no TPrintTask must give the very same bytes.
        EXPECT_EQ(TPrintTask::TaskBytes(task.PrintData, c.type, task.PrinterInfo), bytes);
    }
}

TEST(PrintTaskStreamTest, AnEmptyPrinterNameIsOneZeroByte)
{
    TPrintTask task;
    task.PrinterInfo = {76, QString(), 1};
    const QByteArray bytes = task.SaveToBytes();
    // 2 + 4 + 1 + 4 = 11 bytes come before the report data; the check keeps the reads below inside
    // the array.
    ASSERT_GT(bytes.size(), 11);
    EXPECT_EQ(bytes.at(6), '\0');
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 7), 1) << "the copies follow it";
}

TEST(PrintTaskStreamTest, AToolongPrinterNameIsRefusedNotCut)
{
    TPrintTask task;
    task.PrinterInfo.Printer = QString(StreamStringMaxChars + 1, QLatin1Char('p'));
    EXPECT_THROW(task.SaveToBytes(), TqmException);
    // The sender turns the same refusal into false and lets no exception out.
    EXPECT_FALSE(SendPrintTask(task.PrintData, task.Template, task.PrinterInfo));
}

TEST(PrintTaskStreamTest, ABrokenStreamIsNoTask)
{
    TPrintTask task;
    task.PrintData = sampleData();
    task.PrinterInfo = {80, QStringLiteral("前台"), 1};
    const QByteArray bytes = task.SaveToBytes();
    QByteArray unknownTemplate = bytes;
    // The type is little-endian, so byte 0 is its low byte; the count serves as a number no
    // template has.
    unknownTemplate[0] = static_cast<char>(TemplateTypeCount);
    // The two-character name takes bytes 7 to 10 and the copies 11 to 14. The cuts thus fall
    // before the type, inside it, right after the name length, one byte short of the copies, and
    // one byte short of the end of the data.
    for (const QByteArray& broken : {QByteArray(), bytes.left(1), bytes.left(7), bytes.left(14),
                                     bytes.left(bytes.size() - 1), unknownTemplate}) {
        TPrintTask read;
        // A marker: a load that fails must leave the task as it was, so fields may be taken over
        // only once the whole stream has been read.
        read.PrinterInfo.Printer = QStringLiteral("unchanged");
        QByteArray copy = broken;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_THROW(read.LoadFromStream(buffer), TqmException) << broken.size();
        EXPECT_EQ(read.PrinterInfo.Printer, QStringLiteral("unchanged"));
    }
}

TEST(PrintTaskStreamTest, TemplateFileByKindAndWidth)
{
    using T = TtpTemplateType;
    // Below 72 the 58 template is taken, from 72 to 79 the 76 one, from 80 up the 80 one. The cash
    // save slip stays at 58 even for width 80, and the purchase templates have no width in their
    // names.
    const struct {
        T type;
        int width;
        const char* file;
    } cases[] = {
        {T::tplPosDining, 0, "DiningTpl_58.xlsx"},
        {T::tplPosDining, 71, "DiningTpl_58.xlsx"},
        {T::tplPosDining, 72, "DiningTpl_76.xlsx"},
        {T::tplBackDining, 79, "DiningBackTotalTpl_76.xlsx"},
        {T::tplBackPartDining, 80, "DiningBackPartTpl_80.xlsx"},
        {T::tplWorkShift, 120, "WorkShiftTpl_80.xlsx"},
        {T::tplICCardCashSave, 80, "ICCardSaveCash_58.xlsx"},
        {T::tplPurchaseReceive, 58, "PurchaseReceive.xlsx"},
        {T::tplPurchaseReceiveReturn, 0, "PurchaseReceiveReturn.xlsx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintTemplateFileName(c.type, c.width), QString::fromUtf8(c.file)) << c.width;
}

TEST_F(PrintTaskClientTest, WithoutThePrintProgramNothingIsDelivered)
{
    EXPECT_FALSE(SendPrintTask(sampleData(), TtpTemplateType::tplPosDining, {80, {}, 1}));
    EXPECT_FALSE(IsRunPrintProcess());
    EXPECT_FALSE(TestPrintProcess());
    // Zero also comes back when nobody answers, so the count alone does not tell an idle program
    // from an absent one.
    EXPECT_EQ(WaitPrintTaskCount(), 0);
    EXPECT_FALSE(OpenPrintMainWindow());
    ClosePrintProcess(); // nothing to end, and no harm done
}

// Something listens as the task window: only the answers of a live print
// program count.
TEST_F(PrintTaskClientTest, OnlyTheRightAnswersCount)
{
    // The test call accepts only 100 and the sending only 1, so a listener that gives one fixed
    // answer never passes both.
    const struct {
        qint32 answer;
        bool tested;
        bool sent;
    } cases[] = {{100, true, false}, {1, false, true}, {0, false, false}, {-1, false, false}};
    for (const auto& c : cases) {
        quint32 lastMessage = 0;
        // Made anew in each round, so the window name is free again before the next Listen.
        // lastMessage is declared first because the handler writes to it.
        TqmLocalListener window([&](quint32 message, const QByteArray&) {
            lastMessage = message;
            return c.answer;
        });
        ASSERT_TRUE(window.Listen(PrintTaskWindowName));
        // Holds for all four answers, 0 and -1 included: that something listens is enough.
        EXPECT_TRUE(CallAside([] { return IsRunPrintProcess(); }));
        EXPECT_EQ(CallAside([] { return TestPrintProcess(); }), c.tested) << c.answer;
        EXPECT_EQ(lastMessage, WM_PRINTTEST);
        EXPECT_EQ(CallAside([] {
                      return SendPrintTask(sampleData(), TtpTemplateType::tplBackDining,
                                           {58, QStringLiteral("厨房"), 1});
                  }),
                  c.sent)
            << c.answer;
        // The offer is the last message whether it was taken or not; a refusal is not followed by
        // another request.
        EXPECT_EQ(lastMessage, WM_PRINTTASKOFFER);
        EXPECT_TRUE(QDir(PrintClaimDir()).entryList(QDir::Files).isEmpty())
            << "no claim is left, taken or not";
        // The answer is passed on unchanged, so -1 reaches the caller as -1.
        EXPECT_EQ(CallAside([] { return WaitPrintTaskCount(); }), c.answer);
    }
}

// The print program is ended by whichever of the main program and the server
// ends last.
TEST_F(PrintTaskClientTest, TheLastOfTheTwoProgramsEndsThePrintProgram)
{
    // Each routine holds back only for the other program's window. Its own program's window may
    // still be open, as in the third and sixth cases, and does not stop the close.
    const struct {
        const QString* otherRunning;
        void (*tryClose)();
        bool closes;
    } cases[] = {
        {nullptr, &TryClosePrintProcessOfDorvel, true},
        {&WirelessConsoleWindowName, &TryClosePrintProcessOfDorvel, false},
        {&DorvelMainWindowName, &TryClosePrintProcessOfDorvel, true},
        {nullptr, &TryClosePrintProcessOfWireless, true},
        {&DorvelMainWindowName, &TryClosePrintProcessOfWireless, false},
        {&WirelessConsoleWindowName, &TryClosePrintProcessOfWireless, true},
    };
    for (const auto& c : cases) {
        bool closed = false;
        TqmLocalListener window([&](quint32 message, const QByteArray&) {
            // Once set it stays set, so a message arriving after WM_CLOSE cannot hide it.
            closed = closed || message == WM_CLOSE;
            return 1;
        });
        ASSERT_TRUE(window.Listen(PrintTaskWindowName));
        // Declared outside the if so that it still listens while tryClose runs; without a name it
        // never starts listening.
        TqmLocalListener other([](quint32, const QByteArray&) { return 0; });
        if (c.otherRunning) {
            ASSERT_TRUE(other.Listen(*c.otherRunning));
        }
        CallAside([&] {
            c.tryClose();
            return 0;
        });
        EXPECT_EQ(closed, c.closes) << (c.otherRunning ? c.otherRunning->toStdString() : "none");
    }
}
