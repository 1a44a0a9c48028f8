#pragma once

// The database engines that database tests run on, from one source: a test takes the engine
// as its parameter and gets a place for its databases from EngineSandbox. PostgreSQL is the
// private server of scripts/pg-test-server.sh, named by ZENDRIK_TEST_PG ("socket-folder:port");
// without it the PostgreSQL variants are skipped, saying so.

#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "support/QtPrinters.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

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
    QString setUp(const QString &engine, const QString &folder, bool loginMaker = true)
    {
        m_engine = engine;
        if (engine == kSQLite) {
            m_serverName = folder;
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
        m_serverName = QStringLiteral("%1:%2/%3").arg(m_socket).arg(m_port).arg(m_database);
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
    void drop()
    {
        if (!m_created)
            return;
        m_created = false;
        superuser([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            return q.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_database));
        });
    }

    QString m_engine;
    QString m_serverName;
    QString m_socket;
    int m_port = 0;
    QString m_database;
    bool m_created = false;
};

} // namespace zendrik::testing
