#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QTableView;

namespace zendrik
{

// Asks whether a grid's rows open in the spreadsheet program or go to a workbook file, and
// whether they are written as shown or raw. Callers make one per use on the stack.
class TForm_SaveAs : public QDialog
{
    Q_OBJECT
public:
    TForm_SaveAs(QWidget *owner, QTableView *grid, const QString &title);

    // The export: an empty file name writes a workbook of its own and opens it; otherwise the
    // workbook is saved there. Invisible columns are left out with `displayFormat` only, and
    // so are the rows a filter hides.
    static void ExportToExcel(QWidget *owner, QTableView *grid, const QString &title,
        const QString &fileName, bool displayFormat);

    // Hands a written workbook to the desktop's spreadsheet program; tests replace it.
    static std::function<void(const QString &path)> &openWorkbook();
    // The save dialog's answer; tests replace it.
    std::function<QString(QFileDialog &)> execSaveDialog;

    void Button_BrowseClick();
    void Button_EnterClick();

    QComboBox *ComboBox_XX = nullptr;
    QCheckBox *CheckBox_Format = nullptr;
    QLineEdit *Edit_FileName = nullptr;
    QPushButton *Button_Browse = nullptr;
    QPushButton *Button_Enter = nullptr;
    QPushButton *Button_Cancel = nullptr;
    QFileDialog *SaveDialog_As = nullptr;

private:
    QPointer<QTableView> m_grid;
    QString m_title;
};

} // namespace zendrik
