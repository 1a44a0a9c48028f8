/*
 * Hosts the editor for one group's indicator definitions table. TForm_SetTarget shows the rows in
 * a grid through a StoredRowsModel that holds edits until Post validates and submits them;
 * DefinitionDelegate supplies typed editors and pick lists, and FloatingPanel gives movable,
 * resizable panes for statement text and for copying indicators from another group. FormCreate
 * opens the connection and model and runs again after a column is added or dropped and after an
 * import; closeRows must come first so nothing stays bound to the old table. Leaving a dirty row
 * posts it, and leaving a column may fill names from point attributes. m_inCellChange keeps the
 * cell moves the code makes itself from starting these steps again, and m_insertedRows tracks
 * unsaved inserts by model row.
 */
#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"

#include "analysis/generation/TargetDefinitions.h"
#include "analysis/ui/settings/IndicatorDefinitionsDialogs.h"
#include "analysis/ui/settings/ScoreTableDialog.h"
#include "common/db/ColumnWidths.h"
#include "common/db/SqlRoutines.h"
#include "common/db/StoredRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/NumberText.h"
#include "common/text/TextRoutines.h"
#include "common/ui/ToolBarImages.h"
#include "common/ztaccess/Unit_ZTapi.h"
#include "core/groups/GroupTables.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/TitledGridModel.h"
#include "core/ui/import/ImportWizard.h"
#include "core/ui/export/ExportDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kOrder = QStringLiteral("序号");
const QString kPurpose = QStringLiteral("用途");
const QString kClass = QStringLiteral("统计过程");
const QString kFormula = QStringLiteral("指标计算");
const QString kName = QStringLiteral("指标名称");
const QString kUnit = QStringLiteral("单位");
const QString kCondition = QStringLiteral("条件计算");
const QString kConditionName = QStringLiteral("条件名称");
const QString kScoring = QStringLiteral("计分方法");
const QString kScoreText = QStringLiteral("分数计算");
const QString kState = QStringLiteral("状态分析");

// Widths of the editor's columns; every column is shown and editable.
const QStringList kLayoutNames = { kOrder, kPurpose, kClass, kFormula, kName, kCondition,
    kConditionName, kScoreText, kState, QStringLiteral("备注") };
// Paired by position with kLayoutNames, so both lists must keep the same length and order; the
// same pair lays out both the editor grid and the copy-source grid.
const QList<int> kLayoutCodes = { 503, 703, 603, 1803, 1603, 1803, 1203, 1603, 1803, 1503 };

// These columns stay visible in the brief view of the copy-source grid.
const QStringList kBriefColumns = { kOrder, kFormula, kName, kState };

} // namespace

// The panel is filled with the palette's highlight colour. Mouse tracking lets moves without a
// pressed button reach mouseMoveEvent, which sets the resize cursors.
FloatingPanel::FloatingPanel(QWidget *parent)
    : QFrame(parent)
{
    setMouseTracking(true);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    setPalette(p);
}

// Returns a zone tag: 1 or 2 for the left or right border, 3 or 6 for the top or bottom, their sum
// for a corner, and 0 inside. The border is at most 4 pixels and at most a third of each side. For
// a 360 by 180 panel the border is 4, so the point (358, 2) gives 2 + 3 = 5, the top-right corner.
int FloatingPanel::BorderZone(const QSize &size, const QPoint &at)
{
    const int border = qMin(4, qMin(size.width() / 3, size.height() / 3));
    int tag = 0;
    if (at.x() < border)
        tag += 1;
    else if (at.x() >= size.width() - border)
        tag += 2;
    if (at.y() < border)
        tag += 3;
    else if (at.y() >= size.height() - border)
        tag += 6;
    return tag;
}

void FloatingPanel::mouseMoveEvent(QMouseEvent *event)
{
    // While the left button is held, each move is measured from the press position and applied to
    // the geometry saved at the press, so offsets do not add up from move to move.
    if (m_dragging) {
        const QPoint d = event->globalPosition().toPoint() - m_pressed;
        QRect g = m_startGeometry;
        if (m_tag == 0) {
            g.translate(d);
        } else {
            // The tag splits back into its parts: tag 7 gives h = 1 and v = 2, so the left and
            // bottom edges follow the mouse, while tag 0 moves the whole panel.
            const int h = m_tag % 3, v = m_tag / 3;
            if (h == 1)
                g.setLeft(g.left() + d.x());
            if (h == 2)
                g.setRight(g.right() + d.x());
            if (v == 1)
                g.setTop(g.top() + d.y());
            if (v == 2)
                g.setBottom(g.bottom() + d.y());
        }
        // A change that would make the panel narrower than 40 or lower than 30 pixels is dropped
        // whole, so the panel stops at that size.
        if (g.width() >= 40 && g.height() >= 30)
            setGeometry(g);
        return;
    }
    // Without a drag the tag is recomputed on each move and kept in m_tag, so the next press
    // decides between moving and resizing.
    m_tag = BorderZone(size(), event->position().toPoint());
    switch (m_tag) {
    case 1:
    case 2:
        setCursor(Qt::SizeHorCursor);
        break;
    case 3:
    case 6:
        setCursor(Qt::SizeVerCursor);
        break;
    case 4:
    case 8:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case 5:
    case 7:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        unsetCursor();
    }
}

void FloatingPanel::mousePressEvent(QMouseEvent *event)
{
    raise();
    // Any button raises the panel, but only the left one starts a drag; the press point and
    // geometry are the base for every later move.
    m_dragging = event->button() == Qt::LeftButton;
    m_pressed = event->globalPosition().toPoint();
    m_startGeometry = geometry();
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

// Maps a field name, compared without case, to the fixed list its editor offers; null means the
// field has no pick list. The grid's event filter also uses this to decide whether Space drops a
// list down.
const QStringList *DefinitionDelegate::PickList(const QString &field)
{
    if (field.compare(kPurpose, Qt::CaseInsensitive) == 0)
        return &TargetPurposes();
    if (field.compare(QStringLiteral("统计方法"), Qt::CaseInsensitive) == 0)
        return &TargetStatisticMethods();
    if (field.compare(kScoring, Qt::CaseInsensitive) == 0)
        return &TargetScoringMethods();
    return nullptr;
}

namespace
{

// Gives the field name when the model is a GridModel and the horizontal header text otherwise, so
// the delegate works on a grid with any model.
QString fieldOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const GridModel *>(index.model());
    return model ? model->fieldName(index.column())
                 : index.model()->headerData(index.column(), Qt::Horizontal).toString();
}

} // namespace

// Boolean columns keep the base delegate's editor. A field with a pick list gets an editable
// combo, so text outside the list can still be typed, and any other field gets a line edit; both
// pass through limitEditor with the cell's index.
QWidget *DefinitionDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const FieldKind kind = columns().value(index.column()).kind;
    if (kind == FieldKind::Boolean)
        return FieldFormatDelegate::createEditor(parent, option, index);
    if (const QStringList *list = PickList(fieldOf(index))) {
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems(*list);
        limitEditor(combo, index);
        return combo;
    }
    auto *line = new QLineEdit(parent);
    limitEditor(line, index);
    return line;
}

void DefinitionDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // A null value shows as empty text, and a double goes through FormatGeneralFloat instead of
    // the plain string conversion; other editors are left to the base delegate.
    const QVariant v = index.data(Qt::EditRole);
    QString text;
    if (!v.isNull())
        text = v.typeId() == QMetaType::Double ? FormatGeneralFloat(v.toDouble()) : v.toString();
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setEditText(text);
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(text);
    else
        FieldFormatDelegate::setEditorData(editor, index);
}

void DefinitionDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QString text;
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        text = combo->currentText();
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        text = line->text();
    else
        return FieldFormatDelegate::setModelData(editor, model, index);
    // Numeric columns accept only a number, and the cell keeps its old value after an error. Empty
    // text stores null and "7" stores 7, while "3.5" in an integer column fails because 3.5
    // differs from qint64(3.5) = 3.
    const FieldKind kind = columns().value(index.column()).kind;
    if (kind == FieldKind::Integer || kind == FieldKind::Float) {
        const QString t = text.trimmed();
        if (t.isEmpty()) {
            model->setData(index, QVariant(), Qt::EditRole);
            return;
        }
        bool ok = false;
        const double number = t.toDouble(&ok);
        if (!ok || (kind == FieldKind::Integer && number != qint64(number))) {
            notifier().error(QStringLiteral("'%1' 不是有效的数值！").arg(t));
            return;
        }
        model->setData(index,
            kind == FieldKind::Integer ? QVariant(qint64(number)) : QVariant(number), Qt::EditRole);
        return;
    }
    // The two key texts cannot be null; other texts left empty are.
    const QString field = fieldOf(index);
    const bool required = IndexOfText(field, { kPurpose, kName }) >= 0;
    model->setData(index, text.isEmpty() && !required ? QVariant() : QVariant(text), Qt::EditRole);
}

