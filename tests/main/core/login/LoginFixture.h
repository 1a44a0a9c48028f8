/*
 * Sets up, per test, a login environment for one engine. The constructor points the program folder
 * and the XDG config home into a temporary directory and installs a recording notifier. It then
 * prepares the engine sandbox and, unless that gives a skip reason, registers the server login and
 * fills "Cfg" from template sections. Each helper opens a fresh connection per call and reports
 * failures as gtest expectations, so a failed step does not stop the test. The destructor resets
 * the program folder and the notifier but leaves XDG_CONFIG_HOME as set.
 */
#pragma once

// A workstation for logins: program and per-user folders in a temporary folder, and a
// configuration database "Cfg" on the given engine made from its shipped templates, with
// accounts, groups and shift lists added by the test. skipReason says why the engine cannot
// be used here.

#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ini/Config.h"
#include "common/platform/Platform.h"
#include "common/scrambler/PasswordHash.h"
#include "common/scrambler/Scrambler.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/TemplateFile.h"
#include "support/TestEngines.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zendrik::testing
{

class LoginWorkstation
{
public:
    explicit LoginWorkstation(const QString &engine = kSQLite)
    {
        // The folders are made and the environment pointed at them before the sandbox is set up,
        // so every later step finds them under dir.
        QDir root(dir.path());
        root.mkpath("bin");
        root.mkpath("data");
        root.mkpath("config");
        platform::setProgramFolder(root.filePath("bin"));
        qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
        dataFolder = root.filePath("data");
        notes = std::make_shared<RecordingNotifier>();
        setNotifier(notes);
        // On a non-empty skipReason the constructor returns at once, so "Cfg" is never built and
        // shiftListTemplate stays empty. Callers must check skipReason before using any other
        // member; LoginTest does so in SetUp.
        skipReason = sandbox.setUp(engine, dataFolder);
        if (!skipReason.isEmpty())
            return;
        // Registers the test admin and user passwords for "Cfg", so the program's own connection
        // code can reach it through dataFolder.
        programconfig::setSQLServerLogin(
            engine, sandbox.serverName(), "Cfg", kTestAdminPassword, kTestUserPassword, dataFolder);

        SqlTemplateFile templates;
        EXPECT_TRUE(templates.load(TemplateFileOf(engine)));
        createDatabase("Cfg");
        // The sections run in this order, each in its own run call, after every ":BaseName:"
        // placeholder is replaced by "Cfg".
        for (const char *section : { "SetDataBase", "OperateLog", "ProjectUser", "SetZendrikBase" })
            run("Cfg", templates.text(section).replace(":BaseName:", "Cfg"));
        // Grants reading on "Cfg", which the restricted-login test needs to count rows.
        EXPECT_TRUE(GrantDatabaseReading(connectionString("Cfg"), "Cfg"));
        // Kept with its placeholders still in it, so addShiftList can fill them in for each group.
        shiftListTemplate = templates.text("ShiftList");
    }
    // Resets the globals the constructor set. The members are destroyed afterwards in reverse
    // order: notes is destroyed after the notifier was swapped, and dir goes last.
    ~LoginWorkstation()
    {
        platform::setProgramFolder(QString());
        setNotifier(std::make_shared<UnattendedNotifier>());
    }

    void createDatabase(const QString &name)
    {
        QString error;
        // The dialect's error text becomes the expectation message when creation fails.
        EXPECT_TRUE(
            DialectForEngine(sandbox.engine())->createDatabase(sandbox.server(), name, {}, &error))
            << error.toStdString();
    }
    QString connectionString(const QString &database) const
    {
        return ComposeConnectionString(sandbox.server(database));
    }
    void run(const QString &database, const QString &script)
    {
        // The script call takes no error argument, so on failure the message is every text the
        // recording notifier has collected.
        EXPECT_TRUE(ExecuteSQLScript(connectionString(database), script))
            << notes->texts().join('\n').toStdString();
    }
    void exec(const QString &sql, const SqlParams &params)
    {
        // Always runs on "Cfg", with a new connection for each call.
        DbConnection c(connectionString("Cfg"));
        QString error;
        EXPECT_TRUE(ExecuteSQL(c, sql, params, &error)) << error.toStdString();
    }
    QStringList column(const QString &sql, const SqlParams &params = {})
    {
        // Returns the first column of every row as text. A failed prepare or exec yields an empty
        // list and no test failure, so a caller sees only an empty result.
        DbConnection c(connectionString("Cfg"));
        QSqlQuery q = NewQuery(c);
        QStringList out;
        if (PrepareQuery(q, sql, params) && q.exec())
            while (q.next())
                out << q.value(0).toString();
        return out;
    }

    void addUser(
        const QString &name, const QString &windowsLogin, const QString &password, int userClass)
    {
        // A null windowsLogin is bound as a typed null QString variant, so the column holds NULL
        // rather than an empty string. The password is stored as EncodeText output, the form that
        // later logins replace with a hash.
        exec("insert into [ProjectUser] ([Name],[WindowsLogin],[PassWord],[UserClass])"
             " values (?,?,?,?)",
            { name, windowsLogin.isNull() ? QVariant(QMetaType(QMetaType::QString)) : windowsLogin,
                EncodeText(password), userClass });
    }
    QString storedPassword(const QString &name)
    {
        // value(0) gives an empty string when no row matches the name.
        return column("select [PassWord] from [ProjectUser] where [Name]=?", { name }).value(0);
    }
    bool passwordIs(const QString &name, const QString &password)
    {
        return PasswordMatches(storedPassword(name), password);
    }
    void addGroup(const QString &id, const QString &description, bool isPublic,
        const QString &creator = {}, const QString &permitted = {})
    {
        // Positional insert, so the column order of SetZendrikBase must match. Group "G1" gets
        // databases "G1Main" and "G1Assist", 1 in the fifth place, isPublic as 1 or 0, and ''
        // last.
        exec("insert into [SetZendrikBase] values (?,?,?,?,1,?,?,?,'')",
            { id, description, id + "Main", id + "Assist", isPublic ? 1 : 0, creator, permitted });
    }
    // A one-day cycle of two shifts starting at 08:00 and 20:00 of 2026-01-01.
    void addShiftList(const QString &group, const QString &dayTeam, const QString &nightTeam)
    {
        // Both databases are created, but only the Main one receives the shift list.
        createDatabase(group + "Main");
        createDatabase(group + "Assist");
        // Copied because QString::replace changes the string in place, and the template must stay
        // intact for the next group.
        QString create = shiftListTemplate;
        // For group "G1" with teams "A" and "B", this creates G1_ShiftList in database G1Main with
        // row 1 for A and row 2 for B. Team names are formatted into the SQL text with arg and are
        // not bound.
        run(group + "Main",
            create.replace(":BaseName:", group + "Main")
                    .replace(":ShiftList:", group + "_ShiftList")
                + QString(";insert into [%1_ShiftList] values (1,'%2','白班','2026-01-01 08:00:00',"
                          "'2026-01-01 20:00:00');insert into [%1_ShiftList] values (2,'%3','夜班',"
                          "'2026-01-01 20:00:00','2026-01-02 08:00:00')")
                      .arg(group, dayTeam, nightTeam));
    }

    // Destroyed last, after the sandbox whose data folder lies inside it.
    QTemporaryDir dir;
    EngineSandbox sandbox;
    QString skipReason;
    QString dataFolder;
    QString shiftListTemplate;
    // Shared with the global notifier; tests read the collected texts and entries from it.
    std::shared_ptr<RecordingNotifier> notes;
};

} // namespace zendrik::testing
