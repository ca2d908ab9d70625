/*
 * Tests RegistryKey, which keeps each hive as an INI file in the config folder named after the
 * hive, with the key path as the section. Values come back exactly as written, a line without '='
 * is reported as an error, and a binary file fails when the key is opened.
 */
#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "support/TestEnv.h"

using namespace mv;
using namespace mv::registry;

TEST(Registry, KeepsRawValuesAndReportsOtherTypes) {
    test::TestEnv env;
    test::TestEnv::writeFile(env.configFolder() + "HKEY_LOCAL_MACHINE.ini",
                             "[SOFTWARE\\Ombrix\\Mailvane]\r\n"
                             "DBPath=C:\\temp\\new, old; here \r\n"
                             "SendCount =250\r\n"
                             "LogLimit\r\n"
                             "Empty=\r\n");
    RegistryKey key(env.configFolder(), Hive::LocalMachine, "SOFTWARE\\Ombrix\\Mailvane", RegistryKey::Access::Read);
    // Nothing after '=' is trimmed or split, so trailing space, commas, semicolons and backslashes
    // stay in the value.
    EXPECT_EQ(key.readString("DBPath").value(), "C:\\temp\\new, old; here ");
    // Names are not trimmed either: 'SendCount =250' is found only under the name with its
    // trailing space.
    EXPECT_EQ(key.readString("SendCount ").value(), "250");
    EXPECT_FALSE(key.readString("SendCount").has_value());
    EXPECT_EQ(key.readString("Empty").value(), "");
    // A line with no '=' is a value of another type, so reading it throws instead of returning
    // nothing.
    EXPECT_THROW(key.readString("LogLimit"), RegistryError);
    EXPECT_FALSE(key.readString("Missing").has_value());
}

TEST(Registry, WritesAndReadsBack) {
    test::TestEnv env;
    {
        RegistryKey key(env.configFolder(), Hive::CurrentUser, "SOFTWARE\\Ombrix\\Mailvane\\dxDBGrid1Item");
        key.writeString("Width", "142");
        key.writeString("Odd name ", "a=b;c\\d");
        // Closing inside the scope lets the file be read as text before a second key opens it.
        key.close();
    }
    const QByteArray text = test::TestEnv::readFile(env.configFolder() + "HKEY_CURRENT_USER.ini");
    // Written files end lines with LF alone, though the reader accepts CRLF.
    EXPECT_TRUE(text.contains("[SOFTWARE\\Ombrix\\Mailvane\\dxDBGrid1Item]\n")) << text.constData();
    EXPECT_TRUE(text.contains("Odd name =a=b;c\\d\n")) << text.constData();
    RegistryKey key(env.configFolder(), Hive::CurrentUser, "SOFTWARE\\Ombrix\\Mailvane\\dxDBGrid1Item", RegistryKey::Access::Read);
    EXPECT_EQ(key.readString("Odd name ").value(), "a=b;c\\d");
    EXPECT_EQ(key.readString("Width").value(), "142");
}

TEST(Registry, BinaryFileCannotBeOpened) {
    test::TestEnv env;
    test::TestEnv::writeFile(env.configFolder() + "HKEY_LOCAL_MACHINE.ini", QByteArray("\x00\x01\x02garbage", 10));
    EXPECT_THROW(RegistryKey(env.configFolder(), Hive::LocalMachine, "SOFTWARE\\Ombrix\\Mailvane"), RegistryError);
}
