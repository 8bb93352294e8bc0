/*
 * Pins down the binary form in which TtpReportData is written and read, together with the lookup
 * of its cells and row sets and the reading of its pictures. Expected streams are spelled out byte
 * by byte where the layout matters, and whole reports go through SaveToBytes and FromBytes where
 * only the content does. The remaining tests cover input at the limits: long texts, cut streams,
 * too many rows and unknown picture tags. No database is used.
 */
#include "qmException.h"
#include "qmReportData.h"
#include "qmReportStream.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Takes int so that values such as 0xDC can stand in the braces, where narrowing them to a signed
// char would not compile.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

QByteArray streamString(const QString& text)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    StreamWriteString(buffer, text);
    return bytes;
}

// A report with something in every field, the way the receipt printer fills one.
TtpReportData sampleReport()
{
    TtpReportData data;
    data.PrintTitle = QStringLiteral("消费单0001");
    QImage logo(6, 4, QImage::Format_RGB32);
    logo.fill(QColor(200, 30, 40));
    // PNG keeps colours exactly, so the pixel can be compared after a save and load.
    data.HeaderGraphic = TtpGraphic::FromImage(logo, TtpGraphicKind::Png);
    data.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("A01"));
    data.AddStaticCell(QStringLiteral("店名"), QStringLiteral("测试餐厅"));
    data.AddStaticCell(QStringLiteral("Amount"), QStringLiteral("¥128.00"));
    TtpRowSetData& lines = data.AddRowSet(QStringLiteral("菜品行"));
    for (int i = 0; i < 3; ++i) {
        TtpRowData& row = lines.AddRow();
        row.AddCell(QStringLiteral("菜品"), QStringLiteral("菜%1").arg(i));
        row.AddCell(QStringLiteral("数量"), QString::number(i + 1));
    }
    TtpRowSetData& pays = data.AddRowSet(QStringLiteral("支付行"));
    pays.AddRow().AddCell(QStringLiteral("支付方式"), QStringLiteral("现金"));
    // A row set without rows has to survive the stream as well, and not be dropped as empty.
    data.AddRowSet(QStringLiteral("空行集"));
    return data;
}

} // namespace

TEST(ReportDataTest, EmptyReportIsNineBytes)
{
    // The word 1, the text "N" as the tag for no picture (2, 'N', 0), then two zero words: the
    // number of static cells and the number of row sets.
    EXPECT_EQ(TtpReportData().SaveToBytes(), bytesOf({1, 0, 2, 'N', 0, 0, 0, 0, 0}));
}

TEST(ReportDataTest, TextsAreCountedUtf16)
{
    // The leading byte counts bytes, not characters, so one UTF-16 unit gives 2. The low byte goes
    // first: 菜 is U+83DC and is written as DC 83. An empty text is the zero count alone.
    EXPECT_EQ(streamString(QString()), bytesOf({0}));
    EXPECT_EQ(streamString(QStringLiteral("A")), bytesOf({2, 'A', 0}));
    EXPECT_EQ(streamString(QStringLiteral("菜")), bytesOf({2, 0xDC, 0x83}));
}

// A text the count byte cannot hold (a note of 200 characters) goes whole:
// the mark 0xFF, its units in a word, the units; the short form is kept for
// every text that fits it.
TEST(ReportDataTest, ALongTextGoesWholeInTheLongForm)
{
    const auto readBack = [](const QByteArray& bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const QString text = StreamReadString(buffer);
        EXPECT_TRUE(buffer.atEnd());
        return text;
    };
    // 127 units are 254 bytes, the largest even count below the mark 0xFF, and so the longest text
    // in the short form.
    const QString fits(127, QChar(u'菜'));
    EXPECT_EQ(static_cast<unsigned char>(streamString(fits).at(0)), 254);
    EXPECT_EQ(readBack(streamString(fits)), fits);

    const QString note = QString(199, QChar(u'注')) + QStringLiteral("x");
    const QByteArray bytes = streamString(note);
    // One byte for the mark, two for the word and 400 for the units. The x at the end of the note
    // shows that its tail is not lost.
    ASSERT_EQ(bytes.size(), 3 + 2 * 200);
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0xFF);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 1), 200);
    EXPECT_EQ(readBack(bytes), note);

    // Past what a word counts, the text is cut, never inside a pair of
    // surrogates.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8D\x9C"); // one character, two units
    // The emoji takes the last unit that fits and the one after it. A cut at the limit would keep
    // half of the pair, so the text ends one unit earlier, and the emoji and zz are both gone.
    const QString straddling =
        QString(StreamLongStringMaxChars - 1, QLatin1Char('y')) + emoji + QStringLiteral("zz");
    EXPECT_EQ(readBack(streamString(straddling)),
              QString(StreamLongStringMaxChars - 1, QLatin1Char('y')));
}