TForm_SetTarget::TForm_SetTarget(QWidget *owner, const QString &group)
    : QDialog(owner)
    , m_data(*TDataModule_Data::instance())
    , m_group(group)
{
    setObjectName(QStringLiteral("Form_SetTarget"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::WindowMaximizeButtonHint);
    // Every modal dialog the editor opens runs through execDialog, which by default just calls
    // exec; the member can be reassigned to run them differently.
    execDialog = [](QDialog &d) { return d.exec(); };
    m_description = GetGroupInfo(m_data, group, GroupColumnDescription);
    // The group description is shown in the title and in the first status panel, and it is left
    // out of the copy pane's group list.
    setWindowTitle(QStringLiteral("统计功能设置{") + m_description + u'}');

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        return b;
    };
    BitBtn_Close = button("BitBtn_Close", QStringLiteral("关闭"));
    BitBtn_ZJZ = button("BitBtn_ZJZ", QStringLiteral("增加组"));
    BitBtn_SCZ = button("BitBtn_SCZ", QStringLiteral("删除组"));
    BitBtn_ColVisble = button("BitBtn_ColVisble", QStringLiteral("配置列"));
    BitBtn_FZ = button("BitBtn_FZ", QStringLiteral("分值.."));
    BitBtn_Type3set = button("BitBtn_Type3set", QStringLiteral("第3类\n设置"));
    BitBtn_SaveAs = button("BitBtn_SaveAs", QStringLiteral("导出.."));
    BitBtn_Open = button("BitBtn_Open", QStringLiteral("导入.."));
    SetButtonImages({ BitBtn_Close, BitBtn_ZJZ, BitBtn_SCZ, BitBtn_ColVisble, BitBtn_FZ,
        BitBtn_Type3set, BitBtn_SaveAs, BitBtn_Open });
    CheckBox_Filter = new QCheckBox(QStringLiteral("过滤"), this);
    CheckBox_Filter->setObjectName(QStringLiteral("CheckBox_Filter"));
    connect(BitBtn_Open, &QPushButton::clicked, this, &TForm_SetTarget::BitBtn_OpenClick);
    connect(BitBtn_SaveAs, &QPushButton::clicked, this, [this] {
        // The export dialog works on the grid as shown and takes the window title.
        TForm_SaveAs dialog(this, DBGrid_ZBset, windowTitle());
        execDialog(dialog);
    });
    connect(CheckBox_Filter, &QCheckBox::toggled, this, &TForm_SetTarget::CheckBox_FilterClick);
    connect(BitBtn_Close, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn_ZJZ, &QPushButton::clicked, this, &TForm_SetTarget::BitBtn_ZJZClick);
    connect(BitBtn_SCZ, &QPushButton::clicked, this, &TForm_SetTarget::BitBtn_SCZClick);
    connect(BitBtn_ColVisble, &QPushButton::clicked, this, &TForm_SetTarget::N_ColVisbleClick);
    connect(BitBtn_FZ, &QPushButton::clicked, this, &TForm_SetTarget::BitBtn_FZClick);
    connect(BitBtn_Type3set, &QPushButton::clicked, this, &TForm_SetTarget::BitBtn_Type3setClick);
    auto *tools = new QHBoxLayout;
    tools->setObjectName(QStringLiteral("ToolBar_SJCD"));
    for (QWidget *w : std::initializer_list<QWidget *> { BitBtn_Close, BitBtn_ZJZ, BitBtn_SCZ,
             BitBtn_ColVisble, BitBtn_FZ, BitBtn_Type3set, BitBtn_SaveAs, BitBtn_Open })
        tools->addWidget(w);
    tools->addStretch(1);
    tools->addWidget(CheckBox_Filter);

    GridModel_Setup = new TitledGridModel(this);
    // The statement panel follows its cell when the cell changes without it: typed into the
    // grid, trimmed and read back by a post.
    connect(
        GridModel_Setup, &QAbstractItemModel::dataChanged, this, &TForm_SetTarget::showMemoText);
    connect(GridModel_Setup, &QAbstractItemModel::modelReset, this, &TForm_SetTarget::showMemoText);
    DBGrid_ZBset = new QTableView(this);
    DBGrid_ZBset->setObjectName(QStringLiteral("DBGrid_ZBset"));
    DBGrid_ZBset->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_ZBset->verticalHeader()->setDefaultSectionSize(22);
    // Typing, F2 or a click on the selected cell starts editing. Double clicks and Enter are
    // routed through DBGrid_ZBsetDblClick, which toggles boolean cells.
    DBGrid_ZBset->setEditTriggers(QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    DBGrid_ZBset->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees Space and Enter on the grid before the view handles them.
    DBGrid_ZBset->installEventFilter(this);
    InstallGridWheel(DBGrid_ZBset);
    connect(DBGrid_ZBset->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_ZBset, column); });
    connect(DBGrid_ZBset, &QAbstractItemView::doubleClicked, this,
        &TForm_SetTarget::DBGrid_ZBsetDblClick);

    PopupMenu_SLCD = new QMenu(this);
    PopupMenu_SLCD->setObjectName(QStringLiteral("PopupMenu_SLCD"));
    N_Hide = PopupMenu_SLCD->addAction(QStringLiteral("隐藏列"));
    N_Hide->setObjectName(QStringLiteral("N_Hide"));
    N_ColVisble = PopupMenu_SLCD->addAction(QStringLiteral("配置列..."));
    N_ColVisble->setObjectName(QStringLiteral("N_ColVisble"));
    N_Filter = PopupMenu_SLCD->addAction(QStringLiteral("过滤"));
    N_Filter->setObjectName(QStringLiteral("N_Filter"));
    N_Filter->setCheckable(true);
    // The menu item only toggles the check box; CheckBox_FilterClick then sets the item's own
    // check to match.
    connect(N_Filter, &QAction::triggered, this, [this] { CheckBox_Filter->toggle(); });
    connect(N_Hide, &QAction::triggered, this, [this] { N_HideClick(m_popupPoint); });
    connect(N_ColVisble, &QAction::triggered, this, &TForm_SetTarget::N_ColVisbleClick);
    // The point is valid only while the menu runs and is reset to (-1, -1) afterwards, so
    // N_HideClick can tell whether the menu was opened on the grid.
    connect(DBGrid_ZBset, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        m_popupPoint = p;
        PopupMenu_SLCD->exec(DBGrid_ZBset->viewport()->mapToGlobal(p));
        m_popupPoint = { -1, -1 };
    });

    auto *navigator = new RecordNavigator(this, DBGrid_ZBset, RecordNavigator::allButtons());
    DBNavigator_SJCD = navigator;
    DBNavigator_SJCD->setObjectName(QStringLiteral("DBNavigator_SJCD"));
    // fill sets the dialog's Nav_ actions, so it must run before the connects below.
    navigator->fill(*this);
    connect(Nav_Insert, &QAction::triggered, this, &TForm_SetTarget::InsertRow);
    connect(Nav_Delete, &QAction::triggered, this, [this] {
        // Open edits are closed first so the current row is final. The delete is submitted at once
        // and reverted if the store refuses; m_inCellChange hides the cell moves caused by the
        // removal from currentCellChanged.
        FinishGridEdit(DBGrid_ZBset);
        const int row = sourceRow();
        if (row < 0 || !notifier().confirm(QStringLiteral("删除记录吗？")))
            return;
        m_insertedRows.remove(row);
        m_inCellChange = true;
        ADOQuery_Setup->removeRow(row);
        if (!ADOQuery_Setup->submitAll()) {
            notifier().error(
                QStringLiteral("指标设置删除失败：") + ADOQuery_Setup->lastError().text());
            ADOQuery_Setup->revertAll();
        }
        m_inCellChange = false;
        MoveToGridRow(DBGrid_ZBset, 0);
    });
    connect(Nav_Post, &QAction::triggered, this, [this] { Post(); });
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        // Drops every unsaved change and insert, not only those of the current row.
        FinishGridEdit(DBGrid_ZBset);
        m_inCellChange = true;
        ADOQuery_Setup->revertAll();
        m_inCellChange = false;
        m_insertedRows.clear();
        MoveToGridRow(DBGrid_ZBset, 0);
    });
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        // FormCreate rebuilds the model and would drop unsaved edits, so it runs only after Post
        // succeeds.
        if (Post())
            FormCreate();
    });

    auto *status = new QHBoxLayout;
    status->setContentsMargins(2, 0, 2, 0);
    // Panel 0 shows the group description, and panel 1 shows the current column's hint, written by
    // ShowColumnHint.
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusBar_SJCD%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(i == 0 ? 120 : 300);
        status->addWidget(panel, i);
        StatusBar_SJCD << panel;
    }
    StatusBar_SJCD[0]->setText(m_description);

    auto *foot = new QHBoxLayout;
    foot->addWidget(DBNavigator_SJCD);
    foot->addLayout(status, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(tools);
    layout->addWidget(DBGrid_ZBset, 1);
    layout->addLayout(foot);

    // Statement pane floating over the grid; DBGrid_ZBsetColEnter shows it only while a statement
    // column is current.
    Panel_SQL = new FloatingPanel(this);
    Panel_SQL->setObjectName(QStringLiteral("Panel_SQL"));
    Label_SQLName = new QLabel(QStringLiteral("运算语句"), Panel_SQL);
    Label_SQLName->setObjectName(QStringLiteral("Label_SQLName"));
    DBMemo_SQL = new QPlainTextEdit(Panel_SQL);
    DBMemo_SQL->setObjectName(QStringLiteral("DBMemo_SQL"));
    DBMemo_SQL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(DBMemo_SQL, &QPlainTextEdit::textChanged, this, &TForm_SetTarget::memoEdited);
    auto *sql = new QVBoxLayout(Panel_SQL);
    sql->setContentsMargins(4, 4, 4, 4);
    sql->addWidget(Label_SQLName);
    sql->addWidget(DBMemo_SQL, 1);
    Panel_SQL->setGeometry(380, 60, 360, 180);
    Panel_SQL->hide();

    // Copy pane listing another group's indicators, so they can be copied into this group with <
    // for the current row or << for all rows.
    Panel_Type3Set = new FloatingPanel(this);
    Panel_Type3Set->setObjectName(QStringLiteral("Panel_Type3Set"));
    Label_Type3Set = new QLabel(QStringLiteral("第3类查询快速设置"), Panel_Type3Set);
    Label_Type3Set->setObjectName(QStringLiteral("Label_Type3Set"));
    SpeedButton_HideParent = new QToolButton(Panel_Type3Set);
    SpeedButton_HideParent->setObjectName(QStringLiteral("SpeedButton_HideParent"));
    SpeedButton_HideParent->setText(QStringLiteral("×"));
    auto *son = new QFrame(Panel_Type3Set);
    son->setObjectName(QStringLiteral("Panel_Type3Son"));
    son->setAutoFillBackground(true);
    // The inner frame takes the dialog's palette, so its content does not inherit the highlight
    // background that FloatingPanel paints.
    son->setPalette(palette());
    auto *label = new QLabel(QStringLiteral("数据组："), son);
    label->setObjectName(QStringLiteral("Label_Group"));
    ComboBox_GroupList = new QComboBox(son);
    ComboBox_GroupList->setObjectName(QStringLiteral("ComboBox_GroupList"));
    // Filled by ComboBox_GroupListChange and shown read-only through a GridModel, whose field
    // names Button_ShortClick reads.
    ADOQuery_Type3 = new QSqlQueryModel(this);
    auto *type3Grid = new GridModel(this);
    type3Grid->setSourceModel(ADOQuery_Type3);
    DBGrid_Type3 = new QTableView(son);
    DBGrid_Type3->setObjectName(QStringLiteral("DBGrid_Type3"));
    DBGrid_Type3->setModel(type3Grid);
    DBGrid_Type3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_Type3->setSelectionBehavior(QAbstractItemView::SelectRows);
    InstallGridWheel(DBGrid_Type3);
    connect(
        DBGrid_Type3, &QAbstractItemView::doubleClicked, this, &TForm_SetTarget::Button_DXClick);
    auto small = [son](const char *name, const QString &text) {
        auto *b = new QPushButton(text, son);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button_DX = small("Button_DX", QStringLiteral("<"));
    Button_QX = small("Button_QX", QStringLiteral("<<"));
    Button_HideTepe3 = small("Button_HideTepe3", QStringLiteral("关闭"));
    Button_Short = small("Button_Short", QStringLiteral("简略"));
    Button_All = small("Button_All", QStringLiteral("详细"));
    connect(ComboBox_GroupList, &QComboBox::activated, this,
        &TForm_SetTarget::ComboBox_GroupListChange);
    connect(Button_DX, &QPushButton::clicked, this, &TForm_SetTarget::Button_DXClick);
    connect(Button_QX, &QPushButton::clicked, this, &TForm_SetTarget::Button_QXClick);
    connect(Button_Short, &QPushButton::clicked, this, [this] { Button_ShortClick(true); });
    connect(Button_All, &QPushButton::clicked, this, [this] { Button_ShortClick(false); });
    connect(Button_HideTepe3, &QPushButton::clicked, Panel_Type3Set, &QWidget::hide);
    connect(SpeedButton_HideParent, &QToolButton::clicked, Panel_Type3Set, &QWidget::hide);
    auto *head = new QHBoxLayout;
    head->addWidget(Label_Type3Set, 1);
    head->addWidget(SpeedButton_HideParent);
    auto *sonTop = new QHBoxLayout;
    sonTop->addWidget(label);
    sonTop->addWidget(ComboBox_GroupList, 1);
    auto *sonButtons = new QHBoxLayout;
    for (QPushButton *b : { Button_DX, Button_QX, Button_Short, Button_All, Button_HideTepe3 })
        sonButtons->addWidget(b);
    auto *sonLayout = new QVBoxLayout(son);
    sonLayout->addLayout(sonTop);
    sonLayout->addWidget(DBGrid_Type3, 1);
    sonLayout->addLayout(sonButtons);
    auto *type3 = new QVBoxLayout(Panel_Type3Set);
    type3->setContentsMargins(4, 4, 4, 4);
    type3->addLayout(head);
    type3->addWidget(son, 1);
    Panel_Type3Set->setGeometry(40, 40, 520, 320);
    Panel_Type3Set->hide();
    // Presses on these widgets reach eventFilter, which raises the pane they belong to.
    for (QWidget *w :
        std::initializer_list<QWidget *> { Label_SQLName, DBMemo_SQL, Label_Type3Set })
        w->installEventFilter(this);

    resize(900, 520);
    // FormCreate runs last because it needs the grid, navigator, memo and status panels built
    // above.
    FormCreate();
}

// The views are detached before their models are deleted, so no view points at a freed model.
TForm_SetTarget::~TForm_SetTarget()
{
    DBGrid_ZBset->setModel(nullptr);
    delete GridModel_Setup;
    delete ADOQuery_Setup;
    DBGrid_Type3->setModel(nullptr);
    delete ADOQuery_Type3;
}

// Releases the current rows and connection before the table is altered or reread. The filter box
// is cleared with its signals blocked so CheckBox_FilterClick does not run, and the grid is
// detached before its source model is deleted.
void TForm_SetTarget::closeRows()
{
    delete Filter_Panel;
    if (CheckBox_Filter->isChecked()) {
        const QSignalBlocker quiet(CheckBox_Filter);
        CheckBox_Filter->setChecked(false);
        N_Filter->setChecked(false);
    }
    DBGrid_ZBset->setModel(nullptr);
    GridModel_Setup->setSourceModel(nullptr);
    delete ADOQuery_Setup;
    ADOQuery_Setup = nullptr;
    m_insertedRows.clear();
    m_connection.reset();
}

void TForm_SetTarget::FormCreate()
{
    closeRows();
    // Rights below 22 make the whole editor read-only: cells, navigator edits, import and the
    // statement memo.
    m_readOnly = m_data.session().rights() < 22;
    m_connection = std::make_unique<DbConnection>(m_data.BuildConnectionString(m_group, 2, -2));
    if (!m_connection->open())
        notifier().error(m_connection->lastError());
    ADOQuery_Setup = new StoredRowsModel(this, m_connection->database());
    ADOQuery_Setup->setObjectName(QStringLiteral("ADOQuery_Setup"));
    // OnManualSubmit holds every cell edit in the model until Post calls submitAll.
    ADOQuery_Setup->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_Setup->setTable(
        GroupTableBareName(m_group, KindTargetSet), GroupTableFixedColumns(KindTargetSet));
    ADOQuery_Setup->setSort(0, Qt::AscendingOrder);
    if (!ADOQuery_Setup->select())
        notifier().error(QStringLiteral("指标设置读取失败：") + ADOQuery_Setup->lastError().text());
    // All rows are fetched so that rowCount covers the whole table: InsertRow appends at rowCount,
    // and Post and keyTakenProblem walk every row.
    while (ADOQuery_Setup->canFetchMore())
        ADOQuery_Setup->fetchMore();
    GridModel_Setup->setSourceModel(ADOQuery_Setup);
    GridModel_Setup->clearTitles();
    DBGrid_ZBset->setModel(GridModel_Setup);

    // Declared types decide the formats (a boolean comes back from SQLite as a number).
    QList<FieldKind> kinds;
    {
        QSqlQuery q = NewQuery(*m_connection);
        // A query that returns no rows still yields the column types; if it fails, kinds stays
        // empty.
        if (ExecQuery(q,
                QStringLiteral(" Select * From ") + GroupTableName(m_group, KindTargetSet)
                    + QStringLiteral(" Where 1 = 0")))
            kinds = QueryFieldKinds(q);
    }
    // FormatFields yields a base delegate whose column descriptions go to DefinitionDelegate. That
    // delegate replaces it on the grid, and the first one is then deleted.
    FieldFormatDelegate *formats = FormatFields(DBGrid_ZBset, kinds);
    auto *delegate = new DefinitionDelegate(formats->columns(), DBGrid_ZBset);
    DBGrid_ZBset->setItemDelegate(delegate);
    delete formats;
    QSet<int> booleans;
    for (int c = 0; c < kinds.size(); ++c)
        if (kinds.at(c) == FieldKind::Boolean)
            booleans.insert(c);
    GridModel_Setup->setBooleanColumns(booleans);
    // The text widths limit typing in the grid and are checked again by Post and by the import.
    m_textWidths = TextColumnWidths(*m_connection, GroupTableBareName(m_group, KindTargetSet));
    QStringList fields;
    for (int c = 0; c < ADOQuery_Setup->columnCount(); ++c)
        fields << ADOQuery_Setup->record().fieldName(c);
    LimitTypedText(DBGrid_ZBset, fields, m_textWidths);
    ApplyColumnLayout(DBGrid_ZBset, kLayoutNames, kLayoutCodes);
    for (int c = 0; c < GridModel_Setup->columnCount(); ++c)
        GridModel_Setup->setColumnReadOnly(c, m_readOnly);
    static_cast<RecordNavigator *>(DBNavigator_SJCD)->setReadOnly(m_readOnly);
    BitBtn_Open->setEnabled(!m_readOnly);
    DBMemo_SQL->setReadOnly(m_readOnly);

    // Setting the model made a new selection model, so the current-cell connection is made again
    // on each reload.
    connect(DBGrid_ZBset->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &TForm_SetTarget::currentCellChanged);
    // After a reload the first row is current. The hint, the statement pane and the 状态分析 title are
    // refreshed directly for it.
    MoveToGridRow(DBGrid_ZBset, 0);
    DBGrid_ZBsetColEnter();
    ADOQuery_SetupAfterScroll();
}

// Returns the current row in StoredRowsModel numbering, mapped through the grid model, or -1 with
// no current cell; the helpers below index ADOQuery_Setup with it.
int TForm_SetTarget::sourceRow() const
{
    const QModelIndex current = DBGrid_ZBset->currentIndex();
    return current.isValid() ? GridModel_Setup->mapToSource(current).row() : -1;
}

int TForm_SetTarget::fieldIndex(const QString &field) const
{
    return ADOQuery_Setup ? ADOQuery_Setup->record().indexOf(field) : -1;
}

// A row is dirty when it was inserted here and not yet stored, or when any of its cells holds an
// unsubmitted change; a negative row or no model gives false.
bool TForm_SetTarget::rowIsDirty(int row) const
{
    if (row < 0 || !ADOQuery_Setup)
        return false;
    if (m_insertedRows.contains(row))
        return true;
    for (int c = 0; c < ADOQuery_Setup->columnCount(); ++c)
        if (ADOQuery_Setup->isDirty(ADOQuery_Setup->index(row, c)))
            return true;
    return false;
}

QVariant TForm_SetTarget::currentValue(const QString &field) const
{
    const int row = sourceRow(), column = fieldIndex(field);
    if (row < 0 || column < 0)
        return {};
    return ADOQuery_Setup->data(ADOQuery_Setup->index(row, column), Qt::EditRole);
}

// Refused in read-only mode or without a current row; returns whether the model took the value.
bool TForm_SetTarget::setCurrentValue(const QString &field, const QVariant &value)
{
    const int row = sourceRow(), column = fieldIndex(field);
    if (row < 0 || column < 0 || m_readOnly)
        return false;
    return ADOQuery_Setup->setData(ADOQuery_Setup->index(row, column), value, Qt::EditRole);
}

// The row is in grid numbering; an out-of-range row or an unknown field leaves the current cell
// unchanged.
void TForm_SetTarget::goToCell(int row, const QString &field)
{
    const int column = GridModel_Setup->columnOfField(field);
    if (row >= 0 && row < GridModel_Setup->rowCount() && column >= 0)
        DBGrid_ZBset->setCurrentIndex(GridModel_Setup->index(row, column));
}

// Pending changes are stored first, so only the new row is unsaved when it appears. It is appended
// at the end of the model and recorded in m_insertedRows.
void TForm_SetTarget::InsertRow()
{
    if (m_readOnly || !Post())
        return;
    const int row = ADOQuery_Setup->rowCount();
    if (!ADOQuery_Setup->insertRow(row))
        return;
    m_insertedRows.insert(row);
    const QModelIndex at = GridModel_Setup->mapFromSource(ADOQuery_Setup->index(row, 0));
    // The move to the new row is hidden from currentCellChanged. The column is kept, or 0 when
    // there is no current cell.
    m_inCellChange = true;
    DBGrid_ZBset->setCurrentIndex(
        GridModel_Setup->index(at.row(), qMax(0, DBGrid_ZBset->currentIndex().column())));
    m_inCellChange = false;
    DBGrid_ZBsetColEnter();
    ADOQuery_SetupAfterScroll();
}

QString TForm_SetTarget::keyTakenProblem(int row, const QSqlRecord &record) const
{
    // The table's keys, said before the table refuses them: 序号, and the name within a purpose.
    const QString order = record.value(kOrder).toString().trimmed();
    const QString purpose = record.value(kPurpose).toString().trimmed();
    const QString name = record.value(kName).toString().trimmed();
    for (int other = 0; other < ADOQuery_Setup->rowCount(); ++other) {
        // Rows whose vertical header reads "!" are skipped, since QSqlTableModel marks rows
        // pending removal that way. Comparisons use trimmed text, and names ignore case, so "Flow"
        // and " flow " under the same 用途 clash.
        if (other == row || ADOQuery_Setup->headerData(other, Qt::Vertical).toString() == u"!")
            continue;
        const QSqlRecord r = ADOQuery_Setup->record(other);
        if (r.value(kOrder).toString().trimmed() == order)
            return QStringLiteral("序号%1已被指标“%2”使用，请改用其他序号！")
                .arg(order, r.value(kName).toString());
        if (r.value(kPurpose).toString().trimmed() == purpose
            && r.value(kName).toString().trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("用途“%1”中已有指标“%2”，请改用其他指标名称！")
                .arg(purpose, name);
    }
    return {};
}

bool TForm_SetTarget::Post(bool quiet)
{
    // quiet suppresses only the messages for a taken key and for a failed submit; other problems
    // are always reported.
    if (!ADOQuery_Setup)
        return true;
    FinishGridEdit(DBGrid_ZBset);
    // Only changed or inserted rows are checked; with none, Post succeeds without writing.
    if (!ADOQuery_Setup->isDirty() && m_insertedRows.isEmpty())
        return true;
    // A refused row stays current, so that the user sees what to put right.
    auto stayOn = [this](int row) {
        const QModelIndex at = GridModel_Setup->mapFromSource(ADOQuery_Setup->index(row, 0));
        m_inCellChange = true;
        DBGrid_ZBset->setCurrentIndex(
            GridModel_Setup->index(at.row(), qMax(0, DBGrid_ZBset->currentIndex().column())));
        m_inCellChange = false;
    };
    int firstDirty = -1;
    for (int row = 0; row < ADOQuery_Setup->rowCount(); ++row) {
        if (!rowIsDirty(row))
            continue;
        if (firstDirty < 0)
            firstDirty = row;
        QSqlRecord record = ADOQuery_Setup->record(row);
        TrimDefinitionTexts(record);
        // An empty purpose is allowed; the column takes it as empty text.
        if (record.isNull(kPurpose))
            record.setValue(kPurpose, QString());
        // Only trimmed values that differ are written back to their cells, so the stored row and
        // the grid both hold the record that was checked.
        for (int c = 0; c < record.count(); ++c) {
            const QModelIndex cell = ADOQuery_Setup->index(row, c);
            if (ADOQuery_Setup->data(cell, Qt::EditRole) != record.value(c))
                ADOQuery_Setup->setData(cell, record.value(c), Qt::EditRole);
        }
        QStringList otherBaseNames;
        // Only for a row with 统计过程 0 are the names of the table's other such rows collected for
        // DefinitionProblem.
        if (record.value(kClass).toInt() == 0) {
            // The row's stored key, so that renaming a row does not collide with itself.
            const QVariant key = m_insertedRows.contains(row)
                ? QVariant()
                : ADOQuery_Setup->primaryValues(row).value(0);
            QSqlQuery q = NewQuery(*m_connection);
            // An unsaved row binds -1 instead of a stored key.
            if (PrepareQuery(q,
                    QStringLiteral(" Select [指标名称] From ")
                        + GroupTableName(m_group, KindTargetSet)
                        + QStringLiteral(" Where [统计过程] = 0 And [序号] <> ?"),
                    { key.isNull() ? QVariant(-1) : key })
                && q.exec()) {
                while (q.next())
                    otherBaseNames << q.value(0).toString();
            }
        }
        // The checks run in order and the first problem wins: definition rules, text widths, taken
        // keys, then the count of base indicators.
        QString problem = DefinitionProblem(record, otherBaseNames);
        if (problem.isEmpty())
            problem = TextWidthProblem(record, m_textWidths);
        // A taken key is what the table itself would refuse: quiet where its refusal is.
        bool keyTaken = false;
        if (problem.isEmpty()) {
            problem = keyTakenProblem(row, record);
            keyTaken = !problem.isEmpty();
        }
        // The limit applies only to new rows with 统计过程 0. With kMaxBaseIndicators such rows
        // already stored, a further one is refused, while editing an existing one is not limited.
        if (problem.isEmpty() && m_insertedRows.contains(row)
            && record.value(kClass).toInt() == 0) {
            const int base = QueryRecordCount(m_connection->connectionString(),
                QStringLiteral(" Select [序号] From ") + GroupTableName(m_group, KindTargetSet)
                    + QStringLiteral(" Where [统计过程] = 0"));
            if (base >= kMaxBaseIndicators)
                problem = kTooManyBaseIndicators;
        }
        if (!problem.isEmpty()) {
            if (!(quiet && keyTaken))
                notifier().error(problem);
            stayOn(row);
            return false;
        }
    }
    // The current row's 序号 and column are noted before submitting, so that row can be found again
    // after the reload.
    const QVariant order = currentValue(kOrder);
    const int column = qMax(0, DBGrid_ZBset->currentIndex().column());
    // Storing reloads the rows: the grid's current cell moves without the user moving it.
    m_inCellChange = true;
    if (!ADOQuery_Setup->submitAll()) {
        m_inCellChange = false;
        // Rows that another workstation changed first: the rest was stored and all read again.
        if (!ADOQuery_Setup->isDirty())
            m_insertedRows.clear();
        if (!quiet)
            notifier().error(
                QStringLiteral("指标设置保存失败：") + ADOQuery_Setup->lastError().text());
        // The first row that was dirty before the attempt becomes current again.
        if (firstDirty >= 0)
            stayOn(firstDirty);
        return false;
    }
    m_insertedRows.clear();
    while (ADOQuery_Setup->canFetchMore())
        ADOQuery_Setup->fetchMore();
    // Rows are matched by their first column against the noted 序号 value; if none matches, the
    // current cell stays where the reload left it.
    for (int r = 0; r < GridModel_Setup->rowCount(); ++r) {
        const QModelIndex cell = GridModel_Setup->index(r, 0);
        if (GridModel_Setup->data(cell, Qt::EditRole) == order) {
            DBGrid_ZBset->setCurrentIndex(GridModel_Setup->index(r, column));
            break;
        }
    }
    m_inCellChange = false;
    // The state title and the statement pane are then refreshed for whichever row is now current.
    ADOQuery_SetupAfterScroll();
    showMemoText();
    return true;
}

// Every close path, including the close button's accept, goes through done, so the dialog stays
// open while unsaved rows fail to post.
void TForm_SetTarget::done(int r)
{
    if (!Post())
        return;
    QDialog::done(r);
}

// Ignored while the code moves the cell itself. A column change lets ColExit fill lookups for the
// cell just left, and a row change posts the row just left when it is dirty.
void TForm_SetTarget::currentCellChanged(const QModelIndex &now, const QModelIndex &before)
{
    if (m_inCellChange)
        return;
    if (before.isValid() && before.column() != now.column()) {
        const int row = GridModel_Setup->mapToSource(before).row();
        DBGrid_ZBsetColExit(row, GridModel_Setup->fieldName(before.column()));
    }
    if (before.isValid() && now.row() != before.row()) {
        const int left = GridModel_Setup->mapToSource(before).row();
        if (rowIsDirty(left)) {
            // Storing reloads the rows: the row the user went to is found again by its key.
            const QVariant wanted = now.isValid()
                ? GridModel_Setup->index(now.row(), 0).data(Qt::EditRole)
                : QVariant();
            if (!Post()) {
                // Post moved back to the refused row.
                DBGrid_ZBsetColEnter();
                return;
            }
            m_inCellChange = true;
            // The target row is found again by its first-column value. When that value is null, as
            // for a fresh row, the current cell stays where the reload put it.
            for (int r = 0; !wanted.isNull() && r < GridModel_Setup->rowCount(); ++r) {
                if (GridModel_Setup->index(r, 0).data(Qt::EditRole) == wanted) {
                    DBGrid_ZBset->setCurrentIndex(GridModel_Setup->index(r, now.column()));
                    break;
                }
            }
            m_inCellChange = false;
        }
        // The state column title follows each row change, whether or not anything was stored.
        ADOQuery_SetupAfterScroll();
    }
    DBGrid_ZBsetColEnter();
}

// Columns from index 23 on are taken as group columns, and each gets its own hint after the fixed
// hints; with 23 or fewer columns there are none. The hint shows in the second status panel.
void TForm_SetTarget::DBGrid_ZBsetColEnter()
{
    const QStringList groups = GridModel_Setup->columnCount() > 23
        ? [this] {
              QStringList names;
              for (int c = 23; c < GridModel_Setup->columnCount(); ++c)
                  names << GridModel_Setup->fieldName(c);
              return names;
          }()
        : QStringList();
    QStringList hints = TargetSetHints();
    for (const QString &g : groups)
        hints << IndicatorGroupHint(g);
    ShowColumnHint(DBGrid_ZBset, TargetSetHintNames() + groups, hints, StatusBar_SJCD[1]);

    const QModelIndex current = DBGrid_ZBset->currentIndex();
    const QString field
        = current.isValid() ? GridModel_Setup->fieldName(current.column()) : QString();
    // Only a statement column opens the pane. m_memoColumn records which column the pane edits and
    // is -1 otherwise, which stops showMemoText and memoEdited.
    if (!IsTargetStatementColumn(field)) {
        m_memoColumn = -1;
        Panel_SQL->hide();
        return;
    }
    m_memoColumn = current.column();
    Label_SQLName->setText(field);
    // m_loadingMemo marks this text change as coming from the cell, so memoEdited does not write
    // it back.
    m_loadingMemo = true;
    DBMemo_SQL->setPlainText(current.data(Qt::EditRole).toString());
    m_loadingMemo = false;
    Panel_SQL->show();
    Panel_SQL->raise();
}

// Runs on every dataChanged and modelReset of the grid model and reads the current row's cell in
// column m_memoColumn.
void TForm_SetTarget::showMemoText()
{
    const QModelIndex current = DBGrid_ZBset->currentIndex();
    if (m_memoColumn < 0 || !current.isValid())
        return;
    const QString text
        = GridModel_Setup->index(current.row(), m_memoColumn).data(Qt::EditRole).toString();
    // What the user is typing into the panel comes back unchanged: the cursor stays put.
    if (text == DBMemo_SQL->toPlainText())
        return;
    m_loadingMemo = true;
    DBMemo_SQL->setPlainText(text);
    m_loadingMemo = false;
}

// Each keystroke in the pane is written into the current row's statement cell, and empty text
// stores null. Nothing is written while loading, with no statement column, or in read-only mode.
void TForm_SetTarget::memoEdited()
{
    if (m_loadingMemo || m_memoColumn < 0 || m_readOnly)
        return;
    const QModelIndex current = DBGrid_ZBset->currentIndex();
    if (!current.isValid())
        return;
    const QString text = DBMemo_SQL->toPlainText();
    GridModel_Setup->setData(GridModel_Setup->index(current.row(), m_memoColumn),
        text.isEmpty() ? QVariant() : QVariant(text), Qt::EditRole);
}

// Runs for the row and field just left, and only on a dirty, editable row. For 指标计算 with an empty
// 指标名称, the point named in the formula supplies the name and unit, plus four limit fields when
// 统计过程 is 2. For 条件计算 with an empty 条件名称, the point supplies that name; any other field returns at
// once.
void TForm_SetTarget::DBGrid_ZBsetColExit(int row, const QString &field)
{
    if (m_readOnly || !rowIsDirty(row))
        return;
    auto value = [this, row](const QString &name) {
        const int c = fieldIndex(name);
        return c < 0 ? QVariant()
                     : ADOQuery_Setup->data(ADOQuery_Setup->index(row, c), Qt::EditRole);
    };
    auto set = [this, row](const QString &name, const QVariant &v) {
        const int c = fieldIndex(name);
        if (c >= 0)
            ADOQuery_Setup->setData(ADOQuery_Setup->index(row, c), v, Qt::EditRole);
    };
    QList<QPair<QString, QString>> lookups; // target field, attribute
    QString point;
    if (field.compare(kFormula, Qt::CaseInsensitive) == 0) {
        point = value(kFormula).toString().trimmed();
        if (point.isEmpty() || !value(kName).toString().trimmed().isEmpty())
            return;
        lookups = { { kName, QStringLiteral("ED") }, { kUnit, QStringLiteral("EU") } };
        if (value(kClass).toInt() == 2)
            lookups += { { QStringLiteral("低超标值"), QStringLiteral("LL") },
                { QStringLiteral("高超标值"), QStringLiteral("HL") },
                { QStringLiteral("取值下限"), QStringLiteral("BV") },
                { QStringLiteral("取值上限"), QStringLiteral("TV") } };
    } else if (field.compare(kCondition, Qt::CaseInsensitive) == 0) {
        point = value(kCondition).toString().trimmed();
        if (point.isEmpty() || !value(kConditionName).toString().trimmed().isEmpty())
            return;
        lookups = { { kConditionName, QStringLiteral("ED") } };
    } else {
        return;
    }
    // Connected only when a lookup is due: a connection for every column left would hold the
    // grid for the connect time-out at each move and, with the server out of reach, put up its
    // failure every time, so that definitions could not be edited without the server.
    SISConnection sis;
    sis.open(m_data.session().unattended());
    for (const auto &[target, code] : lookups) {
        QVariant got;
        // A failed lookup writes null to its target field.
        if (!ZTGetPointAttribute(sis.handle(), point, code, got))
            got = QVariant();
        set(target, got);
    }
}

// The 状态分析 column is titled 计分系数 while the current row's 用途 is 指标竞赛, and gets an empty title
// otherwise; a grid without that column is left alone.
void TForm_SetTarget::ADOQuery_SetupAfterScroll()
{
    const int column = GridModel_Setup->columnOfField(kState);
    if (column < 0)
        return;
    const bool contest = currentValue(kPurpose).toString().trimmed() == QStringLiteral("指标竞赛");
    GridModel_Setup->setTitle(column, contest ? QStringLiteral("计分系数") : QString());
}

// Acts only when no editor is open on the current cell. Space on a pick-list column opens the
// editor and drops its list down, and Enter or Return acts as a double click; both keys are
// consumed, and other keys go on to the grid.
bool TForm_SetTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid_ZBset && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = DBGrid_ZBset->currentIndex();
        if (!current.isValid() || DBGrid_ZBset->indexWidget(current))
            return false;
        if (key->key() == Qt::Key_Space
            && DefinitionDelegate::PickList(GridModel_Setup->fieldName(current.column()))) {
            DBGrid_ZBset->edit(current);
            if (auto *combo = qobject_cast<QComboBox *>(DBGrid_ZBset->indexWidget(current)))
                combo->showPopup();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            DBGrid_ZBsetDblClick(current);
            return true;
        }
    }
    // A press on a pane's label or memo brings that pane in front of the other one.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == Label_SQLName || watched == DBMemo_SQL)
            Panel_SQL->raise();
        else if (watched == Label_Type3Set)
            Panel_Type3Set->raise();
    }
    return QDialog::eventFilter(watched, event);
}

