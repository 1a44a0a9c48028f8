/*
 * Checks IniFile against a real Config.ini in a fresh temporary folder for each test. The tests
 * plant raw bytes with put, open an IniFile on the same path, call its read, write, delete and
 * erase methods, and then compare the bytes left on disk through contents. They cover case-blind
 * lookup of sections and keys, edits that keep every other line as it was, reading GBK while
 * writing UTF-8, defaults for malformed lines or values, missing or unusable paths, and refused
 * writes that leave the file untouched.
 */
#include "common/ini/IniFile.h"
#include "common/text/Encoding.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

class IniFileTest : public ::testing::Test
{
protected:
    // The path lies inside the fixture's own temporary folder, and the file does not exist until
    // put or a successful write creates it.
    QString path() const { return dir.filePath(QStringLiteral("Config.ini")); }

    // Writes the bytes exactly as given, with no encoding or line-ending change, so tests can
    // plant CRLF endings, GBK text or bytes that are not UTF-8.
    void put(const QByteArray &bytes) const
    {
        QFile f(path());
        // In a void helper ASSERT_TRUE returns only from put, so the calling test goes on but is
        // marked failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray contents() const
    {
        QFile f(path());
        // A missing or unreadable file reads as empty bytes, so a comparison with expected content
        // fails instead of stopping the test.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(IniFileTest, FindsSectionsAndKeysRegardlessOfCase)
{
    // The blank after 9000 must be trimmed for the "9000" check to pass, and the CJK section name
    // checks that case folding leaves such names usable.
    put("[DataSource]\nPort = 9000 \n[组甲]\nBackColor=255\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("datasource", "PORT", "8200"), QStringLiteral("9000"));
    EXPECT_EQ(ini.readInt("DATASOURCE", "port", 8200), 9000);
    EXPECT_EQ(ini.readString(QStringLiteral("组甲"), "backcolor", ""), QStringLiteral("255"));
    // A key missing from a present section and a section missing altogether both give the caller's
    // default.
    EXPECT_EQ(ini.readString("DataSource", "Timeout", "30"), QStringLiteral("30"));
    EXPECT_EQ(ini.readString("Other", "Port", "x"), QStringLiteral("x"));
}

TEST_F(IniFileTest, WritesKeepFileOrderAndOtherLines)
{
    // The comment line, CRLF endings, the blank line and a line with no "=" must all come back
    // byte for byte after the edits.
    put("; made by hand\r\n[A]\r\nk1=1\r\nk2=2\r\n\r\n[B]\r\nx=y\r\nnot a key line\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.writeString("a", "K1", "one"));
    ASSERT_TRUE(ini.writeString("A", "k3", "3"));
    ASSERT_TRUE(ini.writeString("C", "z", "中文"));
    // K1 is replaced in place and takes the key's new spelling, k3 goes after the last key of [A]
    // but before the blank line, and the new [C] is added at the end with the file's CRLF endings
    // and UTF-8 text.
    EXPECT_EQ(contents(),
        QByteArray("; made by hand\r\n[A]\r\nK1=one\r\nk2=2\r\nk3=3\r\n\r\n"
                   "[B]\r\nx=y\r\nnot a key line\r\n[C]\r\nz=中文\r\n"));
    EXPECT_EQ(ini.keys("a"), QStringList({ "K1", "k2", "k3" }));

    ASSERT_TRUE(ini.deleteKey("A", "k2"));
    // Erasing a section removes its header and every line up to the next header, including the
    // line that holds no key.
    ASSERT_TRUE(ini.eraseSection("b"));
    EXPECT_EQ(
        contents(), QByteArray("; made by hand\r\n[A]\r\nK1=one\r\nk3=3\r\n\r\n[C]\r\nz=中文\r\n"));
    EXPECT_EQ(ini.readString("A", "k2", "gone"), QStringLiteral("gone"));
    EXPECT_TRUE(ini.keys("B").isEmpty());
}

TEST_F(IniFileTest, ReadsGbkAndWritesUtf8)
{
    // ToGbk produces bytes that are not UTF-8, so the reader must recognise and decode GBK.
    put(ToGbk(
        QStringLiteral("[UseGroup]\r\n一号机组=0\r\n[ProgramSet]\r\nSelectGroup=二号机组\r\n")));
    IniFile ini(path());
    EXPECT_FALSE(ini.readBool("UseGroup", QStringLiteral("一号机组"), true));
    EXPECT_EQ(ini.readString("ProgramSet", "SelectGroup", ""), QStringLiteral("二号机组"));

    // A single write re-encodes the whole file, so even the untouched SelectGroup line must come
    // back as UTF-8 in the checks below.
    ASSERT_TRUE(ini.writeBool("UseGroup", QStringLiteral("三号机组"), true));
    const QByteArray written = contents();
    EXPECT_TRUE(IsValidUtf8(written));
    EXPECT_TRUE(written.contains(QStringLiteral("SelectGroup=二号机组").toUtf8()));
    EXPECT_EQ(ini.readString("ProgramSet", "SelectGroup", ""), QStringLiteral("二号机组"));
    EXPECT_TRUE(ini.readBool("UseGroup", QStringLiteral("三号机组"), false));
}

TEST_F(IniFileTest, MalformedLinesAndBadValuesGiveTheDefault)
{
    // "garbage" and "=novalue" come before any header, "[Broken" has no closing bracket so Port=1
    // belongs to no readable section, the \xff\xfe line is not text, and [S] appears twice.
    put("garbage\n=novalue\n[Broken\nPort=1\n[S]\nb1=True\nb2=false\nb3=2\nb4=maybe\n"
        "n1=12\nn2=12abc\nn3=\n\xff\xfe\n[S]\nlater=1\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("Broken", "Port", "d"), QStringLiteral("d"));
    // An empty section name does not reach the lines that come before the first header.
    EXPECT_EQ(ini.readString("", "Port", "d"), QStringLiteral("d"));
    struct {
        const char *key;
        bool value;
    } bools[] = { { "b1", true }, { "b2", false }, { "b3", true } };
    // b1=True shows that case is ignored, and b3=2 shows that a number other than 0 counts as
    // true.
    for (const auto &b : bools) {
        EXPECT_EQ(ini.readBool("S", b.key, !b.value), b.value) << b.key;
    }
    // "maybe" is no boolean, so each call returns its own default.
    EXPECT_TRUE(ini.readBool("S", "b4", true));
    EXPECT_FALSE(ini.readBool("S", "b4", false));
    EXPECT_EQ(ini.readInt("S", "n1", -1), 12);
    // "12abc" is not a whole number and n3 is empty, so both give the default.
    EXPECT_EQ(ini.readInt("S", "n2", -1), -1);
    EXPECT_EQ(ini.readInt("S", "n3", -1), -1);
    // n3 exists with an empty value, so readString returns an empty string rather than the
    // default, unlike readInt.
    EXPECT_EQ(ini.readString("S", "n3", "d"), QString());
    // The first of two sections of one name is the one read.
    EXPECT_EQ(ini.readString("S", "later", "d"), QStringLiteral("d"));
}

TEST_F(IniFileTest, MissingOrUnreadableFileGivesDefaultsAndWriteCreatesIt)
{
    // Nothing has been written yet, so the file does not exist.
    IniFile missing(path());
    EXPECT_EQ(missing.readString("Maintain", "Maintain", "0"), QStringLiteral("0"));
    EXPECT_TRUE(missing.keys("user").isEmpty());
    ASSERT_TRUE(missing.writeInt("ProgramSet", "MainFormState", 2));
    // A file created from nothing gets LF line endings, since no existing line style can be
    // copied.
    EXPECT_EQ(contents(), QByteArray("[ProgramSet]\nMainFormState=2\n"));

    // Reading a folder falls back to defaults, and writing to it fails.
    IniFile folder(dir.path()); // a folder is no file
    EXPECT_EQ(folder.readString("A", "b", "d"), QStringLiteral("d"));
    EXPECT_FALSE(folder.writeString("A", "b", "c"));
}

TEST_F(IniFileTest, FailedOrRefusedWritesLeaveTheFileAsItWas)
{
    put("[A]\nk=1\n");
    IniFile ini(path());
    // A line break would plant a second key in the file.
    EXPECT_FALSE(ini.writeString("A", "k", "2\n[Maintain]\nMaintain=1"));
    // A key holding "=", a section holding "]" and an empty key are all refused, just like the
    // line break above.
    EXPECT_FALSE(ini.writeString("A", "a=b", "2"));
    EXPECT_FALSE(ini.writeString("A]x", "k", "2"));
    EXPECT_FALSE(ini.writeString("A", "", "2"));
    EXPECT_EQ(contents(), QByteArray("[A]\nk=1\n"));

    // The parent path is a plain file, so the write cannot create anything and Config.ini stays as
    // it was.
    IniFile unwritable(path() + QStringLiteral("/Config.ini")); // parent is a file
    EXPECT_FALSE(unwritable.writeString("A", "k", "2"));
    EXPECT_EQ(contents(), QByteArray("[A]\nk=1\n"));
}
