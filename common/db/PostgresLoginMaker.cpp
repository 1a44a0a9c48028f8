#include "common/db/PostgresLoginMaker.h"

#include "common/db/Dialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace zendrik
{

namespace
{

// The role that owns the function: it logs in nowhere and nobody is a member of it.
const QString kMakerRole = QStringLiteral("zendrikroles");

// Role names follow the program's rule (PostgresDialect): a hash of the database and the schema
// with ASCII letters folded. Only schemas owned by the calling login are taken, so that the
// login whose password workstations keep can make restricted logins for its own schemas and
// nothing else; the search path is fixed so that nothing of the caller's is called.
const char kFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION zendrik_server.restricted_login(
    schema_name text, partner text, login_password text, limit_seconds integer)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $body$
DECLARE
    base text := translate(current_database(), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ',
                           'abcdefghijklmnopqrstuvwxyz');
    schemas text[] := ARRAY[schema_name];
    seconds integer := least(greatest(coalesce(limit_seconds, 60), 1), 86400);
    s text;
    o text;
    reader text;
    login text;
BEGIN
    IF coalesce(login_password, '') = '' THEN
        RAISE EXCEPTION 'a restricted login needs a password';
    END IF;
    IF coalesce(partner, '') <> '' AND partner <> schema_name THEN
        schemas := schemas || partner;
    END IF;
    FOREACH s IN ARRAY schemas LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_namespace n JOIN pg_roles r ON r.oid = n.nspowner
                       WHERE n.nspname = s AND r.rolname = session_user) THEN
            RAISE EXCEPTION 'schema "%" is not one of %', s, session_user;
        END IF;
    END LOOP;
    FOREACH s IN ARRAY schemas LOOP
        reader := 'zendrikread_' || left(md5(base || '/' || s), 16);
        login := 'zendrikuser_' || left(md5(base || '/' || s), 16);
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = reader) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', reader);
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = login) THEN
            EXECUTE format('CREATE ROLE %I LOGIN', login);
        END IF;
        EXECUTE format('ALTER ROLE %I LOGIN INHERIT NOCREATEDB NOCREATEROLE PASSWORD %L',
                       login, login_password);
        EXECUTE format('ALTER ROLE %I SET default_transaction_read_only = on', login);
        EXECUTE format('ALTER ROLE %I SET statement_timeout = %L', login, seconds || 's');
        EXECUTE format('ALTER ROLE %I SET idle_in_transaction_session_timeout = %L', login,
                       seconds || 's');
        EXECUTE format('COMMENT ON ROLE %I IS %L', reader, 'reads ' || base || '.' || s);
        EXECUTE format('COMMENT ON ROLE %I IS %L', login,
                       'restricted login of ' || base || '.' || s);
    END LOOP;
    FOREACH s IN ARRAY schemas LOOP
        FOREACH o IN ARRAY schemas LOOP
            EXECUTE format('GRANT %I TO %I', 'zendrikread_' || left(md5(base || '/' || o), 16),
                           'zendrikuser_' || left(md5(base || '/' || s), 16));
        END LOOP;
    END LOOP;
END
$body$
)SQL";

const char kSignature[] = "zendrik_server.restricted_login(text, text, text, integer)";

// The server functions that write or signal even in a read-only transaction and that the
// program does not call: large objects, logical messages, notify, those that take a
// transaction id and those that cancel or end another session (the restricted logins are
// shared by the workstations). Statements are checked against a list of what they may call
// first; this is the second wall, also for any other client of the restricted logins.
const char kClosedFunctions[]
    = "(p.proname ~ '^lo_' OR p.proname IN ('loread', 'lowrite', 'pg_logical_emit_message', "
      "'pg_notify', 'txid_current', 'pg_current_xact_id', 'pg_cancel_backend', "
      "'pg_terminate_backend'))";

// The advisory-lock functions, which the administrative login keeps.
const char kAdvisoryFunctions[] = "p.proname ~ '^pg_(try_)?advisory_'";

// The functions of `which` in pg_catalog.
QString catalogFunctions(const char *which)
{
    return QStringLiteral("SELECT p.oid::regprocedure FROM pg_catalog.pg_proc p WHERE "
                          "p.pronamespace = 'pg_catalog'::regnamespace AND %1")
        .arg(QLatin1String(which));
}

// Those that everyone may still run.
QString openToEveryone(const char *which)
{
    return catalogFunctions(which)
        + QStringLiteral(" AND (p.proacl IS NULL OR EXISTS (SELECT 1 FROM "
                         "pg_catalog.aclexplode(p.proacl) a WHERE a.grantee = 0 AND "
                         "a.privilege_type = 'EXECUTE'))");
}

bool roleAttribute(QSqlDatabase &db, const QString &role, const char *column, bool &exists)
{
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("select %1 from pg_roles where rolname = ?").arg(QLatin1String(column)));
    q.addBindValue(role);
    exists = q.exec() && q.next();
    return exists && q.value(0).toBool();
}

