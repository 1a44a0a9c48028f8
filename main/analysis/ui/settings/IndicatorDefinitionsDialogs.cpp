/*
 * Builds three small modal dialogs, each closed by the same right-aligned OK/Cancel row that
 * okCancel makes. TForm_AddField reads a group name from a line edit, and TForm_DropField offers a
 * fixed list of group names to pick one from. TForm_ColVisible mirrors the shown and hidden
 * columns of a table view as check boxes. The first two hand their result back through fieldName
 * and selected after the dialog is accepted, while the column dialog writes its ticks onto the
 * grid itself in accept.
 */
#include "analysis/ui/settings/IndicatorDefinitionsDialogs.h"

#include "core/ui/widgets/GridRoutines.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Creates both buttons as children of the dialog and hands them back through the reference
// parameters, so each dialog's Button_OK and Button_Cancel fields are set by this call. OK is the
// default button, so Enter accepts the dialog.
QHBoxLayout *okCancel(QDialog *d, QPushButton *&ok, QPushButton *&cancel)
{
    ok = new QPushButton(QStringLiteral("确定"), d);
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("取消"), d);
    cancel->setObjectName(QStringLiteral("Button_Cancel"));
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

TForm_AddField::TForm_AddField(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("Form_AddField"));
    setWindowTitle(QStringLiteral("新增组名称"));
    Edit_FieldName = new QLineEdit(this);
    Edit_FieldName->setObjectName(QStringLiteral("Edit_FieldName"));
    // Trimming on editingFinished shows the user the name that will be used; fieldName trims
    // again, so its result does not depend on whether this signal has fired.
    connect(Edit_FieldName, &QLineEdit::editingFinished, this,
        [this] { Edit_FieldName->setText(Edit_FieldName->text().trimmed()); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Edit_FieldName);
    layout->addLayout(okCancel(this, Button_OK, Button_Cancel));
}

QString TForm_AddField::fieldName() const
{
    return Edit_FieldName->text().trimmed();
}

TForm_DropField::TForm_DropField(QWidget *owner, const QStringList &groups)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("Form_DropField"));
    setWindowTitle(QStringLiteral("删除组选择"));
    ListBox_Drop = new QListWidget(this);
    ListBox_Drop->setObjectName(QStringLiteral("ListBox_Drop"));
    ListBox_Drop->addItems(groups);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListBox_Drop, 1);
    layout->addLayout(okCancel(this, Button_OK, Button_Cancel));
}

QString TForm_DropField::selected() const
{
    const QListWidgetItem *item = ListBox_Drop->currentItem();
    // currentItem can stay set while nothing is selected, so the item must also be selected. An
    // empty list or no choice gives an empty string, and the editor's drop handler then does
    // nothing.
    return item && item->isSelected() ? item->text() : QString();
}

TForm_ColVisible::TForm_ColVisible(QWidget *owner, QTableView *grid)
    : QDialog(owner)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("Form_ColVisible"));
    setWindowTitle(QStringLiteral("显示/隐藏列"));
    CheckListBox_Col = new QListWidget(this);
    CheckListBox_Col->setObjectName(QStringLiteral("CheckListBox_Col"));
    // Labels use the model's field names when the grid shows a GridModel, and the horizontal
    // header text otherwise; list row i stands for grid column i, which accept relies on.
    const auto *model = qobject_cast<const GridModel *>(grid->model());
    // The model is checked on each pass, so a grid without a model gives an empty list.
    for (int c = 0; grid->model() && c < grid->model()->columnCount(); ++c) {
        auto *item = new QListWidgetItem(
            model ? model->fieldName(c) : grid->model()->headerData(c, Qt::Horizontal).toString(),
            CheckListBox_Col);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(grid->isColumnHidden(c) ? Qt::Unchecked : Qt::Checked);
    }
    Button_All = new QPushButton(QStringLiteral("全选"), this);
    Button_All->setObjectName(QStringLiteral("Button_All"));
    Button_UnAll = new QPushButton(QStringLiteral("反选"), this);
    Button_UnAll->setObjectName(QStringLiteral("Button_UnAll"));
    for (QPushButton *b : { Button_All, Button_UnAll })
        connect(b, &QPushButton::clicked, this, [this, b] { Button_UnAllClick(b); });
    // The two selection buttons are inserted before the stretch, at the start of the shared
    // OK/Cancel row.
    QHBoxLayout *buttons = okCancel(this, Button_OK, Button_Cancel);
    buttons->insertWidget(0, Button_UnAll);
    buttons->insertWidget(0, Button_All);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CheckListBox_Col, 1);
    layout->addLayout(buttons);
}

void TForm_ColVisible::Button_UnAllClick(QObject *sender)
{
    for (int i = 0; i < CheckListBox_Col->count(); ++i) {
        QListWidgetItem *item = CheckListBox_Col->item(i);
        // For Button_All every item ends checked; for the other button a checked item becomes
        // unchecked, and an unchecked or partly checked one becomes checked.
        const bool on = sender == Button_All || item->checkState() != Qt::Checked;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void TForm_ColVisible::accept()
{
    // Only accept touches the grid, so cancelling leaves every column as it was.
    for (int i = 0; i < CheckListBox_Col->count(); ++i)
        m_grid->setColumnHidden(i, CheckListBox_Col->item(i)->checkState() != Qt::Checked);
    QDialog::accept();
}

} // namespace zendrik
