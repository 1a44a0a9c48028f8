#include "common/db/Connection.h"
#include "common/db/DbMessages.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "support/EndedSessions.h"
#include "support/RunBound.h"
#include "support/TestEngines.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::testing;

namespace
{

// A database "Zendrik" with a table T (one integer key) on the engine under test.
class DbWorkTest : public ::testing::Test
{
protected:
    QString setUpOn(const QString &engine)
    {
        if (const QString why = sandbox.setUp(engine, dir.path()); !why.isEmpty())
            return why;
        QString error;
        EXPECT_TRUE(
            DialectForEngine(engine)->createDatabase(sandbox.server(), "Zendrik", {}, &error))
            << error.toStdString();
        text = ComposeConnectionString(sandbox.server("Zendrik"));
        DbConnection c(text);
        EXPECT_TRUE(ExecuteSQL(c, "Create Table [T] ([K] INTEGER PRIMARY KEY)", {}, &error))
            << error.toStdString();
        return {};
    }
    // A value read as the server's own administrator, past the program's connections (and so
    // past any work).
    QString admin(const QString &sql)
    {
        QString out;
        sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
            out = q.value(0).toString();
            return true;
        });
        return out;
    }
    // Ends a session from the server's side and waits until it is gone, its server process
    // too: only then is its end waiting on the client's socket.
    void terminate(const QString &backend)
    {
        admin("Select pg_terminate_backend(" + backend + ")");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kRunBoundMs) {
            if (admin("Select Count(*) From pg_stat_activity Where pid = " + backend) == "0"
                && ServerProcessesExited({ backend }))
                return;
            QThread::msleep(20);
        }
        FAIL() << "session " << backend.toStdString() << " still there";
    }
    int sessionsOfDatabase()
    {
        return admin("Select Count(*) From pg_stat_activity Where datname = current_database() "
                     "And usename <> 'zendrik_test'")
            .toInt();
    }
    QString backendOf(DbConnection &c)
    {
        QVariant v;
        EXPECT_TRUE(QueryScalar(c, "Select pg_backend_pid()", v)) << c.lastError().toStdString();
        return v.toString();
    }

    QTemporaryDir dir;
    EngineSandbox sandbox;
    QString text;
};

