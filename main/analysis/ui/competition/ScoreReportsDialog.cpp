/*
 * Lists the saved score reports of a group and either generates a new score over the competition
 * window's current period or reopens a saved report. The mode comes from the caption: 生成指标计分表
 * means generate, any other caption means query. The report list is held in m_reports, loaded by
 * LoadReports and filtered row by row as the name box changes. OK passes the chosen name, period
 * and 序号 list to the owning TForm_Contest's ShowContestData, then scores or rebuilds the summary
 * rows in the window's store, optionally saves them as a report row and refreshes the window.
 * Delete removes a report row by its ID from the group's contest table and reloads the list.
 */
#include "analysis/ui/competition/ScoreReportsDialog.h"

#include "analysis/contest/ContestScoring.h"
#include "analysis/contest/ScoreSummary.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "common/db/Connection.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// The session rights level needed to save a score and to delete a whole-month report.
constexpr int kRightsSave = 20;
const QString kWeight = QStringLiteral("计分系数");

} // namespace

TForm_NewZBRecord::TForm_NewZBRecord(
    TForm_Contest *owner, const QString &caption, const QString &group)
    : QDialog(owner)
    , m_window(owner)
    , m_data(*TDataModule_Data::instance())
    , m_group(group)
    , m_description(GetGroupInfo(m_data, group, GroupColumnDescription))
    , m_generate(caption == QStringLiteral("生成指标计分表"))
{
    setObjectName(QStringLiteral("Form_NewZBRecord"));
    setWindowTitle(caption);
    Label_Name = new QLabel(QStringLiteral("报表名称："), this);
    Edit_ScoreName = new QLineEdit(this);
    Edit_ScoreName->setObjectName(QStringLiteral("Edit_ScoreName"));
    Edit_ScoreName->setToolTip(QStringLiteral("三段过滤，空格分隔"));
    ADOQuery_Score = new QStandardItemModel(this);
    DBGrid_Score = NewReadOnlyGrid(this, QStringLiteral("DBGrid_Score"), ADOQuery_Score);
    InstallGridWheel(DBGrid_Score);
    const auto check = [this](const char *name, const QString &text) {
        auto *c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    CheckBox_Count = check("CheckBox_Count", QStringLiteral("汇总分数及百分制换算"));
    CheckBox_HLNoFZ = check("CheckBox_HLNoFZ", QStringLiteral("忽略无计分方法的指标"));
    CheckBox_HLNoFZ->setChecked(true);
    CheckBox_OpenOld = check("CheckBox_OpenOld", QStringLiteral("合并原有同名报表"));
    CheckBox_Save = check("CheckBox_Save", QStringLiteral("保存计分结果"));
    const auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button_OK = button("Button_OK", QStringLiteral("确定"));
    Button_OK->setDefault(true);
    Button_Cancel = button("Button_Cancel", QStringLiteral("取消"));
    Button_DeiScore = button("Button_DeiScore", QStringLiteral("删除报表"));
    connect(Button_OK, &QPushButton::clicked, this, &TForm_NewZBRecord::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button_DeiScore, &QPushButton::clicked, this, &TForm_NewZBRecord::Button_DeiScoreClick);
    connect(
        Edit_ScoreName, &QLineEdit::textChanged, this, &TForm_NewZBRecord::Edit_ScoreNameChange);

    auto *name = new QHBoxLayout;
    name->addWidget(Label_Name);
    name->addWidget(Edit_ScoreName, 1);
    auto *checks = new QHBoxLayout;
    for (QCheckBox *c : { CheckBox_Count, CheckBox_HLNoFZ, CheckBox_OpenOld, CheckBox_Save })
        checks->addWidget(c);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button_DeiScore);
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(name);
    layout->addWidget(DBGrid_Score, 1);
    layout->addLayout(checks);
    layout->addLayout(buttons);
    resize(620, 400);

    // Generate mode sums the scores by default and lets the user choose whether to merge. Query
    // mode forces merge on, so reopening a report under its own name passes the name check in
    // Button_OKClick. Saving needs generate mode and enough rights.
    const int rights = m_data.session().rights();
    CheckBox_Count->setChecked(m_generate);
    CheckBox_OpenOld->setEnabled(m_generate);
    CheckBox_OpenOld->setChecked(!m_generate);
    CheckBox_Save->setEnabled(m_generate && rights >= kRightsSave);
    if (!m_generate) {
        CheckBox_Count->setText(QStringLiteral("重新") + CheckBox_Count->text());
        Label_Name->setText(QStringLiteral("报表过滤："));
    } else {
        // The period comes from the window's current row. With no current row both times are
        // invalid, no default name is offered and OK refuses later.
        const int row = m_window->currentRow();
        const QDateTime start = m_window->rowsModel()->value(row, "开始时间").toDateTime();
        const QDateTime end = m_window->rowsModel()->value(row, "结束时间").toDateTime();
        // A whole-month period ticks 保存 in advance, but only when the user is allowed to save.
        if (IsWholeMonth(start, end))
            CheckBox_Save->setChecked(CheckBox_Save->isEnabled());
        if (start.isValid() && end.isValid())
            Edit_ScoreName->setText(DefaultScoreReportName(start, end, m_description));
    }
    LoadReports();
}

