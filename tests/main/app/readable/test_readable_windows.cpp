// The data windows of the demo as a new user on a fresh machine sees them: opened from the main
// window's menus on a 1600×1000 screen, with only the fonts scripts/install-deps.sh installs.

#include "ReadableWindows.h"
#include "support/QtPrinters.h"
#include "tests/common/ztaccess/SisServer.h"
#include "tests/main/core/ui/Workstation.h"

#include "analysis/ui/alarms/RunRecordsWindow.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "analysis/ui/competition/ScoreReportsDialog.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/widgets/RecordRowsModel.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "common/ui/MessageBoxNotifier.h"
#include "common/ui/ProgramFonts.h"
#include "common/ui/Translations.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/import/ImportWizard.h"
#include "core/ui/maintenance/DeleteRowsDialog.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace zendrik;
using zendrik::testing::Workstation;
using namespace readable;

namespace
{

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

// Links, in `folder`, to the font files of the font packages that scripts/install-deps.sh
// installs (a package's folder may hold other packages' files too).
void linkInstalledFonts(const QString &folder)
{
    // The links go straight into this one flat folder, which main then names as fontconfig's only
    // font directory.
    QDir().mkpath(folder);
    QFile script(QStringLiteral(ZENDRIK_SOURCE_DIR "/scripts/install-deps.sh"));
    script.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(script.readAll());
    // Picks out each word of the script that begins with "fonts-" and goes on in lowercase
    // letters, digits and hyphens; the \b keeps a word such as "xfonts-abc" from matching at its
    // inner "fonts-".
    static const QRegularExpression package(QStringLiteral("\\bfonts-[a-z0-9-]+"));
    // Anchored at the end and case-sensitive, so only paths ending in lowercase .ttf, .ttc or .otf
    // are linked; dpkg also lists directories and documentation, which this drops.
    static const QRegularExpression fontFile(QStringLiteral("\\.(ttf|ttc|otf)$"));
    for (auto m = package.globalMatch(text); m.hasNext();) {
        QProcess dpkg;
        // dpkg -L prints every path the installed package owns, one per line.
        dpkg.start(QStringLiteral("dpkg"), { QStringLiteral("-L"), m.next().captured() });
        // Blocks until dpkg exits, so that the whole listing is read below and not just what had
        // arrived so far.
        dpkg.waitForFinished();
        for (const QString &file : QString::fromUtf8(dpkg.readAllStandardOutput()).split(u'\n'))
            if (fontFile.match(file).hasMatch())
                QFile::link(file, folder + u'/' + QFileInfo(file).fileName());
    }
}

// True only if the file opened and at least one byte was written; WriteOnly truncates whatever the
// file held before.
bool writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
}

// Placement and text of a window that shows data: it must show some.
void checkWindow(QWidget *window, const QString &where, QStringList &problems)
{
    // Both checks append what they find to `problems`; only the count checkText returns decides
    // whether the window counts as showing data.
    checkPlacement(window, where, problems);
    EXPECT_GT(checkText(window, where, problems), 0) << where.toStdString() << " shows no data";
}

