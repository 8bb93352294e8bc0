/*
 * Holds the data of one report (title, header picture, static cells, row sets with their rows and
 * cells) and turns it into a binary stream and back. Static cells are kept sorted by key and found
 * by binary search, while row sets and the cells of a row stay in the order of addition. The
 * stream carries no field names, only values and counts in a fixed order, so a change to what
 * SaveToStream writes has to be matched in LoadFromStream.
 */
#include "qmReportData.h"

#include "qmException.h"
#include "qmReportStream.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

constexpr quint8 StreamVersion = 1;

// The one comparison for static cells, row sets and picture tags. Inserting and searching static
// cells must both use it, or the binary search would miss entries.
int compareKeys(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Counts are 16 bits in the stream; more would silently wrap on the other side.
quint16 checkedCount(qsizetype count, const QString& what)
{
    // 65535 still passes; 65536 would become 0 in the cast below, so it throws.
    if (count > 0xFFFF)
        throw TqmException(QStringLiteral("打印数据的%1超过65535个，无法保存！").arg(what));
    return static_cast<quint16>(count);
}

// The key is written beside ParamName because the two may differ; readCell takes the three strings
// in the same order.
void writeCell(QIODevice& stream, const QString& key, const TtpCellData& cell)
{
    StreamWriteString(stream, key);
    StreamWriteString(stream, cell.ParamName);
    StreamWriteString(stream, cell.Value);
}

TtpCellData readCell(QIODevice& stream, QString& key)
{
    key = StreamReadString(stream);
    TtpCellData cell;
    cell.ParamName = StreamReadString(stream);
    cell.Value = StreamReadString(stream);
    return cell;
}

// A null result means there is no picture format, and callers answer it with an empty graphic or
// image.
const char* imageFormat(TtpGraphicKind kind)
{
    switch (kind) {
    case TtpGraphicKind::Bitmap:
        return "BMP";
    case TtpGraphicKind::Png:
        return "PNG";
    case TtpGraphicKind::Jpeg:
        return "JPG";
    case TtpGraphicKind::None:
        break;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------

TtpCellData& TtpRowData::AddCell(const QString& paramName, const QString& value)
{
    return AddCell(paramName, TtpCellData{paramName, value});
}

// Appends without looking for the key, so adding the same key twice gives two cells.
TtpCellData& TtpRowData::AddCell(const QString& key, const TtpCellData& cell)
{
    m_cells.append(qMakePair(key, cell));
    return m_cells.last().second;
}

TtpRowData& TtpRowSetData::AddRow()
{
    return Rows.emplace_back();
}

// ---------------------------------------------------------------------------

TtpGraphic TtpGraphic::FromFile(const QString& fileName)
{
    // The kind comes from the name alone, whatever its case: "logo.v2.JPEG" has the suffix "jpeg"
    // and counts as Jpeg.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    TtpGraphicKind kind = TtpGraphicKind::None;
    if (suffix == QLatin1String("bmp"))
        kind = TtpGraphicKind::Bitmap;
    else if (suffix == QLatin1String("png"))
        kind = TtpGraphicKind::Png;
    else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        kind = TtpGraphicKind::Jpeg;
    if (kind == TtpGraphicKind::None)
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The bytes are kept as they are in the file, undecoded; content that does not match the
    // suffix shows up only when ToImage decodes it.
    return TtpGraphic(kind, file.readAll());
}

// Encodes the image in the format of the kind. A null image, the kind None or a failed encoding
// gives an empty graphic.
TtpGraphic TtpGraphic::FromImage(const QImage& image, TtpGraphicKind kind)
{
    const char* format = imageFormat(kind);
    if (!format || image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return {};
    return TtpGraphic(kind, bytes);
}

QImage TtpGraphic::ToImage() const
{
    const char* format = imageFormat(Kind);
    if (!format)
        return {};
    return QImage::fromData(Data, format);
}

// These tags are written to the stream and KindOfTag finds the kind by them, so a changed tag
// would make data saved earlier read as having no picture.
QString TtpGraphic::KindTag(TtpGraphicKind kind)
{
    switch (kind) {
    case TtpGraphicKind::Bitmap:
        return QStringLiteral("TBitmap");
    case TtpGraphicKind::Png:
        return QStringLiteral("TdxPNGImage");
    case TtpGraphicKind::Jpeg:
        return QStringLiteral("TJPEGImage");
    case TtpGraphicKind::None:
        break;
    }
    return QStringLiteral("N");
}

TtpGraphicKind TtpGraphic::KindOfTag(const QString& tag)
{
    for (TtpGraphicKind kind : {TtpGraphicKind::Bitmap, TtpGraphicKind::Png, TtpGraphicKind::Jpeg})
        if (compareKeys(tag, KindTag(kind)) == 0)
            return kind;
    return TtpGraphicKind::None;
}

// ---------------------------------------------------------------------------

bool TtpReportData::AddStaticCell(const QString& key, const TtpCellData& cell)
{
    // Finds the first entry not below the key: either the equal one or the place where inserting
    // keeps the order. With "Amount" and "Date" present, "Customer" goes in before "Date", while
    // "DATE" is refused and the existing cell stays unchanged.
    auto it = std::lower_bound(m_staticCells.begin(), m_staticCells.end(), key,
                               [](const QPair<QString, TtpCellData>& e, const QString& k) {
                                   return compareKeys(e.first, k) < 0;
                               });
    if (it != m_staticCells.end() && compareKeys(it->first, key) == 0)
        return false;
    m_staticCells.insert(it, qMakePair(key, cell));
    return true;
}

bool TtpReportData::AddStaticCell(const QString& paramName, const QString& value)
{
    return AddStaticCell(paramName, TtpCellData{paramName, value});
}

const TtpCellData* TtpReportData::GetStaticCellByName(const QString& name) const
{
    auto it = std::lower_bound(m_staticCells.cbegin(), m_staticCells.cend(), name,
                               [](const QPair<QString, TtpCellData>& e, const QString& k) {
                                   return compareKeys(e.first, k) < 0;
                               });
    if (it != m_staticCells.cend() && compareKeys(it->first, name) == 0)
        return &it->second;
    return nullptr;
}

TtpRowSetData& TtpReportData::AddRowSet(const QString& name)
{
    return AddRowSet(name, TtpRowSetData(name));
}

// The key is what GetRowSetData searches by and may differ from the row set's own Name. Duplicate
// keys are accepted.
TtpRowSetData& TtpReportData::AddRowSet(const QString& key, const TtpRowSetData& rowSet)
{
    m_rowSets.emplace_back(key, rowSet);
    return m_rowSets.back().second;
}

const TtpRowSetData* TtpReportData::GetRowSetData(const QString& name) const
{
    // Scans in the order of addition, so of several row sets with the same key the first is found.
    for (const auto& entry : m_rowSets)
        if (compareKeys(entry.first, name) == 0)
            return &entry.second;
    return nullptr;
}

TtpRowSetData* TtpReportData::GetRowSetData(const QString& name)
{
    // Casting the const away is allowed here because this overload runs only on a report that is
    // not const.
    return const_cast<TtpRowSetData*>(std::as_const(*this).GetRowSetData(name));
}

void TtpReportData::SaveToStream(QIODevice& stream) const
{
    // Check every count before the first byte goes out, so a refused report
    // leaves no half-written task behind.
    const quint16 staticCount = checkedCount(m_staticCells.size(), QStringLiteral("静态单元格"));
    const quint16 rowSetCount = checkedCount(m_rowSets.size(), QStringLiteral("行集"));
    for (const auto& entry : m_rowSets) {
        // Only the throw matters here; the count is taken again when the row set is written.
        checkedCount(entry.second.RowCount(), QStringLiteral("数据行"));
        for (const TtpRowData& row : entry.second.Rows)
            checkedCount(row.CellCount(), QStringLiteral("行单元格"));
    }

    StreamWriteBytes(stream, QByteArray(1, static_cast<char>(StreamVersion)));
    StreamWriteString(stream, PrintTitle);
    StreamWriteString(stream, TtpGraphic::KindTag(HeaderGraphic.Kind));
    if (!HeaderGraphic.IsEmpty()) {
        if (HeaderGraphic.Data.size() > 0x7FFFFFFF)
            throw TqmException(QStringLiteral("打印数据的图片太大，无法保存！"));
        StreamWriteInt(stream, static_cast<qint32>(HeaderGraphic.Data.size()));
        StreamWriteBytes(stream, HeaderGraphic.Data);
    }

    StreamWriteWord(stream, staticCount);
    for (const auto& entry : m_staticCells)
        writeCell(stream, entry.first, entry.second);

    StreamWriteWord(stream, rowSetCount);
    for (const auto& entry : m_rowSets) {
        StreamWriteString(stream, entry.first);
        StreamWriteString(stream, entry.second.Name);
        // This cast and the one for the cells below cannot wrap, as both counts passed the check
        // above.
        StreamWriteWord(stream, static_cast<quint16>(entry.second.RowCount()));
        for (const TtpRowData& row : entry.second.Rows) {
            StreamWriteWord(stream, static_cast<quint16>(row.CellCount()));
            for (int i = 0; i < row.CellCount(); ++i)
                writeCell(stream, row.CellKey(i), row.GetCell(i));
        }
    }
}

QByteArray TtpReportData::SaveToBytes() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer);
    return bytes;
}

void TtpReportData::LoadFromStream(QIODevice& stream)
{
    // Everything is read aside first: a stream that ends early throws before
    // anything of it reaches this report.
    TtpReportData read;
    StreamReadBytes(stream, 1); // the version; every version so far reads alike
    read.PrintTitle = StreamReadString(stream);
    const TtpGraphicKind kind = TtpGraphic::KindOfTag(StreamReadString(stream));
    if (kind != TtpGraphicKind::None) {
        const qint32 size = StreamReadInt(stream);
        if (size > 0)
            read.HeaderGraphic = TtpGraphic(kind, StreamReadBytes(stream, size));
    }

    const int staticCount = StreamReadWord(stream);
    // AddStaticCell refuses a key it already has, so of repeated keys in the stream the first one
    // counts.
    for (int i = 0; i < staticCount; ++i) {
        QString key;
        const TtpCellData cell = readCell(stream, key);
        read.AddStaticCell(key, cell);
    }

    const int rowSetCount = StreamReadWord(stream);
    for (int s = 0; s < rowSetCount; ++s) {
        // Read in a statement of its own because C++ does not fix the order in which arguments are
        // evaluated; with both reads inside the call, key and name could be swapped.
        const QString key = StreamReadString(stream);
        TtpRowSetData& rowSet = read.AddRowSet(key, TtpRowSetData(StreamReadString(stream)));
        const int rowCount = StreamReadWord(stream);
        for (int r = 0; r < rowCount; ++r) {
            TtpRowData& row = rowSet.AddRow();
            const int cellCount = StreamReadWord(stream);
            for (int c = 0; c < cellCount; ++c) {
                QString cellKey;
                const TtpCellData cell = readCell(stream, cellKey);
                row.AddCell(cellKey, cell);
            }
        }
    }

    // From here the data is merged into what the report already holds. The title is always
    // replaced, even by an empty one, but the header picture only when the stream brought one.
    PrintTitle = read.PrintTitle;
    if (!read.HeaderGraphic.IsEmpty())
        HeaderGraphic = read.HeaderGraphic;
    // A static cell already in this report wins over a loaded one with the same key, since the
    // refused insert is ignored.
    for (int i = 0; i < read.StaticCellCount(); ++i)
        AddStaticCell(read.StaticCellKey(i), read.GetStaticCell(i));
    // Loaded row sets go behind the existing ones, so one whose key is already present is kept but
    // not found by GetRowSetData.
    for (auto& entry : read.m_rowSets)
        m_rowSets.push_back(std::move(entry));
}

TtpReportData TtpReportData::FromBytes(const QByteArray& bytes)
{
    // QBuffer wants a pointer to an array that is not const. The copy shares its data with the
    // original, so it costs little.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TtpReportData data;
    data.LoadFromStream(buffer);
    return data;
}
