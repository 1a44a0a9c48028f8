/*
 * Builds an editor for the competition window's current row, with one line edit per field of the
 * window's row model, placed by hand in a scroll area. FormShow records the row index, the field
 * names and each field's starting text. Button_OKClick compares the edits against those texts and
 * parses changed entries as numbers. It then asks for confirmation, writes the values and a change
 * log into the row store, and may recompute the scores, save, and refresh a report the window
 * shows, before redrawing the window. The row index is kept from FormShow, so the edit goes to
 * whichever row holds that index when OK is pressed.
 */
#include "analysis/ui/competition/CompetitionRowEditor.h"

#include "analysis/contest/ContestRowStore.h"
#include "analysis/contest/ContestScoring.h"
#include "analysis/contest/ScoreSummary.h"
#include "analysis/ui/competition/CompetitionWindow.h"
#include "common/db/FieldDisplay.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/SqlNames.h"
#include "common/text/NumberText.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/GroupWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Users whose rights are at or above this value get the save box enabled and ticked.
constexpr int kRightsSave = 20;
// Fields in kReadOnly are shown greyed and are never written back by Button_OKClick.
const QStringList kReadOnly = { "ID", "开始时间", "结束时间", "序号", "指标名称", "单位", "备注" };
// A status text of this prefix, a report name and a closing ")" identifies a saved report shown in
// the window.
const QString kReportPrefix = QStringLiteral("竞赛指标计分(");

} // namespace

TForm_EditRecord::TForm_EditRecord(TForm_Contest *owner, const QString &group)
    : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint)
    , m_window(owner)
    , m_data(*TDataModule_Data::instance())
    , m_group(group)
{
    setObjectName(QStringLiteral("Form_EditRecord"));
    setWindowTitle(GroupWindow::groupCaption(
        QStringLiteral("编辑指标数据"), GetGroupInfo(m_data, group, GroupColumnDescription)));
    ScrollBox_XG = new QScrollArea(this);
    ScrollBox_XG->setObjectName(QStringLiteral("ScrollBox_XG"));
    ScrollBox_XG->setFrameShape(QFrame::NoFrame);
    Memo_SM = new QPlainTextEdit(this);
    Memo_SM->setObjectName(QStringLiteral("Memo_SM"));
    CheckBox_HZ = new QCheckBox(QStringLiteral("重新汇总"), this);
    CheckBox_HZ->setObjectName(QStringLiteral("CheckBox_HZ"));
    CheckBox_Save = new QCheckBox(QStringLiteral("保存更改"), this);
    CheckBox_Save->setObjectName(QStringLiteral("CheckBox_Save"));
    Button_OK = new QPushButton(QStringLiteral("确定"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    connect(Button_OK, &QPushButton::clicked, this, &TForm_EditRecord::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("修改说明"), this));
    side->addWidget(Memo_SM, 1);
    side->addWidget(CheckBox_HZ);
    side->addWidget(CheckBox_Save);
    side->addWidget(Button_OK);
    side->addWidget(Button_Cancel);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(ScrollBox_XG, 1);
    layout->addLayout(side);
    resize(520, 420);
    // FormShow runs once from the constructor, so the editors are built only when the dialog is
    // made.
    FormShow();
}

void TForm_EditRecord::FormShow()
{
    const bool mayWrite = m_data.session().rights() >= kRightsSave;
    CheckBox_Save->setEnabled(mayWrite);
    CheckBox_Save->setChecked(mayWrite);
    // Recomputing is offered only when the window's rows contain the score total row.
    const bool summary = m_window->rows().indexOf(kScoreTotalName) >= 0;
    CheckBox_HZ->setEnabled(summary);
    CheckBox_HZ->setChecked(summary);

    m_row = m_window->currentRow();
    ContestRowsModel *model = m_window->rowsModel();
    m_fields = model->fields();
    auto *fields = new QWidget;
    const QColor background = palette().color(QPalette::Window);
    for (int i = 0; i < m_fields.size(); ++i) {
        const QString &field = m_fields[i];
        auto *label = new QLabel(field, fields);
        // Field rows sit 24 pixels apart: field i = 2 has its edit at y 48 and its label at y 52;
        // the content height is 24 per field plus 8.
        label->setGeometry(16, 24 * i + 4, 56, 14);
        auto *edit = new QLineEdit(fields);
        edit->setObjectName(field);
        edit->setGeometry(88, 24 * i, 156, 22);
        edit->setAlignment(Qt::AlignCenter);
        const QVariant v = model->value(m_row, field);
        QString text;
        // Doubles and date-times get fixed text forms; the same texts go into m_oldTexts, so an
        // untouched edit compares equal and is skipped on OK.
        if (v.typeId() == QMetaType::Double)
            text = FormatGeneralFloat(v.toDouble());
        else if (v.typeId() == QMetaType::QDateTime)
            text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        else
            text = v.toString();
        edit->setText(text);
        if (IndexOfText(field, kReadOnly) >= 0) {
            edit->setReadOnly(true);
            QPalette p = edit->palette();
            p.setColor(QPalette::Base, background);
            edit->setPalette(p);
        }
        m_oldTexts << text;
        m_editors << edit;
    }
    fields->setMinimumHeight(24 * int(m_fields.size()) + 8);
    ScrollBox_XG->setWidget(fields);
    ScrollBox_XG->setWidgetResizable(true);
    const QModelIndex current = m_window->DBGrid_Contest->currentIndex();
    // Focus goes to the editor at the grid's current column index; QList::value gives nullptr past
    // the end, so then no editor gets focus.
    if (current.isValid())
        if (QLineEdit *e = m_editors.value(current.column()))
            e->setFocus();
}

void TForm_EditRecord::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    for (QLineEdit *e : m_editors)
        e->resize(std::max(40, ScrollBox_XG->width() - 109), e->height());
}

