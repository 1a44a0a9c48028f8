/*
 * Tests the report period dialog on every database engine: the spans it offers, how it fits and
 * checks a period, the span box, the limits set by rights, and its caption, page and indicator
 * filter. The fixture builds each dialog for group G1 in generation or query mode and shows it.
 * Each test then sets controls, clicks OK or calls a handler, and reads the result or the period.
 * The notes record each message, and a test can preload the answers they give.
 */
#include "ReportWindowFixture.h"

#include "analysis/ui/report/ReportQueryDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace zendrik;

namespace
{

class TargetQueryTest : public zendrik::testing::OnEachEngine<ReportWindowTest>
{
protected:
    // The mode is set before FormShow because FormShow fills the controls for that mode.
    // CaptionPageAndIndicatorFilter calls FormShow again after switching modes.
    std::unique_ptr<TForm_TargetQuery> dialog(bool generate)
    {
        auto d = std::make_unique<TForm_TargetQuery>(nullptr, "G1", *data);
        d->setGenerating(generate);
        d->FormShow();
        return d;
    }
    // Date and time of day sit in separate pickers, so each end is set in both.
    static void setPeriod(TForm_TargetQuery &d, const QDateTime &start, const QDateTime &end)
    {
        d.DateTimePicker_StartD->setDateTime(start);
        d.DateTimePicker_StartT->setTime(start.time());
        d.DateTimePicker_EndD->setDateTime(end);
        d.DateTimePicker_EndT->setTime(end.time());
    }
    // The texts are kept in combo order, so the comparisons also check order.
    static QStringList spans(const TForm_TargetQuery &d)
    {
        QStringList out;
        for (int i = 0; i < d.ComboBox_SubTime->count(); ++i)
            out << d.ComboBox_SubTime->itemText(i);
        return out;
    }
    // Only a key press is sent, straight to the widget. The text is the character it would insert.
    static void type(QWidget *w, Qt::Key key, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
    }
};

// Each test runs once per engine and is named after it.
INSTANTIATE_TEST_SUITE_P(
    Engines, TargetQueryTest, zendrik::testing::AllEngines(), zendrik::testing::EngineName());

TEST_P(TargetQueryTest, SpansComeFromTheTargetTableNewestFirst)
{
    // With no target rows, the only span offered is 24.
    EXPECT_EQ(spans(*dialog(false)), QStringList { "24" });

    addTargetRow("2024-01-01 00:00:00", 24);
    addTargetRow("2024-01-02 00:00:00", 8);
    // A negative span marks a running row.
    addTargetRow("2024-01-02 08:00:00", -30); // a running row offers no span
    addTargetRow("2023-12-01 00:00:00", 744);
    auto d = dialog(false);
    // Rows newest first are 01-02 08:00 (running, skipped), 01-02 00:00 (8), 01-01 (24) and
    // 2023-12-01 (744). The newest span, 8, is the current one.
    EXPECT_EQ(spans(*d), (QStringList { "8", "24", "744" }));
    EXPECT_EQ(d->span(), 8);
}

TEST_P(TargetQueryTest, StartFallsOnTheGridOfExistingPeriods)
{
    addTargetRow("2024-01-02 00:00:00", 8);
    // 10:30 lies in the 08:00 to 16:00 period, so the start moves back to 08:00. The end stays at
    // 20:00.
    addTargetRow("2024-01-02 08:00:00", 8); // the newest period ends at 16:00
    auto d = dialog(false);
    setPeriod(*d, at("2024-01-02 10:30:00"), at("2024-01-02 20:00:00"));
    d->Button_OK->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->startTime(), at("2024-01-02 08:00:00"));
    EXPECT_EQ(d->endTime(), at("2024-01-02 20:00:00"));
}

