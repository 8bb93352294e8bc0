#pragma once
// TqmBoxHint: the hint a box shows under itself of a text typed into it that
// it cannot take (no date, no row of its list): a balloon that goes again
// after a few seconds, or when the user types on.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QWidget;
class TqmHintBalloon;

class TqmBoxHint : public QObject {
public:
    explicit TqmBoxHint(QWidget* box);
    ~TqmBoxHint() override;
    void Show(const QString& text);
    void Hide();
    // The balloon, while it shows; nullptr otherwise.
    const TqmHintBalloon* Shown() const;

private:
    QPointer<QWidget> m_box;
    std::unique_ptr<TqmHintBalloon> m_balloon;
    QTimer m_hide;
};