void TForm_NewZBRecord::LoadReports()
{
    // Reloads the reports, rebuilds the three columns and reapplies the current name filter, so
    // the visible rows match the text already typed.
    m_reports.loadReports(m_data, m_group);
    ADOQuery_Score->clear();
    ADOQuery_Score->setHorizontalHeaderLabels(
        { QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("报表名称") });
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    for (const ContestRow &report : m_reports.rows())
        ADOQuery_Score->appendRow({ new QStandardItem(report.start.toString(format)),
            new QStandardItem(report.end.toString(format)), new QStandardItem(report.name) });
    DBGrid_Score->setColumnWidth(2, 300);
    DBGrid_Score->horizontalHeader()->setStretchLastSection(true);
    FitGridToText(DBGrid_Score);
    Edit_ScoreNameChange();
    // The search for the first visible row starts at the selected row, or at 0 when none is
    // selected, so a row hidden by the filter is never left current.
    const int first = selectedReport() < 0 ? 0 : selectedReport();
    for (int r = first; r < ADOQuery_Score->rowCount(); ++r) {
        if (!DBGrid_Score->isRowHidden(r)) {
            DBGrid_Score->setCurrentIndex(ADOQuery_Score->index(r, 2));
            break;
        }
    }
}

void TForm_NewZBRecord::Edit_ScoreNameChange()
{
    const QString text = Edit_ScoreName->text();
    qsizetype blanks = 0;
    while (blanks < text.size() && text[blanks].isSpace())
        ++blanks;
    // Leading blanks are removed with setText, which fires textChanged again, so the filter runs
    // on that second call rather than on this one.
    if (blanks > 0) {
        Edit_ScoreName->setText(text.mid(blanks));
        return;
    }
    const QStringList parts = ScoreReportFilterParts(text, m_description);
    for (int r = 0; r < ADOQuery_Score->rowCount(); ++r) {
        const QString name = ADOQuery_Score->item(r, 2)->text();
        bool shown = true;
        // A report stays visible only if its name contains every part, ignoring case; with no
        // parts every report shows.
        for (const QString &part : parts)
            shown = shown && name.contains(part, Qt::CaseInsensitive);
        DBGrid_Score->setRowHidden(r, !shown);
    }
}

int TForm_NewZBRecord::selectedReport() const
{
    const QModelIndex index = DBGrid_Score->currentIndex();
    // A current row that the filter has hidden does not count as selected.
    return index.isValid() && !DBGrid_Score->isRowHidden(index.row()) ? index.row() : -1;
}

