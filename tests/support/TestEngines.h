#pragma once

// The database engines that database tests run on, from one source: a test takes the engine
// as its parameter and gets a place for its databases from EngineSandbox. PostgreSQL is the
// private server of scripts/pg-test-server.sh, named by ZENDRIK_TEST_PG ("socket-folder:port");
// without it the PostgreSQL variants are skipped, saying so.

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "support/PreparedStates.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <libpq-fe.h>

namespace zendrik::testing
{

inline const QString kSQLite = QStringLiteral("SQLite");
inline const QString kPostgreSQL = QStringLiteral("PostgreSQL");
// Passwords of the program's two logins on the test server (roles there; kept only in
// Config.ini with SQLite).
inline const QString kTestAdminPassword = QStringLiteral("admin-pw");
inline const QString kTestUserPassword = QStringLiteral("user-pw");

inline ::testing::internal::ParamGenerator<QString> AllEngines()
{
    return ::testing::Values(kSQLite, kPostgreSQL);
}

struct EngineName {
    std::string operator()(const ::testing::TestParamInfo<QString> &info) const
    {
        return info.param.toStdString();
    }
};

// `Fixture` (whose virtual engine() says where it keeps its databases) on the engine that is
// the test's parameter: TEST_P(OnEachEngine<F>-derived fixture, ...), instantiated with
// AllEngines().
template <class Fixture>
class OnEachEngine : public Fixture, public ::testing::WithParamInterface<QString>
{
protected:
    QString engine() const override { return this->GetParam(); }
};

// `names` as `engine` hands back names that it keeps: PostgreSQL keeps them with ASCII letters
// in lower case.
inline QStringList StoredNames(const QString &engine, QStringList names)
{
    if (engine == kPostgreSQL) {
        for (QString &name : names) {
            for (QChar &c : name) {
                if (c >= u'A' && c <= u'Z')
                    c = QChar(c.unicode() + 32);
            }
        }
    }
    return names;
}

// The shipped template file of `engine`.
inline QString TemplateFileOf(const QString &engine)
{
    return QStringLiteral(ZENDRIK_SOURCE_DIR "/sql/") + engine.toLower()
        + QStringLiteral("/SQLCode.zdr");
}

// Where one test keeps its databases: with SQLite a folder, with PostgreSQL a database of its
// own on the test server (dropped at the end), owned by the program's administrative login.
class EngineSandbox
{
public:
    EngineSandbox() = default;
    EngineSandbox(const EngineSandbox &) = delete;
    EngineSandbox &operator=(const EngineSandbox &) = delete;
    ~EngineSandbox() { drop(); }

