/*
 * Imports rows into a target table model from either an Excel workbook or a table on a database
 * server, through four stacked pages: pick the source, pick the sheet or table and the title row,
 * map target fields to source columns with defaults, then confirm and run. On the sheet path,
 * openWorkbook and copySheet fill m_sheet, which SheetModel shows. On the database path,
 * m_source's model feeds DBGrid_SQL. Button_down2Click builds m_mapping from either one, and
 * Button_DoClick passes it to ImportRecords, which writes into m_target and returns counts and
 * refused rows for the result grids. The pages must be walked in order, because each Next button
 * fills the state the following page reads.
 */
#include "core/ui/import/ImportWizard.h"
#include "core/ui/widgets/GridRoutines.h"

#include "common/db/Connection.h"
#include "common/seams/Notifier.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/accounts/ServerLoginDialog.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/widgets/DialogButton.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Result-grid rows, one-based: setResult and Button_DoClick subtract one, so ResultTargetDatabase
// is grid row 0. The last value, ResultDeleted = 10, doubles as the row count. The order must
// match the label list built in the constructor.
enum ResultRow {
    ResultTargetDatabase = 1,
    ResultTargetTable,
    ResultFieldCount,
    ResultSourceDatabase,
    ResultSourceTable,
    ResultValidFields,
    ResultRowCount,
    ResultSucceeded,
    ResultFailed,
    ResultDeleted,
};

// How many refused rows the closing message names; the grid and its export hold them all.
constexpr int kNamedRefusals = 20;

// Header style shared by every grid here, the sheet view's row and column headers included.
const QString kTitleStyle = QStringLiteral("QHeaderView::section { color: blue; }");

// Starts with zero rows and one column per title; row numbers are hidden and only one cell can be
// selected.
QTableWidget *newStringGrid(QWidget *parent, const char *name, const QStringList &titles)
{
    auto *grid = new QTableWidget(0, int(titles.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(titles);
    grid->horizontalHeader()->setStyleSheet(kTitleStyle);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    return grid;
}

// With editable false the cell loses ItemIsEditable; the mapping grid uses this to leave only the
// default column open, and only for fields no source fills.
QTableWidgetItem *centredCell(const QString &text, bool editable)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The caption is bold at 1.3 times its font's point size. The body gets stretch 1 so it takes the
// spare height. The page has no parent until the stacked widget adopts it.
QWidget *titledPage(const QString &title, QLayout *body)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *caption = new QLabel(title, page);
    QFont bold = caption->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    caption->setFont(bold);
    layout->addWidget(caption);
    layout->addLayout(body, 1);
    return page;
}

// The leading stretch pushes the buttons to the right. A widget inserted at index 0 later, as the
// export button is, lands before the stretch and so sits on the left.
QHBoxLayout *buttonRow(std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget *b : buttons)
        row->addWidget(b);
    return row;
}

} // namespace

// The sheet as the spreadsheet shows it: column letters above, row numbers to the left.
class TForm_LoadData::SheetModel : public QAbstractTableModel
{
public:
    // Holds a reference to the wizard's m_sheet, not a copy, so after m_sheet is replaced the view
    // only shows the new cells once reload is called.
    SheetModel(const SheetCells &cells, QObject *parent)
        : QAbstractTableModel(parent)
        , m_cells(cells)
    {
    }
    // An empty reset is enough because every query reads m_cells directly.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // At least one row and one column even for an empty sheet, so the view never collapses to
        // nothing.
        return parent.isValid() ? 0 : qMax(1, m_cells.rowCount());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : qMax(1, m_cells.columnCount());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // SheetCells is addressed from 1, so model cell (0, 0) reads text(1, 1).
        return m_cells.text(index.row() + 1, index.column() + 1);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return {};
        // Sections are shifted by one in both directions, so headers match the one-based numbering
        // the title row and refusals use.
        return orientation == Qt::Horizontal ? ColumnLetters(section + 1)
                                             : QString::number(section + 1);
    }

private:
    const SheetCells &m_cells;
};