// The cell showing `text` draws it with ink: the font that draws each of its glyphs has an
// outline for it, and the cell's pixels differ from its background.
void expectInk(QTableView *grid, const QString &text, const QString &where)
{
    // Searches row by row, left to right, skipping hidden columns, and compares the text as the
    // grid shows it (shownText), not the model's raw value; the first match ends the search.
    const QAbstractItemModel *model = grid->model();
    QModelIndex found;
    for (int r = 0; r < model->rowCount() && !found.isValid(); ++r)
        for (int c = 0; c < model->columnCount() && !found.isValid(); ++c)
            if (!grid->isColumnHidden(c) && shownText(grid, model->index(r, c)) == text)
                found = model->index(r, c);
    // ASSERT in a void function returns at once, so the ink checks below never run on a missing
    // cell.
    ASSERT_TRUE(found.isValid()) << where.toStdString() << ": no cell shows " << text.toStdString();

    // A one-line layout in the grid's font yields glyph runs that report the real font chosen for
    // each glyph after font fallback, which may differ from the grid's own family.
    QTextLayout layout(text, grid->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // An empty outline means the font picked for that glyph has nothing to draw for it, so the
    // cell would show a blank or a box even though the text is there.
    for (const QGlyphRun &run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            EXPECT_FALSE(run.rawFont().pathForGlyph(glyph).isEmpty())
                << where.toStdString() << ": " << run.rawFont().familyName().toStdString()
                << " draws no ink for " << text.toStdString();

    // visualRect is only meaningful for a cell inside the viewport; processing events lets the
    // scroll and repaint finish before the grab.
    grid->scrollTo(found);
    QApplication::processEvents();
    const QRect cell = grid->visualRect(found);
    const QImage image = grid->viewport()->grab(cell).toImage();
    // Pixel (2, 2) stands for the background and a 2-pixel margin is skipped all round, keeping
    // grid lines and the focus frame out of the count.
    const QRgb background = image.pixel(2, 2);
    // A pixel counts as ink when its gray level differs from the background's by more than 60 of
    // 255, e.g. black text (0) on white (255) differs by 255; more than 8 such pixels are
    // required.
    int inked = 0;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 60)
                ++inked;
    EXPECT_GT(inked, 8) << where.toStdString() << ": the cell “" << text.toStdString()
                        << "” is blank";
}

// Ticks the window's "过滤" and picks in each filter cell in turn its widest listed value: the
// cell shows it whole, with the focus (a drop-down box) and without (a plain edit).
void checkFilterCells(QWidget *window, const QString &where, QStringList &problems)
{
    // The checkbox is found by object name; without it the ASSERT leaves the rest of the check
    // undone.
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("CheckBox_Filter"));
    ASSERT_TRUE(box) << where.toStdString();
    box->setChecked(true);
    // The first grid that has a filter row is the one checked; later grids are not looked at.
    TFilterPanel *row = nullptr;
    for (QTableView *grid : window->findChildren<QTableView *>())
        if (!row)
            row = GridFilterRow(grid);
    ASSERT_TRUE(row) << where.toStdString();
    // Until the row has laid itself out and restyled for what it shows now.
    const auto settle = [row] {
        // Ends after three passes in a row with the row's timer idle, or after 200 passes at most;
        // while the timer runs, the loop waits for the next event instead of spinning.
        for (int quiet = 0, i = 0; quiet < 3 && i < 200; ++i) {
            QApplication::processEvents();
            quiet = row->mTimer->isActive() ? 0 : quiet + 1;
            if (!quiet)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    settle();
    // Focus is moved to the grid to see the cell as it looks without the focus.
    QWidget *elsewhere = row->grid();
    for (QComboBox *combo : row->comboBoxes()) {
        if (!combo->isVisible())
            continue;
        // Starts empty and keeps the first item of the greatest width in the box's font, so ties
        // go to the earlier item.
        QString widest;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->fontMetrics().horizontalAdvance(combo->itemText(i))
                > combo->fontMetrics().horizontalAdvance(widest))
                widest = combo->itemText(i);
        combo->setCurrentIndex(combo->findText(widest));
        for (bool focused : { true, false }) {
            (focused ? static_cast<QWidget *>(combo) : elsewhere)->setFocus();
            settle();
            const QLineEdit *edit = combo->lineEdit();
            // The edit keeps 2 pixels on each side and one for its cursor (QLineEdit); like
            // a grid cell, a box need not widen past 300 pixels for a long statement.
            const int needed = edit->fontMetrics().horizontalAdvance(widest) + 2 * 2 + 1;
            if (edit->width() < needed && needed <= 300)
                problems << QStringLiteral("%1 filter cell %2 %3: “%4” needs %5, has %6")
                                .arg(where, combo->objectName(),
                                    focused ? QStringLiteral("with the focus")
                                            : QStringLiteral("without the focus"),
                                    widest)
                                .arg(needed)
                                .arg(edit->width());
        }
        // Empties the cell again before the next one is picked, so each cell is checked with only
        // its own value set.
        combo->setEditText(QString());
    }
    // Unticks "过滤" so the window is left as it was found.
    box->setChecked(false);
}

// Returns the first of the main window's group windows whose type is T, or nullptr if none is
// open; when several are open, later ones are never returned.
template <class T> T *groupWindow(TForm_Main &main)
{
    for (GroupWindow *w : main.groupWindows())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

// findChild searches all descendants by object name and returns nullptr if none has it.
QTableView *gridNamed(QWidget *window, const char *name)
{
    return window->findChild<QTableView *>(QString::fromLatin1(name));
}

// Rows of one of the demo group's tables in its main database.
int demoCount(Workstation &ws, const QString &table)
{
    // Stays -1 if the query fails or returns no row.
    int n = -1;
    // A fresh UUID names the connection, so it never clashes with the program's own connections to
    // the same file.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(ws.dataFolder + "/ZendrikDemo.sqlite");
        db.open();
        QSqlQuery q(db);
        // The table name is pasted into the SQL as it stands, so callers pass only fixed table
        // names.
        if (q.exec("select count(*) from " + table) && q.next())
            n = q.value(0).toInt();
    }
    // The inner block has already destroyed the database handle and query; Qt wants no handle to a
    // connection left alive when it is removed.
    QSqlDatabase::removeDatabase(name);
    return n;
}

// Runs one statement on the demo's main database through a throwaway connection, as demoCount
// does; false if it fails, including when the file cannot be opened.
bool demoExec(Workstation &ws, const QString &sql)
{
    bool ok = false;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(ws.dataFolder + "/ZendrikDemo.sqlite");
        db.open();
        QSqlQuery q(db);
        ok = q.exec(sql);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

// Runs under the fontconfig and offscreen screen set up in main: the expected Chinese family must
// be there, no family name may contain the listed words, and the screen must have the size main
// gave it.
TEST(ReadableWindows, OnlyTheInstalledFontsAreSeen)
{
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("WenQuanYi Micro Hei")) << families.join(", ").toStdString();
    for (const QString &f : families)
        EXPECT_FALSE(f.contains("Droid") || f.contains("Noto") || f.contains("Nimbus")
            || f.contains("Condensed") || f.contains("Light"))
            << f.toStdString() << " is not installed by install-deps.sh";
    EXPECT_EQ(
        QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, kScreenWidth, kScreenHeight));
}

