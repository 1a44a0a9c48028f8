/*
 * A dialog that browses a folder source (local when none is given) as a tree of drives, folders
 * and database files, shows the chosen node's path in a read-only field, and lets the user add a
 * folder by naming a new node in place. Each node keeps its kind in the item data. Folders and
 * drives get one empty placeholder child so they can be expanded, and on first expansion the
 * placeholder is replaced by the real listing. `Button_CreateDirClick` adds an editable node and
 * records it in `m_pending`; when editing ends or the selection moves away, a queued
 * `TreeView_DirEdited` checks the name, asks the source to make the folder, and deletes the node
 * if that fails.
 */
#include "setup/database/ConfigDatabasePicker.h"

#include "common/seams/Notifier.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Item data role holding the node's `NodeKind` as an int. Placeholder items carry none, so reading
// it gives 0.
constexpr int kindRole = Qt::UserRole;

QIcon nodeIcon(QStyle *style, TForm_GotoBase::NodeKind kind)
{
    switch (kind) {
    case TForm_GotoBase::Drive:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    // A selected folder shows the open-folder picture.
    case TForm_GotoBase::Folder: {
        QIcon icon = style->standardIcon(QStyle::SP_DirClosedIcon);
        icon.addPixmap(style->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16), QIcon::Selected);
        return icon;
    }
    case TForm_GotoBase::DatabaseFile:
        return style->standardIcon(QStyle::SP_FileIcon);
    }
    return {};
}

int nodeKind(const QTreeWidgetItem *item)
{
    return item->data(0, kindRole).toInt();
}

// The reason follows on its own line after a carriage return.
QString failureText(const QString &name, const QString &reason)
{
    return QStringLiteral("创建文件夹 ") + name + QStringLiteral(" 失败！") + u'\r' + reason;
}

} // namespace

TForm_GotoBase::TForm_GotoBase(
    QWidget *owner, const QString &initialPath, std::shared_ptr<FolderSource> source)
    : QDialog(owner)
    , m_source(source ? std::move(source) : std::make_shared<LocalFolderSource>())
{
    setObjectName(QStringLiteral("Form_GotoBase"));
    setWindowTitle(QStringLiteral("定位数据库文件"));
    setMinimumSize(505, 609);
    resize(505, 609);

    Label_tag = new QLabel(this);
    TreeView_Dir = new QTreeWidget(this);
    TreeView_Dir->setObjectName(QStringLiteral("TreeView_Dir"));
    TreeView_Dir->setHeaderHidden(true);
    // No trigger opens an editor. Only `editItem` in `Button_CreateDirClick`, on a node flagged
    // editable, can start one.
    TreeView_Dir->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ComboBox_Type = new QComboBox(this);
    Edit_FileName = new QLineEdit(this);
    Edit_FileName->setObjectName(QStringLiteral("Edit_FileName"));
    Edit_FileName->setReadOnly(true);
    Button_CreateDir = new QPushButton(QStringLiteral("新建文件夹"), this);
    Button_OK = new QPushButton(QStringLiteral("确定"), this);
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("文件类型："), this), 0, 0);
    fields->addWidget(ComboBox_Type, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("已选文件："), this), 1, 0);
    fields->addWidget(Edit_FileName, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button_CreateDir);
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_tag);
    layout->addWidget(TreeView_Dir, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(TreeView_Dir, &QTreeWidget::itemExpanded, this, &TForm_GotoBase::TreeView_DirExpanded);
    connect(TreeView_Dir, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *current) { TreeView_DirChange(current); });
    // Queued: the node may go away, which must not happen inside the view's own editor handling.
    connect(TreeView_Dir->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        QMetaObject::invokeMethod(this, &TForm_GotoBase::TreeView_DirEdited, Qt::QueuedConnection);
    });
    connect(Button_CreateDir, &QPushButton::clicked, this, &TForm_GotoBase::Button_CreateDirClick);
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    ComboBox_Type->addItem(QStringLiteral("数据库文件(*") + m_source->databaseSuffix() + u')');
    Label_tag->setText(
        QStringLiteral("选择文件（服务器：") + m_source->hostName() + QStringLiteral("）"));
    // Each drive starts with a placeholder so it can be expanded before its contents are listed.
    for (const QString &drive : m_source->drives())
        addPlaceholder(addNode(nullptr, drive, Drive));
    Button_CreateDir->setEnabled(false);
    // Expanding along the path lists each level through `TreeView_DirExpanded`.
    openPath(initialPath);
}

QString TForm_GotoBase::fileName() const
{
    return Edit_FileName->text();
}

// Joins the texts of the item and its ancestors, from the root down, through `NodePath`.
QString TForm_GotoBase::nodePath(const QTreeWidgetItem *item) const
{
    QStringList texts;
    for (; item; item = item->parent())
        texts.prepend(item->text(0));
    return NodePath(texts);
}

QTreeWidgetItem *TForm_GotoBase::addNode(
    QTreeWidgetItem *parent, const QString &text, NodeKind kind)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView_Dir);
    item->setText(0, text);
    item->setData(0, kindRole, int(kind));
    item->setIcon(0, nodeIcon(style(), kind));
    return item;
}

// An empty child whose only job is to show the expand arrow. `TreeView_DirExpanded` treats a node
// with a single child as not yet listed.
void TForm_GotoBase::addPlaceholder(QTreeWidgetItem *item)
{
    new QTreeWidgetItem(item);
}

