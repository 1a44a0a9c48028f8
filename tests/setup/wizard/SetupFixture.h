// Temporary program, data and desktop folders for the setup tool, and a recording notifier.
#pragma once

#include "common/platform/Platform.h"
#include "common/platform/WindowChannel.h"
#include "common/seams/Notifier.h"
#include "setup/install/SetupFiles.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

class SetupFixture : public ::testing::Test
{
protected:
    // Points the program folder, HOME, the XDG config and data folders and the window channel at
    // subfolders of temp, so everything setup writes lands in the throwaway tree. qputenv is not
    // undone in TearDown; the next test's SetUp sets the same variables to its own folders.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        for (const char *folder : { "program", "data", "home", "config", "share", "run" })
            ASSERT_TRUE(QDir(temp.path()).mkpath(folder));
        zendrik::platform::setProgramFolder(path("program"));
        qputenv("HOME", path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_HOME", path("share").toUtf8());
        zendrik::setWindowChannelFolder(path("run"));
        zendrik::setNotifier(notes);
    }

    // Resets the seams in the reverse of SetUp's order, passing an empty folder for both folder
    // settings.
    void TearDown() override
    {
        zendrik::setNotifier(nullptr);
        zendrik::setWindowChannelFolder({});
        zendrik::platform::setProgramFolder({});
    }

    QString path(const QString &relative) const { return temp.path() + u'/' + relative; }
    QString program(const QString &name) const { return path("program/" + name); }

    // Creates the parent folders first. By default it writes one byte, so the file is not empty.
    static void touch(const QString &file, const QByteArray &bytes = "x")
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        f.write(bytes);
    }

    // Every file of the installation list, so that both run modes are possible.
    void installAllFiles()
    {
        for (const QString &name : zendrik::setup::InstallFileNames())
            touch(program(name));
    }

    void copyTemplateFile()
    {
        const QString target = program(QStringLiteral("SQLCode.zdr"));
        // Removed first because QFile::copy does not overwrite an existing target.
        QFile::remove(target);
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(ZENDRIK_SOURCE_DIR "/sql/sqlite/SQLCode.zdr"), target));
    }

    QTemporaryDir temp;
    std::shared_ptr<zendrik::RecordingNotifier> notes
        = std::make_shared<zendrik::RecordingNotifier>();
};