// One long pass through the demo's menus; each check adds to `problems` instead of failing at
// once, so one run reports every badly placed or cut text, and the ASSERTs stop only where later
// steps would need the missing window.
TEST(ReadableWindows, EveryDataWindowOfTheDemoShowsItsTimesNumbersAndUnitsWhole)
{
    DemoDesk desk;
    ASSERT_TRUE(desk.open());
    Workstation &ws = desk.site.ws;
    TForm_Main &main = *desk.main;
    TDataModule_Data &data = *desk.data;
    Hand &hand = desk.hand;
    QStringList problems;
    // Group windows and the demo tables below need a session with a group.
    ASSERT_FALSE(data.session().groupId().isEmpty());
    // The main window's text is checked, but it is not required to show data.
    checkText(&main, "main window", problems);

    // Each answer is registered before the action whose dialog it handles is triggered.
    hand.answers["Form_TargetQuery"] = clickOk;
    main.N_Query->trigger();
    QWidget *report = main.findChild<QWidget *>("Form_Target");
    ASSERT_TRUE(report);
    checkWindow(report, "report", problems);

    main.N_StateRecord->trigger();
    auto *alarms = groupWindow<TForm_StateRecord>(main);
    ASSERT_TRUE(alarms);
    alarms->ComboBox_Fast->setCurrentIndex(3); // the last month
    alarms->ComboBox_FastChange();
    // The chosen range must yield rows, or the check below would find no data.
    ASSERT_GT(alarms->DBGrid_State->model()->rowCount(), 0);
    checkWindow(alarms, "state alarms", problems);

    main.N_RunRecord->trigger();
    auto *runs = groupWindow<TForm_RunRecord>(main);
    ASSERT_TRUE(runs);
    runs->Button_AllClick();
    runs->ToolButton_CXClick();
    checkWindow(runs, "run records", problems);
    // Numbered as shown and opened at the first row, whichever rows were stored before.
    ASSERT_GT(runs->DBGrid_CX->model()->rowCount(), 0);
    // The vertical header must read 1, 2, 3, … from the top; the loop stops at the first wrong
    // number so that only one problem is added.
    for (int r = 0; r < runs->DBGrid_CX->model()->rowCount(); ++r)
        if (runs->DBGrid_CX->model()->headerData(r, Qt::Vertical).toInt() != r + 1) {
            problems << QStringLiteral("run records: row %1 is numbered %2")
                            .arg(r + 1)
                            .arg(runs->DBGrid_CX->model()->headerData(r, Qt::Vertical).toString());
            break;
        }
    // Both the current row and the topmost visible row must be the first.
    EXPECT_EQ(runs->DBGrid_CX->currentIndex().row(), 0);
    EXPECT_EQ(runs->DBGrid_CX->rowAt(0), 0);

    main.N_AlarmRecord->trigger();
    auto *ledger = groupWindow<TForm_Alarm>(main);
    ASSERT_TRUE(ledger);
    checkWindow(ledger, "ledger", problems);
    expectInk(ledger->DBGrid_CX, "℃", "ledger");
    // Shows the limits grid in the same window, which is then checked again.
    ledger->ToolButton_BZ->trigger();
    checkWindow(ledger, "ledger with its limits", problems);
    expectInk(ledger->DBGrid_BZ, "℃", "ledger's limits");

    hand.answers["Form_ContestQuery"] = clickOk;
    main.N_Contest->trigger();
    auto *contest = groupWindow<TForm_Contest>(main);
    ASSERT_TRUE(contest);
    checkWindow(contest, "competition", problems);
    // Scored and saved, so that the list of saved reports has one.
    hand.answers["Form_NewZBRecord"] = [&](QWidget *w) {
        checkPlacement(w, "score reports to make", problems);
        auto *scores = static_cast<TForm_NewZBRecord *>(w);
        scores->CheckBox_Save->setChecked(true);
        scores->Button_OK->click();
    };
    contest->ToolButton_ScoreClick(true);
    hand.answers["Form_NewZBRecord"] = [&](QWidget *w) {
        checkWindow(w, "saved score reports", problems);
        static_cast<QDialog *>(w)->reject();
    };
    main.N_Score->trigger();

    // The ledger from the system report, the way its rows open it, over the other windows.
    for (QMdiSubWindow *sub : main.MdiArea->subWindowList())
        if (qobject_cast<TForm_Alarm *>(sub->widget()))
            sub->close();
    QApplication::processEvents();
    main.RefreshSystemReport();
    for (int r = 0; r < main.DBGrid_Hint->model()->rowCount(); ++r) {
        const QModelIndex row = main.DBGrid_Hint->model()->index(r, 1);
        // Integer division keeps rows whose column-1 value lies in 50000–59999, e.g. 51234 / 10000
        // == 5; only the first such row is opened.
        if (row.data().toInt() / 10000 == 5) {
            main.DBGrid_HintDblClick(row);
            break;
        }
    }
    ASSERT_TRUE(groupWindow<TForm_Alarm>(main));
    checkPlacement(groupWindow<TForm_Alarm>(main), "ledger from the system report", problems);

    // Registered before the shift schedule opens, whose Button_Load step is followed by the check
    // "after the import"; if Close leaves the wizard up, it is rejected so the test does not hang
    // on it.
    hand.answers["Form_LoadData"] = [&](QWidget *w) {
        auto *wizard = static_cast<TForm_LoadData *>(w);
        wizard->RadioButton_SQL->click();
        // The existing comment's "no editor" holds only while the link box is ticked before
        // Button_Link is clicked.
        wizard->CheckBox_Link->setChecked(true); // the demo's own database, no editor
        wizard->Button_Link->click();
        wizard->Button_down1->click();
        checkWindow(wizard, "import preview", problems);
        wizard->Button_Close->click();
        if (wizard->isVisible())
            wizard->reject();
    };
    hand.answers["Form_SetShiftList"] = [&](QWidget *w) {
        checkWindow(w, "shift schedule", problems);
        w->findChild<QPushButton *>("Button_Load")->click();
        checkWindow(w, "shift schedule after the import", problems);
        static_cast<QDialog *>(w)->reject();
    };
    main.N_SetShiftList->trigger();

    hand.answers["Form_SetTarget"] = [&](QWidget *w) {
        checkWindow(w, "indicator editor", problems);
        expectInk(gridNamed(w, "DBGrid_ZBset"), "℃", "indicator editor");
        checkFilterCells(w, "indicator editor", problems);
        static_cast<QDialog *>(w)->reject();
    };
    main.N_SetStat->trigger();

    // Adds a shortcut row whose indicator group is empty; it gives the definitions grid a row 0
    // below and is what the shortcut check near the end relies on.
    ASSERT_TRUE(demoExec(ws,
        "insert into Demo_MenuSet (菜单项,指标组,时段,开始时间,结束时间,应用,公用,备注) values "
        "('本月竞赛','','月','01日 08:00','01日 08:00',1,1,'每月一日八点起')"));
    hand.answers["Form_MenuDY"] = [&](QWidget *w) {
        auto *grid = gridNamed(w, "DBGrid_MenuDY");
        // Each visible column is made current in row 0 in turn, and the dialog is checked again
        // each time, since what it shows may follow the current column.
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c)) {
                grid->setCurrentIndex(grid->model()->index(0, c));
                const QString where = "shortcut definitions at "
                    + grid->model()->headerData(c, Qt::Horizontal).toString();
                checkPlacement(w, where, problems);
                checkText(w, where, problems);
            }
        static_cast<QDialog *>(w)->reject();
    };
    main.N_SetShortcut->trigger();

    // Counted before the cleanup so the final check proves rows were there to delete.
    const int alarmRows = demoCount(ws, "Demo_StateRecord");
    hand.answers["Form_DelData"] = [&](QWidget *w) {
        checkPlacement(w, "cleanup", problems);
        checkText(w, "cleanup", problems);
        auto *cleanup = static_cast<TForm_DelData *>(w);
        // The range from 2000-01-01 to a year from today covers every stored row; afterwards one
        // of the dialog's edits must read "0".
        cleanup->DateTimePicker_ST->setDate(QDate(2000, 1, 1));
        cleanup->DateTimePicker_ET->setDate(QDate::currentDate().addYears(1));
        cleanup->Button_Del->click();
        QStringList shown;
        for (QLineEdit *e : w->findChildren<QLineEdit *>())
            shown << e->text();
        EXPECT_TRUE(shown.contains("0"))
            << "数据总量 after the deletion: " << shown.join(" | ").toStdString();
        static_cast<QDialog *>(w)->reject();
    };
    hand.answers["Form_DataDel"] = [&](QWidget *w) {
        w->findChild<QPushButton *>("Button_JS")->click();
        checkWindow(w, "check window", problems);
        auto *grid = gridNamed(w, "DBGrid_DataDel");
        // Every cell reading "Demo_StateRecord" becomes current in turn, so the last one stays
        // current when Button_DelData is clicked.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                if (grid->model()->index(r, c).data().toString() == "Demo_StateRecord")
                    grid->setCurrentIndex(grid->model()->index(r, c));
        w->findChild<QPushButton *>("Button_DelData")->click();
        static_cast<QDialog *>(w)->reject();
    };
    main.N_HisClear->trigger();
    EXPECT_GT(alarmRows, 0);
    EXPECT_EQ(demoCount(ws, "Demo_StateRecord"), 0);

    // A shortcut whose indicator group is empty says so.
    main.BuildShortcutMenu();
    // Keeps the last action of the menu that is neither a separator nor a submenu.
    QAction *shortcut = nullptr;
    for (QAction *a : main.N_ShortCutMenu->actions())
        if (!a->isSeparator() && !a->menu())
            shortcut = a;
    ASSERT_TRUE(shortcut);
    shortcut->trigger();
    QApplication::processEvents();
    // Looked up again after the shortcut, since the earlier pointer's window may no longer be the
    // one the main window lists first.
    contest = groupWindow<TForm_Contest>(main);
    ASSERT_TRUE(contest);
    QStringList status;
    // The labels' texts together must mention "指标组".
    for (QLabel *l : contest->findChildren<QLabel *>())
        status << l->text();
    EXPECT_TRUE(status.join(' ').contains("指标组")) << status.join(" | ").toStdString();

    // Problems the hand met while answering dialogs are reported together with the windows' own.
    problems << hand.problems;
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    main.close();
}

