#include "DrawnTexts.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace {

// A paint engine that keeps the texts drawn through it and draws nothing.
class TTextEngine : public QPaintEngine {
public:
    TTextEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // Where the painter's translation (a child widget's place) puts it.
        const QTransform& at = painter()->transform();
        const qreal width = QFontMetricsF(item.font()).horizontalAdvance(item.text());
        Texts.append({item.text(), at.map(p), item.font().bold(),
                      at.map(p + QPointF(width, 0)).x() - at.map(p).x()});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<TDrawnText> Texts;
};

// A device as large and as dense as the widget's screen, painting through
// the engine above.
class TTextDevice : public QPaintDevice {
public:
    explicit TTextDevice(const QWidget* widget)
        : m_widget(widget)
    {
    }
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<TDrawnText> Texts() const { return m_engine.Texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_widget->width();
        case PdmHeight:
            return m_widget->height();
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmDpiX:
            return m_widget->logicalDpiX();
        case PdmDpiY:
            return m_widget->logicalDpiY();
        case PdmPhysicalDpiX:
            return m_widget->physicalDpiX();
        case PdmPhysicalDpiY:
            return m_widget->physicalDpiY();
        case PdmWidthMM:
            return m_widget->widthMM();
        case PdmHeightMM:
            return m_widget->heightMM();
        default:
            return 0;
        }
    }

private:
    const QWidget* m_widget;
    mutable TTextEngine m_engine;
};

} // namespace

QList<TDrawnText> DrawnTexts(QWidget* widget)
{
    TTextDevice device(widget);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.Texts();
}

QStringList MenuEntriesCutShort(QMenu* menu)
{
    QStringList cut;
    const QList<TDrawnText> drawn = DrawnTexts(menu);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty())
            continue;
        // The caption as an entry shows it: its "&" marks the key, what follows
        // a tab is its shortcut.
        const QString caption =
            action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        const QRect row = menu->actionGeometry(action);
        // Read from the left, as the row shows its pieces; a greyed entry is
        // drawn twice, its light copy a pixel lower: the upper one is read.
        QList<TDrawnText> pieces;
        qreal top = row.bottom() + 1;
        for (const TDrawnText& t : drawn)
            if (row.contains(t.At.toPoint()) && !t.Text.trimmed().isEmpty())
                top = qMin(top, t.At.y());
        for (const TDrawnText& t : drawn)
            if (row.contains(t.At.toPoint()) && !t.Text.trimmed().isEmpty() &&
                qAbs(t.At.y() - top) < 0.5)
                pieces << t;
        std::stable_sort(
            pieces.begin(), pieces.end(),
            [](const TDrawnText& a, const TDrawnText& b) { return a.At.x() < b.At.x(); });
        QString shown;
        for (const TDrawnText& t : pieces)
            shown += t.Text;
        // Its shortcut, if any, follows it.
        shown.remove(QLatin1Char('&'));
        // A text reaching past the row, or past the menu where the row is
        // wider than the screen lets the menu be, is cut at that edge.
        const int right = row.intersected(menu->rect()).right();
        const bool pastTheRow = std::any_of(pieces.cbegin(), pieces.cend(), [&](const auto& t) {
            return t.At.x() + t.Width > right + 1.5;
        });
        if (!shown.startsWith(caption) || shown.contains(QChar(0x2026)) || pastTheRow)
            cut << QStringLiteral("%1: \"%2\"").arg(caption, shown);
    }
    return cut;
}
