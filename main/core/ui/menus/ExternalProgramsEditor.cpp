/*
 * A dialog that edits lists of outside programs as three-column grids (title, program,
 * parameters): the workstation user's list, and a shared list on a second tab, shown only for
 * rights of 40 or more. Each grid is filled from its configuration entries when the dialog is
 * built. The row buttons always act on the grid of the tab shown. OK saves the user grid first,
 * then the shared grid. Each save cleans the rows with CleanProgramRows, shows the cleaned rows,
 * checks them and writes them. The dialog is accepted only if every save succeeds. pickProgram is
 * a replaceable function, so the file chooser can be swapped out.
 */
#include "core/ui/menus/ExternalProgramsEditor.h"

#include "common/seams/Notifier.h"
#include "core/ui/widgets/DialogButton.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// A cell with no item reads as empty text.
QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Puts fresh items in all three columns, so ProgramRow{} blanks the row entirely.
void setRow(QTableWidget *grid, int row, const ProgramRow &values)
{
    const QString cells[] = { values.title, values.program, values.parameters };
    for (int c = 0; c < 3; ++c)
        grid->setItem(row, c, new QTableWidgetItem(cells[c]));
}

ProgramRow rowOf(const QTableWidget *grid, int row)
{
    // The fields go in the same order as the grid's columns.
    return { cell(grid, row, 0), cell(grid, row, 1), cell(grid, row, 2) };
}

// rows.value(r) gives a default ProgramRow past the end, so an empty list shows as one blank row.
void fillGrid(QTableWidget *grid, const QList<ProgramRow> &rows)
{
    // A grid never has fewer than one data row.
    grid->setRowCount(qMax<qsizetype>(1, rows.size()));
    for (int r = 0; r < grid->rowCount(); ++r)
        setRow(grid, r, rows.value(r));
}

} // namespace

TForm_SetProgram::TForm_SetProgram(QWidget *owner, int rights)
    : QDialog(owner)
    , m_common(rights >= 40)
{
    setObjectName(QStringLiteral("Form_SetProgram"));
    setWindowTitle(QStringLiteral("外部程序配置"));
    pickProgram = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("程序 (*)"));
    };

    PageControl_Program = new QTabWidget(this);
    PageControl_Program->setObjectName(QStringLiteral("PageControl_Program"));
    TabSheet_Client = new QWidget(PageControl_Program);
    TabSheet_Client->setObjectName(QStringLiteral("TabSheet_Client"));
    TabSheet_Common = new QWidget(PageControl_Program);
    TabSheet_Common->setObjectName(QStringLiteral("TabSheet_Common"));
    PageControl_Program->addTab(TabSheet_Client, QStringLiteral("本地"));
    PageControl_Program->addTab(TabSheet_Common, QStringLiteral("公用"));
    PageControl_Program->setTabVisible(1, m_common);
    // The user grid shows the per-user configuration; the shared grid shows the program's
    // configuration.
    StringGrid_Client = newGrid(TabSheet_Client, "StringGrid_Client", userconfig::outPrograms());
    StringGrid_Common = newGrid(TabSheet_Common, "StringGrid_Common", programconfig::outPrograms());

    Button_LN = NewDialogButton(this, "Button_LN", QStringLiteral("..."));
    Button_Del = NewDialogButton(this, "Button_Del", QStringLiteral("删除行"));
    Button_Inst = NewDialogButton(this, "Button_Inst", QStringLiteral("插入行"));
    Button_Apped = NewDialogButton(this, "Button_Apped", QStringLiteral("追加行"));
    Button_Up = NewDialogButton(this, "Button_Up", QStringLiteral("上移"));
    Button_Down = NewDialogButton(this, "Button_Down", QStringLiteral("下移"));
    Button_OK = NewDialogButton(this, "Button_OK", QStringLiteral("确定"));
    Button_OK->setDefault(true);
    Button_Cancel = NewDialogButton(this, "Button_Cancel", QStringLiteral("取消"));
    connect(Button_LN, &QPushButton::clicked, this, &TForm_SetProgram::Button_LNClick);
    connect(Button_Del, &QPushButton::clicked, this, &TForm_SetProgram::Button_DelClick);
    // Insert and append share one handler and differ only in where the row goes.
    connect(Button_Inst, &QPushButton::clicked, this, [this] { Button_InstClick(false); });
    connect(Button_Apped, &QPushButton::clicked, this, [this] { Button_InstClick(true); });
    // Up and Down share one handler: -1 moves the row toward the top, +1 toward the bottom.
    connect(Button_Up, &QPushButton::clicked, this, [this] { Button_UpClick(-1); });
    connect(Button_Down, &QPushButton::clicked, this, [this] { Button_UpClick(1); });
    connect(Button_OK, &QPushButton::clicked, this, &TForm_SetProgram::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *rowButtons = new QHBoxLayout;
    for (QPushButton *b :
        { Button_LN, Button_Del, Button_Inst, Button_Apped, Button_Up, Button_Down })
        rowButtons->addWidget(b);
    rowButtons->addStretch(1);
    auto *foot = new QHBoxLayout;
    foot->addStretch(1);
    foot->addWidget(Button_OK);
    foot->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl_Program, 1);
    layout->addLayout(rowButtons);
    layout->addLayout(foot);
    resize(500, 320);
}