QLineEdit *TForm_EditRecord::editorOf(const QString &field) const
{
    const int i = IndexOfText(field, m_fields);
    return i < 0 ? nullptr : m_editors[i];
}

void TForm_EditRecord::Button_OKClick()
{
    const QString explanation = Memo_SM->toPlainText().trimmed();
    ContestRowStore &store = m_window->rows();
    // If the row no longer exists in the store, the dialog closes without changing anything.
    if (m_row < 0 || m_row >= store.rows().size()) {
        reject();
        return;
    }
    // The typed values, checked before anything changes.
    QList<std::pair<QString, QString>> changed;
    QList<std::pair<QString, std::optional<double>>> values;
    for (int i = 0; i < m_fields.size(); ++i) {
        // A field counts as edited only when its raw text differs from the starting text;
        // read-only fields are skipped.
        if (IndexOfText(m_fields[i], kReadOnly) >= 0 || m_editors[i]->text() == m_oldTexts[i])
            continue;
        const QString text = m_editors[i]->text().trimmed();
        std::optional<double> v;
        // Empty text clears the value; other text must parse as a number, or the error is shown
        // with focus on that editor and nothing is changed yet.
        if (!text.isEmpty()) {
            bool ok = false;
            v = text.toDouble(&ok);
            if (!ok) {
                notifier().error(QStringLiteral("'%1' 不是有效的数值！").arg(text));
                m_editors[i]->setFocus();
                return;
            }
        }
        const QVariant old = m_window->rowsModel()->value(m_row, m_fields[i]);
        // A field is skipped when it was empty and stays empty, or when the number is unchanged:
        // old 3 with typed "3.00" is skipped.
        if (old.isNull() ? !v : (v && *v == old.toDouble()))
            continue;
        // The old value's display text is kept for the change log.
        changed.append(
            { m_fields[i], FieldDisplayText(old, DescribeField(m_fields[i], FieldKind::Float)) });
        values.append({ m_fields[i], v });
    }
    // With no changes and no explanation the dialog closes; an explanation alone still writes a
    // log entry into 备注.
    if (changed.isEmpty() && explanation.isEmpty()) {
        reject();
        return;
    }
    if (!notifier().confirm(
            QStringLiteral("修改记录，确定吗？"), MsgIcon::Warning, MsgButtons::OkCancel))
        return;
    // From here the row is changed: it is marked as edited by hand, 计分系数 goes to the row's weight
    // and every other field to its value.
    ContestRow &row = store.rows()[m_row];
    row.byHand = true;
    for (const auto &[field, v] : values) {
        if (SameColumnName(field, QStringLiteral("计分系数")))
            row.weight = v;
        else
            row.setValue(field, v);
    }
    row.remark = ContestChangeLog(changed, explanation, m_data.session().userName(), row.remark);
    store.put(row, true);
    if (CheckBox_HZ->isChecked())
        ComputeContestScores(m_data, &store, m_group);
    if (CheckBox_Save->isChecked()) {
        // Only one retry is made after a failed save, and only when recomputing is ticked.
        bool saved = store.applyUpdates();
        if (!saved && CheckBox_HZ->isChecked()) {
            // The row was changed elsewhere and read again: the scores follow what it holds.
            ComputeContestScores(m_data, &store, m_group);
            saved = store.applyUpdates();
        }
        // The shown report is refreshed after a successful save whenever a score total row exists,
        // whether or not recomputing was ticked.
        if (saved && CheckBox_HZ->isEnabled())
            refreshShownReport();
    }
    // The window is redrawn and its current row restored even when nothing was saved.
    m_window->RefreshRows();
    m_window->setCurrentRow(m_row);
    accept();
}

void TForm_EditRecord::refreshShownReport()
{
    QString shown = m_window->StatusBar_Contest[2]->text();
    if (!shown.startsWith(kReportPrefix) || !shown.endsWith(u')'))
        return;
    // The report name lies between the prefix and the closing bracket: "竞赛指标计分(A)" gives "A".
    const QString name = shown.mid(kReportPrefix.size(), shown.size() - kReportPrefix.size() - 1);
    ContestRowStore reports;
    if (!reports.loadReports(m_data, m_group))
        return;
    const int r = reports.indexOf(name);
    if (r < 0)
        return;
    QStringList teams;
    // The group's shift teams are loaded, and the report's summary is copied from the window's
    // rows before it is put back into the reports store.
    GetShiftTeams(m_data, teams, m_group);
    ContestRow &report = reports.rows()[r];
    ReportFromSummaryRows(m_window->rows(), teams, report);
    reports.put(report, true);
}

} // namespace zendrik