TEST_P(TargetQueryTest, PeriodMustRunForwardAndAtMostOneYear)
{
    const QString refused = "结束时间不得小于开始时间，且时间差不得大于1年！";
    const QDateTime start = at("2022-06-01 00:00:00");
    // An end equal to the start and one 366 days later (2023-06-02) are accepted. One minute more,
    // or an hour before the start, is refused with one message.
    const struct {
        QDateTime end;
        bool accepted;
    } cases[] = {
        { start, true },
        { start.addDays(366), true },
        { start.addDays(366).addSecs(60), false },
        { start.addSecs(-3600), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.end.toString().toStdString());
        auto d = dialog(false);
        d->CheckBox_Time->setChecked(false);
        setPeriod(*d, start, c.end);
        // The notes are cleared so only this click's messages are compared.
        notes->clear();
        d->Button_OK->click();
        EXPECT_EQ(d->result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(notes->texts(), c.accepted ? QStringList() : QStringList { refused });
    }
}

TEST_P(TargetQueryTest, LongSpanGeneratesOneWholePeriodNotReachingNow)
{
    const QString question = "长时段（>672h）生成数据时，每次只能生成一个完整时段！\r"
                             "自动调节结束时间吗？";
    // Cancel leaves only the question. Ok moves the end a full 744 h period past 2024-01-01, which
    // lies past the current time and is refused as well.
    for (MsgAnswer answer : { MsgAnswer::Cancel, MsgAnswer::Ok }) {
        auto d = dialog(true);
        d->ComboBox_SubTime->setEditText("744");
        setPeriod(*d, at("2024-01-01 00:00:00"), at("2024-01-03 00:00:00"));
        notes->clear();
        notes->answers = { answer };
        d->Button_OK->click();
        EXPECT_NE(d->result(), QDialog::Accepted);
        QStringList expected { question };
        if (answer == MsgAnswer::Ok)
            expected << "结束时间超过当前时间！";
        EXPECT_EQ(notes->texts(), expected);
    }

    // A month that lies wholly in the past: the end moves to the end of the period.
    auto d = dialog(true);
    d->ComboBox_SubTime->setEditText("744");
    setPeriod(*d, at("2023-12-01 00:00:00"), at("2023-12-05 00:00:00"));
    notes->clear();
    notes->answers = { MsgAnswer::Ok };
    d->Button_OK->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // 2023-12-01 plus 744 hours (31 days) is 2024-01-01.
    EXPECT_EQ(d->endTime(), at("2024-01-01 00:00:00"));
}

TEST_P(TargetQueryTest, MonthReportSpansToTheSameDayOfNextMonth)
{
    // January has 31 days, giving 744 h, and February 2023 has 28, giving 672 h. From January 31
    // the end falls on February 28, which is also 672 h.
    const struct {
        const char *start;
        int span;
    } cases[] = {
        { "2023-01-01 00:00:00", 744 }, { "2023-02-01 00:00:00", 672 },
        { "2023-01-31 00:00:00", 672 }, // 28 February holds the day
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        auto d = dialog(true);
        setPeriod(*d, at(c.start), at(c.start));
        d->CheckBox_Month->setChecked(true);
        d->CheckBox_MonthClick();
        EXPECT_EQ(d->span(), c.span);
    }
}

TEST_P(TargetQueryTest, SpanBoxTakesDigitsOnlyAndChecksTheRange)
{
    auto d = dialog(true);
    ASSERT_TRUE(d->ComboBox_SubTime->isEditable());
    QLineEdit *edit = d->ComboBox_SubTime->lineEdit();
    // Neither the letter nor the backspace changes the text.
    type(edit, Qt::Key_A, "a");
    type(edit, Qt::Key_Backspace, "\b");
    EXPECT_EQ(d->ComboBox_SubTime->currentText(), "24");

    // 0 is outside 1 to 999, so a message is shown and the text goes back to 24.
    d->ComboBox_SubTime->setEditText("0");
    d->ComboBox_SubTimeExit();
    EXPECT_EQ(notes->texts(), QStringList { "报表数据时段长度不得大于999或小于1！" });
    EXPECT_EQ(d->ComboBox_SubTime->currentText(), "24");

    notes->clear();
    // A leading zero is dropped without a message.
    d->ComboBox_SubTime->setEditText("012");
    d->ComboBox_SubTimeExit();
    EXPECT_TRUE(notes->texts().isEmpty());
    EXPECT_EQ(d->ComboBox_SubTime->currentText(), "12");
}

TEST_P(TargetQueryTest, LowRightsCannotChangeSpanOrFitting)
{
    // With these rights, generation locks the span box and both check boxes. A query keeps the
    // span box enabled but not editable.
    session.setRights(21);
    auto generate = dialog(true);
    EXPECT_FALSE(generate->ComboBox_SubTime->isEnabled());
    EXPECT_FALSE(generate->CheckBox_Time->isEnabled());
    EXPECT_FALSE(generate->CheckBox_Month->isEnabled());
    auto query = dialog(false);
    EXPECT_TRUE(query->ComboBox_SubTime->isEnabled());
    EXPECT_FALSE(query->ComboBox_SubTime->isEditable());
}

TEST_P(TargetQueryTest, CaptionPageAndIndicatorFilter)
{
    // Only two of the four indicators reach the grid in generation mode.
    addIndicator(1, "P", 0, "[W3.U1.A]");
    addIndicator(2, "Load", 2, "[W3.U1.A]");
    addIndicator(3, "Temp", 7, "Select 1");
    addIndicator(4, "Skip", 4);
    auto d = dialog(true);
    EXPECT_EQ(d->windowTitle(), "生成报表数据{一组}");
    EXPECT_TRUE(d->PageControl_ZBBB->isTabVisible(1));
    EXPECT_EQ(d->DBGrid_ZBBB->model()->rowCount(), 2);

    // The filter text is trimmed and matched regardless of case.
    d->Edit_Filter->setText(" LOA ");
    d->Edit_FilterChange();
    EXPECT_EQ(d->Edit_Filter->text(), "LOA");
    ASSERT_EQ(d->DBGrid_ZBBB->model()->rowCount(), 1);
    const int name = 5; // 指标名称 in table order
    EXPECT_EQ(d->DBGrid_ZBBB->model()->index(0, name).data().toString(), "Load");
    // The star on the name header appears only in generation mode.
    EXPECT_EQ(d->DBGrid_ZBBB->model()->headerData(name, Qt::Horizontal).toString(), "★指标名称");

    d->setGenerating(false);
    d->FormShow();
    EXPECT_EQ(d->windowTitle(), "查询报表数据{一组}");
    EXPECT_FALSE(d->PageControl_ZBBB->isTabVisible(1));
    EXPECT_EQ(d->DBGrid_ZBBB->model()->rowCount(), 2);
    EXPECT_EQ(d->DBGrid_ZBBB->model()->headerData(name, Qt::Horizontal).toString(), "指标名称");
}

} // namespace
