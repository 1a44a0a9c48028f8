/*
 * Drives the folder picker TForm_GotoBase against a throwaway tree served by a LocalFolderSource
 * whose only root is that tree. The tests check what the tree view lists, which item is current,
 * what fileName() returns and when the new-folder button is enabled. Each test builds a fresh form
 * through open(). nameNewFolder() acts as the user: it clicks the button, fills the inline editor,
 * and either presses Enter or moves the current item away. SetUp installs a RecordingNotifier, so
 * the form's messages are compared as lists of texts and no dialog ever blocks.
 */
#include "common/seams/Notifier.h"
#include "setup/database/ConfigDatabasePicker.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

// Collects the column 0 text of each direct child, in order. An item without children gives an
// empty list, so a folder's whole listing compares as one value.
QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

class GotoBaseTest : public ::testing::Test
{
protected:
    // Builds data (holding sub/deeper and empty) and other under root. It adds two database-like
    // files whose suffixes differ only in case, a text file, and a file inside empty, so that
    // filtering and lazy listing are judged against a known layout. A failed mkpath or open stops
    // SetUp, and the test body then does not run on a partial tree.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        for (const char *folder : { "data/sub/deeper", "data/empty", "other" })
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
        for (const char *file : { "data/Zendrik.sqlite", "data/Old.SQLITE", "data/notes.txt",
                 "data/empty/readme.txt" }) {
            // Opening in WriteOnly mode creates the empty file, which is closed when f leaves
            // scope.
            QFile f(root + u'/' + QString::fromLatin1(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // TearDown resets the notifier to nullptr, so no later test writes into this fixture's
        // recorder.
        setNotifier(recorder);
    }
    void TearDown() override { setNotifier(nullptr); }

    // The source lists only root, so root is the single top-level item. Returning a unique_ptr
    // means each loop round in a test destroys the previous form before it opens the next.
    std::unique_ptr<TForm_GotoBase> open(const QString &initialPath)
    {
        auto form = std::make_unique<TForm_GotoBase>(
            nullptr, initialPath, std::make_shared<LocalFolderSource>(QStringList { root }));
        form->show();
        return form;
    }

    // Names a new folder under the selected node as a user does: the button, typing, then
    // Enter or a click elsewhere.
    static void nameNewFolder(TForm_GotoBase &form, const QString *typed, bool moveOn = false)
    {
        // Remembered before the click so that moveOn can make it current again, which ends the
        // edit the way a click elsewhere does.
        QTreeWidgetItem *parent = form.TreeView_Dir->currentItem();
        form.Button_CreateDir->click();
        auto *editor = form.TreeView_Dir->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        // A null typed leaves the editor's default text in place, and the creation test expects
        // that to make nothing.
        if (typed)
            editor->setText(*typed);
        if (moveOn) {
            form.TreeView_Dir->setCurrentItem(parent);
        } else {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(editor, &enter);
        }
        // The view commits the name on a queued call, and the form handles it on another.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    // Removed with all its contents when the fixture is destroyed, so every test starts from the
    // same fresh tree.
    QTemporaryDir dir;
    QString root;
    std::shared_ptr<RecordingNotifier> recorder = std::make_shared<RecordingNotifier>();
};

} // namespace

TEST_F(GotoBaseTest, OpensAtTheInitialPathListingFoldersAndDatabaseFiles)
{
    // Opening at a file selects that file's item under its parent folder.
    const auto form = open(root + QStringLiteral("/data/Zendrik.sqlite"));
    EXPECT_EQ(form->ComboBox_Type->itemText(0), QStringLiteral("数据库文件(*.sqlite)"));
    EXPECT_TRUE(form->Label_tag->text().startsWith(QStringLiteral("选择文件（服务器：")));

    QTreeWidgetItem *file = form->TreeView_Dir->currentItem();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(form->fileName(), root + QStringLiteral("/data/Zendrik.sqlite"));
    // A file is current, so the button that creates a folder under it is disabled.
    EXPECT_FALSE(form->Button_CreateDir->isEnabled());
    QTreeWidgetItem *data = file->parent();
    // Old.SQLITE and notes.txt are left out, so the filter keeps only the lowercase .sqlite suffix
    // and folders.
    EXPECT_EQ(childTexts(data), (QStringList { "empty", "sub", "Zendrik.sqlite" }));

    // Folders can be expanded before they are listed; one without folders or database files
    // loses its mark once it is.
    QTreeWidgetItem *empty = data->child(0);
    // The single child is a placeholder that makes an unread folder expandable. empty holds only
    // readme.txt, so expanding it removes the placeholder and adds nothing.
    EXPECT_EQ(empty->childCount(), 1);
    empty->setExpanded(true);
    EXPECT_EQ(empty->childCount(), 0);
    data->child(1)->setExpanded(true);
    EXPECT_EQ(childTexts(data->child(1)), QStringList { "deeper" });

    form->TreeView_Dir->setCurrentItem(data);
    EXPECT_TRUE(form->Button_CreateDir->isEnabled());
    // With a folder current, fileName() gives the folder's own path, with no trailing slash.
    EXPECT_EQ(form->fileName(), root + QStringLiteral("/data"));
}

// A path under no root selects nothing and gives an empty fileName(), while the tree still shows
// its one root.
TEST_F(GotoBaseTest, PathUnderNoDriveSelectsNothing)
{
    QTemporaryDir elsewhere;
    const auto form = open(elsewhere.path() + QStringLiteral("/Zendrik.sqlite"));
    EXPECT_EQ(form->TreeView_Dir->currentItem(), nullptr);
    EXPECT_TRUE(form->fileName().isEmpty());
    EXPECT_EQ(form->TreeView_Dir->topLevelItemCount(), 1);
}

TEST_F(GotoBaseTest, NewFolderIsMadeOnlyForASafeNewName)
{
    const QString failed = QStringLiteral("\r您可能需要亲临服务器并手动创建文件夹！");
    // Only a fresh plain name creates a folder. 'sub' already exists and gets its own reason. A
    // file's name, a path with a separator, a parent reference and a name with a bar all get the
    // generic failure text that ends in failed.
    const struct {
        const char *typed; // nullptr: the default name left as it is
        QStringList messages;
        bool made;
    } cases[] = {
        { "库文件 2026", {}, true },
        { nullptr, {}, false },
        { "", {}, false },
        { "sub", { "创建文件夹 sub 失败！\r原因：已有同名文件夹！" }, false },
        { "notes.txt", { "创建文件夹 notes.txt 失败！" + failed }, false },
        { "../escaped", { "创建文件夹 ../escaped 失败！" + failed }, false },
        { "..", { "创建文件夹 .. 失败！" + failed }, false },
        { "a|b", { "创建文件夹 a|b 失败！" + failed }, false },
    };
    for (const auto &c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.typed ? c.typed : "(unchanged)");
        recorder->clear();
        const auto form = open(root + QStringLiteral("/data"));
        QTreeWidgetItem *data = form->TreeView_Dir->currentItem();
        ASSERT_NE(data, nullptr);
        // Listing taken before naming, so the count check below catches any folder a refused case
        // made anyway.
        const QStringList before = QDir(root + QStringLiteral("/data")).entryList();

        nameNewFolder(*form, c.typed ? &typed : nullptr);

        EXPECT_EQ(recorder->texts(), c.messages);
        // 'sub' is a child because it existed before, not because it was made.
        EXPECT_EQ(childTexts(data).contains(typed), c.made || typed == u"sub");
        // The default placeholder name must not stay in the tree, whether the name was accepted or
        // refused.
        EXPECT_FALSE(childTexts(data).contains(QStringLiteral("新建文件夹")));
        const QStringList after = QDir(root + QStringLiteral("/data")).entryList();
        EXPECT_EQ(after.size(), before.size() + (c.made ? 1 : 0));
        if (c.made) {
            EXPECT_TRUE(QDir(root + QStringLiteral("/data/") + typed).exists());
            EXPECT_EQ(form->fileName(), root + QStringLiteral("/data/") + typed);
        }
        // Checked in every case: '../escaped' would land next to data, inside root, had it not
        // been refused.
        EXPECT_FALSE(QDir(root + QStringLiteral("/escaped")).exists());
    }
}

// Ending the edit by making the parent current, instead of pressing Enter, must create the folder
// exactly once, with no message. The parent stays current, so fileName() is root.
TEST_F(GotoBaseTest, MovingOnFromANewFolderMakesItOnce)
{
    const auto form = open(root);
    const QString typed = QStringLiteral("moved");
    nameNewFolder(*form, &typed, true);
    EXPECT_TRUE(recorder->texts().isEmpty());
    EXPECT_TRUE(QDir(root + QStringLiteral("/moved")).exists());
    EXPECT_EQ(childTexts(form->TreeView_Dir->topLevelItem(0)).count(typed), 1);
    EXPECT_EQ(form->fileName(), root);
}
