// TForm_LoadData: the import wizard, rows from a workbook or another database.
#pragma once

#include "core/workbooks/ImportDatabase.h"
#include "core/workbooks/ImportMapping.h"
#include "core/workbooks/WorkbookRead.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSqlTableModel;
class QStackedWidget;
class QTabBar;
class QTableView;
class QTableWidget;

namespace zendrik
{

class DbConnection;
class TDataModule_Data;

// The import wizard "导入数据": copies the rows of a workbook sheet, or of a table of another
// database, into the settings table an editor has open. Four pages: the source; the sheet and
// its title row (or the table); which source column fills which field, with default values; and
// the import with its counts.
class TForm_LoadData : public QDialog
{
    Q_OBJECT
public:
    // `target` stays open and is reloaded after the import. `targetConnection` is the string
    // `target` was opened with; `serverConnection` the program's own one to the same server.
    TForm_LoadData(QWidget *owner, QSqlTableModel *target, const QString &targetDatabase,
        const QString &targetTable, const QString &targetConnection,
        const QString &serverConnection);
    ~TForm_LoadData() override;

    // Runs the wizard for the table of `kind` of `group` (in its main database) that an editor
    // has open in `target` on `connection`; `check` is the editor's own check of a record. The
    // editor reloads its view afterwards.
    static int CreateFor(QWidget *owner, TDataModule_Data &data, QSqlTableModel *target,
        const DbConnection &connection, const QString &group, int kind,
        const std::function<int(QDialog &)> &exec, const RecordCheck &check = {});

    // Each record is checked with `check` before it goes in.
    void setRecordCheck(const RecordCheck &check) { m_check = check; }

    // 0 to 3: the page shown.
    int currentPage() const;
    // The open dialog's answer; tests replace it.
    std::function<QString(QFileDialog &)> execOpenDialog;
    // Shows a modal dialog (the source's connection editor, the export of the refused rows);
    // tests replace it.
    std::function<int(QDialog &)> execDialog;
    // The message that ends an import: counts, then the first refused rows.
    static QString ImportSummary(const ImportCounts &counts);

    void RadioButton_SQLClick();
    void Button_BrowseClick();
    void Button_LinkClick();
    void ComboBox_BaseChange();
    void Button_down1Click();
    void Button_down2Click();
    void Button_down3Click();
    void Button_upClick();
    void CheckBox_ClearClick();
    void Button_DoClick();

    QLabel *Label_Hint = nullptr;
    QStackedWidget *Pages = nullptr;
    QWidget *Panel_1 = nullptr, *Panel_2 = nullptr, *Panel_3 = nullptr, *Panel_4 = nullptr;
    QRadioButton *RadioButton_xls = nullptr, *RadioButton_SQL = nullptr;
    QLineEdit *Edit_FileName = nullptr;
    QPushButton *Button_Browse = nullptr, *Button_Link = nullptr;
    QCheckBox *CheckBox_Link = nullptr;
    QComboBox *ComboBox_Base = nullptr, *ComboBox_Table = nullptr;
    QTabBar *TabSet_XLS = nullptr;
    QTableView *StringGrid_XLS = nullptr;
    QTableView *DBGrid_SQL = nullptr;
    QTableWidget *StringGrid_FieldS = nullptr;
    QPushButton *Button_Insert = nullptr, *Button_Delete = nullptr, *Button_MoveUp = nullptr,
                *Button_MoveDown = nullptr;
    QTableWidget *StringGrid_Re = nullptr;
    // The rows the last import left out: row number, column, reason.
    QTableWidget *StringGrid_Refused = nullptr;
    QPushButton *Button_SaveRefused = nullptr;
    QCheckBox *CheckBox_Clear = nullptr;
    QPushButton *Button_down1 = nullptr, *Button_up2 = nullptr, *Button_down2 = nullptr,
                *Button_up3 = nullptr, *Button_down3 = nullptr, *Button_up4 = nullptr,
                *Button_Do = nullptr, *Button_Close = nullptr;

private:
    void showPage(int page);
    bool openWorkbook();
    void copySheet();
    int titleRow() const;
    void showMapping(int current);
    void editMapping(const std::function<int(int row)> &change);
    void setResult(int row, const QString &text);
    void showRefused(const QList<ImportRefusal> &refused);

    QSqlTableModel *m_target;
    QString m_targetDatabase;
    QString m_targetTable;
    QString m_targetConnection;
    QString m_serverConnection;
    // The source connection last chosen, by the editor or as the target's.
    QString m_sourceConnection;
    QStringList m_fields;
    QList<QWidget *> m_fileControls;
    QList<QWidget *> m_baseControls;

    WorkbookReader m_workbook;
    bool m_workbookOpen = false;
    QString m_workbookFile;
    SheetCells m_sheet;
    class SheetModel;
    SheetModel *m_sheetModel = nullptr;

    ImportDatabase m_source;
    QList<MappingRow> m_mapping;
    RecordCheck m_check;
};

} // namespace zendrik