// Walks the parts that `SplitNodePath` gives, matching child texts exactly at each level. Each
// `setExpanded` lists that level synchronously before the next part is searched. For parts ["A",
// "B"], drive A is found and expanded, then B is sought among its new children. At the first part
// with no match the walk stops, and the deepest match found stays current.
void TForm_GotoBase::openPath(const QString &path)
{
    const QStringList parts = SplitNodePath(path, m_source->drives());
    QTreeWidgetItem *node = nullptr;
    for (const QString &part : parts) {
        const int count = node ? node->childCount() : TreeView_Dir->topLevelItemCount();
        QTreeWidgetItem *match = nullptr;
        for (int i = 0; i < count && !match; ++i) {
            QTreeWidgetItem *child = node ? node->child(i) : TreeView_Dir->topLevelItem(i);
            if (child->text(0) == part)
                match = child;
        }
        if (!match)
            return;
        node = match;
        TreeView_Dir->setCurrentItem(node);
        node->setExpanded(true);
    }
}

void TForm_GotoBase::TreeView_DirExpanded(QTreeWidgetItem *item)
{
    // Skipped while a new folder is being named, and for nodes that already have two or more
    // children. A folder listed with exactly one entry is listed again on each expansion; that
    // entry is written over the existing child rather than added twice.
    if (m_pending || item->childCount() >= 2)
        return;
    const QList<FolderEntry> entries = ListedEntries(*m_source, nodePath(item));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const NodeKind kind = entries.at(i).isFolder ? Folder : DatabaseFile;
        // The first entry takes over the placeholder instead of adding a node.
        if (i == 0 && item->childCount() == 1) {
            QTreeWidgetItem *reused = item->child(0);
            reused->setText(0, entries.at(i).name);
            reused->setData(0, kindRole, int(kind));
            reused->setIcon(0, nodeIcon(style(), kind));
        } else {
            addNode(item, entries.at(i).name, kind);
        }
    }
    // An empty folder loses its placeholder, so its expand arrow goes away.
    if (entries.isEmpty() && item->childCount() == 1)
        delete item->takeChild(0);
    // Placeholders go to folder children in order, stopping at the first child that already has
    // any children.
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        if (child->childCount() > 0)
            break;
        if (nodeKind(child) == Folder)
            addPlaceholder(child);
    }
}

void TForm_GotoBase::TreeView_DirChange(QTreeWidgetItem *current)
{
    // Moving on ends the naming; the view commits the typed name first.
    if (m_pending && current != m_pending)
        QMetaObject::invokeMethod(this, &TForm_GotoBase::TreeView_DirEdited, Qt::QueuedConnection);
    if (!current) {
        Button_CreateDir->setEnabled(false);
        Edit_FileName->clear();
        return;
    }
    // New folders can be added only under drives and folders.
    Button_CreateDir->setEnabled(nodeKind(current) != DatabaseFile);
    Edit_FileName->setText(nodePath(current));
}

void TForm_GotoBase::Button_CreateDirClick()
{
    QTreeWidgetItem *parent = TreeView_Dir->currentItem();
    // Ignored with no current node, while another name is pending, or on a file.
    if (!parent || m_pending || nodeKind(parent) == DatabaseFile)
        return;
    // The parent is expanded before `m_pending` is set, because `TreeView_DirExpanded` does
    // nothing while a name is pending; this way the parent's listing is filled in first.
    parent->setExpanded(true);
    QTreeWidgetItem *node = addNode(parent, kNewFolderName, Folder);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    TreeView_Dir->setCurrentItem(node);
    m_pending = node;
    TreeView_Dir->editItem(node);
}

void TForm_GotoBase::TreeView_DirEdited()
{
    // Both the editor closing and the selection moving can queue this call. Clearing `m_pending`
    // first makes the second call return at once.
    QTreeWidgetItem *node = m_pending;
    if (!node)
        return;
    m_pending = nullptr;
    node->setFlags(node->flags() & ~Qt::ItemIsEditable);
    QTreeWidgetItem *parent = node->parent();
    const QString name = node->text(0);
    QStringList siblings;
    // Names of the other children, compared against the new name to find duplicates.
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i) != node)
            siblings.append(parent->child(i)->text(0));
    }
    const NewFolderVerdict verdict = CheckNewFolder(name, siblings, nodePath(parent));
    bool keep = false;
    switch (verdict) {
    case NewFolderVerdict::Drop:
        break;
    case NewFolderVerdict::Duplicate:
        notifier().error(failureText(name, QStringLiteral("原因：已有同名文件夹！")));
        break;
    case NewFolderVerdict::Refused:
    case NewFolderVerdict::Create:
        // The node is kept only when the verdict is Create and the source makes the folder at the
        // node's path. A refused name gets the same message as a failed make.
        keep = verdict == NewFolderVerdict::Create && m_source->makeFolder(nodePath(node));
        if (!keep)
            notifier().error(
                failureText(name, QStringLiteral("您可能需要亲临服务器并手动创建文件夹！")));
        break;
    }
    if (!keep)
        delete node;
    // Refreshes the button and the path field for whatever node is current after a possible
    // deletion.
    TreeView_DirChange(TreeView_Dir->currentItem());
}

} // namespace zendrik
