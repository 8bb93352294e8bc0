#pragma once
// TqmHintBalloon: the balloon in which validation hints are shown: a warning
// icon, a bold caption and the text, in a rounded frame whose call-out in
// the top left corner points at a point of the screen.
#include <QString>
#include <QWidget>

class QPainterPath;

class TqmHintBalloon : public QWidget {
    Q_OBJECT
public:
    static const QColor BalloonColor; // RGB 255, 243, 219
    static const QColor BorderColor;  // grey 140
    static const QColor CaptionColor; // grey 60

    explicit TqmHintBalloon(QWidget* parent = nullptr);

    // Shows the balloon with its call-out's tip on screenPoint.
    void ShowAt(const QPoint& screenPoint, const QString& caption, const QString& text);
    // Where the call-out points, on the screen.
    QPoint TipPoint() const { return m_tip; }
    const QString& Caption() const { return m_caption; }
    const QString& Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath outline() const;

    QString m_caption;
    QString m_text;
    QPoint m_tip;
};
