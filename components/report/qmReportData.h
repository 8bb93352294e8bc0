#pragma once
// The data of one template report or print job: a title, an optional header
// picture, named single values (static cells) and named sets of rows of named
// values (row sets). Its stream form travels inside print tasks to the print
// program, so SaveToStream writes it byte for byte as that program reads it.
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <deque>

// One value: the marker it fills and the text it shows (already formatted).
struct TtpCellData {
    QString ParamName;
    QString Value;

    bool operator==(const TtpCellData&) const = default;
};

// One row: cells in the order they were added, each under a key (producers use
// the ParamName). Keys may repeat.
class TtpRowData {
public:
    // Adds a cell under its own ParamName.
    TtpCellData& AddCell(const QString& paramName, const QString& value);
    TtpCellData& AddCell(const QString& key, const TtpCellData& cell);

    int CellCount() const { return static_cast<int>(m_cells.size()); }
    const QString& CellKey(int index) const { return m_cells.at(index).first; }
    const TtpCellData& GetCell(int index) const { return m_cells.at(index).second; }
    TtpCellData& GetCell(int index) { return m_cells[index].second; }

    bool operator==(const TtpRowData&) const = default;

private:
    QList<QPair<QString, TtpCellData>> m_cells;
};

// One named set of rows, in printing order. References to rows stay valid
// while rows are added.
class TtpRowSetData {
public:
    explicit TtpRowSetData(QString name = {})
        : Name(std::move(name))
    {
    }

    TtpRowData& AddRow();
    int RowCount() const { return static_cast<int>(Rows.size()); }

    std::deque<TtpRowData> Rows;
    QString Name;

    bool operator==(const TtpRowSetData&) const = default;
};

// The three picture kinds the print program can load, and no picture.
enum class TtpGraphicKind { None, Bitmap, Png, Jpeg };

// A picture kept as the bytes of its own file format (BMP, PNG or JPEG), so it
// streams exactly as it was loaded.
class TtpGraphic {
public:
    TtpGraphic() = default;
    TtpGraphic(TtpGraphicKind kind, QByteArray data)
        : Kind(kind)
        , Data(std::move(data))
    {
    }

    // The picture of a file, its kind taken from the extension (.bmp, .png,
    // .jpg, .jpeg); no picture when the file cannot be read or the extension
    // names none of the three kinds.
    static TtpGraphic FromFile(const QString& fileName);
    // The image encoded in the given kind.
    static TtpGraphic FromImage(const QImage& image, TtpGraphicKind kind);

    bool IsEmpty() const { return Kind == TtpGraphicKind::None; }
    // The decoded picture; a null image when the bytes are not a picture.
    QImage ToImage() const;

    // The tag of the stream: "N", "TBitmap", "TdxPNGImage" or "TJPEGImage".
    static QString KindTag(TtpGraphicKind kind);
    // The kind of a tag, ignoring letter case; None for any other text.
    static TtpGraphicKind KindOfTag(const QString& tag);

    TtpGraphicKind Kind = TtpGraphicKind::None;
    QByteArray Data;

    bool operator==(const TtpGraphic&) const = default;
};

class TtpReportData {
public:
    // Static cells are kept sorted by key, ignoring letter case. A key already
    // present keeps its first cell; the call then returns false.
    bool AddStaticCell(const QString& key, const TtpCellData& cell);
    // Adds a cell under its own name.
    bool AddStaticCell(const QString& paramName, const QString& value);
    int StaticCellCount() const { return static_cast<int>(m_staticCells.size()); }
    const QString& StaticCellKey(int index) const { return m_staticCells.at(index).first; }
    const TtpCellData& GetStaticCell(int index) const { return m_staticCells.at(index).second; }
    // The cell of a key (any letter case), or nothing.
    const TtpCellData* GetStaticCellByName(const QString& name) const;

    // Row sets keep the order they were added in; the set's Name is its key.
    // References stay valid while sets are added.
    TtpRowSetData& AddRowSet(const QString& name);
    TtpRowSetData& AddRowSet(const QString& key, const TtpRowSetData& rowSet);
    int RowSetCount() const { return static_cast<int>(m_rowSets.size()); }
    const QString& RowSetKey(int index) const { return m_rowSets.at(index).first; }
    const TtpRowSetData& GetRowSet(int index) const { return m_rowSets.at(index).second; }
    TtpRowSetData& GetRowSet(int index) { return m_rowSets.at(index).second; }
    // The first row set of a key (any letter case), or nothing.
    const TtpRowSetData* GetRowSetData(const QString& name) const;
    TtpRowSetData* GetRowSetData(const QString& name);

    // Writes the stream form at the stream's position. Throws TqmException
    // when a count does not fit its 16 bits or the stream cannot be written.
    void SaveToStream(QIODevice& stream) const;
    QByteArray SaveToBytes() const;
    // Reads a stream form and adds what it holds to this data. A stream that
    // ends early throws TqmException and leaves this data as it was.
    void LoadFromStream(QIODevice& stream);
    static TtpReportData FromBytes(const QByteArray& bytes);

    QString PrintTitle;
    TtpGraphic HeaderGraphic;

    bool operator==(const TtpReportData&) const = default;

private:
    QList<QPair<QString, TtpCellData>> m_staticCells;
    std::deque<QPair<QString, TtpRowSetData>> m_rowSets;
};
