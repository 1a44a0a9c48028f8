/*
 * Collects the period, span and options for querying or generating a group's report data. The
 * constructor builds the widgets, loads the indicator grid from the group's settings table through
 * m_connection, fills the span box from existing report rows and sets default times. FormShow
 * adapts the dialog to m_generate each time it appears. OK then validates the span, applies the
 * month span, and fits and checks the times before accepting. The date editors hold the times that
 * startTime and endTime read, so edits in the time editors reach them only through setStart,
 * setEnd or FitStartTime.
 */
#include "analysis/ui/report/ReportQueryDialog.h"

#include "analysis/generation/TargetHours.h"
#include "analysis/ui/widgets/PeriodPickers.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/widgets/TitledGridModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Prefixes the name column's title while the filter is active, so the grid shows that it is
// filtered.
const QString kStar = QStringLiteral("★");
const QString kName = QStringLiteral("指标名称");
const QStringList kSetupColumns = { QStringLiteral("序号"), QStringLiteral("主要参数"),
    QStringLiteral("统计过程"), kName, QStringLiteral("条件名称") };
// Paired by position with kSetupColumns and passed to ApplyColumnLayout together, so both lists
// must keep the same length and order.
const QList<int> kSetupLayout = { 403, 3, 603, 1803, 1803 };
// Spans of at least this many hours are long spans: in a generation FitStartTime lets them cover
// only one whole period, as its question text says.
constexpr int kLongSpan = 672;
// Minimum session rights for fitting the start time, for the month span and for typing a span
// while generating.
constexpr int kSpanRights = 22;

// Whole hours: the start of the hour holding `t`.
QDateTime HourOf(const QDateTime &t)
{
    // Drops minutes and seconds, e.g. 14:37:20 becomes 14:00:00 on the same date.
    return QDateTime(t.date(), QTime(t.time().hour(), 0));
}

QDateTime PlusHours(const QDateTime &t, int hours)
{
    // Multiplies in 64 bits, so the seconds stay exact for large hour counts.
    return t.addSecs(qint64(hours) * 3600);
}

} // namespace

