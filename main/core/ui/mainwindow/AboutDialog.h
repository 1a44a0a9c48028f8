// TForm_About: the about box.
#pragma once

#include <QDialog>

namespace zendrik
{

// The about box: product title and version.
class TForm_About : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_About(QWidget *owner = nullptr);
};

} // namespace zendrik