TEST(ReportDataTest, StaticCellsStreamInKeyOrderFirstKeyWins)
{
    TtpReportData data;
    EXPECT_TRUE(data.AddStaticCell(QStringLiteral("b"), QStringLiteral("1")));
    EXPECT_TRUE(data.AddStaticCell(QStringLiteral("C"), QStringLiteral("2")));
    EXPECT_TRUE(data.AddStaticCell(QStringLiteral("a"), QStringLiteral("3")));
    // Keys are compared without regard to case, so "B" is taken already: the call returns false
    // and "b" keeps its value 1.
    EXPECT_FALSE(data.AddStaticCell(QStringLiteral("B"), QStringLiteral("4")));
    ASSERT_EQ(data.StaticCellCount(), 3);
    // By character code C would come before a; the order that ignores case puts it last.
    EXPECT_EQ(data.StaticCellKey(0), QStringLiteral("a"));
    EXPECT_EQ(data.StaticCellKey(1), QStringLiteral("b"));
    EXPECT_EQ(data.StaticCellKey(2), QStringLiteral("C"));
    EXPECT_EQ(data.GetStaticCellByName(QStringLiteral("B"))->Value, QStringLiteral("1"));
    EXPECT_EQ(data.GetStaticCellByName(QStringLiteral("x")), nullptr);

    // After the picture tag comes the count, 3 as a word, then three texts for each cell: its key,
    // the key again and the value. The final zero word is the number of row sets.
    const QByteArray expected = bytesOf({1, 0,   2, 'N', 0,   3, 0,         //
                                         2, 'a', 0, 2,   'a', 0, 2, '3', 0, //
                                         2, 'b', 0, 2,   'b', 0, 2, '1', 0, //
                                         2, 'C', 0, 2,   'C', 0, 2, '2', 0, //
                                         0, 0});
    EXPECT_EQ(data.SaveToBytes(), expected);
}

TEST(ReportDataTest, RowSetsLookUpIgnoringCase)
{
    TtpReportData data = sampleReport();
    ASSERT_NE(data.GetRowSetData(QStringLiteral("支付行")), nullptr);
    data.AddRowSet(QStringLiteral("Lines")).AddRow();
    EXPECT_EQ(data.GetRowSetData(QStringLiteral("LINES"))->RowCount(), 1);
    EXPECT_EQ(data.GetRowSetData(QStringLiteral("none")), nullptr);
}

TEST(ReportDataTest, SaveAndLoadKeepEverything)
{
    const TtpReportData data = sampleReport();
    const TtpReportData read = TtpReportData::FromBytes(data.SaveToBytes());
    EXPECT_EQ(read, data);
    EXPECT_EQ(read.HeaderGraphic.Kind, TtpGraphicKind::Png);
    EXPECT_EQ(read.HeaderGraphic.ToImage().pixelColor(2, 2), QColor(200, 30, 40));
    ASSERT_EQ(read.RowSetCount(), 3);
    EXPECT_EQ(read.RowSetKey(0), QStringLiteral("菜品行"));
    EXPECT_EQ(read.GetRowSet(0).Rows.at(2).GetCell(0).Value, QStringLiteral("菜2"));
    EXPECT_EQ(read.GetRowSet(2).RowCount(), 0);

    // The loaded picture is compared with the stored one and not with the image it was made from,
    // so what JPEG loses does not matter.
    for (TtpGraphicKind kind : {TtpGraphicKind::Bitmap, TtpGraphicKind::Jpeg}) {
        TtpReportData withPicture;
        QImage image(3, 3, QImage::Format_RGB32);
        image.fill(Qt::white);
        withPicture.HeaderGraphic = TtpGraphic::FromImage(image, kind);
        // If the image could not be encoded, two empty pictures would compare as equal and the
        // test would show nothing.
        ASSERT_FALSE(withPicture.HeaderGraphic.IsEmpty());
        EXPECT_EQ(TtpReportData::FromBytes(withPicture.SaveToBytes()).HeaderGraphic,
                  withPicture.HeaderGraphic);
    }
}

TEST(ReportDataTest, PictureKindFollowsTheFileExtension)
{
    QTemporaryDir dir;
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.JPEG")), "JPG"));
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.gif.bmp")), "BMP"));
    // The content is a good PNG, yet the file is not taken, because the extension decides. For
    // logo.gif.bmp just the last extension counts.
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.gif")), "PNG"));
    EXPECT_EQ(TtpGraphic::FromFile(dir.filePath(QStringLiteral("logo.JPEG"))).Kind,
              TtpGraphicKind::Jpeg);
    EXPECT_EQ(TtpGraphic::FromFile(dir.filePath(QStringLiteral("logo.gif.bmp"))).Kind,
              TtpGraphicKind::Bitmap);
    EXPECT_TRUE(TtpGraphic::FromFile(dir.filePath(QStringLiteral("logo.gif"))).IsEmpty());
    // A missing file gives an empty picture, like an unsupported extension, and throws nothing.
    EXPECT_TRUE(TtpGraphic::FromFile(dir.filePath(QStringLiteral("none.png"))).IsEmpty());
}

