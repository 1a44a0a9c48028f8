// Prepares the program folder and a data folder so that Zendrik runs at once: Config.ini beside
// the program (when missing; on SQLite in the data folder, or on the PostgreSQL server named by
// ZENDRIK_DEMO_PG with the logins' passwords in ZENDRIK_DEMO_PG_ADMIN_PW and
// ZENDRIK_DEMO_PG_USER_PW, and a superuser of the server in ZENDRIK_DEMO_PG_SERVER_ADMIN with its
// password in ZENDRIK_DEMO_PG_SERVER_ADMIN_PW), the configuration database made from the engine's
// SQLCode.zdr, and one demo data group with its databases, tables, indicators and roster; with the
// real-time server running, also the report rows, alarms, ledger, run records and competition rows
// of the last days. Running it again changes nothing that is there, but brings MakeBaseCode up to
// the current SQLCode.zdr and makes what is still missing.

#include "DemoGroup.h"
#include "common/db/ConnectionString.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/scrambler/PasswordHash.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/ConfigDatabase.h"
#include "common/sqltemplates/TemplateFile.h"
#include "common/ztaccess/Unit_ZTapi.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/groups/GroupTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>

using namespace zendrik;

namespace
{

const QString kGroup = QStringLiteral("Demo");
const QString kGroupDescription = QStringLiteral("演示数据组");
const QString kMainDatabase = QStringLiteral("ZendrikDemo");
const QString kAssistDatabase = QStringLiteral("ZendrikDemoAssist");
// Days of results made up to now.
constexpr int kDemoDays = 7;

void say(const QString &text)
{
    std::printf("zendrik-makedemo: %s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

int fail(const QString &text)
{
    std::fprintf(stderr, "zendrik-makedemo: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Every error a routine reports on its way counts: a demo made in part (a full disk half way)
// must not end as "ready" with status 0.
class CountingNotifier : public UnattendedNotifier
{
public:
    MsgAnswer ask(const QString &text, MsgIcon icon, MsgButtons buttons, MsgAnswer safe) override
    {
        if (icon == MsgIcon::Error || icon == MsgIcon::Warning)
            errors << QString(text).replace(u'\r', u' ').replace(u'\n', u' ');
        return UnattendedNotifier::ask(text, icon, buttons, safe);
    }
    QStringList errors;
};

// The demo server takes any account and SQLite has no logins, so the passwords are made up
// once and kept scrambled.
QString madeUpPassword()
{
    return QString::number(QRandomGenerator::system()->generate64(), 36);
}

bool writeConfig(const QString &dataFolder)
{
    const QString server = qEnvironmentVariable("ZENDRIK_DEMO_PG");
    const bool postgres = !server.isEmpty();
    return programconfig::setDataSource(ini::BuiltInHost, ini::DefaultPort, ini::DefaultTimeout,
               QStringLiteral("sis"), madeUpPassword())
        && programconfig::setSQLServerLogin(
            postgres ? QStringLiteral("PostgreSQL") : QString::fromLatin1(ini::DefaultEngine),
            postgres ? server : dataFolder, QStringLiteral("Zendrik"),
            postgres ? qEnvironmentVariable("ZENDRIK_DEMO_PG_ADMIN_PW") : madeUpPassword(),
            postgres ? qEnvironmentVariable("ZENDRIK_DEMO_PG_USER_PW") : madeUpPassword(),
            dataFolder + u'/');
}

// The administrative login on the configured server, no database chosen.
QString serverConnection()
{
    ConnectionInfo info;
    info.engine = programconfig::engine();
    info.dataSource = programconfig::serverName();
    info.userId = kAdminLogin;
    info.password = programconfig::sqlAdminPassword();
    return ComposeConnectionString(info);
}

bool databaseExists(const QString &database)
{
    return DatabaseIsOnline(serverConnection(), database);
}

bool makeDemoGroup(TDataModule_Data &data)
{
    for (const QString &database : { kMainDatabase, kAssistDatabase }) {
        if (databaseExists(database))
            continue;
        if (!RunDatabaseCode(data, QStringLiteral("CreateDataBase"), database, {})
            || !RunDatabaseCode(data, QStringLiteral("SetDataBase"), database, {}))
            return false;
        say(QStringLiteral("database %1 made").arg(database));
    }
    QVariant count;
    if (!data.QueryScalar(
            "Select Count(*) From [SetZendrikBase] Where [数据组] = ?", count, { kGroup }))
        return false;
    if (count.toInt() == 0) {
        QString error;
        if (!ExecuteSQL(data.ADOConnection_Config(),
                "Insert Into [SetZendrikBase] ([数据组], [描述], [主数据库], [辅助数据库], "
                "[应用], [公用], [备注]) Values (?, ?, ?, ?, 1, 1, ?)",
                { kGroup, kGroupDescription, kMainDatabase, kAssistDatabase,
                    QStringLiteral("演示用数据组") },
                &error)) {
            notifier().error(error);
            return false;
        }
        say(QStringLiteral("data group %1 added").arg(kGroup));
    }
    for (int kind = 0; kind < kGroupTableKindCount; ++kind) {
        QStringList columns;
        if (GetTableFieldNames(data, kGroup, kind, columns))
            continue;
        const QString database = GroupTableInAssistDatabase(kind) ? kAssistDatabase : kMainDatabase;
        if (!RunCreateCode(
                data, GroupTableKindWord(kind), database, GroupTableBareName(kGroup, kind)))
            return false;
        say(QStringLiteral("table %1 made").arg(GroupTableName(kGroup, kind)));
    }
    return GrantDatabaseReading(serverConnection(), kMainDatabase, kAssistDatabase);
}

// The account that runs the demo becomes its system administrator, so that Zendrik's silent
// login at start finds it. Its program password is made up: the account logs in as itself.
bool makeDemoUser(TDataModule_Data &data)
{
    const QString identity = platform::windowsIdentity();
    const QString account = identity.section(u'\\', -1).left(10);
    QVariant count;
    if (!data.QueryScalar(
            "Select Count(*) From [ProjectUser] Where lower([WindowsLogin]) = lower(?) "
            "Or [Name] = ?",
            count, { identity, account }))
        return false;
    if (count.toInt() > 0)
        return true;
    QString error;
    if (!ExecuteSQL(data.ADOConnection_Config(),
            "Insert Into [ProjectUser] ([Name], [WindowsLogin], [PassWord], [UserClass], [备注]) "
            "Values (?, ?, ?, 4, ?)",
            { account, identity, HashPassword(madeUpPassword()), QStringLiteral("演示管理员") },
            &error)) {
        notifier().error(error);
        return false;
    }
    say(QStringLiteral("user %1 (%2) added as system administrator").arg(account, identity));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto notes = std::make_shared<CountingNotifier>();
    setNotifier(notes);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 || args[0].startsWith(u'-'))
        return fail(QStringLiteral("usage: zendrik-makedemo DATA-FOLDER"));

    const QString iniPath = GetIniFileName(IniWhere::Program);
    if (!QFileInfo::exists(iniPath)) {
        const QString folder = QDir(args[0]).absolutePath();
        if (!writeConfig(folder))
            return fail(QStringLiteral("cannot write %1").arg(iniPath));
        say(QStringLiteral("%1 written").arg(iniPath));
    }
    const QString dataFolder = programconfig::serverName();
    const QString configDatabase = programconfig::setDataBase();
    const Dialect *dialect = DialectForEngine(programconfig::engine());
    if (!dialect)
        return fail(QStringLiteral("%1 names the engine %2, which this build does not know")
                        .arg(iniPath, programconfig::engine()));
    if (dataFolder.isEmpty() || (dialect->keepsDatabasesInFolder() && !QDir().mkpath(dataFolder)))
        return fail(QStringLiteral("no usable data folder or server in %1").arg(iniPath));

    SqlTemplateFile templates;
    if (!templates.load(platform::programFile(dialect->templateFile())))
        return fail(templates.error());
    // The server's administrator, where named, installs what makes the restricted logins, as
    // the setup tool has them do.
    if (const QString admin = qEnvironmentVariable("ZENDRIK_DEMO_PG_SERVER_ADMIN");
        !admin.isEmpty()) {
        ConnectionInfo info;
        ParseConnectionString(serverConnection(), info);
        if (!dialect->loginMakerInstalled(info)) {
            info.userId = admin;
            info.password = qEnvironmentVariable("ZENDRIK_DEMO_PG_SERVER_ADMIN_PW");
            QString why;
            if (!dialect->installLoginMaker(info, &why))
                return fail(QStringLiteral("the restricted logins cannot be made: %1").arg(why));
            say(QStringLiteral("restricted logins are made by the server's function now"));
        }
    }
    if (!databaseExists(configDatabase)) {
        QString dir = programconfig::dataBaseDir();
        if (dir.isEmpty())
            dir = dataFolder;
        const QString failed
            = CreateConfigDatabase(serverConnection(), templates, dir, configDatabase);
        if (!failed.isEmpty())
            return fail(
                QStringLiteral("the configuration database could not be made (%1)").arg(failed));
        say(QStringLiteral("configuration database %1 made in %2").arg(configDatabase, dataFolder));
    } else {
        ConnectionInfo info;
        ParseConnectionString(serverConnection(), info);
        info.database = configDatabase;
        if (!FillMakeBaseCode(ComposeConnectionString(info), templates))
            return fail(QStringLiteral("MakeBaseCode could not be filled"));
    }

    Session session;
    TDataModule_Data data(session);
    data.ResetConfigConnection();
    if (!makeDemoGroup(data))
        return fail(QStringLiteral("the demo data group could not be made"));
    if (!makeDemoUser(data))
        return fail(QStringLiteral("the demo user could not be added"));
    QString error;
    if (!demo::MakeDemoDefinitions(data, kGroup, error))
        return fail(QStringLiteral("the demo indicators could not be made: %1").arg(error));
    say(QStringLiteral(
        "roster, indicators, scoring tables, chart, indicator group and shortcut in place"));

    session.setGroup(kGroup, kGroupDescription);
    session.setRights(80);
    session.setUnattended(true);
    SISConnection probe;
    if (!probe.open(true)) {
        say(QStringLiteral("the real-time server (Config.ini, DataSource) cannot be reached: no "
                           "report data made; run again while it runs"));
    } else {
        probe.close();
        QStringList problems;
        demo::GenerateDemoData(data, kGroup, GetServerTime(data, false), kDemoDays, problems);
        for (const QString &p : std::as_const(problems))
            notes->errors << QStringLiteral("generation: %1").arg(p);
        if (problems.isEmpty())
            say(QStringLiteral(
                "report rows, alarms, ledger, run records and competition rows made"));
    }
    if (!notes->errors.isEmpty())
        return fail(QStringLiteral("not ready, %1 step(s) failed: %2")
                        .arg(notes->errors.size())
                        .arg(notes->errors.join(QStringLiteral("; "))));
    say(QStringLiteral("ready: data folder %1").arg(dataFolder));
    return 0;
}
