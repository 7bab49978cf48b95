#include "lookup/readoffsetstore.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

class ReadOffsetStoreTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() { QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program")).clear(); }
    static void saveRaw(const QString &key, const QString &value)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
        s.beginGroup(QStringLiteral("Startup options"));
        s.setValue(key, value);
    }
};

} // namespace

TEST_F(ReadOffsetStoreTest, EachDriveKeepsItsOwnOffset)
{
    // Texts with the characters a settings key splits at or escapes.
    const QString plain = QStringLiteral("HL-DT-ST DVDRAM GH24NSD1 LG00");
    const QString slashed = QStringLiteral("PLEXTOR DVDR/PX-760A 1.07");
    const QString backslashed = QStringLiteral("TSST\\corp CDDVDW SH-224DB SB01");
    EXPECT_EQ(storedReadOffset(plain), 0);
    storeReadOffset(plain, 6);
    storeReadOffset(slashed, 30);
    storeReadOffset(backslashed, -472);
    EXPECT_EQ(storedReadOffset(plain), 6);
    EXPECT_EQ(storedReadOffset(slashed), 30);
    EXPECT_EQ(storedReadOffset(backslashed), -472);
    EXPECT_EQ(storedReadOffset(QStringLiteral("PLEXTOR DVDR")), 0);

    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    s.beginGroup(QStringLiteral("Startup options"));
    EXPECT_TRUE(s.childGroups().isEmpty());
}

TEST_F(ReadOffsetStoreTest, AValueThatIsNoOffsetReadsAsZero)
{
    const QString drive = QStringLiteral("Drive");
    for (const char *raw : {"", "six", "6.5", "100000", "-100000", "99999x"}) {
        SCOPED_TRACE(raw);
        saveRaw(QStringLiteral("readoffset.Drive"), QString::fromLatin1(raw));
        EXPECT_EQ(storedReadOffset(drive), 0);
    }
    saveRaw(QStringLiteral("readoffset.Drive"), QStringLiteral(" -99999 "));
    EXPECT_EQ(storedReadOffset(drive), -99999);
}