// A double click on 分数计算 goes to BitBtn_FZClick. In other cells, when editing is allowed, a
// boolean cell is toggled and any other cell opens its editor.
void TForm_SetTarget::DBGrid_ZBsetDblClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (GridModel_Setup->fieldName(index.column()).compare(kScoreText, Qt::CaseInsensitive) == 0) {
        BitBtn_FZClick();
        return;
    }
    if (m_readOnly)
        return;
    if (!ToggleBooleanCell(DBGrid_ZBset, index))
        DBGrid_ZBset->edit(index);
}

// Only 排序 and 数据 scoring uses the sub-dialog, which needs the row stored first. Its summary is
// written into 分数计算 and stored at once, and writeSummary reports whether both steps worked. For
// other methods, after the message, 分数计算 takes the method name, or null when none is set, and is
// posted.
void TForm_SetTarget::BitBtn_FZClick()
{
    if (m_readOnly || sourceRow() < 0)
        return;
    FinishGridEdit(DBGrid_ZBset);
    const QString method = currentValue(kScoring).toString().trimmed();
    if (method == QStringLiteral("排序") || method == QStringLiteral("数据")) {
        if (!Post())
            return;
        TForm_ZBFZ dialog(this, m_group, *m_connection, currentValue(kName).toString(), method);
        dialog.writeSummary = [this](const QString &summary) {
            return setCurrentValue(kScoreText, summary) && Post();
        };
        execDialog(dialog);
        return;
    }
    notifier().error(QStringLiteral("计分方式为“数据”或“排序”才需子表设置分数，计分方式为正比、"
                                    "反比、人工时，在默认分数栏填写平均分数！"));
    setCurrentValue(kScoreText, method.isEmpty() ? QVariant() : QVariant(method));
    Post();
}

