/*
 * Tests the main window's system report panel: the warnings it lists on start-up for group G1,
 * their colours and tooltips, and the window each one opens on a double-click. Two further tests
 * cover a hand-triggered auto query over a group not in use and an unattended run that must not
 * ask for a ledger start date. SetUp marks the group public and in use, adds two shifts and makes
 * every alarm dialog reject at once. Each test seeds rows through ago(), then calls start().
 * TearDown destroys the window before it clears the dialog hook.
 */
#include "../report/ReportWindowFixture.h"

#include "analysis/ui/widgets/RecordRowsModel.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/alarms/StateAlarmsWindow.h"
#include "analysis/ui/report/ReportWindow.h"
#include "common/db/Dialect.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/ui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMdiArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

using namespace zendrik;

namespace
{

// The main window over group G1 ("一组", public and in use), nobody logged in, the clock at
// 2024-01-31 10:00 in team 甲's shift.
class SystemReportPanelTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
protected:
    void SetUp() override
    {
        ReportWindowTest::SetUp();
        if (IsSkipped())
            return;
        // Pinned time that ago() counts back from, so row ages do not depend on the real clock.
        now = at("2024-01-31 10:00:00");
        ASSERT_TRUE(ExecuteSQL(
            data->ADOConnection_Config(), "Update [SetZendrikBase] Set [应用] = 1, [公用] = 1"));
        addTwoShifts("G1");
        // Alarm dialogs opened by the window return Rejected without waiting for input, so no test
        // blocks on a modal loop.
        TForm_Alarm::defaultExecDialog = [](QDialog &) { return int(QDialog::Rejected); };
    }
    void TearDown() override
    {
        // The window goes first, while the dialog hook and the base fixture's data are still in
        // place.
        form.reset();
        TForm_Alarm::defaultExecDialog = nullptr;
        ReportWindowTest::TearDown();
    }
    void start()
    {
        form = std::make_unique<TForm_Main>(*data, QStringList { "Zendrik" });
        ASSERT_TRUE(form->FormCreate());
        ASSERT_TRUE(form->opened());
    }
    // Hours before the pinned clock as SQL text; for example ago(1.5) subtracts 5400 seconds,
    // giving 2024-01-31 08:30:00.
    QString ago(double hours) const { return SqlDateTimeText(now.addSecs(qint64(-hours * 3600))); }

