/*
 * Exercises the shared progress window Form_DataQueryPlan and the ProgressJob guard built on it.
 * ShowDataQueryPlan(true, owner) shows the window and disables its owner. ShowDataQueryPlan(false,
 * owner) hides it, enables the owner again, and resets the bar, the label and the stop flag. A
 * ProgressJob holds the window for its whole lifetime and refuses a second job while one runs. The
 * tests also check that a window whose job runs survives close requests, and that message boxes
 * raised during a job are not covered.
 */
#include "Workstation.h"
#include "support/QtPrinters.h"

#include "common/seams/Notifier.h"
#include "common/ui/MessageBoxNotifier.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zendrik;

TEST(ProgressWindow, StopIsAskedByTheButtonAndClearedByTheNextCall)
{
    QWidget owner;
    owner.show();
    // The returned pointer is the global Form_DataQueryPlan itself.
    TForm_DataQueryPlan *form = ShowDataQueryPlan(true, &owner);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form, Form_DataQueryPlan);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_EQ(form->windowTitle(), "数据处理进度");
    EXPECT_EQ(form->BitBtn_AbortCX->text(), "停止");

    form->setLabel("正在导出数据...");
    // Starting from 0, one step of 2500 puts the bar at 2500.
    form->setStep(2500);
    form->stepIt();
    EXPECT_EQ(form->ProgressBar_Total->value(), 2500);
    form->BitBtn_AbortCX->click();
    EXPECT_TRUE(form->stopRequested());
    // Once a stop is asked, the window still refuses to close and stays up.
    EXPECT_FALSE(form->close()); // not from its title bar either
    EXPECT_TRUE(form->isVisible());

    // Hiding resets the bar to 0, the label to its preparing text, and clears the stop request.
    ShowDataQueryPlan(false, &owner);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_FALSE(form->stopRequested());
    EXPECT_EQ(form->ProgressBar_Total->value(), 0);
    EXPECT_EQ(form->Label_Hint->text(), "正在准备...");
}

TEST(ProgressWindow, ASecondJobIsRefusedWhileOneRuns)
{
    QWidget first, second;
    {
        ProgressJob job(&first);
        ASSERT_TRUE(job.started());
        job.sink().setLabel("第一");
        job.sink().setPosition(40);
        {
            // A second job is refused while the first runs, and it leaves its own owner enabled.
            ProgressJob other(&second);
            EXPECT_FALSE(other.started());
        }
        EXPECT_TRUE(second.isEnabled());
        EXPECT_FALSE(first.isEnabled());
        EXPECT_EQ(Form_DataQueryPlan->Label_Hint->text(), "第一");
        EXPECT_EQ(job.sink().position(), 40);

        // A step of the job that shows the window again keeps it, and a stop asked inside
        // reaches the job.
        ASSERT_NE(ShowDataQueryPlan(true, &first), nullptr);
        Form_DataQueryPlan->BitBtn_AbortCX->click();
        ShowDataQueryPlan(false, &first);
        EXPECT_TRUE(Form_DataQueryPlan->isVisible());
        EXPECT_TRUE(job.sink().stopRequested());
    }
    // Ending the job frees the window and enables its owner again, so a later job can start.
    EXPECT_FALSE(Form_DataQueryPlan->busy());
    EXPECT_TRUE(first.isEnabled());
    ProgressJob later(&second);
    EXPECT_TRUE(later.started());
}

namespace
{
// A minimal group window titled 忙, used below as the owner of a running job.
class TForm_Busy : public GroupWindow
{
    Q_OBJECT
public:
    explicit TForm_Busy(const QString &group)
        : GroupWindow(group)
    {
        setWindowTitle("忙");
    }
};
} // namespace

TEST(ProgressWindow, AWindowWhoseJobRunsIsNotClosedUnderIt)
{
    zendrik::testing::Workstation ws(false);
    TDataModule_Data data(Session::instance());
    TForm_Main main(data, { "Zendrik" });
    main.show();
    {
        // A null owner means the main window is the one disabled for the job.
        ProgressJob ofTheMainWindow(nullptr);
        EXPECT_FALSE(main.isEnabled());
    }
    EXPECT_TRUE(main.isEnabled());
    // QPointer becomes null when the window is deleted, so its survival can be checked.
    QPointer<TForm_Busy> busy = main.OpenGroupWindow<TForm_Busy>("G1");
    {
        ProgressJob job(busy);
        ASSERT_TRUE(job.started());
        // The job disables the window's parent, the MDI sub-window.
        EXPECT_FALSE(busy->parentWidget()->isEnabled());
        // Close-all, closing group G1, and closing the main window are all tried while the job
        // runs, and the main window's close is refused.
        main.N_CloseAllClick();
        main.CloseGroupWindows("G1");
        EXPECT_FALSE(main.close());
        QApplication::processEvents();
        // Deferred deletes are flushed, so a delete scheduled by those requests would already have
        // taken effect.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(busy.isNull());
        EXPECT_EQ(main.MdiArea->subWindowList().size(), 1);
    }
    EXPECT_TRUE(busy->parentWidget()->isEnabled());
    // With the job over, closing the group does delete the window.
    main.CloseGroupWindows("G1");
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(busy.isNull());
}

// A message of a running job is read whole: the progress window, kept above every other
// window, is out of the way while the box is up and back for the rest of the job.
TEST(ProgressWindow, StepsAsideWhileAMessageIsUpAndComesBackForTheRestOfTheJob)
{
    QWidget owner;
    owner.show();
    // Real message boxes are used, so the progress window's position above them matters.
    setNotifier(std::make_shared<MessageBoxNotifier>());
    QStringList seen;
    QTimer hand;
    hand.setInterval(20);
    // Every 20 ms, any active modal message box is recorded, marked "(covered)" if the progress
    // window is visible at that moment, and then answered with Ok.
    QObject::connect(&hand, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen << box->text() + (Form_DataQueryPlan->isVisible() ? " (covered)" : "");
        box->button(QMessageBox::Ok)->click();
    });
    hand.start();
    {
        ProgressJob job(&owner);
        ASSERT_TRUE(job.started());
        notifier().warning("第一步未完成");
        // After the first box closes, the progress window is back and the owner is still disabled.
        EXPECT_TRUE(Form_DataQueryPlan->isVisible());
        EXPECT_FALSE(owner.isEnabled());
        notifier().error("第二步失败");
    }
    hand.stop();
    setNotifier(std::make_shared<UnattendedNotifier>());
    // No entry carries "(covered)", so the progress window was out of the way for both boxes.
    EXPECT_EQ(seen, QStringList({ "第一步未完成", "第二步失败" }));
    EXPECT_FALSE(Form_DataQueryPlan->isVisible());
    EXPECT_TRUE(owner.isEnabled());
}

#include "test_progress.moc"