// targetConnection is reused when the source is to share the target's connection. serverConnection
// only seeds the login editor.
TForm_LoadData::TForm_LoadData(QWidget *owner, QSqlTableModel *target,
    const QString &targetDatabase, const QString &targetTable, const QString &targetConnection,
    const QString &serverConnection)
    : QDialog(owner)
    , m_target(target)
    , m_targetDatabase(targetDatabase)
    , m_targetTable(targetTable)
    , m_targetConnection(targetConnection)
    , m_serverConnection(serverConnection)
{
    setObjectName(QStringLiteral("Form_LoadData"));
    setWindowTitle(QStringLiteral("导入数据"));
    // Default runners for the modal dialogs this wizard opens itself. Both are public members, so
    // they can be swapped before the pages are used.
    execDialog = [](QDialog &d) { return d.exec(); };
    // Yields the first chosen file, or an empty string on cancel or when nothing was chosen.
    execOpenDialog = [](QFileDialog &d) {
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
            ? d.selectedFiles().first()
            : QString();
    };
    // Target field names, in record order. They drive the mapping rows, the title-row guess and
    // the field count in the results.
    const QSqlRecord fields = m_target->record();
    for (int i = 0; i < fields.count(); ++i)
        m_fields << fields.fieldName(i);

    Label_Hint = new QLabel(QStringLiteral("目标数据库：") + targetDatabase + u'\n'
            + QStringLiteral("目标数据表：") + targetTable,
        this);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));

    auto *source = new QGroupBox(QStringLiteral("数据源"));
    RadioButton_xls = new QRadioButton(QStringLiteral("Excel文件"), source);
    RadioButton_xls->setObjectName(QStringLiteral("RadioButton_xls"));
    RadioButton_xls->setChecked(true);
    RadioButton_SQL = new QRadioButton(QStringLiteral("数据库"), source);
    RadioButton_SQL->setObjectName(QStringLiteral("RadioButton_SQL"));
    auto *fileLabel = new QLabel(QStringLiteral("文件名"), source);
    Edit_FileName = new QLineEdit(source);
    Edit_FileName->setObjectName(QStringLiteral("Edit_FileName"));
    Button_Browse = NewDialogButton(source, "Button_Browse", QStringLiteral("浏览..."));
    Button_Link = NewDialogButton(source, "Button_Link", QStringLiteral("连接"));
    CheckBox_Link = new QCheckBox(QStringLiteral("与目标数据库连接相同"), source);
    CheckBox_Link->setObjectName(QStringLiteral("CheckBox_Link"));
    auto *baseLabel = new QLabel(QStringLiteral("数据库"), source);
    ComboBox_Base = new QComboBox(source);
    ComboBox_Base->setObjectName(QStringLiteral("ComboBox_Base"));
    auto *tableLabel = new QLabel(QStringLiteral("数据表"), source);
    ComboBox_Table = new QComboBox(source);
    ComboBox_Table->setObjectName(QStringLiteral("ComboBox_Table"));
    for (QComboBox *c : { ComboBox_Base, ComboBox_Table })
        c->setMinimumWidth(240);
    auto *sourceGrid = new QGridLayout(source);
    sourceGrid->addWidget(RadioButton_xls, 0, 0, 1, 3);
    sourceGrid->addWidget(fileLabel, 1, 0);
    sourceGrid->addWidget(Edit_FileName, 1, 1);
    sourceGrid->addWidget(Button_Browse, 1, 2);
    sourceGrid->addWidget(RadioButton_SQL, 2, 0, 1, 3);
    sourceGrid->addWidget(Button_Link, 3, 0);
    sourceGrid->addWidget(CheckBox_Link, 3, 1, 1, 2);
    sourceGrid->addWidget(baseLabel, 4, 0);
    sourceGrid->addWidget(ComboBox_Base, 4, 1, 1, 2);
    sourceGrid->addWidget(tableLabel, 5, 0);
    sourceGrid->addWidget(ComboBox_Table, 5, 1, 1, 2);
    sourceGrid->setColumnStretch(1, 1);
    m_fileControls = { fileLabel, Edit_FileName, Button_Browse };
    m_baseControls
        = { baseLabel, tableLabel, ComboBox_Base, ComboBox_Table, Button_Link, CheckBox_Link };
    // Called once here so the enablement matches the sheet option being checked by default.
    RadioButton_SQLClick();
    Button_down1 = NewDialogButton(this, "Button_down1", QStringLiteral("下一步"));
    auto *page1 = new QVBoxLayout;
    page1->addWidget(source);
    page1->addStretch(1);
    page1->addLayout(buttonRow({ Button_down1 }));
    Panel_1 = titledPage(QStringLiteral("选择数据源"), page1);
    Panel_1->setObjectName(QStringLiteral("Panel_1"));

    TabSet_XLS = new QTabBar;
    TabSet_XLS->setObjectName(QStringLiteral("TabSet_XLS"));
    TabSet_XLS->setShape(QTabBar::RoundedSouth);
    TabSet_XLS->setExpanding(false);
    m_sheetModel = new SheetModel(m_sheet, this);
    StringGrid_XLS = new QTableView;
    StringGrid_XLS->setObjectName(QStringLiteral("StringGrid_XLS"));
    StringGrid_XLS->setModel(m_sheetModel);
    StringGrid_XLS->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid_XLS->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid_XLS->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid_XLS->verticalHeader()->setDefaultSectionSize(20);
    StringGrid_XLS->verticalHeader()->setMinimumWidth(24);
    StringGrid_XLS->horizontalHeader()->setStyleSheet(kTitleStyle);
    StringGrid_XLS->verticalHeader()->setStyleSheet(kTitleStyle);
    DBGrid_SQL = new QTableView;
    DBGrid_SQL->setObjectName(QStringLiteral("DBGrid_SQL"));
    DBGrid_SQL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_SQL->verticalHeader()->setDefaultSectionSize(20);
    Button_up2 = NewDialogButton(this, "Button_up2", QStringLiteral("上一步"));
    Button_down2 = NewDialogButton(this, "Button_down2", QStringLiteral("下一步"));
    auto *page2 = new QVBoxLayout;
    page2->setSpacing(0);
    page2->addWidget(StringGrid_XLS, 1);
    page2->addWidget(TabSet_XLS);
    page2->addWidget(DBGrid_SQL, 1);
    page2->addSpacing(6);
    page2->addLayout(buttonRow({ Button_up2, Button_down2 }));
    Panel_2 = titledPage(QStringLiteral("确定数据表及标题栏"), page2);
    Panel_2->setObjectName(QStringLiteral("Panel_2"));
    // Changing the sheet tab rereads that sheet. openWorkbook blocks this signal while it rebuilds
    // the tabs and calls copySheet once itself.
    connect(TabSet_XLS, &QTabBar::currentChanged, this, [this] { copySheet(); });

    StringGrid_FieldS = newStringGrid(this, "StringGrid_FieldS",
        { QStringLiteral("目标字段"), QStringLiteral("源字段"), QStringLiteral("缺省值") });
    StringGrid_FieldS->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Only edits in the default column flow back into m_mapping. showMapping blocks signals while
    // it rebuilds, so its own setItem calls never land here.
    connect(StringGrid_FieldS, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 2 && item->row() < m_mapping.size())
            m_mapping[item->row()].defaultValue = item->text();
    });
    Button_Insert = NewDialogButton(this, "Button_Insert", QStringLiteral("＋"));
    Button_Delete = NewDialogButton(this, "Button_Delete", QStringLiteral("－"));
    Button_MoveUp = NewDialogButton(this, "Button_MoveUp", QStringLiteral("∧"));
    Button_MoveDown = NewDialogButton(this, "Button_MoveDown", QStringLiteral("∨"));
    // Insert and Delete keep the selection on the same row. Move returns the row the entry moved
    // to, so the selection follows it.
    connect(Button_Insert, &QPushButton::clicked, this, [this] {
        editMapping([this](int row) {
            InsertSource(m_mapping, row);
            return row;
        });
    });
    connect(Button_Delete, &QPushButton::clicked, this, [this] {
        editMapping([this](int row) {
            DeleteSource(m_mapping, row);
            return row;
        });
    });
    connect(Button_MoveUp, &QPushButton::clicked, this,
        [this] { editMapping([this](int row) { return MoveSource(m_mapping, row, -1); }); });
    connect(Button_MoveDown, &QPushButton::clicked, this,
        [this] { editMapping([this](int row) { return MoveSource(m_mapping, row, 1); }); });
    auto *edits = new QVBoxLayout;
    for (QPushButton *b : { Button_Insert, Button_Delete, Button_MoveUp, Button_MoveDown }) {
        b->setFixedWidth(36);
        edits->addWidget(b);
    }
    edits->addStretch(1);
    Button_up3 = NewDialogButton(this, "Button_up3", QStringLiteral("上一步"));
    Button_down3 = NewDialogButton(this, "Button_down3", QStringLiteral("下一步"));
    auto *mappingRow = new QHBoxLayout;
    mappingRow->addWidget(StringGrid_FieldS, 1);
    mappingRow->addLayout(edits);
    auto *page3 = new QVBoxLayout;
    page3->addLayout(mappingRow, 1);
    page3->addLayout(buttonRow({ Button_up3, Button_down3 }));
    Panel_3 = titledPage(QStringLiteral("确定数据源与目标对应关系"), page3);
    Panel_3->setObjectName(QStringLiteral("Panel_3"));

    StringGrid_Re
        = newStringGrid(this, "StringGrid_Re", { QStringLiteral("项目"), QStringLiteral("数据") });
    // Ten rows, one per ResultRow value, because the enum's last value equals the count.
    StringGrid_Re->setRowCount(ResultDeleted);
    StringGrid_Re->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid_Re->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    StringGrid_Re->setColumnWidth(0, 110);
    const QStringList labels = { QStringLiteral("目标数据库"), QStringLiteral("目标数据表"),
        QStringLiteral("目标字段数"), QStringLiteral("源数据库"), QStringLiteral("源数据表"),
        QStringLiteral("有效字段数"), QStringLiteral("数据总行数"), QStringLiteral("导入成功"),
        QStringLiteral("导入失败"), QStringLiteral("清空删除") };
    // Label cells are blue on the button colour and cannot be selected; only the value column
    // shows results.
    for (int r = 0; r < labels.size(); ++r) {
        QTableWidgetItem *label = centredCell(labels[r], false);
        label->setForeground(Qt::blue);
        label->setBackground(palette().button());
        label->setFlags(label->flags() & ~Qt::ItemIsSelectable);
        StringGrid_Re->setItem(r, 0, label);
        StringGrid_Re->setItem(r, 1, centredCell({}, false));
    }
    // These three never change. The source rows are filled on leaving page three, and the counts
    // after the import runs.
    setResult(ResultTargetDatabase, targetDatabase);
    setResult(ResultTargetTable, targetTable);
    setResult(ResultFieldCount, QString::number(m_fields.size()));
    CheckBox_Clear = new QCheckBox(QStringLiteral("清空目标数据表"));
    CheckBox_Clear->setObjectName(QStringLiteral("CheckBox_Clear"));
    connect(CheckBox_Clear, &QCheckBox::clicked, this, &TForm_LoadData::CheckBox_ClearClick);
    Button_up4 = NewDialogButton(this, "Button_up4", QStringLiteral("上一步"));
    Button_Do = NewDialogButton(this, "Button_Do", QStringLiteral("完成"));
    StringGrid_Refused = newStringGrid(this, "StringGrid_Refused",
        { QStringLiteral("行号"), QStringLiteral("列"), QStringLiteral("原因") });
    StringGrid_Refused->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid_Refused->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    StringGrid_Refused->setColumnWidth(0, 60);
    StringGrid_Refused->setColumnWidth(1, 100);
    // Stays hidden until showRefused has rows to show.
    StringGrid_Refused->hide();
    Button_SaveRefused
        = NewDialogButton(this, "Button_SaveRefused", QStringLiteral("导出未导入的行..."));
    Button_SaveRefused->hide();
    connect(Button_SaveRefused, &QPushButton::clicked, this, [this] {
        // Exports whatever the refused grid currently holds.
        TForm_SaveAs dialog(this, StringGrid_Refused, QStringLiteral("未导入的行"));
        execDialog(dialog);
    });
    auto *page4 = new QVBoxLayout;
    page4->addWidget(StringGrid_Re, 1);
    page4->addWidget(StringGrid_Refused, 1);
    page4->addWidget(CheckBox_Clear);
    auto *page4Buttons = buttonRow({ Button_up4, Button_Do });
    page4Buttons->insertWidget(0, Button_SaveRefused);
    page4->addLayout(page4Buttons);
    Panel_4 = titledPage(QStringLiteral("完成"), page4);
    Panel_4->setObjectName(QStringLiteral("Panel_4"));

    Pages = new QStackedWidget(this);
    for (QWidget *page : { Panel_1, Panel_2, Panel_3, Panel_4 })
        Pages->addWidget(page);
    Button_Close = NewDialogButton(this, "Button_Close", QStringLiteral("关闭"));
    // Closes with result 1 whether or not an import ran.
    connect(Button_Close, &QPushButton::clicked, this, [this] { done(1); });
    connect(RadioButton_SQL, &QRadioButton::clicked, this, &TForm_LoadData::RadioButton_SQLClick);
    // Both radio buttons run the same handler, which reads both check states.
    connect(RadioButton_xls, &QRadioButton::clicked, this, &TForm_LoadData::RadioButton_SQLClick);
    connect(Button_Browse, &QPushButton::clicked, this, &TForm_LoadData::Button_BrowseClick);
    connect(Button_Link, &QPushButton::clicked, this, &TForm_LoadData::Button_LinkClick);
    // activated only fires on a user choice, which is why Button_LinkClick calls
    // ComboBox_BaseChange itself after filling the list.
    connect(ComboBox_Base, &QComboBox::activated, this, &TForm_LoadData::ComboBox_BaseChange);
    connect(Button_down1, &QPushButton::clicked, this, &TForm_LoadData::Button_down1Click);
    connect(Button_down2, &QPushButton::clicked, this, &TForm_LoadData::Button_down2Click);
    connect(Button_down3, &QPushButton::clicked, this, &TForm_LoadData::Button_down3Click);
    for (QPushButton *up : { Button_up2, Button_up3, Button_up4 })
        connect(up, &QPushButton::clicked, this, &TForm_LoadData::Button_upClick);
    connect(Button_Do, &QPushButton::clicked, this, &TForm_LoadData::Button_DoClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_Hint);
    layout->addWidget(Pages, 1);
    layout->addLayout(buttonRow({ Button_Close }));
    resize(640, 480);
    showPage(0);
}