void TForm_NewZBRecord::Button_OKClick()
{
    QString name;
    QDateTime start, end;
    // Generate mode takes the typed name and the window's current period; query mode takes both
    // from the selected report. With neither, the name stays empty.
    if (m_generate) {
        name = Edit_ScoreName->text().trimmed();
        const int row = m_window->currentRow();
        start = m_window->rowsModel()->value(row, "开始时间").toDateTime();
        end = m_window->rowsModel()->value(row, "结束时间").toDateTime();
    } else if (const int r = selectedReport(); r >= 0) {
        name = m_reports.rows()[r].name;
        start = m_reports.rows()[r].start;
        end = m_reports.rows()[r].end;
    }
    if (name.isEmpty()) {
        notifier().error(QStringLiteral("请输入报表名称！"));
        return;
    }
    // Without a period the rows of every period would be scored as one.
    if (!start.isValid() || !end.isValid()) {
        notifier().error(QStringLiteral("没有可计分的竞赛指标数据，请先查询竞赛指标！"));
        return;
    }
    // A name already in use passes only with the same start and end and with merge ticked, so a
    // name saved for one period cannot be reused for another.
    const int existing = m_reports.indexOf(name);
    if (existing >= 0) {
        const ContestRow &report = m_reports.rows()[existing];
        if (report.start != start || report.end != end || !CheckBox_OpenOld->isChecked()) {
            notifier().error(QStringLiteral(
                "报表名称已存在！\r注意：(1)开始、结束时间不同时，必须使用不同的报表名称；\r      "
                "(2)要使用并合并原有报表，必须勾选“合并原有同名报表”。"));
            return;
        }
    }
    // Generate mode shows the window's current rows, with the summary rows when 汇总 is ticked.
    // Query mode asks for the summary rows only when 汇总 is ticked, and otherwise passes NULL.
    const QString list = m_generate   ? m_window->GetSeqList(CheckBox_Count->isChecked())
        : CheckBox_Count->isChecked() ? ContestSeqList(nullptr, true)
                                      : QStringLiteral("NULL");
    // Passing the name makes ShowContestData add the report's saved 序号 list and switch the window
    // to its score columns.
    m_window->ShowContestData(m_group, name, list, start, end);
    ContestRowStore &rows = m_window->rows();
    if (m_generate)
        ScoreAllIndicators(m_data, m_group, rows);
    QStringList teams;
    GetShiftTeams(m_data, teams, m_group);
    // 汇总 recomputes the summary from the rows; otherwise a saved report's totals are copied back
    // into the summary rows.
    if (CheckBox_Count->isChecked())
        ComputeContestScores(m_data, &rows, m_group);
    else if (existing >= 0)
        SummaryRowsFromReport(m_reports.rows()[existing], rows, teams);
    // On a failed save the window still shows what was computed, but the dialog stays open and 计分
    // stays enabled.
    if (CheckBox_Save->isChecked() && !saveReport(name, start, end)) {
        m_window->RefreshRows();
        return;
    }
    m_window->RefreshRows();
    // After a successful run, scoring stays off until the next plain query re-enables it.
    m_window->ToolButton_MakeScore->setEnabled(false);
    if (CheckBox_HLNoFZ->isChecked()) {
        m_window->CheckBox_Filter->setChecked(true);
        m_window->CheckBox_FilterClick();
        // The filter panel is rebuilt for the current columns, and the 计分系数 column's filter is set
        // to its third entry.
        const int column = m_window->rowsModel()->columnOf(kWeight);
        if (TFilterPanel *filter = m_window->filterRow(); filter && column >= 0)
            filter->comboBoxes().value(column)->setCurrentIndex(2);
    }
    accept();
}

bool TForm_NewZBRecord::saveReport(
    const QString &name, const QDateTime &start, const QDateTime &end)
{
    ContestRowStore &rows = m_window->rows();
    // The cached store changes are written first; if that fails, no report row is touched.
    if (!rows.applyUpdates())
        return false;
    QStringList teams;
    GetShiftTeams(m_data, teams, m_group);
    // An existing report of that name is overwritten in place, otherwise one is appended. Its 备注
    // gets the 序号 list including the summary rows, which ShowContestData reads back when the
    // report is reopened.
    ContestRow &report = m_reports.rows()[m_reports.locateOrAppend(name)];
    report.start = start;
    report.end = end;
    report.seq = kScoreReportSeq;
    report.name = name;
    report.remark = ContestSeqList(&rows, true);
    ReportFromSummaryRows(rows, teams, report);
    return m_reports.put(report, true);
}

void TForm_NewZBRecord::Button_DeiScoreClick()
{
    const int r = selectedReport();
    if (r < 0)
        return;
    const ContestRow &report = m_reports.rows()[r];
    // Whole-month reports can be deleted only by users with at least the saving rights.
    if (IsWholeMonth(report.start, report.end) && m_data.session().rights() < kRightsSave) {
        notifier().error(QStringLiteral("禁止删除整月计分报表！"));
        return;
    }
    if (!notifier().confirm(
            QStringLiteral("确定要删除计分报表吗？"), MsgIcon::Warning, MsgButtons::OkCancel))
        return;
    // The delete goes straight to the group's contest table by the report's ID; on failure the
    // database error is shown and the list is left as it was.
    DbConnection connection(m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2));
    QString error;
    if (!ExecuteSQL(connection,
            QStringLiteral(" Delete From %1 Where [ID] = ?")
                .arg(GroupTableName(m_group, KindContest)),
            { *report.id }, &error)) {
        notifier().error(QStringLiteral("删除计分报表失败！") + u'\r' + error);
        return;
    }
    // Reloading refreshes both m_reports and the grid, so the row indexes that selectedReport
    // returns match again.
    LoadReports();
}

} // namespace zendrik