// A remark cell opens for typing on a stored run, but on the unfinished run the first key is
// refused with one message and no editor.
TEST(ReadableWindows, ARemarkOfAnIncompleteRunIsRefusedAtTheFirstKey)
{
    DemoDesk desk;
    ASSERT_TRUE(desk.open());
    TForm_Main &main = *desk.main;
    Hand &hand = desk.hand;
    main.N_RunRecord->trigger();
    auto *runs = groupWindow<TForm_RunRecord>(main);
    ASSERT_TRUE(runs);
    runs->Button_AllClick();
    runs->ToolButton_CXClick();
    QTableView *grid = runs->DBGrid_CX;
    // The column is looked up in the source query, and each index is later mapped through
    // DataSource_CX to the view's model.
    const int remark = runs->ADOQuery_CX->columnOf("备注");
    int stored = -1, running = -1;
    // Keeps the last stored row and the last unstored row of the query.
    for (int r = 0; r < runs->ADOQuery_CX->rowCount(); ++r)
        (runs->ADOQuery_CX->isStored(r) ? stored : running) = r;
    // The demo's equipment runs now: its last period is not finished.
    ASSERT_GE(stored, 0);
    ASSERT_GE(running, 0);

    // Each case pairs a row with whether typing into its remark should open an editor.
    const struct {
        const char *what;
        int row;
        bool opens;
    } cases[] = { { "a stored run", stored, true }, { "the running run", running, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QModelIndex cell
            = runs->DataSource_CX->mapFromSource(runs->ADOQuery_CX->index(c.row, remark));
        const QString before = cell.data().toString();
        grid->setFocus();
        grid->setCurrentIndex(cell);
        // Cleared so that only the messages caused by this key are compared.
        hand.messages.clear();
        // The user types into the remark, as into any cell.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // sendEvent delivers the key synchronously; processing events afterwards lets any editor
        // or message appear.
        QApplication::sendEvent(grid, &typed);
        QApplication::processEvents();
        QWidget *editor = grid->indexWidget(cell);
        // An index widget appears only when the key opened an editor.
        EXPECT_EQ(editor != nullptr, c.opens);
        EXPECT_EQ(hand.messages,
            c.opens ? QStringList() : QStringList { QStringLiteral("不完整的记录，编辑无效！") });
        if (editor) {
            // Escape closes the editor without committing, so the cell must still hold its old
            // text below.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(editor, &escape);
            QApplication::processEvents();
        }
        // Neither the refused key nor the cancelled edit may change the stored remark.
        EXPECT_EQ(cell.data().toString(), before);
    }
    EXPECT_TRUE(hand.problems.isEmpty()) << hand.problems.join("\n").toStdString();
    main.close();
}

int main(int argc, char **argv)
{
    // The directory and everything in it is removed when main returns, after RUN_ALL_TESTS has
    // finished.
    QTemporaryDir dir;
    linkInstalledFonts(dir.filePath("fonts"));
    writeFile(dir.filePath("fonts.conf"),
        "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig><dir>"
            + dir.filePath("fonts") + "</dir><cachedir>" + dir.filePath("cache")
            + "</cachedir></fontconfig>");
    // One screen at the origin, 96 DPI and a device pixel ratio of 1, so sizes in pixels match a
    // plain desktop of that resolution.
    writeFile(dir.filePath("screen.json"),
        QStringLiteral("{\"screens\":[{\"name\":\"screen\",\"x\":0,\"y\":0,\"width\":%1,"
                       "\"height\":%2,\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
            .arg(kScreenWidth)
            .arg(kScreenHeight));
    // Both variables must be set before QApplication is constructed, since the platform plugin and
    // font setup read them at startup.
    qputenv("FONTCONFIG_FILE", dir.filePath("fonts.conf").toUtf8());
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + dir.filePath("screen.json")).toUtf8());
    QApplication app(argc, argv);
    // Translations and the program's fonts are installed once here, before any test creates a
    // window.
    InstallChineseTranslations();
    UseProgramFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