// Members such as m_source are destroyed before QDialog's destructor deletes the child views.
// Detaching the grid first keeps it from pointing at the source's model past that point.
TForm_LoadData::~TForm_LoadData()
{
    DBGrid_SQL->setModel(nullptr);
}

// Builds the wizard on the stack. The target database comes from the group's main-database column,
// and the table name comes from the group and kind. exec runs the dialog and its result is
// returned.
int TForm_LoadData::CreateFor(QWidget *owner, TDataModule_Data &data, QSqlTableModel *target,
    const DbConnection &connection, const QString &group, int kind,
    const std::function<int(QDialog &)> &exec, const RecordCheck &check)
{
    TForm_LoadData wizard(owner, target, GetGroupInfo(data, group, GroupColumnMainDatabase),
        GroupTableBareName(group, kind), connection.connectionString(),
        data.BuildConnectionString({}, 0, -2));
    wizard.setRecordCheck(check);
    return exec(wizard);
}

int TForm_LoadData::currentPage() const
{
    return Pages->currentIndex();
}

// Every page switch re-applies the grid visibility from the radio buttons, so going back and
// changing the source shows the matching grid on page two.
void TForm_LoadData::showPage(int page)
{
    Pages->setCurrentIndex(page);
    const bool sheet = RadioButton_xls->isChecked();
    StringGrid_XLS->setVisible(sheet);
    TabSet_XLS->setVisible(sheet);
    DBGrid_SQL->setVisible(!sheet);
    // Tabs added while their page was hidden leave the layout with the empty bar's height.
    TabSet_XLS->updateGeometry();
}