// A session of the work that the server ends while it sits idle (a group lock's) ends the work:
// it is seen without a statement on it, every open within the work fails with the reason
// (healthy sessions too, so nothing more is written), and no new session is made. Once the work
// is over, opens work again; a session lost before the work took it up is replaced at once.
TEST_F(DbWorkTest, ALostSessionEndsTheWorkAndNoOpenWithinItMakesANewOne)
{
    if (const QString why = setUpOn(kPostgreSQL); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    DbConnection before(text);
    const QString lostBefore = backendOf(before);
    terminate(lostBefore);
    {
        DbWork work;
        // Lost before the work: nothing of the work was on it.
        EXPECT_NE(backendOf(before), lostBefore);
        EXPECT_FALSE(work.ended());

        DbConnection lock(text);
        lock.endSessionOnClose();
        QVariant v;
        ASSERT_TRUE(QueryScalar(lock, "Select pg_try_advisory_lock(44)", v));
        DbConnection writer(text);
        ASSERT_TRUE(ExecuteSQL(writer, "Insert Into [T] Values (1)"));
        const int sessions = sessionsOfDatabase();
        terminate(backendOf(lock));

        EXPECT_TRUE(work.ended());
        EXPECT_TRUE(DbWorkEnded());
        const ConnectionInfo info = sandbox.server("Zendrik");
        EXPECT_TRUE(work.endReason().startsWith("与" + DatabasePlaceText(info) + "的连接已断开"))
            << work.endReason().toStdString();
        QString error;
        EXPECT_FALSE(ExecuteSQL(writer, "Insert Into [T] Values (2)", {}, &error));
        EXPECT_TRUE(error.contains(work.endReason())) << error.toStdString();
        DbConnection fresh(text);
        EXPECT_FALSE(fresh.open());
        EXPECT_EQ(fresh.lastError(), work.endReason());
        EXPECT_EQ(sessionsOfDatabase(), sessions - 1);
        {
            DbWork inner;
            EXPECT_TRUE(inner.ended()) << "a work made inside another joins it";
        }
    }
    EXPECT_FALSE(DbWorkEnded());
    DbConnection after(text);
    EXPECT_EQ(admin("Select Count(*) From zendrik.t"), "1");
    QString error;
    EXPECT_TRUE(ExecuteSQL(after, "Insert Into [T] Values (2)", {}, &error)) << error.toStdString();
}

// A session the work used and let go to be kept for reuse, which the server ends meanwhile, is
// the work's loss too: taking it up again ends the work instead of opening a new session beside
// what the server undid. From then on no step speaks for itself: only the job says the end.
TEST_F(DbWorkTest, AKeptSessionOfTheWorkFoundLostEndsTheWorkAndSilencesItsSteps)
{
    if (const QString why = setUpOn(kPostgreSQL); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    auto said = std::make_shared<RecordingNotifier>();
    setNotifier(said);
    {
        DbWork work;
        QString kept;
        {
            DbConnection used(text);
            ASSERT_TRUE(ExecuteSQL(used, "Insert Into [T] Values (1)"));
            kept = backendOf(used);
        }
        const int sessions = sessionsOfDatabase();
        terminate(kept);
        EXPECT_FALSE(DbWorkEndedSoFar()) << "no session of the work is open to show it";

        DbConnection again(text);
        EXPECT_FALSE(again.open());
        EXPECT_TRUE(DbWorkEndedSoFar());
        EXPECT_EQ(again.lastError(), work.endReason());
        EXPECT_TRUE(work.endReason().contains("的连接已断开")) << work.endReason().toStdString();
        EXPECT_EQ(sessionsOfDatabase(), sessions - 1);

        notifier().error("a step's own message");
        EXPECT_TRUE(said->entries.empty());
        jobNotifier().error(work.endReason());
        EXPECT_EQ(said->texts(), QStringList { work.endReason() });
    }
    notifier().error("after the work");
    EXPECT_EQ(said->texts().size(), 2);
    setNotifier(std::make_shared<UnattendedNotifier>());
}

// A failed statement inside a transaction: whether the transaction is still there to roll back
// to a savepoint, or the engine ended it by itself (SQLite at a RAISE(ROLLBACK), as at a full
// disk), which ends the work with a reason that names the database.
struct Refusal {
    QString engine;
    const char *raise; // SQLite's trigger action; empty: a key that is taken
    bool endsTransaction;
};

class TransactionEndedTest : public DbWorkTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(TransactionEndedTest, TellsWhetherTheTransactionIsStillThere)
{
    const Refusal r = GetParam();
    if (const QString why = setUpOn(r.engine); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    DbConnection c(text);
    if (r.raise) {
        ASSERT_TRUE(ExecuteSQL(c,
            QStringLiteral("Create Trigger refuse Before Insert On [T] When new.[K] = 3 "
                           "Begin Select Raise(%1, 'refused'); End")
                .arg(QString::fromLatin1(r.raise))));
    }
    ASSERT_TRUE(ExecuteSQL(c, "Insert Into [T] Values (1)"));
    DbWork work;
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(c.database().transaction());
    ASSERT_TRUE(ExecuteSQL(c, "Insert Into [T] Values (2)"));
    QString error;
    EXPECT_FALSE(ExecuteSQL(
        c, r.raise ? "Insert Into [T] Values (3)" : "Insert Into [T] Values (1)", {}, &error));
    EXPECT_EQ(c.transactionEnded(error), r.endsTransaction);
    EXPECT_EQ(work.ended(), r.endsTransaction);
    if (r.endsTransaction) {
        EXPECT_TRUE(work.endReason().contains("数据库“Zendrik”")) << work.endReason().toStdString();
        EXPECT_TRUE(work.endReason().contains("自行结束了正在写入的事务"))
            << work.endReason().toStdString();
        EXPECT_TRUE(work.endReason().contains("refused")) << work.endReason().toStdString();
    } else {
        EXPECT_TRUE(c.database().rollback());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionEndedTest,
    ::testing::Values(Refusal { kSQLite, "ROLLBACK", true }, Refusal { kSQLite, "ABORT", false },
        Refusal { kSQLite, nullptr, false }, Refusal { kPostgreSQL, nullptr, false }),
    [](const ::testing::TestParamInfo<Refusal> &info) {
        return info.param.engine.toStdString() + "_"
            + (info.param.raise ? info.param.raise : "TakenKey");
    });

// A session held open since an earlier work, and one kept for reuse, that the server ends
// while no work runs: the next work never used them, so it gets new sessions in their place
// and goes on. A server that ends idle sessions by itself (idle_session_timeout) ends none of
// the program's: a session waits idle between a run's steps, and kept ones wait for the next.
TEST_F(DbWorkTest, IdleSessionsEndedBetweenWorksAreReplacedAndTheServersIdleLimitEndsNone)
{
    if (const QString why = setUpOn(kPostgreSQL); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    DbConnection held(text);
    QString kept;
    {
        DbWork first;
        ASSERT_TRUE(ExecuteSQL(held, "Insert Into [T] Values (1)"));
        DbConnection used(text);
        kept = backendOf(used);
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        terminate(backendOf(held));
        if (!kept.isEmpty())
            terminate(kept);
        DbWork next;
        QString error;
        EXPECT_TRUE(ExecuteSQL(
            held, QStringLiteral("Insert Into [T] Values (%1)").arg(round + 2), {}, &error))
            << error.toStdString();
        DbConnection again(text);
        EXPECT_TRUE(again.open()) << again.lastError().toStdString();
        kept = backendOf(again);
        EXPECT_FALSE(next.ended()) << next.endReason().toStdString();
    }

    ASSERT_TRUE(sandbox.direct("zendrik_test", {}, [](QSqlDatabase &db) {
        return QSqlQuery(db).exec("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
                                  "idle_session_timeout = ''300ms''', current_database()); END "
                                  "$$");
    }));
    DbConnection idle(text);
    const QString before = backendOf(idle);
    QString keptBefore;
    {
        DbConnection used(text);
        keptBefore = backendOf(used);
    }
    // Several times the server's limit: an idle session it would end is gone by then.
    QThread::msleep(1500);
    DbWork later;
    EXPECT_EQ(backendOf(idle), before);
    DbConnection again(text);
    EXPECT_EQ(backendOf(again), keptBefore) << "the kept session was ended";
    EXPECT_FALSE(later.ended()) << later.endReason().toStdString();
}

// Outside any work, a session held open (the configuration's, since start-up) that the server
// ends while it sits idle held nothing: the next statement runs on a new session. One ended
// inside its caller's transaction fails the next open, saying so, since what the caller writes
// next would not join that transaction; the open after that logs in again.
TEST_F(DbWorkTest, AHeldSessionEndedOutsideAWorkIsReplacedUnlessItHeldATransaction)
{
    if (const QString why = setUpOn(kPostgreSQL); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    DbConnection held(text);
    const QString first = backendOf(held);
    terminate(first);
    QString error;
    EXPECT_TRUE(ExecuteSQL(held, "Insert Into [T] Values (1)", {}, &error)) << error.toStdString();
    const QString second = backendOf(held);
    EXPECT_NE(second, first);

    ASSERT_TRUE(held.database().transaction());
    ASSERT_TRUE(ExecuteSQL(held, "Insert Into [T] Values (2)"));
    terminate(second);
    EXPECT_FALSE(ExecuteSQL(held, "Insert Into [T] Values (3)", {}, &error));
    EXPECT_TRUE(error.contains("的连接已断开")) << error.toStdString();
    EXPECT_TRUE(ExecuteSQL(held, "Insert Into [T] Values (4)", {}, &error)) << error.toStdString();
    EXPECT_EQ(admin("Select string_agg(k::text, ',' Order By k) From zendrik.t"), "1,4");
}

// Another connection holds what a statement of a work needs (a table locked on PostgreSQL, the
// file's write lock on SQLite). The statement waits its bound and no longer; the work ends
// there, saying what it waited for (on PostgreSQL the table and the session that holds it),
// and no later step of it waits again.
// The bounds shortened, as tests may.
class ShortLockWaits : public DbWorkTest
{
protected:
    void SetUp() override { qputenv("ZENDRIK_TEST_LOCK_WAIT_MS", "3000"); }
    void TearDown() override { qunsetenv("ZENDRIK_TEST_LOCK_WAIT_MS"); }
};

class LockWaitTest : public ShortLockWaits, public ::testing::WithParamInterface<QString>
{
};

TEST_P(LockWaitTest, AWaitForWhatAnotherConnectionHoldsEndsTheWorkNamingIt)
{
    const bool server = GetParam() == kPostgreSQL;
    if (const QString why = setUpOn(GetParam()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    DbConnection holder(text);
    ASSERT_TRUE(holder.open()) << holder.lastError().toStdString();
    ASSERT_TRUE(holder.database().transaction());
    ASSERT_TRUE(ExecuteSQL(
        holder, server ? "Lock Table [T] In Access Exclusive Mode" : "Insert Into [T] Values (9)"));
    const QString holderPid = server ? backendOf(holder) : QString();
    {
        DbWork work;
        LongLockWaits generating;
        DbConnection writer(text);
        QElapsedTimer clock;
        clock.start();
        QString error;
        EXPECT_FALSE(ExecuteSQL(writer, "Insert Into [T] Values (1)", {}, &error));
        const qint64 waited = clock.elapsed();
        EXPECT_GE(waited, WorkLockWaitMs() - 50);
        EXPECT_LT(waited, WorkLockWaitMs() + 60000);
        ASSERT_TRUE(work.ended());
        const QString reason = work.endReason();
        RecordProperty("reason", reason.toStdString());
        EXPECT_TRUE(reason.contains(
            QStringLiteral("等待%1秒后仍未释放，本次运行已在此中止").arg(WorkLockWaitMs() / 1000)))
            << reason.toStdString();
        EXPECT_TRUE(reason.contains(server ? "数据表t被另一会话（进程 " + holderPid + "，"
                                           : QStringLiteral("数据库“Zendrik”")))
            << reason.toStdString();
        EXPECT_FALSE(work.sessionLost());
        clock.restart();
        DbConnection next(text);
        EXPECT_FALSE(next.open());
        EXPECT_EQ(next.lastError(), reason);
        EXPECT_LT(clock.elapsed(), WorkLockWaitMs());
    }
    EXPECT_TRUE(holder.database().rollback());
    // Once the holder let go, the next work writes.
    DbWork after;
    DbConnection writer(text);
    QString error;
    EXPECT_TRUE(ExecuteSQL(writer, "Insert Into [T] Values (1)", {}, &error))
        << error.toStdString();
    EXPECT_FALSE(after.ended()) << after.endReason().toStdString();
}

// A session the database shrink used (VACUUM FULL with a bound of its own) keeps the program's
// bound afterwards: a statement on it that meets another session's lock gives up at that bound
// instead of waiting without end. The holder is ended by the server after a minute idle, which
// ends a wait that has no bound.
TEST_F(ShortLockWaits, TheShrinkLeavesTheProgramsBound)
{
    if (const QString why = setUpOn(kPostgreSQL); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    DbConnection shrunk(text);
    ASSERT_TRUE(shrunk.open()) << shrunk.lastError().toStdString();
    QString error;
    QSqlDatabase db = shrunk.database();
    ASSERT_TRUE(shrunk.dialect()->shrink(db, &error)) << error.toStdString();
    DbConnection holder(text);
    ASSERT_TRUE(ExecuteSQL(holder, "Set idle_in_transaction_session_timeout = 60000"));
    ASSERT_TRUE(holder.database().transaction());
    ASSERT_TRUE(ExecuteSQL(holder, "Lock Table [T] In Access Exclusive Mode"));
    EXPECT_FALSE(ExecuteSQL(shrunk, "Insert Into [T] Values (1)", {}, &error));
    RecordProperty("error", error.toStdString());
    holder.database().rollback();
}

INSTANTIATE_TEST_SUITE_P(Engines, LockWaitTest, ::testing::Values(kSQLite, kPostgreSQL),
    [](const ::testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });

} // namespace

// A write (or a statement) the engine refused: the cause in the program's words, told by the
// engine's code, and none of the engine's or the driver's text, also from a PostgreSQL server
// that speaks Chinese. The words of a plant's own trigger stay; an unknown cause gives its code.
class WriteFailureTest : public DbWorkTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(WriteFailureTest, SaysTheCauseByTheEnginesCode)
{
    const bool pg = GetParam();
    if (const QString why = setUpOn(pg ? kPostgreSQL : kSQLite); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QString error;
    if (pg) {
        sandbox.direct("zendrik_test", {}, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET lc_messages "
                               "= ''zh_CN.UTF-8''', current_database()); END $$"))
                << "the locale zh_CN.UTF-8 is needed: run scripts/install-deps.sh";
            return true;
        });
    }
    DbConnection c(text);
    // The session kept since the set-up was made before the server was told to speak Chinese.
    if (pg)
        terminate(backendOf(c));
    ASSERT_TRUE(ExecuteSQL(c,
        "Create Table [W] ([K] INTEGER PRIMARY KEY, [N] VARCHAR(4) NOT NULL CHECK "
        "(length([N]) <= 4), [V] INTEGER NULL CHECK ([V] >= 0))",
        {}, &error))
        << error.toStdString();
    ASSERT_TRUE(ExecuteSQL(c, "Insert Into [W] ([K],[N]) Values (1,'a')"));
    if (pg) {
        ASSERT_TRUE(ExecuteSQL(c,
            "Create Function [Refuse]() Returns trigger Language plpgsql As $$ Begin Raise "
            "Exception 'refused by the plant'; End $$"));
        ASSERT_TRUE(ExecuteSQL(c,
            "Create Trigger [Refuse] Before Insert On [W] For Each Row When (new.[K] = 9) "
            "Execute Function [Refuse]()"));
    } else {
        ASSERT_TRUE(ExecuteSQL(c,
            "Create Trigger [Refuse] Before Insert On [W] When new.[K] = 9 Begin Select "
            "Raise(Abort, 'refused by the plant'); End"));
    }
    const struct {
        const char *what;
        QString before, statement, after;
        const char *cause;
    } cases[] = {
        { "a key already taken", {}, "Insert Into [W] ([K],[N]) Values (1,'b')", {},
            "数据表中已有相同关键字的行" },
        { "a value too long", {}, "Insert Into [W] ([K],[N]) Values (2,'abcdefg')", {},
            "要写入的值过长或超出字段的范围" },
        { "a NULL where none may be", {}, "Insert Into [W] ([K],[N]) Values (3,NULL)", {},
            "数据表的某个字段不允许为空" },
        { "a check", {}, "Insert Into [W] ([K],[N],[V]) Values (4,'a',-1)", {},
            "要写入的值不符合数据表的约束" },
        { "a table that is not there", {}, "Insert Into [Nowhere] ([K]) Values (1)", {},
            "中没有该数据表" },
        { "a column that is not there", {}, "Update [W] Set [Nothing] = 1", {},
            "数据表中没有该字段" },
        { "a database that only reads",
            pg ? "Set Session Characteristics As Transaction Read Only" : "PRAGMA query_only = 1",
            "Insert Into [W] ([K],[N]) Values (5,'a')",
            pg ? "Set Session Characteristics As Transaction Read Write" : "PRAGMA query_only = 0",
            "的磁盘已满或数据库只能读取" },
        { "a plant's own trigger", {}, "Insert Into [W] ([K],[N]) Values (9,'a')", {},
            "refused by the plant" },
        { "an unknown cause", {}, "Update [W] Set", {},
            pg ? "（错误代码 42601）" : "（错误代码 1）" },
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        if (!k.before.isEmpty()) {
            ASSERT_TRUE(ExecuteSQL(c, k.before));
        }
        QSqlQuery q = NewQuery(c);
        EXPECT_FALSE(PrepareQuery(q, k.statement) && q.exec());
        const QSqlError refused = q.lastError();
        if (!k.after.isEmpty()) {
            ASSERT_TRUE(ExecuteSQL(c, k.after));
        }
        const QString said = StatementFailureText(c, refused);
        RecordProperty(k.what, said.toStdString());
        EXPECT_TRUE(said.contains(QString::fromUtf8(k.cause))) << said.toStdString();
        // The server spoke Chinese, and nothing of its words or the driver's reached the line.
        const QString spoken = refused.databaseText().section(u'\n', 0, 0);
        if (pg) {
            EXPECT_TRUE(spoken.contains(QStringLiteral("错误"))) << spoken.toStdString();
        }
        if (QString::fromUtf8(k.cause) != "refused by the plant") {
            EXPECT_FALSE(said.contains(spoken.left(12))) << said.toStdString();
            for (const char *driver :
                { "QPSQL", "QSQLITE", "LINE", "ERROR", "错误:", "constraint" })
                EXPECT_FALSE(said.contains(QString::fromUtf8(driver))) << said.toStdString();
        } else {
            EXPECT_EQ(said, QString::fromUtf8(k.cause));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, WriteFailureTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? "PostgreSQL" : "SQLite";
    });
