/*
 * Loads SVG pictures from the resources and renders them to images at the sizes asked for. Load
 * keeps one shared Data per name, and Data keeps one image per pixel size, so copies of a picture
 * share both the SVG bytes and the renders. ToImage and Draw both go through RenderAt; a null
 * picture has no Data and yields an empty image or draws nothing. The caches are plain hashes
 * without a lock, so calls must stay on one thread.
 */
#include "TouchImages.h"

#include "qmWindows.h"

#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QPixmap>
#include <QSvgRenderer>

struct TTouchPicture::Data {
    QString name;
    QByteArray svg;
    QSize defaultSize;
    // Renders by size; a control asks for few sizes, so this stays small.
    mutable QHash<quint64, QImage> renders;

    const QImage& RenderAt(QSize size) const
    {
        // Width fills the upper 32 bits and height the lower, so 20 by 30 and 30 by 20 get
        // different keys.
        const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
        auto it = renders.constFind(key);
        if (it != renders.constEnd())
            return *it;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before the SVG is painted over it.
        image.fill(Qt::transparent);
        QSvgRenderer renderer(svg);
        renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, size.width(), size.height()));
        p.end();
        // The returned reference points into the hash, and a later insert may move the entry.
        // Callers must copy it or finish with it before the next render of this picture.
        return *renders.insert(key, image);
    }
};

QString TouchPicturePath(const QString& resName)
{
    return QStringLiteral(":/qmComponent/touch/%1.svg").arg(resName);
}

static void ReportPictureFailure(const QString& text)
{
    qWarning("%s", qPrintable(text));
    // Not modal: the control that asked is being built and goes on without it.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), text,
                                QMessageBox::NoButton, TqmWindows::GetWindows().DialogOwner());
    // open() returns at once and nothing here keeps the pointer, so the box deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

TTouchPicture TTouchPicture::Load(const QString& resName)
{
    // One parsed copy per name for the whole process: every grid, strip and
    // button shares the renders.
    static QHash<QString, std::shared_ptr<Data>> loaded;
    if (auto it = loaded.constFind(resName); it != loaded.constEnd()) {
        TTouchPicture picture;
        picture.m_data = *it;
        return picture;
    }

    QFile file(TouchPicturePath(resName));
    // Failures are not put in the cache, so each further request for the name tries the resource
    // again and reports again.
    if (!file.open(QIODevice::ReadOnly)) {
        ReportPictureFailure(QStringLiteral("找不到图片资源 %1").arg(resName));
        return TTouchPicture();
    }
    auto data = std::make_shared<Data>();
    data->name = resName;
    data->svg = file.readAll();
    QSvgRenderer renderer(data->svg);
    // An empty default size is refused too, because ToImage falls back on it when called without a
    // size.
    if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
        ReportPictureFailure(QStringLiteral("图片资源 %1 无法读取").arg(resName));
        return TTouchPicture();
    }
    data->defaultSize = renderer.defaultSize();
    loaded.insert(resName, data);
    TTouchPicture picture;
    picture.m_data = data;
    return picture;
}

QString TTouchPicture::Name() const
{
    return m_data ? m_data->name : QString();
}

QSize TTouchPicture::DefaultSize() const
{
    return m_data ? m_data->defaultSize : QSize();
}

QImage TTouchPicture::ToImage(QSize size) const
{
    if (!m_data)
        return QImage();
    if (size.isEmpty())
        size = m_data->defaultSize;
    return m_data->RenderAt(size);
}

void TTouchPicture::Draw(QPainter& painter, const QRect& target) const
{
    if (!m_data || target.isEmpty())
        return;
    // Render for the device's pixels so that high-density screens stay sharp.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    const QImage& image = m_data->RenderAt(pixels);
    if (ratio == 1.0) {
        painter.drawImage(target.topLeft(), image);
        return;
    }
    // The image has device pixels while the target is in logical units: at ratio 1.5 a 100 by 40
    // target is rendered at 150 by 60 and drawn into the 100 by 40 rectangle, so its pixels match
    // the screen's.
    painter.drawImage(QRectF(target), image);
}

QIcon TouchIcon(const QString& resName, QSize size)
{
    const TTouchPicture picture = TTouchPicture::Load(resName);
    if (picture.IsNull())
        return QIcon();
    // The icon holds this one render, so size should be the size at which the button shows it.
    return QIcon(QPixmap::fromImage(picture.ToImage(size)));
}
