/*
 * Exports the rows a grid shows to an .xlsx workbook, either into a temporary folder for the
 * spreadsheet program to open or into a file the user names. The dialog turns its choice into a
 * file name, which is empty for "open in Excel", and passes it to ExportToExcel. ExportToExcel
 * gathers the visible columns in on-screen order, wraps the unhidden rows in GridRows and fills a
 * WorkbookExport with the columns and fonts. It then writes the workbook under a ProgressJob.
 * openWorkbook and execSaveDialog are assignable, so what opens the workbook and how the save
 * dialog runs can be swapped out.
 */
#include "core/ui/export/ExportDialog.h"

#include "common/seams/Notifier.h"
#include "common/ui/Documents.h"
#include "common/ui/FieldFormat.h"
#include "core/workbooks/WorkbookExport.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/mainwindow/ProgressWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace zendrik
{

namespace
{

int excelAlignment(Qt::Alignment alignment)
{
    // Only the horizontal bits count. Left and right map directly, and everything else, including
    // no alignment, maps to xlCenter.
    switch (alignment & Qt::AlignHorizontal_Mask) {
    case Qt::AlignLeft:
        return xlLeft;
    case Qt::AlignRight:
        return xlRight;
    default:
        return xlCenter;
    }
}

double pointSize(const QFont &font)
{
    // A font sized in pixels has no point size, so pixels are scaled by 0.75. For example, 16 px
    // gives 12.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
}

// The rows as the grid shows them: its order, without the rows a filter hides.
class GridRows : public WorkbookRows
{
public:
    // Rows are taken once, in model order, when the object is built. Rows hidden in the grid are
    // left out, so later changes to the grid are not seen.
    GridRows(QTableView *grid, const QList<int> &modelColumns)
        : m_grid(grid)
        , m_columns(modelColumns)
        , m_formats(qobject_cast<FieldFormatDelegate *>(grid->itemDelegate()))
    {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (!grid->isRowHidden(r))
                m_rows << r;
    }

    int count() const override { return int(m_rows.size()); }
    // row and column are positions within the export, not model positions. index() translates
    // both, through m_rows and m_columns.
    QVariant value(int row, int column) const override
    {
        return index(row, column).data(Qt::DisplayRole);
    }
    QString displayText(int row, int column) const override
    {
        const QModelIndex at = index(row, column);
        const QVariant v = at.data(Qt::DisplayRole);
        // With a FieldFormatDelegate that has an entry for the model column, text is formatted by
        // the field's own display rule. Otherwise the column's delegate is used, then the view's
        // delegate, then plain toString().
        if (m_formats && at.column() < m_formats->columns().size())
            return FieldDisplayText(v, m_formats->columns().at(at.column()));
        auto *delegate
            = qobject_cast<QStyledItemDelegate *>(m_grid->itemDelegateForColumn(at.column()));
        if (!delegate)
            delegate = qobject_cast<QStyledItemDelegate *>(m_grid->itemDelegate());
        return delegate ? delegate->displayText(v, m_grid->locale()) : v.toString();
    }
    // Unlike value() and displayText(), this takes a model column. It returns null without a
    // FieldFormatDelegate or beyond its list.
    const FieldDisplay *display(int modelColumn) const
    {
        return m_formats && modelColumn < m_formats->columns().size()
            ? &m_formats->columns().at(modelColumn)
            : nullptr;
    }

private:
    QModelIndex index(int row, int column) const
    {
        return m_grid->model()->index(m_rows.at(row), m_columns.at(column));
    }

    QTableView *m_grid;
    QList<int> m_columns;
    FieldFormatDelegate *m_formats;
    QList<int> m_rows;
};

QString fileSafe(const QString &title)
{
    QString name = title;
    // Slashes and NUL characters become underscores, so "A/B" gives "A_B".
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    // A blank title falls back to "Zendrik". Any other title is returned with its surrounding
    // spaces kept.
    return name.trimmed().isEmpty() ? QStringLiteral("Zendrik") : name;
}

// Folders of workbooks handed to the spreadsheet program, which may still read them: they go
// when the program ends.
std::vector<std::unique_ptr<QTemporaryDir>> &openedWorkbookFolders()
{
    // The folders live until static destruction at program exit, where each QTemporaryDir removes
    // its folder.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    return folders;
}

} // namespace

// The opener is a static reference that can be reassigned. By default it hands the path to
// OpenDocumentFile.
std::function<DocumentResult(const QString &)> &TForm_SaveAs::openWorkbook()
{
    static std::function<DocumentResult(const QString &)> opener
        = [](const QString &path) { return OpenDocumentFile(path); };
    return opener;
}

QString TForm_SaveAs::ExportFilePath(const QString &typed)
{
    const QString path = WorkbookFilePath(typed);
    // Empty and absolute paths come back as WorkbookFilePath returns them.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    // A bare name goes where the user keeps documents, not into whatever folder we run in.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // If the Documents folder is unknown or cannot be created, the home folder is used instead.
    // For example, "data.xlsx" becomes the full path of "data.xlsx" in that folder.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    return QDir(folder).absoluteFilePath(path);
}

TForm_SaveAs::TForm_SaveAs(QWidget *owner, QTableView *grid, const QString &title)
    : QDialog(owner)
    , m_grid(grid)
    , m_title(title)
{
    setObjectName(QStringLiteral("Form_SaveAs"));
    setWindowTitle(QStringLiteral("导出数据"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);

    ComboBox_XX = new QComboBox(this);
    ComboBox_XX->setObjectName(QStringLiteral("ComboBox_XX"));
    // Index 0 opens a temporary copy and index 1 saves to the typed file. Button_EnterClick relies
    // on this order.
    ComboBox_XX->addItems(
        { QStringLiteral("在Excel中打开"), QStringLiteral("导出数据到Excel文件") });
    CheckBox_Format = new QCheckBox(QStringLiteral("按数据显示格式导出"), this);
    CheckBox_Format->setObjectName(QStringLiteral("CheckBox_Format"));
    Edit_FileName = new QLineEdit(this);
    Edit_FileName->setObjectName(QStringLiteral("Edit_FileName"));
    Edit_FileName->setText(title + QStringLiteral(".xlsx"));
    Button_Browse = new QPushButton(QStringLiteral("浏览..."), this);
    Button_Browse->setObjectName(QStringLiteral("Button_Browse"));
    Button_Enter = new QPushButton(QStringLiteral("确定"), this);
    Button_Enter->setObjectName(QStringLiteral("Button_Enter"));
    Button_Enter->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));

    SaveDialog_As = new QFileDialog(this);
    SaveDialog_As->setObjectName(QStringLiteral("SaveDialog_As"));
    SaveDialog_As->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog_As->setDefaultSuffix(QStringLiteral("xlsx"));
    SaveDialog_As->setNameFilter(QStringLiteral("Excel File (*.xlsx)"));
    SaveDialog_As->selectFile(QStringLiteral("石灰石进料记录.xlsx"));
    // The default runs the dialog modally and gives the first chosen file, or an empty string when
    // cancelled.
    execSaveDialog = [](QFileDialog &d) {
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
            ? d.selectedFiles().constFirst()
            : QString();
    };

    auto *grid_ = new QGridLayout;
    grid_->addWidget(new QLabel(QStringLiteral("方式："), this), 0, 0);
    grid_->addWidget(ComboBox_XX, 0, 1, 1, 2);
    grid_->addWidget(CheckBox_Format, 1, 1, 1, 2);
    grid_->addWidget(new QLabel(QStringLiteral("文件名："), this), 2, 0);
    grid_->addWidget(Edit_FileName, 2, 1);
    grid_->addWidget(Button_Browse, 2, 2);
    grid_->setColumnMinimumWidth(1, 260);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_Enter);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button_Browse, &QPushButton::clicked, this, &TForm_SaveAs::Button_BrowseClick);
    connect(Button_Enter, &QPushButton::clicked, this, &TForm_SaveAs::Button_EnterClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_SaveAs::Button_BrowseClick()
{
    // A cancelled choice leaves the typed file name unchanged.
    const QString chosen = execSaveDialog(*SaveDialog_As);
    if (!chosen.isEmpty())
        Edit_FileName->setText(chosen);
}

void TForm_SaveAs::Button_EnterClick()
{
    // The path is resolved even when opening in Excel, then cleared. An empty fileName is what
    // tells ExportToExcel to use a temporary folder.
    QString fileName = ExportFilePath(Edit_FileName->text());
    if (ComboBox_XX->currentIndex() == 0)
        fileName.clear();
    const QString written
        = ExportToExcel(this, m_grid, m_title, fileName, CheckBox_Format->isChecked());
    // A message appears only when saving to a file produced a path. The dialog closes whatever the
    // export returned.
    if (!fileName.isEmpty() && !written.isEmpty())
        notifier().information(
            QStringLiteral("数据已导出到文件：\n%1").arg(QDir::toNativeSeparators(written)));
    accept();
}

QString TForm_SaveAs::ExportToExcel(QWidget *owner, QTableView *grid, const QString &title,
    const QString &fileName, bool displayFormat)
{
    // A grid without columns has nothing open behind it.
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    // A null grid, or a model without columns, returns an empty path before any folder or file is
    // touched.
    if (!model || model->columnCount() == 0)
        return {};

    WorkbookExport request;
    request.title = title;
    request.displayFormat = displayFormat;
    QList<int> modelColumns;
    QHeaderView *header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Columns follow the header's visual order. Hidden columns are dropped only when exporting
        // in display format.
        const int c = header->logicalIndex(visual);
        if (displayFormat && grid->isColumnHidden(c))
            continue;
        modelColumns << c;
    }
    GridRows rows(grid, modelColumns);
    for (const int c : std::as_const(modelColumns)) {
        WorkbookColumn column;
        column.label = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        column.field = GridFieldName(grid, c);
        // The pixel width is divided by 9 as an integer, so 90 px gives 9 and 8 px gives 0.
        column.width = grid->columnWidth(c) / 9;
        column.kind = GridFieldKind(grid, c);
        // Alignment is set only for columns with a field display rule, and durations are always
        // right-aligned.
        if (const FieldDisplay *d = rows.display(c))
            column.alignment = d->duration ? xlRight : excelAlignment(d->alignment);
        request.columns << column;
    }
    request.fonts.name = grid->font().family();
    request.fonts.size = pointSize(grid->font());
    request.fonts.titleName = header->font().family();
    request.fonts.titleSize = pointSize(header->font());
    // QRgb holds alpha in its top byte, and the mask keeps only the red, green and blue bytes.
    request.fonts.titleColor = header->palette().color(QPalette::ButtonText).rgb() & 0xFFFFFF;

    if (fileName.isEmpty()) {
        auto folder = std::make_unique<QTemporaryDir>(
            QDir::temp().filePath(QStringLiteral("Zendrik-XXXXXX")));
        if (!folder->isValid()) {
            notifier().error(
                QStringLiteral("无法建立临时文件夹，请选择“导出数据到Excel文件”保存数据！"));
            return {};
        }
        // The folder is stored in the static list before the export runs. It stays until exit even
        // when writing fails.
        request.path = QDir(folder->path()).filePath(fileSafe(title) + QStringLiteral(".xlsx"));
        openedWorkbookFolders().push_back(std::move(folder));
    } else {
        request.path = WorkbookFilePath(fileName);
        // The workbook writer cannot open a workbook that is there to add a sheet, and one
        // rebuilt from what the reader sees would lose its formats, formulas and charts: the
        // file is replaced, and only when the user says so.
        if (QFileInfo::exists(request.path)
            && !notifier().confirm(QStringLiteral("文件“%1”已存在，是否覆盖？").arg(request.path),
                MsgIcon::Question, MsgButtons::YesNo))
            return {};
    }

    // The ProgressJob lives only inside the block, so it has ended before any error is shown. If
    // it does not start, nothing is written.
    WorkbookExportResult result;
    {
        ProgressJob job(owner);
        if (!job.started())
            return {};
        const bool updates = grid->updatesEnabled();
        // Repaints are switched off while the model is read, then set back to what they were
        // rather than simply switched on.
        grid->setUpdatesEnabled(false);
        result = ExportToWorkbook(request, rows, job.sink());
        if (grid)
            grid->setUpdatesEnabled(updates);
    }
    if (!result.saved) {
        notifier().error(result.error);
        return {};
    }
    // A copy only to be looked at is the user's alone, like the folder it lies in.
    if (fileName.isEmpty())
        QFile::setPermissions(request.path, QFile::ReadOwner | QFile::WriteOwner);
    // Only a temporary copy is opened. Any opener result other than NoProgram is passed over, and
    // the path is returned either way.
    if (fileName.isEmpty() && openWorkbook()(request.path) == DocumentResult::NoProgram)
        notifier().error(QStringLiteral(
            "没有可以打开Excel工作簿（.xlsx）的程序。\n请安装LibreOffice Calc等电子表格程序，"
            "或选择“导出数据到Excel文件”把数据保存为文件。"));
    return request.path;
}

} // namespace zendrik
