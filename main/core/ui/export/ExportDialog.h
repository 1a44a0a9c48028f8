// TForm_SaveAs: the export dialog, a grid's rows to the spreadsheet program or a workbook.
#pragma once

#include "common/ui/Documents.h"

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

    // The export: an empty file name writes a workbook of its own (removed when the program
    // ends) and opens it; otherwise the workbook is saved there. Invisible columns are left out
    // with `displayFormat` only, and so are the rows a filter hides. Returns the file written,
    // empty when nothing was.
    static QString ExportToExcel(QWidget *owner, QTableView *grid, const QString &title,
        const QString &fileName, bool displayFormat);
    // The workbook file of a typed name: the suffix added, a bare name put into the user's
    // documents folder.
    static QString ExportFilePath(const QString &typed);

    // Hands a written workbook to the desktop's spreadsheet program; tests replace it.
    static std::function<DocumentResult(const QString &path)> &openWorkbook();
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