QTableWidget *TForm_SetProgram::newGrid(QWidget *page, const char *name, const IniEntries &entries)
{
    auto *grid = new QTableWidget(0, 3, page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(
        { QStringLiteral("标题"), QStringLiteral("程序"), QStringLiteral("参数") });
    QPalette pal = grid->horizontalHeader()->palette();
    pal.setColor(QPalette::ButtonText, Qt::blue);
    grid->horizontalHeader()->setPalette(pal);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setColumnWidth(0, 114);
    grid->setColumnWidth(1, 225);
    grid->setColumnWidth(2, 94);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    fillGrid(grid, ProgramRowsOf(entries));
    // A current cell from the start gives the row buttons a row to act on.
    grid->setCurrentCell(0, 0);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    return grid;
}

QTableWidget *TForm_SetProgram::currentGrid() const
{
    // Page 1 is the shared list; any other page is the user list.
    return PageControl_Program->currentIndex() == 1 ? StringGrid_Common : StringGrid_Client;
}

void TForm_SetProgram::Button_LNClick()
{
    QTableWidget *grid = currentGrid();
    const int row = grid->currentRow();
    if (row < 0)
        return;
    const QString file = pickProgram();
    if (!file.isEmpty())
        grid->setItem(row, 1, new QTableWidgetItem(file));
}

void TForm_SetProgram::Button_DelClick()
{
    QTableWidget *grid = currentGrid();
    const int row = grid->currentRow();
    // Nothing happens without a current row or when the user declines.
    if (row < 0 || !notifier().confirm(QStringLiteral("删除行，确认吗？"), MsgIcon::Warning))
        return;
    // The last row is blanked, not removed, so the grid keeps at least one row.
    if (grid->rowCount() > 1)
        grid->removeRow(row);
    else
        setRow(grid, 0, {});
}

void TForm_SetProgram::Button_InstClick(bool append)
{
    QTableWidget *grid = currentGrid();
    // With 3 rows and row 1 current, insert puts the blank row at 1 and pushes the old row 1 to 2.
    // Append, or having no current row, adds the row at 3.
    const int row = append || grid->currentRow() < 0 ? grid->rowCount() : grid->currentRow();
    grid->insertRow(row);
    setRow(grid, row, {});
    // With no current column (-1), the cursor goes to column 0.
    grid->setCurrentCell(row, qMax(0, grid->currentColumn()));
    grid->setFocus();
}

void TForm_SetProgram::Button_UpClick(int step)
{
    QTableWidget *grid = currentGrid();
    const int row = grid->currentRow();
    const int target = row + step;
    // A move past either end is ignored: row 0 with step -1 gives target -1.
    if (row < 0 || target < 0 || target >= grid->rowCount())
        return;
    // The rows' contents are swapped rather than the rows themselves, and the cursor follows the
    // moved row.
    const ProgramRow moving = rowOf(grid, row);
    setRow(grid, row, rowOf(grid, target));
    setRow(grid, target, moving);
    grid->setCurrentCell(target, grid->currentColumn());
}

bool TForm_SetProgram::saveGrid(QTableWidget *grid, IniWhere where)
{
    // Moving focus off an open cell editor lets it hand its text to the grid before the rows are
    // read.
    if (QWidget *editor = grid->focusWidget(); editor && editor != grid)
        grid->setFocus();
    QList<ProgramRow> rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        rows << rowOf(grid, r);
    const bool valid = CleanProgramRows(rows);
    // The grid is refilled with the cleaned rows even when they fail the check, so the user sees
    // what cleaning changed.
    fillGrid(grid, rows);
    if (!valid) {
        notifier().error(kProgramRowsError);
        return false;
    }
    const IniEntries entries = ProgramEntriesOf(rows);
    // `where` picks the per-user or the program configuration, and GetIniFileName names that file
    // in the error.
    const bool written = where == IniWhere::User ? userconfig::setOutPrograms(entries)
                                                 : programconfig::setOutPrograms(entries);
    if (!written)
        notifier().error(QStringLiteral("无法写入配置文件“%1”，请检查文件的写入权限后重试。")
                             .arg(GetIniFileName(where)));
    return written;
}

void TForm_SetProgram::Button_OKClick()
{
    // If the shared save then fails, the user list is already written and the dialog stays open.
    if (!saveGrid(StringGrid_Client, IniWhere::User))
        return;
    if (m_common && !saveGrid(StringGrid_Common, IniWhere::Program))
        return;
    accept();
}

} // namespace zendrik