// row is a ResultRow value, one-based; the matching item must already exist in the value column.
void TForm_LoadData::setResult(int row, const QString &text)
{
    StringGrid_Re->item(row - 1, 1)->setText(text);
}

// File controls follow the sheet option and database controls follow the database option, so
// exactly one group is usable.
void TForm_LoadData::RadioButton_SQLClick()
{
    for (QWidget *w : std::as_const(m_fileControls))
        w->setEnabled(RadioButton_xls->isChecked());
    for (QWidget *w : std::as_const(m_baseControls))
        w->setEnabled(RadioButton_SQL->isChecked());
}

// Starts in the folder of the current file name when there is one. A cancelled dialog leaves the
// edit unchanged.
void TForm_LoadData::Button_BrowseClick()
{
    QFileDialog dialog(this, QStringLiteral("打开"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Excel File (*.xls *.xlsx)"));
    if (!Edit_FileName->text().isEmpty())
        dialog.setDirectory(QFileInfo(Edit_FileName->text()).absolutePath());
    const QString file = execOpenDialog(dialog);
    if (!file.isEmpty())
        Edit_FileName->setText(file);
}

// The grid, both lists and the old connection are cleared before reconnecting, so nothing from an
// earlier server stays visible.
void TForm_LoadData::Button_LinkClick()
{
    DBGrid_SQL->setModel(nullptr);
    ComboBox_Base->clear();
    ComboBox_Table->clear();
    m_source.close();
    bool chosen = true;
    if (CheckBox_Link->isChecked()) {
        m_sourceConnection = m_targetConnection;
    } else {
        // The user names the server and login to read from; the program's own login is only
        // where the editor starts, its password is typed again.
        TForm_LoginConnection editor(
            m_sourceConnection.isEmpty() ? m_serverConnection : m_sourceConnection, this);
        // A cancelled editor keeps the previous connection string. The reconnect below then runs
        // without any message, since messages depend on chosen.
        chosen = execDialog(editor) == QDialog::Accepted;
        if (chosen)
            m_sourceConnection = editor.connectionString();
    }
    const bool connected = !m_sourceConnection.isEmpty() && m_source.connect(m_sourceConnection);
    if (chosen) {
        if (connected)
            notifier().information(QStringLiteral("数据库连接成功！"));
        else
            notifier().error(QStringLiteral("数据库连接失败！"));
    }
    if (!connected)
        return;
    // Databases are listed by similarity to the target database's name, and the most similar one
    // is preselected.
    const QStringList bases = SimilarityOrder(m_source.databases(), m_targetDatabase);
    ComboBox_Base->addItems(bases);
    ComboBox_Base->setCurrentIndex(SimilarItem(bases, m_targetDatabase, false));
    ComboBox_BaseChange();
}

// Refills the table list for the chosen database. It stays empty when no database is chosen.
void TForm_LoadData::ComboBox_BaseChange()
{
    ComboBox_Table->clear();
    const QString base = ComboBox_Base->currentText();
    if (base.isEmpty())
        return;
    const QStringList tables = SimilarityOrder(m_source.tables(base), m_targetTable);
    ComboBox_Table->addItems(tables);
    // sameBase is true when the chosen database has the target's name, compared without case, and
    // it is passed to SimilarItem.
    const bool sameBase = base.compare(m_targetDatabase, Qt::CaseInsensitive) == 0;
    ComboBox_Table->setCurrentIndex(SimilarItem(tables, m_targetTable, sameBase));
}

// Every call reopens the file, so pressing Next again picks up changes made to the workbook on
// disk. On failure m_workbookOpen stays false, which makes copySheet show an empty sheet.
bool TForm_LoadData::openWorkbook()
{
    m_workbook.close();
    m_workbookOpen = false;
    const QString file = Edit_FileName->text().trimmed();
    if (file.isEmpty() || !m_workbook.open(file)) {
        // The workbook's error text is appended after a carriage return only when a file was named
        // and the text is not empty.
        const QString why = file.isEmpty() ? QString() : m_workbook.errorText();
        notifier().error(
            QStringLiteral("打开文件失败！") + (why.isEmpty() ? QString() : u'\r' + why));
        return false;
    }
    m_workbookOpen = true;
    m_workbookFile = file;
    // The sheet name shown before is remembered so the same sheet is reselected if the new
    // workbook has it. If several tabs share the name, the last one wins; otherwise the first tab
    // is used.
    const QString previous = TabSet_XLS->tabText(TabSet_XLS->currentIndex());
    {
        const QSignalBlocker quiet(TabSet_XLS);
        while (TabSet_XLS->count() > 0)
            TabSet_XLS->removeTab(0);
        for (const QString &name : m_workbook.sheetNames())
            TabSet_XLS->addTab(name);
        int keep = 0;
        for (int i = 0; i < TabSet_XLS->count(); ++i)
            if (TabSet_XLS->tabText(i) == previous)
                keep = i;
        TabSet_XLS->setCurrentIndex(keep);
    }
    // Called directly because the blocked signals above kept currentChanged from doing so.
    copySheet();
    return true;
}

// read stays empty when no workbook is open or the bar has no tabs.
void TForm_LoadData::copySheet()
{
    SheetCells read;
    // A damaged sheet shows what was read before the damage; a refused one shows nothing.
    if (m_workbookOpen && TabSet_XLS->currentIndex() >= 0
        && !m_workbook.readSheet(TabSet_XLS->currentIndex(), read))
        notifier().error(QStringLiteral("读取工作表失败！\r") + m_workbook.errorText());
    // Only the visible cells are kept; titleRow, the source names and the import all read m_sheet.
    m_sheet = VisibleSheetCells(read);
    m_sheetModel->reload();
    StringGrid_XLS->resizeColumnsToContents();
    // Column widths are clamped to 64–240 pixels: a 300-pixel column shrinks to 240, and a
    // 20-pixel one grows to 64.
    for (int c = 0; c < m_sheetModel->columnCount(); ++c)
        StringGrid_XLS->setColumnWidth(c, qBound(64, StringGrid_XLS->columnWidth(c), 240));
    // PickTitleRow is one-based and the view is zero-based: a guess of row 3 selects view row 2.
    StringGrid_XLS->selectRow(PickTitleRow(m_sheet, m_fields) - 1);
}

// Title row, one-based, taken from the selected row in the sheet view. It falls back to 1 when
// nothing is selected.
int TForm_LoadData::titleRow() const
{
    const QModelIndex current = StringGrid_XLS->currentIndex();
    return current.isValid() ? current.row() + 1 : 1;
}

// Next from page one. On the database path it needs a live connection plus a database and a table.
void TForm_LoadData::Button_down1Click()
{
    if (RadioButton_xls->isChecked()) {
        if (!openWorkbook())
            return;
    } else {
        const QString base = ComboBox_Base->currentText();
        const QString table = ComboBox_Table->currentText();
        if (!m_source.isConnected() || base.isEmpty() || table.isEmpty()) {
            notifier().error(QStringLiteral("请先连接数据库，再选择数据库和数据表！"));
            return;
        }
        // Detached before openTable so the grid never shows a model that opening a new table may
        // replace.
        DBGrid_SQL->setModel(nullptr);
        if (!m_source.openTable(base, table)) {
            notifier().error(
                QStringLiteral("数据表读取失败，请选择其他数据表！\r") + m_source.lastError());
            return;
        }
        DBGrid_SQL->setModel(m_source.model());
        FitGridToText(DBGrid_SQL);
    }
    showPage(1);
}

// On the sheet path the source names are the title row's cells, one per column, read left to
// right. Rebuilding here discards any mapping edits made on an earlier visit to page three.
void TForm_LoadData::Button_down2Click()
{
    QStringList sources;
    if (RadioButton_xls->isChecked()) {
        const int row = titleRow();
        for (int c = 1; c <= m_sheet.columnCount(); ++c)
            sources << m_sheet.text(row, c);
    } else if (m_source.model()) {
        sources = QueryImportSource(*m_source.model()).columnNames();
    }
    m_mapping = MappingFor(m_fields, sources);
    AutoMatch(m_mapping);
    showMapping(0);
    showPage(2);
}

// Rebuilds every row from m_mapping. current is selected in the source column only when it is a
// valid row.
void TForm_LoadData::showMapping(int current)
{
    const QSignalBlocker quiet(StringGrid_FieldS);
    StringGrid_FieldS->setRowCount(int(m_mapping.size()));
    for (int r = 0; r < m_mapping.size(); ++r) {
        const MappingRow &row = m_mapping[r];
        StringGrid_FieldS->setItem(r, 0, centredCell(row.target, false));
        StringGrid_FieldS->setItem(r, 1, centredCell(row.source, false));
        // A default only fills a field that no source column fills.
        StringGrid_FieldS->setItem(
            r, 2, centredCell(row.defaultValue, !row.target.isEmpty() && row.source.isEmpty()));
    }
    if (current >= 0 && current < m_mapping.size())
        StringGrid_FieldS->setCurrentCell(current, 1);
}

// Does nothing without a current row. change returns the row to select afterwards, and a row out
// of range leaves no selection.
void TForm_LoadData::editMapping(const std::function<int(int row)> &change)
{
    const int row = StringGrid_FieldS->currentRow();
    if (row < 0)
        return;
    showMapping(change(row));
}

// Only rows with both a target and a source count as valid; a default alone does not.
void TForm_LoadData::Button_down3Click()
{
    int valid = 0;
    for (const MappingRow &row : std::as_const(m_mapping))
        if (!row.target.isEmpty() && !row.source.isEmpty())
            ++valid;
    if (RadioButton_xls->isChecked()) {
        setResult(ResultSourceDatabase, m_workbookFile);
        setResult(ResultSourceTable, TabSet_XLS->tabText(TabSet_XLS->currentIndex()));
        // Rows below the title row: 101 sheet rows with the title on row 1 give 100. An empty
        // sheet gives 0 - 1, which qMax raises to 0.
        setResult(ResultRowCount, QString::number(qMax(0, m_sheet.rowCount() - titleRow())));
    } else {
        setResult(ResultSourceDatabase, ComboBox_Base->currentText());
        setResult(ResultSourceTable, ComboBox_Table->currentText());
        setResult(
            ResultRowCount, QString::number(m_source.model() ? m_source.model()->rowCount() : 0));
    }
    setResult(ResultValidFields, QString::number(valid));
    showPage(3);
}

// Never goes below the first page.
void TForm_LoadData::Button_upClick()
{
    showPage(qMax(0, currentPage() - 1));
}

// Ticking is undone unless the user confirms. Unticking needs no confirmation.
void TForm_LoadData::CheckBox_ClearClick()
{
    if (CheckBox_Clear->isChecked()
        && !notifier().confirm(
            QStringLiteral("确定清空目标数据表吗？数据将无法恢复！"), MsgIcon::Warning))
        CheckBox_Clear->setChecked(false);
}

// Asks for confirmation first, then reads back the names written to the result grid on page three
// rather than the live controls.
void TForm_LoadData::Button_DoClick()
{
    if (!notifier().confirm(QStringLiteral("确定导入数据吗？"), MsgIcon::Warning))
        return;
    // row is a ResultRow value, so one is subtracted to reach the grid row.
    auto text = [this](int row) { return StringGrid_Re->item(row - 1, 1)->text(); };
    // Names compare as the database compares them.
    if (RadioButton_SQL->isChecked()
        && text(ResultSourceDatabase).compare(text(ResultTargetDatabase), Qt::CaseInsensitive) == 0
        && text(ResultSourceTable).compare(text(ResultTargetTable), Qt::CaseInsensitive) == 0) {
        notifier().error(QStringLiteral("源数据与目标数据相同！"));
        return;
    }
    // Counters show 0 while the import runs. pump is handed to ImportRecords, which can call it to
    // let Qt process pending events.
    setResult(ResultSucceeded, QStringLiteral("0"));
    setResult(ResultFailed, QStringLiteral("0"));
    const auto pump = [] { QApplication::processEvents(); };
    ImportCounts counts;
    // If the database path has no model, counts keeps its defaults.
    if (RadioButton_xls->isChecked()) {
        counts = ImportRecords(*m_target, m_mapping, SheetImportSource(m_sheet, titleRow()),
            CheckBox_Clear->isChecked(), pump, m_check);
    } else if (m_source.model()) {
        counts = ImportRecords(*m_target, m_mapping, QueryImportSource(*m_source.model()),
            CheckBox_Clear->isChecked(), pump, m_check);
    }
    setResult(ResultSucceeded, QString::number(counts.succeeded));
    setResult(ResultFailed, QString::number(counts.failed));
    // A negative deleted count is shown as an empty cell rather than a number.
    setResult(ResultDeleted, counts.deleted < 0 ? QString() : QString::number(counts.deleted));
    showRefused(counts.refused);
    // An error text replaces the summary message; the grids are updated either way.
    if (!counts.error.isEmpty())
        notifier().error(counts.error);
    else
        notifier().information(ImportSummary(counts));
}

// With 25 refusals, the first 20 are named, each with its row, its column when one is given, and
// its reason. A closing line then reports 5 more and points to the export button.
QString TForm_LoadData::ImportSummary(const ImportCounts &counts)
{
    QString text = QStringLiteral("数据导入完毕！\r");
    if (counts.deleted >= 0)
        text += QStringLiteral("清空删除：%1  ").arg(counts.deleted);
    text += QStringLiteral("导入成功：%1  导入失败：%2").arg(counts.succeeded).arg(counts.failed);
    if (counts.refused.isEmpty())
        return text;
    text += QStringLiteral("\r\r未导入的行：");
    for (qsizetype i = 0; i < qMin<qsizetype>(counts.refused.size(), kNamedRefusals); ++i) {
        const ImportRefusal &r = counts.refused[i];
        text += QStringLiteral("\r第%1行").arg(r.row);
        if (!r.column.isEmpty())
            text += QStringLiteral("，“%1”列").arg(r.column);
        text += QStringLiteral("：") + r.reason;
    }
    if (counts.refused.size() > kNamedRefusals)
        text += QStringLiteral("\r另有%1行未列出，请用“导出未导入的行...”保存全部。")
                    .arg(counts.refused.size() - kNamedRefusals);
    return text;
}

// Resetting to zero rows first drops the old items before the grid is sized for the new list.
void TForm_LoadData::showRefused(const QList<ImportRefusal> &refused)
{
    StringGrid_Refused->setRowCount(0);
    StringGrid_Refused->setRowCount(int(refused.size()));
    for (int i = 0; i < refused.size(); ++i) {
        StringGrid_Refused->setItem(i, 0, centredCell(QString::number(refused[i].row), false));
        StringGrid_Refused->setItem(i, 1, centredCell(refused[i].column, false));
        // The reason column stays left-aligned but, like the others, cannot be edited.
        auto *reason = new QTableWidgetItem(refused[i].reason);
        reason->setFlags(reason->flags() & ~Qt::ItemIsEditable);
        StringGrid_Refused->setItem(i, 2, reason);
    }
    // The grid and its export button appear only when there is something to show or save.
    StringGrid_Refused->setVisible(!refused.isEmpty());
    Button_SaveRefused->setVisible(!refused.isEmpty());
}

} // namespace zendrik