// Roles belong to the whole server, and installations in several databases of one server may
// race to make the same one: a role made meanwhile is as good as one made here.
bool ensureMakerRole(QSqlDatabase &db, QString *error)
{
    bool exists = false;
    if (roleAttribute(db, kMakerRole, "rolcreaterole", exists))
        return true;
    if (exists)
        return ExecOrFail(
            db, QStringLiteral("ALTER ROLE %1 NOLOGIN CREATEROLE").arg(kMakerRole), error);
    QString why;
    if (ExecOrFail(db, QStringLiteral("CREATE ROLE %1 NOLOGIN CREATEROLE").arg(kMakerRole), &why))
        return true;
    return roleAttribute(db, kMakerRole, "rolcreaterole", exists) || FailWith(error, why);
}

} // namespace

bool InstallPostgresLoginMaker(QSqlDatabase &db, const QString &adminRole, QString *error)
{
    bool exists = false;
    const bool admits = roleAttribute(db, adminRole, "rolcreaterole", exists);
    if (!exists)
        return FailWith(error,
            QStringLiteral("服务器上没有登录“%1”。请先在服务器上建立它，再安装。").arg(adminRole));
    QSqlQuery super(db);
    if (!super.exec(QStringLiteral("select rolsuper from pg_roles where rolname = current_user"))
        || !super.next() || !super.value(0).toBool())
        return FailWith(
            error, QStringLiteral("安装需要服务器的超级用户（如 postgres），请以超级用户登录。"));
    if (!ensureMakerRole(db, error))
        return false;
    const QString statements[] = {
        QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + kLoginMakerSchema,
        QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM PUBLIC").arg(kLoginMakerSchema),
        QString::fromUtf8(kFunction),
        QStringLiteral("ALTER FUNCTION %1 OWNER TO %2").arg(QLatin1String(kSignature), kMakerRole),
        QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(QLatin1String(kSignature)),
        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(kLoginMakerSchema, adminRole),
        QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2")
            .arg(QLatin1String(kSignature), adminRole),
        // Nobody but the database's owner makes temporary objects, restricted logins included.
        QStringLiteral("DO $$ BEGIN EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', "
                       "current_database()); END $$"),
        // Advisory locks belong to the administrative login, which holds a group's generation
        // lock with them: a restricted login's query holding one would hold up every
        // workstation's generation of that group.
        QStringLiteral("DO $$ DECLARE f regprocedure; BEGIN FOR f IN ")
            + catalogFunctions(kAdvisoryFunctions)
            + QStringLiteral(
                " LOOP EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f); "
                "EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f, '")
            + adminRole + QStringLiteral("'); END LOOP; END $$"),
        QStringLiteral("DO $$ DECLARE f regprocedure; BEGIN FOR f IN ")
            + catalogFunctions(kClosedFunctions)
            + QStringLiteral(" LOOP EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', "
                             "f); END LOOP; END $$"),
        // From version 16 on, a role that may make roles alters only those it administers: the
        // function's role takes over the restricted logins made before it.
        QStringLiteral(
            "DO $$ DECLARE r text; BEGIN IF current_setting('server_version_num')::int >= 160000 "
            "THEN FOR r IN SELECT rolname FROM pg_roles WHERE rolname ~ "
            "'^zendrik(read|user)_[0-9a-f]{16}$' LOOP EXECUTE format('GRANT %I TO %I WITH ADMIN "
            "OPTION, INHERIT FALSE, SET FALSE', r, '")
            + kMakerRole + QStringLiteral("'); END LOOP; END IF; END $$"),
    };
    if (!db.transaction())
        return FailWith(error, db.lastError().text());
    for (const QString &sql : statements) {
        if (!ExecOrFail(db, sql, error)) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit())
        return FailWith(error, db.lastError().text());
    // Last, so that a failure above leaves the old arrangement working. Installations racing
    // in other databases of the server may have done it meanwhile.
    QString why;
    if (!admits || ExecOrFail(db, QStringLiteral("ALTER ROLE %1 NOCREATEROLE").arg(adminRole), &why)
        || !roleAttribute(db, adminRole, "rolcreaterole", exists))
        return true;
    return FailWith(error, why);
}

bool PostgresLoginMakerInstalled(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // Without an error for a function that is not there, which would end a transaction.
    q.prepare(QStringLiteral(
        "select coalesce(has_function_privilege(to_regprocedure(?), 'EXECUTE'), false)"));
    q.addBindValue(QLatin1String(kSignature));
    return q.exec() && q.next() && q.value(0).toBool();
}

bool PostgresServerFunctionsClosed(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT count(*) FROM (") + openToEveryone(kAdvisoryFunctions)
               + QStringLiteral(" UNION ALL ") + openToEveryone(kClosedFunctions)
               + QStringLiteral(") open"))
        && q.next() && q.value(0).toInt() == 0;
}

bool CallPostgresLoginMaker(QSqlDatabase &db, const QString &schema, const QString &partner,
    const QString &password, int statementSeconds, QString *error)
{
    if (!PostgresLoginMakerInstalled(db))
        return FailWith(error,
            QStringLiteral("服务器上尚未安装建立受限登录的函数。请在安装工具的数据源页面点击"
                           "“配置权限”，以服务器超级用户（如 postgres）的用户名和密码安装。"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select zendrik_server.restricted_login(?, ?, ?, ?)"));
    q.addBindValue(schema);
    q.addBindValue(partner);
    q.addBindValue(password);
    q.addBindValue(statementSeconds);
    return q.exec() || FailWith(error, q.lastError().text());
}

} // namespace zendrik