TForm_TargetQuery::TForm_TargetQuery(QWidget *owner, const QString &group, TDataModule_Data &data)
    : QDialog(owner)
    , m_group(group)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_TargetQuery"));
    setWindowTitle(QStringLiteral("报表数据"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);

    DateTimePicker_StartD = NewPeriodDateEdit(this, "DateTimePicker_StartD");
    DateTimePicker_StartT = NewPeriodTimeEdit(this, "DateTimePicker_StartT");
    DateTimePicker_EndD = NewPeriodDateEdit(this, "DateTimePicker_EndD");
    DateTimePicker_EndT = NewPeriodTimeEdit(this, "DateTimePicker_EndT");
    ComboBox_SubTime = new QComboBox(this);
    ComboBox_SubTime->setObjectName(QStringLiteral("ComboBox_SubTime"));
    // The filter on the box drops non-digit keys and runs ComboBox_SubTimeExit on focus loss;
    // FormShow adds the same filter to the line edit once the box is editable.
    ComboBox_SubTime->installEventFilter(this);
    CheckBox_Month = new QCheckBox(QStringLiteral("月报表"), this);
    CheckBox_Month->setObjectName(QStringLiteral("CheckBox_Month"));
    connect(CheckBox_Month, &QCheckBox::clicked, this, &TForm_TargetQuery::CheckBox_MonthClick);

    PageControl_ZBBB = new QTabWidget(this);
    PageControl_ZBBB->setObjectName(QStringLiteral("PageControl_ZBBB"));
    TabSheet_ZBAndTime = new QWidget;
    TabSheet_ZBAndTime->setObjectName(QStringLiteral("TabSheet_ZBAndTime"));
    TabSheet_Set = new QWidget;
    TabSheet_Set->setObjectName(QStringLiteral("TabSheet_Set"));
    PageControl_ZBBB->addTab(TabSheet_ZBAndTime, QStringLiteral("指标选择"));
    PageControl_ZBBB->addTab(TabSheet_Set, QStringLiteral("统计设置"));

    DBGrid_ZBBB = new QTableView(TabSheet_ZBAndTime);
    DBGrid_ZBBB->setObjectName(QStringLiteral("DBGrid_ZBBB"));
    DBGrid_ZBBB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_ZBBB->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_ZBBB->verticalHeader()->setDefaultSectionSize(20);
    {
        QPalette p = DBGrid_ZBBB->horizontalHeader()->palette();
        p.setColor(QPalette::ButtonText, Qt::blue);
        DBGrid_ZBBB->horizontalHeader()->setPalette(p);
    }
    Edit_Filter = new QLineEdit(TabSheet_ZBAndTime);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    connect(Edit_Filter, &QLineEdit::textEdited, this, &TForm_TargetQuery::Edit_FilterChange);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("指标名称："), TabSheet_ZBAndTime));
    filterRow->addWidget(Edit_Filter, 1);
    auto *pick = new QVBoxLayout(TabSheet_ZBAndTime);
    pick->addWidget(DBGrid_ZBBB, 1);
    pick->addLayout(filterRow);

    auto spin = [this](const char *name, int lo, int hi, int value) {
        auto *s = new QSpinBox(TabSheet_Set);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        s->setValue(value);
        return s;
    };
    auto check = [this](const char *name, const QString &text, bool on) {
        auto *c = new QCheckBox(text, TabSheet_Set);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(on);
        return c;
    };
    // Both interval boxes are disabled, so generations from this dialog use their initial 10 and
    // 60 seconds.
    SpinEdit_2JG = spin("SpinEdit_2JG", 1, 3600, 10);
    SpinEdit_2JG->setEnabled(false);
    SpinEdit_0JG = spin("SpinEdit_0JG", 60, 3600, 60);
    SpinEdit_0JG->setEnabled(false);
    CheckBox_Old2 = check("CheckBox_Old2", QStringLiteral("采用原有的第2类统计数据(如果有)"), true);
    CheckBox_Old0 = check("CheckBox_Old0", QStringLiteral("采用原有的第0类查询数据(如果有)"), true);
    // Checked and disabled, so GenerateOrQuery always gets keep0 true from this dialog.
    CheckBox_Old0->setEnabled(false);
    CheckBox_Old67
        = check("CheckBox_Old67", QStringLiteral("采用原有的第6~89类查询数据(如果有)"), true);
    CheckBox_ReAlarm = check("CheckBox_ReAlarm", QStringLiteral("重新生成设备状态记录"), false);
    CheckBox_His
        = check("CheckBox_His", QStringLiteral("生成数据后载入最近的状态数据(天)："), true);
    connect(CheckBox_His, &QCheckBox::clicked, this, &TForm_TargetQuery::CheckBox_HisClick);
    // The day count serves twice: InitTimes looks back this many days for the default start, and
    // after a generation it sets how much history is loaded.
    SpinEdit_HisData = spin("SpinEdit_HisData", 0, 365, 31);
    CheckBox_Time = check("CheckBox_Time", QStringLiteral("在1个月内自动拟合开始时间"), true);
    auto *set = new QGridLayout(TabSheet_Set);
    set->addWidget(
        new QLabel(QStringLiteral("第2类统计数据采样间隔时间(秒)："), TabSheet_Set), 0, 0);
    set->addWidget(SpinEdit_2JG, 0, 1);
    set->addWidget(
        new QLabel(QStringLiteral("第0类统计数据采样间隔时间(秒)："), TabSheet_Set), 1, 0);
    set->addWidget(SpinEdit_0JG, 1, 1);
    set->addWidget(CheckBox_Old2, 2, 0, 1, 2);
    set->addWidget(CheckBox_Old0, 3, 0, 1, 2);
    set->addWidget(CheckBox_Old67, 4, 0, 1, 2);
    set->addWidget(CheckBox_ReAlarm, 5, 0, 1, 2);
    set->addWidget(CheckBox_His, 6, 0);
    set->addWidget(SpinEdit_HisData, 6, 1);
    set->addWidget(CheckBox_Time, 7, 0, 1, 2);
    set->setRowStretch(8, 1);

    Button_OK = new QPushButton(QStringLiteral("确定"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    connect(Button_OK, &QPushButton::clicked, this, &TForm_TargetQuery::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *times = new QGridLayout;
    times->addWidget(new QLabel(QStringLiteral("开始日期/时间："), this), 0, 0);
    times->addWidget(DateTimePicker_StartD, 0, 1);
    times->addWidget(DateTimePicker_StartT, 0, 2);
    times->addWidget(new QLabel(QStringLiteral("结束日期/时间："), this), 1, 0);
    times->addWidget(DateTimePicker_EndD, 1, 1);
    times->addWidget(DateTimePicker_EndT, 1, 2);
    times->addWidget(new QLabel(QStringLiteral("状态数据时段长度(h)："), this), 2, 0);
    times->addWidget(ComboBox_SubTime, 2, 1);
    times->addWidget(CheckBox_Month, 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(times);
    layout->addWidget(PageControl_ZBBB, 1);
    layout->addLayout(buttons);
    resize(520, 460);

    // CreateForGroup
    bool ok = false;
    // A setting that is missing or not a number falls back to 31 days.
    const int his = userconfig::groupValue(
        m_group, QString::fromLatin1(ini::OpenHisData), QStringLiteral("31"))
                        .toInt(&ok);
    SpinEdit_HisData->setValue(ok ? his : 31);
    // m_connection serves only ADOQuery_Setup's query; the other lookups in this dialog open their
    // own DbConnection.
    m_connection.setConnectionString(mainConnectionString());
    ADOQuery_Setup = new QSqlQueryModel(this);
    ADOQuery_Setup->setObjectName(QStringLiteral("ADOQuery_Setup"));
    GridModel_Setup = new TitledGridModel(this);
    GridModel_Setup->setSourceModel(ADOQuery_Setup);
    GridModel_Setup->setFilterCaseSensitivity(Qt::CaseInsensitive);
    DBGrid_ZBBB->setModel(GridModel_Setup);
    // Clicking a header sorts the indicator grid by that column.
    connect(DBGrid_ZBBB->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_ZBBB, column); });
    InstallGridWheel(DBGrid_ZBBB);
    // Indicators and spans load before the times, and InitTimes reads SpinEdit_HisData only after
    // the stored day count has been set.
    LoadIndicators();
    LoadSpans();
    // Disabled boxes keep their initial states: for users below kSpanRights, fitting stays on and
    // the month span stays off.
    const bool mayFit = m_data.session().rights() >= kSpanRights;
    CheckBox_Time->setEnabled(mayFit);
    CheckBox_Month->setEnabled(mayFit);
    InitTimes();
}

TForm_TargetQuery::~TForm_TargetQuery()
{
    // The model's query lives on the connection, which goes first otherwise.
    delete GridModel_Setup;
    delete ADOQuery_Setup;
}

QString TForm_TargetQuery::mainConnectionString() const
{
    return m_data.BuildConnectionString(m_group, 2, -2);
}

void TForm_TargetQuery::LoadIndicators()
{
    // Lists only indicators whose 统计过程 lies between 1 and 89, except 4 and 5, in 序号 order;
    // SetReportTitles in the report window uses the same filter.
    const QString sql = QStringLiteral(" Select * From ") + GroupTableName(m_group, KindTargetSet)
        + QStringLiteral(" Where [统计过程] Between 1 And 89 And [统计过程] Not In (4,5)"
                         " Order By [序号]");
    // When m_connection cannot open, the query gets a default QSqlDatabase. No error box follows,
    // because the check below needs an open connection.
    QSqlQuery query(m_connection.open() ? m_connection.database() : QSqlDatabase());
    // The generation says it once, and the unattended run in its line.
    if (!ExecQuery(query, sql) && m_connection.isOpen() && !m_data.session().unattended())
        notifier().error(IndicatorSettingsUnreadableText(
            m_group, ReadFailureText(m_connection, query.lastError())));
    ADOQuery_Setup->setQuery(std::move(query));
    // columnOfField finds 指标名称 wherever Select * puts it, so the text filter always works on that
    // field.
    const int nameColumn = GridModel_Setup->columnOfField(kName);
    GridModel_Setup->setFilterKeyColumn(nameColumn);
    FormatFields(DBGrid_ZBBB, QueryFieldKinds(ADOQuery_Setup->query()));
    // Every column is hidden before ApplyColumnLayout handles the fields of kSetupColumns, so
    // other fields returned by Select * stay hidden.
    for (int c = 0; c < GridModel_Setup->columnCount(); ++c)
        DBGrid_ZBBB->setColumnHidden(c, true);
    ApplyColumnLayout(DBGrid_ZBBB, kSetupColumns, kSetupLayout);
}

void TForm_TargetQuery::LoadSpans()
{
    QStringList spans;
    QString newest;
    DbConnection c(mainConnectionString());
    const QString table = GroupTableName(m_group, KindTarget);
    QSqlQuery q = NewQuery(c);
    // Distinct spans of complete rows, in ascending order. Both queries use anyCompleteCondition,
    // so a span that only running rows have is never offered.
    if (ExecQuery(q,
            QStringLiteral(" Select Distinct [时段(h)] From ") + table
                + QStringLiteral(" Where %1 Order By [时段(h)]")
                      .arg(TargetHours::anyCompleteCondition())))
        while (q.next())
            spans << QString::number(q.value(0).toInt());
    q = NewQuery(c);
    // Only the first row is read: the span of the complete row with the latest 开始时间.
    if (ExecQuery(q,
            QStringLiteral(" Select [时段(h)] From ") + table
                + QStringLiteral(" Where %1 Order By [开始时间] Desc")
                      .arg(TargetHours::anyCompleteCondition()))
        && q.next())
        newest = QString::number(q.value(0).toInt());
    // A group without complete report rows offers 24 hours.
    if (spans.isEmpty())
        spans << QStringLiteral("24");
    // The newest span moves to the front, and index 0 then selects it. E.g. spans 1, 8, 24 with
    // newest 8 become 8, 1, 24. removeAll must find it first, so a span missing from the list is
    // never added.
    if (!newest.isEmpty() && spans.removeAll(newest) > 0)
        spans.prepend(newest);
    ComboBox_SubTime->clear();
    ComboBox_SubTime->addItems(spans);
    ComboBox_SubTime->setCurrentIndex(0);
}

void TForm_TargetQuery::setStart(const QDateTime &t)
{
    // The date editor takes the whole date-time because startTime and endTime read its time; the
    // time editor only mirrors it.
    DateTimePicker_StartD->setDateTime(t);
    DateTimePicker_StartT->setTime(t.time());
}

void TForm_TargetQuery::setEnd(const QDateTime &t)
{
    DateTimePicker_EndD->setDateTime(t);
    DateTimePicker_EndT->setTime(t.time());
}

void TForm_TargetQuery::InitTimes()
{
    // Times come from the server, not the local clock.
    const QDateTime now = GetServerTime(m_data, false);
    const QDateTime rounded = RoundServerTime(now);
    // The editors accept at most one day past the server's now.
    const QDateTime latest = now.addDays(1);
    DateTimePicker_StartD->setMaximumDateTime(latest);
    DateTimePicker_EndD->setMaximumDateTime(latest);
    // The start is the hour of the rounded time less the history days. E.g. a rounded 14:37 with
    // 31 days starts at 14:00 thirty-one days earlier; the end is the rounded time itself.
    setStart(HourOf(rounded).addDays(-SpinEdit_HisData->value()));
    setEnd(rounded);
}

QDateTime TForm_TargetQuery::startTime() const
{
    // Reads date and time from the date editor only, so edits in DateTimePicker_StartT count only
    // after FitStartTime copies them over.
    return QDateTime(DateTimePicker_StartD->date(), DateTimePicker_StartD->time());
}

QDateTime TForm_TargetQuery::endTime() const
{
    return QDateTime(DateTimePicker_EndD->date(), DateTimePicker_EndD->time());
}

int TForm_TargetQuery::span() const
{
    // Empty or non-numeric text gives 0, which GenerateOrQuery treats as no span.
    return ComboBox_SubTime->currentText().trimmed().toInt();
}

void TForm_TargetQuery::setSpanText(const QString &text)
{
    // An editable box just shows the text. A fixed list gets the text appended when missing, e.g.
    // a month span of 744 that no stored row has.
    if (ComboBox_SubTime->isEditable()) {
        ComboBox_SubTime->setEditText(text);
        return;
    }
    int i = ComboBox_SubTime->findText(text);
    if (i < 0) {
        ComboBox_SubTime->addItem(text);
        i = ComboBox_SubTime->count() - 1;
    }
    ComboBox_SubTime->setCurrentIndex(i);
}

void TForm_TargetQuery::showEvent(QShowEvent *event)
{
    // FormShow runs before the base event, so the caption, page and times are set before the
    // dialog appears.
    FormShow();
    QDialog::showEvent(event);
}

void TForm_TargetQuery::FormShow()
{
    // The caption names the mode (生成 or 查询) and the group's description.
    setWindowTitle((m_generate ? QStringLiteral("生成") : QStringLiteral("查询"))
        + QStringLiteral("报表数据{") + GetGroupInfo(m_data, m_group, GroupColumnDescription)
        + QStringLiteral("}"));
    PageControl_ZBBB->setTabVisible(PageControl_ZBBB->indexOf(TabSheet_Set), m_generate);
    // Reloads the indicators if no query has been set on the model yet.
    if (ADOQuery_Setup->query().lastQuery().isEmpty())
        LoadIndicators();
    DBGrid_ZBBB->setEnabled(true);
    // Worked cases: a query first moves m_tag from 0 to 1 with InitTimes, and a later generation
    // (1 < 2) fits and gives 3. A generation first gives 2, and a later query (2 is even) runs
    // InitTimes and gives 3. At 3 neither branch runs, so later uses keep the user's last times.
    if (!m_generate && m_tag % 2 == 0) {
        InitTimes();
        m_tag += 1;
    } else if (m_generate && m_tag < 2) {
        FitStartTime(false);
        m_tag += 2;
    }
    // Clearing through Edit_FilterChange also removes the star from the name title.
    Edit_Filter->clear();
    Edit_FilterChange();
    const bool maySpan = m_data.session().rights() >= kSpanRights;
    // The text is taken before editability changes and restored through setSpanText, so switching
    // modes keeps the chosen span.
    const QString text = ComboBox_SubTime->currentText();
    ComboBox_SubTime->setEditable(m_generate && maySpan);
    if (ComboBox_SubTime->isEditable()) {
        ComboBox_SubTime->setInsertPolicy(QComboBox::NoInsert);
        // The line edit gets the same key filter as the box, so only digits can be typed.
        ComboBox_SubTime->lineEdit()->installEventFilter(this);
    }
    setSpanText(text);
    // In a generation without rights the box is disabled, and the span stays as loaded or chosen
    // before.
    ComboBox_SubTime->setEnabled(!m_generate || maySpan);
}

QDateTime TForm_TargetQuery::LatestPeriodEnd(int span, const QDateTime &t)
{
    DbConnection c(mainConnectionString());
    return zendrik::LatestPeriodEnd(c, GroupTableName(m_group, KindTarget), span, t);
}

bool TForm_TargetQuery::FitStartTime(bool adjust)
{
    // Copies each time editor into its date editor, so later reads of startTime and endTime
    // include the edited times.
    setStart(QDateTime(DateTimePicker_StartD->date(), DateTimePicker_StartT->time()));
    setEnd(QDateTime(DateTimePicker_EndD->date(), DateTimePicker_EndT->time()));
    const QDateTime now = GetServerTime(m_data, true);
    // The end never lies past the server's now, fitting or not.
    if (endTime() > now)
        setEnd(now);
    // With fitting off, only the clamp of the end applies.
    if (!CheckBox_Time->isChecked())
        return true;
    const int s = span();
    const QDateTime chosen = startTime();
    // LatestPeriodEnd works from the whole hour of the chosen start. With adjust and a span below
    // kLongSpan, the result steps back whole spans until it is no later than the chosen start,
    // e.g. chosen 10:30, span 8, result 18:00 steps back to 10:00.
    QDateTime t = LatestPeriodEnd(s, HourOf(chosen));
    if (adjust && s > 0 && s < kLongSpan)
        while (t > chosen)
            t = PlusHours(t, -s);
    setStart(t);
    const QDateTime periodEnd = PlusHours(t, s);
    // For a long span a generation must cover exactly one period, so an end more than one second
    // off the fitted period's end needs adjusting.
    if (m_generate && s >= kLongSpan && qAbs(periodEnd.secsTo(endTime())) > 1) {
        // Nobody answers in the unattended run: a complete period is generated alone, as OK
        // would; a period still running is generated up to now, its one running row.
        if (m_data.session().unattended()) {
            if (periodEnd <= now)
                setEnd(periodEnd);
            return true;
        }
        if (!notifier().confirm(
                QStringLiteral("长时段（>672h）生成数据时，每次只能生成一个完整时段！\r"
                               "自动调节结束时间吗？"),
                MsgIcon::Warning))
            return false;
        // Even after confirmation, a period that has not ended yet cannot be generated from the
        // dialog.
        if (periodEnd > now) {
            notifier().warning(QStringLiteral("结束时间超过当前时间！"));
            return false;
        }
        setEnd(periodEnd);
    }
    return true;
}

bool TForm_TargetQuery::CheckTimes()
{
    if (!FitStartTime(true))
        return false;
    // Allows 0 to 366 days, at most 31,622,400 seconds; an end before the start is refused.
    const qint64 seconds = startTime().secsTo(endTime());
    if (seconds < 0 || seconds > qint64(366) * 86400) {
        notifier().error(QStringLiteral("结束时间不得小于开始时间，且时间差不得大于1年！"));
        return false;
    }
    return true;
}

void TForm_TargetQuery::Button_OKClick()
{
    // The order matters: the span is validated first, the month box may then replace it, and
    // CheckTimes fits with the final span. The day count is saved even when the checks fail.
    ComboBox_SubTimeExit();
    userconfig::setGroupValue(
        m_group, QString::fromLatin1(ini::OpenHisData), QString::number(SpinEdit_HisData->value()));
    CheckBox_MonthClick();
    if (!CheckTimes())
        return;
    // Clearing the filter before accept leaves the indicator grid unfiltered for the next show.
    Edit_Filter->clear();
    Edit_FilterChange();
    accept();
}

void TForm_TargetQuery::Edit_FilterChange()
{
    // Leading and trailing spaces are also removed from the edit itself.
    const QString text = Edit_Filter->text().trimmed();
    if (text != Edit_Filter->text())
        Edit_Filter->setText(text);
    const int column = GridModel_Setup->columnOfField(kName);
    if (text.isEmpty()) {
        // An empty filter shows all rows and restores the default title of the name column; a
        // negative column means the field is absent.
        GridModel_Setup->setFilterFixedString(QString());
        if (column >= 0)
            GridModel_Setup->setTitle(column, QString());
        return;
    }
    GridModel_Setup->setFilterFixedString(text);
    // The star marks the filtered column for as long as any filter text remains.
    if (column >= 0)
        GridModel_Setup->setTitle(column, kStar + kName);
}

void TForm_TargetQuery::ComboBox_SubTimeExit()
{
    bool number = false;
    // Values from 1 to 999 are rewritten as plain numbers, e.g. " 012" becomes "12". An
    // out-of-range number shows an error, and both it and non-numeric text fall back to the first
    // item.
    const int value = ComboBox_SubTime->currentText().trimmed().toInt(&number);
    if (number && value >= 1 && value <= 999) {
        setSpanText(QString::number(value));
        return;
    }
    if (number)
        notifier().error(QStringLiteral("报表数据时段长度不得大于999或小于1！"));
    ComboBox_SubTime->setCurrentIndex(0);
    if (ComboBox_SubTime->isEditable())
        ComboBox_SubTime->setEditText(ComboBox_SubTime->itemText(0));
}

void TForm_TargetQuery::CheckBox_HisClick()
{
    SpinEdit_HisData->setEnabled(CheckBox_His->isChecked());
}

void TForm_TargetQuery::CheckBox_MonthClick()
{
    // Only a generation takes the month span; a query keeps the chosen span.
    if (!CheckBox_Month->isChecked() || !m_generate)
        return;
    const QDate start = DateTimePicker_StartD->date();
    // The span becomes the hours from the start date to the same date next month: 720 in a 30-day
    // month, 744 in a 31-day one. Both are at least kLongSpan, so FitStartTime treats them as long
    // spans.
    setSpanText(QString::number(24 * start.daysTo(start.addMonths(1))));
}

bool TForm_TargetQuery::eventFilter(QObject *watched, QEvent *event)
{
    // Both the box and, when editable, its line edit are watched.
    const bool spanBox = watched == ComboBox_SubTime
        || (ComboBox_SubTime->isEditable() && watched == ComboBox_SubTime->lineEdit());
    if (spanBox && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Backspace and every printable non-digit are swallowed, so only digits and non-printing
        // keys such as arrows get through.
        if (key->key() == Qt::Key_Backspace)
            return true;
        if (!text.isEmpty() && text.at(0).isPrint() && !(text.at(0) >= u'0' && text.at(0) <= u'9'))
            return true;
    }
    // The box hands its focus events on to its line: one exit each time.
    if (watched == ComboBox_SubTime && event->type() == QEvent::FocusOut)
        ComboBox_SubTimeExit();
    // Every event still reaches the base filter; only the keys swallowed above stop here.
    return QDialog::eventFilter(watched, event);
}

} // namespace zendrik
