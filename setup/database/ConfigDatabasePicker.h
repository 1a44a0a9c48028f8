// TForm_GotoBase: picks the configuration database's folder or file on the database host.
#pragma once

#include "setup/database/FolderBrowse.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zendrik
{

// Picks the folder or the database file of the configuration database on the database host,
// and makes new folders there.
class TForm_GotoBase : public QDialog
{
    Q_OBJECT
public:
    // Node kinds, kept in the item's data.
    enum NodeKind { Drive = 0, Folder = 1, DatabaseFile = 3 };

    // `initialPath`: folder + database name + suffix. Without a source, this computer's.
    TForm_GotoBase(
        QWidget *owner, const QString &initialPath, std::shared_ptr<FolderSource> source = nullptr);

    // The chosen path after OK.
    QString fileName() const;
    QString nodePath(const QTreeWidgetItem *item) const;

    void TreeView_DirExpanded(QTreeWidgetItem *item);
    void TreeView_DirChange(QTreeWidgetItem *current);
    void Button_CreateDirClick();
    void TreeView_DirEdited();

    QLabel *Label_tag = nullptr;
    QTreeWidget *TreeView_Dir = nullptr;
    QComboBox *ComboBox_Type = nullptr;
    QLineEdit *Edit_FileName = nullptr;
    QPushButton *Button_CreateDir = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *Button_Cancel = nullptr;

private:
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const QString &text, NodeKind kind);
    static void addPlaceholder(QTreeWidgetItem *item);
    void openPath(const QString &path);

    std::shared_ptr<FolderSource> m_source;
    QTreeWidgetItem *m_pending = nullptr; // new folder being named
};

} // namespace zendrik
