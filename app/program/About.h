#pragma once
// TfmAbout: the small about window of the program, opened modally over its
// opener. A click on its picture or version line closes it.
#include <QDialog>

class QLabel;

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);

    QLabel* lblVersion = nullptr;

    static QString VersionText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_picture = nullptr;
};