// A name already used by a column under SameColumnName, or one that SqlNameProblem rejects, is
// refused before anything changes. Pending edits are stored first, then the rows are closed, the
// column is added and everything is reloaded.
void TForm_SetTarget::BitBtn_ZJZClick()
{
    TForm_AddField dialog(this);
    if (execDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.fieldName();
    for (int c = 0; c < GridModel_Setup->columnCount(); ++c) {
        if (SameColumnName(GridModel_Setup->fieldName(c), name)) {
            notifier().warning(QStringLiteral("字段名称重复！"));
            return;
        }
    }
    if (ShowNameProblem(SqlNameProblem(name)) || !Post())
        return;
    closeRows();
    AddIndicatorGroupColumn(m_data, m_group, name);
    FormCreate();
}

// Only columns outside the table's fixed columns are offered, so fixed ones cannot be dropped
// here. An empty choice, a declined confirmation or a failed post leaves the table unchanged.
void TForm_SetTarget::BitBtn_SCZClick()
{
    QStringList groups;
    for (int c = 0; c < GridModel_Setup->columnCount(); ++c) {
        const QString field = GridModel_Setup->fieldName(c);
        if (IndexOfText(field, GroupTableFixedColumns(KindTargetSet)) < 0)
            groups << field;
    }
    TForm_DropField dialog(this, groups);
    if (execDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.selected();
    if (name.isEmpty()
        || !notifier().confirm(
            QStringLiteral("确认删除组吗？\r组：") + name, MsgIcon::Warning, MsgButtons::OkCancel)
        || !Post())
        return;
    closeRows();
    DropIndicatorGroupColumn(m_data, m_group, name);
    FormCreate();
}

// A negative x means the menu was not opened on the grid; a point past the last column gives
// column -1, and nothing is hidden.
void TForm_SetTarget::N_HideClick(const QPoint &viewportPoint)
{
    if (viewportPoint.x() < 0)
        return;
    const int column = DBGrid_ZBset->columnAt(viewportPoint.x());
    if (column >= 0)
        DBGrid_ZBset->setColumnHidden(column, true);
}

// The old panel is deleted before a new one is made, so there is at most one filter panel; the
// menu item's check follows the box.
void TForm_SetTarget::CheckBox_FilterClick()
{
    delete Filter_Panel;
    if (CheckBox_Filter->isChecked())
        Filter_Panel = new TFilterPanel(DBGrid_ZBset);
    N_Filter->setChecked(CheckBox_Filter->isChecked());
}

void TForm_SetTarget::N_ColVisbleClick()
{
    TForm_ColVisible dialog(this, DBGrid_ZBset);
    execDialog(dialog);
}

void TForm_SetTarget::BitBtn_OpenClick()
{
    if (m_readOnly || !Post())
        return;
    // Imported rows pass the editor's own checks of a definition.
    const QHash<QString, int> widths = m_textWidths;
    const auto check = [widths](QSqlRecord &record) {
        TrimDefinitionTexts(record);
        const QString problem = DefinitionProblem(record);
        return problem.isEmpty() ? TextWidthProblem(record, widths) : problem;
    };
    TForm_LoadData::CreateFor(
        this, m_data, ADOQuery_Setup, *m_connection, m_group, KindTargetSet, execDialog, check);
    // The rows are reread after the import whatever its outcome, so the grid shows what the table
    // now holds.
    FormCreate();
}

// The group list is built only on the first opening, with this group's own description removed. No
// entry is preselected, so picking one fires activated and loads its rows.
void TForm_SetTarget::BitBtn_Type3setClick()
{
    if (!m_groupListFilled) {
        m_groupListFilled = true;
        QStringList groups = FillGroupList(m_data, GroupColumnDescription, true);
        groups.removeAll(m_description);
        ComboBox_GroupList->clear();
        ComboBox_GroupList->addItems(groups);
        ComboBox_GroupList->setCurrentIndex(-1);
    }
    Panel_Type3Set->show();
    Panel_Type3Set->raise();
}

void TForm_SetTarget::ComboBox_GroupListChange()
{
    // The previous result is cleared before its connection is dropped. An empty identifier, or one
    // that GroupIdProblem rejects, stops here and leaves the grid empty.
    const QString other = GetGroupInfo(m_data, ComboBox_GroupList->currentText(), GroupColumnId);
    ADOQuery_Type3->clear();
    m_type3Connection.reset();
    if (other.isEmpty() || ShowNameProblem(GroupIdProblem(other)))
        return;
    m_type3Connection = std::make_unique<DbConnection>(m_data.BuildConnectionString(other, 2, -2));
    QSqlQuery q = NewQuery(*m_type3Connection);
    q.setForwardOnly(false);
    // Lists only rows with 统计过程 from 2 to 89, other than 3, 4 and 5, and with 用途 数据报表, in 序号
    // order.
    if (!PrepareQuery(q,
            QStringLiteral(" Select * From ") + GroupTableName(other, KindTargetSet)
                + QStringLiteral(" Where [统计过程] Between 2 And 89 And [统计过程] Not In (3,4,5)"
                                 " And [用途] = ? Order By [序号]"),
            { QStringLiteral("数据报表") })
        || !q.exec()) {
        notifier().error(q.lastError().text());
        return;
    }
    ADOQuery_Type3->setQuery(std::move(q));
    // All rows are fetched, so << and the row count check in Button_DXClick cover the whole
    // result.
    while (ADOQuery_Type3->canFetchMore())
        ADOQuery_Type3->fetchMore();
    FormatFields(DBGrid_Type3);
    ApplyColumnLayout(DBGrid_Type3, kLayoutNames, kLayoutCodes);
    // The rows of a newly chosen group always start in the brief view.
    Button_ShortClick(true);
}

void TForm_SetTarget::Button_ShortClick(bool brief)
{
    // ID stays hidden in both views; the brief view also hides every column outside kBriefColumns.
    const auto *model = static_cast<const GridModel *>(DBGrid_Type3->model());
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString field = model->fieldName(c);
        const bool hiddenAlways = field.compare(QStringLiteral("ID"), Qt::CaseInsensitive) == 0;
        DBGrid_Type3->setColumnHidden(
            c, hiddenAlways || (brief && IndexOfText(field, kBriefColumns) < 0));
    }
}

// Stores pending edits, then appends a row with 统计过程 3 whose 序号 is one above the table's largest,
// or 1 for an empty table. It copies 用途, 指标名称 and 单位 and sets 指标计算 to name@group: "Flow" from
// group "North" with a largest 序号 of 12 becomes row 13 with formula "Flow@North".
bool TForm_SetTarget::copyIndicator(const QSqlRecord &source, const QString &groupDescription)
{
    if (m_readOnly || !Post())
        return false;
    QVariant largest;
    QueryScalar(m_connection->connectionString(),
        QStringLiteral(" Select Max([序号]) From ") + GroupTableName(m_group, KindTargetSet),
        largest);
    const QString name = source.value(kName).toString();
    const QString copyOf = name + u'@' + groupDescription;
    InsertRow();
    const int row = ADOQuery_Setup->rowCount() - 1;
    // If InsertRow added no row, the last row is not in m_insertedRows and the copy stops.
    if (!m_insertedRows.contains(row))
        return false;
    auto set = [this, row](const QString &field, const QVariant &v) {
        ADOQuery_Setup->setData(ADOQuery_Setup->index(row, fieldIndex(field)), v, Qt::EditRole);
    };
    set(kOrder, largest.isNull() ? 1 : largest.toInt() + 1);
    set(kPurpose, source.value(kPurpose));
    set(kClass, 3);
    set(kFormula, copyOf);
    set(kName, name);
    set(kUnit, source.value(kUnit));
    // The first post is quiet about a taken key. If it fails, the name becomes name@group and is
    // posted again with messages shown; if that fails too, the row is reverted and forgotten.
    if (Post(true))
        return true;
    set(kName, copyOf);
    if (Post())
        return true;
    ADOQuery_Setup->revertRow(row);
    m_insertedRows.remove(row);
    return false;
}

// Copies the current row of the source grid, mapped to its query row through the grid model.
void TForm_SetTarget::Button_DXClick()
{
    const QModelIndex current = DBGrid_Type3->currentIndex();
    if (ADOQuery_Type3->rowCount() == 0 || !current.isValid())
        return;
    const auto *model = static_cast<const GridModel *>(DBGrid_Type3->model());
    copyIndicator(ADOQuery_Type3->record(model->mapToSource(current).row()),
        ComboBox_GroupList->currentText());
}

void TForm_SetTarget::Button_QXClick()
{
    const auto *model = static_cast<const GridModel *>(DBGrid_Type3->model());
    // Copies every listed row in grid order; each copy posts on its own, so a refused copy does
    // not stop the rest.
    for (int r = 0; r < model->rowCount(); ++r)
        copyIndicator(ADOQuery_Type3->record(model->mapToSource(model->index(r, 0)).row()),
            ComboBox_GroupList->currentText());
}

} // namespace zendrik
