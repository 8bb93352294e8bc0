#pragma once
// The pictures of the touch controls (cell backgrounds, status icons, page
// dots, button strips) are SVG files compiled into the library. A picture is
// looked up by its resource name and rendered at the size a control draws it,
// so a stretched background stays sharp; renders are kept per size.
// Used on the window thread only, like the controls themselves.
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class TTouchPicture {
public:
    TTouchPicture() = default;

    // The picture named ResName. A missing or unreadable resource is reported
    // in a message box (the control that asked goes on without it) and gives a
    // null picture, which draws nothing.
    static TTouchPicture Load(const QString& resName);

    bool IsNull() const { return !m_data; }
    QString Name() const;
    // The size the picture was drawn for.
    QSize DefaultSize() const;
    // The picture rendered at size (its default size when size is empty).
    QImage ToImage(QSize size = QSize()) const;
    // Stretches the picture over target.
    void Draw(QPainter& painter, const QRect& target) const;

    struct Data;

private:
    std::shared_ptr<Data> m_data;
};

// Where the picture named ResName lives among the library's resources.
QString TouchPicturePath(const QString& resName);

// The picture named ResName as the icon of a button, drawn at size; an empty
// icon when the picture cannot be loaded.
QIcon TouchIcon(const QString& resName, QSize size);
