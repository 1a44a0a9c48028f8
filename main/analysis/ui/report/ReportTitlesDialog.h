// TForm_SetMainShow: the title lines and column width of the report grid.
#pragma once

#include <QDialog>

class QPushButton;
class QSpinBox;

namespace zendrik
{

// Title lines of the report grid and the width of all its indicator columns; OK keeps both in
// the per-user settings of the given section.
class TForm_SetMainShow : public QDialog
{
    Q_OBJECT
public:
    TForm_SetMainShow(QWidget *owner, int width, int titleLines, const QString &section);

    QSpinBox *SpinEdit_TitleHigh = nullptr;
    QSpinBox *SpinEdit_AllColWidth = nullptr;
    QPushButton *Button_OK = nullptr, *Button_Cancel = nullptr;

    void Button_OKClick();

private:
    QString m_section;
};

} // namespace zendrik