    std::unique_ptr<TForm_Main> form;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, SystemReportPanelTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(SystemReportPanelTest, EachWarningShowsInItsColourAndOpensItsWindow)
{
    exec("G1", 2,
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标名称]) Values "
        "(1,'数据报表',2,'R'),(2,'超标台账',202,'L')");
    addColumns("G1", KindTarget, { "N" });
    // k < 3 puts rows at 23, 47 and 71 hours ago. The other seventeen start at 200 + 24·3 = 272
    // hours back and go further.
    for (int k = 0; k < 20; ++k)
        exec("G1", 2, "Insert Into [G1_Target] ([开始时间],[时段(h)],[N]) Values (?,1,1)",
            { ago(k < 3 ? 23.0 + 24 * k : 200.0 + 24 * k) });
    const auto alarm = [this](double hoursAgo, const char *name, int confirmed) {
        exec("G1", 2,
            "Insert Into [G1_StateRecord] ([开始时间],[时段(h)],[班组],[指标名称],[已确认]) "
            "Values (?,8,'甲',?,?)",
            { ago(hoursAgo), name, confirmed });
    };
    // Two confirmed N alarms inside seven days give the blue frequency warning. The unconfirmed A
    // alarm, 40 days old, gives the red one.
    alarm(24, "N", 1);
    alarm(48, "N", 1);
    alarm(24 * 40, "A", 0);
    // The only over-limit row belongs to team 乙, so the message counts 0 for the current team 甲.
    exec("G1", 2, "Insert Into [G1_OverLimit] ([指标名称],[班组],[开始时间]) Values ('L','乙',?)",
        { ago(30) });
    start();

    struct Row {
        const char *text;
        QColor colour;
    };
    const Row expected[] = {
        { "一组：N 在7天内产生 2 条运行状态报警，请检查原因！", Qt::blue },
        { "一组：未及时更新报表数据，请执行报表数据生成！", QColor(0, 255, 0) },
        { "一组：有 1 条未确认的运行状态报警（1条可确认），请及时检查处理！", Qt::red },
        { "一组：未及时更新超标超限数据，请执行超标超限检索！", QColor(0, 255, 255) },
        { "一组：有 1 条超标超限数据未处理（甲：0条），请及时填写原因并分配责任！",
            QColor(255, 0, 255) },
    };
    QStandardItemModel *rows = form->ADOQuery_Hint;
    ASSERT_EQ(rows->rowCount(), int(std::size(expected)));
    // Only column 5, the warning text, stays visible. Every other column of the hint model must be
    // hidden.
    for (int c = 0; c < rows->columnCount(); ++c)
        EXPECT_EQ(form->DBGrid_Hint->isColumnHidden(c), c != 5) << c;
    for (int r = 0; r < rows->rowCount(); ++r) {
        const QModelIndex text = rows->index(r, 5);
        EXPECT_EQ(text.data().toString(), expected[r].text);
        EXPECT_EQ(text.data(Qt::ForegroundRole).value<QBrush>().color(), expected[r].colour);
        EXPECT_EQ(text.data(Qt::ToolTipRole).toString(), expected[r].text);
    }

    form->show();
    saveScreen(form.get(), "system_report");

    // Frequent alarms: the last week; unconfirmed ones: the first quick choice.
    form->DBGrid_HintDblClick(rows->index(0, 5));
    auto *states = qobject_cast<TForm_StateRecord *>(
        form->FindGroupWindow(TForm_StateRecord::staticMetaObject, "G1"));
    ASSERT_TRUE(states);
    EXPECT_EQ(states->ComboBox_Fast->currentIndex(), 2);
    // The unconfirmed warning reuses that same window and switches it to quick choice 0, which
    // leaves the single unconfirmed alarm.
    form->DBGrid_HintDblClick(rows->index(2, 5));
    EXPECT_EQ(states->ComboBox_Fast->currentIndex(), 0);
    EXPECT_EQ(states->ADOQuery_State->rowCount(), 1);

    form->DBGrid_HintDblClick(rows->index(3, 5));
    EXPECT_TRUE(form->FindGroupWindow(TForm_Alarm::staticMetaObject, "G1"));

    // Overdue report data: the report window with its generation dialog.
    bool asked = false;
    // The zero-delay timer fires inside the modal dialog's event loop. It records whether the
    // dialog is the report-generation one and rejects it so the double-click returns.
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            asked = dialog->windowTitle().startsWith("生成报表数据");
            dialog->reject();
        }
    });
    form->DBGrid_HintDblClick(rows->index(1, 5));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(form->FindGroupWindow(TForm_Target::staticMetaObject, "G1"));
}

TEST_P(SystemReportPanelTest, AutoQueryByHandTakesHiddenGroupsAndClosesItsWindows)
{
    auto server = StartSisServer("point W3.U1.A type=4 signal=constant value=1\n");
    ASSERT_TRUE(server);
    PointDataSourceAt(server->port());
    ASSERT_TRUE(userconfig::setUseGroup("一组", false));
    start();
    ASSERT_EQ(form->ComboBox_Group->count(), 0);

    form->N_Auto->trigger();
    // Runs pending deleteLater calls, so windows the query closed are gone before groupWindows()
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->ComboBox_Group->count(), 1);
    EXPECT_EQ(form->ComboBox_Group->currentText(), "一组");
    EXPECT_EQ(session.groupId(), "G1");
    EXPECT_TRUE(form->groupWindows().isEmpty());
    EXPECT_EQ(notes->texts(), QStringList());
    EXPECT_EQ(form->autoGenerateStatus(), 0);
}

TEST_P(SystemReportPanelTest, AnUnattendedRunAsksForNoLedgerStartDateAndFails)
{
    auto server = StartSisServer("point W3.U1.A type=4 signal=constant value=1\n");
    ASSERT_TRUE(server);
    PointDataSourceAt(server->port());
    exec("G1", 2,
        "Insert Into [G1_TargetSet] ([序号],[用途],[统计过程],[指标计算],[指标名称]) Values "
        "(1,'超标台账',202,'[W3.U1.A]','L')");
    int asked = 0;
    TForm_Alarm::defaultExecDialog = [&](QDialog &) {
        ++asked;
        return int(QDialog::Rejected);
    };
    session.setUnattended(true);
    form = std::make_unique<TForm_Main>(*data, QStringList { "Zendrik", "/a" });
    ASSERT_TRUE(form->FormCreate());
    // Dialogs raised by the login refresh are not counted. Only the run itself must ask nothing.
    asked = 0; // the login's refresh is no part of the run
    form->show();
    session.setUnattended(false);

    EXPECT_EQ(asked, 0);
    EXPECT_EQ(form->autoGenerateStatus(), 1);
    EXPECT_FALSE(form->FindGroupWindow(TForm_Alarm::staticMetaObject, "G1"));
}

} // namespace
