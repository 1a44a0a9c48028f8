// The unattended generation of the main window: every group's report data and over-limit
// ledger, one after the other.

#include "core/ui/mainwindow/MainWindow.h"

#include "analysis/generation/AutoGeneration.h"
#include "analysis/generation/GenerationLock.h"
#include "analysis/generation/KillPoint.h"
#include "analysis/generation/TargetRowStore.h"
#include "analysis/ui/ledger/OverLimitLedger.h"
#include "analysis/ui/report/ReportWindow.h"
#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "core/Lookups.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/mainwindow/ProgressWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <cstdio>
#include <optional>

namespace zendrik
{

namespace
{

void writeRunLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// While nobody attends the run, the ledger's start-date question is answered with Cancel.
class NoLedgerDialogs
{
public:
    explicit NoLedgerDialogs(bool active)
        : m_active(active)
    {
        if (!m_active)
            return;
        m_saved = TForm_Alarm::defaultExecDialog;
        TForm_Alarm::defaultExecDialog = [](QDialog &) { return int(QDialog::Rejected); };
    }
    ~NoLedgerDialogs()
    {
        if (m_active)
            TForm_Alarm::defaultExecDialog = m_saved;
    }
    NoLedgerDialogs(const NoLedgerDialogs &) = delete;
    NoLedgerDialogs &operator=(const NoLedgerDialogs &) = delete;

private:
    bool m_active;
    std::function<int(QDialog &)> m_saved;
};

} // namespace

void TForm_Main::AutoGenerate()
{
    const bool unattended = m_unattendedRun;
    if (unattended)
        m_autoStatus = 1;
    if (!m_opened) {
        if (unattended) {
            ConnectionInfo info;
            ParseConnectionString(m_data.ADOConnection_Config().connectionString(), info);
            writeRunLine(
                QStringLiteral("系统配置数据库 %1（服务器 %2）无法写入运行日志，没有生成任何"
                               "数据：%3")
                    .arg(info.database, info.dataSource,
                        m_logError.isEmpty() ? QStringLiteral("请检查数据源设置") : m_logError));
        }
        return;
    }
    KillPoint(QStringLiteral("group-list"));
    QString listFailure;
    {
        // Also the groups hidden by this workstation's choice.
        const QSignalBlocker block(ComboBox_Group);
        ComboBox_Group->clear();
        ComboBox_Group->addItems(
            FillGroupList(m_data, GroupColumnDescription, false, &listFailure));
    }
    // A list that could not be read is no list without groups.
    if (!listFailure.isEmpty()) {
        if (unattended) {
            ConnectionInfo info;
            ParseConnectionString(m_data.ADOConnection_Config().connectionString(), info);
            writeRunLine(QStringLiteral("系统配置数据库 %1（服务器 %2）无法读取数据组列表，没有"
                                        "生成任何数据：%3")
                             .arg(info.database, info.dataSource, listFailure.simplified()));
            m_autoStatus = 1;
        } else {
            notifier().error(QStringLiteral("无法读取数据组列表：") + listFailure);
        }
        return;
    }
    m_generatingAll = true;
    const NoLedgerDialogs noDialogs(unattended);
    QList<GroupRunOutcome> outcomes;
    bool sessionLost = false;
    bool workEnded = false;
    for (int i = 0; i < ComboBox_Group->count(); ++i) {
        // One group's work: a session of it that is lost ends it where it stands, and the
        // next group goes on with sessions of its own.
        const DbWork work;
        // Nobody reads a message box of the run: the group's line says what its steps met.
        std::optional<CollectedMessages> said;
        if (unattended)
            said.emplace();
        ComboBox_Group->setCurrentIndex(i);
        ComboBox_GroupChange();
        GroupRunOutcome outcome;
        outcome.group = m_data.session().groupId();
        outcome.description = ComboBox_Group->itemText(i);
        // One wait for the group, before the report's start is fitted to the rows there are:
        // a run that waited for another finds the periods that one made.
        GroupGenerationLock lock(m_data, outcome.group);
        bool locked = false;
        {
            ProgressJob job(this);
            SilentProgress silent;
            locked = lock.acquire(job.started() ? job.sink() : silent);
        }
        outcome.waitedMs = lock.waitedMs();
        if (!locked && work.ended()) {
            outcome.lost = work.endReason();
        } else if (!locked) {
            outcome.report.emplace();
            outcome.report->problems << lock.error();
            if (!unattended)
                notifier().error(lock.error());
        } else {
            if (auto *report = OpenGroupWindow<TForm_Target>(outcome.group)) {
                report->GenerateOrQuery(true, false, outcome.group);
                outcome.report = report->lastGeneration();
                outcome.reportRows = report->rows().writtenRows();
                if (QMdiSubWindow *sub = frameOf(report))
                    sub->close();
            }
            // A work that has ended runs no more steps of the group.
            if (!work.ended())
                if (auto *ledger = OpenGroupWindow<TForm_Alarm>(outcome.group)) {
                    ledger->ToolButton_JSClick();
                    outcome.retrieval = ledger->lastRetrieval();
                    if (QMdiSubWindow *sub = frameOf(ledger))
                        sub->close();
                }
            outcome.lost = work.endReason();
        }
        if (said)
            outcome.said = said->take();
        sessionLost = sessionLost || work.sessionLost();
        workEnded = workEnded || work.endedSoFar();
        if (unattended)
            writeRunLine(outcome.line());
        outcomes << outcome;
    }
    m_generatingAll = false;
    if (unattended && outcomes.isEmpty())
        writeRunLine(QStringLiteral("没有可处理的数据组。"));
    N_CloseAllClick();
    // A run whose group lost its server (a network that went) sends nothing more there: the
    // refresh, and the log's entry at the close, would each wait out the link's time-out once
    // more for a window nobody watches. A work that ended otherwise (a lock another session
    // holds, a transaction the engine ended) is not refreshed either: the refresh reads the
    // same tables and would wait for the same lock again.
    m_runLostServer = unattended && sessionLost;
    if (!(unattended && workEnded))
        RefreshSystemReport();
    if (unattended)
        m_autoStatus = AutoGenerationExitStatus(outcomes);
}

} // namespace zendrik