    // Empty when ready, else why the engine cannot be used here. Without `loginMaker` the
    // server's administrator has not yet installed what makes the restricted logins.
    // With a `stage`, the sandbox starts as a copy of the state the fixture made under that name
    // earlier in the test run when there is one (restored() says so); else the fixture makes
    // it and then calls keep().
    QString setUp(const QString &engine, const QString &folder, bool loginMaker = true,
        const QString &stage = {})
    {
        m_engine = engine;
        if (engine == kSQLite) {
            m_serverName = folder;
            if (!stage.isEmpty())
                restoreFolder(PreparedKey(stage, engine, TemplateFileOf(engine), {}), folder);
            return {};
        }
        const QString place = qEnvironmentVariable("ZENDRIK_TEST_PG");
        const qsizetype colon = place.lastIndexOf(u':');
        if (place.isEmpty() || colon <= 0)
            return QStringLiteral("no PostgreSQL test server: ZENDRIK_TEST_PG is not set "
                                  "(scripts/test.sh starts one)");
        m_socket = place.left(colon);
        m_port = place.mid(colon + 1).toInt();
        m_database = QStringLiteral("zt_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
        m_serverName = QStringLiteral("%1:%2/%3").arg(m_socket).arg(m_port).arg(m_database);
        if (!stage.isEmpty()) {
            const QString key = PreparedKey(stage, engine, TemplateFileOf(engine),
                place + (loginMaker ? QStringLiteral("+maker") : QString()));
            if (const QString why = restoreDatabase(key, place, loginMaker); !why.isEmpty())
                return why;
            if (m_restored)
                return {};
        }
        QString error;
        bool ok = superuser([&](QSqlDatabase &db) {
            for (const auto &[role, password] : { std::pair(kAdminLogin, kTestAdminPassword),
                     std::pair(kRestrictedLogin, kTestUserPassword) }) {
                QSqlQuery q(db);
                // Roles belong to the whole server; parallel tests may race to make them.
                q.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password));
            }
            // As the README sets a server up: the administrative login may make schemas in the
            // database and nothing more.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(m_database))
                || !q.exec(QStringLiteral("GRANT CONNECT, CREATE ON DATABASE %1 TO %2")
                               .arg(m_database, kAdminLogin))) {
                error = q.lastError().text();
                return false;
            }
            m_created = true;
            return true;
        });
        // The server's administrator installs what makes the restricted logins, as the setup
        // tool does.
        if (ok && loginMaker
            && !DialectForEngine(kPostgreSQL)->installLoginMaker(serverAdmin(), &error))
            ok = false;
        if (!ok) {
            // A server that is there but cannot be set up is a fault, not a reason to skip.
            const QString why
                = QStringLiteral("PostgreSQL test server at %1: %2").arg(place, error);
            ADD_FAILURE() << why.toStdString();
            return why;
        }
        return {};
    }

    // Whether setUp took a prepared state, which the fixture then does not make again.
    bool restored() const { return m_restored; }

    // Keeps what the fixture made as the prepared state of the stage given to setUp, for the
    // tests after it; nothing may be connected to the sandbox meanwhile.
    void keep()
    {
        if (!m_lock)
            return;
        if (m_engine == kSQLite) {
            const QString part = m_prepared + QStringLiteral(".part");
            QDir(part).removeRecursively();
            if (!CopyFolderFiles(m_serverName, part, QStringLiteral("Config.ini"))
                || !QDir().rename(part, m_prepared))
                ADD_FAILURE() << "cannot keep " << m_serverName.toStdString() << " in "
                              << m_prepared.toStdString();
        } else {
            // A template must have no sessions.
            CloseKeptConnections();
            const QString part = m_prepared + QStringLiteral("_part");
            QString error;
            if (!superuser([&](QSqlDatabase &db) {
                    QSqlQuery q(db);
                    const bool ok = q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(part))
                        && q.exec(
                            QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY")
                                .arg(part, m_database))
                        && q.exec(
                            QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(part, m_prepared));
                    error = q.lastError().text();
                    return ok;
                }))
                ADD_FAILURE() << "cannot keep " << m_database.toStdString() << " as "
                              << m_prepared.toStdString() << ": " << error.toStdString();
        }
        m_lock.reset();
    }

    QString engine() const { return m_engine; }
    // ServerName of the program-folder Config.ini.
    QString serverName() const { return m_serverName; }
    // The administrative login on the server, no database chosen.
    ConnectionInfo server(const QString &database = {}) const
    {
        ConnectionInfo info;
        info.engine = m_engine;
        info.dataSource = m_serverName;
        info.userId = kAdminLogin;
        info.password = kTestAdminPassword;
        info.database = database;
        return info;
    }

    // The server's own administrator (a superuser), in the sandbox's database.
    ConnectionInfo serverAdmin() const
    {
        ConnectionInfo info = server();
        info.userId = QStringLiteral("zendrik_test");
        info.password.clear();
        return info;
    }

    // Runs `work` on a plain connection to the sandbox's database as `role`, with nothing set
    // by the program: what a login with that password gets on its own.
    bool direct(const QString &role, const QString &password,
        const std::function<bool(QSqlDatabase &)> &work) const
    {
        const QString name = QUuid::createUuid().toString();
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(m_socket);
            db.setPort(m_port);
            db.setDatabaseName(m_database);
            db.setUserName(role);
            db.setPassword(password);
            ok = db.open() && work(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

private:
    template <class F> bool superuser(F work)
    {
        const QString name = QUuid::createUuid().toString();
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(m_socket);
            db.setPort(m_port);
            db.setDatabaseName(QStringLiteral("postgres"));
            db.setUserName(QStringLiteral("zendrik_test"));
            ok = db.open() && work(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    void restoreFolder(const QString &key, const QString &folder)
    {
        m_prepared = PreparedStatesFolder() + u'/' + key;
        m_lock = LockPreparedState(key);
        if (!QFileInfo(m_prepared).isDir())
            return;
        m_lock.reset();
        m_restored = CopyFolderFiles(m_prepared, folder);
        if (!m_restored)
            ADD_FAILURE() << "cannot copy " << m_prepared.toStdString();
    }

    // The sandbox's database as a copy of the prepared one: what belongs to the database's
    // name is made again (its grants, the restricted logins, whose names carry it), and the
    // prepared database's own logins lose what they were given in the copy.
    QString restoreDatabase(const QString &key, const QString &place, bool loginMaker)
    {
        m_prepared = QStringLiteral("zt_tpl_") + key;
        m_lock = LockPreparedState(key);
        bool exists = false;
        QString error;
        superuser([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select 1 from pg_database where datname = ?"));
            q.addBindValue(m_prepared);
            exists = q.exec() && q.next();
            return true;
        });
        if (!exists)
            return {};
        m_lock.reset();
        QList<std::pair<QString, QString>> readable;
        bool ok = superuser([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY")
                            .arg(m_database, m_prepared))
                || !q.exec(QStringLiteral("GRANT CONNECT, CREATE ON DATABASE %1 TO %2")
                               .arg(m_database, kAdminLogin))) {
                error = q.lastError().text();
                return false;
            }
            m_created = true;
            return true;
        });
        ok = ok
            && (!loginMaker
                || DialectForEngine(kPostgreSQL)->installLoginMaker(serverAdmin(), &error));
        ok = ok && direct(QStringLiteral("zendrik_test"), {}, [&](QSqlDatabase &db) {
            // Each schema the prepared database's restricted logins read, with the schema its
            // login also reads.
            QSqlQuery q(db);
            // Each schema the prepared database's restricted logins read (their roles carry
            // the name of the database they were made in), with the schema its login also
            // reads.
            const QString sql = QStringLiteral(
                "with readers as (select n.nspname as schema, r.rolname as reader, "
                "'zendrikuser_' || substr(r.rolname, 13) as login from pg_namespace n "
                "cross join lateral aclexplode(n.nspacl) a join pg_roles r on r.oid = a.grantee "
                "where r.rolname like 'zendrikread\\_%' and a.privilege_type = 'USAGE') "
                "select s.schema, coalesce((select min(o.schema) from readers o "
                "join pg_roles ro on ro.rolname = o.reader "
                "join pg_auth_members m on m.roleid = ro.oid "
                "join pg_roles u on u.oid = m.member and u.rolname = s.login "
                "where o.schema <> s.schema), ''), s.reader from readers s");
            if (!q.exec(sql)) {
                error = q.lastError().text();
                return false;
            }
            QStringList revokes;
            while (q.next()) {
                const QString schema = q.value(0).toString();
                const QString reader = q.value(2).toString();
                readable.append({ schema, q.value(1).toString() });
                revokes << QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA \"%1\" FROM %2")
                               .arg(schema, reader)
                        << QStringLiteral("REVOKE ALL ON SCHEMA \"%1\" FROM %2").arg(schema, reader)
                        << QStringLiteral("ALTER DEFAULT PRIVILEGES FOR ROLE %1 IN SCHEMA \"%2\" "
                                          "REVOKE ALL ON TABLES FROM %3")
                               .arg(kAdminLogin, schema, reader);
            }
            for (const QString &sql : std::as_const(revokes)) {
                if (!q.exec(sql)) {
                    error = sql + QStringLiteral(": ") + q.lastError().text();
                    return false;
                }
            }
            return true;
        });
        for (const auto &[schema, partner] : std::as_const(readable)) {
            if (!ok)
                break;
            ok = DialectForEngine(kPostgreSQL)
                     ->grantReading(server(), schema, partner, kTestUserPassword, &error);
        }
        if (!ok) {
            const QString why = QStringLiteral("PostgreSQL test server at %1: copying %2: %3")
                                    .arg(place, m_prepared, error);
            ADD_FAILURE() << why.toStdString();
            return why;
        }
        m_restored = true;
        return {};
    }

    // The server drops the database while the next test runs: nothing waits for its checkpoint.
    // But a statement the program gave up on may run on in the server, seeing no cancel, until
    // its current function call returns: a test that left one waits for it here, so that neither
    // it nor the database outlives the test (every DROP DATABASE on the server waits for it).
    void drop()
    {
        if (!m_created)
            return;
        m_created = false;
        const QByteArray options
            = QStringLiteral("host='%1' port=%2 dbname=postgres user=zendrik_test")
                  .arg(m_socket)
                  .arg(m_port)
                  .toUtf8();
        PGconn *server = PQconnectdb(options.constData());
        bool left = true;
        if (PQstatus(server) == CONNECTION_OK) {
            const QByteArray active = QStringLiteral("select count(*) from pg_stat_activity "
                                                     "where datname = '%1' and state = 'active'")
                                          .arg(m_database)
                                          .toUtf8();
            PGresult *r = PQexec(server, active.constData());
            left = PQresultStatus(r) != PGRES_TUPLES_OK || std::atoi(PQgetvalue(r, 0, 0)) > 0;
            PQclear(r);
            const QByteArray sql
                = QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_database).toUtf8();
            if (!left && PQsendQuery(server, sql.constData()) == 1)
                while (PQflush(server) == 1) { }
        }
        PQfinish(server);
        if (left)
            dropWaiting();
    }

    void dropWaiting()
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QString error;
            bool busy = false;
            if (superuser([&](QSqlDatabase &db) {
                    QSqlQuery q(db);
                    if (q.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_database)))
                        return true;
                    error = q.lastError().text();
                    // Still in use after the 5 s the server waits for its sessions to end.
                    busy = q.lastError().nativeErrorCode() == u"55006";
                    return false;
                }))
                return;
            if (!busy || waited.elapsed() > 120'000) {
                ADD_FAILURE() << "cannot drop " << m_database.toStdString() << ": "
                              << error.toStdString();
                return;
            }
        }
    }

    QString m_engine;
    QString m_serverName;
    QString m_socket;
    int m_port = 0;
    QString m_database;
    bool m_created = false;
    // The prepared state's folder or database; the lock is held while the fixture makes it.
    QString m_prepared;
    std::unique_ptr<QLockFile> m_lock;
    bool m_restored = false;
};

} // namespace zendrik::testing