TEST(ReportDataTest, PictureTagsReadIgnoringCase)
{
    // "tbitmap" with 2 bytes of data, then no cells and no row sets.
    QByteArray stream = bytesOf({1, 0});
    stream += streamString(QStringLiteral("tbitmap"));
    // The size is a four-byte integer, low byte first, followed by that many bytes of picture.
    stream += bytesOf({2, 0, 0, 0, 'B', 'M', 0, 0, 0, 0});
    EXPECT_EQ(TtpReportData::FromBytes(stream).HeaderGraphic,
              TtpGraphic(TtpGraphicKind::Bitmap, "BM"));

    // A known tag with size 0: no picture, and the static count follows at once.
    QByteArray empty = bytesOf({1, 0});
    empty += streamString(QStringLiteral("TJPEGImage"));
    // Four bytes of size, all zero, then the word 1 for one static cell. Reading the cell back
    // below shows that the reader was still in step after the empty picture.
    empty += bytesOf({0, 0, 0, 0, 1, 0});
    empty += streamString(QStringLiteral("k")) + streamString(QStringLiteral("k")) +
             streamString(QStringLiteral("v"));
    empty += bytesOf({0, 0});
    const TtpReportData read = TtpReportData::FromBytes(empty);
    EXPECT_TRUE(read.HeaderGraphic.IsEmpty());
    EXPECT_EQ(read.GetStaticCellByName(QStringLiteral("K"))->Value, QStringLiteral("v"));

    // An unknown tag is no picture, and no size follows it.
    QByteArray unknown = bytesOf({1, 0});
    unknown += streamString(QStringLiteral("TGifImage"));
    // These are the two counts. A reader that took them for a size would run out of data and
    // throw.
    unknown += bytesOf({0, 0, 0, 0});
    EXPECT_TRUE(TtpReportData::FromBytes(unknown).HeaderGraphic.IsEmpty());
}

TEST(ReportDataTest, TruncatedStreamFailsAndLeavesDataAlone)
{
    const QByteArray whole = sampleReport().SaveToBytes();
    // Tries each length from nothing to one byte short, so the cut falls inside counts, texts and
    // picture data in turn.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        TtpReportData data;
        data.PrintTitle = QStringLiteral("before");
        QByteArray part = whole.left(length);
        QBuffer buffer(&part);
        buffer.open(QIODevice::ReadOnly);
        try {
            data.LoadFromStream(buffer);
            FAIL() << "a stream cut at " << length << " of " << whole.size() << " bytes was read";
        } catch (const TqmException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("打印数据不完整，读取失败！"));
        }
        // Loading must read the whole stream before it changes the report; cells added while
        // reading would be left behind here after the exception.
        EXPECT_EQ(data.PrintTitle, QStringLiteral("before"));
        EXPECT_EQ(data.StaticCellCount(), 0);
        EXPECT_EQ(data.RowSetCount(), 0);
    }
}

TEST(ReportDataTest, LoadingAddsToWhatIsThere)
{
    TtpReportData data;
    data.AddStaticCell(QStringLiteral("桌台号"), QStringLiteral("kept"));
    data.AddRowSet(QStringLiteral("earlier"));
    QByteArray bytes = sampleReport().SaveToBytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    data.LoadFromStream(buffer);
    EXPECT_EQ(data.GetStaticCellByName(QStringLiteral("桌台号"))->Value, QStringLiteral("kept"));
    // Of the three streamed cells one has a key that is there already, so two are added. All three
    // row sets go in after "earlier".
    EXPECT_EQ(data.StaticCellCount(), 3);
    EXPECT_EQ(data.RowSetCount(), 4);
    EXPECT_EQ(data.RowSetKey(0), QStringLiteral("earlier"));
}

TEST(ReportDataTest, TooManyEntriesAreRefusedBeforeWriting)
{
    TtpReportData data;
    TtpRowSetData& rows = data.AddRowSet(QStringLiteral("big"));
    // 65,536 rows, one more than the count word can hold. The check has to come before the first
    // write, or a partial stream would be left on the device.
    for (int i = 0; i < 0x10000; ++i)
        rows.AddRow();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_THROW(data.SaveToStream(buffer), TqmException);
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(ReportDataTest, IntegersAreLittleEndian)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    StreamWriteWord(buffer, 0x1234);
    StreamWriteInt(buffer, -2);
    // -2 is FE FF FF FF as a four-byte integer with the low byte first.
    EXPECT_EQ(bytes, bytesOf({0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}));
    // Writing leaves the position at the end, and the same buffer is read from the start.
    buffer.seek(0);
    EXPECT_EQ(StreamReadWord(buffer), 0x1234);
    EXPECT_EQ(StreamReadInt(buffer), -2);
    // All six bytes have been read by now, so a further read throws instead of returning zero.
    EXPECT_THROW(StreamReadWord(buffer), TqmException);
}
